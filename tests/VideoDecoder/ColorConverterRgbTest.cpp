/*
 * Checks the conversion of packed Y'CbCr triples to RGB against three kinds of reference. Stored
 * coefficients and golden pixels pin exact numbers, the latter through both the public member and
 * the plain kernel. The plain kernel then serves as the reference for the SSE and AVX2 kernels
 * over lengths around their step sizes. A floating-point matrix gives an independent answer for
 * random pixels, and a death test covers a mode other than 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ColorConverterPlanes.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace {

using pcc::ColorConverter;

// Input in the order Y, Cb, Cr and output in the order R, G, B, as the packed buffers hold them.
struct Pixel {
  uint32_t in[3];
  uint32_t out[3];
};

// The first column holds the matrix factors times 2^14 and the second times 2^13: 25802 / 16384
// and 12901 / 8192 are both about 1.5748. The rows are Cr to red, Cb to green, Cr to green and Cb
// to blue; the green factors are stored positive and have to be subtracted.
TEST(ColorConverterYCbCrToRgb, CoefficientStore) {
  EXPECT_EQ(pcc::YCBCR_TO_RGB_709[0][0], 25802);
  EXPECT_EQ(pcc::YCBCR_TO_RGB_709[1][0], 3069);
  EXPECT_EQ(pcc::YCBCR_TO_RGB_709[2][0], 7670);
  EXPECT_EQ(pcc::YCBCR_TO_RGB_709[3][0], 30402);
  EXPECT_EQ(pcc::YCBCR_TO_RGB_709[0][1], 12901);
  EXPECT_EQ(pcc::YCBCR_TO_RGB_709[1][1], 1535);
  EXPECT_EQ(pcc::YCBCR_TO_RGB_709[2][1], 3835);
  EXPECT_EQ(pcc::YCBCR_TO_RGB_709[3][1], 15201);
  // The vector form uses the 2^13 column. Even lanes weigh Cb and odd lanes Cr, so red has a zero
  // in its Cb lane and blue in its Cr lane. The green weights carry their minus sign here, unlike
  // in the table above.
  const pcc::YCbCrToRgbSseConstants& c = pcc::YCBCR_TO_RGB_709_SSE[1];
  EXPECT_EQ(c.m_r[0], 0);
  EXPECT_EQ(c.m_r[1], 12901);
  EXPECT_EQ(c.m_g[0], -1535);
  EXPECT_EQ(c.m_g[1], -3835);
  EXPECT_EQ(c.m_b[6], 15201);
  EXPECT_EQ(c.m_b[7], 0);
}

// Runs every pixel of a table through a form, one at a time and as one
// block of 8 copies (so the vectorised steps see it too).
template <typename S, typename D>
void checkGolden(const std::vector<Pixel>& pixels, int srcBd, int dstBd) {
  ColorConverter converter;
  for (const Pixel& p : pixels) {
    SCOPED_TRACE(testing::Message() << p.in[0] << "," << p.in[1] << "," << p.in[2]);
    std::vector<S> src;
    // Nine equal pixels leave one over after a group of eight, so a fault in either the vector
    // step or the remainder shows at a definite index.
    for (int i = 0; i < 9; ++i) {
      for (int c = 0; c < 3; ++c) src.push_back(static_cast<S>(p.in[c]));
    }
    std::vector<D> dst(27, 0);
    converter.convertYCbCrToRgb(src.data(), 9, dst.data(), srcBd, dstBd, 0);
    std::vector<D> plain(27, 0);
    // The plain kernel is called directly as well, because the member may pick a vectorised one on
    // this machine.
    pcc::convertYCbCrToRgbPlain(src.data(), 9, plain.data(), srcBd, dstBd);
    for (int i = 0; i < 9; ++i) {
      for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(dst[3 * i + c], p.out[c]) << "pixel " << i << " component " << c;
        EXPECT_EQ(plain[3 * i + c], p.out[c]) << "plain pixel " << i << " component " << c;
      }
    }
  }
}

TEST(ColorConverterYCbCrToRgb, GoldenPixels16To8) {
  // Going from 16 to 8 bits drops the fraction: grey 32640 / 256 = 127.5 gives 127, and Cb = 0
  // gives green 128 + 23.98 = 151.98, expected as 151. Results beyond the range are clamped, as
  // red is for the largest Cr.
  checkGolden<uint16_t, uint8_t>({{{0, 32768, 32768}, {0, 0, 0}},
                                  {{65535, 32768, 32768}, {255, 255, 255}},
                                  {{32768, 32768, 32768}, {128, 128, 128}},
                                  {{32640, 32768, 32768}, {127, 127, 127}},
                                  {{4096, 32768, 32768}, {16, 16, 16}},
                                  {{60160, 32768, 32768}, {235, 235, 235}},
                                  {{32768, 32768, 65535}, {255, 68, 128}},
                                  {{32768, 0, 32768}, {128, 151, 0}},
                                  {{32768, 65535, 32768}, {128, 104, 255}},
                                  {{32768, 32768, 0}, {0, 187, 128}}},
                                 16, 8);
}

TEST(ColorConverterYCbCrToRgb, GoldenPixels8To8And10To10) {
  // At equal depths the result is rounded instead: the same green of 151.98 is expected as 152
  // here. For {81, 90, 240} green is 81 + 7.12 - 52.43 = 35.69, hence 36.
  checkGolden<uint8_t, uint8_t>({{{128, 128, 128}, {128, 128, 128}},
                                 {{128, 128, 255}, {255, 69, 128}},
                                 {{128, 0, 128}, {128, 152, 0}},
                                 {{81, 90, 240}, {255, 36, 10}}},
                                8, 8);
  checkGolden<uint16_t, uint16_t>({{{1023, 1023, 1023}, {1023, 688, 1023}}, {{512, 512, 512}, {512, 512, 512}}}, 10,
                                  10);
}

// Source and destination allocations end exactly at their last pixel, and a
// destination canary before the first pixel must survive; every count of
// the vectorised steps and their remainders.
template <typename S, typename D>
void checkCounts(int srcBd, int dstBd) {
  if (!brlx_test::hasSse4()) {
    GTEST_SKIP() << "no SSE4.1";
  }
  std::mt19937 rng(7);
  // The counts lie on and next to multiples of 8, 16 and 32, and 0 checks that an empty run writes
  // nothing.
  for (int count : {0, 1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 50}) {
    SCOPED_TRACE(count);
    // A packed run is treated as a plane of one row, three samples per pixel. A count of 0 gives a
    // plane without rows, which is why the fill below is skipped for it.
    brlx_test::GuardedPlane<S> src(static_cast<uint32_t>(3 * count), count > 0 ? 1 : 0,
                                   static_cast<uint32_t>(3 * count + 1));
    if (count > 0) src.fillRandom(rng, 1u << srcBd);
    brlx_test::GuardedPlane<D> plain(static_cast<uint32_t>(3 * count), count > 0 ? 1 : 0,
                                     static_cast<uint32_t>(3 * count + 1));
    brlx_test::GuardedPlane<D> vec(static_cast<uint32_t>(3 * count), count > 0 ? 1 : 0,
                                   static_cast<uint32_t>(3 * count + 1));
    pcc::convertYCbCrToRgbPlain(src.data(), count, plain.data(), srcBd, dstBd);
    pcc::convertYCbCrToRgbSse(src.data(), count, vec.data(), srcBd, dstBd);
    EXPECT_TRUE(vec.canariesIntact());
    EXPECT_EQ(vec.rows(), plain.rows());
    // AVX2 is compared only where the processor has it; the SSE comparison above has already been
    // made by then.
    if (brlx_test::hasAvx2()) {
      brlx_test::GuardedPlane<D> avx2(static_cast<uint32_t>(3 * count), count > 0 ? 1 : 0,
                                      static_cast<uint32_t>(3 * count + 1));
      pcc::convertYCbCrToRgbAvx2(src.data(), count, avx2.data(), srcBd, dstBd);
      EXPECT_TRUE(avx2.canariesIntact());
      EXPECT_EQ(avx2.rows(), plain.rows());
    }
  }
}

TEST(ColorConverterYCbCrToRgb, PlainAndVectorisedAgree8To8) {
  checkCounts<uint8_t, uint8_t>(8, 8);
  // Destination depth below 8: both kernels clamp at its maximum.
  checkCounts<uint8_t, uint8_t>(8, 6);
}
TEST(ColorConverterYCbCrToRgb, PlainAndVectorisedAgree16To16) {
  checkCounts<uint16_t, uint16_t>(10, 10);
  checkCounts<uint16_t, uint16_t>(16, 16);
  checkCounts<uint16_t, uint16_t>(12, 10);
  checkCounts<uint16_t, uint16_t>(16, 12);
}
TEST(ColorConverterYCbCrToRgb, PlainAndVectorisedAgree16To8) {
  checkCounts<uint16_t, uint8_t>(16, 8);
  checkCounts<uint16_t, uint8_t>(10, 8);
  checkCounts<uint16_t, uint8_t>(16, 5);
}

// The decoder's call against a double-precision BT.709 full-range matrix.
TEST(ColorConverterYCbCrToRgb, RandomPixelsMatchTheMatrixWithinOne) {
  ColorConverter converter;
  std::mt19937 rng(2024);
  std::uniform_int_distribution<uint32_t> dist(0, 65535);
  // 4099 is 512 x 8 + 3, so the run also ends in a remainder.
  constexpr int COUNT = 4099;
  std::vector<uint16_t> src(3 * COUNT);
  for (auto& s : src) s = static_cast<uint16_t>(dist(rng));
  std::vector<uint8_t> dst(3 * COUNT);
  converter.convertYCbCrToRgb(src.data(), COUNT, dst.data(), 16, 8, 0);
  for (int i = 0; i < COUNT; ++i) {
    // Dividing by 256 brings 16-bit samples to the 8-bit scale; chroma is first centred on 32768.
    const double y = src[3 * i] / 256.0;
    const double cb = (src[3 * i + 1] - 32768.0) / 256.0;
    const double cr = (src[3 * i + 2] - 32768.0) / 256.0;
    const double rgb[3] = {y + 1.5748 * cr, y - 0.187324 * cb - 0.468124 * cr, y + 1.8556 * cb};
    for (int c = 0; c < 3; ++c) {
      const double expected = std::clamp(std::round(rgb[c]), 0.0, 255.0);
      // The reference rounds while the 16-to-8 conversion drops the fraction, so 151.98 is 152
      // here and 151 there. The tolerance of 1 allows for that.
      ASSERT_NEAR(dst[3 * i + c], expected, 1.0) << "pixel " << i << " component " << c;
    }
  }
}

// The last argument is the mode, 0 in the other calls here. EXPECT_DEATH runs the call in a child
// process and passes only if that process dies with a 0 somewhere in its error output.
TEST(ColorConverterYCbCrToRgbDeathTest, UndefinedModeStopsTheDebugBuild) {
  ColorConverter converter;
  const uint16_t src[3] = {1, 2, 3};
  uint8_t dst[3] = {9, 9, 9};
  EXPECT_DEATH(converter.convertYCbCrToRgb(src, 1, dst, 16, 8, 1), "0");
}

}  // namespace
