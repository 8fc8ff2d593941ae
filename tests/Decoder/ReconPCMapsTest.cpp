// The per-tile maps of the reconstruction: the full-resolution occupancy map
// at every precision (tile offsets, partial row groups, the lossy threshold
// in place), the block-to-patch map (later patches win, the point estimate,
// orientations) and the clearing of quantised patch margins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ReconPCFixture.h"

namespace pcc {
namespace {

using test::makePatch;

struct OccupancyCase {
  uint8_t log2Precision;
  uint16_t tileX, tileY, tileWidth, tileHeight;
};

class OccupancyMapPrecision : public ::testing::TestWithParam<OccupancyCase> {};

TEST_P(OccupancyMapPrecision, ReplicatesEachSampleOverItsSquare) {
  const OccupancyCase c = GetParam();
  const uint32_t p = c.log2Precision;
  const uint32_t frameWidth = 64;
  const uint32_t frameHeight = 40;
  PCCVideoOccupancy video;
  ASSERT_TRUE(video.allocateFrames(1, frameWidth >> p, frameHeight >> p, COLOR_FORMAT_YUV400));
  PCCVideoFrame<uint8_t>& picture = video.getFrame(0);
  const uint32_t wo = picture.getWidth();
  for (uint32_t i = 0; i < wo * picture.getHeight(); ++i) {
    picture.m_planes[0][i] = static_cast<uint8_t>(1 + (i * 37) % 200);
  }
  PCCTileContext tile;
  tile.setLeftTopXInFrame(c.tileX);
  tile.setLeftTopYInFrame(c.tileY);
  tile.setWidth(c.tileWidth);
  tile.setHeight(c.tileHeight);
  ReconPC recon;
  ASSERT_TRUE(recon.buildOccupancyMap(tile, picture, c.log2Precision, 0, false));
  const std::vector<uint8_t>& map = tile.getOccupancyMap();
  ASSERT_EQ(map.size(), size_t(c.tileWidth) * c.tileHeight);
  for (uint32_t y = 0; y < c.tileHeight; ++y) {
    for (uint32_t x = 0; x < c.tileWidth; ++x) {
      const uint32_t row = (uint32_t(c.tileY) >> p) + (y >> p);
      const uint32_t column = (uint32_t(c.tileX) >> p) + (x >> p);
      ASSERT_EQ(map[y * c.tileWidth + x], picture.m_planes[0][row * wo + column]) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Precisions, OccupancyMapPrecision,
                         ::testing::Values(OccupancyCase{0, 0, 0, 64, 40}, OccupancyCase{1, 16, 8, 32, 16},
                                           OccupancyCase{2, 16, 8, 16, 16}, OccupancyCase{2, 16, 4, 18, 14},
                                           OccupancyCase{3, 8, 8, 48, 12},
                                           OccupancyCase{3, 0, 16, 64, 20}));

// A map given back lends its memory to the next map the object builds, when
// that is the larger: maps of tiles of other sizes and places, one after the
// other through that memory, each hold their own samples only (the memory
// holds the last map's values, and 0xFF where nothing wrote yet).
TEST(ReconPCOccupancyMap, MemoryGivenBackServesTheNextMapWithNothingOfTheLast) {
  PCCVideoOccupancy video;
  ASSERT_TRUE(video.allocateFrames(1, 32, 20, COLOR_FORMAT_YUV400));
  PCCVideoFrame<uint8_t>& picture = video.getFrame(0);
  for (uint32_t i = 0; i < 32 * 20; ++i) picture.m_planes[0][i] = static_cast<uint8_t>((i * 7) % 5);
  ReconPC recon;
  const uint8_t* memory = nullptr;
  for (const OccupancyCase c : {OccupancyCase{1, 0, 0, 64, 40}, OccupancyCase{1, 8, 4, 20, 12},
                                OccupancyCase{0, 3, 1, 29, 19}, OccupancyCase{2, 16, 8, 48, 32},
                                OccupancyCase{0, 0, 0, 1, 1}}) {
    const uint32_t p = c.log2Precision;
    SCOPED_TRACE(std::to_string(c.tileWidth) + " x " + std::to_string(c.tileHeight));
    PCCTileContext tile;
    tile.setLeftTopXInFrame(c.tileX);
    tile.setLeftTopYInFrame(c.tileY);
    tile.setWidth(c.tileWidth);
    tile.setHeight(c.tileHeight);
    ASSERT_TRUE(recon.buildOccupancyMap(tile, picture, c.log2Precision, 0, false));
    const std::vector<uint8_t>& map = tile.getOccupancyMap();
    ASSERT_EQ(map.size(), size_t(c.tileWidth) * c.tileHeight);
    // Every map here fits the first one's memory.
    if (memory != nullptr) {
      EXPECT_EQ(map.data(), memory);
    }
    for (uint32_t y = 0; y < c.tileHeight; ++y) {
      for (uint32_t x = 0; x < c.tileWidth; ++x) {
        const uint32_t row = (uint32_t(c.tileY) >> p) + (y >> p);
        const uint32_t column = (uint32_t(c.tileX) >> p) + (x >> p);
        ASSERT_EQ(map[y * c.tileWidth + x], picture.m_planes[0][row * 32 + column]) << x << "," << y;
      }
    }
    if (memory == nullptr) {
      memory = map.data();
      std::fill(tile.getOccupancyMap().begin(), tile.getOccupancyMap().end(), uint8_t(0xFF));
    }
    recon.giveBackOccupancyMap(tile);
    EXPECT_TRUE(tile.getOccupancyMap().empty());
    EXPECT_EQ(tile.getOccupancyMap().capacity(), 0u);
  }
}

TEST(ReconPCOccupancyMap, LossyThresholdInPlaceOnlyWithEomOffAndAThreshold) {
  struct Case {
    uint8_t threshold;
    bool eom;
    uint8_t expected5, expected6;
  };
  for (const Case c : {Case{5, false, 0, 1}, Case{5, true, 5, 6}, Case{0, false, 5, 6}}) {
    PCCVideoOccupancy video;
    ASSERT_TRUE(video.allocateFrames(1, 8, 4, COLOR_FORMAT_YUV400));
    uint8_t* samples = video.getFrame(0).m_planes[0];
    std::fill_n(samples, 32, uint8_t(0));
    samples[1] = 5;
    samples[2] = 6;
    samples[8 + 4] = 5;  // outside the tile: never thresholded
    PCCTileContext tile;
    tile.setWidth(4);
    tile.setHeight(1);
    ReconPC recon;
    ASSERT_TRUE(recon.buildOccupancyMap(tile, video.getFrame(0), 0, c.threshold, c.eom));
    EXPECT_EQ(samples[1], c.expected5);
    EXPECT_EQ(samples[2], c.expected6);
    EXPECT_EQ(samples[12], 5);
    EXPECT_EQ(tile.getOccupancyMap(), (std::vector<uint8_t>{0, c.expected5, c.expected6, 0}));
  }
}

TEST(ReconPCOccupancyMap, TileOutsideThePictureOrBadPrecisionGivesNoMap) {
  PCCVideoOccupancy video;
  ASSERT_TRUE(video.allocateFrames(1, 8, 8, COLOR_FORMAT_YUV400));
  std::fill_n(video.getFrame(0).m_planes[0], 64, uint8_t(1));
  PCCTileContext tile;
  tile.setLeftTopXInFrame(4);
  tile.setWidth(8);
  tile.setHeight(8);
  ReconPC recon;
  EXPECT_FALSE(recon.buildOccupancyMap(tile, video.getFrame(0), 0, 0, false));
  EXPECT_TRUE(tile.getOccupancyMap().empty());
  // At precision 2 the same tile needs 3 x 2 samples: inside.
  EXPECT_TRUE(recon.buildOccupancyMap(tile, video.getFrame(0), 1, 0, false));
  EXPECT_FALSE(recon.buildOccupancyMap(tile, video.getFrame(0), 255, 0, false));
  // A tile of the largest size over a small picture sizes nothing.
  tile.setWidth(UINT16_MAX);
  tile.setHeight(UINT16_MAX);
  EXPECT_FALSE(recon.buildOccupancyMap(tile, video.getFrame(0), 3, 0, false));
  EXPECT_LE(tile.getOccupancyMap().capacity(), 64u);
}

TEST(ReconPCBlockMap, LaterPatchWinsAndTheEstimateCountsEveryClaim) {
  test::ReconFrame f(16, 8, 1, 2);
  // Patch 0 covers blocks (0..2, 0); patch 1 (turned, orientation 1) covers
  // patch blocks (0..1, 0), which land on canvas blocks (2, 0) and (2, 1).
  f.tile().getPatches().push_back(makePatch(0, 0, 3, 1, 2, 0, 2, 1));
  f.tile().getPatches().push_back(makePatch(2, 0, 2, 1, 2, 0, 2, 1, 0, 1));
  f.occ(1, 1) = 1;   // block (0, 0)
  f.occ(9, 3) = 1;   // block (2, 0)
  f.occ(10, 6) = 1;  // block (2, 1)
  ASSERT_TRUE(f.recon.buildOccupancyMap(f.tile(), f.occupancy.getFrame(0), 0, 0, false));
  const uint32_t estimate = f.recon.buildBlockToPatchMap(f.tile(), f.occupancy.getFrame(0), 2, 0);
  // Claims: patch 0 blocks (0,0) and (2,0); patch 1 blocks (2,0) and (2,1).
  EXPECT_EQ(estimate, 4u * 16u);
  const std::vector<uint16_t> expected = {1, 0, 2, 0,  //
                                          0, 0, 2, 0};
  EXPECT_EQ(f.recon.getBlockToPatch(), expected);
}

TEST(ReconPCBlockMap, UnoccupiedAndOutsideBlocksStayFree) {
  test::ReconFrame f(8, 8, 1, 2);
  // Two blocks wide from block 1: its second column lies outside the tile.
  f.tile().getPatches().push_back(makePatch(1, 0, 2, 2, 2, 0, 2, 1));
  f.occ(5, 5) = 1;
  ASSERT_TRUE(f.recon.buildOccupancyMap(f.tile(), f.occupancy.getFrame(0), 0, 0, false));
  EXPECT_EQ(f.recon.buildBlockToPatchMap(f.tile(), f.occupancy.getFrame(0), 2, 0), 16u);
  EXPECT_EQ(f.recon.getBlockToPatch(), (std::vector<uint16_t>{0, 0, 0, 1}));
}

TEST(ReconPCBlockMap, TilesOfMorePatchesThanItsEntriesNameFailTheFrame) {
  // Entries are list position + 1 in 16 bits: with 65,536 patches the last
  // one would be entry 0, and its blocks no patch's. Such a tile fails the
  // frame instead; 65,535 patches reconstruct, the last one owning the block.
  for (const size_t count : {size_t(UINT16_MAX), size_t(UINT16_MAX) + 1}) {
    SCOPED_TRACE(count);
    test::ReconFrame f(8, 8, 1, 2);
    f.tile().getPatches().assign(count, makePatch(0, 0, 1, 1, 2, 0, 2, 1));
    f.occ(0, 0) = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(f.reconstruct(), count <= UINT16_MAX ? 0 : 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("ERROR: frame 0, tile 0: 65536 regular patches") != std::string::npos, count > UINT16_MAX)
        << out;
    if (count <= UINT16_MAX) {
      EXPECT_EQ(f.points.getPointCount(), 1u);
      EXPECT_EQ(f.recon.getBlockToPatch()[0], UINT16_MAX);
    } else {
      // Built on its own, the map of such a tile names nothing.
      ASSERT_TRUE(f.recon.buildOccupancyMap(f.tile(), f.occupancy.getFrame(0), 0, 0, false));
      EXPECT_EQ(f.recon.buildBlockToPatchMap(f.tile(), f.occupancy.getFrame(0), 2, 0), 0u);
      EXPECT_EQ(f.recon.getBlockToPatch(), std::vector<uint16_t>(4, 0));
    }
  }
}

TEST(ReconPCQuantizedMargins, ClearsBeyondTheQuantisedSizeInOwnedBlocksOnly) {
  struct Case {
    uint16_t ownerOfLastBlock;
    bool cleared;
  };
  for (const Case c : {Case{1, true}, Case{2, false}}) {
    PCCTileContext tile;
    tile.setWidth(16);
    tile.setHeight(4);
    tile.setPatchSizeXInfoQuantizer(2);
    tile.setPatchSizeYInfoQuantizer(0);
    PCCPatch patch = makePatch(0, 0, 4, 1, 2, 0, 2, 1);
    patch.setPatchSize2DXInPixel(13);  // 12 once quantised by 4
    patch.setPatchSize2DYInPixel(4);
    tile.getPatches().push_back(patch);
    tile.getOccupancyMap().assign(64, 1);
    const std::vector<uint16_t> blocks = {1, 1, 1, c.ownerOfLastBlock};
    ReconPC recon;
    recon.clearQuantizedPatchMargins(tile, blocks, 4, 1, 2);
    for (uint32_t y = 0; y < 4; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        const uint8_t expected = x >= 12 && c.cleared ? 0 : 1;
        ASSERT_EQ(tile.getOccupancyMap()[y * 16 + x], expected) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace pcc
