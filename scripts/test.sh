#!/usr/bin/env bash
# Installs what is missing, builds everything and runs all tests: the suites run
# over the debug static library with AddressSanitizer and UBSan, and the export
# check runs on both shared libraries.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/test"

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DBRLX_SANITIZE=ON
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure -j "$(nproc)"
