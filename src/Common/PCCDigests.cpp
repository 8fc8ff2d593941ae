#include "Common/PCCDigests.h"

#include <algorithm>

#include "Common/PCCMd5.h"

namespace pcc {

std::vector<uint8_t> computeMd5(const uint8_t* data, size_t length) {
  // PCCMd5 counts its input in 32 bits per call; a multiple of the block size
  // keeps every piece but the last on whole blocks.
  constexpr size_t MAX_PIECE = size_t(1) << 30;
  PCCMd5 md5Hash;
  md5Hash.init();
  for (size_t offset = 0; offset < length;) {
    const size_t piece = std::min(length - offset, MAX_PIECE);
    md5Hash.update(data + offset, uint32_t(piece));
    offset += piece;
  }
  std::vector<uint8_t> digest(PCCMd5::DIGEST_SIZE);
  md5Hash.finalize(digest.data());
  return digest;
}

uint16_t computeCrc16(const uint8_t* data, size_t length) {
  uint32_t crc = 0xFFFF;
  // The message bits, then the 16 zero bits that augment it.
  const size_t messageBits = length * 8;
  for (size_t i = 0; i < messageBits + 16; ++i) {
    const uint32_t byte = i < messageBits ? data[i >> 3] : 0;
    const uint32_t bit = (byte >> (7 - (i & 7))) & 1;
    const uint32_t msb = (crc >> 15) & 1;
    crc = (((crc << 1) + bit) & 0xFFFF) ^ (msb * 0x1021);
  }
  return uint16_t(crc);
}

uint32_t computeChecksum(const uint8_t* data, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 0; i < length; ++i) {
    const uint32_t mask = (i & 0xFF) ^ ((i >> 8) & 0xFF);
    sum += data[i] ^ mask;
  }
  return sum;
}

}  // namespace pcc
