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
stream="${1:-$root/tests/data/bunny9_ai_4f.v3c}"
output="${2:-$root/build/frames}"
shift $(( $# > 2 ? 2 : $# ))

bash "$root/scripts/install-deps.sh" decode
bash "$root/scripts/build-release.sh"
"$root/build/release/brellix-decode" "$@" "$stream" "$output"
