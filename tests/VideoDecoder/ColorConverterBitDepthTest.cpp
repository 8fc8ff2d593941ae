/*
 * Checks sample bit-depth conversion in its 8-bit, 16-bit and MSB-aligned forms against
 * expectedSample, a scalar statement of the rule. Fixed golden rows go through the public
 * converter first. checkForm then holds the plain kernel to the rule on random planes and the SSE
 * kernel to the plain result, and checkAvx2Form does the same for AVX2 without consulting the rule
 * again, so it relies on checkForm for correctness. The last tests go back through the converter
 * for a whole plane and for out-of-range depths.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "ColorConverterPlanes.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace {

using brlx_test::GuardedPlane;
using pcc::ColorConverter;

// The plane-copy rule written out once, independently of the kernels.
uint32_t expectedSample(uint32_t s, int srcBd, int dstBd, int flag, bool msb, bool eightBitDst) {
  // Positive when depth is lost, negative or zero when it is gained or kept; the sign selects the
  // branch below.
  const int diff = srcBd - dstBd;
  // 64 bits keep a widening shift exact until the end: sample 1 from depth 0 to 16 becomes 65536
  // here, and only the final mask turns it into 0.
  uint64_t v = s;
  if (diff > 0) {
    // Flag 1 scales and any other flag clamps. From 10 to 8 bits, 200 gives 50 with flag 1 and
    // stays 200 with flag 0, while 1023 gives 255 either way.
    v = flag == 1 ? s >> diff : std::min<uint64_t>(s, (1u << dstBd) - 1);
  } else if (flag == 1) {
    v = static_cast<uint64_t>(s) << -diff;
  }
  // An 8-bit output saturates instead of wrapping, and returns before the MSB shift, which applies
  // to 16-bit outputs only.
  if (eightBitDst) {
    return static_cast<uint32_t>(std::min<uint64_t>(v, 255));
  }
  if (msb) {
    // Moves the value to the top of the 16-bit word: at 8 bits, 255 becomes 255 << 8 = 65280.
    v <<= 16 - dstBd;
  }
  return static_cast<uint32_t>(v & 0xFFFF);
}

// One input with its result in both alignments. For 10 to 8 bits with flag 1, input 4 gives 4 >> 2
// = 1, and MSB-aligned 1 << 8 = 256. The 8 to 10 row with flag 2 shows that only flag 1 scales:
// 255 stays 255 rather than becoming 1020.
struct GoldenRow {
  int srcBd, dstBd, flag;
  uint32_t in;
  uint32_t out;     // convertBitDepth
  uint32_t outMsb;  // convertBitDepthMsb16
};

// Values of the conversion rule at its edges.
const GoldenRow GOLDEN[] = {
    {10, 8, 1, 1023, 255, 65280}, {10, 8, 1, 4, 1, 256},       {10, 8, 0, 1023, 255, 65280},
    {10, 8, 0, 200, 200, 51200},  {8, 10, 1, 255, 1020, 65280}, {8, 10, 0, 255, 255, 16320},
    {8, 8, 0, 77, 77, 77 << 8},   {8, 8, 1, 77, 77, 77 << 8},   {10, 8, 2, 1023, 255, 65280},
    {8, 10, 2, 255, 255, 16320},  {12, 12, 1, 4095, 4095, 65520},
};

TEST(ColorConverterBitDepth, GoldenValuesInEveryForm) {
  ColorConverter converter;
  for (const GoldenRow& row : GOLDEN) {
    SCOPED_TRACE(testing::Message() << row.srcBd << "->" << row.dstBd << " flag " << row.flag << " in " << row.in);
    const uint16_t src16 = static_cast<uint16_t>(row.in);
    uint16_t dst16 = 0;
    converter.convertBitDepth(&src16, 1, 1, 1, &dst16, 1, row.srcBd, row.dstBd, row.flag);
    EXPECT_EQ(dst16, row.out);
    converter.convertBitDepthMsb16(&src16, 1, 1, 1, &dst16, 1, row.srcBd, row.dstBd, row.flag);
    EXPECT_EQ(dst16, row.outMsb);
    // The 8-bit source overloads can only be given inputs that fit a byte; 1023 would be truncated
    // by the cast.
    if (row.in < 256) {
      const uint8_t src8 = static_cast<uint8_t>(row.in);
      converter.convertBitDepth(&src8, 1, 1, 1, &dst16, 1, row.srcBd, row.dstBd, row.flag);
      EXPECT_EQ(dst16, row.out);
      converter.convertBitDepthMsb16(&src8, 1, 1, 1, &dst16, 1, row.srcBd, row.dstBd, row.flag);
      EXPECT_EQ(dst16, row.outMsb);
    }
    // Rows whose result exceeds a byte, such as 1020, would saturate in an 8-bit output and no
    // longer equal row.out.
    if (row.out < 256) {
      uint8_t dst8 = 0;
      converter.convertBitDepth(&src16, 1, 1, 1, &dst8, 1, row.srcBd, row.dstBd, row.flag);
      EXPECT_EQ(dst8, row.out);
    }
  }
}

// One conversion case of the harness: depths, flag, and the sample limit
// (above the source depth for the saturation cases of 8-bit outputs).
struct Case {
  // The limit is exclusive, since fillRandom draws from 0 to limit - 1.
  int srcBd, dstBd, flag;
  uint32_t limit;
};

// In the 4 to 8 case samples run up to 255, beyond the source depth, so 255 << 4 = 4080 must come
// out as 255 in an 8-bit plane and as 4080 in a 16-bit one.
const Case CASES[] = {
    {10, 8, 1, 1024}, {10, 8, 0, 1024}, {8, 10, 1, 256}, {8, 10, 0, 256}, {8, 8, 0, 256},  {8, 8, 1, 256},
    {12, 10, 1, 4096}, {10, 12, 1, 1024}, {16, 16, 0, 65536}, {16, 8, 0, 65536}, {6, 8, 1, 64}, {10, 10, 2, 1024},
    // 8-bit outputs beyond 255: both kernels saturate.
    {10, 10, 0, 1024}, {8, 12, 1, 256}, {16, 16, 1, 65536}, {4, 8, 1, 256},
};

// Runs one form through the plain kernel, the vectorised kernel and the rule,
// on guarded planes of every harness size.
template <typename S, typename D>
void checkForm(bool msb) {
  // Without SSE4.1 the plain kernel is still held to the rule; only the vectorised half is left
  // out.
  const bool sse = brlx_test::hasSse4();
  // The fixed seed gives the same planes on each run, so a failure can be repeated.
  std::mt19937 rng(1234);
  for (const Case& c : CASES) {
    // Larger samples would be cut to their low byte when stored in an 8-bit plane.
    if (sizeof(S) == 1 && c.limit > 256) continue;
    if (msb && sizeof(D) == 1) continue;
    const pcc::SampleConversion conv = pcc::planeCopyConversion(c.srcBd, c.dstBd, c.flag, msb);
    for (uint32_t width : brlx_test::HARNESS_WIDTHS) {
      for (uint32_t height : brlx_test::HARNESS_HEIGHTS) {
        for (uint32_t extra : brlx_test::HARNESS_STRIDE_EXTRAS) {
          SCOPED_TRACE(testing::Message() << c.srcBd << "->" << c.dstBd << " flag " << c.flag << " " << width << "x"
                                          << height << " +" << extra);
          // The source stride is two samples longer than the destination's, so a kernel that mixes
          // up the two strides goes wrong from the second row on.
          GuardedPlane<S> src(width, height, width + extra + 2);
          src.fillRandom(rng, c.limit);
          GuardedPlane<D> plain(width, height, width + extra);
          pcc::convertBitDepthPlain(src.data(), width, height, src.stride(), plain.data(), plain.stride(), conv);
          ASSERT_TRUE(plain.canariesIntact());
          for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
              ASSERT_EQ(plain.at(x, y), expectedSample(src.at(x, y), c.srcBd, c.dstBd, c.flag, msb, sizeof(D) == 1))
                  << x << "," << y;
            }
          }
          if (sse) {
            GuardedPlane<D> vec(width, height, width + extra);
            pcc::convertBitDepthSse(src.data(), width, height, src.stride(), vec.data(), vec.stride(), conv);
            ASSERT_TRUE(vec.canariesIntact());
            // The plain rows already equal the rule here, so equality with them proves the
            // vectorised rows as well.
            ASSERT_EQ(vec.rows(), plain.rows());
          }
        }
      }
    }
  }
}

TEST(ColorConverterBitDepth, PlainAndVectorisedAgreeWithTheRule8To8) { checkForm<uint8_t, uint8_t>(false); }
TEST(ColorConverterBitDepth, PlainAndVectorisedAgreeWithTheRule8To16) { checkForm<uint8_t, uint16_t>(false); }
TEST(ColorConverterBitDepth, PlainAndVectorisedAgreeWithTheRule16To16) { checkForm<uint16_t, uint16_t>(false); }
TEST(ColorConverterBitDepth, PlainAndVectorisedAgreeWithTheRule16To8) { checkForm<uint16_t, uint8_t>(false); }
// The MSB forms always write 16-bit samples, so only the source type varies.
TEST(ColorConverterBitDepth, PlainAndVectorisedAgreeWithTheRuleMsb8) { checkForm<uint8_t, uint16_t>(true); }
TEST(ColorConverterBitDepth, PlainAndVectorisedAgreeWithTheRuleMsb16) { checkForm<uint16_t, uint16_t>(true); }

// The AVX2 kernel of one form against the plain one on every case.
template <typename S, typename D>
void checkAvx2Form(bool msb) {
  std::mt19937 rng(4321);
  for (const Case& c : CASES) {
    if (sizeof(S) == 1 && c.limit > 256) continue;
    const pcc::SampleConversion conv = pcc::planeCopyConversion(c.srcBd, c.dstBd, c.flag, msb);
    for (uint32_t width : brlx_test::AVX2_WIDTHS) {
      // One row has no stride gap behind it; three rows make the kernel step over gaps in both
      // planes.
      for (uint32_t height : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << sizeof(S) * 8 << "->" << sizeof(D) * 8 << (msb ? " msb " : " ")
                                        << c.srcBd << "->" << c.dstBd << " flag " << c.flag << " " << width << "x"
                                        << height);
        // Source and destination strides differ here too, and both leave a gap that the canaries
        // watch on the destination side.
        GuardedPlane<S> src(width, height, width + 3);
        src.fillRandom(rng, c.limit);
        GuardedPlane<D> plain(width, height, width + 1);
        GuardedPlane<D> avx2(width, height, width + 1);
        pcc::convertBitDepthPlain(src.data(), width, height, src.stride(), plain.data(), plain.stride(), conv);
        pcc::convertBitDepthAvx2(src.data(), width, height, src.stride(), avx2.data(), avx2.stride(), conv);
        ASSERT_TRUE(avx2.canariesIntact());
        ASSERT_EQ(avx2.rows(), plain.rows());
      }
    }
  }
}

TEST(ColorConverterBitDepth, Avx2AgreesWithPlainInEveryForm) {
  // The kernel is called directly below, so support has to be established first. The skip sits in
  // the test body because it returns only from the function it is in.
  if (!brlx_test::hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  // A fatal assertion leaves only the helper, so the remaining forms still run after one has
  // failed.
  checkAvx2Form<uint8_t, uint8_t>(false);
  checkAvx2Form<uint8_t, uint16_t>(false);
  checkAvx2Form<uint16_t, uint16_t>(false);
  checkAvx2Form<uint16_t, uint8_t>(false);
  checkAvx2Form<uint8_t, uint16_t>(true);
  checkAvx2Form<uint16_t, uint16_t>(true);
}

// The member picks a kernel and passes its arguments through: a whole plane
// through the public operation equals the rule, and the gaps stay untouched.
TEST(ColorConverterBitDepth, MemberCopiesWholePlanes) {
  ColorConverter converter;
  std::mt19937 rng(99);
  // Strides 40 and 41 differ from each other and from the width 37, so swapped arguments would
  // show.
  GuardedPlane<uint16_t> src(37, 5, 40);
  src.fillRandom(rng, 1024);
  GuardedPlane<uint16_t> dst(37, 5, 41);
  converter.convertBitDepthMsb16(src.data(), 37, 5, 40, dst.data(), 41, 10, 8, 1);
  EXPECT_TRUE(dst.canariesIntact());
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 37; ++x) {
      // 10 to 8 bits drops two bits, then the 8-bit value moves to the top: 1023 gives 255, then
      // 65280.
      ASSERT_EQ(dst.at(x, y), (src.at(x, y) >> 2) << 8);
    }
  }
  GuardedPlane<uint8_t> occupancy(37, 5, 37);
  // Flag 0 clamps instead of scaling: 300 gives 255, where scaling would give 75.
  converter.convertBitDepth(src.data(), 37, 5, 40, occupancy.data(), 37, 10, 8, 0);
  for (uint32_t y = 0; y < 5; ++y) {
    for (uint32_t x = 0; x < 37; ++x) {
      ASSERT_EQ(occupancy.at(x, y), std::min<uint32_t>(src.at(x, y), 255));
    }
  }
}

// Depths outside 1..16 are outside the callers' contract; they are bounded
// to 0..16, so every shift count stays defined (the sanitizers check the
// shifts) and each conversion is the rule's at the bounded depths.
TEST(ColorConverterBitDepth, DepthsBeyondSixteenActAsTheNearestBound) {
  struct OutOfRange {
    int srcBd, dstBd, flag;
    bool msb;
  };
  // Both ends are exceeded in both directions. For example, -3 to 40 with flag 1 acts as 0 to 16,
  // a shift by 16 that leaves 0 in the 16-bit result for each sample.
  const OutOfRange cases[] = {
      {10, 20, 1, true}, {40, -3, 1, false}, {-3, 40, 1, false}, {20, 8, 1, false},
      {20, 8, 0, false}, {8, 17, 1, true},   {8, 17, 0, true},   {-1, -1, 0, false},
  };
  ColorConverter converter;
  const uint16_t src[4] = {1, 500, 4095, 65535};
  for (const OutOfRange& c : cases) {
    SCOPED_TRACE(testing::Message() << c.srcBd << "->" << c.dstBd << " flag " << c.flag << (c.msb ? " msb" : ""));
    // expectedSample does not bound its depths, and a dstBd of 17 would make its MSB shift count
    // negative, so it must be given the clamped values.
    const int srcBd = std::clamp(c.srcBd, 0, 16);
    const int dstBd = std::clamp(c.dstBd, 0, 16);
    uint16_t dst[4] = {};
    uint16_t bounded[4] = {};
    if (c.msb) {
      converter.convertBitDepthMsb16(src, 4, 1, 4, dst, 4, c.srcBd, c.dstBd, c.flag);
      converter.convertBitDepthMsb16(src, 4, 1, 4, bounded, 4, srcBd, dstBd, c.flag);
    } else {
      converter.convertBitDepth(src, 4, 1, 4, dst, 4, c.srcBd, c.dstBd, c.flag);
      converter.convertBitDepth(src, 4, 1, 4, bounded, 4, srcBd, dstBd, c.flag);
    }
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(dst[i], bounded[i]) << "sample " << src[i];
      // Agreement between the two calls shows only that the bounds match; this also ties the
      // result to the rule.
      EXPECT_EQ(dst[i], expectedSample(src[i], srcBd, dstBd, c.flag, c.msb, false)) << "sample " << src[i];
    }
  }
}

}  // namespace
