// The region form of the 8-bit 4:2:0 chroma up-sampling against the
// whole-plane form: inside the region (its spans made whole pairs of
// columns) every sample is the whole plane's, outside it nothing is written,
// with every kernel family.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Platform/CpuFeatures.h"
#include "VideoDecoder/ColorConverter.h"
#include "ColorConverterPlanes.h"

namespace {

using brlx_test::GuardedPlane;
using pcc::ColorConverter;
using pcc::UpsampleRegion;
using pcc::UpsampleSpan;

// One band's spans: output columns [begin, end).
using BandSpans = std::vector<UpsampleSpan>;

struct RegionCase {
  std::string name;
  uint32_t chromaWidth;
  uint32_t chromaHeight;
  bool oddWidth;   // output rows of 2W + 1 samples, the last repeating the one before
  bool oddHeight;  // 2H + 1 output rows, the last repeating the one before
  uint32_t strideExtra;  // output stride beyond 2W (even widths only)
  uint32_t bandRows;
  std::vector<BandSpans> bands;
};

// The region in the layout the converter reads.
struct RegionStore {
  std::vector<uint32_t> starts;
  std::vector<UpsampleSpan> spans;
  UpsampleRegion region;

  RegionStore(uint32_t bandRows, const std::vector<BandSpans>& bands) {
    starts.push_back(0);
    for (const BandSpans& band : bands) {
      spans.insert(spans.end(), band.begin(), band.end());
      starts.push_back(static_cast<uint32_t>(spans.size()));
    }
    region.m_bandRows = bandRows;
    region.m_bandCount = static_cast<uint32_t>(bands.size());
    region.m_bandStarts = starts.data();
    region.m_spans = spans.data();
  }
};

// Forces the kernel family the dispatchers pick, and restores the probed
// word when it goes.
class KernelFamilyOverride {
 public:
  explicit KernelFamilyOverride(pcc::KernelFamily family) : m_saved(pcc::g_cpuFeatures.load()) {
    uint32_t word = m_saved;
    if (family != pcc::KERNELS_AVX2) {
      word &= ~uint32_t(pcc::CPU_FEATURE_AVX2);
    }
    if (family == pcc::KERNELS_PLAIN) {
      word &= ~uint32_t(pcc::CPU_FEATURE_SSE41);
    }
    pcc::g_cpuFeatures.store(word);
  }
  ~KernelFamilyOverride() { pcc::g_cpuFeatures.store(m_saved); }
  KernelFamilyOverride(const KernelFamilyOverride&) = delete;
  KernelFamilyOverride& operator=(const KernelFamilyOverride&) = delete;

