// Fuzz target over whole decodes through the four exported functions: the
// first byte chooses the create flags and the worker count (FuzzHostDecode.h),
// the rest is a sample stream file (header byte, then units), cut into groups
// of frames and decoded group by group as the example host does it, every
// frame fetched and every position and colour byte read. A result outside
// the documented codes, or a frame record that contradicts itself, aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "FuzzHostDecode.h"
#include "brellix.h"

namespace {

// Inputs beyond this are not decoded: the seeds are a few kilobytes and the
// real stream among them 45 kB.
constexpr size_t MAX_INPUT_BYTES = size_t(4) << 20;

[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "decode fuzz target: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > MAX_INPUT_BYTES) {
    return 0;
  }
  const pcc::test::FuzzDecodeControl control = pcc::test::fuzzDecodeControl(data[0]);
  BRLX_Handle handle = nullptr;
  if (BRLX_Create(&handle, control.createFlags, control.workers) != BRLX_OK || handle == nullptr) {
    finding("BRLX_Create failed");
  }
  const pcc::test::FuzzHostOutcome outcome = pcc::test::decodeLikeHost(handle, data + 1, size - 1);
  if (BRLX_Destroy(&handle) != BRLX_OK || handle != nullptr) {
    finding("BRLX_Destroy failed");
  }
  if (outcome.unexpected != 0) {
    finding("a result outside the documented codes, or a frame record that contradicts itself");
  }
  return 0;
}
