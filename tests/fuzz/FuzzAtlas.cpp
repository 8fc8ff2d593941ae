// Fuzz target over one atlas NAL sample stream: the payload of an atlas data
// unit (after its 4-byte unit header): the sample stream NAL header, then NAL
// units behind their size fields, parsed into a store.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Bitstream/PCCBitstreamReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (size_t(1) << 30)) {
    return 0;
  }
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  std::memcpy(bytes.get(), data, size);
  pcc::PCCBitstream bitstream(bytes.get(), static_cast<uint32_t>(size));
  pcc::PCCBitstreamReader reader;
  pcc::PCCHighLevelSyntax syntax;
  reader.atlasSubBitstream(syntax, bitstream);
  return 0;
}
