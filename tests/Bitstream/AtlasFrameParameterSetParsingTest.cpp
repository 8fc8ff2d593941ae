/*
 * Checks that an atlas frame parameter set survives being written and read back, and that sets
 * breaking a limit are refused. Most valid sets start as a TileLayoutDesc, become bits through
 * AtlasWriter and return through PCCBitstreamReader, after which the fields, the derived layout
 * and the number of bits consumed are compared. Other sets are spelled out with BitWriter, so the
 * reader is also measured against bits that AtlasWriter did not produce. Complete sets go through
 * parseAfps, which builds a store with one ASPS for each call.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "AtlasParseFixture.h"
#include "AtlasSyntaxExpect.h"
#include "AtlasWriter.h"
#include "BitWriter.h"

namespace pcc {
namespace {

using test::AtlasWriter;
using test::BitWriter;
using test::ParseOutcome;
using test::TileLayoutDesc;

// The ASPS of a test: frame size, and raw patches with auxiliary video when asked.
AtlasSequenceParameterSetRbsp aspsFor(uint16_t width, uint16_t height, bool auxiliaryVideo = false) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(width, height);
  asps.setRawPatchEnabledFlag(auxiliaryVideo);
  asps.setAuxiliaryVideoEnabledFlag(auxiliaryVideo);
  return asps;
}

// Keeps the parsed set beside the outcome. The tests compare afps only after asserting outcome.ok,
// so none of them relies on its fields after a refused parse.
struct AfpsParse {
  ParseOutcome outcome;
  AtlasFrameParameterSetRbsp afps{0};
};

// Parses an AFPS against a store that holds the given ASPS at position 0.
AfpsParse parseAfps(const std::vector<uint8_t>& bytes, size_t size, const AtlasSequenceParameterSetRbsp& asps) {
  // A new store and reader for each call keep one parse from influencing the next. With a single
  // ASPS at position 0, the parsed set has to name ASPS id 0 to find it.
  PCCHighLevelSyntax store;
  store.addAtlasSequenceParameterSet() = asps;
  PCCBitstreamReader reader;
  AfpsParse result;
  // The size may be smaller than the vector, which is how the truncation test cuts a set short.
  // The lambda fills result.afps by reference.
  result.outcome = test::parseBytes(bytes, size, [&](PCCBitstream& bitstream) {
    return reader.atlasFrameParameterSetRbsp(result.afps, store, bitstream);
  });
  return result;
}

AfpsParse parseAfps(const std::vector<uint8_t>& bytes, const AtlasSequenceParameterSetRbsp& asps) {
  return parseAfps(bytes, bytes.size(), asps);
}

// ---- Tile information ----------------------------------------------------------

struct TileInfoCase {
  std::string name;
  uint16_t width;
  uint16_t height;
  bool auxiliaryVideo;
  // Column and row sizes here are in units of 64 samples, while the expected lists below are in
  // samples: a width of 4 becomes 256.
  TileLayoutDesc layout;
  // The layout in samples and the tile count, by hand.
  std::vector<uint16_t> widths, posXs, heights, posYs;
  uint32_t tiles;
  // Extra checks for one case. The default does nothing, so the test body can call it for every
  // case; calling an empty std::function would throw.
  std::function<void(const AtlasFrameTileInformation&)> more = [](const AtlasFrameTileInformation&) {};
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on failure instead
// of the raw bytes of the struct.
void PrintTo(const TileInfoCase& c, std::ostream* os) { *os << c.name; }

class TileInformationRoundTrip : public testing::TestWithParam<TileInfoCase> {};

TEST_P(TileInformationRoundTrip, LayoutFieldsAndBits) {
  const TileInfoCase& c = GetParam();
  const AtlasSequenceParameterSetRbsp asps = aspsFor(c.width, c.height, c.auxiliaryVideo);
  AtlasWriter writer;
  // The writer gets the same ASPS as the parser's store, so both sides work from one frame size
  // and one set of auxiliary video flags.
  writer.asps(asps);
  const AtlasFrameParameterSetRbsp expected = writer.makeAfps({.tiles = c.layout});
  BitWriter bits;
  writer.writeAfps(bits, expected);
  const AfpsParse parsed = parseAfps(bits.data(), asps);
  ASSERT_TRUE(parsed.outcome.ok);
  // Matching fields alone would not show a reader that stops early or runs past the end, so the
  // exact bit count is compared too.
  EXPECT_EQ(parsed.outcome.bitsConsumed, bits.bitCount());
  test::expectAfpsEq(parsed.afps, expected);
  const AtlasFrameTileInformation& afti = parsed.afps.getAtlasFrameTileInformation();
  // These lists were worked out by hand, so they still catch a mistake that the expected set and
  // the parsed set have in common.
  EXPECT_EQ(afti.getPartitionWidths(), c.widths);
  EXPECT_EQ(afti.getPartitionPosXs(), c.posXs);
  EXPECT_EQ(afti.getPartitionHeights(), c.heights);
  EXPECT_EQ(afti.getPartitionPosYs(), c.posYs);
  EXPECT_EQ(afti.getNumTilesInAtlasFrame(), c.tiles);
  c.more(afti);
}

// The lists leave out the last column and the last row, which take what remains of the frame. For
// a width of 1000, {2, 3} gives 128, 192 and 1000 - 320 = 680 samples. Two empty lists mean one
// column and one row.
TileLayoutDesc explicitLayout(std::vector<uint16_t> columnWidths64, std::vector<uint16_t> rowHeights64) {
  TileLayoutDesc layout;
  layout.singleTile = false;
  layout.uniformSpacing = false;
  layout.columnWidths64 = std::move(columnWidths64);
  layout.rowHeights64 = std::move(rowHeights64);
  return layout;
}

// With uniform spacing the column count is the frame width divided by the column width, rounded
// down, and the last column absorbs the remainder. For 1000 samples and a width of 4 units, 1000 /
// 256 gives 3 columns: 256, 256 and 1000 - 512 = 488. Rows of 5 units split 640 into 2 x 320, so
// there are 3 x 2 = 6 tiles.
const TileInfoCase TILE_INFO_CASES[] = {
    {"SingleTile", 1280, 720, false, {}, {1280}, {0}, {720}, {0}, 1,
     [](const AtlasFrameTileInformation& afti) {
       EXPECT_EQ(afti.getTileId(0), 0);
       // No row heights are present without auxiliary video, and the getter still has to answer 0.
       EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(0), 0);
     }},
    {"UniformSpacingRoundsTheCountDown", 1000, 640, false,
     {.singleTile = false, .columnWidth64 = 4, .rowHeight64 = 5}, {256, 256, 488}, {0, 256, 512}, {320, 320},
     {0, 320}, 6},
    {"ExplicitOneByOne", 1000, 640, false, explicitLayout({}, {}), {1000}, {0}, {640}, {0}, 1},
    {"ExplicitThreeColumns", 1000, 640, false, explicitLayout({2, 3}, {}), {128, 192, 680}, {0, 128, 320}, {640},
     {0}, 3},
    {"SinglePartitionPerTileTwoByThree", 512, 384, false, explicitLayout({4}, {2, 2}), {256, 256}, {0, 256},
     {128, 128, 128}, {0, 128, 256}, 6,
     [](const AtlasFrameTileInformation& afti) {
       // With a single partition per tile, no tile records are written: tile i is partition i,
       // with no extra columns or rows.
       for (uint32_t i = 0; i < 6; ++i) {
         EXPECT_EQ(afti.getTopLeftPartitionIdx(i), i);
         EXPECT_EQ(afti.getBottomRightPartitionColumnOffset(i), 0);
         EXPECT_EQ(afti.getBottomRightPartitionRowOffset(i), 0);
       }
     }},
    {"FourPartitionsTwoTiles", 512, 512, false,
     [] {
       TileLayoutDesc layout = explicitLayout({4}, {4});
       layout.singlePartitionPerTile = false;
       // Each entry is the top-left partition, then the extra columns and extra rows. Partitions
       // count along the rows, so in this 2 x 2 grid index 2 starts the second row and each tile
       // covers one full row.
       layout.tiles = {{0, 1, 0}, {2, 1, 0}};
       return layout;
     }(),
     {256, 256}, {0, 256}, {256, 256}, {0, 256}, 2},
    {"AuxiliaryVideoRows", 1280, 1280, true,
     [] {
       TileLayoutDesc layout = explicitLayout({10}, {});
       layout.auxiliaryVideoTileRowWidth = 2;
       // One height for each of the two tiles; a height of 0 is valid.
       layout.auxiliaryVideoTileRowHeights = {0, 3};
       return layout;
     }(),
     {640, 640}, {0, 640}, {1280}, {0}, 2,
     [](const AtlasFrameTileInformation& afti) {
       EXPECT_EQ(afti.getAuxiliaryVideoTileRowWidth(), 2u);
       EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(0), 0);
       EXPECT_EQ(afti.getAuxiliaryVideoTileRowHeight(1), 3);
     }},
    {"SignalledTileIds", 1280, 1280, false,
     [] {
       TileLayoutDesc layout = explicitLayout({10}, {});
       layout.signalledTileIdLength = 4;
       // The ids are neither sorted nor equal to the tile positions, so a lookup that returned the
       // id itself would fail below.
       layout.tileIds = {7, 3};
       return layout;
     }(),
     {640, 640}, {0, 640}, {1280}, {0}, 2,
     [](const AtlasFrameTileInformation& afti) {
       EXPECT_EQ(afti.getTileIndexFromId(3), 1u);
       EXPECT_EQ(afti.getTileIndexFromId(7), 0u);
       // Id 0 is not in the list, and an unknown id is answered with the tile count, here 2.
       EXPECT_EQ(afti.getTileIndexFromId(0), 2u);
     }},
    {"MostExplicitColumns", 9000, 64, false, explicitLayout(std::vector<uint16_t>(128, 1), {}),
     [] {
       std::vector<uint16_t> widths(128, 64);
       // The 128 signalled columns cover 8192 samples, which leaves 808 for the last, unsignalled
       // one.
       widths.push_back(9000 - 128 * 64);
       return widths;
     }(),
     [] {
       std::vector<uint16_t> xs;
       for (uint16_t i = 0; i < 129; ++i) {
         xs.push_back(static_cast<uint16_t>(64 * i));
       }
       return xs;
     }(),
     {64}, {0}, 129},
};

// The case name becomes part of the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Afti, TileInformationRoundTrip, testing::ValuesIn(TILE_INFO_CASES),
                         [](const testing::TestParamInfo<TileInfoCase>& info) { return info.param.name; });

TEST(AfpsHandBits, FourPartitionsTwoTilesTakeTwoBitIndices) {
  // Not single, explicit; 2 x 2 partitions of 4 units; two tiles: index 0 then
  // 2 in two bits, each one column wide more, no row more; no signalled ids.
  BitWriter bits;
  // In Exp-Golomb code 010 is 1 and 00100 is 3. Counts and sizes are coded minus one, so these
  // stand for 2 columns, 2 rows and sizes of 4 units. An index takes two bits because there are
  // four partitions, and the groups add up to 35 bits.
  bits.bits("0 0 010 010 00100 00100 0 010 00 010 1 10 010 1 0");
  PCCBitstreamReader reader;
  AtlasFrameTileInformation afti;
  const AtlasSequenceParameterSetRbsp asps = aspsFor(512, 512);
  const ParseOutcome outcome = test::parseBytes(
      bits.data(), [&](PCCBitstream& bitstream) { return reader.atlasFrameTileInformation(afti, asps, bitstream); });
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.bitsConsumed, 35u);
  ASSERT_EQ(afti.getNumTilesInAtlasFrame(), 2u);
  EXPECT_EQ(afti.getTopLeftPartitionIdx(0), 0);
  EXPECT_EQ(afti.getTopLeftPartitionIdx(1), 2);
  EXPECT_EQ(afti.getBottomRightPartitionColumnOffset(1), 1);
  EXPECT_EQ(afti.getBottomRightPartitionRowOffset(1), 0);
  // Without signalled ids, a tile's id is its index.
  EXPECT_EQ(afti.getTileId(1), 1);
}

TEST(AfpsHandBits, MinimalParameterSet) {
  // ids 0 and 0, single tile, no signalled ids, no output flag, one default
  // reference, no additional lsb, no LoD, inferred raw bits, no extension.
  BitWriter bits;
  // Eleven bits including the stop bit, padded with five zeros to the 16 bits expected below.
  bits.bits("1 1 1 0 0 1 1 0 0 0 1").zeroAlign();
  const AfpsParse parsed = parseAfps(bits.data(), aspsFor(64, 64));
  ASSERT_TRUE(parsed.outcome.ok);
  EXPECT_EQ(parsed.outcome.bitsConsumed, 16u);
  // The count is coded minus one, so the single bit 1, which codes 0, means one reference.
  EXPECT_EQ(parsed.afps.getNumRefIdxDefaultActive(), 1);
  EXPECT_EQ(parsed.afps.getAtlasFrameTileInformation().getNumTilesInAtlasFrame(), 1u);
}

// The fields outside the tile layout get nonzero values, so one that is skipped or read out of
// order shows as a mismatch. The extension bits must be kept as they are, although no extension
// data follows them.
TEST(AfpsRoundTrip, EveryFieldWithExtensionBitsButNoExtensionData) {
  const AtlasSequenceParameterSetRbsp asps = aspsFor(1280, 1280);
  AtlasWriter writer;
  writer.asps(asps);
  const AtlasFrameParameterSetRbsp expected = writer.makeAfps({.id = 9,
                                                               .outputFlagPresent = true,
                                                               .numRefIdxDefaultActive = 3,
                                                               .additionalLtAfocLsbLen = 28,
                                                               .lodModeEnabled = true,
                                                               .raw3dOffsetBitCountExplicitMode = true,
                                                               .extensionPresent = true,
                                                               .extension8Bits = 0xA5,
                                                               .tiles = {.singleTile = false}});
  BitWriter bits;
  writer.writeAfps(bits, expected);
  const AfpsParse parsed = parseAfps(bits.data(), asps);
  ASSERT_TRUE(parsed.outcome.ok);
  EXPECT_EQ(parsed.outcome.bitsConsumed, bits.bitCount());
  test::expectAfpsEq(parsed.afps, expected);
}

// ---- Malformed sets ------------------------------------------------------------

struct MalformedAfpsCase {
  std::string name;
  // Stored at position 0 whatever aspsId says, so a nonzero aspsId names a set the store does not
  // hold.
  AtlasSequenceParameterSetRbsp asps;
  std::function<void(BitWriter&)> tileInformation;  // after the two ids
  uint8_t aspsId = 0;
};

void PrintTo(const MalformedAfpsCase& c, std::ostream* os) { *os << c.name; }

// The AFPS elements after the tile information of a plain set.
void writeAfpsTail(BitWriter& w) { w.bits("0 1 1 0 0 0").rbspTrailingBits(); }

// Puts the case's tile information between a plain start and a plain tail, so that the refusal
// comes from the part under test.
std::vector<uint8_t> malformedAfps(const MalformedAfpsCase& c) {
  BitWriter w;
  w.ue(0).ue(c.aspsId);
  c.tileInformation(w);
  writeAfpsTail(w);
  return w.take();
}

class MalformedAfps : public testing::TestWithParam<MalformedAfpsCase> {};

TEST_P(MalformedAfps, IsRefused) { EXPECT_FALSE(parseAfps(malformedAfps(GetParam()), GetParam().asps).outcome.ok); }

// Explicit spacing with the counts and one-unit sizes, single partition per tile.
std::function<void(BitWriter&)> explicitGrid(uint64_t columns, uint64_t rows, bool singlePartitionPerTile = true) {
  // Captures by value because the returned function runs after the arguments are gone. It stops
  // after the single-partition flag: callers add the tile records when that flag is false, and the
  // signalled-id flag in either case.
  return [=](BitWriter& w) {
    w.bits("0 0").ue(columns - 1).ue(rows - 1);
    // Writes columns - 1 widths and rows - 1 heights, each coded 0 for one unit of 64 samples. A 3
    // x 1 grid gets two sizes, a 1 x 1 grid none.
    for (uint64_t i = 0; i + 1 < columns + rows - 1; ++i) {
      w.ue(0);
    }
    w.flag(singlePartitionPerTile);
  };
}

// Each frame is chosen so that one rule fails. A uniform width coded 3 is 4 units, or 256 samples,
// in a frame of 200. A frame of 65535 in units of 64 gives 1023 partitions each way, over a
// million in all. Tile id lengths are coded minus one, so 16 means 17 bits. The auxiliary case has
// 64 x 64 = 4096 tiles but supplies only one height before the tail.
const MalformedAfpsCase MALFORMED_AFPS[] = {
    {"ExplicitColumnsPastTheArrays", aspsFor(9000, 64),
     [](BitWriter& w) {
       // 130 columns need 129 signalled widths, one more than the 128 allowed. They cover 8256 of
       // 9000 samples, so the frame size is not what refuses them.
       explicitGrid(130, 1)(w);
       w.bits("0");
     }},
    {"ExplicitRowsPastTheArrays", aspsFor(64, 16000),
     [](BitWriter& w) {
       // The 199 signalled heights cover 12736 of 16000 samples, so again the count is at fault
       // and not the frame.
       explicitGrid(1, 200)(w);
       w.bits("0");
     }},
    {"UniformColumnsWiderThanTheFrame", aspsFor(200, 640), [](BitWriter& w) { w.bits("0 1").ue(3).ue(0).bits("1 0"); }},
    {"UniformRowsHigherThanTheFrame", aspsFor(640, 100), [](BitWriter& w) { w.bits("0 1").ue(0).ue(1).bits("1 0"); }},
    {"UniformSizeAbove16Bits", aspsFor(640, 640), [](BitWriter& w) { w.bits("0 1").ue(65535).ue(0).bits("1 0"); }},
    {"MoreThan65536Partitions", aspsFor(65535, 65535),
     [](BitWriter& w) { w.bits("0 1").ue(0).ue(0).bits("1 0"); }},
    {"UnknownAsps", aspsFor(640, 640), [](BitWriter& w) { w.bits("1 0"); }, 3},
    {"TileIdLengthOf17", aspsFor(640, 640), [](BitWriter& w) { w.bits("1 1").ue(16).u(0, 17); }},
    {"TileIdLengthOf41", aspsFor(640, 640), [](BitWriter& w) { w.bits("1 1").ue(40).u(0, 41); }},
    {"TopLeftPartitionPastTheGrid", aspsFor(640, 64),
     [](BitWriter& w) {
       explicitGrid(3, 1, false)(w);
       // Three partitions need two-bit indices, which can also express 3, one past the last valid
       // index.
       w.ue(0).u(3, 2).ue(0).ue(0).bits("0");
     }},
    {"BottomRightColumnPastTheGrid", aspsFor(640, 64),
     [](BitWriter& w) {
       explicitGrid(3, 1, false)(w);
       // Starting in column 1 and reaching 2 further ends in column 3, but the last column is 2.
       w.ue(0).u(1, 2).ue(2).ue(0).bits("0");
     }},
    {"BottomRightRowPastTheGrid", aspsFor(64, 640),
     [](BitWriter& w) {
       explicitGrid(1, 3, false)(w);
       // The top-left partition is in the last row, so even one extra row leaves the grid.
       w.ue(0).u(2, 2).ue(0).ue(1).bits("0");
     }},
    {"MoreTilesThanPartitions", aspsFor(640, 64),
     [](BitWriter& w) {
       explicitGrid(3, 1, false)(w);
       // Coded minus one, so this announces four tiles for three partitions. Each record names
       // partition 0, which is inside the grid, leaving the count as the cause.
       w.ue(3);
       for (int i = 0; i < 4; ++i) {
         w.u(0, 2).ue(0).ue(0);
       }
       w.bits("0");
     }},
    {"AuxiliaryHeightsPastTheBitsLeft", aspsFor(4096, 4096, true),
     [](BitWriter& w) { w.bits("0 1").ue(0).ue(0).bits("1").ue(0).ue(1); }},
    {"PartitionSizesThatFillTheFrame", aspsFor(256, 64),  // a first column of 256 leaves the last none
     [](BitWriter& w) { w.bits("0 0").ue(1).ue(0).ue(3).bits("1 0"); }},
};

INSTANTIATE_TEST_SUITE_P(Afps, MalformedAfps, testing::ValuesIn(MALFORMED_AFPS),
                         [](const testing::TestParamInfo<MalformedAfpsCase>& info) { return info.param.name; });

TEST(AfpsLimits, AdditionalLsbsBeyond32BitsAreRefused) {
  AtlasSequenceParameterSetRbsp asps = aspsFor(640, 640);
  asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  // The 8 bits set above plus 24 make exactly 32, the most accepted; 25 is one too many. The
  // values 255 and 256 catch 8-bit arithmetic, where 8 + 255 would wrap to 7 and 256 to 0.
  for (uint64_t length : {24u, 25u, 255u, 256u}) {
    BitWriter w;
    w.ue(0).ue(0).bits("1 0").bits("0").ue(0).ue(length).bits("0 0 0").rbspTrailingBits();
    EXPECT_EQ(parseAfps(w.data(), asps).outcome.ok, length == 24) << length;
  }
}

TEST(AfpsLimits, DefaultActiveReferencesAbove8BitsAreRefused) {
  BitWriter w;
  // 255 is coded minus one and means 256 references, which would wrap to 0 in an 8-bit field.
  w.ue(0).ue(0).bits("1 0").bits("0").ue(255).ue(0).bits("0 0 0").rbspTrailingBits();
  EXPECT_FALSE(parseAfps(w.data(), aspsFor(640, 640)).outcome.ok);
}

TEST(AfpsLimits, EveryTruncationIsRefused) {
  const AtlasSequenceParameterSetRbsp asps = aspsFor(1280, 1280, true);
  AtlasWriter writer;
  writer.asps(asps);
  // Three columns by two rows, with the first tile taking columns 0 and 1 and the second column 2,
  // both over two rows. Explicit sizes, tile records, auxiliary heights and signalled ids are all
  // present, so cuts can fall inside each of them. Id 300 needs the full 9 bits.
  TileLayoutDesc layout = explicitLayout({4, 6}, {8});
  layout.singlePartitionPerTile = false;
  layout.tiles = {{0, 1, 1}, {2, 0, 1}};
  layout.auxiliaryVideoTileRowHeights = {1, 2};
  layout.signalledTileIdLength = 9;
  layout.tileIds = {300, 5};
  const std::vector<uint8_t> bytes = writer.afps(writer.makeAfps({.outputFlagPresent = true, .tiles = layout}));
  // The whole set has to parse first; otherwise the refusals below would prove nothing about
  // truncation.
  ASSERT_TRUE(parseAfps(bytes, asps).outcome.ok);
  for (size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(parseAfps(bytes, size, asps).outcome.ok) << size << " of " << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace pcc
