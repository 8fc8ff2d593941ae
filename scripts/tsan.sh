#!/usr/bin/env bash
# Builds the decoder test suite with ThreadSanitizer (BRLX_SANITIZE=thread;
# only the internal library, the test helpers and that suite) and runs the
# worker, job queue, patch share board and decoder tests, and the synthetic
# multi-frame streams decoded with 1, 3 and 8 workers, with FFmpeg's own
# modules suppressed (tests/tsan.supp). The first report fails the run.
#
#   scripts/tsan.sh [extra gtest arguments]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build/tsan"
jobs=${JOBS:-$(nproc)}

cmake -S "$root" -B "$build" -DBRLX_SANITIZE=thread >/dev/null
cmake --build "$build" -j "$jobs" --target brellix_tests_decoder

# The real stream decodes take minutes under ThreadSanitizer and add no thread
# the synthetic streams do not start: they stay with the other builds.
filter='ThreadWorker*:PCCJobQueue*:PatchShareBoard*:PCCDecoder*:*ThreadedDecode*:-PCCDecoderRealStream*'
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=1 second_deadlock_stack=1"
echo "== ThreadSanitizer: $filter"
"$build/tests/brellix_tests_decoder" --gtest_filter="$filter" "$@"
