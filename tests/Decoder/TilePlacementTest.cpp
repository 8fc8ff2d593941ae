// Tile placement of atlas frames (tile rectangles, auxiliary strips) and the
// PLR mode list, over parameter sets made by the atlas writer.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AtlasWriter.h"
#include "Common/PCCDecodingContext.h"
#include "Decoder/PCCPatchFrameData.h"

namespace pcc {
namespace {

// Checks where atlas tiles land in a frame, which layouts are refused, and how the list of PLR
// modes is built. A fixture writes parameter sets, copies them into a decoding context and gives
// the V3C parameter set the same frame size. A test may then alter the stored sets before it calls
// place(), which runs placeTilesInFrame and keeps the printed text for checks on error messages.
// Results are read back from the frame context that was placed. The PLR tests use the same stores
// but call buildPlrModeList directly and compare a copy of the context's list.
struct Rect {
  uint16_t x, y, width, height;
};

// A decoding context holding the writer's parameter sets, a V3C parameter set
// of the ASPS's frame size and frameCount fresh atlas frame contexts, with a
// header naming frame parameter set 0.
struct PlacementFixture {
  // The video frame size is taken from the ASPS once, here. A test that later changes only one of
  // the two sizes makes them differ, which is how the cutting and refusal cases are reached.
  PlacementFixture(const AtlasSequenceParameterSetRbsp& asps, const test::AfpsDesc& afps, uint32_t frameCount = 1) {
    writer.asps(asps);
    writer.afps(afps);
    writer.copyParameterSetsTo(context);
    V3CParameterSet& parameterSet = context.addVps();
    parameterSet.setFrameWidth(asps.getFrameWidth());
    parameterSet.setFrameHeight(asps.getFrameHeight());
    // An EXPECT is used because the ASSERT macros return from the enclosing function, which a
    // constructor does not allow. A failure here is therefore reported, but the test body still
    // runs.
    EXPECT_TRUE(context.initAtlasFrameContexts(frameCount));
  }
  // Needs a non-empty list, so it must not be called once a test has cleared the V3C parameter
  // sets.
  V3CParameterSet& vps() { return context.getVpsList().front(); }
  bool place(uint16_t frameIndex = 0) {
    // Flushing first keeps text already buffered by earlier output from ending up in the capture,
    // where it would mix with the messages the tests search for.
    fflush(stdout);
    testing::internal::CaptureStdout();  // the debug configuration prints one line per tile
    const bool placed = placeTilesInFrame(context, frameIndex, header);
    // Each call replaces the text of the one before, so out describes the latest placement only.
    out = testing::internal::GetCapturedStdout();
    return placed;
  }
  // Returns the stored information by reference: edits made through it before place() change what
  // is laid out. It follows the pointer for frame parameter set 0 unchecked, so that set has to
  // exist.
  AtlasFrameTileInformation& afti() { return context.getAtlasFrameParameterSet(0)->getAtlasFrameTileInformation(); }
  PCCAtlasFrameContext& frame(size_t i = 0) { return context.getAtlasFrameContext(i); }

