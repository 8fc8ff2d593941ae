// Point colouring of one tile after its geometry: pixel interleaving
// ownership (and the picture of the geometry's own map), separate map streams
// with delta and absolute map 1 in R'G'B' and Y'CbCr, created points coloured
// by transfer, the auxiliary colour lists in order, the EOM colour raster of
// the auxiliary video, and pictures too small for the tile.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ReconPCFixture.h"

namespace pcc {
namespace {

using test::makePatch;
using test::ReconFrame;
using C3 = PCCVec3<uint16_t>;

// A colour that names its pixel and picture.
C3 colorOf(uint32_t picture, uint32_t x, uint32_t y) {
  return C3(uint16_t(10 * x + 1), uint16_t(10 * y + 2), uint16_t(100 * picture + 3));
}

void paintAll(ReconFrame& f, uint32_t pictures) {
  for (uint32_t picture = 0; picture < pictures; ++picture) {
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        const C3 c = colorOf(picture, x, y);
        f.setColor(picture, x, y, c[0], c[1], c[2]);
      }
    }
  }
}

uint32_t colorTile(ReconFrame& f, size_t t = 0, uint32_t first = 0) {
  f.points.enableColors();
  return f.recon.colorPointCloud(f.points, f.attributes, f.tile(t), f.absoluteCoding[0], first);
}

// The colours the transfer gives the points of targets from the points of
// sources, computed by the point set's own transfer on sets built here.
std::vector<C3> transferred(const ReconFrame& f, const std::vector<size_t>& sources,
                            const std::vector<size_t>& targets) {
  PCCPointSet source;
  PCCPointSet target;
  for (size_t i : sources) {
    const uint32_t k = source.appendPoint(f.points.getPosition(i));
    source.enableColors();
    source.setColor16bits(k, f.points.getColor16bits(i));
  }
  for (size_t i : targets) target.appendPoint(f.points.getPosition(i));
  EXPECT_TRUE(source.interpolateColorsTo(target));
  return target.getColors16bits();
}

TEST(ReconPCColoring, InterleavingOwnersTakeTheirPixelOthersAreTransferred) {
  // Two maps in one stream, frame 1: geometry and colours both come from
  // picture 2, the frame's map-0 picture.
  ReconFrame f(8, 8, 2, 2);
  f.allocateFrames(2);
  f.params.m_pixelDeinterleaving = true;
  f.params.m_removeDuplicatePoints = 1;
  f.params.m_surfaceThickness = 4;
  f.tile().setFrameIndex(1);
  f.tile().getPatches().push_back(makePatch(0, 0, 2, 2, 2, 0, 2, 1, 0, 0, 0, 0, 30));
  f.occ(2, 4) = 1;
  f.occ(3, 4) = 1;
  f.depth(2, 2, 4) = 5;
  f.depth(2, 3, 4) = 10;
  paintAll(f, 4);
  ASSERT_TRUE(f.reconstructGeometry());
  ASSERT_EQ(colorTile(f), f.points.getPointCount());
  const auto& pixels = f.recon.getPointToPixels();
  std::vector<size_t> owners;
  std::vector<size_t> others;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const bool even = ((pixels[i].x + pixels[i].y) & 1) == 0;
    ((pixels[i].type == 0 && even) || (pixels[i].type == 1 && !even) ? owners : others).push_back(i);
  }
  // (2, 4) even: its map-0 point owns it; (3, 4) odd: its point is a map-1
  // point by parity and owns it; created and fill points own nothing.
  ASSERT_EQ(owners, (std::vector<size_t>{0, 5}));
  EXPECT_EQ(pixels[0].type, 0);
  EXPECT_EQ(pixels[5].type, 1);
  EXPECT_EQ(f.points.getColor16bits(0), colorOf(2, 2, 4));
  EXPECT_EQ(f.points.getColor16bits(5), colorOf(2, 3, 4));
  const std::vector<C3> expected = transferred(f, owners, others);
  for (size_t m = 0; m < others.size(); ++m) {
    EXPECT_EQ(f.points.getColor16bits(others[m]), expected[m]) << others[m];
  }
}

