/*
 * Reads bits, bytes and Exp-Golomb codes, most significant bit first, from a byte range owned by
 * the caller. m_uiFifoIdx is the next byte to load, and m_uiNumHeldBits counts the low bits of
 * m_ucHeldBits that are loaded but not yet consumed. Bit reads drain the held bits, then load
 * whole bytes through consumeBytes(), which records a read past the end in m_bOverrun instead of
 * stopping. The peek functions change nothing, so the code readers look ahead first and then skip
 * the length they found.
 */
#include "Bitstream/PCCBitstream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace pcc {

int32_t floorLog2(uint32_t x) { return x == 0 ? -1 : static_cast<int32_t>(std::bit_width(x)) - 1; }

// Using x - 1 keeps exact powers from rounding up: 4 gives 2, 5 gives 3, and 1 gives 0.
int32_t ceilLog2(uint32_t x) { return x == 0 ? -1 : floorLog2(x - 1) + 1; }

namespace {

// The guard is needed because shifting a 64-bit value by 64 is undefined.
constexpr uint64_t lowMask(uint32_t n) { return n >= 64 ? ~0ull : (1ull << n) - 1; }

// Far enough past any range that a saturated index still reads as "past the end".
constexpr uint32_t MAX_FIFO_IDX = 0xFFFFFFF0u;

}  // namespace

// Keeps the pointer without copying, so the buffer must outlive the reads. Null data is treated as
// an empty range.
void PCCBitstream::init(uint8_t* data, uint32_t size) {
  m_pData = data;
  m_uiFifoSize = data == nullptr ? 0 : size;
  reset();
}

void PCCBitstream::reset() {
  m_uiFifoIdx = 0;
  m_uiNumHeldBits = 0;
  m_ucHeldBits = 0;
  m_bOverrun = false;
}

uint8_t* PCCBitstream::getCurrentData() const {
  return m_pData == nullptr ? nullptr : m_pData + std::min(m_uiFifoIdx, m_uiFifoSize);
}

// Adds in 64 bits and saturates, so a huge n cannot wrap the index back into the range. Held bits
// and m_bOverrun stay as they are.
uint32_t PCCBitstream::advance(uint32_t n) {
  m_uiFifoIdx = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(m_uiFifoIdx) + n, MAX_FIFO_IDX));
  return m_uiFifoIdx;
}

uint32_t PCCBitstream::getNumBitsLeft() const {
  if (m_uiFifoIdx > m_uiFifoSize) {
    return 0;
  }
  const uint64_t bits = uint64_t(m_uiNumHeldBits) + 8ull * (m_uiFifoSize - m_uiFifoIdx);
  return static_cast<uint32_t>(std::min<uint64_t>(bits, UINT32_MAX));
}

void PCCBitstream::consumeBytes(uint64_t n) {
  m_uiFifoIdx = static_cast<uint32_t>(std::min<uint64_t>(m_uiFifoIdx + n, MAX_FIFO_IDX));
  // Landing exactly on the end is still valid; one byte further sets the flag, which stays set
  // until reset().
  if (m_uiFifoIdx > m_uiFifoSize) {
    m_bOverrun = true;
  }
}

uint32_t PCCBitstream::wordAtIndex() const {
  const uint64_t i = m_uiFifoIdx;
  if (i + 4 <= m_uiFifoSize) {
    return (uint32_t(m_pData[i]) << 24) | (uint32_t(m_pData[i + 1]) << 16) | (uint32_t(m_pData[i + 2]) << 8) |
           uint32_t(m_pData[i + 3]);
  }
  return (uint32_t(byteAt(i)) << 24) | (uint32_t(byteAt(i + 1)) << 16) | (uint32_t(byteAt(i + 2)) << 8) |
         uint32_t(byteAt(i + 3));
}

uint32_t PCCBitstream::readBit() {
  if (m_uiNumHeldBits > 0) {
    --m_uiNumHeldBits;
    return (m_ucHeldBits >> m_uiNumHeldBits) & 1u;
  }
  m_ucHeldBits = byteAt(m_uiFifoIdx);
  consumeBytes(1);
  m_uiNumHeldBits = 7;
  return m_ucHeldBits >> 7;
}

uint32_t PCCBitstream::read(int64_t n) {
  if (n <= 0) {
    return 0;
  }
  if (n > 32) {
    skip(n - 32);
    n = 32;
  }
  const uint32_t bits = static_cast<uint32_t>(n);
  if (bits <= m_uiNumHeldBits) {
    m_uiNumHeldBits -= bits;
    return static_cast<uint32_t>((m_ucHeldBits >> m_uiNumHeldBits) & lowMask(bits));
  }
  // The byte keeps its consumed high bits, so they are masked off. Reading 10 bits with 3 held
  // gives r = 7, k = 1 and held = 1: the 3 bits move up by 7 and join the top 7 of the new byte.
  uint64_t result = m_ucHeldBits & lowMask(m_uiNumHeldBits);
  const uint32_t r = bits - m_uiNumHeldBits;  // 1..32 bits still to load
  const uint32_t k = ((r - 1) >> 3) + 1;      // 1..4 bytes
  uint64_t word = 0;
  for (uint32_t j = 0; j < k; ++j) {
    word = (word << 8) | byteAt(uint64_t(m_uiFifoIdx) + j);
  }
  consumeBytes(k);
  const uint32_t held = 8 * k - r;
  result = (result << r) | (word >> held);
  m_ucHeldBits = static_cast<uint8_t>(word & 0xFF);
  m_uiNumHeldBits = held;
  return static_cast<uint32_t>(result);
}

