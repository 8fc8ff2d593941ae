// The per-tile maps of the reconstruction: the full-resolution occupancy map
// at every precision (tile offsets, partial row groups, the lossy threshold
// in place), the block-to-patch map (later patches win, the point estimate,
// orientations) and the clearing of quantised patch margins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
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

// Over random occupancy and many patches of every orientation, with rows of
// blocks long and short (the map takes runs of entries several at a time),
// each entry is the last patch with an occupied pixel in its block, and the
// estimate counts every claim: at precisions of one sample a block and of
// several.
TEST(ReconPCBlockMap, EachEntryIsTheLastPatchWithAnOccupiedPixelInTheBlock) {
  struct Case {
    uint8_t log2BlockSize;
    uint8_t log2Precision;
  };
  std::mt19937 random(29);
  for (const Case c : {Case{1, 1}, Case{2, 2}, Case{3, 3}, Case{2, 1}, Case{2, 0}, Case{3, 1}}) {
    SCOPED_TRACE(std::to_string(c.log2BlockSize) + ", " + std::to_string(c.log2Precision));
    const uint32_t b = c.log2BlockSize;
    const uint32_t p = c.log2Precision;
    constexpr uint32_t WIDTH_IN_BLOCKS = 77;
    constexpr uint32_t HEIGHT_IN_BLOCKS = 23;
    const uint32_t width = WIDTH_IN_BLOCKS << b;
    const uint32_t height = HEIGHT_IN_BLOCKS << b;
    PCCVideoOccupancy video;
    ASSERT_TRUE(video.allocateFrames(1, width >> p, height >> p, COLOR_FORMAT_YUV400));
    PCCVideoFrame<uint8_t>& picture = video.getFrame(0);
    const uint32_t samplesWide = picture.getWidth();
    for (uint32_t i = 0; i < samplesWide * picture.getHeight(); ++i) {
      // Mostly free, so that blocks of several samples are sometimes free too.
      picture.m_planes[0][i] = random() % 5 == 0 ? static_cast<uint8_t>(1 + random() % 255) : 0;
    }
    PCCTileContext tile;
    tile.setWidth(static_cast<uint16_t>(width));
    tile.setHeight(static_cast<uint16_t>(height));
    std::vector<PCCPatch>& patches = tile.getPatches();
    while (patches.size() < 60) {
      const auto sizeU0 = static_cast<uint16_t>(1 + random() % 40);
      const auto sizeV0 = static_cast<uint16_t>(1 + random() % 6);
      PCCPatch patch = test::makePatch(static_cast<uint16_t>(random() % WIDTH_IN_BLOCKS),
                                       static_cast<uint16_t>(random() % HEIGHT_IN_BLOCKS), sizeU0, sizeV0,
                                       static_cast<uint8_t>(b), 0, 2, 1, 0, static_cast<uint8_t>(random() % 8));
      if (patch.fitsBlockGrid(WIDTH_IN_BLOCKS, HEIGHT_IN_BLOCKS)) {
        patches.push_back(patch);
      }
    }
    const uint32_t side = 1u << (b - p);
    auto blockOccupied = [&](int32_t k) {
      const uint32_t bx = uint32_t(k) % WIDTH_IN_BLOCKS;
      const uint32_t by = uint32_t(k) / WIDTH_IN_BLOCKS;
      for (uint32_t y = by * side; y < (by + 1) * side; ++y) {
        for (uint32_t x = bx * side; x < (bx + 1) * side; ++x) {
          if (picture.m_planes[0][size_t(y) * samplesWide + x] != 0) {
            return true;
          }
        }
      }
      return false;
    };
    std::vector<uint16_t> expected(size_t(WIDTH_IN_BLOCKS) * HEIGHT_IN_BLOCKS, 0);
    uint64_t claims = 0;
    for (size_t i = 0; i < patches.size(); ++i) {
      for (uint32_t v0 = 0; v0 < patches[i].getSizeV0(); ++v0) {
        for (uint32_t u0 = 0; u0 < patches[i].getSizeU0(); ++u0) {
          const int32_t k = patches[i].getCanvasBlockIndex(u0, v0, WIDTH_IN_BLOCKS, HEIGHT_IN_BLOCKS);
          ASSERT_GE(k, 0);
          if (blockOccupied(k)) {
            expected[size_t(k)] = static_cast<uint16_t>(i + 1);
            ++claims;
          }
        }
      }
    }
    ReconPC recon;
    ASSERT_TRUE(recon.buildOccupancyMap(tile, picture, static_cast<uint8_t>(p), 0, false, false));
    EXPECT_EQ(recon.buildBlockToPatchMap(tile, picture, static_cast<uint8_t>(b), static_cast<uint8_t>(p)),
              claims << (2 * b));
    EXPECT_EQ(recon.getBlockToPatch(), expected);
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
