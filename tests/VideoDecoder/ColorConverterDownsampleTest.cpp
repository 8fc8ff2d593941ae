/*
 * Checks the halving of chroma planes, where 2x2 blocks (4:2:0) or horizontal pairs (4:2:2) are
 * averaged with rounding. Hand-computed cases through the public converter fix the rounding, the
 * choice of mode from the heights, and the handling of empty and odd-width planes. checkKernels
 * then compares the SSE kernels with the plain ones on guarded random planes. That comparison
 * shows agreement only, so the expected values in the other tests are what pin down the
 * arithmetic.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ColorConverterPlanes.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace {

using brlx_test::GuardedPlane;
using pcc::ColorConverter;

TEST(ColorConverterDownsample, RoundingOfBlocksAndPairs) {
  ColorConverter converter;
  // The mean is (sum + 2) / 4, rounding halves up: 10 + 11 + 12 + 13 = 46 gives 48 / 4 = 12, and 0
  // + 0 + 1 + 1 gives 4 / 4 = 1.
  struct Block {
    uint8_t s[4];  // top left, top right, bottom left, bottom right
    uint8_t mean;
  };
  for (const Block& b : {Block{{10, 11, 12, 13}, 12}, Block{{0, 0, 0, 1}, 0}, Block{{0, 0, 1, 1}, 1},
                         Block{{1, 1, 1, 2}, 1}, Block{{1, 2, 2, 2}, 2}}) {
    // No expected mean equals 0xEE, so an output that was never written fails.
    uint8_t cb = 0xEE, cr = 0xEE;
    converter.downsampleChroma(b.s, b.s, 2, 2, 2, &cb, &cr, 1, 1, 8);
    EXPECT_EQ(cb, b.mean);
    EXPECT_EQ(cr, b.mean);
  }
  struct Pair {
    // The mean is (a + b + 1) / 2. For 65535 and 65534 the sum passes 16 bits, and a wrapped sum
    // would miss 65535.
    uint16_t s[2];
    uint16_t mean;
  };
  for (const Pair& p : {Pair{{0, 1}, 1}, Pair{{2, 3}, 3}, Pair{{2, 2}, 2}, Pair{{65535, 65534}, 65535}}) {
    uint16_t cb = 0, cr = 0;
    // Source and destination height are both 1, which selects pairs rather than blocks.
    converter.downsampleChroma(p.s, p.s, 2, 1, 2, &cb, &cr, 1, 1, 16);
    EXPECT_EQ(cb, p.mean);
  }
}

// Source height 5 with destination height 2, and equal heights, are 4:2:2:
// every source row gives a destination row.
TEST(ColorConverterDownsample, ModeFollowsTheHeights) {
  ColorConverter converter;
  for (uint32_t dstHeight : {2u, 5u}) {
    std::vector<uint16_t> src(4 * 5);
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint16_t>(i * 10);
    // Five rows are needed even when dstHeight is 2, because 4:2:2 writes one row per source row.
    GuardedPlane<uint16_t> cb(2, 5, 3), cr(2, 5, 3);
    converter.downsampleChroma(src.data(), src.data(), 4, 5, 4, cb.data(), cr.data(), dstHeight, 3, 10);
    EXPECT_TRUE(cb.canariesIntact());
    for (uint32_t y = 0; y < 5; ++y) {
      // Row 1 starts with 40 and 50, so its first mean is 91 / 2 = 45.
      EXPECT_EQ(cb.at(0, y), (src[4 * y] + src[4 * y + 1] + 1) / 2);
      EXPECT_EQ(cb.at(1, y), (src[4 * y + 2] + src[4 * y + 3] + 1) / 2);
    }
  }
  // Zero width or height: nothing written.
  uint8_t untouched[4] = {7, 7, 7, 7};
  const uint8_t src[4] = {1, 2, 3, 4};
  converter.downsampleChroma(src, src, 0, 2, 2, untouched, untouched, 1, 2, 8);
  converter.downsampleChroma(src, src, 2, 0, 2, untouched, untouched, 0, 2, 8);
  EXPECT_EQ(untouched[0], 7);
}

// An odd width leaves its last sample out: nothing past it is read, and a
// destination row gets width / 2 samples.
TEST(ColorConverterDownsample, OddWidthDropsTheLastSample) {
  ColorConverter converter;
  GuardedPlane<uint8_t> src(5, 2, 5);
  const uint8_t values[10] = {10, 20, 30, 40, 250, 11, 21, 31, 41, 250};
  // The 250s fill the fifth column and would visibly raise a mean if they were read into one.
  for (int i = 0; i < 10; ++i) src.at(i % 5, i / 5) = values[i];
  GuardedPlane<uint8_t> cb(2, 1, 2), cr(2, 1, 2);
  converter.downsampleChroma(src.data(), src.data(), 5, 2, 5, cb.data(), cr.data(), 1, 2, 8);
  // (10 + 20 + 11 + 21 + 2) / 4 = 16, and the next block gives 144 / 4 = 36.
  EXPECT_EQ(cb.at(0, 0), 16);
  EXPECT_EQ(cb.at(1, 0), 36);
}

template <typename S, typename D>
void checkKernels(uint32_t limit) {
  // The skip returns only from this helper, so each later call makes the check again.
  if (!brlx_test::hasSse4()) GTEST_SKIP() << "no SSE4.1";
  std::mt19937 rng(limit);
  // The widths lie around multiples of 16 to exercise vector tails. Width 1 gives a destination of
  // no samples, where any write inside the allocation hits a canary.
  for (uint32_t width : {1u, 2u, 7u, 14u, 15u, 16u, 17u, 18u, 32u, 33u, 34u}) {
    for (uint32_t rows : {1u, 2u, 3u}) {
      for (bool blocks : {true, false}) {
        SCOPED_TRACE(testing::Message() << width << " wide, " << rows << (blocks ? " block rows" : " pair rows"));
        // Both kernels take the number of destination rows, and a block row uses up two source
        // rows.
        GuardedPlane<S> src(width, blocks ? 2 * rows : rows, width + 1);
        src.fillRandom(rng, limit);
        GuardedPlane<D> plain(width / 2, rows, width / 2 + 2), vec(width / 2, rows, width / 2 + 2);
        if (blocks) {
          pcc::downsample420Plain(src.data(), width, rows, src.stride(), plain.data(), plain.stride());
          pcc::downsample420Sse(src.data(), width, rows, src.stride(), vec.data(), vec.stride());
        } else {
          pcc::downsample422Plain(src.data(), width, rows, src.stride(), plain.data(), plain.stride());
          pcc::downsample422Sse(src.data(), width, rows, src.stride(), vec.data(), vec.stride());
        }
        ASSERT_TRUE(plain.canariesIntact());
        ASSERT_TRUE(vec.canariesIntact());
        ASSERT_EQ(vec.rows(), plain.rows());
      }
    }
  }
}

TEST(ColorConverterDownsample, PlainAndVectorisedAgree) {
  // Up to 4095 a block sum with rounding is at most 16382 and fits 16 bits; at 65535 it reaches
  // 262142.
  checkKernels<uint8_t, uint8_t>(256);
  checkKernels<uint16_t, uint16_t>(4096);
  checkKernels<uint16_t, uint16_t>(65536);  // beyond 12 bits: 32-bit sums
  checkKernels<uint16_t, uint8_t>(256);
  checkKernels<uint16_t, uint8_t>(1024);  // means above 255 saturate in both
}

TEST(ColorConverterDownsample, FullScaleSamples) {
  ColorConverter converter;
  std::vector<uint16_t> src(34 * 4, 4095), cb(17 * 4), cr(17 * 4);
  // Height 4 to 2 selects blocks, so 17 x 2 = 34 samples are written, each (4 * 4095 + 2) / 4 =
  // 4095.
  converter.downsampleChroma(src.data(), src.data(), 34, 4, 34, cb.data(), cr.data(), 2, 17, 12);
  for (int i = 0; i < 34; ++i) EXPECT_EQ(cb[i], 4095);
  // Equal heights select pairs and fill all four rows; the last two of cr were still zero until
  // now.
  converter.downsampleChroma(src.data(), src.data(), 34, 4, 34, cb.data(), cr.data(), 4, 17, 12);
  for (uint16_t v : cr) EXPECT_EQ(v, 4095);
  // 8-bit values held in 16-bit samples, averaged into bytes: (4 * 255 + 2) / 4 = 255, with no
  // overflow to 256.
  std::vector<uint16_t> src8(34 * 2, 255);
  std::vector<uint8_t> out8(17), outCr8(17);
  converter.downsampleChroma(src8.data(), src8.data(), 34, 2, 34, out8.data(), outCr8.data(), 1, 17, 8);
  for (uint8_t v : out8) EXPECT_EQ(v, 255);
}

}  // namespace
