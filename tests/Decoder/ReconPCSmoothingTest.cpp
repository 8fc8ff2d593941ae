// The smoothing passes of a frame: geometry smoothing with recolouring on a
// seam between two patches, attribute smoothing with the extent of its own
// frame after a geometry-smoothed frame on the same object, and passes that
// are present without a method. The smoothers' own arithmetic has its tests;
// here the frame's result is compared with the smoothers run by hand on the
// unsmoothed frame. Border-filtered frames of every pixel mode keep fixed
// digests.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "Decoder/AttributeSmoother.h"
#include "Decoder/GeometrySmoother.h"
#include "ReconPCFixture.h"

namespace pcc {
namespace {

using test::makePatch;
using test::ReconFrame;

// Patch A, the plane x = d1 over y in 0..7, z in 1..8; patch B, the plane
// z = 8 over x in 14..21: they cross along the line x = 20, z = 8 when d1 = 20.
void buildSeam(ReconFrame& f, uint32_t d1OfA) {
  f.tile().getPatches().push_back(makePatch(0, 0, 2, 2, 2, 0, 2, 1, 0, 0, 1, 0, d1OfA));
  f.tile().getPatches().push_back(makePatch(2, 0, 2, 2, 2, 2, 0, 1, 0, 0, 14, 0, 8));
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) {
      f.occ(x, y) = 1;
      f.setColor(0, x, y, uint16_t(x < 8 ? 200 : 20), uint16_t(10 * y), uint16_t(x < 8 ? 30 : 220));
    }
  }
}

// A copy of a frame's positions, colours and boundary types.
void copyFrame(const PCCPointSet& from, PCCPointSet& to) {
  to.clear();
  to.appendPointSet(from);
  to.enableColors();
  to.setWithBoundaryPointTypes(true);
}

void expectSameFrame(const PCCPointSet& actual, const PCCPointSet& expected) {
  ASSERT_EQ(actual.getPointCount(), expected.getPointCount());
  EXPECT_EQ(actual.getPositions(), expected.getPositions());
  EXPECT_EQ(actual.getColors16bits(), expected.getColors16bits());
  EXPECT_EQ(actual.getBoundaryPointTypes(), expected.getBoundaryPointTypes());
}

// The frame with both passes present but without a method: boundary points
// marked, nothing moved or recoloured.
void unsmoothed(ReconFrame& f, PCCPointSet& out) {
  f.frameParams.reset();
  f.frameParams.m_geometrySeiPresent = true;
  f.frameParams.m_attributeSmoothingPresent = true;
  f.points.clear();
  f.recon.resetScratch();
  ASSERT_EQ(f.reconstruct(), 0);
  copyFrame(f.points, out);
}

TEST(ReconPCSmoothing, GeometrySmoothingMovesSeamPointsAndRecoloursThem) {
  ReconFrame f(16, 8, 1, 2);
  buildSeam(f, 20);
  PCCPointSet before;
  unsmoothed(f, before);
  size_t boundary = 0;
  for (uint8_t type : before.getBoundaryPointTypes()) boundary += type == 1 ? 1 : 0;
  EXPECT_GT(boundary, 0u);

  PCCPointSet expected;
  copyFrame(before, expected);
  GeometrySmoother smoother;
  smoother.init(true, 1, 4, 0);
  ASSERT_TRUE(smoother.apply(expected));
  ASSERT_TRUE(smoother.recolor(expected, before, 8, 1));
  size_t moved = 0;
  for (uint8_t type : expected.getBoundaryPointTypes()) moved += type == 3 ? 1 : 0;
  ASSERT_GT(moved, 0u);
  ASSERT_NE(expected.getColors16bits(), before.getColors16bits());

  f.frameParams.reset();
  f.frameParams.m_geometrySeiPresent = true;
  f.frameParams.m_geometrySmoothingEnabled = true;
  f.frameParams.m_geometrySmoothingGridSize = 4;
  f.frameParams.m_geometrySmoothingRecolor = true;
  f.points.clear();
  f.recon.resetScratch();
  ASSERT_EQ(f.reconstruct(), 0);
  expectSameFrame(f.points, expected);
  // The output buffer carries the recoloured colours.
  const size_t last = f.points.getPointCount() - 1;
  EXPECT_EQ(f.points.getColorBuffer()[3 * last], uint8_t(expected.getColor16bits(last)[0]));

  // Without recolouring the moved points keep their own colours.
  f.frameParams.m_geometrySmoothingRecolor = false;
  f.points.clear();
  f.recon.resetScratch();
  ASSERT_EQ(f.reconstruct(), 0);
  EXPECT_EQ(f.points.getColors16bits(), before.getColors16bits());
}

