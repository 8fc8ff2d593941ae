/*
 * Computes MD5 digests incrementally: init first, then update for each piece of data, then
 * finalize. update counts the bits, passes full 64-byte blocks to transform and keeps the
 * remainder in m_buffer for the next call. finalize feeds the padding and length through update as
 * well, writes 16 bytes and zeroes the state, so init must run again before another message.
 */
#include "Common/PCCMd5.h"

#include <cstring>

namespace pcc {
namespace {

// The sine-derived constants of the 64 steps: floor(|sin(i + 1)| * 2^32).
constexpr uint32_t STEP_CONSTANTS[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

// Left rotation of each round, four per round, repeated over its 16 steps.
constexpr uint32_t ROTATIONS[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since a shift by 32 is undefined; the table stays within 4 to 23.
constexpr uint32_t rotateLeft(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

uint32_t readLittleEndian32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void writeLittleEndian32(uint32_t value, uint8_t* p) {
  for (int i = 0; i < 4; ++i) {
    p[i] = uint8_t(value >> (8 * i));
  }
}

}  // namespace

void PCCMd5::init() {
  m_state[0] = 0x67452301;
  m_state[1] = 0xefcdab89;
  m_state[2] = 0x98badcfe;
  m_state[3] = 0x10325476;
  m_count[0] = 0;
  m_count[1] = 0;
}

void PCCMd5::transform(const uint8_t* block) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    x[i] = readLittleEndian32(block + 4 * i);
  }
  uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
  for (uint32_t i = 0; i < 64; ++i) {
    const uint32_t round = i / 16;
    uint32_t f = 0;
    uint32_t k = 0;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (b & d) | (c & ~d);
        // Steps 16, 17 and 18 read words 1, 6 and 11; each round visits all 16 words once, in its
        // own order.
        k = (1 + 5 * i) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (5 + 3 * i) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    const uint32_t rotated = b + rotateLeft(a + f + x[k] + STEP_CONSTANTS[i], ROTATIONS[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = rotated;
  }
  m_state[0] += a;
  m_state[1] += b;
  m_state[2] += c;
  m_state[3] += d;
}

void PCCMd5::update(const uint8_t* data, uint32_t length) {
  if (length == 0) {
    return;
  }
  // The low count word suffices, because a block is 512 bits, which divides 2^32.
  size_t used = (m_count[0] >> 3) % BLOCK_SIZE;
  // 64-bit bit count: length << 3 may carry into the high word.
  const uint32_t lowBits = length << 3;
  m_count[0] += lowBits;
  if (m_count[0] < lowBits) {
    ++m_count[1];
  }
  // These are the bits lost by length << 3: a length of 2^29 bytes adds 0 to the low word and 1
  // here.
  m_count[1] += length >> 29;

  size_t offset = 0;
  if (used > 0) {
    const size_t fill = BLOCK_SIZE - used;
    if (length < fill) {
      std::memcpy(m_buffer + used, data, length);
      return;
    }
    std::memcpy(m_buffer + used, data, fill);
    transform(m_buffer);
    offset = fill;
  }
  // Full blocks are hashed straight from the caller's data; offset never exceeds length, so the
  // unsigned difference cannot wrap.
  for (; length - offset >= BLOCK_SIZE; offset += BLOCK_SIZE) {
    transform(data + offset);
  }
  if (offset < length) {
    std::memcpy(m_buffer, data + offset, length - offset);
  }
}

void PCCMd5::finalize(uint8_t* digest) {
  // Saved before padding, because update adds the padding to m_count too.
  uint8_t bitCount[8];
  writeLittleEndian32(m_count[0], bitCount);
  writeLittleEndian32(m_count[1], bitCount + 4);
  // One 0x80 byte, zeros up to 56 modulo 64, then the bit count.
  static constexpr uint8_t PADDING[BLOCK_SIZE] = {0x80};
  const size_t used = (m_count[0] >> 3) % BLOCK_SIZE;
  // The result is 1 to 64 bytes: 10 buffered bytes need 46, while 60 need 60 and run into a second
  // block.
  const size_t padLength = used < 56 ? 56 - used : 120 - used;
  update(PADDING, uint32_t(padLength));
  // These 8 bytes complete the last block, so update transforms it and m_state is final before it
  // is written out.
  update(bitCount, 8);
  for (int i = 0; i < 4; ++i) {
    writeLittleEndian32(m_state[i], digest + 4 * i);
  }
  std::memset(m_state, 0, sizeof(m_state));
  std::memset(m_count, 0, sizeof(m_count));
  std::memset(m_buffer, 0, sizeof(m_buffer));
}

}  // namespace pcc