struct SeparateCase {
  PCCVideoColorFormat format;
  bool absolute;
  C3 map0, map1, expected;
};

class SeparateStreams : public ::testing::TestWithParam<SeparateCase> {};

TEST_P(SeparateStreams, MapOneColour) {
  const SeparateCase c = GetParam();
  ReconFrame f(8, 8, 2, 2, c.format);
  f.useSeparateStreams();
  f.params.m_absoluteD1 = true;
  f.absoluteCoding[0][1] = c.absolute ? 1 : 0;
  f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
  f.occ(1, 1) = 1;
  f.depth(0, 1, 1) = 3;
  f.depth(1, 1, 1) = 5;
  f.setColor(0, 1, 1, c.map0[0], c.map0[1], c.map0[2]);
  f.setColor(1, 1, 1, c.map1[0], c.map1[1], c.map1[2]);
  ASSERT_TRUE(f.reconstructGeometry());
  ASSERT_EQ(f.points.getPointCount(), 2u);
  EXPECT_EQ(colorTile(f), 2u);
  EXPECT_EQ(f.points.getColor16bits(0), c.map0);
  EXPECT_EQ(f.points.getColor16bits(1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Deltas, SeparateStreams,
    ::testing::Values(
        // 8-bit R'G'B': 200 + (140 - 128) = 212; 250 + 72 clipped to 255; 200 - 128.
        SeparateCase{COLOR_FORMAT_RGB444, false, C3(200, 250, 200), C3(140, 200, 0), C3(212, 255, 72)},
        SeparateCase{COLOR_FORMAT_RGB444, true, C3(200, 250, 200), C3(140, 200, 0), C3(140, 200, 0)},
        // Y'CbCr in 16 bits: half range 32768, clipped at 0 and 65535.
        SeparateCase{COLOR_FORMAT_YUV444, false, C3(40000, 30000, 60000), C3(32868, 0, 65535), C3(40100, 0, 65535)},
        SeparateCase{COLOR_FORMAT_YUV444, true, C3(40000, 30000, 60000), C3(32868, 0, 65535), C3(32868, 0, 65535)}));

TEST(ReconPCColoring, CreatedPointsAreTransferredInPlrAndSeparateStreams) {
  for (const bool separate : {false, true}) {
    ReconFrame f(8, 8, 1, 2);
    if (separate) f.useSeparateStreams();
    f.setPlrModes({PLRMode(), PLRMode(0, 1, 2, 1)});
    f.tile().getPatches().push_back(test::withPatchPlrMode(makePatch(0, 0, 1, 1, 2, 0, 2, 1), 1));
    f.occ(1, 1) = 1;
    f.depth(0, 1, 1) = 3;
    f.setColor(0, 1, 1, 7, 8, 9);
    ASSERT_TRUE(f.reconstructGeometry());
    ASSERT_EQ(f.points.getPointCount(), 3u);
    EXPECT_EQ(colorTile(f), 3u);
    // One source point in reach: its colour is copied.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(f.points.getColor16bits(i), C3(7, 8, 9)) << separate << i;
    EXPECT_FALSE(f.recon.hadFailure());
  }
}

TEST(ReconPCColoring, PlainTwoMapsReadTheirOwnPictures) {
  ReconFrame f(8, 8, 2, 2);
  f.allocateFrames(2);
  f.params.m_absoluteD1 = true;
  f.tile().setFrameIndex(1);
  f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
  f.occ(2, 3) = 1;
  f.depth(2, 2, 3) = 1;
  f.depth(3, 2, 3) = 4;
  paintAll(f, 4);
  ASSERT_TRUE(f.reconstructGeometry());
  ASSERT_EQ(colorTile(f), 2u);
  EXPECT_EQ(f.points.getColor16bits(0), colorOf(2, 2, 3));
  EXPECT_EQ(f.points.getColor16bits(1), colorOf(3, 2, 3));
  // A first index past the set's points colours nothing and still moves on
  // by the tile's totals.
  f.points.setColor16bits(0, C3(0));
  EXPECT_EQ(colorTile(f, 0, 5), 7u);
  EXPECT_EQ(f.points.getColor16bits(0), C3(0));
  EXPECT_FALSE(f.recon.hadFailure());
}

TEST(ReconPCColoring, AuxiliaryListsColourEomThenRawPoints) {
  ReconFrame f(16, 8, 1, 2);
  f.params.m_eomPatchEnabled = true;
  f.params.m_eomFixBitCount = 1;
  f.params.m_removeDuplicatePoints = 1;
  f.params.m_rawPatchEnabled = true;
  f.params.m_auxiliaryVideoEnabled = true;
  f.tile().setUseAuxVideo(true);
  f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
  f.occ(0, 0) = 1;  // code 1: one EOM point
  f.occ(1, 0) = 1;
  f.occ(2, 0) = 2;  // code 0: none
  EomPatch eom;
  eom.m_log2PatchPackingBlockSize = 2;
  eom.resizeAssociatedPatches(1);
  eom.m_eomPointsPerPatch[0] = 2;
  eom.m_eomCount = 2;
  f.tile().getEomPatches().push_back(eom);
  f.tile().getRawPointsPatches().push_back(test::makeRawPatch(1, 0, 1, 1, 4));
  f.tile().setTotalNumberOfRawPoints(4);
  f.tile().setTotalNumberOfEomPoints(2);
  f.tile().setDeclaredPointCounts(4, 2);
  ASSERT_TRUE(f.auxGeometry.allocateFrames(1, 16, 4, COLOR_FORMAT_YUV400));
  std::fill_n(f.auxGeometry.getFrame(0).m_planes[0], 64, uint16_t(0));
  PCCVideoAttribute auxColors;
  ASSERT_TRUE(auxColors.allocateFrames(1, 16, 4, COLOR_FORMAT_RGB444));
  for (uint32_t i = 0; i < 64; ++i) {
    for (auto* plane : auxColors.getFrame(0).m_planes) plane[i] = uint16_t(1000 + i);
  }
  paintAll(f, 1);
  ASSERT_TRUE(f.recon.generateRawPointsAttributefromVideo(f.atlas, auxColors, 0));
  ASSERT_TRUE(f.reconstructGeometry());
  ASSERT_EQ(f.points.getPointCount(), 3u + 2u + 4u);
  EXPECT_EQ(colorTile(f, 0, 0), 9u);
  EXPECT_EQ(f.points.getColor16bits(0), colorOf(0, 0, 0));
  EXPECT_EQ(f.points.getColor16bits(1), colorOf(0, 1, 0));
  EXPECT_EQ(f.points.getColor16bits(2), colorOf(0, 2, 0));
  // EOM colours at (0, 0) and (1, 0), raw colours at (4..7, 0) of the
  // auxiliary picture, 16-bit samples as they stand.
  const std::vector<uint16_t> expected = {1000, 1001, 1004, 1005, 1006, 1007};
  for (size_t j = 0; j < expected.size(); ++j) {
    EXPECT_EQ(f.points.getColor16bits(3 + j), C3(expected[j])) << j;
  }
}

TEST(ReconPCColoring, EomColourRasterAndRawAreasOfTheAuxiliaryPicture) {
  PCCVideoAttribute video;
  ASSERT_TRUE(video.allocateFrames(1, 64, 8, COLOR_FORMAT_RGB444));
  PCCVideoFrame<uint16_t>& picture = video.getFrame(0);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      picture.m_planes[0][y * 64 + x] = uint16_t(x);
      picture.m_planes[1][y * 64 + x] = uint16_t(y);
      picture.m_planes[2][y * 64 + x] = 7;
    }
  }
  PCCTileContext tile;
  EomPatch eom;
  eom.m_u0 = 1;
  eom.m_log2PatchPackingBlockSize = 2;
  eom.m_eomCount = 10;
  tile.getEomPatches().push_back(eom);
  tile.getRawPointsPatches().push_back(test::makeRawPatch(0, 1, 1, 1, 20));  // more than its 16 pixels
  tile.setDeclaredPointCounts(20, 10);
  ReconPC recon;
  ASSERT_TRUE(recon.generateRawPointsAttributeImage(picture, tile, 0));
  std::vector<C3> expectedEom;
  for (uint16_t x = 4; x < 8; ++x) expectedEom.push_back(C3(x, 0, 7));
  for (uint16_t x = 4; x < 8; ++x) expectedEom.push_back(C3(x, 1, 7));
  expectedEom.push_back(C3(4, 2, 7));
  expectedEom.push_back(C3(5, 2, 7));
  EXPECT_EQ(tile.getEomPointsColors(), expectedEom);
  ASSERT_EQ(tile.getRawPointsColors().size(), 16u);
  EXPECT_EQ(tile.getRawPointsColors()[0], C3(0, 4, 7));
  EXPECT_EQ(tile.getRawPointsColors()[15], C3(3, 7, 7));
  // With a strip top of 5 the raw area ends below the picture.
  EXPECT_FALSE(recon.generateRawPointsAttributeImage(picture, tile, 5));
  // A picture narrower than one block cannot hold the EOM raster.
  PCCVideoAttribute narrow;
  ASSERT_TRUE(narrow.allocateFrames(1, 2, 64, COLOR_FORMAT_RGB444));
  tile.getRawPointsPatches().clear();
  tile.setDeclaredPointCounts(0, 10);
  EXPECT_FALSE(recon.generateRawPointsAttributeImage(narrow.getFrame(0), tile, 0));
}