TEST(ReconPCSmoothing, AttributeSmoothingMeasuresItsOwnFrameAfterAGeometrySmoothedOne) {
  ReconFrame f(16, 8, 1, 2);
  buildSeam(f, 60);
  f.frameParams.m_geometrySeiPresent = true;
  f.frameParams.m_geometrySmoothingEnabled = true;
  f.frameParams.m_geometrySmoothingGridSize = 4;
  ASSERT_EQ(f.reconstruct(), 0);

  // The next frame on the same object: smaller, attribute smoothing only.
  f.tile().getPatch(0).setD1(20);
  PCCPointSet before;
  unsmoothed(f, before);
  auto smoothedWith = [&](int32_t maxCoordinate) {
    PCCPointSet result;
    copyFrame(before, result);
    AttributeSmoother smoother;
    smoother.init(true, 1, 2, 0, 255, 255, 16);
    EXPECT_TRUE(smoother.apply(result, maxCoordinate));
    return result.getColors16bits();
  };
  const auto expected = smoothedWith(0);
  ASSERT_NE(expected, before.getColors16bits());
  ASSERT_NE(expected, smoothedWith(60));

  f.frameParams.reset();
  f.frameParams.m_attributeSmoothingPresent = true;
  f.frameParams.m_attributeSmoothingEnabled = true;
  f.frameParams.m_attributeSmoothingGridSize = 2;
  f.frameParams.m_attributeSmoothingThresholdVariation = 255;
  f.frameParams.m_attributeSmoothingThresholdDifference = 255;
  f.points.clear();
  f.recon.resetScratch();
  ASSERT_EQ(f.reconstruct(), 0);
  EXPECT_EQ(f.points.getPositions(), before.getPositions());
  EXPECT_EQ(f.points.getColors16bits(), expected);
}

TEST(ReconPCSmoothing, BoundaryTypesOnlyWhenAPassOrFilteringAsksForThem) {
  ReconFrame f(16, 8, 1, 2);
  buildSeam(f, 20);
  ASSERT_EQ(f.reconstruct(), 0);
  EXPECT_FALSE(f.points.getWithBoundaryPointTypes());
  PCCPointSet marked;
  unsmoothed(f, marked);
  EXPECT_TRUE(f.points.getWithBoundaryPointTypes());
}

TEST(ReconPCSmoothing, OccupancySynthesisFiltersThePictureAsDecoded) {
  // Samples of 10 under a lossy threshold of 5: thresholding the picture to
  // 0/1 before border filtering would leave nothing above the threshold.
  ReconFrame f(16, 8, 1, 2);
  buildSeam(f, 20);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 16; ++x) f.occ(x, y) = 10;
  }
  f.params.m_lossyOccupancyThreshold = 5;
  f.frameParams.m_geometrySeiPresent = true;
  f.frameParams.m_occupancySynthesisEnabled = true;
  f.frameParams.m_pbfPassesCount = 1;
  f.frameParams.m_pbfFilterSize = 1;
  f.frameParams.m_pbfLog2Threshold = 2;
  ASSERT_EQ(f.reconstruct(), 0);
  EXPECT_EQ(f.occ(3, 3), 10);
  EXPECT_EQ(f.tile().getOccupancyMap()[3 * 16 + 3], 10);
  // Filtering may trim patch edges where the two patches meet, not more.
  ASSERT_GT(f.points.getPointCount(), 100u);
  ASSERT_LE(f.points.getPointCount(), 128u);
  // Boundary types come from the filtered patch borders: the patches' own
  // edges are near a border, their centres are not.
  const auto& pixels = f.recon.getPointToPixels();
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (pixels[i].x == 3 && pixels[i].y == 3) {
      EXPECT_EQ(f.points.getBoundaryType(i), 0);
    }
    if (pixels[i].x == 0 && pixels[i].y == 0) {
      EXPECT_EQ(f.points.getBoundaryType(i), 1);
    }
  }
}

// Border-filtered frames in every pixel mode that filtering feeds (two maps,
// point local reconstruction, pixel interleaving, EOM), over occupancy
// precisions, pass counts and patch precedence: three patches that meet on
// the canvas and overlap at their edges in 3-D, with random occupancy and
// depths. The digests were taken from the filter that kept every patch's
// buffers alive at once; filtering patch by patch must give the same points,
// boundary types and pixels.
struct FilteredFrameCase {
  const char* name;
  uint32_t precision;
  uint8_t passes;
  uint8_t filterSize;
  uint8_t threshold;
  uint8_t mapCount;
  bool plr;
  bool interleaved;
  bool eom;
  bool precedence;
  size_t points;
  uint64_t digest;
};

uint64_t frameDigest(const ReconFrame& f) {
  uint64_t hash = 1469598103934665603ull;
  auto feed = [&hash](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
      hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * 1099511628211ull;
    }
  };
  const PCCPointSet& points = f.points;
  const auto& pixels = f.recon.getPointToPixels();
  for (size_t i = 0; i < points.getPointCount(); ++i) {
    const PCCVec3<int16_t>& p = points.getPosition(i);
    feed(uint16_t(p[0]), 2);
    feed(uint16_t(p[1]), 2);
    feed(uint16_t(p[2]), 2);
    feed(points.getBoundaryType(i), 1);
    feed(uint32_t(points.getTilePatchIndexes()[i].second), 4);
    if (i < pixels.size()) {
      feed(pixels[i].x, 2);
      feed(pixels[i].y, 2);
      feed(pixels[i].type, 2);
    }
  }
  return hash;
}

