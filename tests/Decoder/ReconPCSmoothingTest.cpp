// The smoothing passes of a frame: geometry smoothing with recolouring on a
// seam between two patches, attribute smoothing with the extent of its own
// frame after a geometry-smoothed frame on the same object, and passes that
// are present without a method. The smoothers' own arithmetic has its tests;
// here the frame's result is compared with the smoothers run by hand on the
// unsmoothed frame.

#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace pcc
