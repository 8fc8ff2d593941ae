// The bit reader of HEVC NAL unit payloads: emulation prevention bytes
// skipped and not counted in its position, Exp-Golomb codes up to 32 bits,
// and zeros with the overrun remembered past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ExactBytes.h"
#include "VideoDecoder/HevcRbspBitReader.h"

namespace pcc {
namespace {

TEST(HevcRbspBitReader, EmulationPreventionBytesAreSkippedAndNotCounted) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    std::vector<uint8_t> rbsp;  // the bytes the reader yields
  };
  // In the fourth case the first 3 is dropped and the count restarts, so the single zero after it
  // does not make the next 3 an emulation byte. Two more zeros do: the following 3 is dropped and
  // the last one kept.
  const Case cases[] = {
      {"no zeros", {0x12, 0x34}, {0x12, 0x34}},
      {"a 3 after two zeros", {0x00, 0x00, 0x03, 0x01}, {0x00, 0x00, 0x01}},
      {"a 3 after one zero stays", {0x00, 0x03, 0x00, 0x00, 0x03, 0x00}, {0x00, 0x03, 0x00, 0x00, 0x00}},
      {"the zero count starts again after a skipped byte",
       {0x00, 0x00, 0x03, 0x00, 0x03, 0x00, 0x00, 0x03, 0x03},
       {0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03}},
      {"a 3 after two zeros at the very end", {0x05, 0x00, 0x00, 0x03}, {0x05, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ExactBytes exact(c.payload);
    RbspBitReader in(exact.data(), exact.size());
    std::vector<uint8_t> read;
    for (size_t i = 0; i < c.rbsp.size(); ++i) {
      read.push_back(static_cast<uint8_t>(in.bits(8)));
      // The position counts yielded bits only: in the second case the 0x01 is the fourth payload
      // byte but ends at bit 24, not 32.
      EXPECT_EQ(in.position(), 8 * (i + 1));
    }
    EXPECT_EQ(read, c.rbsp);
    // Reading exactly to the last bit is no overrun; only the read after it sets the flag, and
    // yields 0.
    EXPECT_FALSE(in.overrun());
    EXPECT_EQ(in.bit(), 0u);
    EXPECT_TRUE(in.overrun());
  }
}

TEST(HevcRbspBitReader, ExpGolombCodesAndTheEnd) {
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    bool read;
    uint32_t value;
    uint64_t position;  // after the code
  };
  // A code is n zeros, a 1 and n more bits, with the value 2^n - 1 plus those bits: 00111 has n =
  // 2 and 3 + 3 = 6. With n = 31 that gives 2147483647 twice, 4294967294. At 32 zeros the code is
  // refused although bytes follow.
  const Case cases[] = {
      {"1 is 0", {0x80}, true, 0, 1},
      {"010 is 1", {0x40}, true, 1, 3},
      {"00111 is 6", {0x38}, true, 6, 5},
      {"000010000 is 15", {0x08, 0x00}, true, 15, 9},
      // 31 zeros, a 1 and 31 ones: the largest value read.
      {"a code of 63 bits", {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE}, true, 4294967294u, 63},
      {"32 leading zeros", {0x00, 0x00, 0x03, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00}, false, 0, 0},
      {"a code cut in its zeros", {0x00}, false, 0, 0},
      {"a code cut in its value", {0x02}, false, 0, 0},
      {"no bytes", {}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::ExactBytes exact(c.payload);
    RbspBitReader in(exact.data(), exact.size());
    // No row expects 77, so a successful read that stores nothing is noticed.
    uint32_t value = 77;
    ASSERT_EQ(in.ue(value), c.read);
    if (c.read) {
      EXPECT_EQ(value, c.value);
      EXPECT_EQ(in.position(), c.position);
      EXPECT_FALSE(in.overrun());
    }
  }
}

TEST(HevcRbspBitReader, SkipStopsAtTheEnd) {
  const std::vector<uint8_t> payload = {0xA5, 0x00, 0x00, 0x03, 0xFF};
  const test::ExactBytes exact(payload);
  RbspBitReader in(exact.data(), exact.size());
  // 0xA5 is 1010 0101, so passing four bits leaves 0101, the 5 read next.
  in.skip(4);
  EXPECT_EQ(in.bits(4), 0x5u);
  // These 16 bits are the two zero bytes; the read after them has to step over the 3 to reach
  // 0xFF.
  in.skip(16);
  EXPECT_EQ(in.position(), 24u);
  EXPECT_EQ(in.bits(8), 0xFFu);
  EXPECT_FALSE(in.overrun());
  // All 32 bits are used up here, so a skip far past the end must set the flag, and later reads
  // give zeros.
  in.skip(1u << 30);
  EXPECT_TRUE(in.overrun());
  EXPECT_EQ(in.bits(32), 0u);
}

}  // namespace
}  // namespace pcc