class FilteredFrame : public ::testing::TestWithParam<FilteredFrameCase> {};

TEST_P(FilteredFrame, KeepsItsPoints) {
  const FilteredFrameCase c = GetParam();
  ReconFrame f(32, 32, c.mapCount, 3);
  f.params.m_occupancyPrecision = c.precision;
  f.params.m_log2OccupancyPrecision = uint8_t(c.precision == 1 ? 0 : c.precision == 2 ? 1 : c.precision == 4 ? 2 : 3);
  f.params.m_patchPrecedenceOrder = c.precedence;
  f.params.m_pixelDeinterleaving = c.interleaved;
  f.params.m_absoluteD1 = false;
  f.params.m_eomPatchEnabled = c.eom;
  f.params.m_eomFixBitCount = 2;
  if (c.plr) f.setPlrModes({PLRMode(), PLRMode(1, 1, 2, 1)});
  f.frameParams.m_geometrySeiPresent = true;
  f.frameParams.m_occupancySynthesisEnabled = true;
  f.frameParams.m_pbfPassesCount = c.passes;
  f.frameParams.m_pbfFilterSize = c.filterSize;
  f.frameParams.m_pbfLog2Threshold = c.threshold;
  // A: blocks (0, 0) 2 x 2 seen along z from (0, 0); B: to its right, its 3-D
  // origin two columns over A's edge; C: below both, two rows over.
  auto& patches = f.tile().getPatches();
  patches.push_back(test::withPatchPlrMode(makePatch(0, 0, 2, 2, 3, 2, 0, 1, 0, 0, 0, 0, 0), 1));
  patches.push_back(test::withPatchPlrMode(makePatch(2, 0, 2, 2, 3, 2, 0, 1, 0, 0, 14, 0, 1), 0));
  patches.push_back(test::withPatchPlrMode(makePatch(0, 2, 4, 2, 3, 2, 0, 1, 0, 0, 0, 14, 0), 1));
  if (c.eom) {
    EomPatch eom;
    eom.m_u0 = 0;
    eom.m_v0 = 3;
    eom.resizeAssociatedPatches(3);
    eom.m_associatedPatches = {0, 1, 2};
    f.tile().getEomPatches().push_back(eom);
  }
  // The occupancy picture holds one sample per precision x precision cell.
  const uint32_t cells = 32 / c.precision;
  ASSERT_TRUE(f.occupancy.allocateFrames(1, cells, cells, COLOR_FORMAT_YUV400));
  std::mt19937 rng(7);
  std::bernoulli_distribution occupied(0.85);
  std::uniform_int_distribution<int> noise(0, 5);
  uint8_t* occupancy = f.occupancy.getFrame(0).m_planes[0];
  for (uint32_t i = 0; i < cells * cells; ++i) occupancy[i] = occupied(rng) ? uint8_t(1 + noise(rng) % 3) : 0;
  for (uint32_t y = 0; y < 32; ++y) {
    for (uint32_t x = 0; x < 32; ++x) {
      // With EOM, map-1 depths of 0 and 1 are codes of no EOM point.
      for (uint32_t m = 0; m < c.mapCount; ++m) {
        f.depth(m, x, y) = uint16_t(m == 0 ? 18 + noise(rng) : noise(rng) % (c.eom ? 2 : 3));
      }
    }
  }
  ASSERT_EQ(f.reconstruct(), 0);
  const size_t filtered = f.points.getPointCount();
  EXPECT_EQ(filtered, c.points);
  EXPECT_EQ(frameDigest(f), c.digest) << std::hex << frameDigest(f);
  // The same frame unfiltered has more points: the scene removes edge pixels.
  f.frameParams.m_occupancySynthesisEnabled = false;
  f.points.clear();
  f.recon.resetScratch();
  ASSERT_EQ(f.reconstruct(), 0);
  EXPECT_GT(f.points.getPointCount(), filtered);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FilteredFrame,
    ::testing::Values(
        FilteredFrameCase{"TwoMaps", 1, 1, 4, 2, 2, false, false, false, false, 1568, 0xdc31653fad1e08fd},
        FilteredFrameCase{"TwoMapsPrecedence", 2, 2, 6, 3, 2, false, false, false, true, 1380, 0x83fb3a5abfe5fa84},
        FilteredFrameCase{"OneMapPrecision4", 4, 3, 8, 4, 1, false, false, false, false, 754, 0x851b8bfde88ff227},
        FilteredFrameCase{"Precision8", 8, 2, 8, 4, 1, false, false, false, false, 822, 0xaa96604956bd0270},
        FilteredFrameCase{"Plr", 1, 2, 5, 3, 1, true, false, false, false, 1908, 0xf81960df017d225e},
        FilteredFrameCase{"Interleaved", 2, 1, 3, 2, 1, false, true, false, false, 2154, 0x1b38ba858be2258a},
        FilteredFrameCase{"Eom", 1, 3, 7, 4, 2, false, false, true, true, 1260, 0x8d3e755814427546}),
    [](const ::testing::TestParamInfo<FilteredFrameCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pcc
