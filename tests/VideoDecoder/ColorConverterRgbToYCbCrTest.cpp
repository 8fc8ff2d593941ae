/*
 * Checks the conversion of three RGB planes to three Y'CbCr planes, from the stored coefficients
 * up to a round trip. Golden pixels fix exact results for the public member and the plain kernel.
 * The SSE kernel is then compared with the plain one over guarded planes of many sizes, strides
 * and depths. Finally random pixels are converted, packed into triples and sent back through the
 * opposite conversion, which has to return nearly the same colours.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "ColorConverterPlanes.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace {

using brlx_test::GuardedPlane;
using pcc::ColorConverter;

TEST(ColorConverterRgbToYCbCr, CoefficientStore) {
  // Factors times 2^15 in the first column and 2^14 in the second, three rows each for Y, Cb and
  // Cr. The luma rows add up to exactly one (6966 + 23436 + 2366 = 32768), and the two subtracted
  // chroma factors equal the added one (3754 + 12630 = 16384). This is what keeps greys exact,
  // with chroma at its centre; a changed factor must keep both sums.
  const int32_t expected[9][2] = {{6966, 3483},   {23436, 11718}, {2366, 1183},  {3754, 1877}, {12630, 6315},
                                  {16384, 8192},  {16384, 8192},  {14882, 7441}, {1502, 751}};
  for (int row = 0; row < 9; ++row) {
    EXPECT_EQ(pcc::RGB_TO_YCBCR_709[row][0], expected[row][0]) << row;
    EXPECT_EQ(pcc::RGB_TO_YCBCR_709[row][1], expected[row][1]) << row;
  }
  // The vector form pairs green with blue and gives red a pair of its own, filled up with a zero.
  // Subtracted factors are stored negative here, whereas the table holds them all positive.
  const pcc::RgbToYCbCrSseConstants& c = pcc::RGB_TO_YCBCR_709_SSE[0];
  EXPECT_EQ(c.m_rCb[0], -3754);
  EXPECT_EQ(c.m_rCb[1], 0);
  EXPECT_EQ(c.m_gbCb[0], -12630);
  EXPECT_EQ(c.m_gbCb[1], 16384);
  EXPECT_EQ(c.m_gbCr[6], -14882);
  EXPECT_EQ(c.m_gbCr[7], -1502);
}

// One colour in component order R, G, B and its expected Y, Cb, Cr.
struct Pixel {
  uint32_t rgb[3];
  uint32_t ycbcr[3];
};

// Each pixel as a row of 9 equal samples (a vectorised step and a
// remainder) through the public form and the plain kernel.
template <typename S, typename D>
void checkGolden(const std::vector<Pixel>& pixels, int srcBd, int dstBd) {
  const bool viaMember = true;
  ColorConverter converter;
  for (const Pixel& p : pixels) {
    SCOPED_TRACE(testing::Message() << p.rgb[0] << "," << p.rgb[1] << "," << p.rgb[2]);
    std::vector<S> planes[3];
    // The source is planar, so each component gets its own row of nine, one more than a group of
    // eight.
    for (int c = 0; c < 3; ++c) planes[c].assign(9, static_cast<S>(p.rgb[c]));
    const S* src[3] = {planes[0].data(), planes[1].data(), planes[2].data()};
    std::vector<D> out[3], plain[3];
    for (int c = 0; c < 3; ++c) {
      out[c].assign(9, 0);
      plain[c].assign(9, 0);
    }
    D* dst[3] = {out[0].data(), out[1].data(), out[2].data()};
    D* dstPlain[3] = {plain[0].data(), plain[1].data(), plain[2].data()};
    if (viaMember) converter.convertRgbToYCbCr(src, 9, 1, 9, dst, 9, srcBd, dstBd, 0);
    pcc::convertRgbToYCbCrPlain(src, 9, 1, 9, dstPlain, 9, srcBd, dstBd);
    for (int c = 0; c < 3; ++c) {
      for (int x = 0; x < 9; ++x) {
        if (viaMember) {
          EXPECT_EQ(out[c][x], p.ycbcr[c]) << "component " << c << " sample " << x;
        }
        EXPECT_EQ(plain[c][x], p.ycbcr[c]) << "plain component " << c << " sample " << x;
      }
    }
  }
}

TEST(ColorConverterRgbToYCbCr, GoldenPixels) {
  // For pure red Cb is 128 - 0.1146 x 255 = 98.79, rounded to 99, and Cr is 128 + 127.5 = 255.5,
  // which would round to 256 and is clamped to 255. Greys give 128 for both chroma components.
  checkGolden<uint8_t, uint8_t>({{{0, 0, 0}, {0, 128, 128}},
                                 {{255, 255, 255}, {255, 128, 128}},
                                 {{128, 128, 128}, {128, 128, 128}},
                                 {{255, 0, 0}, {54, 99, 255}},
                                 {{0, 255, 0}, {182, 30, 12}},
                                 {{0, 0, 255}, {18, 255, 116}},
                                 {{255, 255, 0}, {237, 1, 140}}},
                                8, 8);
  checkGolden<uint16_t, uint16_t>({{{1023, 0, 0}, {217, 395, 1023}},
                                   {{0, 1023, 0}, {732, 118, 47}},
                                   {{0, 0, 1023}, {74, 1023, 465}},
                                   {{1023, 1023, 1023}, {1023, 512, 512}}},
                                  10, 10);
  // When the depth drops the fraction is cut off: red has Cb = 394.8 at 10 bits, and 394.8 / 4 =
  // 98.7 is expected as 98, where the 8-bit input above gives 99.
  checkGolden<uint16_t, uint8_t>({{{1023, 0, 0}, {54, 98, 255}}, {{1023, 1023, 1023}, {255, 128, 128}}}, 10, 8);
  // 16-bit samples at depth 16: both kernel families are exact here.
  checkGolden<uint16_t, uint16_t>({{{65535, 0, 0}, {13932, 25260, 65535}}, {{0, 0, 0}, {0, 32768, 32768}}}, 16, 16);
}

// Guarded planes of every harness size; both kernels give the same planes
// and touch nothing outside the rows.
template <typename S, typename D>
void checkPlanes(int srcBd, int dstBd) {
  if (!brlx_test::hasSse4()) GTEST_SKIP() << "no SSE4.1";
  // The seed depends only on the depths, so a failing size can be reproduced by running the same
  // pair again.
  std::mt19937 rng(static_cast<uint32_t>(srcBd * 17 + dstBd));
  // A local copy of the shared width list, extended by widths too short to fill a vector of eight
  // samples.
  std::vector<uint32_t> widths = brlx_test::HARNESS_WIDTHS;
  widths.insert(widths.end(), {2, 3, 4, 5, 6});
  for (uint32_t width : widths) {
    for (uint32_t height : brlx_test::HARNESS_HEIGHTS) {
      for (uint32_t extra : brlx_test::HARNESS_STRIDE_EXTRAS) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " +" << extra);
        std::vector<GuardedPlane<S>> src;
        std::vector<GuardedPlane<D>> plain, vec;
        for (int c = 0; c < 3; ++c) {
          src.emplace_back(width, height, width + extra);
          src.back().fillRandom(rng, 1u << srcBd);
          // The destination stride is one more than the source stride, so a kernel that mixed up
          // the two would put its rows in the wrong place.
          plain.emplace_back(width, height, width + extra + 1);
          vec.emplace_back(width, height, width + extra + 1);
        }
        // The row pointers are taken only after all three planes are in their vectors, since
        // growing a vector may relocate its elements and leave earlier pointers stale.
        const S* s[3] = {src[0].data(), src[1].data(), src[2].data()};
        D* p[3] = {plain[0].data(), plain[1].data(), plain[2].data()};
        D* v[3] = {vec[0].data(), vec[1].data(), vec[2].data()};
        pcc::convertRgbToYCbCrPlain(s, width, height, width + extra, p, width + extra + 1, srcBd, dstBd);
        pcc::convertRgbToYCbCrSse(s, width, height, width + extra, v, width + extra + 1, srcBd, dstBd);
        for (int c = 0; c < 3; ++c) {
          ASSERT_TRUE(vec[c].canariesIntact()) << c;
          ASSERT_TRUE(plain[c].canariesIntact()) << c;
          ASSERT_EQ(vec[c].rows(), plain[c].rows()) << c;
        }
      }
    }
  }
}

TEST(ColorConverterRgbToYCbCr, PlainAndVectorisedAgree) {
  checkPlanes<uint8_t, uint8_t>(8, 8);
  checkPlanes<uint8_t, uint8_t>(8, 6);  // unequal depths: both scale by the difference
  checkPlanes<uint16_t, uint16_t>(10, 10);
  checkPlanes<uint16_t, uint16_t>(16, 16);
  // The destination is deeper than the source here, so the scaling goes upwards.
  checkPlanes<uint16_t, uint16_t>(12, 14);
  checkPlanes<uint16_t, uint8_t>(10, 8);
  checkPlanes<uint16_t, uint8_t>(16, 8);
}

// Random 8-bit pixels to Y'CbCr and back stay within 2 of where they began.
TEST(ColorConverterRgbToYCbCr, EightBitRoundTripWithinTwo) {
  ColorConverter converter;
  std::mt19937 rng(77);
  // One more than a multiple of eight, so the single long row also ends in a remainder.
  constexpr uint32_t COUNT = 4001;
  std::vector<uint8_t> rgb[3], ycc[3];
  std::uniform_int_distribution<int> dist(0, 255);
  for (int c = 0; c < 3; ++c) {
    rgb[c].resize(COUNT);
    ycc[c].resize(COUNT);
    for (auto& s : rgb[c]) s = static_cast<uint8_t>(dist(rng));
  }
  const uint8_t* src[3] = {rgb[0].data(), rgb[1].data(), rgb[2].data()};
  uint8_t* dst[3] = {ycc[0].data(), ycc[1].data(), ycc[2].data()};
  converter.convertRgbToYCbCr(src, COUNT, 1, COUNT, dst, COUNT, 8, 8, 0);
  std::vector<uint8_t> packed(3 * COUNT), back(3 * COUNT);
  // The way back takes packed triples while the way out gave planes, so the components are
  // interleaved in between.
  for (uint32_t i = 0; i < COUNT; ++i) {
    for (int c = 0; c < 3; ++c) packed[3 * i + c] = ycc[c][i];
  }
  converter.convertYCbCrToRgb(packed.data(), COUNT, back.data(), 8, 8, 0);
  int clipped = 0;
  for (uint32_t i = 0; i < COUNT; ++i) {
    // Saturated chroma cannot come back exactly; those pixels are rare.
    const bool saturated = ycc[1][i] == 0 || ycc[1][i] == 255 || ycc[2][i] == 0 || ycc[2][i] == 255;
    if (saturated) {
      ++clipped;
      continue;
    }
    for (int c = 0; c < 3; ++c) {
      // Both directions round. Half a unit lost in Cb alone moves blue by 0.5 x 1.8556 = 0.93, on
      // top of the half unit luma can lose.
      ASSERT_LE(std::abs(int(back[3 * i + c]) - int(rgb[c][i])), 2) << "pixel " << i << " component " << c;
    }
  }
  // Fewer than 4001 / 20 = 200 pixels may be left out; without this limit the loop could pass by
  // skipping nearly everything.
  EXPECT_LT(clipped, int(COUNT / 20));
}

// As in the opposite direction, the last argument is the mode and only 0 is used elsewhere here.
// The call runs in a child process, which must die for the test to pass.
TEST(ColorConverterRgbToYCbCrDeathTest, UndefinedModeStopsTheDebugBuild) {
  ColorConverter converter;
  const uint8_t r = 1, g = 2, b = 3;
  uint8_t y = 0, u = 0, v = 0;
  const uint8_t* src[3] = {&r, &g, &b};
  uint8_t* dst[3] = {&y, &u, &v};
  EXPECT_DEATH(converter.convertRgbToYCbCr(src, 1, 1, 1, dst, 1, 8, 8, 1), "0");
}

}  // namespace
