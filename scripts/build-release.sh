#!/usr/bin/env bash
# Configures build/release and builds the release library and the example host
# in it: the tree that scripts/decode.sh decodes with and that the README's
# install command installs (cmake --install build/release --prefix ...).
# Installs nothing: scripts/install-deps.sh decode does that.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRLX_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j "$jobs" --target brellix brellix-decode