 private:
  uint32_t m_saved;
};

std::vector<RegionCase> regionCases() {
  // Bands of one row, only the last (row 48, the repeated one of 2 x 24 + 1)
  // with a span.
  std::vector<BandSpans> lastRowOnly(48, BandSpans{});
  lastRowOnly.push_back({{0, 81}});
  // 40 x 24 chroma samples: 80 x 48 output (81 x 49 with the odd sides).
  return {
      {"Empty", 40, 24, false, false, 0, 8, {}},
      {"BandsWithoutSpans", 40, 24, false, false, 0, 8, {{}, {}, {}}},
      {"EmptySpans", 40, 24, false, false, 0, 8, {{{10, 10}, {90, 120}}}},
      {"OneBlock", 40, 24, false, false, 0, 4, {{}, {}, {{16, 20}}}},
      {"OddBlockEdges", 40, 24, false, false, 0, 4, {{}, {{17, 23}}, {{3, 5}}}},
      {"LeftEdge", 40, 24, false, false, 0, 8, {{{0, 4}}, {{0, 1}}, {{1, 2}}}},
      {"RightEdge", 40, 24, false, false, 0, 8, {{{76, 80}}, {{79, 80}}, {{78, 200}}}},
      {"TopAndBottomBands", 40, 24, false, false, 0, 8, {{{20, 60}}, {}, {}, {}, {}, {{20, 60}}}},
      {"WholePlaneOneSpan", 40, 24, false, false, 0, 48, {{{0, 80}}}},
      {"SeveralSpansPerBand", 40, 24, false, false, 0, 4,
       {{{0, 4}, {12, 16}, {40, 41}}, {{70, 78}, {8, 12}}, {{8, 24}, {16, 32}}, {}, {{0, 80}}}},
      {"TwoRowBands", 40, 24, false, false, 0, 2, {{{4, 8}}, {{5, 9}}, {{6, 70}}, {{7, 8}}}},
      {"OddBandRows", 40, 24, false, false, 0, 3, {{{2, 6}}, {{2, 6}}, {{30, 31}}, {{0, 80}}}},
      {"BandsPastThePlane", 40, 24, false, false, 0, 16, {{}, {}, {{0, 80}}, {{0, 80}}, {{0, 80}}}},
      {"WiderStride", 40, 24, false, false, 13, 4, {{{30, 50}}, {}, {{0, 80}}}},
      {"OddWidthLastColumn", 40, 24, true, false, 0, 4, {{{80, 81}}, {{79, 81}}, {{0, 81}}, {{60, 400}}}},
      {"OddWidthShortOfLastColumn", 40, 24, true, false, 0, 4, {{{70, 80}}, {{78, 79}}}},
      {"OddHeightLastRow", 40, 24, false, true, 0, 4,
       {{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {{10, 20}}, {{10, 30}}}},
      {"OddHeightOnlyTheRepeatedRow", 40, 24, true, true, 0, 1, lastRowOnly},
      {"OddBothWholePlane", 40, 24, true, true, 0, 7,
       {{{0, 81}}, {{0, 81}}, {{0, 81}}, {{0, 81}}, {{0, 81}}, {{0, 81}}, {{0, 81}}, {{0, 81}}}},
      {"OneChromaColumn", 1, 5, false, false, 0, 2, {{{0, 2}}, {}, {{1, 2}}, {{0, 1}}, {{0, 2}}}},
      {"OneChromaColumnOdd", 1, 5, true, true, 0, 4, {{{2, 3}}, {{0, 3}}, {{1, 2}}}},
      {"OneChromaRow", 37, 1, false, false, 0, 2, {{{5, 9}, {60, 74}}}},
      {"VectorTails", 35, 20, false, false, 0, 8, {{{0, 70}}, {{2, 35}}, {{17, 53}}, {{33, 34}}, {{36, 70}}}},
      // A picture-sized row: the AVX2 and SSE4.1 bodies run inside a span.
      {"LongRows", 300, 12, false, false, 0, 4, {{{0, 600}}, {{64, 520}}, {{1, 599}}, {{250, 400}, {10, 40}}}},
  };
}

class ColorConverterRegion : public ::testing::TestWithParam<RegionCase> {};

TEST_P(ColorConverterRegion, MatchesTheWholePlaneInsideAndWritesNothingOutside) {
  const RegionCase& c = GetParam();
  const uint32_t width = c.chromaWidth;
  const uint32_t height = c.chromaHeight;
  const uint32_t outWidth = 2 * width + (c.oddWidth ? 1 : 0);
  const uint32_t outHeight = 2 * height + (c.oddHeight ? 1 : 0);
  const uint32_t outStride = outWidth + (c.oddWidth ? 0 : c.strideExtra);
  const uint32_t srcStride = width + 3;

  std::mt19937 rng(width * 131 + height);
  GuardedPlane<uint8_t> cb(width, height, srcStride);
  GuardedPlane<uint8_t> cr(width, height, srcStride);
  cb.fillRandom(rng, 256);
  cr.fillRandom(rng, 256);

  ColorConverter converter;
  GuardedPlane<uint8_t> wholeCb(outWidth, outHeight, outStride);
  GuardedPlane<uint8_t> wholeCr(outWidth, outHeight, outStride);
  converter.upsampleChroma(cb.data(), cr.data(), width, height, srcStride, wholeCb.data(), wholeCr.data(), outHeight,
                           outStride, 8, 8, 0);

  // Which output samples the region holds.
  std::vector<uint8_t> inside(size_t(outWidth) * outHeight, 0);
  for (size_t b = 0; b < c.bands.size(); ++b) {
    for (const UpsampleSpan& span : c.bands[b]) {
      for (uint64_t y = b * c.bandRows; y < (b + 1) * c.bandRows && y < outHeight; ++y) {
        // Whole pairs: both columns of each chroma column a column of the
        // span falls on (an odd width's last column on the last one).
        for (uint32_t x = span.m_begin; x < span.m_end && x < outWidth; ++x) {
          const uint32_t pair = 2 * std::min(x / 2, width - 1);
          inside[y * outWidth + x] = 1;
          inside[y * outWidth + pair] = 1;
          inside[y * outWidth + pair + 1] = 1;
        }
      }
    }
  }
  const RegionStore store(c.bandRows, c.bands);
  const pcc::KernelFamily families[] = {pcc::KERNELS_PLAIN, pcc::KERNELS_SSE41, pcc::KERNELS_AVX2};
  for (const pcc::KernelFamily family : families) {
    if ((family == pcc::KERNELS_SSE41 && !brlx_test::hasSse4()) ||
        (family == pcc::KERNELS_AVX2 && !brlx_test::hasAvx2())) {
      continue;
    }
    // Two fills, so that a sample outside the region that the call wrote
    // differs from its fill at least once.
    for (const uint8_t fill : {uint8_t(0x00), uint8_t(0xFF)}) {
      SCOPED_TRACE("family " + std::to_string(family) + ", fill " + std::to_string(fill));
      GuardedPlane<uint8_t> outCb(outWidth, outHeight, outStride);
      GuardedPlane<uint8_t> outCr(outWidth, outHeight, outStride);
      outCb.fill(fill);
      outCr.fill(fill);
      bool done = false;
      {
        const KernelFamilyOverride force(family);
        done = converter.upsampleChromaRegion(cb.data(), cr.data(), width, height, srcStride, outCb.data(),
                                              outCr.data(), outHeight, outStride, store.region);
      }
      ASSERT_TRUE(done);
      EXPECT_TRUE(outCb.canariesIntact());
      EXPECT_TRUE(outCr.canariesIntact());
      for (uint32_t y = 0; y < outHeight; ++y) {
        for (uint32_t x = 0; x < outWidth; ++x) {
          const bool in = inside[size_t(y) * outWidth + x] != 0;
          ASSERT_EQ(outCb.at(x, y), in ? wholeCb.at(x, y) : fill) << "Cb at (" << x << ", " << y << ")";
          ASSERT_EQ(outCr.at(x, y), in ? wholeCr.at(x, y) : fill) << "Cr at (" << x << ", " << y << ")";
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ColorConverterRegion, ::testing::ValuesIn(regionCases()),
                         [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

// Layouts the region form does not take are refused with nothing written.
TEST(ColorConverterRegionRefusal, OtherLayoutsWriteNothing) {
  const std::vector<uint32_t> starts = {0, 1};
  const UpsampleSpan whole{0, 1000};
  UpsampleRegion region;
  region.m_bandRows = 64;
  region.m_bandCount = 1;
  region.m_bandStarts = starts.data();
  region.m_spans = &whole;
  std::vector<uint8_t> src(8 * 8, 77);
  ColorConverter converter;
  struct Layout {
    const char* name;
    uint32_t width, height, dstHeight, dstStride;
  };
  const Layout layouts[] = {
      {"4:2:2 heights", 8, 8, 8, 16},
      {"stride below 2W", 8, 4, 8, 15},
      {"no source columns", 0, 4, 8, 16},
      {"no source rows", 8, 0, 1, 16},
  };
  for (const Layout& l : layouts) {
    SCOPED_TRACE(l.name);
    std::vector<uint8_t> cb(16 * 16, 3);
    std::vector<uint8_t> cr(16 * 16, 3);
    EXPECT_FALSE(converter.upsampleChromaRegion(src.data(), src.data(), l.width, l.height, 8, cb.data(), cr.data(),
                                                l.dstHeight, l.dstStride, region));
    EXPECT_EQ(cb, std::vector<uint8_t>(16 * 16, 3));
    EXPECT_EQ(cr, std::vector<uint8_t>(16 * 16, 3));
  }
}

}  // namespace
