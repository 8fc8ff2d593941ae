/*
 * Feeds atlas tile layers to the parser and checks the parsed fields, the number of bits consumed
 * and the refusal of malformed input. A test describes a layer, the writer turns the description
 * into an expected layer and its bytes, and the parser adds what it reads to its own store. Layers
 * parsed through one Atlas build on each other, because predicted patches refer to earlier layers,
 * so the order of parse calls matters and independent cases start with a new Atlas. Bits written
 * by hand stand beside the writer's, since a mistake shared by writer and parser would pass a
 * round trip.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AtlasParseFixture.h"
#include "AtlasSyntaxExpect.h"
#include "AtlasWriter.h"
#include "BitWriter.h"
#include "Bitstream/AtlasNalUnitType.h"

namespace pcc {
namespace {

using test::AfpsDesc;
using test::AtlasWriter;
using test::BitWriter;
using test::EomPatch;
using test::InterPatch;
using test::IntraPatch;
using test::MergePatch;
using test::OtherMode;
using test::ParseOutcome;
using test::PlrDesc;
using test::RawPatch;
using test::SkipPatch;
using test::TileLayerDesc;

using AspsTweak = std::function<void(AtlasSequenceParameterSetRbsp&)>;

// A 1280 x 1280 atlas (10-bit 3D, 8-bit 2D geometry, 16-sample blocks: 80 x 80
// blocks) with one ASPS and one AFPS, and a parser whose store holds them.
class Atlas {
 public:
  // The tweak has to run before the writer takes the ASPS, and the parser is built last because it
  // gets its parameter sets from the writer. An empty tweak leaves the ASPS as makeAsps returns
  // it.
  explicit Atlas(const AspsTweak& tweak = {}, const AfpsDesc& afps = {}) {
    AtlasSequenceParameterSetRbsp asps = test::makeAsps(1280, 1280);
    if (tweak) {
      tweak(asps);
    }
    m_writer.asps(asps);
    m_writer.afps(m_writer.makeAfps(afps));
    m_parser = std::make_unique<test::TileLayerParser>(m_writer);
  }

  AtlasWriter& writer() { return m_writer; }
  test::TileLayerParser& parser() { return *m_parser; }
  // The layer the description makes at the store's next position.
  AtlasTileLayerRbsp expected(const TileLayerDesc& desc) {
    // The position is the current length of the parser's layer list, so this has to be called
    // before the layer is parsed. Called afterwards, it would describe the layer that follows.
    return m_writer.makeTileLayer(desc, static_cast<uint32_t>(m_parser->store().getAtlasTileLayerList().size()));
  }
  std::vector<uint8_t> bytes(const TileLayerDesc& desc, uint8_t nalUnitType) {
    return m_writer.tileLayer(expected(desc), nalUnitType);
  }
  // The unit type is used twice, for writing and for parsing. Both sides need the same one,
  // because it decides whether the header carries the no-output flag.
  ParseOutcome parse(const TileLayerDesc& desc, uint8_t nalUnitType = NAL_TRAIL_R) {
    return m_parser->parse(bytes(desc, nalUnitType), nalUnitType);
  }

 private:
  AtlasWriter m_writer;
  std::unique_ptr<test::TileLayerParser> m_parser;
};

// ---- Round trips of headers and patches ----------------------------------------

struct LayerCase {
  // The name also becomes part of the test's name, so it has to be unique in its table and made of
  // letters and digits.
  std::string name;
  AspsTweak asps;
  AfpsDesc afps;
  TileLayerDesc tile;
  uint8_t nalUnitType = NAL_TRAIL_R;
};

// GoogleTest finds this overload by argument lookup and prints the name in failures instead of a
// dump of the object's bytes.
void PrintTo(const LayerCase& c, std::ostream* os) { *os << c.name; }

class TileLayerRoundTrip : public testing::TestWithParam<LayerCase> {};

TEST_P(TileLayerRoundTrip, FieldsAndBitsMatchTheWriter) {
  const LayerCase& c = GetParam();
  Atlas atlas(c.asps, c.afps);
  // The expected layer is made before the parse, while the store's length still gives this layer's
  // position.
  const AtlasTileLayerRbsp expected = atlas.expected(c.tile);
  BitWriter bits;
  atlas.writer().writeTileLayer(bits, expected, c.nalUnitType);
  const ParseOutcome outcome = atlas.parser().parse(bits.data(), c.nalUnitType);
  ASSERT_TRUE(outcome.ok);
  // Equal fields alone could hide an error in a field that happens to be zero. Comparing the bit
  // counts also shows a width that is wrong, or a parse that stops before the trailing bits.
  EXPECT_EQ(outcome.bitsConsumed, bits.bitCount());
  test::expectTileLayerEq(atlas.parser().lastLayer(), expected);
}

// Enables raw and EOM patches together with auxiliary video, which is what the flag for patches in
// auxiliary video depends on. That flag also needs a tile with auxiliary rows.
void rawEomAuxiliary(AtlasSequenceParameterSetRbsp& a) {
  a.setRawPatchEnabledFlag(1);
  a.setEomPatchEnabledFlag(1);
  a.setEomFixBitCount(2);
  a.setAuxiliaryVideoEnabledFlag(1);
}

// Two tiles side by side; only the second has rows in the auxiliary video.
AfpsDesc twoTilesWithAuxiliaryRows() {
  AfpsDesc afps;
  afps.tiles.singleTile = false;
  afps.tiles.uniformSpacing = false;
  // The last column isn't listed: 10 x 64 = 640 samples go to the first tile and the remaining 640
  // of the 1280 to the second.
  afps.tiles.columnWidths64 = {10};
  afps.tiles.auxiliaryVideoTileRowHeights = {0, 2};
  return afps;
}

void plrOneMapTwoModes(AtlasSequenceParameterSetRbsp& a) {
  a.setPlrEnabledFlag(1);
  // Two modes take one bit to tell apart. The threshold of 8 means that grids of up to 8 blocks
  // have no level bit and use patch-level modes, while a 3 x 3 grid codes its level.
  test::setPlrMap(a, 0, {PLRMode(1, 0, 1, 1), PLRMode(0, 1, 2, 0)}, 8);
}

// Per-block modes of a grid: every third block without a mode.
PlrDesc perBlock(uint16_t countX, uint16_t countY) {
  PlrDesc plr{.countX = countX, .countY = countY, .level = 0};
  // The cast keeps the product out of int, where two large 16-bit counts would overflow.
  for (uint32_t j = 0; j < uint32_t(countX) * countY; ++j) {
    // Blocks 0 to 5 get 0, 1, none, 1, 0, none. Both values of a one-bit mode appear, and the gaps
    // make the number of bits differ from block to block.
    plr.blockModesMinus1.push_back(j % 3 == 2 ? std::nullopt : std::optional<uint8_t>(j & 1));
  }
  return plr;
}

// Several values sit at the top of their range: 1023 fills 10 bits, projection 5 is the last of
// six and orientation 1 fills its single bit. The range of 99 is coded only in layers whose ASPS
// enables the normal axis maximum delta.
const IntraPatch SAMPLE_INTRA{.posX = 12,
                              .posY = 7,
                              .sizeXMinus1 = 3,
                              .sizeYMinus1 = 2,
                              .offsetU = 1023,
                              .offsetV = 17,
                              .offsetD = 250,
                              .rangeD = 99,
                              .projectionId = 5,
                              .orientationIndex = 1};

// Each row gives a name, an ASPS tweak, an AFPS description, a layer and, where it matters, a unit
// type; empty braces keep the defaults. The rows are parsed as the first layer of a new Atlas, so
// their inter patches have no earlier layer to refer to. With PLR off that is accepted even for a
// reference patch index of -2. The two auxiliary rows differ only in the tile id: tile 1 has
// auxiliary rows and codes the flag, tile 0 has none and must not.
const LayerCase LAYER_CASES[] = {
    {"IntraTileEveryMode", {}, {},
     {.type = I_TILE,
      .afocLsb = 9,
      .posMinDQuantizer = 2,
      .patches = {SAMPLE_INTRA, RawPatch{.posX = 3, .sizeXMinus1 = 1, .offsetU = 1, .pointsMinus1 = 100000},
                  EomPatch{.posX = 1, .posY = 2, .sizeX = 4, .sizeY = 5, .entries = {{0, 12}, {1, 70000}}}}},
     NAL_IDR_N_LP},
    {"PredictedTileEveryMode", [](AtlasSequenceParameterSetRbsp& a) { a.setNormalAxisMaxDeltaValueEnabledFlag(1); },
     {},
     {.type = P_TILE,
      .afocLsb = 3,
      .patches = {SkipPatch{},
                  MergePatch{.override2d = true, .posX = -3, .posY = 4, .deltaSizeX = 2, .deltaSizeY = -1},
                  MergePatch{.override3d = true, .offsetU = 5, .offsetV = -6, .offsetD = 7, .rangeD = -8},
                  MergePatch{},
                  InterPatch{.refPatchIndex = -2,
                             .posX = 100000,
                             .posY = -5,
                             .deltaSizeX = 1,
                             .deltaSizeY = -1,
                             .offsetU = 2,
                             .offsetV = -3,
                             .offsetD = 4,
                             .rangeD = -5},
                  SAMPLE_INTRA, RawPatch{.posY = 9, .offsetV = 1}, EomPatch{}, SkipPatch{}}}},
    {"SkipTileHasNoPatches", [](AtlasSequenceParameterSetRbsp& a) { a.setPatchSizeQuantizerPresentFlag(1); }, {},
     {.type = SKIP_TILE, .afocLsb = 5, .refList = {{true, 1}, {true, 2}}}},
    {"TileTypeThreeWithoutPatches", {}, {}, {.type = 3}},
    {"EightOrientationsAndExtendedProjections",
     [](AtlasSequenceParameterSetRbsp& a) {
       // Eight orientations widen that field to 3 bits, so 7 is its largest value. Eighteen
       // projections need 5 bits, because 16 < 18 <= 32, and 17 is the last id.
       a.setUseEightOrientationsFlag(1);
       a.setExtendedProjectionEnabledFlag(1);
       a.setMaxNumberProjections(18);
     },
     {},
     {.type = I_TILE, .patches = {IntraPatch{.projectionId = 17, .orientationIndex = 7}}}},
    {"LevelOfDetail", {}, {.lodModeEnabled = true},
     {.type = I_TILE,
      .patches = {IntraPatch{.lodEnabled = 1, .lodScaleXMinus1 = 2, .lodScaleYIdc = 3}, IntraPatch{.lodEnabled = 0}}}},
    {"PointLocalReconstruction", plrOneMapTwoModes, {},
     {.type = I_TILE,
      .patches = {IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 1, .plr = {.presentFlag = 1, .modeMinus1 = 1}},
                  IntraPatch{.sizeXMinus1 = 2, .sizeYMinus1 = 2, .plr = perBlock(3, 3)},
                  IntraPatch{.sizeXMinus1 = 2, .sizeYMinus1 = 2, .plr = {.level = 1, .presentFlag = 0}},
                  IntraPatch{.sizeXMinus1 = 79, .sizeYMinus1 = 79, .plr = {.presentFlag = 1}}}}},
    {"AuxiliaryFlagInATileWithAuxiliaryRows", rawEomAuxiliary, twoTilesWithAuxiliaryRows(),
     {.type = I_TILE, .id = 1, .patches = {RawPatch{.inAuxiliaryVideo = 1}, EomPatch{.inAuxiliaryVideo = 1}}}},
    {"NoAuxiliaryFlagInATileWithoutRows", rawEomAuxiliary, twoTilesWithAuxiliaryRows(),
     {.type = I_TILE, .id = 0, .patches = {RawPatch{.inAuxiliaryVideo = 1}, EomPatch{.inAuxiliaryVideo = 1}}}},
    {"NoOutputFlagOfRandomAccessUnits", {}, {}, {.type = I_TILE, .noOutputOfPriorAtlasFrames = 1}, NAL_CRA},
    {"OutputFlagAndOrderCountOfEightBits",
     [](AtlasSequenceParameterSetRbsp& a) { a.setLog2MaxAtlasFrameOrderCntLsb(8); }, {.outputFlagPresent = true},
     {.type = I_TILE, .atlasOutputFlag = 1, .afocLsb = 200}},
    {"SignalledTileIdOfEightBits", {},
     [] {
       AfpsDesc afps;
       // The header then carries the signalled id 201 rather than the tile's index 0. The value is
       // above 127, so it needs all 8 bits.
       afps.tiles.signalledTileIdLength = 8;
       afps.tiles.tileIds = {201};
       return afps;
     }(),
     {.type = I_TILE, .id = 201}},
    {"OwnReferenceListWithLongTermEntries",
     [](AtlasSequenceParameterSetRbsp& a) { a.setLongTermRefAtlasFramesFlag(1); },
     {.additionalLtAfocLsbLen = 8},
     {.type = P_TILE,
      .refList = {{true, -1}, {false, 0, 3}, {false, 0, 9}},
      .additionalAfocLsb = {std::nullopt, 0xAB}}},
    {"AspsListByTwoBitIndex",
     [](AtlasSequenceParameterSetRbsp& a) { test::setRefLists(a, {{{true, 1}}, {}, {{true, 4}}}); }, {},
     {.type = P_TILE, .aspsRefListIdx = 2}},
    {"SingleAspsListNeedsNoIndex",
     [](AtlasSequenceParameterSetRbsp& a) { test::setRefLists(a, {{{true, 1}, {true, 2}}}); }, {},
     {.type = P_TILE, .aspsRefListIdx = 0}},
    {"ActiveReferenceOverrideAndReferenceIndices", {}, {.numRefIdxDefaultActive = 2},
     {.type = P_TILE,
      .refList = {{true, 1}, {true, 2}, {true, 3}},
      .numRefIdxActive = 3,
      .patches = {InterPatch{.refIndex = 2}, MergePatch{.refIndex = 1, .override2d = true}}}},
    {"DefaultActiveReferences", {}, {.numRefIdxDefaultActive = 2},
     {.type = P_TILE,
      .refList = {{true, 1}, {true, 2}},
      .patches = {InterPatch{.refIndex = 1}, MergePatch{.refIndex = 0, .override3d = true}}}},
    {"OneEntryListHasNoOverride", {}, {.numRefIdxDefaultActive = 4},
     {.type = P_TILE, .refList = {{true, 1}}, .patches = {InterPatch{.refPatchIndex = 3}}}},
    {"ExplicitRawBitCount", {}, {.raw3dOffsetBitCountExplicitMode = true},
     {.type = I_TILE, .raw3dOffsetAxisBitCount = 6, .patches = {RawPatch{.offsetU = 63, .offsetV = 1, .offsetD = 32}}}},
    {"InferredRawBitCountOfZero",
     [](AtlasSequenceParameterSetRbsp& a) {
       // The 2D depth is larger than the 3D depth here. The inferred bit count, 7 - 9, is held at
       // 0, and the raw patch's offsets then take no bits at all.
       a.setGeometry3DBitDepthMinus1(7);
       a.setGeometry2DBitDepthMinus1(9);
     },
     {}, {.type = I_TILE, .patches = {RawPatch{.pointsMinus1 = 5}}}},
    {"QuantizersAtTheirLimits",
     [](AtlasSequenceParameterSetRbsp& a) {
       // The depth offset has 10 bits less the minimum quantizer, and the range 8 bits less the
       // maximum one. With 10 and 8 both fields shrink to zero bits, which is still valid; 11 and
       // 9 are refused among the malformed layers.
       a.setNormalAxisMaxDeltaValueEnabledFlag(1);
       a.setPatchSizeQuantizerPresentFlag(1);
     },
     {},
     {.type = I_TILE,
      .posMinDQuantizer = 10,
      .posDeltaMaxDQuantizer = 8,
      .patchSizeXInfoQuantizer = 7,
      .patchSizeYInfoQuantizer = 1,
      .patches = {IntraPatch{.offsetU = 3}}}},
};

INSTANTIATE_TEST_SUITE_P(Atl, TileLayerRoundTrip, testing::ValuesIn(LAYER_CASES),
                         [](const testing::TestParamInfo<LayerCase>& info) { return info.param.name; });

TEST(TileHeader, NoOutputFlagOnlyInRandomAccessUnits) {
  // The values lie on both sides of 16, the first type whose header has the flag, and include 16
  // itself.
  for (uint8_t nalUnitType : {0, 1, 11, 16, 23, 26, 29}) {
    Atlas atlas;
    // The description asks for the flag with every type. Below 16 the writer leaves the bit out,
    // so the parser has to report 0 without reading one.
    const std::vector<uint8_t> bytes = atlas.bytes({.type = I_TILE, .noOutputOfPriorAtlasFrames = 1}, nalUnitType);
    ASSERT_TRUE(atlas.parser().parse(bytes, nalUnitType).ok) << int(nalUnitType);
    const bool randomAccess = nalUnitType >= 16;
    EXPECT_EQ(atlas.parser().lastLayer().getHeader().getNoOutputOfPriorAtlasFramesFlag(), randomAccess ? 1 : 0)
        << int(nalUnitType);
  }
}

TEST(TileHeader, RawBitCountInferredFromTheBitDepths) {
  struct Depths {
    uint8_t bitDepth3DMinus1, bitDepth2DMinus1, expected;
  };
  // The count is the 3D depth minus the 2D depth, held at zero: 9 - 7 gives 2, 7 - 9 gives 0 and
  // 31 - 0 gives 31. The minus1 forms can be subtracted directly because the ones cancel out.
  for (const Depths d : {Depths{9, 7, 2}, Depths{7, 9, 0}, Depths{31, 0, 31}}) {
    Atlas atlas([&](AtlasSequenceParameterSetRbsp& a) {
      a.setGeometry3DBitDepthMinus1(d.bitDepth3DMinus1);
      a.setGeometry2DBitDepthMinus1(d.bitDepth2DMinus1);
    });
    // A layer without patches is enough, since the count belongs to the header and is inferred
    // even when no raw patch uses it.
    ASSERT_TRUE(atlas.parse({.type = P_TILE}).ok);
    EXPECT_EQ(atlas.parser().lastLayer().getHeader().getRaw3dOffsetAxisBitCount(), d.expected);
  }
}

// The writer's usage: a sub-bitstream's RBSPs composed in a few lines, parsed
// in order into an empty store as the NAL units would be.
TEST(AtlasWriterUse, ParameterSetsAndLayersParseInOrder) {
  AtlasWriter atlas;
  // Each of these calls returns the bytes and also keeps the parameter set in the writer's own
  // syntax object, which the comparisons at the end read.
  const std::vector<uint8_t> aspsRbsp = atlas.asps(test::makeAsps(64, 64));
  const std::vector<uint8_t> afpsRbsp = atlas.afps(atlas.makeAfps({}));
  const TileLayerDesc intra{.type = I_TILE,
                            .patches = {IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 2}, RawPatch{.pointsMinus1 = 9}}};
  const TileLayerDesc inter{.type = P_TILE, .afocLsb = 1, .patches = {InterPatch{.deltaSizeX = 1}, SkipPatch{}}};
  const std::vector<uint8_t> intraRbsp = atlas.tileLayer(intra, NAL_IDR_N_LP);
  const std::vector<uint8_t> interRbsp = atlas.tileLayer(inter, NAL_TRAIL_R);

  // This store is separate from the writer's, so the comparisons below can't succeed by looking at
  // the same objects.
  PCCHighLevelSyntax store;
  PCCBitstreamReader reader;
  // The parse has to end exactly on the last bit of the RBSP, trailing bits included. Bits left
  // over count as a failure even if the parser reports success.
  const auto parse = [](const std::vector<uint8_t>& bytes, auto&& parser) {
    const ParseOutcome outcome = test::parseBytes(bytes, parser);
    return outcome.ok && outcome.bitsConsumed == 8 * bytes.size();
  };
  // The sets go in before the layers, because a layer is refused when its AFPS, or the ASPS which
  // that one names, isn't in the store.
  ASSERT_TRUE(parse(aspsRbsp, [&](PCCBitstream& b) {
    return reader.atlasSequenceParameterSetRbsp(store.addAtlasSequenceParameterSet(), store, b);
  }));
  ASSERT_TRUE(parse(afpsRbsp, [&](PCCBitstream& b) {
    return reader.atlasFrameParameterSetRbsp(store.addAtlasFrameParameterSet(), store, b);
  }));
  // The unit type must be the one that the bytes were written with, here and for the second layer.
  ASSERT_TRUE(parse(intraRbsp, [&](PCCBitstream& b) {
    return reader.atlasTileLayerRbsp(store.addAtlasTileLayer(), store, NAL_IDR_N_LP, b);
  }));
  ASSERT_TRUE(parse(interRbsp, [&](PCCBitstream& b) {
    return reader.atlasTileLayerRbsp(store.addAtlasTileLayer(), store, NAL_TRAIL_R, b);
  }));
  test::expectAspsEq(*store.getAtlasSequenceParameterSet(0), *atlas.syntax().getAtlasSequenceParameterSet(0));
  test::expectAfpsEq(*store.getAtlasFrameParameterSet(0), *atlas.syntax().getAtlasFrameParameterSet(0));
  // The second argument is the layer's position in the store, so the expected layers are made for
  // 0 and 1 in the order of the parses above.
  test::expectTileLayerEq(*store.getAtlasTileLayer(0), atlas.makeTileLayer(intra, 0));
  test::expectTileLayerEq(*store.getAtlasTileLayer(1), atlas.makeTileLayer(inter, 1));
}

// ---- Hand-computed bits --------------------------------------------------------

TEST(TileLayerHandBits, FiveTilesIntraPatch) {
  // Five one-column tiles of 64 samples: tile ids take 3 bits.
  AfpsDesc afps;
  afps.tiles.singleTile = false;
  afps.tiles.uniformSpacing = false;
  // Four widths describe five tiles; the fifth takes what is left of the 320 samples, 320 - 4 x 64
  // = 64.
  afps.tiles.columnWidths64 = {1, 1, 1, 1};
  Atlas atlas(
      [](AtlasSequenceParameterSetRbsp& a) {
        a.setFrameWidth(320);
        a.setFrameHeight(64);
      },
      afps);
  // The strings below mix fixed widths with Exp-Golomb codes. In the header 100 is the 3-bit tile
  // id 4, while 010 is a ue code for 1. In the patch 00100 is ue 3, and 0001111 is ue 14, since
  // 1111 is 15 and the code holds the value plus one.
  BitWriter bits;
  // Header: AFPS 0, AAPS 0, id 4, I_TILE, lsb 0 (4 bits), own empty list,
  // min depth quantizer 0 (5 bits), byte alignment (18 bits so far).
  bits.bits("1 1 100 010 0000 1 00000").bits("100000");
  // I_INTRA: position (0, 1), size minus1 (3, 0), u 5, v 0 (10 bits each),
  // d 3 (10 bits), projection 2 (3 bits), orientation 1 (1 bit).
  bits.bits("1 1 010 00100 1 0000000101 0000000000 0000000011 010 1");
  // End mode 14 and the trailing bits.
  bits.bits("0001111").rbspTrailingBits();
  const ParseOutcome outcome = atlas.parser().parse(bits.data(), NAL_TRAIL_R);
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.bitsConsumed, bits.bitCount());
  const AtlasTileLayerRbsp& atl = atlas.parser().lastLayer();
  EXPECT_EQ(atl.getHeader().getId(), 4u);
  EXPECT_EQ(atl.getHeader().getType(), uint32_t(I_TILE));
  // No bits were spent on this count. It is inferred as 10 - 8 from the 3D and 2D bit depths.
  EXPECT_EQ(atl.getHeader().getRaw3dOffsetAxisBitCount(), 2);
  ASSERT_EQ(atl.getTileDataUnit().getPatchCount(), 1u);
  const PatchDataUnit& pdu = atl.getTileDataUnit().getPatchInformationData(0).getPatchDataUnit();
  EXPECT_EQ(pdu.get2dPosY(), 1);
  EXPECT_EQ(pdu.get2dSizeXMinus1(), 3);
  EXPECT_EQ(pdu.get3dOffsetU(), 5u);
  EXPECT_EQ(pdu.get3dOffsetD(), 3u);
  EXPECT_EQ(pdu.getProjectionId(), 2);
  EXPECT_EQ(pdu.getOrientationIndex(), 1);
  EXPECT_EQ(pdu.getLodScaleYIdc(), 0);  // LoD mode off
  // The writer produces the same bits.
  EXPECT_EQ(atlas.bytes({.type = I_TILE,
                         .id = 4,
                         .patches = {IntraPatch{.posY = 1,
                                                .sizeXMinus1 = 3,
                                                .offsetU = 5,
                                                .offsetD = 3,
                                                .projectionId = 2,
                                                .orientationIndex = 1}}},
                        NAL_TRAIL_R),
            bits.data());
}

// Field widths of intra patches, written by hand after a writer's header.
struct IntraWidthCase {
  std::string name;
  AspsTweak asps;
  AfpsDesc afps;
  TileLayerDesc header;  // patches unused
  // Writes what follows the patch's position and size, up to but not including the end mode, which
  // the test adds itself.
  std::function<void(BitWriter&)> patch;
  // Gets the single parsed entry. It can look at a few fields, because the test compares the
  // number of bits as well.
  std::function<void(const PatchInformationData&)> check;
};

void PrintTo(const IntraWidthCase& c, std::ostream* os) { *os << c.name; }

class IntraFieldWidths : public testing::TestWithParam<IntraWidthCase> {};

TEST_P(IntraFieldWidths, ReadAsCounted) {
  const IntraWidthCase& c = GetParam();
  Atlas atlas(c.asps, c.afps);
  TileLayerDesc header = c.header;
  // The hand-written patch starts with an intra mode, so the type is set here whatever the case's
  // header says.
  header.type = I_TILE;
  BitWriter bits;
  // Only the header comes from the writer. The patch bits are written field by field, so the
  // widths in the table stand for themselves.
  atlas.writer().writeTileHeader(bits, atlas.expected(header).getHeader(), NAL_TRAIL_R);
  bits.ue(I_INTRA).ue(0).ue(0).ue(0).ue(0);  // position and size minus1: (0, 0), (0, 0)
  c.patch(bits);
  bits.ue(P_END).rbspTrailingBits();
  const ParseOutcome outcome = atlas.parser().parse(bits.data(), NAL_TRAIL_R);
  ASSERT_TRUE(outcome.ok);
  // A field read too narrow or too wide moves the end mode and changes this count, even when the
  // field checked by the case still looks right.
  EXPECT_EQ(outcome.bitsConsumed, bits.bitCount());
  ASSERT_EQ(atlas.parser().lastLayer().getTileDataUnit().getPatchCount(), 1u);
  c.check(atlas.parser().lastLayer().getTileDataUnit().getPatchInformationData(0));
}

// offset u, v and d of 10 bits each.
void plainOffsets(BitWriter& w) { w.u(1, 10).u(2, 10).u(3, 10); }

// The patch functions spell out a width for each field, and the ASPS, AFPS or header in the same
// row is what makes that width right. Fields come in the order offsets, range if enabled,
// projection, orientation, then level of detail.
const IntraWidthCase INTRA_WIDTH_CASES[] = {
    {"ProjectionOfThreeBits", {}, {}, {},
     [](BitWriter& w) {
       plainOffsets(w);
       // Six projections take 3 bits, since 4 < 6 <= 8. The orientation is a single bit unless
       // eight orientations are enabled.
       w.u(5, 3).u(1, 1);
     },
     [](const PatchInformationData& p) { EXPECT_EQ(p.getPatchDataUnit().getProjectionId(), 5); }},
    {"ProjectionOfFiveBits",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setExtendedProjectionEnabledFlag(1);
       a.setMaxNumberProjections(18);
     },
     {}, {},
     [](BitWriter& w) {
       plainOffsets(w);
       w.u(17, 5).u(0, 1);
     },
     [](const PatchInformationData& p) { EXPECT_EQ(p.getPatchDataUnit().getProjectionId(), 17); }},
    {"SingleProjectionTakesNoBits",
     [](AtlasSequenceParameterSetRbsp& a) {
       a.setExtendedProjectionEnabledFlag(1);
       a.setMaxNumberProjections(1);
     },
     {}, {},
     [](BitWriter& w) {
       plainOffsets(w);
       // With one projection there is nothing to choose, so the bit after the offsets is already
       // the orientation. A parser that read a projection bit would take this 1 for it.
       w.u(1, 1);
     },
     [](const PatchInformationData& p) { EXPECT_EQ(p.getPatchDataUnit().getOrientationIndex(), 1); }},
    {"OrientationOfThreeBits", [](AtlasSequenceParameterSetRbsp& a) { a.setUseEightOrientationsFlag(1); }, {}, {},
     [](BitWriter& w) {
       plainOffsets(w);
       w.u(0, 3).u(6, 3);
     },
     [](const PatchInformationData& p) { EXPECT_EQ(p.getPatchDataUnit().getOrientationIndex(), 6); }},
    {"QuantizedDepthOffsetAndRange",
     [](AtlasSequenceParameterSetRbsp& a) { a.setNormalAxisMaxDeltaValueEnabledFlag(1); },
     {}, {.posMinDQuantizer = 2, .posDeltaMaxDQuantizer = 1},
     [](BitWriter& w) { w.u(1, 10).u(2, 10).u(255, 8).u(127, 7).u(0, 3).u(0, 1); },
     [](const PatchInformationData& p) {
       // A minimum quantizer of 2 cuts the 10-bit depth offset to 8 bits, and a maximum quantizer
       // of 1 cuts the 8-bit range to 7. The values 255 and 127 fill those widths and come back as
       // coded, without being scaled up by the quantizer.
       EXPECT_EQ(p.getPatchDataUnit().get3dOffsetD(), 255u);
       EXPECT_EQ(p.getPatchDataUnit().get3dRangeD(), 127u);
     }},
    {"LevelOfDetailOff", {}, {}, {},
     [](BitWriter& w) {
       plainOffsets(w);
       w.u(0, 3).u(0, 1);
     },
     [](const PatchInformationData& p) {
       EXPECT_EQ(p.getPatchDataUnit().getLodEnabledFlag(), 0);
       EXPECT_EQ(p.getPatchDataUnit().getLodScaleXMinus1(), 0);
       EXPECT_EQ(p.getPatchDataUnit().getLodScaleYIdc(), 0);
     }},
    {"LevelOfDetailOnButNotUsed", {}, {.lodModeEnabled = true}, {},
     [](BitWriter& w) {
       plainOffsets(w);
       w.u(0, 3).u(0, 1).flag(false);
     },
     [](const PatchInformationData& p) {
       EXPECT_EQ(p.getPatchDataUnit().getLodEnabledFlag(), 0);
       EXPECT_EQ(p.getPatchDataUnit().getLodScaleXMinus1(), 0);
       // The vertical scale differs between the two ways of having no level of detail: it is 1
       // when the AFPS enables the mode but the patch's flag is clear, and 0 in the case above,
       // where the mode is off.
       EXPECT_EQ(p.getPatchDataUnit().getLodScaleYIdc(), 1);
     }},
    {"LevelOfDetailScales", {}, {.lodModeEnabled = true}, {},
     [](BitWriter& w) {
       plainOffsets(w);
       // The two scales follow as ue codes and are present only because the flag before them is
       // set.
       w.u(0, 3).u(0, 1).flag(true).ue(255).ue(2);
     },
     [](const PatchInformationData& p) {
       EXPECT_EQ(p.getPatchDataUnit().getLodScaleXMinus1(), 255);
       EXPECT_EQ(p.getPatchDataUnit().getLodScaleYIdc(), 2);
     }},
};

INSTANTIATE_TEST_SUITE_P(Pdu, IntraFieldWidths, testing::ValuesIn(INTRA_WIDTH_CASES),
                         [](const testing::TestParamInfo<IntraWidthCase>& info) { return info.param.name; });

// PLR data of a 4 x 2 intra patch, written by hand: mode bits per mode count
// and the block threshold that decides whether the level is read.
TEST(PlrData, ModeBitsAndLevelByHand) {
  struct Case {
    uint32_t modes;
    uint8_t threshold;
    uint32_t modeBits;
  };
  // The mode width is the number of bits that can tell all modes apart: 1 mode needs 0 bits, 2
  // need 1, 4 need 2 and 5 need 3. The thresholds 8 and 7 lie on either side of the decision for a
  // grid of 8 blocks.
  for (const Case c : {Case{1, 8, 0}, Case{2, 8, 1}, Case{4, 7, 2}, Case{5, 7, 3}}) {
    SCOPED_TRACE(std::to_string(c.modes) + " modes, threshold " + std::to_string(c.threshold));
    Atlas atlas([&](AtlasSequenceParameterSetRbsp& a) {
      a.setPlrEnabledFlag(1);
      test::setPlrMap(a, 0, std::vector<PLRMode>(c.modes), c.threshold);
    });
    BitWriter bits;
    atlas.writer().writeTileHeader(bits, atlas.expected({.type = I_TILE}).getHeader(), NAL_TRAIL_R);
    bits.ue(I_INTRA).ue(0).ue(0).ue(3).ue(1);  // 4 x 2 blocks
    plainOffsets(bits);
    bits.u(0, 3).u(0, 1);
    // The highest mode is used so that its bits matter. With five modes it is 4, or 100 in binary,
    // which a 2-bit read would get wrong.
    const uint32_t lastMode = c.modes - 1;
    // The level is coded only when the grid has more blocks than the threshold. Eight blocks
    // against 7 code it; eight against 8 don't, and level 1 is inferred.
    if (c.threshold < 8) {
      bits.flag(false);  // level 0: one flag per block, a mode where it is set
      for (int j = 0; j < 8; ++j) {
        // Block 5 has no mode, so its flag is followed directly by the flag of block 6.
        bits.flag(j != 5);
        if (j != 5) {
          bits.u(lastMode, c.modeBits);
        }
      }
    } else {
      // The flag written here is the patch's present flag, not the level. After it comes one mode
      // for the whole patch.
      bits.flag(true).u(lastMode, c.modeBits);  // level 1 without a bit
    }
    bits.ue(P_END).rbspTrailingBits();
    const ParseOutcome outcome = atlas.parser().parse(bits.data(), NAL_TRAIL_R);
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.bitsConsumed, bits.bitCount());
    const PLRData& plrd = atlas.parser().lastLayer().getTileDataUnit().getPatchInformationData(0).getPLRData();
    EXPECT_EQ(plrd.getBlockCountX(), 4);
    EXPECT_EQ(plrd.getBlockCountY(), 2);
    if (c.threshold < 8) {
      EXPECT_EQ(plrd.getLevel(), 0);
      EXPECT_FALSE(plrd.getPresentBlockFlag(5));
      // Block 7 comes after the block without a mode, so this also shows that the parser skipped
      // no bits and read none too many there.
      EXPECT_EQ(plrd.getBlockModeMinus1(7), lastMode);
    } else {
      EXPECT_EQ(plrd.getLevel(), 1);
      EXPECT_EQ(plrd.getPresentFlag(), 1);
      EXPECT_EQ(plrd.getModeMinus1(), lastMode);
    }
  }
}

TEST(PlrData, TwoPresentMapsLeaveTheSecondMapsValues) {
  Atlas atlas([](AtlasSequenceParameterSetRbsp& a) {
    a.setMapCount(2);
    a.setPlrEnabledFlag(1);
    // The maps have 2 and 4 modes, so their mode fields differ in width. One block is below the
    // threshold of 16, and neither map codes a level.
    test::setPlrMap(a, 0, std::vector<PLRMode>(2), 16);
    test::setPlrMap(a, 1, std::vector<PLRMode>(4), 16);
  });
  BitWriter bits;
  atlas.writer().writeTileHeader(bits, atlas.expected({.type = I_TILE}).getHeader(), NAL_TRAIL_R);
  bits.ue(I_INTRA).ue(0).ue(0).ue(0).ue(0);
  plainOffsets(bits);
  bits.u(0, 3).u(0, 1);
  bits.flag(true).u(1, 1);  // map 0: mode minus1 1 in one bit
  bits.flag(true).u(3, 2);  // map 1: mode minus1 3 in two bits
  bits.ue(P_END).rbspTrailingBits();
  const ParseOutcome outcome = atlas.parser().parse(bits.data(), NAL_TRAIL_R);
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.bitsConsumed, bits.bitCount());
  // Both maps are read into the same fields of the patch's record, one after the other, so the
  // values of map 1 replace the 1 read for map 0.
  EXPECT_EQ(atlas.parser().lastLayer().getTileDataUnit().getPatchInformationData(0).getPLRData().getModeMinus1(), 3);
}

// ---- PLR grids against the frame ------------------------------------------------

TEST(PlrGrid, QuantizedGridFinerThanTheBlocksParses) {
  // A 200-sample patch with patch size quantizer 0 has a grid of 200 columns,
  // more than the 16 blocks of 16 samples across the 256-sample frame.
  Atlas atlas([](AtlasSequenceParameterSetRbsp& a) {
    a.setFrameWidth(256);
    a.setFrameHeight(256);
    // Only with this flag does the header carry the two size quantizers. Without it they couldn't
    // be set to 0, the value that makes one unit of size one sample.
    a.setPatchSizeQuantizerPresentFlag(1);
    plrOneMapTwoModes(a);
  });
  const TileLayerDesc tile{.type = I_TILE,
                           .patchSizeXInfoQuantizer = 0,
                           .patchSizeYInfoQuantizer = 0,
                           .patches = {IntraPatch{.sizeXMinus1 = 199, .sizeYMinus1 = 1, .plr = perBlock(200, 2)}}};
  const AtlasTileLayerRbsp expected = atlas.expected(tile);
  ASSERT_TRUE(atlas.parser().parse(atlas.writer().tileLayer(expected, NAL_TRAIL_R), NAL_TRAIL_R).ok);
  test::expectTileLayerEq(atlas.parser().lastLayer(), expected);
  const PLRData& plrd = atlas.parser().lastLayer().getTileDataUnit().getPatchInformationData(0).getPLRData();
  EXPECT_EQ(plrd.getBlockCountX(), 200);
  // The grid has 200 x 2 = 400 blocks, above the threshold of 8, so the level is coded and the
  // modes are stored for each block.
  EXPECT_EQ(plrd.getBlockCount(), 400u);
  EXPECT_TRUE(plrd.hasBlockLists());
}

// A 65535 x 65535 frame of 1-sample blocks: grids of up to 4.3e9 blocks.
void largestGrids(AtlasSequenceParameterSetRbsp& a) {
  a.setFrameWidth(65535);
  a.setFrameHeight(65535);
  a.setLog2PatchPackingBlockSize(0);
  a.setPlrEnabledFlag(1);
  // The threshold of 1 makes any grid of two blocks or more code its level, so the same tweak
  // serves layers with patch-level modes and layers with per-block modes.
  test::setPlrMap(a, 0, std::vector<PLRMode>(2), 1);
}

TEST(PlrGrid, PatchLevelModesOfAFrameSizedGridSizeNoBlockLists) {
  Atlas atlas(largestGrids);
  const PlrDesc patchLevel{.level = 1, .presentFlag = 1, .modeMinus1 = 1};
  const TileLayerDesc tile{
      .type = I_TILE,
      .patches = {IntraPatch{.sizeXMinus1 = 65534, .sizeYMinus1 = 65534, .plr = patchLevel}}};
  const AtlasTileLayerRbsp expected = atlas.expected(tile);
  ASSERT_TRUE(atlas.parser().parse(atlas.writer().tileLayer(expected, NAL_IDR_N_LP), NAL_IDR_N_LP).ok);
  test::expectTileLayerEq(atlas.parser().lastLayer(), expected);
  const PLRData& plrd = atlas.parser().lastLayer().getTileDataUnit().getPatchInformationData(0).getPLRData();
  // The cast moves the product, 4294836225, out of int, which can't hold it.
  EXPECT_EQ(plrd.getBlockCount(), size_t(65535) * 65535);
  EXPECT_EQ(plrd.getLevel(), 1);
  // A patch-level mode must not allocate storage for each block. With over four billion blocks
  // that would take gigabytes for a layer of a few bytes.
  EXPECT_FALSE(plrd.hasBlockLists());
  // A predicted grid of the same size, at patch level too.
  ASSERT_TRUE(atlas
                  .parse({.type = P_TILE,
                          .patches = {MergePatch{.override2d = true,
                                                 .deltaSizeX = 65535,
                                                 .deltaSizeY = 65535,
                                                 .plr = {.countX = 65535, .countY = 65535, .presentFlag = 0}}}})
                  .ok);
  EXPECT_FALSE(
      atlas.parser().lastLayer().getTileDataUnit().getPatchInformationData(0).getPLRData().hasBlockLists());
}

// ---- Prediction state ----------------------------------------------------------

TEST(PredictionState, GridsFollowTheCarriedValues) {
  // Two PLR modes (one mode bit) and a block threshold of 1: every grid of two
  // blocks or more reads one flag per block, so a wrong grid misreads the layer.
  Atlas atlas([](AtlasSequenceParameterSetRbsp& a) {
    a.setPlrEnabledFlag(1);
    // Two blocks already exceed the threshold, so a predicted grid of the wrong size asks for a
    // different number of flags and the bits after it no longer line up.
    test::setPlrMap(a, 0, std::vector<PLRMode>(2), 1);
  });
  const PlrDesc patchLevel{.presentFlag = 1, .modeMinus1 = 1};
  // Layer 0: intra patches of 4 x 3 and 2 x 2 blocks.
  ASSERT_TRUE(atlas
                  .parse({.type = I_TILE,
                          .patches = {IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 2, .plr = perBlock(4, 3)},
                                      IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 1, .plr = patchLevel}}},
                         NAL_IDR_N_LP)
                  .ok);
  // Layer 1: a skip tile changes nothing; layer 2 still predicts from layer 0.
  ASSERT_TRUE(atlas.parse({.type = SKIP_TILE}).ok);
  // An inter patch takes the entry at the predictor plus its refPatchIndex in the reference layer,
  // adds its size deltas and moves the predictor to one past that entry. A merge patch adds its
  // deltas to the previous grid of its own tile. The grids given in the descriptions are worked
  // out by hand, so the writer doesn't depend on the parser's prediction.
  ASSERT_TRUE(
      atlas
          .parse({.type = P_TILE,
                  .patches = {
                      // entry 0 of layer 0 (4 x 3) + (1, -1): 5 x 2; the predictor moves to 1
                      InterPatch{.refPatchIndex = 0, .deltaSizeX = 1, .deltaSizeY = -1, .plr = perBlock(5, 2)},
                      // previous grid (5, 2) + (2, 0)
                      MergePatch{.override2d = true, .deltaSizeX = 2, .plr = perBlock(7, 2)},
                      // 3D override without PLR data: no grid, the previous grid stays (7, 2)
                      MergePatch{.override3d = true, .overridePlr = false},
                      // entry 0 + 1 of layer 0 (2 x 2) + (1, 1): 3 x 3; the predictor moves to 2
                      InterPatch{.refPatchIndex = 0, .deltaSizeX = 1, .deltaSizeY = 1, .plr = perBlock(3, 3)},
                      // 3D override with PLR data: previous grid (3, 3) and no deltas
                      MergePatch{.override3d = true, .overridePlr = true, .plr = perBlock(3, 3)},
                      RawPatch{},
                  }})
          .ok);
  // Layer 3: the predictor and the previous grid start again from 0.
  ASSERT_TRUE(
      atlas
          .parse({.type = P_TILE,
                  .patches = {
                      // at the start of a tile: the deltas alone
                      MergePatch{.override2d = true, .deltaSizeX = 3, .deltaSizeY = 4, .plr = perBlock(3, 4)},
                      // entry 1 of layer 2, a merge patch of 7 x 2
                      InterPatch{.refPatchIndex = 1, .plr = perBlock(7, 2)},
                      // entry 2 + 0 of layer 2, a merge patch without a grid: 0 x 0 + (0, 2)
                      InterPatch{.refPatchIndex = 0, .deltaSizeY = 2, .plr = perBlock(0, 2)},
                      // entry 3 + 2 of layer 2, a raw patch: the deltas alone
                      InterPatch{.refPatchIndex = 2, .deltaSizeX = 2, .deltaSizeY = 3, .plr = perBlock(2, 3)},
                  }})
          .ok);
  // The layer number is the position in the store. The skip tile takes position 1, so the two
  // predicted layers are 2 and 3.
  struct Grid {
    size_t layer, patch;
    uint16_t x, y;
  };
  // The 0 x 0 entry is the merge patch that overrides 3D values without PLR data. The patch after
  // it still has a full 3 x 3 grid, because an inter patch predicts from the reference layer and
  // not from its neighbour.
  for (const Grid g : {Grid{0, 0, 4, 3}, Grid{0, 1, 2, 2}, Grid{2, 0, 5, 2}, Grid{2, 1, 7, 2}, Grid{2, 2, 0, 0},
                       Grid{2, 3, 3, 3}, Grid{2, 4, 3, 3}, Grid{3, 0, 3, 4}, Grid{3, 1, 7, 2}, Grid{3, 2, 0, 2},
                       Grid{3, 3, 2, 3}}) {
    const PLRData& plrd = atlas.parser().layer(g.layer).getTileDataUnit().getPatchInformationData(g.patch).getPLRData();
    EXPECT_EQ(plrd.getBlockCountX(), g.x) << "layer " << g.layer << " patch " << g.patch;
    EXPECT_EQ(plrd.getBlockCountY(), g.y) << "layer " << g.layer << " patch " << g.patch;
  }
}

TEST(PredictionState, MergeAndSkipPatchesLeaveThePredictor) {
  // Four intra patches of 2, 3, 4 and 5 blocks in a row; every grid of two
  // blocks or more reads one flag per block, so a wrong reference misreads.
  Atlas atlas([](AtlasSequenceParameterSetRbsp& a) {
    a.setPlrEnabledFlag(1);
    test::setPlrMap(a, 0, std::vector<PLRMode>(2), 1);
  });
  TileLayerDesc intra{.type = I_TILE};
  // Entry 0 is 2 blocks wide, entry 1 is 3, and so on. The widths all differ, so a wrong entry
  // can't give the right grid by chance.
  for (uint16_t size = 2; size <= 5; ++size) {
    // The subtraction is done in int, and a braced initializer doesn't accept the narrowing back
    // to 16 bits without the cast.
    intra.patches.push_back(IntraPatch{.sizeXMinus1 = uint16_t(size - 1), .plr = perBlock(size, 1)});
  }
  ASSERT_TRUE(atlas.parse(intra, NAL_IDR_N_LP).ok);
  // The inter patch moves the predictor to 1; the skip patch at 1 and the
  // merge patch at 2 leave it there, so the last inter patch takes entry 1.
  const TileLayerDesc predicted{.type = P_TILE,
                                .patches = {InterPatch{.refPatchIndex = 0, .plr = perBlock(2, 1)}, SkipPatch{},
                                            MergePatch{.override2d = true, .deltaSizeX = 1, .plr = perBlock(3, 1)},
                                            InterPatch{.refPatchIndex = 0, .plr = perBlock(3, 1)}}};
  // If the skip patch moved the predictor, the last inter patch would take entry 2 with 4 blocks,
  // and entry 3 with 5 if the merge patch moved it too. The merge patch gets 2 + 1 = 3 blocks, so
  // the skip patch leaves the previous grid alone as well.
  ASSERT_TRUE(atlas.parse(predicted).ok);
  const AtlasTileDataUnit& atdu = atlas.parser().lastLayer().getTileDataUnit();
  EXPECT_EQ(atdu.getPatchInformationData(0).getPLRData().getBlockCountX(), 2);
  // Patch 1 is passed over because a skip patch holds no PLR data.
  EXPECT_EQ(atdu.getPatchInformationData(2).getPLRData().getBlockCountX(), 3);
  EXPECT_EQ(atdu.getPatchInformationData(3).getPLRData().getBlockCountX(), 3);
}

// A P layer without patches becomes the reference, unlike a skip tile, which leaves the reference
// as it was. If layer 0 were still the reference, its 2 x 1 entry would exist and the last parse
// would succeed.
TEST(PredictionState, FirstModeEndsTheUnitAndStillRecordsTheLayer) {
  Atlas atlas([](AtlasSequenceParameterSetRbsp& a) {
    a.setPlrEnabledFlag(1);
    test::setPlrMap(a, 0, std::vector<PLRMode>(2), 1);
  });
  ASSERT_TRUE(atlas
                  .parse({.type = I_TILE,
                          .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 0, .plr = perBlock(2, 1)}}},
                         NAL_IDR_N_LP)
                  .ok);
  ASSERT_TRUE(atlas.parse({.type = P_TILE}).ok);  // no patches: layer 1 is now the reference
  EXPECT_EQ(atlas.parser().lastLayer().getTileDataUnit().getPatchCount(), 0u);
  // Entry 0 of layer 1 does not exist.
  EXPECT_FALSE(atlas.parse({.type = P_TILE, .patches = {InterPatch{.plr = perBlock(2, 1)}}}).ok);
}

// ---- What the entries hold ------------------------------------------------------

// Each parsed entry holds the record its mode uses, and PLR data only where
// they were read: nothing for a skip patch, nothing beside a merge patch that
// carries none, nothing for any patch with PLR off.
TEST(ParsedEntries, HoldTheRecordsTheirModeUses) {
  // The kinds are bit masks, so an entry holding a mode record and PLR data is expected to show
  // both masks joined by an or. A skip patch is 0.
  constexpr uint8_t INTRA = PatchRecords::kindsOf<PatchDataUnit>();
  constexpr uint8_t INTER = PatchRecords::kindsOf<InterPatchDataUnit>();
  constexpr uint8_t MERGE = PatchRecords::kindsOf<MergePatchDataUnit>();
  constexpr uint8_t PLR = PatchRecords::kindsOf<PLRData>();
  constexpr uint8_t RAW = PatchRecords::kindsOf<RawPatchDataUnit>();
  constexpr uint8_t EOM = PatchRecords::kindsOf<EOMPatchDataUnit>();
  const TileLayerDesc intraTile{.type = I_TILE, .patches = {IntraPatch{}, RawPatch{}, EomPatch{}}};
  // One block is below the threshold, so no level is coded and this is a single mode for the
  // patch. The merge patch that uses it reaches 1 x 1 from its deltas alone, as no patch before it
  // has a grid.
  const PlrDesc oneBlock{.countX = 1, .countY = 1, .presentFlag = 1, .modeMinus1 = 1};
  const TileLayerDesc predictedTile{
      .type = P_TILE,
      .patches = {SkipPatch{}, MergePatch{}, MergePatch{.override3d = true},
                  MergePatch{.override2d = true, .deltaSizeX = 1, .deltaSizeY = 1, .plr = oneBlock},
                  InterPatch{.refPatchIndex = 0, .plr = oneBlock}, IntraPatch{}, RawPatch{}, EomPatch{}}};
  // The two lists follow the order of the patches in the two descriptions. With PLR off the
  // descriptions stay the same and only the PLR bit is expected to vanish.
  const struct {
    const char* name;
    bool plr;
    std::vector<uint8_t> intraKinds;
    std::vector<uint8_t> predictedKinds;
  } cases[] = {
      {"PLR on", true, {INTRA | PLR, RAW, EOM}, {0, MERGE, MERGE, MERGE | PLR, INTER | PLR, INTRA | PLR, RAW, EOM}},
      {"PLR off", false, {INTRA, RAW, EOM}, {0, MERGE, MERGE, MERGE, INTER, INTRA, RAW, EOM}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Atlas atlas([&](AtlasSequenceParameterSetRbsp& a) {
      rawEomAuxiliary(a);
      if (c.plr) {
        plrOneMapTwoModes(a);
      }
    });
    // Each expected layer is made just before its own parse; making both at the start would give
    // them the same position in the store.
    const AtlasTileLayerRbsp expectedIntra = atlas.expected(intraTile);
    ASSERT_TRUE(atlas.parse(intraTile, NAL_IDR_N_LP).ok);
    test::expectTileLayerEq(atlas.parser().lastLayer(), expectedIntra);
    const AtlasTileLayerRbsp expectedPredicted = atlas.expected(predictedTile);
    ASSERT_TRUE(atlas.parse(predictedTile).ok);
    test::expectTileLayerEq(atlas.parser().lastLayer(), expectedPredicted);
    for (size_t layer = 0; layer < 2; ++layer) {
      const AtlasTileDataUnit& atdu = atlas.parser().layer(layer).getTileDataUnit();
      const std::vector<uint8_t>& kinds = layer == 0 ? c.intraKinds : c.predictedKinds;
      ASSERT_EQ(atdu.getPatchCount(), kinds.size());
      for (size_t p = 0; p < kinds.size(); ++p) {
        // The masks are compared for equality, so a record that is held without need fails as much
        // as a missing one.
        EXPECT_EQ(atdu.getPatchInformationData(p).getRecordKinds(), kinds[p]) << "layer " << layer << " patch " << p;
      }
    }
  }
}

// ---- Malformed layers ----------------------------------------------------------

struct MalformedLayerCase {
  std::string name;
  // True means that the layer was accepted, which fails the test. Cases that first parse valid
  // layers also return true when one of those fails, so broken preparation can't pass for a
  // refusal.
  std::function<bool()> parse;  // the result of the last parse
};

void PrintTo(const MalformedLayerCase& c, std::ostream* os) { *os << c.name; }

class MalformedLayer : public testing::TestWithParam<MalformedLayerCase> {};

TEST_P(MalformedLayer, IsRefusedInBoundedTime) {
  // Starts as true so that the test passes only if the case really ran and reported a refusal.
  bool ok = true;
  test::runWithTimeLimit([&] { ok = GetParam().parse(); });
  EXPECT_FALSE(ok);
}

void plrOn(AtlasSequenceParameterSetRbsp& a) {
  a.setPlrEnabledFlag(1);
  // With a threshold of 100 the 12 blocks of the small patches used here have no level bit, while
  // the two modes still make the parser work out a grid.
  test::setPlrMap(a, 0, std::vector<PLRMode>(2), 100);
}

// An I layer with one 4 x 3 intra patch, then a P layer with the inter patch.
bool interAfterIntra(const InterPatch& inter) {
  // PLR has to be on for these cases: with it off, the round trips accept a reference patch index
  // that names no entry.
  Atlas atlas(plrOn);
  if (!atlas.parse({.type = I_TILE, .patches = {IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 2}}}).ok) {
    return true;
  }
  // The reference grid is 4 x 3. A delta of -5 leaves -1 columns, and a delta of 1277 gives 1281,
  // one more than the frame's 1280 samples. The limit counts samples and not the 80 blocks, since
  // grids can be finer than the blocks.
  return atlas.parse({.type = P_TILE, .patches = {inter}}).ok;
}

// The bytes of a layer's header followed by patch modes from a fill byte, and
// no end mode: the unit ends first.
bool layerWithoutEndMode(uint32_t type, uint8_t fill, size_t fillBytes) {
  Atlas atlas;
  BitWriter bits;
  atlas.writer().writeTileHeader(bits, atlas.expected({.type = type}).getHeader(), NAL_TRAIL_R);
  // With 0xFF every bit is a complete ue code for mode 0, so each byte gives eight patches. With
  // 0x00 the prefix of the first code never ends, which tests the other way of running out of
  // bits.
  for (size_t i = 0; i < fillBytes; ++i) {
    bits.byte(fill);
  }
  // The capture has to be closed again before returning, because GoogleTest allows one at a time.
  // The text is thrown away.
  testing::internal::CaptureStdout();  // trace lines of every patch
  const bool ok = atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
  testing::internal::GetCapturedStdout();
  return ok;
}

// Header bits of a layer with the AFPS id and tile id given, then nothing.
bool headerWithIds(uint64_t afpsId) {
  Atlas atlas;
  BitWriter bits;
  bits.ue(afpsId).ue(0).ue(I_TILE).u(0, 4).ue(0).u(0, 5).byteAlignment().ue(P_END).rbspTrailingBits();
  return atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
}

// Each case builds its own Atlas inside its function, so it runs under the time limit and shares
// no layers with the others. Where the writer can't express a fault, the bits are written by hand
// or the expected layer is changed before it is written.
const MalformedLayerCase MALFORMED_LAYERS[] = {
    {"UnknownAfps", [] { return headerWithIds(1); }},
    {"AfpsIdAbove8Bits", [] { return headerWithIds(256); }},
    {"AfpsNamesAnUnknownAsps",
     [] {
       Atlas atlas;
       // The AFPS is changed in the parser's store after both sets were placed there. The layer
       // still finds its AFPS, and the lookup fails one step later at the ASPS.
       atlas.parser().store().getAtlasFrameParameterSet(0)->setAtlasSequenceParameterSetId(2);
       return atlas.parse({.type = I_TILE}).ok;
     }},
    {"TileIdNamingNoTile",
     [] {
       AfpsDesc afps;
       afps.tiles.singleTile = false;
       afps.tiles.uniformSpacing = false;
       // Five tiles have the ids 0 to 4, coded in 3 bits. The id 5 fits the field but names no
       // tile.
       afps.tiles.columnWidths64 = {1, 1, 1, 1};
       Atlas atlas({}, afps);
       return atlas.parse({.type = I_TILE, .id = 5}).ok;
     }},
    {"ReferenceListIndexPastTheLists",
     [] {
       Atlas atlas([](AtlasSequenceParameterSetRbsp& a) { test::setRefLists(a, {{}, {}, {}}); });
       AtlasTileLayerRbsp atl = atlas.expected({.type = P_TILE, .aspsRefListIdx = 0});
       // Three lists need a 2-bit index, which can also hold 3, one past the last list. The layer
       // is made with the valid index 0 first and changed afterwards, so that only the written
       // index is wrong.
       atl.getHeader().setRefAtlasFrameListIdx(3);
       return atlas.parser().parse(atlas.writer().tileLayer(atl, NAL_TRAIL_R), NAL_TRAIL_R).ok;
     }},
    {"OwnListOfTwentyEntries",
     [] {
       Atlas atlas;
       BitWriter bits;
       // After the order count comes the number of entries in the layer's own list. Each entry is
       // then an absolute delta of 1 and a sign flag.
       bits.ue(0).ue(0).ue(P_TILE).u(0, 4).ue(20);
       for (int i = 0; i < 20; ++i) {
         bits.ue(1).flag(true);
       }
       bits.u(0, 5).byteAlignment().ue(P_END).rbspTrailingBits();
       return atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
     }},
    {"DepthQuantizerAboveTheDepth", [] { return Atlas().parse({.type = I_TILE, .posMinDQuantizer = 11}).ok; }},
    {"RangeQuantizerAboveTheRange",
     [] {
       // The range has 8 bits, so a quantizer of 9 would leave a negative width. The flag is
       // needed, because without it the range quantizer isn't part of the header.
       Atlas atlas([](AtlasSequenceParameterSetRbsp& a) { a.setNormalAxisMaxDeltaValueEnabledFlag(1); });
       return atlas.parse({.type = I_TILE, .posDeltaMaxDQuantizer = 9}).ok;
     }},
    {"ActiveReferencesAbove8Bits",
     [] {
       Atlas atlas;
       BitWriter bits;
       bits.ue(0).ue(0).ue(P_TILE).u(0, 4).ue(2).ue(1).flag(true).ue(1).flag(true);
       // The override flag is followed by the active count less one, so 255 stands for 256
       // references, which no longer fits in 8 bits.
       bits.u(0, 5).flag(true).ue(255).byteAlignment().ue(P_END).rbspTrailingBits();
       return atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
     }},
    {"RefPatchIndexMinusFive", [] { return interAfterIntra({.refPatchIndex = -5}); }},
    {"RefPatchIndexPastThePatches", [] { return interAfterIntra({.refPatchIndex = 1000}); }},
    {"RefPatchIndexAbove16Bits",
     [] {
       Atlas atlas;
       BitWriter bits;
       atlas.writer().writeTileHeader(bits, atlas.expected({.type = P_TILE}).getHeader(), NAL_TRAIL_R);
       // The value is above 32767, the largest that a signed 16-bit index can hold; cut to 16 bits
       // it would turn into -25536. The seven zeros after it are position, size and 3D offset
       // deltas.
       bits.ue(P_INTER).se(40000);
       for (int i = 0; i < 7; ++i) {
         bits.se(0);
       }
       bits.ue(P_END).rbspTrailingBits();
       return atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
     }},
    {"NegativePredictedGrid", [] { return interAfterIntra({.deltaSizeX = -5, .plr = {.countX = 0, .countY = 3}}); }},
    {"PredictedGridWiderThanTheFrame",
     [] { return interAfterIntra({.deltaSizeX = 1277, .plr = {.countX = 1281, .countY = 3}}); }},
    {"NegativeMergeGrid",
     [] {
       // At the start of a tile the previous grid is 0 x 0, so a delta of -1 gives a negative
       // number of rows.
       Atlas atlas(plrOn);
       return atlas.parse({.type = P_TILE, .patches = {MergePatch{.override2d = true, .deltaSizeY = -1}}}).ok;
     }},
    {"IntraGridWiderThanTheFrame",
     [] { return Atlas(plrOn).parse({.type = I_TILE, .patches = {IntraPatch{.sizeXMinus1 = 1280}}}).ok; }},
    {"InterPatchAsTheFirstLayerOfANewGroup",
     [] {
       Atlas atlas(plrOn);
       // Three layers move the reader's reference to position 2, which the cleared store no longer
       // has. A failure here returns true and so fails the case.
       for (uint32_t type : {I_TILE, P_TILE, P_TILE}) {
         if (!atlas.parse({.type = type}).ok) {
           return true;
         }
       }
       // The next group: the store starts again, the reader still names layer 2.
       atlas.parser().store().clear();
       // The clearing also removed the parameter sets. Without this copy the layer would be
       // refused for its missing AFPS, and the stale reference would go untested.
       atlas.writer().copyParameterSetsTo(atlas.parser().store());
       return atlas.parse({.type = P_TILE, .patches = {InterPatch{}}}).ok;
     }},
    // A mode the tile type does not define fails the layer: a well-formed
    // stream never codes one, and what follows it could not be read.
    {"IntraTileMode3", [] { return Atlas().parse({.type = I_TILE, .patches = {OtherMode{3}}}).ok; }},
    {"IntraTileMode13", [] { return Atlas().parse({.type = I_TILE, .patches = {OtherMode{13}}}).ok; }},
    {"PredictedTileMode6", [] { return Atlas().parse({.type = P_TILE, .patches = {SkipPatch{}, OtherMode{6}}}).ok; }},
    {"PredictedTileMode13", [] { return Atlas().parse({.type = P_TILE, .patches = {OtherMode{13}}}).ok; }},
    {"TileTypeThreeMode0", [] { return Atlas().parse({.type = 3, .patches = {OtherMode{0}}}).ok; }},
    {"ProjectionIdPastTheProjections",
     [] { return Atlas().parse({.type = I_TILE, .patches = {IntraPatch{.projectionId = 6}}}).ok; }},
    {"ReferenceIndexPastTheActiveReferences",
     [] {
       // Two active references allow the indices 0 and 1, so 2 is the first one past them.
       Atlas atlas({}, {.numRefIdxDefaultActive = 2});
       return atlas.parse({.type = P_TILE, .refList = {{true, 1}, {true, 2}}, .patches = {InterPatch{.refIndex = 2}}})
           .ok;
     }},
    {"EomEntriesPastTheBitsLeft",
     [] {
       Atlas atlas;
       BitWriter bits;
       atlas.writer().writeTileHeader(bits, atlas.expected({.type = I_TILE}).getHeader(), NAL_TRAIL_R);
       // After position and size the entry count claims a million entries, but just the end mode
       // and the trailing bits follow. The count has to be held against the bits that are left.
       bits.ue(I_EOM).ue(0).ue(0).ue(0).ue(0).ue(1000000).ue(P_END).rbspTrailingBits();
       return atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
     }},
    {"PlrBlocksPastTheBitsLeft",
     [] {
       Atlas atlas([](AtlasSequenceParameterSetRbsp& a) {
         a.setPlrEnabledFlag(1);
         test::setPlrMap(a, 0, std::vector<PLRMode>(2), 1);
       });
       BitWriter bits;
       atlas.writer().writeTileHeader(bits, atlas.expected({.type = I_TILE}).getHeader(), NAL_TRAIL_R);
       // Each of the 80 x 80 blocks needs at least its flag, so the grid asks for 800 bytes or
       // more. The layer supplies a few bits after the level.
       bits.ue(I_INTRA).ue(0).ue(0).ue(79).ue(79);  // 6400 blocks
       plainOffsets(bits);
       bits.u(0, 3).u(0, 1).flag(false).bits("1 1 0 1").ue(P_END).rbspTrailingBits();
       return atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
     }},
    {"FrameSizedIntraGridPerBlock",
     [] {
       // 52 bytes that ask for one flag per block of a 65535 x 65535 grid.
       Atlas atlas(largestGrids);
       BitWriter bits;
       atlas.writer().writeTileHeader(bits, atlas.expected({.type = I_TILE}).getHeader(), NAL_IDR_N_LP);
       // The frame itself allows this grid, so the size check doesn't stop it. One flag per block
       // would take more than 500 megabytes of input, and the refusal has to come before block
       // lists of that size are allocated.
       bits.ue(I_INTRA).ue(0).ue(0).ue(65534).ue(65534);
       plainOffsets(bits);
       bits.u(0, 3).u(0, 1).flag(false);  // projection, orientation, plrd_level 0
       bits.bytes(std::vector<uint8_t>(24, 0xAA)).ue(P_END).rbspTrailingBits();
       return atlas.parser().parse(bits.data(), NAL_IDR_N_LP).ok;
     }},
    {"FrameSizedMergeGridPerBlock",
     [] {
       Atlas atlas(largestGrids);
       BitWriter bits;
       atlas.writer().writeTileHeader(bits, atlas.expected({.type = P_TILE}).getHeader(), NAL_TRAIL_R);
       // The merge patch is the first in its tile, so its deltas alone make the grid of 65535 x
       // 65535. This reaches the per-block lists by prediction instead of by a coded size.
       bits.ue(P_MERGE).flag(true).se(0).se(0).se(65535).se(65535).flag(false);  // 2D override, plrd_level 0
       bits.bytes(std::vector<uint8_t>(24, 0xAA)).ue(P_END).rbspTrailingBits();
       return atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
     }},
    {"MergeGridTallerThanTheFrame",
     [] {
       Atlas atlas(plrOn);
       // Starting from 0 rows, the delta gives 1281, one above the frame height.
       return atlas.parse({.type = P_TILE, .patches = {MergePatch{.override2d = true, .deltaSizeY = 1281}}}).ok;
     }},
    {"NoEndModeOnesFill", [] { return layerWithoutEndMode(P_TILE, 0xFF, 2000); }},
    {"NoEndModeZeroFill", [] { return layerWithoutEndMode(I_TILE, 0x00, 2000); }},
    {"NoEndModeInTileTypeThree", [] { return layerWithoutEndMode(3, 0x5A, 100); }},
    {"NoEndModeBeforeTheNextUnit",
     [] {
       // The unit's bytes lack the end mode; the bytes after it would supply
       // one, but the parse is bounded to the unit.
       Atlas atlas;
       BitWriter bits;
       atlas.writer().writeTileHeader(bits, atlas.expected({.type = P_TILE}).getHeader(), NAL_TRAIL_R);
       bits.byte(0xFF);
       // The size is taken while the stream ends on a byte boundary, after the aligned header and
       // one whole byte, so no bit of the end mode falls inside the unit.
       const size_t unitSize = bits.data().size();
       bits.ue(P_END).rbspTrailingBits();
       return atlas.parser().parse(bits.data(), unitSize, NAL_TRAIL_R).ok;
     }},
    {"PatchIndicesPast16Bits",
     [] {
       Atlas atlas;
       BitWriter bits;
       atlas.writer().writeTileHeader(bits, atlas.expected({.type = P_TILE}).getHeader(), NAL_TRAIL_R);
       // The patches are numbered from 0, so the last of 65537 would be 65536, the first index
       // that 16 bits can't hold. One patch fewer is accepted, as the limits test shows.
       for (int i = 0; i < 65537; ++i) {
         bits.ue(P_SKIP);
       }
       bits.ue(P_END).rbspTrailingBits();
       testing::internal::CaptureStdout();  // two trace lines per patch
       const bool ok = atlas.parser().parse(bits.data(), NAL_TRAIL_R).ok;
       testing::internal::GetCapturedStdout();
       return ok;
     }},
};

INSTANTIATE_TEST_SUITE_P(Atl, MalformedLayer, testing::ValuesIn(MALFORMED_LAYERS),
                         [](const testing::TestParamInfo<MalformedLayerCase>& info) { return info.param.name; });

// The accepting side of the malformed cases: each value here is the largest allowed, and one more
// is refused there. Moving a limit means changing both places.
TEST(TileLayerLimits, LimitsThemselvesAreAccepted) {
  Atlas atlas(plrOn);
  // A grid as large as the frame, the deepest quantizer, 65536 patches.
  ASSERT_TRUE(atlas
                  .parse({.type = I_TILE,
                          .posMinDQuantizer = 10,
                          .patches = {IntraPatch{.sizeXMinus1 = 1279, .sizeYMinus1 = 1279, .projectionId = 5}}})
                  .ok);
  BitWriter bits;
  atlas.writer().writeTileHeader(bits, atlas.expected({.type = P_TILE}).getHeader(), NAL_TRAIL_R);
  // The indices run from 0 to 65535 and so use the whole 16-bit range.
  for (int i = 0; i < 65536; ++i) {
    bits.ue(P_SKIP);
  }
  bits.ue(P_END).rbspTrailingBits();
  testing::internal::CaptureStdout();
  const ParseOutcome outcome = atlas.parser().parse(bits.data(), NAL_TRAIL_R);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(atlas.parser().lastLayer().getTileDataUnit().getPatchCount(), 65536u);
}

TEST(TileLayerLimits, EveryTruncationIsRefused) {
  const AspsTweak tweak = [](AtlasSequenceParameterSetRbsp& a) {
    rawEomAuxiliary(a);
    a.setNormalAxisMaxDeltaValueEnabledFlag(1);
    plrOneMapTwoModes(a);
  };
  // The layer combines the optional parts that a cut could fall into: a reference override, a
  // depth range, patch-level and per-block PLR data and an auxiliary flag. Tile 1 is chosen
  // because it is the one with auxiliary rows. The merge grid is 4 + 1 by 3, and its 15 blocks are
  // above the threshold of 8.
  const TileLayerDesc tile{.type = P_TILE,
                           .id = 1,
                           .refList = {{true, 1}, {true, 2}},
                           .numRefIdxActive = 2,
                           .patches = {SAMPLE_INTRA, InterPatch{.refIndex = 1, .plr = {.countX = 4, .countY = 3}},
                                       MergePatch{.override2d = true, .deltaSizeX = 1, .plr = perBlock(5, 3)},
                                       RawPatch{.inAuxiliaryVideo = 1}, EomPatch{}, SkipPatch{}}};
  Atlas reference(tweak, twoTilesWithAuxiliaryRows());
  const std::vector<uint8_t> bytes = reference.bytes(tile, NAL_TRAIL_R);
  // The whole layer has to parse first; otherwise the refusals below could come from a bad
  // description and not from the missing bytes.
  ASSERT_TRUE(reference.parser().parse(bytes, NAL_TRAIL_R).ok);
  for (size_t size = 0; size < bytes.size(); ++size) {
    // A new Atlas for each length keeps layers and prediction state of the failed parses before it
    // out of the result.
    Atlas atlas(tweak, twoTilesWithAuxiliaryRows());
    EXPECT_FALSE(atlas.parser().parse(bytes, size, NAL_TRAIL_R).ok) << size << " of " << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace pcc
