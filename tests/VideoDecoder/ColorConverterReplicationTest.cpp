/*
 * Checks chroma up-sampling by replication, where a source sample fills two neighbouring output
 * columns and, in the doubled form, two rows as well. Single samples with known results go through
 * the public forms first, then a 3 x 2 plane shows which destination samples are written and which
 * are left alone. The last part runs the plain and SSE kernels over many sizes and compares them
 * with each other. The plain result is also held against the plane-copy conversion, so agreement
 * ties the vectorised kernel to that rule too.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "ColorConverterPlanes.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace {

using brlx_test::GuardedPlane;
using pcc::ColorConverter;

// One sample conversion with its expected results. In the rows below outMsb is out moved to the
// top of 16 bits, out << (16 - dstBd): 1020 at depth 10 becomes 1020 << 6 = 65280.
struct ReplicationRow {
  int srcBd, dstBd;
  uint32_t flag;
  uint32_t in;
  uint32_t out;     // upsampleChromaByReplication
  uint32_t outMsb;  // upsampleChromaByReplicationMsb16
};

TEST(ColorConverterReplication, ConversionTable) {
  // Flag 1 scales by the depth difference: 4 at 10 bits becomes 1 at 8, and 255 at 8 bits becomes
  // 1020 at 10. Flag 0 keeps the value and limits it to the destination's maximum, so 4 stays 4
  // but 1023 becomes 255. Flag 2 gives the same result as 0 for the value tried.
  const ReplicationRow rows[] = {
      {10, 8, 1, 1023, 255, 65280}, {10, 8, 1, 4, 1, 256},        {10, 8, 0, 1023, 255, 65280},
      {10, 8, 0, 4, 4, 1024},       {10, 8, 2, 4, 4, 1024},       {8, 10, 1, 255, 1020, 65280},
      {8, 10, 0, 255, 255, 16320},  {10, 10, 0, 1023, 1023, 65472}, {10, 10, 1, 1023, 1023, 65472},
  };
  ColorConverter converter;
  for (const ReplicationRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.srcBd << "->" << row.dstBd << " flag " << row.flag << " in " << row.in);
    const uint16_t src = static_cast<uint16_t>(row.in);
    uint16_t cb[2] = {}, cr[2] = {};
    // One source sample, one destination row and a stride of 2, so the call fills exactly the two
    // elements of cb and cr. The same source serves both chroma planes.
    converter.upsampleChromaByReplication(&src, &src, 1, 1, 1, cb, cr, 1, 2, row.srcBd, row.dstBd, row.flag);
    EXPECT_EQ(cb[0], row.out);
    EXPECT_EQ(cb[1], row.out);
    EXPECT_EQ(cr[1], row.out);
    converter.upsampleChromaByReplicationMsb16(&src, &src, 1, 1, 1, cb, cr, 1, 2, row.srcBd, row.dstBd, row.flag);
    EXPECT_EQ(cb[0], row.outMsb);
    EXPECT_EQ(cr[1], row.outMsb);
    // The 8-bit destination overload is tried only where the expected value fits a byte.
    if (row.out < 256) {
      uint8_t cb8[2] = {}, cr8[2] = {};
      converter.upsampleChromaByReplication(&src, &src, 1, 1, 1, cb8, cr8, 1, 2, row.srcBd, row.dstBd, row.flag);
      EXPECT_EQ(cb8[0], row.out);
      EXPECT_EQ(cr8[1], row.out);
    }
    // Likewise the 8-bit source overload needs an input that fits a byte; 1023 would be cut by the
    // cast.
    if (row.in < 256) {
      const uint8_t src8 = static_cast<uint8_t>(row.in);
      converter.upsampleChromaByReplicationMsb16(&src8, &src8, 1, 1, 1, cb, cr, 1, 2, row.srcBd, row.dstBd,
                                                 row.flag);
      EXPECT_EQ(cb[1], row.outMsb);
    }
  }
}

// A small hand-checked plane: 3 x 2 into a destination of odd stride 7,
// one for one and doubled.
TEST(ColorConverterReplication, SmallPlanesOneForOneAndDoubled) {
  ColorConverter converter;
  const uint8_t src[6] = {1, 2, 3, 4, 5, 6};
  std::vector<uint8_t> cb(7 * 4, 0xEE), cr(7 * 4, 0xEE);
  // Destination height 2 equals the source height, so rows map one for one. The seventh column
  // lies past 2 x 3 samples and must keep its 0xEE, as must the two lower rows.
  converter.upsampleChromaByReplication(src, src, 3, 2, 3, cb.data(), cr.data(), 2, 7, 8, 8, 0);
  const std::vector<uint8_t> oneForOne = {1,    1,    2,    2,    3,    3,    0xEE, 4,    4,    5,    5,    6,    6,    0xEE,
                                          0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(cb, oneForOne);
  EXPECT_EQ(cr, oneForOne);
  std::fill(cb.begin(), cb.end(), 0xEE);
  // With height 5 the rows are doubled, and only 2 x 2 = 4 of them are written. The buffer holds
  // just four rows of 7, so a fifth would run past its end.
  converter.upsampleChromaByReplication(src, src, 3, 2, 3, cb.data(), cr.data(), 5, 7, 8, 8, 0);
  const std::vector<uint8_t> doubled = {1, 1, 2, 2, 3, 3, 0xEE, 1, 1, 2, 2, 3, 3, 0xEE,
                                        4, 4, 5, 5, 6, 6, 0xEE, 4, 4, 5, 5, 6, 6, 0xEE};
  EXPECT_EQ(cb, doubled);
  // No width or no rows: nothing written.
  std::fill(cb.begin(), cb.end(), 0xEE);
  converter.upsampleChromaByReplication(src, src, 0, 2, 3, cb.data(), cr.data(), 4, 7, 8, 8, 0);
  converter.upsampleChromaByReplication(src, src, 3, 0, 3, cb.data(), cr.data(), 4, 7, 8, 8, 0);
  EXPECT_EQ(cb, std::vector<uint8_t>(28, 0xEE));
}

struct Case {
  int srcBd, dstBd, flag;
};

// Compares the two kernels for one pair of sample types. Both get the same source and the same
// conversion, so a difference can only come from the kernels themselves.
template <typename S, typename D>
void checkKernels(bool msb) {
  if (!brlx_test::hasSse4()) GTEST_SKIP() << "no SSE4.1";
  std::mt19937 rng(31);
  const Case cases[] = {{10, 8, 1}, {10, 8, 0}, {8, 10, 1}, {8, 8, 0}, {12, 12, 1}, {6, 8, 1}};
  for (const Case& c : cases) {
    // Depths that do not fit a byte type are left out: with bytes on both sides only 8->8 and 6->8
    // remain.
    if (sizeof(S) == 1 && c.srcBd > 8) continue;
    if (sizeof(D) == 1 && c.dstBd > 8) continue;
    const pcc::SampleConversion conv = pcc::planeCopyConversion(c.srcBd, c.dstBd, c.flag, msb);
    for (uint32_t width : brlx_test::HARNESS_WIDTHS) {
      for (uint32_t height : brlx_test::HARNESS_HEIGHTS) {
        for (bool doubled : {false, true}) {
          SCOPED_TRACE(testing::Message() << c.srcBd << "->" << c.dstBd << " " << width << "x" << height
                                          << (doubled ? " doubled" : ""));
          GuardedPlane<S> src(width, height, width + 3);
          src.fillRandom(rng, 1u << c.srcBd);
          const uint32_t rows = doubled ? 2 * height : height;
          // An odd destination stride, and canaries after every row.
          GuardedPlane<D> plain(2 * width, rows, 2 * width + 3), vec(2 * width, rows, 2 * width + 3);
          pcc::replicateChromaPlain(src.data(), width, height, src.stride(), plain.data(), plain.stride(), conv,
                                    doubled);
          pcc::replicateChromaSse(src.data(), width, height, src.stride(), vec.data(), vec.stride(), conv, doubled);
          ASSERT_TRUE(plain.canariesIntact());
          ASSERT_TRUE(vec.canariesIntact());
          ASSERT_EQ(vec.rows(), plain.rows());
          // Against the plane-copy rule, sample by sample.
          for (uint32_t y = 0; y < rows; ++y) {
            for (uint32_t x = 0; x < 2 * width; ++x) {
              // Maps an output position back to its source: when doubled, output (5, 3) comes from
              // source (2, 1); otherwise row 3 stays row 3.
              const S sample = src.at(x / 2, doubled ? y / 2 : y);
              uint16_t copied = 0;
              pcc::convertBitDepthPlain(&sample, 1, 1, 1, &copied, 1, conv);
              // The reference is converted into 16 bits, so a byte destination has to be compared
              // with the saturated value: 300 is expected as 255, not as the wrapped 44.
              const uint32_t expected = sizeof(D) == 1 ? std::min<uint32_t>(copied, 255) : copied;
              ASSERT_EQ(plain.at(x, y), expected) << x << "," << y;
            }
          }
        }
      }
    }
  }
}

TEST(ColorConverterReplication, PlainAndVectorisedAgree) {
  checkKernels<uint8_t, uint8_t>(false);
  checkKernels<uint8_t, uint16_t>(false);
  checkKernels<uint16_t, uint16_t>(false);
  checkKernels<uint16_t, uint8_t>(false);
  // The form aligned to the top bits is run with 16-bit destinations only, since its results reach
  // far beyond a byte.
  checkKernels<uint8_t, uint16_t>(true);
  checkKernels<uint16_t, uint16_t>(true);
}

}  // namespace
