#!/usr/bin/env bash
# Fails when a shared library exports a dynamic symbol other than the four BRLX_ functions.
set -u
allowed='^(BRLX_Create|BRLX_DecodeFrames|BRLX_GetFrame|BRLX_Destroy)$'
status=0
for lib in "$@"; do
  if [ ! -f "$lib" ]; then
    echo "missing library: $lib"
    status=1
    continue
  fi
  symbols=$(nm -D --defined-only "$lib" | awk '{ print $NF }')
  extra=$(printf '%s\n' "$symbols" | grep -v -E "$allowed" | grep -v '^$')
  if [ -n "$extra" ]; then
    echo "$lib exports symbols beyond the BRLX_ functions:"
    printf '  %s\n' $extra | head -n 40
    status=1
  else
    echo "$lib: exports $(printf '%s\n' "$symbols" | grep -c -E "$allowed") BRLX_ function(s), nothing else"
  fi
done
exit $status
