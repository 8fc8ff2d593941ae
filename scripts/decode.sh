#!/usr/bin/env bash
# Installs what is missing, builds the release library and the example host,
# and decodes a V3C sample stream to binary PLY files, one per frame.
#
#   scripts/decode.sh [stream.v3c [output folder [host options...]]]
#
# Without arguments it decodes the sample stream kept in the repository into
# build/frames/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/release"
stream="${1:-$root/tests/data/bunny9_ai_4f.v3c}"
output="${2:-$root/build/frames}"
shift $(( $# > 2 ? 2 : $# ))

bash "$root/scripts/install-deps.sh"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBRLX_BUILD_TESTS=OFF > /dev/null
cmake --build "$build" -j "$(nproc)" --target brellix brellix-decode
"$build/brellix-decode" "$@" "$stream" "$output"
