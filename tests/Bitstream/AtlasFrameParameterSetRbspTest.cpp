/*
 * Tests the tile information and the parameter set directly, with no bitstream involved. The
 * layout tests set the flags and partition counts first, then call computePartitionLayout with a
 * frame size and the signalled sizes, and read the result through the getters. The remaining tests
 * cover the lookup of a tile by id, the per-tile lists and the values of a newly built object.
 */
#include "Bitstream/AtlasFrameParameterSetRbsp.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bitstream/AtlasSequenceParameterSetRbsp.h"

namespace pcc {
namespace {

using Sizes = std::vector<uint16_t>;

// The counts are given apart from the size lists, so a case can make them disagree, such as 200
// columns with only 128 widths. Input sizes are in units of 64 samples, expected ones in samples.
struct LayoutCase {
  std::string name;
  bool singleTile;
  bool uniform;
  uint16_t width;
  uint16_t height;
  uint32_t columns;
  uint32_t rows;
  Sizes colsWidth64;
  Sizes rowsHeight64;
  // The signalled sizes must leave at least one sample for the last column and row. Widths {2, 3}
  // take 128 + 192 = 320 samples, so a frame of 320 is refused while one of 1000 is accepted.
  bool ok;
  // Expected layout (all empty when the layout is refused).
  Sizes widths;
  Sizes posXs;
  Sizes heights;
  Sizes posYs;
};

// Lets GoogleTest print a failing case by name.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

AtlasSequenceParameterSetRbsp aspsOfSize(uint16_t width, uint16_t height) {
  AtlasSequenceParameterSetRbsp asps(0);
  asps.setFrameWidth(width);
  asps.setFrameHeight(height);
  return asps;
}

// Instantiated twice, with accepted and with refused layouts, and both go through the same body.
class PartitionLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(PartitionLayout, WidthsHeightsAndPositions) {
  const LayoutCase& c = GetParam();
  AtlasFrameTileInformation afti;
  afti.setSingleTileInAtlasFrameFlag(c.singleTile);
  afti.setUniformPartitionSpacingFlag(c.uniform);
  // The counts have to be in place before computePartitionLayout, which takes only the frame and
  // the sizes as arguments.
  afti.setNumPartitionColumns(c.columns);
  afti.setNumPartitionRows(c.rows);
  // This does not stop the test on a mismatch, and the getters are compared for refused layouts
  // too, where all four lists must be empty.
  EXPECT_EQ(afti.computePartitionLayout(aspsOfSize(c.width, c.height), c.colsWidth64, c.rowsHeight64), c.ok);
  EXPECT_EQ(afti.getPartitionWidths(), c.widths);
  EXPECT_EQ(afti.getPartitionPosXs(), c.posXs);
  EXPECT_EQ(afti.getPartitionHeights(), c.heights);
  EXPECT_EQ(afti.getPartitionPosYs(), c.posYs);
}

// 129 explicit columns, the most the parser's 128 signalled widths allow.
LayoutCase widestExplicitLayout() {
  // The frame is exactly 129 * 64 = 8256 samples wide, so the unsignalled last column also comes
  // out at 64.
  LayoutCase c{"explicit_129_columns", false, false, 129 * 64, 64, 129, 1, Sizes(128, 1), {}, true, {}, {}, {64}, {0}};
  for (uint16_t i = 0; i < 129; ++i) {
    c.widths.push_back(64);
    // The last position is 128 * 64 = 8192, well within 16 bits.
    c.posXs.push_back(static_cast<uint16_t>(i * 64));
  }
  return c;
}

// The last column and row take the remainder, and their sizes are not read from the lists. That is
// why a uniform 1 x 1 grid accepts a width of 1000 units and a height of 0. In the largest frame,
// 1023 * 64 = 65472 leaves a last column of 63 samples, and the second row's 65471 still fits 16
// bits.
INSTANTIATE_TEST_SUITE_P(
    Valid, PartitionLayout,
    testing::Values(
        LayoutCase{"single_tile_ignores_arrays", true, true, 1280, 720, 1, 1, {9}, {9}, true,
                   {1280}, {0}, {720}, {0}},
        LayoutCase{"uniform_1280_in_five", false, true, 1280, 512, 5, 2, {4}, {4}, true,
                   {256, 256, 256, 256, 256}, {0, 256, 512, 768, 1024}, {256, 256}, {0, 256}},
        LayoutCase{"uniform_last_takes_remainder", false, true, 1000, 300, 3, 2, {4}, {2}, true,
                   {256, 256, 488}, {0, 256, 512}, {128, 172}, {0, 128}},
        LayoutCase{"explicit_three_columns", false, false, 1000, 400, 3, 1, {2, 3}, {}, true,
                   {128, 192, 680}, {0, 128, 320}, {400}, {0}},
        LayoutCase{"explicit_one_by_one_is_whole_frame", false, false, 640, 480, 1, 1, {}, {}, true,
                   {640}, {0}, {480}, {0}},
        LayoutCase{"uniform_one_by_one_ignores_arrays", false, true, 640, 480, 1, 1, {1000}, {0}, true,
                   {640}, {0}, {480}, {0}},
        LayoutCase{"largest_frame", false, false, 65535, 65535, 2, 2, {1023}, {1}, true,
                   {65472, 63}, {0, 65472}, {64, 65471}, {0, 64}},
        widestExplicitLayout()),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// Layouts with no valid partitions are refused, without dividing by zero or
// wrapping 16-bit sizes, and leave no layout behind.
INSTANTIATE_TEST_SUITE_P(
    Refused, PartitionLayout,
    testing::Values(
        LayoutCase{"no_columns", false, false, 640, 480, 0, 1, {}, {}, false, {}, {}, {}, {}},
        LayoutCase{"no_rows", false, true, 640, 480, 1, 0, {}, {4}, false, {}, {}, {}, {}},
        LayoutCase{"single_tile_without_columns", true, true, 640, 480, 0, 1, {}, {}, false, {}, {}, {}, {}},
        LayoutCase{"sizes_sum_to_frame", false, false, 320, 64, 3, 1, {2, 3}, {}, false, {}, {}, {}, {}},
        LayoutCase{"sizes_pass_frame", false, false, 300, 64, 3, 1, {2, 3}, {}, false, {}, {}, {}, {}},
        LayoutCase{"rows_pass_frame", false, false, 640, 100, 1, 2, {}, {2}, false, {}, {}, {}, {}},
        LayoutCase{"uniform_wider_than_frame", false, true, 200, 64, 2, 1, {4}, {1}, false, {}, {}, {}, {}},
        LayoutCase{"explicit_zero_width", false, false, 640, 64, 2, 1, {0}, {}, false, {}, {}, {}, {}},
        LayoutCase{"uniform_zero_width", false, true, 640, 64, 2, 1, {0}, {1}, false, {}, {}, {}, {}},
        LayoutCase{"width_wrapping_16_bits", false, false, 65535, 64, 2, 1, {1024}, {}, false, {}, {}, {}, {}},
        LayoutCase{"more_columns_than_sizes", false, false, 65535, 64, 200, 1, Sizes(128, 1), {}, false,
                   {}, {}, {}, {}},
        LayoutCase{"huge_uniform_count", false, true, 1000, 64, 0x80000000u, 1, {1}, {1}, false, {}, {}, {}, {}},
        LayoutCase{"empty_frame", false, false, 0, 64, 1, 1, {}, {}, false, {}, {}, {}, {}},
        LayoutCase{"uniform_without_sizes", false, true, 640, 64, 2, 1, {}, {}, false, {}, {}, {}, {}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

TEST(PartitionLayout, RefusedLayoutClearsAnEarlierOne) {
  AtlasFrameTileInformation afti;
  // Uniform spacing is the default, so the width of 4 units gives columns of 256 and 640 - 256 =
  // 384 samples. In the later frame of 256 the first column takes everything and the second would
  // be empty.
  afti.setNumPartitionColumns(2);
  afti.setNumPartitionRows(1);
  const Sizes cols{4};
  const Sizes rows{1};
  ASSERT_TRUE(afti.computePartitionLayout(aspsOfSize(640, 64), cols, rows));
  ASSERT_EQ(afti.getPartitionWidths().size(), 2u);
  // The same tile information against a frame too narrow for its columns.
  EXPECT_FALSE(afti.computePartitionLayout(aspsOfSize(256, 64), cols, rows));
  // Stale lists here would describe the earlier, wider frame, so a failed call has to empty them
  // and not merely return false.
  EXPECT_TRUE(afti.getPartitionWidths().empty());
  EXPECT_TRUE(afti.getPartitionPosXs().empty());
  EXPECT_TRUE(afti.getPartitionHeights().empty());
  EXPECT_TRUE(afti.getPartitionPosYs().empty());
}

// The id is wider than the 16 bits a tile stores, so out-of-range ids can be looked up. An index
// equal to the tile count means that no tile has the id.
struct TileIdCase {
  uint32_t id;
  uint32_t index;
};

AtlasFrameTileInformation tilesWithIds(const std::vector<uint16_t>& ids, uint8_t idLength) {
  AtlasFrameTileInformation afti;
  afti.setNumTilesInAtlasFrame(static_cast<uint32_t>(ids.size()));
  afti.setSignalledTileIdLength(idLength);
  // The list must be allocated before it is filled, since allocating sets its size and resets its
  // entries to 0.
  afti.allocateTileId(ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    afti.setTileId(i, ids[i]);
  }
  return afti;
}

TEST(AtlasFrameTileInformation, TileIndexFromId) {
  // For ids {7, 3}, id 3 is found at index 1, while id 0 gives 2, the tile count. With {4, 4} the
  // search stops at the first match, index 0. A default object has one tile with id 0, so id 1
  // gives 1.
  const struct {
    const char* name;
    AtlasFrameTileInformation afti;
    std::vector<TileIdCase> cases;
  } tables[] = {
      // An id is compared in full: 65543 is not id 7 cut to 16 bits.
      {"signalled", tilesWithIds({7, 3}, 8), {{3, 1}, {7, 0}, {0, 2}, {65536 + 7, 2}}},
      {"not_signalled", tilesWithIds({0, 1, 2}, 0), {{0, 0}, {1, 1}, {2, 2}, {5, 3}}},
      {"duplicates_take_first", tilesWithIds({4, 4}, 4), {{4, 0}, {5, 2}}},
      {"default_single_tile", AtlasFrameTileInformation(), {{0, 0}, {1, 1}}},
  };
  for (const auto& table : tables) {
    for (const TileIdCase& c : table.cases) {
      EXPECT_EQ(table.afti.getTileIndexFromId(c.id), c.index) << table.name << " id " << c.id;
    }
  }
}

TEST(AtlasFrameTileInformation, AuxiliaryRowHeightIsZeroOutsideItsList) {
  AtlasFrameTileInformation afti;
  // Nothing has been allocated yet, so every index is outside the list.
  for (size_t tile = 0; tile < 4; ++tile) {
    EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(tile), 0) << tile;
  }
  afti.allocateAuxiliaryVideoTileRowHeight(2);
  afti.setAuxiliaryVideoTileRowHeight(0, 5);
  afti.setAuxiliaryVideoTileRowHeight(1, 6);
  EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(0), 5);
  EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(1), 6);
  // The tile count that getTileIndexFromId answers for an unknown id.
  EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(2), 0);
}

// Fills the lists with 9 and then allocates shorter ones. A plain vector resize would keep the old
// leading values, so any 9 that survives shows that the entries were not reset.
TEST(AtlasFrameTileInformation, AllocateReplacesFilledLists) {
  AtlasFrameTileInformation afti;
  afti.allocateTilePartitions(5);
  afti.allocateAuxiliaryVideoTileRowHeight(5);
  afti.allocateTileId(5);
  for (size_t i = 0; i < 5; ++i) {
    afti.setTopLeftPartitionIdx(i, 9);
    afti.setBottomRightPartitionColumnOffset(i, 9);
    afti.setBottomRightPartitionRowOffset(i, 9);
    afti.setAuxiliaryVideoTileRowHeight(i, 9);
    afti.setTileId(i, 9);
  }
  // Three different lengths, so each loop below has to follow the size of its own list.
  afti.allocateTilePartitions(3);
  afti.allocateAuxiliaryVideoTileRowHeight(2);
  afti.allocateTileId(4);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(afti.getTopLeftPartitionIdx(i), 0);
    EXPECT_EQ(afti.getBottomRightPartitionColumnOffset(i), 0);
    EXPECT_EQ(afti.getBottomRightPartitionRowOffset(i), 0);
  }
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(afti.getTileId(i), 0);
  }
  EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(0), 0);
  EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(1), 0);
  EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(2), 0);  // past the new end
}

