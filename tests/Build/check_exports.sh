#!/usr/bin/env bash
# Fails unless each shared library exports exactly the four BRLX_ functions as
# defined dynamic symbols: each of them, and nothing else.
set -u
required=(BRLX_Create BRLX_DecodeFrames BRLX_GetFrame BRLX_Destroy)
allowed='^(BRLX_Create|BRLX_DecodeFrames|BRLX_GetFrame|BRLX_Destroy)$'
status=0
if [ $# -eq 0 ]; then
  echo "usage: $0 library..."
  exit 2
fi
for lib in "$@"; do
  failed=0
  if [ ! -f "$lib" ]; then
    echo "missing library: $lib"
    status=1
    continue
  fi
  if ! listing=$(nm -D --defined-only "$lib"); then
    echo "$lib: nm failed"
    status=1
    continue
  fi
  symbols=$(printf '%s\n' "$listing" | awk 'NF { print $NF }')
  extra=$(printf '%s\n' "$symbols" | grep -v -E "$allowed" | grep -v '^$')
  if [ -n "$extra" ]; then
    echo "$lib exports symbols beyond the BRLX_ functions:"
    printf '  %s\n' $extra | head -n 40
    failed=1
  fi
  for name in "${required[@]}"; do
    # A function, in the text section, under its unmangled name, once.
    count=$(printf '%s\n' "$listing" | awk -v n="$name" '$NF == n && $(NF-1) == "T"' | wc -l)
    if [ "$count" -ne 1 ]; then
      echo "$lib: $name is not exported as a function"
      failed=1
    fi
  done
  if [ $failed -eq 0 ]; then
    echo "$lib: exports the four BRLX_ functions, nothing else"
  else
    status=1
  fi
done
exit $status
