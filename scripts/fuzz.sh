#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer): two of the parser and one of whole decodes
# through the exported functions, and runs each for a bounded time from the
# committed seeds (tests/fuzz/corpus) and the corpus grown from them
# (tests/fuzz/corpus-grown). Any finding fails the run; its input is
# left in build/fuzz/findings/<target>/: keep it in tests/data/fuzz-regressions/
# <target>/ so that ctest replays it from then on.
#
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]   (targets: stream atlas decode)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/fuzz"
seconds=${1:-60}
jobs=${JOBS:-$(nproc)}
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(stream atlas decode)
fi

CXX=clang++ cmake -S "$root" -B "$build" -DBRLX_FUZZ=ON -DBRLX_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/brellix_fuzz_}"

failed=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  mkdir -p "$corpus" "$findings"
  # New inputs go to a scratch corpus so that the committed seeds stay as they are.
  for seed in "$root/tests/fuzz/corpus/$target/"* "$root/tests/fuzz/corpus-grown/$target/"*; do
    [ -e "$corpus/$(basename "$seed")" ] || cp "$seed" "$corpus/"
  done
  # A whole decode holds pictures and point clouds: more memory and time per input.
  if [ "$target" = decode ]; then
    limits=(-malloc_limit_mb=1024 -timeout=30)
  else
    limits=(-malloc_limit_mb=512 -timeout=10)
  fi
  echo "Fuzzing $target for $seconds s"
  # Standard output is closed: the library's messages about malformed input
  # would only slow the run. Reports go to standard error.
  if ! "$build/tests/fuzz/brellix_fuzz_$target" -max_total_time="$seconds" -rss_limit_mb=2048 \
      "${limits[@]}" -close_fd_mask=1 -print_final_stats=1 \
      -artifact_prefix="$findings/" "$corpus" 2>"$build/$target.log"; then
    failed=1
    echo "FINDING in $target: see $build/$target.log and $findings/" >&2
    tail -n 60 "$build/$target.log" >&2
  fi
  grep -E "^(Done|stat::number_of_executed_units)" "$build/$target.log" || true
done
exit $failed