TEST(ReconPCColoring, AuxiliaryColoursBeyondThePixelsBelowTheStripFail) {
  // A 16 x 8 auxiliary picture, strip top 4: 64 pixels carry the tile's raw
  // and EOM colours, one each. Raw patches count their points up to their
  // area (16 pixels), overlapping ones again.
  struct Case {
    const char* name;
    uint32_t rawPatches;
    uint32_t rawPointsEach;
    uint32_t eomPoints;
    bool fits;
  };
  const Case cases[] = {
      {"raw and EOM within", 2, 16, 32, true},         {"one more EOM colour", 2, 16, 33, false},
      {"overlapping raw areas", 5, 16, 0, false},       {"raw counts above their areas", 4, 1000000, 0, true},
      {"EOM count of billions", 0, 0, 4000000000u, false},
  };
  PCCVideoAttribute video;
  ASSERT_TRUE(video.allocateFrames(1, 16, 8, COLOR_FORMAT_RGB444));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PCCTileContext tile;
    for (uint32_t i = 0; i < c.rawPatches; ++i) {
      tile.getRawPointsPatches().push_back(test::makeRawPatch(0, 0, 1, 1, c.rawPointsEach));
    }
    tile.setDeclaredPointCounts(c.rawPatches * c.rawPointsEach, c.eomPoints);
    if (c.eomPoints != 0) {
      EomPatch eom;
      eom.m_log2PatchPackingBlockSize = 2;
      eom.m_eomCount = c.eomPoints;
      tile.getEomPatches().push_back(eom);
    }
    ReconPC recon;
    testing::internal::CaptureStdout();
    EXPECT_EQ(recon.generateRawPointsAttributeImage(video.getFrame(0), tile, 4), c.fits);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("ERROR: frame 0, tile 0: ") != std::string::npos, !c.fits) << out;
    if (c.fits) {
      EXPECT_EQ(tile.getRawPointsColors().size(), std::min(c.rawPointsEach, 16u) * c.rawPatches);
      EXPECT_EQ(tile.getEomPointsColors().size(), c.eomPoints);
    }
  }
}

TEST(ReconPCColoring, AttributePictureTooSmallForTheTileFailsTheFrame) {
  ReconFrame f(8, 8, 1, 2);
  f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
  f.occ(1, 1) = 1;
  ASSERT_TRUE(f.reconstructGeometry());
  ASSERT_TRUE(f.attributes[0]->allocateFrames(1, 8, 4, COLOR_FORMAT_RGB444));
  EXPECT_EQ(colorTile(f), 1u);
  EXPECT_TRUE(f.recon.hadFailure());
}

}  // namespace
}  // namespace pcc
