#include "Common/PCCDigests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace pcc {
namespace {

const uint8_t* bytesOf(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// The same CRC in its other textbook form: no augmenting zero bytes, the
// register preloaded with 0x1D0F instead, a byte at a time.
uint16_t crcWithoutAugmentation(const std::vector<uint8_t>& data) {
  uint16_t crc = 0x1D0F;
  for (uint8_t byte : data) {
    crc ^= uint16_t(byte << 8);
    for (int k = 0; k < 8; ++k) {
      crc = (crc & 0x8000) ? uint16_t((crc << 1) ^ 0x1021) : uint16_t(crc << 1);
    }
  }
  return crc;
}

TEST(PCCDigests, Crc16KnownValues) {
  struct Case {
    std::vector<uint8_t> data;
    uint16_t crc;
  };
  const std::vector<Case> cases = {
      {{}, 0x1D0F},  // the two augmenting zero bytes alone
      {{'1', '2', '3', '4', '5', '6', '7', '8', '9'}, 0xE5CC},
      {{'A'}, 0x9479},
      {{0x00}, 0xCC9C},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> copy = c.data;
    EXPECT_EQ(computeCrc16(c.data.data(), c.data.size()), c.crc) << c.data.size() << " bytes";
    EXPECT_EQ(c.data, copy);
  }
  // Not the non-augmented CRC that starts from 0xFFFF (0x29B1 for the digits).
  EXPECT_NE(computeCrc16(bytesOf("123456789"), 9), 0x29B1);
}

TEST(PCCDigests, Crc16MatchesTheNonAugmentedForm) {
  std::mt19937 random(16);
  std::uniform_int_distribution<int> byte(0, 255);
  for (size_t length = 0; length < 300; length += 7) {
    std::vector<uint8_t> data(length);
    for (uint8_t& b : data) b = uint8_t(byte(random));
    EXPECT_EQ(computeCrc16(data.data(), data.size()), crcWithoutAugmentation(data)) << length;
  }
}

TEST(PCCDigests, ChecksumKnownValues) {
  // 'a' ^ 0 + 'b' ^ 1 + 'c' ^ 2 = 0x61 + 0x63 + 0x61.
  EXPECT_EQ(computeChecksum(bytesOf("abc"), 3), 0x125u);
  EXPECT_EQ(computeChecksum(nullptr, 0), 0u);
  // Zero bytes sum their masks: 0 + 1 + ... + 255 over the first 256 indexes,
  // then 1 at index 256, where the mask takes the high byte of the index.
  const std::vector<uint8_t> zeros(512, 0);
  EXPECT_EQ(computeChecksum(zeros.data(), 256), 32640u);
  EXPECT_EQ(computeChecksum(zeros.data(), 257), 32641u);
  // Indexes 256 to 511 have masks j ^ 1, again every value 0 to 255 once.
  EXPECT_EQ(computeChecksum(zeros.data(), 512), 65280u);
  const std::vector<uint8_t> ones = {0xFF, 0xFF};
  EXPECT_EQ(computeChecksum(ones.data(), 2), 0xFFu + 0xFEu);
}

TEST(PCCDigests, Md5OfAByteString) {
  const std::vector<uint8_t> digest = computeMd5(bytesOf("abc"), 3);
  const std::vector<uint8_t> expected = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                         0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  EXPECT_EQ(digest, expected);
}

}  // namespace
}  // namespace pcc
