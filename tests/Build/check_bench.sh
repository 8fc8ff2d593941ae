#!/usr/bin/env bash
# Runs the benchmark once, one pair a measurement, on a small stream: it must
# exit 0 and print a cold and a warm ratio of wall and of CPU time above zero
# for every worker setting it measured, and a table row for each.
set -u
if [ $# -ne 2 ]; then
  echo "usage: $0 brellix-bench stream.v3c"
  exit 2
fi
bench=$1
stream=$2
output=$(mktemp)
trap 'rm -f "$output"' EXIT
if ! "$bench" --repeat 1 "$stream" >"$output" 2>&1; then
  echo "brellix-bench failed:"
  tail -n 40 "$output"
  exit 1
fi
status=0
for run in cold warm; do
  ratios=$(sed -nE "s/^[0-9]+ worker\(s\): $run ratio ([0-9]+\.[0-9]+), CPU ratio ([0-9]+\.[0-9]+) .*/\1 \2/p" "$output")
  rows=$(grep -cE "^\| [0-9]+ \| $run \|" "$output")
  if [ -z "$ratios" ]; then
    echo "no $run ratio printed"
    status=1
    continue
  fi
  if [ "$(printf '%s\n' "$ratios" | wc -l)" -ne "$rows" ]; then
    echo "$run: $(printf '%s\n' "$ratios" | wc -l) ratios for $rows table rows"
    status=1
  fi
  for ratio in $(printf '%s\n' "$ratios" | tr ' ' '\n'); do
    if ! awk -v r="$ratio" 'BEGIN { exit !(r > 0) }'; then
      echo "$run ratio $ratio is not above zero"
      status=1
    fi
  done
done
if [ $status -ne 0 ]; then
  tail -n 20 "$output"
else
  grep -E "^\||ratio" "$output"
fi
exit $status