  test::AtlasWriter writer;
  PCCDecodingContext context;
  AtlasTileHeader header;
  std::string out;
};

// One layout with the rectangles expected from it, listed in tile order and measured in samples.
// The name becomes part of the test name, so it must be unique and hold only letters, digits and
// underscores.
struct LayoutCase {
  const char* name;
  uint16_t frameWidth, frameHeight;
  test::TileLayoutDesc layout;
  std::vector<Rect> tiles;
};

class TileLayout : public testing::TestWithParam<LayoutCase> {};

// The tile count is asserted before the loop because the loop indexes the frame's tiles by the
// expected list.
TEST_P(TileLayout, PlacesEveryTileOfTheFrame) {
  const LayoutCase& c = GetParam();
  PlacementFixture fixture(test::makeAsps(c.frameWidth, c.frameHeight), test::AfpsDesc{.tiles = c.layout});
  ASSERT_TRUE(fixture.place());
  PCCAtlasFrameContext& frame = fixture.frame();
  EXPECT_EQ(frame.getAtlasFrameWidth(), c.frameWidth);
  EXPECT_EQ(frame.getAtlasFrameHeight(), c.frameHeight);
  ASSERT_EQ(frame.getNumTilesInAtlasFrame(), c.tiles.size());
  for (size_t i = 0; i < c.tiles.size(); ++i) {
    SCOPED_TRACE(i);
    const PCCTileContext& tile = frame.getTile(i);
    EXPECT_EQ(tile.getLeftTopXInFrame(), c.tiles[i].x);
    EXPECT_EQ(tile.getLeftTopYInFrame(), c.tiles[i].y);
    EXPECT_EQ(tile.getWidth(), c.tiles[i].width);
    EXPECT_EQ(tile.getHeight(), c.tiles[i].height);
  }
  // The partition vectors travel with the frame.
  const AtlasFrameTileInformation& afti = fixture.afti();
  for (size_t k = 0; k < afti.getPartitionWidths().size(); ++k) {
    EXPECT_EQ(frame.getPartitionWidth(k), afti.getPartitionWidth(k));
    EXPECT_EQ(frame.getPartitionPosX(k), afti.getPartitionPosX(k));
  }
  for (size_t k = 0; k < afti.getPartitionHeights().size(); ++k) {
    EXPECT_EQ(frame.getPartitionHeight(k), afti.getPartitionHeight(k));
    EXPECT_EQ(frame.getPartitionPosY(k), afti.getPartitionPosY(k));
  }
}

using Tile = test::TileLayoutDesc::Tile;

// A Tile gives its top-left partition, counted row by row, then how many further columns and rows
// it covers. In ExplicitSpacing the columns are 64, 128 and 64 wide, so Tile{0, 1, 0} spans 64 +
// 128 = 192 samples, and Tile{3, 1, 0} starts at partition 3, which is column 0 of row 1, hence
// (0,64).
INSTANTIATE_TEST_SUITE_P(
    Layouts, TileLayout,
    testing::Values(
        LayoutCase{"SingleTile", 200, 136, {}, {{0, 0, 200, 136}}},
        // 2 x 2 grid of 64 x 64 partitions; the tile spans column 1 and both rows.
        LayoutCase{"UniformGridTileOverTwoRows",
                   128,
                   128,
                   {.singleTile = false, .singlePartitionPerTile = false, .tiles = {Tile{1, 0, 1}}},
                   {{64, 0, 64, 128}}},
        // One tile per partition: the last column and row take the rest of the frame.
        LayoutCase{"UniformOneTilePerPartition",
                   160,
                   128,
                   {.singleTile = false},
                   {{0, 0, 64, 64}, {64, 0, 96, 64}, {0, 64, 64, 64}, {64, 64, 96, 64}}},
        // Explicit columns of 64 and 128 samples (the last takes 64), rows of 64 and 64.
        LayoutCase{"ExplicitSpacing",
                   256,
                   128,
                   {.singleTile = false,
                    .uniformSpacing = false,
                    .columnWidths64 = {1, 2},
                    .rowHeights64 = {1},
                    .singlePartitionPerTile = false,
                    .tiles = {Tile{0, 1, 0}, Tile{2, 0, 1}, Tile{3, 1, 0}}},
                   {{0, 0, 192, 64}, {192, 0, 64, 128}, {0, 64, 192, 64}}},
        // Signalled ids 5 and 9 still name slots 0 and 1, laid out from entries 0 and 1.
        LayoutCase{"SignalledTileIds",
                   128,
                   64,
                   {.singleTile = false, .signalledTileIdLength = 4, .tileIds = {5, 9}},
                   {{0, 0, 64, 64}, {64, 0, 64, 64}}}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// The tile covers all four 64 x 64 partitions, 128 x 128 in total. Only the ASPS is shrunk
// afterwards, so the tile is cut to 100 x 90 while the video frame stays at 128 x 128 and gives no
// reason to refuse it.
TEST(TilePlacement, TileReachingPastTheFrameEdgeIsCutThere) {
  test::TileLayoutDesc layout{.singleTile = false, .singlePartitionPerTile = false, .tiles = {Tile{0, 1, 1}}};
  PlacementFixture fixture(test::makeAsps(128, 128), test::AfpsDesc{.tiles = layout});
  // A frame smaller than the partitions were laid out for.
  fixture.context.getAtlasSequenceParameterSet(0)->setFrameWidth(100);
  fixture.context.getAtlasSequenceParameterSet(0)->setFrameHeight(90);
  ASSERT_TRUE(fixture.place());
  const PCCTileContext& tile = fixture.frame().getTile(0);
  EXPECT_EQ(tile.getWidth(), 100);
  EXPECT_EQ(tile.getHeight(), 90);
}

TEST(TilePlacement, AuxiliaryStripsAreStackedInTileOrder) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(192, 64);
  asps.setAuxiliaryVideoEnabledFlag(1);
  // Widths and heights are given in units of 64 samples: 3 becomes 192, and {2, 3, 1} becomes 128,
  // 192 and 64. Each top is the sum of the heights before it: 0, 128, then 128 + 192 = 320. The
  // 192-wide frame has three partitions and so three tiles, one per strip.
  test::TileLayoutDesc layout{.singleTile = false, .auxiliaryVideoTileRowWidth = 3,
                              .auxiliaryVideoTileRowHeights = {2, 3, 1}};
  PlacementFixture fixture(asps, test::AfpsDesc{.tiles = layout}, 2);
  ASSERT_TRUE(fixture.place(1));
  PCCAtlasFrameContext& frame = fixture.frame(1);
  EXPECT_EQ(frame.getAuxTileWidth(), 192);
  EXPECT_EQ(frame.getAuxTileHeights(), (std::vector<uint16_t>{128, 192, 64}));
  EXPECT_EQ(frame.getAuxTileLeftTopYs(), (std::vector<uint16_t>{0, 128, 320}));
  // The other frame is untouched.
  EXPECT_EQ(fixture.frame(0).getNumTilesInAtlasFrame(), 0);
}

// Takes the single-tile path, where no partition grid is described, yet the strip sizes are still
// scaled by 64: a height of 4 gives 256.
TEST(TilePlacement, SingleTileFrameHasOneAuxiliaryStrip) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(64, 64);
  asps.setAuxiliaryVideoEnabledFlag(1);
  PlacementFixture fixture(asps, test::AfpsDesc{.tiles = {.auxiliaryVideoTileRowWidth = 1,
                                                          .auxiliaryVideoTileRowHeights = {4}}});
  ASSERT_TRUE(fixture.place());
  EXPECT_EQ(fixture.frame().getAuxTileWidth(), 64);
  EXPECT_EQ(fixture.frame().getAuxTileHeights(), (std::vector<uint16_t>{256}));
  EXPECT_EQ(fixture.frame().getAuxTileLeftTopYs(), (std::vector<uint16_t>{0}));
}

// Two tiles are placed here, so a strip added per tile regardless of the auxiliary video flag
// would show up as entries in these lists.
TEST(TilePlacement, WithoutAuxiliaryVideoTheStripsStayEmpty) {
  PlacementFixture fixture(test::makeAsps(128, 64), test::AfpsDesc{.tiles = {.singleTile = false}});
  ASSERT_TRUE(fixture.place());
  EXPECT_TRUE(fixture.frame().getAuxTileHeights().empty());
  EXPECT_TRUE(fixture.frame().getAuxTileLeftTopYs().empty());
}

// Layouts the parser refuses, reached through hand-made stores: the frame is
// refused instead of being laid out from values outside their lists.
TEST(TilePlacement, RefusesLayoutsOutsideTheirLists) {
  // On a 128 x 128 frame this is a 2 x 2 grid with partitions 0 to 3. From partition 0 a column or
  // row offset may be at most 1, so the index 4 and the offsets of 2 below are the first values
  // out of range.
  const test::TileLayoutDesc grid{.singleTile = false, .singlePartitionPerTile = false, .tiles = {Tile{0, 0, 0}}};
  struct Case {
    const char* name;
    // Runs after the fixture has stored a valid layout and before place(), so the bad value goes
    // straight into the context without passing through the writer.
    void (*spoil)(PlacementFixture&);
  };
  const Case cases[] = {
      {"top-left partition past the grid", [](PlacementFixture& f) { f.afti().setTopLeftPartitionIdx(0, 4); }},
      {"column offset past the grid", [](PlacementFixture& f) { f.afti().setBottomRightPartitionColumnOffset(0, 2); }},
      {"row offset past the grid", [](PlacementFixture& f) { f.afti().setBottomRightPartitionRowOffset(0, 2); }},
      {"tile starting at the frame edge",
       [](PlacementFixture& f) {
         // Partition 1 starts at x = 64. With the frame cut to 64 wide, no column of the tile is
         // left, so it is refused rather than cut to a width of zero.
         f.afti().setTopLeftPartitionIdx(0, 1);
         f.context.getAtlasSequenceParameterSet(0)->setFrameWidth(64);
       }},
      {"frame parameter set missing", [](PlacementFixture& f) { f.header.setAtlasFrameParameterSetId(3); }},
      {"sequence parameter set missing",
       [](PlacementFixture& f) { f.context.getAtlasFrameParameterSet(0)->setAtlasSequenceParameterSetId(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture for each case, since spoiling changes the stored sets and would carry over
    // into the next one.
    PlacementFixture fixture(test::makeAsps(128, 128), test::AfpsDesc{.tiles = grid});
    c.spoil(fixture);
    EXPECT_FALSE(fixture.place());
  }
  // The layout is left valid and only one frame context exists, so the index alone can cause this
  // refusal.
  PlacementFixture fixture(test::makeAsps(128, 128), test::AfpsDesc{.tiles = grid});
  EXPECT_FALSE(fixture.place(1)) << "frame index past the group";
}

// Tiles lie inside the frame the videos carry and do not overlap, so a frame
// holds no more tiles than it has 64-sample partition cells; past that the
// frame is refused, before the tiles exist when it is their count.
TEST(TilePlacement, RefusesLayoutsTheVideoFrameCannotHold) {
  const test::TileLayoutDesc twoColumns{.singleTile = false};  // 64-sample partitions, one tile each
  // The first tile covers partitions 0 and 1 and the second covers partition 1 again.
  const test::TileLayoutDesc overlapping{.singleTile = false, .singlePartitionPerTile = false,
                                         .tiles = {Tile{0, 1, 0}, Tile{1, 0, 0}}};
  struct Case {
    const char* name;
    uint16_t aspsWidth, aspsHeight;
    test::TileLayoutDesc layout;
    uint16_t vpsWidth, vpsHeight;
    // Looked for as a part of the captured output, so other printed lines do not matter, but the
    // wording and numbers must match the decoder's message exactly.
    const char* message;
    bool placedInItsOwnFrame;  // with a video frame of the atlas frame's size
  };
  // The sizes are chosen so that each case meets its own check. Three tiles exceed the two cells
  // of a 128x64 frame. A 100x64 frame must still count as two cells, its second one partial, or
  // the two tiles would be refused by count before tile 1, which ends at 128, is found to lie
  // outside.
  const Case cases[] = {
      {"single tile wider than the video frame", 128, 64, {}, 64, 64,
       "ERROR: tile 0 at (0,0) of 128x64 lies outside the 64x64 frame\n", true},
      {"single tile taller than the video frame", 64, 128, {}, 64, 127,
       "ERROR: tile 0 at (0,0) of 64x128 lies outside the 64x127 frame\n", true},
      {"more tiles than partition cells", 192, 64, twoColumns, 128, 64,
       "ERROR: 3 tiles do not fit in the 128x64 frame\n", true},
      {"tile reaching past the video frame", 128, 64, twoColumns, 100, 64,
       "ERROR: tile 1 at (64,0) of 64x64 lies outside the 100x64 frame\n", true},
      {"tiles sharing a partition", 128, 64, overlapping, 128, 64, "ERROR: tile 1 overlaps an earlier tile\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PlacementFixture fixture(test::makeAsps(c.aspsWidth, c.aspsHeight), test::AfpsDesc{.tiles = c.layout});
    fixture.vps().setFrameWidth(c.vpsWidth);
    fixture.vps().setFrameHeight(c.vpsHeight);
    EXPECT_FALSE(fixture.place());
    EXPECT_NE(fixture.out.find(c.message), std::string::npos) << fixture.out;
    // Only the count check is held to leaving the frame without tiles; the other messages concern
    // the position of a particular tile.
    if (std::string(c.message).find("do not fit") != std::string::npos) {
      EXPECT_EQ(fixture.frame().getNumTilesInAtlasFrame(), 0) << "tiles made before the count was checked";
    }
  }
  // The same layouts in frames of their own size.
  for (const Case& c : cases) {
    // The fixture's default video size equals the atlas size, so the first four layouts now
    // succeed, which shows that the video size caused their refusal. The overlapping one still
    // fails because no frame size cures it.
    SCOPED_TRACE(c.name);
    PlacementFixture fixture(test::makeAsps(c.aspsWidth, c.aspsHeight), test::AfpsDesc{.tiles = c.layout});
    EXPECT_EQ(fixture.place(), c.placedInItsOwnFrame) << fixture.out;
  }
  // Without a V3C parameter set there is no frame to hold the tiles.
  PlacementFixture fixture(test::makeAsps(64, 64), test::AfpsDesc{});
  fixture.context.getVpsList().clear();
  EXPECT_FALSE(fixture.place());
}

TEST(TilePlacement, RefusesAuxiliaryStripsPastSixteenBits) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(128, 64);
  asps.setAuxiliaryVideoEnabledFlag(1);
  {
    // 1000 * 64 + 24 * 64 = 65536, one more than 16 bits can hold.
    PlacementFixture fixture(asps, test::AfpsDesc{.tiles = {.singleTile = false,
                                                            .auxiliaryVideoTileRowHeights = {1000, 24}}});
    EXPECT_FALSE(fixture.place()) << "strip tops wrap";
  }
  {
    // 1024 * 64 = 65536 is again one too many; the strips are kept small so that only the width
    // can be at fault.
    PlacementFixture fixture(asps, test::AfpsDesc{.tiles = {.singleTile = false,
                                                            .auxiliaryVideoTileRowWidth = 1024,
                                                            .auxiliaryVideoTileRowHeights = {1, 1}}});
    EXPECT_FALSE(fixture.place()) << "row width past 16 bits";
  }
  {
    // The largest multiples of 64 that fit: the width is 1023 * 64 = 65472, and the heights add up
    // to the same 1000 + 23 = 1023 units.
    PlacementFixture fixture(asps, test::AfpsDesc{.tiles = {.singleTile = false,
                                                            .auxiliaryVideoTileRowWidth = 1023,
                                                            .auxiliaryVideoTileRowHeights = {1000, 23}}});
    EXPECT_TRUE(fixture.place()) << "strips that end at the 16-bit limit";
  }
}

// ---- PLR mode list ------------------------------------------------------------

std::vector<PLRMode> modeList(PCCDecodingContext& context) {
  // Copies the list, so the result stays usable after the context rebuilds its own. A null pointer
  // from the context is read as an empty list.
  const PLRMode* modes = context.getPlrModes();
  return modes == nullptr ? std::vector<PLRMode>{} : std::vector<PLRMode>(modes, modes + context.getPlrModeCount());
}

void expectMode(const PLRMode& mode, uint8_t interpolate, uint8_t filling, uint8_t minimumDepth, uint8_t neighbour) {
  EXPECT_EQ(mode.m_interpolateFlag, interpolate);
  EXPECT_EQ(mode.m_fillingFlag, filling);
  EXPECT_EQ(mode.m_minimumDepth, minimumDepth);
  EXPECT_EQ(mode.m_neighbourMinus1, neighbour);
}

// The default mode takes index 0, so mode i of the map is found at index i + 1, and three modes
// give four entries.
TEST(PlrModeList, DefaultModeFirstThenTheModesOfMapZero) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(64, 64);
  asps.setPlrEnabledFlag(1);
  test::setPlrMap(asps, 0, {PLRMode(1, 0, 2, 3), PLRMode(0, 1, 0, 0), PLRMode(1, 1, 1, 1)}, 4);
  PlacementFixture fixture(asps, test::AfpsDesc{});
  buildPlrModeList(fixture.context);
  const std::vector<PLRMode> modes = modeList(fixture.context);
  ASSERT_EQ(modes.size(), 4u);
  expectMode(modes[0], 0, 0, 0, 1);
  expectMode(modes[1], 1, 0, 2, 3);
  expectMode(modes[2], 0, 1, 0, 0);
  expectMode(modes[3], 1, 1, 1, 1);
}

TEST(PlrModeList, IsRebuiltForEveryGroup) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(64, 64);
  PlacementFixture fixture(asps, test::AfpsDesc{});
  for (int group = 0; group < 3; ++group) {
    // Repeated calls on the same context must not append: if they did, three default modes would
    // remain instead of one.
    buildPlrModeList(fixture.context);
  }
  std::vector<PLRMode> modes = modeList(fixture.context);
  ASSERT_EQ(modes.size(), 1u);
  expectMode(modes[0], 0, 0, 0, 1);

  // A group with PLR, then one without: nothing of the first stays.
  AtlasSequenceParameterSetRbsp& stored = *fixture.context.getAtlasSequenceParameterSet(0);
  // The set is edited in place in the context, so the next build sees the change. Two modes plus
  // the default make 3.
  stored.setPlrEnabledFlag(1);
  test::setPlrMap(stored, 0, {PLRMode(1, 1, 0, 0), PLRMode(0, 0, 1, 0)}, 1);
  buildPlrModeList(fixture.context);
  EXPECT_EQ(fixture.context.getPlrModeCount(), 3u);
  // Only the flag is turned off; the two modes stay in the stored map, so the count can drop back
  // to 1 only if the flag decides.
  stored.setPlrEnabledFlag(0);
  buildPlrModeList(fixture.context);
  modes = modeList(fixture.context);
  ASSERT_EQ(modes.size(), 1u);
  expectMode(modes[0], 0, 0, 0, 1);
}

// Only set 1 has PLR, and the frame parameter set refers to set 1. Following that reference would
// give two modes; reading set 0 gives the default alone. The fixture takes a single ASPS, so the
// context is filled by hand here.
TEST(PlrModeList, TakesSequenceParameterSetZeroWhateverTheFramesUse) {
  AtlasSequenceParameterSetRbsp first = test::makeAsps(64, 64, 0);
  AtlasSequenceParameterSetRbsp second = test::makeAsps(64, 64, 1);
  second.setPlrEnabledFlag(1);
  test::setPlrMap(second, 0, {PLRMode(1, 0, 0, 0)}, 1);
  test::AtlasWriter writer;
  writer.asps(first);
  writer.asps(second);
  writer.afps(test::AfpsDesc{.aspsId = 1});
  PCCDecodingContext context;
  writer.copyParameterSetsTo(context);
  buildPlrModeList(context);
  EXPECT_EQ(context.getPlrModeCount(), 1u);
}

}  // namespace
}  // namespace pcc
