// Fuzz target over whole V3C sample streams: the first byte chooses the unit
// size precision (low three bits, plus 1) and whether the host announces one
// unit more than the buffer holds (bit 3); the rest is the buffer the decode
// call takes. The buffer is split and every unit parsed into one store, as the
// decoder does it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/V3CUnit.h"

namespace {

// Units a host walking the size fields would announce: those wholly inside the buffer.
uint32_t countUnits(const uint8_t* data, size_t size, uint32_t precision) {
  uint32_t count = 0;
  size_t position = 0;
  while (size - position >= precision) {
    const uint64_t unitSize = pcc::readUnitSize(data + position, precision);
    position += precision;
    if (unitSize == 0 || unitSize > size - position) {
      break;
    }
    position += unitSize;
    ++count;
  }
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (size_t(1) << 30)) {
    return 0;
  }
  const uint32_t precision = (data[0] & 7u) + 1u;
  const bool oneMore = (data[0] & 8u) != 0;
  const size_t streamSize = size - 1;
  // An exactly sized writable copy: the library may not write the fuzzer's bytes,
  // and AddressSanitizer sees any read past the end.
  std::unique_ptr<uint8_t[]> stream(new uint8_t[streamSize]);
  std::memcpy(stream.get(), data + 1, streamSize);

  const uint32_t count = countUnits(stream.get(), streamSize, precision) + (oneMore ? 1u : 0u);
  pcc::V3CUnitList units(precision - 1, count);
  if (!units.splitSampleStream(stream.get(), static_cast<int32_t>(streamSize))) {
    return 0;
  }
  pcc::PCCBitstreamReader reader;
  pcc::PCCHighLevelSyntax syntax;
  for (uint32_t i = 0; i < units.getV3CUnitCount(); ++i) {
    uint32_t type = 0;
    if (!reader.decodeV3CUnit(syntax, units.getV3CUnit(i), type)) {
      break;
    }
  }
  return 0;
}