int32_t PCCBitstream::readSigned(int64_t n) {
  const uint32_t value = read(n);
  if (n <= 0 || n >= 32) {
    return static_cast<int32_t>(value);
  }
  // Sign extension: for n = 4, the bits 1110 have the sign bit set, the upper 28 bits are filled
  // with ones, and the result is -2.
  const uint32_t signBit = 1u << (n - 1);
  return static_cast<int32_t>((value & signBit) ? (value | ~uint32_t(lowMask(uint32_t(n)))) : value);
}

float PCCBitstream::readFloat() {
  const uint32_t bits = read(32);
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

uint32_t PCCBitstream::peek32() const {
  // Joins the held bits and the next 32 into one number, then drops as many low bits as were held,
  // leaving the next 32 unread bits.
  const uint64_t combined = (uint64_t(m_ucHeldBits & lowMask(m_uiNumHeldBits)) << 32) | wordAtIndex();
  return static_cast<uint32_t>(combined >> m_uiNumHeldBits);
}

uint32_t PCCBitstream::peekBits(uint32_t n) const {
  // Bits past the end of the range read as zero, so the missing ones come out
  // as low zero bits of the result.
  if (n == 0) {
    return 0;
  }
  return peek32() >> (32 - std::min(n, 32u));
}

void PCCBitstream::skip(int64_t n) {
  if (n <= 0) {
    return;
  }
  if (uint64_t(n) <= m_uiNumHeldBits) {
    m_uiNumHeldBits -= static_cast<uint32_t>(n);
    return;
  }
  const uint64_t r = uint64_t(n) - m_uiNumHeldBits;
  const uint64_t k = ((r - 1) >> 3) + 1;
  consumeBytes(k);
  m_uiNumHeldBits = static_cast<uint32_t>(8 * k - r);
  // The last byte passed over may be partly unread, so it is reloaded for the next bit read.
  m_ucHeldBits = byteAt(uint64_t(m_uiFifoIdx) - 1);
}

uint32_t PCCBitstream::readUe() {
  const uint32_t w = peek32();
  // At most four leading zeros means a code of at most 9 bits, so the top 9 bits index the tables.
  if (w >= (1u << 27)) {
    const uint32_t i = w >> 23;
    skip(EXP_GOLOMB_LENGTH_TABLE[i]);
    return EXP_GOLOMB_UE_TABLE[i];
  }
  return readUeLong();
}

int32_t PCCBitstream::readSe() {
  const uint32_t w = peek32();
  if (w >= (1u << 27)) {
    const uint32_t i = w >> 23;
    skip(EXP_GOLOMB_LENGTH_TABLE[i]);
    return EXP_GOLOMB_SE_TABLE[i];
  }
  const uint32_t ue = readUeLong();
  if (ue == UE_SATURATED) {
    return SE_SATURATED;
  }
  // Odd code words are negative: ue 32 gives c = 33 and -16, while ue 31 gives c = 32 and 16.
  const uint64_t c = uint64_t(ue) + 1;  // code word
  const int64_t half = static_cast<int64_t>(c >> 1);
  return static_cast<int32_t>((c & 1) ? -half : half);
}

uint32_t PCCBitstream::readUeShort() {
  const uint32_t i = peek32() >> 23;
  skip(EXP_GOLOMB_LENGTH_TABLE[i]);
  return EXP_GOLOMB_UE_TABLE[i];
}

uint32_t PCCBitstream::readUeLong() {
  const uint32_t w = peek32();
  if (w == 0) {
    skip(32);
    return UE_SATURATED;
  }
  // For 00101, b is 29: two zeros are skipped, three bits give 5, and the result is 4. The first
  // bit read is a one, so subtracting 1 cannot wrap.
  const int32_t b = floorLog2(w);
  skip(31 - b);
  return read(32 - b) - 1;
}

void PCCBitstream::readByteAlignment() {
  // One bit is taken even at an aligned position; the values of the bits are discarded unchecked.
  readBit();
  const uint32_t n = getNumBitsUntilByteAligned();
  if (n != 0) {
    read(n);
  }
}

// Ignores held bits and leaves them in place, so a later bit read would still return them; call at
// an aligned position.
uint8_t PCCBitstream::readByte() {
  const uint8_t value = byteAt(m_uiFifoIdx);
  consumeBytes(1);
  return value;
}

uint16_t PCCBitstream::readUint16() {
  const uint16_t value = static_cast<uint16_t>((byteAt(m_uiFifoIdx) << 8) | byteAt(uint64_t(m_uiFifoIdx) + 1));
  consumeBytes(2);
  return value;
}

std::string PCCBitstream::readString() {
  std::string text;
  // Bytes past the end read as zero, so an unterminated string stops there with m_bOverrun set.
  for (uint8_t c = readByte(); c != 0; c = readByte()) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

}  // namespace pcc
