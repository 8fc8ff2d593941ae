#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: with
# AddressSanitizer and UndefinedBehaviorSanitizer (the suites over the debug
# static library, the export check on both shared libraries), and in the plain
# configuration, so that no test passes only under the sanitizers. Tests that
# skipped (for example for want of data beside the repository) are listed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}

bash "$root/scripts/install-deps.sh"

status=0
all_passed=0
all_failed=0
for config in sanitizers plain; do
  build="$root/build/test-$config"
  if [ "$config" = sanitizers ]; then
    options=(-DBRLX_SANITIZE=ON)
  else
    options=(-DBRLX_SANITIZE=OFF)
  fi
  echo "== Building and testing: $config"
  cmake -S "$root" -B "$build" "${options[@]}" >/dev/null
  cmake --build "$build" -j "$jobs"
  ctest --test-dir "$build" --output-on-failure -j "$jobs" | tee "$build/ctest.out" || status=1
  summary=$(grep -E '[0-9]+ tests failed out of [0-9]+' "$build/ctest.out" | tail -n 1 || true)
  if [ -n "$summary" ]; then
    failed=$(echo "$summary" | sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/')
    total=$(echo "$summary" | sed -E 's/.* tests failed out of ([0-9]+).*/\1/')
    all_failed=$((all_failed + failed))
    all_passed=$((all_passed + total - failed))
  else
    status=1
  fi
  # One test program holds many cases: name the cases that skipped.
  skipped=$(grep -h '^\[  SKIPPED \] [A-Za-z]' "$build/Testing/Temporary/LastTest.log" 2>/dev/null |
    sed 's/ ([0-9]* ms)$//' | sort -u || true)
  if [ -n "$skipped" ]; then
    echo "Skipped test cases ($config): $(echo "$skipped" | wc -l)"
    echo "$skipped" | sed 's/^\[  SKIPPED \] /  /'
  else
    echo "Skipped test cases ($config): 0"
  fi
done
# Both configurations together, as one closing line.
echo "tests: $all_passed passed, $all_failed failed"
exit $status
