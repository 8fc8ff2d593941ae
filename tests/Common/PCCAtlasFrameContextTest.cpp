/*
 * Checks how an atlas frame context hands out its tiles and keeps its partition and auxiliary tile
 * tables. With one tile, the frame's size setters show through the tile itself; with several, each
 * tile holds its own values until the tile count is set again. The auxiliary tables are resized
 * before entries are written by index.
 */
#include "Common/PCCAtlasFrameContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pcc {
namespace {

TEST(PCCAtlasFrameContext, OneTileIsTheSingleTileThatFollowsTheFrameSize) {
  PCCAtlasFrameContext frame;
  frame.setNumTilesInAtlasFrame(1);
  frame.setAtlasFrameWidth(640);
  frame.setAtlasFrameHeight(480);
  EXPECT_EQ(frame.getNumTilesInAtlasFrame(), 1);
  PCCTileContext& tile = frame.getTile(0);
  EXPECT_EQ(tile.getWidth(), 640);
  EXPECT_EQ(tile.getHeight(), 480);
  EXPECT_EQ(&frame.getTile(0), &tile);
  // The reference taken earlier must stay valid and show the new width without a second getTile
  // call.
  frame.setAtlasFrameWidth(320);
  EXPECT_EQ(tile.getWidth(), 320);
  EXPECT_EQ(frame.getAtlasFrameWidth(), 320);
  EXPECT_EQ(frame.getAtlasFrameHeight(), 480);
}

TEST(PCCAtlasFrameContext, SeveralTilesAreDistinctAndRecreatedFresh) {
  PCCAtlasFrameContext frame;
  frame.setAtlasFrameWidth(128);
  frame.setNumTilesInAtlasFrame(3);
  ASSERT_EQ(frame.getNumTilesInAtlasFrame(), 3);
  for (uint16_t i = 0; i < 3; ++i) {
    frame.getTile(i).setTileIndex(i);
    frame.getTile(i).setWidth(static_cast<uint16_t>(10 * (i + 1)));
    frame.getTile(i).setPatchSizeXInfoQuantizer(1);
    frame.getTile(i).getPatches().emplace_back();
  }
  for (uint16_t i = 0; i < 3; ++i) {
    EXPECT_EQ(frame.getTile(i).getTileIndex(), i);
    EXPECT_EQ(frame.getTile(i).getWidth(), 10 * (i + 1));
  }
  EXPECT_NE(&frame.getTile(0), &frame.getTile(1));

  // Setting the same count again still resets the tiles, so a caller has to set it before filling
  // them. The width comes back as 0, not as the frame's 128.
  frame.setNumTilesInAtlasFrame(3);
  for (uint16_t i = 0; i < 3; ++i) {
    const PCCTileContext& tile = frame.getTile(i);
    EXPECT_TRUE(tile.getPatches().empty());
    EXPECT_EQ(tile.getPatchSizeXInfoQuantizer(), 4);
    EXPECT_EQ(tile.getWidth(), 0);
  }
}

TEST(PCCAtlasFrameContext, PartitionsAreCopies) {
  PCCAtlasFrameContext frame;
  std::vector<uint16_t> widths = {64, 64, 32};
  std::vector<uint16_t> positions = {0, 64, 128};
  frame.setPartitionWidths(widths);
  frame.setPartitionHeights({48});
  frame.setPartitionPosXs(positions);
  frame.setPartitionPosYs({0});
  // A context that kept references to the vectors would now return 1 for width 2 and have no
  // position 1.
  widths[2] = 1;
  positions.clear();
  EXPECT_EQ(frame.getPartitionWidth(2), 32);
  EXPECT_EQ(frame.getPartitionPosX(1), 64);
  EXPECT_EQ(frame.getPartitionHeight(0), 48);
  EXPECT_EQ(frame.getPartitionPosY(0), 0);
}

TEST(PCCAtlasFrameContext, AuxiliaryTileStrips) {
  PCCAtlasFrameContext frame;
  frame.setAuxTileWidth(128);
  EXPECT_EQ(frame.getAuxTileWidth(), 128);
  frame.resizeAuxTileHeights(3, 0);
  frame.resizeAuxTileLeftTopYs(3, 0);
  const uint16_t heights[3] = {128, 192, 64};
  for (size_t i = 0; i < 3; ++i) {
    frame.setAuxTileHeight(i, heights[i]);
    // Each top is the sum of the heights above: 0, 128, then 128 + 192 = 320. The last height has
    // no strip below it, so the guard keeps the write inside the three entries.
    if (i + 1 < 3) {
      frame.setAuxTileLeftTopY(i + 1, static_cast<uint16_t>(frame.getAuxTileLeftTopY(i) + heights[i]));
    }
  }
  EXPECT_EQ(frame.getAuxTileLeftTopYs(), (std::vector<uint16_t>{0, 128, 320}));
  EXPECT_EQ(frame.getAuxTileHeight(1), 192);
  // Growing keeps the entries and fills the new ones.
  frame.resizeAuxTileHeights(5, 7);
  EXPECT_EQ(frame.getAuxTileHeights(), (std::vector<uint16_t>{128, 192, 64, 7, 7}));
}

}  // namespace
}  // namespace pcc