TEST(AtlasFrameParameterSetRbsp, Defaults) {
  const AtlasFrameParameterSetRbsp afps(3);
  const AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
  // Flags and small integers widen to uint32_t, which lets one table and one loop cover them all.
  // The size needs a cast because narrowing is not allowed inside braces.
  const struct {
    const char* name;
    uint32_t actual;
    uint32_t expected;
  } defaults[] = {
      {"afps id", afps.getAtlasFrameParameterSetId(), 3},
      {"asps id", afps.getAtlasSequenceParameterSetId(), 0},
      {"num ref idx default active", afps.getNumRefIdxDefaultActive(), 0},
      {"lod mode", afps.getLodModeEnabledFlag(), 0},
      {"raw 3d offset explicit", afps.getRaw3DOffsetBitCountExplicitModeFlag(), 0},
      {"single tile", afti.getSingleTileInAtlasFrameFlag(), 0},
      {"uniform spacing", afti.getUniformPartitionSpacingFlag(), 1},
      {"signalled tile id flag", afti.getSignalledTileIdFlag(), 0},
      {"columns", afti.getNumPartitionColumns(), 1},
      {"rows", afti.getNumPartitionRows(), 1},
      {"tiles", afti.getNumTilesInAtlasFrame(), 1},
      {"tile id 0", afti.getTileId(0), 0},
      {"aux row width", afti.getAuxiliaryVideoTileRowWidth(), 0},
      {"layout columns", static_cast<uint32_t>(afti.getPartitionWidths().size()), 0},
  };
  for (const auto& d : defaults) {
    EXPECT_EQ(d.actual, d.expected) << d.name;
  }
}

}  // namespace
}  // namespace pcc
