/*
 * Checks that typed reads return values that fit the requested integer type, and that a misfit, a
 * bad width or a lack of bits makes ok() false for good. Because the fault stays, a parser can do
 * a run of reads and test ok() once at the end.
 */
#include "Bitstream/FieldReader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "BitWriter.h"
#include "ExactBytes.h"

namespace pcc {
namespace {

using test::BitWriter;
using test::ExactBytes;

TEST(FieldReader, ValuesThatFitTheirFieldKeepOk) {
  BitWriter bits;
  // These sit on the limits: 65534 plus one is 65535, the largest uint16_t, and -32768 is the
  // smallest int16_t.
  bits.ue(255).ue(65534).se(-32768).u(0xABCD, 16).ue(0);
  ExactBytes data(bits.data());
  FieldReader in(data.bitstream());
  EXPECT_EQ(in.ue<uint8_t>(), 255);
  EXPECT_EQ(in.ueMinus1<uint16_t>(), 65535);
  EXPECT_EQ(in.se<int16_t>(), -32768);
  EXPECT_EQ(in.u<uint16_t>(16), 0xABCD);
  EXPECT_EQ(in.u(0), 0u);  // no bits
  EXPECT_TRUE(in.ok());
}

TEST(FieldReader, EveryFaultIsRemembered) {
  struct Case {
    const char* name;
    BitWriter bits;
    void (*read)(FieldReader&);
  };
  // The value cases lie one step past a limit, such as 65535 plus one for 16 bits. The width 33
  // case supplies 40 bits, so the width itself is the fault, not the end of data.
  const Case cases[] = {
      {"ue above 8 bits", BitWriter().ue(256), [](FieldReader& in) { in.ue<uint8_t>(); }},
      {"minus-one value above 16 bits", BitWriter().ue(65535), [](FieldReader& in) { in.ueMinus1<uint16_t>(); }},
      {"se below 16 bits", BitWriter().se(-32769), [](FieldReader& in) { in.se<int16_t>(); }},
      {"u(9) into 8 bits", BitWriter().u(256, 9), [](FieldReader& in) { in.u<uint8_t>(9); }},
      {"width 33", BitWriter().u(0, 40), [](FieldReader& in) { in.u(33); }},
      {"negative width", BitWriter().u(0, 8), [](FieldReader& in) { in.i(-1); }},
      {"ue of 32 leading zeros", BitWriter().u(0, 32).u(1, 33), [](FieldReader& in) { in.ue(); }},
      {"read past the end", BitWriter().u(0, 8), [](FieldReader& in) { in.u(9); }},
      {"count past the bits left", BitWriter().u(0, 16), [](FieldReader& in) { in.countFits(9, 2); }},
  };
  for (const Case& c : cases) {
    ExactBytes data(c.bits.data());
    FieldReader in(data.bitstream());
    c.read(in);
    EXPECT_FALSE(in.ok()) << c.name;
    // The fault stays: later good reads do not clear it.
    in.u(0);
    EXPECT_FALSE(in.ok()) << c.name;
  }
}

TEST(FieldReader, CountFitsCountsTheBitsLeft) {
  ExactBytes data(BitWriter().u(0, 16).data());
  FieldReader in(data.bitstream());
  in.u(3);  // 13 bits left
  // Needs 6 * 2 = 12 of 13 bits. A check consumes nothing, so the next one still finds 13.
  EXPECT_TRUE(in.countFits(6, 2));
  EXPECT_TRUE(in.countFits(13, 1));
  EXPECT_TRUE(in.countFits(UINT64_MAX, 0));  // entries of no bits
  EXPECT_TRUE(in.ok());
  // Needs 14 bits with 13 left; this sets the fault, so the ok() check above has to come first.
  EXPECT_FALSE(in.countFits(7, 2));
  EXPECT_FALSE(in.ok());
}

}  // namespace
}  // namespace pcc
