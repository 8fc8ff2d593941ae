/*
 * Walks the buffer once, hopping from one length field to the next and overwriting each with a
 * start code of equal width.
 */
#include "VideoDecoder/NalLengthPrefixes.h"

#include <cassert>

namespace pcc {

void convertLengthPrefixesToStartCodes(uint8_t* data, int32_t size, uint32_t precision) {
  assert(precision == 3 || precision == 4);
  if (precision != 3 && precision != 4) {
    return;
  }
  const auto fieldSize = static_cast<int32_t>(precision);
  int32_t remaining = size;
  uint8_t* cursor = data;
  while (remaining >= fieldSize) {
    uint32_t length = 0;
    for (int32_t i = 0; i < fieldSize; ++i) {
      // Each byte is read before it is cleared: 00 00 01 02 gives length 258 and becomes 00 00 00
      // 01.
      length = (length << 8) | cursor[i];
      cursor[i] = 0;
    }
    cursor[fieldSize - 1] = 1;
    remaining -= fieldSize;
    cursor += fieldSize;
    // Compared unsigned before the cast below, which would turn a length of 0x80000000 or more
    // negative.
    if (length > static_cast<uint32_t>(remaining)) {
      return;
    }
    remaining -= static_cast<int32_t>(length);
    cursor += length;
  }
}

}  // namespace pcc
