// Atlas hash byte strings: the sequence, tile layout, patch and block map
// strings of builder-made streams after the patch pass, checked against
// bytes written out by hand, and their bounds on records and contexts that
// break the stream's own rules.
#include "Common/PCCCodec.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "../Decoder/PatchFrameDataFixture.h"
#include "Bitstream/AtlasFrameParameterSetRbsp.h"
#include "Bitstream/AtlasSequenceParameterSetRbsp.h"

namespace pcc {
namespace {

using test::IntraPatch;
using test::MergePatch;
using test::PatchStream;
using test::PatchStreamDesc;
using test::RawPatch;
using test::RefEntry;
using test::SkipPatch;
using test::TileLayerDesc;

using Bytes = std::vector<uint8_t>;
// A block that no patch owns is written as two of these bytes in the expected block map strings.
constexpr uint8_t FF = 0xFF;

struct HashCodec : PCCCodec {};

// Two 16-sample-block intra patches that share block (1, 0) and a raw patch
// outside the auxiliary video, in one 64 x 64 tile (4 x 4 blocks).
PatchStreamDesc overlappingPatches(bool firstPatchWins) {
  PatchStreamDesc desc;
  desc.asps.setRawPatchEnabledFlag(1);
  // With the flag at 0 the later patch takes a shared block, with 1 the earlier patch keeps it.
  // The tests build this stream both ways, and block (1, 0) is the one that changes hands.
  desc.asps.setPatchPrecedenceOrderFlag(firstPatchWins ? 1 : 0);
  // Positions and sizes count blocks, with sizes stored less 1. The first patch covers (0, 0) and
  // (1, 0), the second (1, 0) and (1, 1), and the raw patch sits at (2, 3) with 4 + 1 = 5 points.
  desc.layers = {TileLayerDesc{
      .type = I_TILE,
      .patches = {IntraPatch{.sizeXMinus1 = 1, .offsetU = 3, .offsetV = 4},
                  IntraPatch{.posX = 1, .sizeYMinus1 = 1, .projectionId = 2},
                  RawPatch{.posX = 2, .posY = 3, .pointsMinus1 = 4}}}};
  return desc;
}

// Parses the stream and runs the patch pass on construction. The checks are EXPECT because gtest's
// ASSERT macros return from the function and do not compile in a constructor, so a test goes on
// after a failed build, with the stream's output in the failure message.
struct BuiltStream {
  explicit BuiltStream(const PatchStreamDesc& desc) : stream(desc) {
    EXPECT_TRUE(stream.parsed) << stream.out;
    EXPECT_TRUE(stream.build()) << stream.out;
  }
  PatchStream stream;
  HashCodec codec;
};

// The records of every tile of frame 0, per tile and for the atlas.
void collectFrame(BuiltStream& built, std::vector<PatchParamsList>& tileLists, PatchParamsList& atlasList) {
  const size_t tiles = built.stream.context.getAtlasFrameContext(0).getNumTilesInAtlasFrame();
  // One list per tile has to exist before the loop, because collectPatchParams fills a tile's list
  // only if the vector already has an entry for it. The atlas list is not cleared here and grows
  // over all tiles, so callers pass it in empty.
  tileLists.assign(tiles, {});
  for (size_t t = 0; t < tiles; ++t) {
    built.codec.collectPatchParams(built.stream.context, 0, t, tileLists, atlasList);
  }
}

// Starts from an empty string, so the result is exactly the bytes of one record. An index past the
// list gives an empty string.
Bytes patchBytes(const HashCodec& codec, const PatchParamsList& list, size_t index) {
  Bytes bytes;
  codec.appendPatchHashBytes(bytes, index, list);
  return bytes;
}

Bytes vpccPatchBytes(const HashCodec& codec, const PatchParamsList& list, size_t index) {
  Bytes bytes;
  codec.appendVpccPatchHashBytes(bytes, index, list);
  return bytes;
}

TEST(PCCCodecStrings, OneTileByHand) {
  BuiltStream built(overlappingPatches(false));
  std::vector<PatchParamsList> tileLists;
  PatchParamsList atlasList;
  collectFrame(built, tileLists, atlasList);
  ASSERT_EQ(atlasList.size(), 3u);
  ASSERT_EQ(tileLists[0].size(), 3u);

  // Kind, 2-D position and size in samples, 3-D offsets, depth range (0
  // without the max delta value), view, orientation, LoD scales.
  const Bytes first = {0, 0, 0, 0, 0, 32, 0, 16, 0, 3, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0};
  // Kind, view and orientation take one byte each and the other ten fields two bytes, low byte
  // first, which makes 23. Here block column 1 becomes sample 16, two block rows become a height
  // of 32, and projection 2 lands in the view byte.
  const Bytes second = {0, 16, 0, 0, 0, 16, 0, 32, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 1, 0};
  // A raw record keeps the constructor's depth range, view and LoD scales.
  const Bytes raw = {1, 32, 0, 48, 0, 16, 0, 16, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0};
  EXPECT_EQ(patchBytes(built.codec, atlasList, 0), first);
  EXPECT_EQ(patchBytes(built.codec, atlasList, 1), second);
  EXPECT_EQ(patchBytes(built.codec, atlasList, 2), raw);
  Bytes tileBytes;
  // The arguments are the tile and then the patch within it. With a single tile at the frame's
  // origin, the tile string equals the atlas string; the two differ once a tile has an offset, as
  // in the two-tile stream below.
  built.codec.appendTilePatchHashBytes(tileBytes, 0, 2, tileLists);
  EXPECT_EQ(tileBytes, raw);

  // Without PLR a regular record is its flag byte; a raw one adds its points.
  EXPECT_EQ(vpccPatchBytes(built.codec, atlasList, 0), Bytes{0});
  // The leading 0 says that the patch is not in the auxiliary video; the 5 points follow in two
  // bytes, low byte first.
  EXPECT_EQ(vpccPatchBytes(built.codec, atlasList, 2), (Bytes{0, 5, 0}));

  std::vector<BlockToPatchMap> tileMaps;
  BlockToPatchMap atlasMap;
  built.codec.buildHashBlockToPatchMaps(built.stream.context, 0, tileMaps, atlasMap);
  // The second patch takes the shared block; the raw patch is not in the
  // auxiliary video, so it owns none.
  const Bytes blocks = {0,  0,  1,  0,  FF, FF, FF, FF, FF, FF, 1,  0,  FF, FF, FF, FF,
                        FF, FF, FF, FF, FF, FF, FF, FF, FF, FF, FF, FF, FF, FF, FF, FF};
  // Blocks are written row by row, two bytes each, so 4 x 4 blocks give 32 bytes. Row 0 reads
  // patch 0, patch 1, none, none; row 1 has patch 1 in its second column.
  Bytes atlasBytes;
  built.codec.appendBlockToPatchHashBytes(atlasBytes, atlasMap);
  EXPECT_EQ(atlasBytes, blocks);
  ASSERT_EQ(tileMaps.size(), 1u);
  Bytes tileMapBytes;
  built.codec.appendTileBlockToPatchHashBytes(tileMapBytes, 0, tileMaps);
  EXPECT_EQ(tileMapBytes, blocks);

  const AtlasSequenceParameterSetRbsp& asps = *built.stream.context.getAtlasSequenceParameterSet(0);
  const AtlasFrameParameterSetRbsp& afps = *built.stream.context.getAtlasFrameParameterSet(0);
  Bytes sequence;
  built.codec.appendSequenceHashBytes(sequence, asps);
  EXPECT_EQ(sequence, (Bytes{64, 0, 0, 0, 64, 0, 0, 0, 9, 7, 0, 5, 0}));
  Bytes vpccSequence;
  built.codec.appendVpccSequenceHashBytes(vpccSequence, asps, afps);
  EXPECT_EQ(vpccSequence, (Bytes{1, 0, 0, 0, 0, 0}));
  Bytes layout;
  built.codec.appendTileLayoutHashBytes(layout, built.stream.context, 0, 0);
  // One byte for the tile count less 1, then 14 bytes per tile: left, top, width and height in
  // samples, two auxiliary video fields and the tile id, each in two bytes.
  EXPECT_EQ(layout, (Bytes{0, 0, 0, 0, 0, 64, 0, 64, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(PCCCodecStrings, PrecedenceFlagLetsTheFirstPatchKeepItsBlocks) {
  BuiltStream built(overlappingPatches(true));
  std::vector<BlockToPatchMap> tileMaps;
  BlockToPatchMap atlasMap;
  built.codec.buildHashBlockToPatchMaps(built.stream.context, 0, tileMaps, atlasMap);
  ASSERT_EQ(atlasMap.size(), 4u);
  // The shared block (1, 0) stays with patch 0, while patch 1 still gets (1, 1), which nobody else
  // claims. The rule is applied block by block, so a patch can lose part of its area and keep the
  // rest.
  EXPECT_EQ(atlasMap[0], (std::vector<size_t>{0, 0, PCCCodec::NO_PATCH, PCCCodec::NO_PATCH}));
  EXPECT_EQ(atlasMap[1], (std::vector<size_t>{PCCCodec::NO_PATCH, 1, PCCCodec::NO_PATCH, PCCCodec::NO_PATCH}));
}

TEST(PCCCodecStrings, RawPatchInTheAuxiliaryVideoOwnsItsBlocks) {
  PatchStreamDesc desc;
  desc.vps.auxiliaryVideoPresentFlag = 1;
  desc.asps.setAuxiliaryVideoEnabledFlag(1);
  desc.asps.setRawPatchEnabledFlag(1);
  // Heights are given in units of 64 rows, so this strip has 2 x 64 = 128 rows.
  desc.afps.tiles.auxiliaryVideoTileRowHeights = {2};
  desc.layers = {TileLayerDesc{
      .type = I_TILE,
      .patches = {IntraPatch{}, RawPatch{.inAuxiliaryVideo = 1, .posX = 3, .sizeYMinus1 = 1, .pointsMinus1 = 6}}}};
  BuiltStream built(desc);
  std::vector<BlockToPatchMap> tileMaps;
  BlockToPatchMap atlasMap;
  built.codec.buildHashBlockToPatchMaps(built.stream.context, 0, tileMaps, atlasMap);
  ASSERT_EQ(atlasMap.size(), 4u);
  EXPECT_EQ(atlasMap[0][0], 0u);
  // The raw patch is two blocks high at column 3, so it owns rows 0 and 1 and leaves row 2 free.
  // It shares one map with the intra patch and is numbered after it.
  EXPECT_EQ(atlasMap[0][3], 1u);
  EXPECT_EQ(atlasMap[1][3], 1u);
  EXPECT_EQ(atlasMap[2][3], PCCCodec::NO_PATCH);

  std::vector<PatchParamsList> tileLists;
  PatchParamsList atlasList;
  collectFrame(built, tileLists, atlasList);
  EXPECT_EQ(vpccPatchBytes(built.codec, atlasList, 1), (Bytes{1, 7, 0}));
  // Auxiliary row width 64 and the tile's strip of 2 x 64 rows, after the
  // raw and EOM flags.
  Bytes vpccSequence;
  built.codec.appendVpccSequenceHashBytes(vpccSequence, *built.stream.context.getAtlasSequenceParameterSet(0),
                                          *built.stream.context.getAtlasFrameParameterSet(0));
  EXPECT_EQ(vpccSequence, (Bytes{1, 0, 64, 0, 128, 0, 0, 0, 0, 0}));
  Bytes layout;
  built.codec.appendTileLayoutHashBytes(layout, built.stream.context, 0, 0);
  // Compared with the layout of a tile without auxiliary video, only the two fields after the tile
  // size change, both from 0 to 128.
  EXPECT_EQ(layout, (Bytes{0, 0, 0, 0, 0, 64, 0, 64, 0, 128, 0, 128, 0, 0, 0}));
}

// Tile ids 5 and 9 over two 64-sample columns of a 128 x 64 frame; the layer
// of tile 1 comes first in the stream.
PatchStreamDesc twoTiles() {
  PatchStreamDesc desc;
  desc.asps = test::makeAsps(128, 64);
  desc.afps.tiles = {.singleTile = false, .signalledTileIdLength = 4, .tileIds = {5, 9}};
  // Tile index 1 has id 9 and one patch; tile index 0 has id 5 and two. Putting the layers in the
  // reverse of tile order makes numbering by stream order show up as a wrong index.
  desc.layers = {TileLayerDesc{.type = I_TILE, .id = 9, .patches = {IntraPatch{.posX = 1}}},
                 TileLayerDesc{.type = I_TILE, .id = 5, .patches = {IntraPatch{.posX = 2}, IntraPatch{}}}};
  // With equal values the two layers end up as tiles of the same frame, so frame 0 holds all three
  // patches.
  desc.afocLsbs = {0, 0};
  return desc;
}

TEST(PCCCodecStrings, TilesAddTheirOffsetsAndNumberTheAtlasInTileOrder) {
  BuiltStream built(twoTiles());
  std::vector<PatchParamsList> tileLists;
  PatchParamsList atlasList;
  collectFrame(built, tileLists, atlasList);
  ASSERT_EQ(tileLists.size(), 2u);
  ASSERT_EQ(tileLists[1].size(), 1u);
  ASSERT_EQ(atlasList.size(), 3u);
  // Tile lists hold positions relative to the tile: block 2 x 16 = 32 and block 1 x 16 = 16. The
  // atlas record adds the tile's left edge, 16 + 64 = 80, and has index 2 because tile 0's two
  // patches come first, although tile 1's layer was read first.
  EXPECT_EQ(tileLists[0][0].m_2dPosX, 32u);
  EXPECT_EQ(tileLists[1][0].m_2dPosX, 16u);
  EXPECT_EQ(atlasList[2].m_2dPosX, 16u + 64u);
  Bytes tilePatch;
  built.codec.appendTilePatchHashBytes(tilePatch, 1, 0, tileLists);
  // The position follows the one-byte kind, so bytes 1 and 2 are the x coordinate.
  EXPECT_EQ(Bytes(tilePatch.begin() + 1, tilePatch.begin() + 3), (Bytes{16, 0}));
  const Bytes atlasPatch = patchBytes(built.codec, atlasList, 2);
  EXPECT_EQ(Bytes(atlasPatch.begin() + 1, atlasPatch.begin() + 3), (Bytes{80, 0}));

  std::vector<BlockToPatchMap> tileMaps;
  BlockToPatchMap atlasMap;
  built.codec.buildHashBlockToPatchMaps(built.stream.context, 0, tileMaps, atlasMap);
  const size_t N = PCCCodec::NO_PATCH;
  ASSERT_EQ(atlasMap.size(), 4u);
  // The frame is 128 / 16 = 8 blocks wide and tile 1 starts at column 4, so its patch at tile
  // column 1 lands in column 5. It is patch 2 in the atlas map but patch 0 in its own tile map,
  // because each tile map counts from 0.
  EXPECT_EQ(atlasMap[0], (std::vector<size_t>{1, N, 0, N, N, 2, N, N}));
  ASSERT_EQ(tileMaps.size(), 2u);
  EXPECT_EQ(tileMaps[0][0], (std::vector<size_t>{1, N, 0, N}));
  EXPECT_EQ(tileMaps[1][0], (std::vector<size_t>{N, 0, N, N}));
  EXPECT_EQ(tileMaps[1].size(), 4u);

  Bytes layout;
  built.codec.appendTileLayoutHashBytes(layout, built.stream.context, 0, 0);
  EXPECT_EQ(layout, (Bytes{1, 0, 0, 0, 0, 64, 0, 64, 0, 0, 0, 0, 0, 5, 0,  //
                           64, 0, 0, 0, 64, 0, 64, 0, 0, 0, 0, 0, 9, 0}));
}

TEST(PCCCodecStrings, PlrBytesOfIntraMergeAndSkipPatches) {
  PatchStreamDesc desc;
  desc.asps.setPlrEnabledFlag(1);
  // Map 0 gets two modes. The sequence string checked at the end carries this table; the patches
  // refer to a mode by its index less 1.
  test::setPlrMap(desc.asps, 0, {PLRMode(1, 0, 0, 0), PLRMode(0, 1, 0, 0)}, 1);
  desc.layers = {
      TileLayerDesc{.type = I_TILE,
                    .patches = {IntraPatch{.sizeXMinus1 = 1, .plr = {.level = 0, .blockModesMinus1 = {1, std::nullopt}}},
                                IntraPatch{.plr = {.level = 1, .presentFlag = 1, .modeMinus1 = 1}}}},
      TileLayerDesc{.type = P_TILE, .refList = {RefEntry{}}, .patches = {MergePatch{}, SkipPatch{}}}};
  BuiltStream built(desc);

  PatchParamsList frame0;
  // Left empty on purpose: without an entry for the tile, collectPatchParams fills just the atlas
  // list, which is all that is read here.
  std::vector<PatchParamsList> noTileLists;
  built.codec.collectPatchParams(built.stream.context, 0, 0, noTileLists, frame0);
  ASSERT_EQ(frame0.size(), 2u);
  EXPECT_EQ(frame0[0].m_plrBlockSize, 16u);
  // Two blocks of 16 samples: one mode each, 0 where none is coded.
  EXPECT_EQ(vpccPatchBytes(built.codec, frame0, 0), (Bytes{0, 1, 0, 0, 0}));
  // At level 1 the patch has a single mode for its whole area, so one two-byte value follows the
  // flag byte. At level 0, as in the patch before, there is one value per block.
  EXPECT_EQ(vpccPatchBytes(built.codec, frame0, 1), (Bytes{0, 1, 0}));

  // Merge and skip patches keep an empty PLR record: no block modes.
  PatchParamsList frame1;
  built.codec.collectPatchParams(built.stream.context, 1, 0, noTileLists, frame1);
  ASSERT_EQ(frame1.size(), 2u);
  EXPECT_EQ(vpccPatchBytes(built.codec, frame1, 0), Bytes{0});
  EXPECT_EQ(vpccPatchBytes(built.codec, frame1, 1), Bytes{0});

  // PLR flag, map 0 present, modes minus 1, then every mode but the last, and
  // the block threshold minus 1.
  Bytes vpccSequence;
  built.codec.appendVpccSequenceHashBytes(vpccSequence, *built.stream.context.getAtlasSequenceParameterSet(0),
                                          *built.stream.context.getAtlasFrameParameterSet(0));
  EXPECT_EQ(vpccSequence, (Bytes{0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
}

// ---- Sequence strings from hand-made parameter sets --------------------------

struct VpccSequenceCase {
  // Also serves as the suffix of the generated test name, so gtest needs it to be unique and free
  // of spaces and punctuation.
  const char* name;
  // Receives parameter sets with all options off and switches on what the case is about, so each
  // expected string differs from the AllOff one just by that option's bytes.
  std::function<void(AtlasSequenceParameterSetRbsp&, AtlasFrameParameterSetRbsp&)> setup;
  Bytes expected;
};

// gtest finds this overload through the argument's namespace, so it has to stay in the same
// namespace as the struct. Without it, a failing case would be printed as raw bytes of the object.
void PrintTo(const VpccSequenceCase& c, std::ostream* os) { *os << c.name; }

class VpccSequenceBytes : public testing::TestWithParam<VpccSequenceCase> {};

TEST_P(VpccSequenceBytes, AppendsTheOptionsInOrder) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(64, 64);
  AtlasFrameParameterSetRbsp afps(0);
  GetParam().setup(asps, afps);
  Bytes bytes = {0xAA};  // appended to, never cleared
  HashCodec().appendVpccSequenceHashBytes(bytes, asps, afps);
  Bytes expected = {0xAA};
  expected.insert(expected.end(), GetParam().expected.begin(), GetParam().expected.end());
  EXPECT_EQ(bytes, expected);
}

// The shortest string has six bytes: the raw, EOM and PLR flags, the duplicate point flag, the
// surface thickness and a last byte that is 0 in these cases. Options put their extra bytes
// between these or, for pixel deinterleaving, in front, so a misplaced field shifts all that
// follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, VpccSequenceBytes,
    testing::Values(
        VpccSequenceCase{"AllOff", [](auto&, auto&) {}, {0, 0, 0, 0, 0, 0}},
        VpccSequenceCase{"EomFixBitsWithOneMap",
                         [](AtlasSequenceParameterSetRbsp& asps, auto&) {
                           asps.setEomPatchEnabledFlag(1);
                           // A count of 3 is written less 1, as the 2 right after the EOM flag.
                           // The next case has two maps, and there the byte is left out
                           // altogether.
                           asps.setEomFixBitCount(3);
                         },
                         {0, 1, 2, 0, 0, 0, 0}},
        VpccSequenceCase{"NoEomFixBitsWithTwoMaps",
                         [](AtlasSequenceParameterSetRbsp& asps, auto&) {
                           asps.setEomPatchEnabledFlag(1);
                           asps.setMapCount(2);
                         },
                         {0, 1, 0, 0, 0, 0}},
        VpccSequenceCase{"PixelDeinterleavingPerMap",
                         [](AtlasSequenceParameterSetRbsp& asps, auto&) {
                           // Each map puts one flag at the front of the string, so two maps give
                           // 1, 0 and then the usual six bytes, eight in all.
                           asps.setMapCount(2);
                           asps.setPixelDeinterleavingEnabledFlag(1);
                           asps.setMapPixelDeinterleavingFlag(0, 1);
                         },
                         {1, 0, 0, 0, 0, 0, 0, 0}},
        VpccSequenceCase{"AuxiliaryRowsSummedOverTiles",
                         [](AtlasSequenceParameterSetRbsp& asps, AtlasFrameParameterSetRbsp& afps) {
                           asps.setAuxiliaryVideoEnabledFlag(1);
                           asps.setRawPatchEnabledFlag(1);
                           AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
                           afti.setNumTilesInAtlasFrame(2);
                           // Width and heights are in units of 64 samples: 2 x 64 = 128 is written
                           // as 80 00, and (1 + 3) x 64 = 256 as 00 01. The size appears because
                           // raw patches are enabled; the next case has auxiliary video with
                           // neither raw nor EOM patches and writes no size.
                           afti.setAuxiliaryVideoTileRowWidth(2);
                           afti.allocateAuxiliaryVideoTileRowHeight(2);
                           afti.setAuxiliaryVideoTileRowHeight(0, 1);
                           afti.setAuxiliaryVideoTileRowHeight(1, 3);
                         },
                         {1, 0, 0x80, 0x00, 0x00, 0x01, 0, 0, 0, 0}},
        VpccSequenceCase{"AuxiliaryVideoWithoutRawOrEom",
                         [](AtlasSequenceParameterSetRbsp& asps, auto&) { asps.setAuxiliaryVideoEnabledFlag(1); },
                         {0, 0, 0, 0, 0, 0}},
        VpccSequenceCase{"PlrMapNotPresent",
                         [](AtlasSequenceParameterSetRbsp& asps, auto&) {
                           asps.setPlrEnabledFlag(1);
                           asps.setMapCount(2);
                           // Map 0 has no table and adds a single 0. Map 1 adds its present flag,
                           // 3 - 1 = 2 for the mode count, four bytes for each of the first two
                           // modes, and the threshold 7 - 1 = 6. The third mode is the last one
                           // and is left out.
                           test::setPlrMap(asps, 1, {PLRMode(1, 1, 2, 3), PLRMode(0, 0, 4, 5), PLRMode()}, 7);
                         },
                         {0, 0, 1, 0, 1, 2, 1, 1, 2, 3, 0, 0, 4, 5, 6, 0, 0, 0}},
        VpccSequenceCase{"VpccExtension",
                         [](AtlasSequenceParameterSetRbsp& asps, auto&) {
                           asps.setVpccExtensionPresentFlag(1);
                           asps.getAspsVpccExtension().setRemoveDuplicatePointEnabledFlag(1);
                           // Written less 1, so 5 becomes the 4 after the duplicate point flag.
                           asps.getAspsVpccExtension().setSurfaceThickness(5);
                         },
                         {0, 0, 0, 1, 4, 0}}),
    [](const testing::TestParamInfo<VpccSequenceCase>& info) { return std::string(info.param.name); });

TEST(PCCCodecSequence, FieldsAreLittleEndianLowBits) {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(0x1234, 0x0102);
  asps.setMapCount(3);
  asps.setExtendedProjectionEnabledFlag(1);
  asps.setMaxNumberProjections(18);
  asps.setPatchPrecedenceOrderFlag(1);
  Bytes bytes;
  HashCodec().appendSequenceHashBytes(bytes, asps);
  // Width and height take four bytes each, low byte first, so 0x1234 becomes 34 12 00 00. Near the
  // end, 3 maps and 18 projections are written less 1, as 2 and 17, and the precedence flag closes
  // the string.
  EXPECT_EQ(bytes, (Bytes{0x34, 0x12, 0, 0, 0x02, 0x01, 0, 0, 9, 7, 2, 17, 1}));
}

// ---- Patch records ------------------------------------------------------------

TEST(PCCCodecPatchRecords, EomRecordListsItsAssociatedPoints) {
  PatchParams record;
  record.m_kind = PatchParams::EOM;
  record.m_patchInAuxVideo = true;
  record.m_eomAssociatedPatchCount = 2;
  record.m_eomPoints = {5, 0x1234};
  // After the auxiliary video flag come the patch count 2 and one point count per associated
  // patch, each in two bytes, low byte first, so 0x1234 reads 34 12.
  EXPECT_EQ(vpccPatchBytes(HashCodec(), {record}, 0), (Bytes{1, 2, 0, 5, 0, 0x34, 0x12}));
}

TEST(PCCCodecPatchRecords, PlrModesPerPresentMapAndNeverPastTheList) {
  // The argument is the map count less 1.
  PatchParams record(2);  // three maps
  record.m_2dSizeX = 48;
  record.m_2dSizeY = 16;
  record.m_plrBlockSize = 16;  // three blocks
  record.m_mapPresentFlags = {true, false, true};
  record.m_plrData.setLevel(1);
  record.m_plrData.setModeMinus1(7);
  // The patch-level mode once per present map.
  EXPECT_EQ(vpccPatchBytes(HashCodec(), {record}, 0), (Bytes{0, 7, 0, 7, 0}));

  // Block modes: the grid holds two of the three blocks.
  record.m_plrData.allocate(2, 1);
  // Level 0 switches from the patch mode to the block list, so the 7 set above no longer appears.
  // The grid has to be allocated before the modes are set, as that gives them their slots. The
  // third block has no slot, and the string ends after two modes.
  record.m_plrData.setLevel(0);
  record.m_plrData.setBlockModeMinus1(0, 4);
  record.m_plrData.setBlockModeMinus1(1, 6);
  // One present map writes the block list once, whichever map it is; absent maps add no bytes.
  record.m_mapPresentFlags = {false, true, false};
  EXPECT_EQ(vpccPatchBytes(HashCodec(), {record}, 0), (Bytes{0, 4, 0, 6, 0}));

  // A map count past the present flags reads only the flags there are.
  record.m_mapCountMinus1 = 200;
  EXPECT_EQ(vpccPatchBytes(HashCodec(), {record}, 0), (Bytes{0, 4, 0, 6, 0}));
  // A block size of 0 has no blocks.
  record.m_plrBlockSize = 0;
  EXPECT_EQ(vpccPatchBytes(HashCodec(), {record}, 0), Bytes{0});
}

TEST(PCCCodecPatchRecords, ConstructorValues) {
  const PatchParams record(3);
  EXPECT_EQ(record.m_mapCountMinus1, 3u);
  // The argument 3 means four maps, and each starts as not present. A record whose flags are never
  // filled in therefore writes no PLR modes.
  EXPECT_EQ(record.m_mapPresentFlags, std::vector<bool>(4, false));
  EXPECT_EQ(record.m_plrBlockSize, 64u);
  EXPECT_EQ(record.m_2dSizeX, 1u);
  // Fields that a patch kind does not set keep these values, which is why the raw record in
  // OneTileByHand shows a depth range and LoD scales of 1.
  EXPECT_EQ(record.m_3dRangeD, 1u);
  EXPECT_EQ(record.m_lodScaleY, 1u);
  EXPECT_FALSE(record.m_plrData.hasBlockLists());
}

// ---- Bounds ---------------------------------------------------------------------

TEST(PCCCodecBounds, IndicesThatNameNothingAppendNothing) {
  BuiltStream built(overlappingPatches(false));
  HashCodec& codec = built.codec;
  PCCDecodingContext& context = built.stream.context;
  // The stream has one frame with one tile, so frame 5 and tile 3 below name nothing. The single
  // entry is there to show that neither call touches an existing list.
  std::vector<PatchParamsList> tileLists(1);
  PatchParamsList atlasList;
  codec.collectPatchParams(context, 5, 0, tileLists, atlasList);
  codec.collectPatchParams(context, 0, 3, tileLists, atlasList);
  EXPECT_TRUE(atlasList.empty());
  EXPECT_TRUE(tileLists[0].empty());
  // A tile list too short for the tile: only the atlas list grows.
  std::vector<PatchParamsList> shortLists;
  codec.collectPatchParams(context, 0, 0, shortLists, atlasList);
  EXPECT_EQ(atlasList.size(), 3u);

  Bytes bytes;
  // The atlas list has three records, so index 3 is the first past its end. Further down, tile 0
  // has an entry but its list is still empty, which makes patch 0 of it just as absent as tile 1.
  codec.appendPatchHashBytes(bytes, 3, atlasList);
  codec.appendVpccPatchHashBytes(bytes, 3, atlasList);
  codec.appendTilePatchHashBytes(bytes, 1, 0, tileLists);
  codec.appendVpccTilePatchHashBytes(bytes, 0, 0, tileLists);
  codec.appendTileBlockToPatchHashBytes(bytes, 1, {});
  codec.appendTileLayoutHashBytes(bytes, context, 7, 0);
  EXPECT_TRUE(bytes.empty());

  // The maps go in with content, so finding them empty shows that a frame index out of range
  // clears old results instead of leaving them for the caller to hash.
  std::vector<BlockToPatchMap> tileMaps(2, BlockToPatchMap(1, std::vector<size_t>(1, 0)));
  BlockToPatchMap atlasMap(1, std::vector<size_t>(1, 0));
  for (const int32_t frame : {-1, 1, 64}) {
    codec.buildHashBlockToPatchMaps(context, frame, tileMaps, atlasMap);
    EXPECT_TRUE(tileMaps.empty()) << frame;
    EXPECT_TRUE(atlasMap.empty()) << frame;
  }
  // A tile whose layer is not in the store has no parameter sets.
  context.getAtlasFrameContext(0).getTile(0).setAtglOrder(99);
  codec.buildHashBlockToPatchMaps(context, 0, tileMaps, atlasMap);
  EXPECT_TRUE(atlasMap.empty());
  // The list still holds the three records from the call with the short tile lists; unless it is
  // cleared, the check below could not tell whether anything was added.
  atlasList.clear();
  codec.collectPatchParams(context, 0, 0, tileLists, atlasList);
  EXPECT_TRUE(atlasList.empty());
}

TEST(PCCCodecBounds, PatchesOutsideTheMapsWriteNothingThere) {
  BuiltStream built(overlappingPatches(false));
  PCCTileContext& tile = built.stream.tile(0);
  tile.getPatch(0).setU0(200);  // starts past the tile
  tile.getPatch(1).setSizeU0(60000);  // reaches far past it
  tile.getPatch(1).setSizeV0(60000);
  // The copy covers the same blocks as patch 1 and comes later, so with the precedence flag at 0
  // it would take them all. The map below still shows 1 there, which means that the copy was
  // passed over.
  tile.getPatches().push_back(tile.getPatch(1));  // a patch without a patch data unit
  std::vector<BlockToPatchMap> tileMaps;
  BlockToPatchMap atlasMap;
  built.codec.buildHashBlockToPatchMaps(built.stream.context, 0, tileMaps, atlasMap);
  const size_t N = PCCCodec::NO_PATCH;
  ASSERT_EQ(atlasMap.size(), 4u);
  // Column 0 is empty because patch 0 now starts at block 200. Patch 1 starts at column 1 and is
  // cut off at the map's edges, so it fills columns 1 to 3 down to the last row.
  EXPECT_EQ(atlasMap[0], (std::vector<size_t>{N, 1, 1, 1}));
  EXPECT_EQ(atlasMap[3], (std::vector<size_t>{N, 1, 1, 1}));

  // A tile larger than the frame: blocks past the atlas map are skipped.
  tile.setWidth(256);
  tile.getPatch(1).setU0(2);
  built.codec.buildHashBlockToPatchMaps(built.stream.context, 0, tileMaps, atlasMap);
  ASSERT_EQ(tileMaps[0][0].size(), 16u);
  // The tile map is 256 / 16 = 16 blocks wide and the atlas map only 64 / 16 = 4. Patch 1 is large
  // enough to reach column 15, yet that entry stays free: a block with no place in the atlas map
  // is left out of the tile map too.
  EXPECT_EQ(tileMaps[0][0][15], N);
  EXPECT_EQ(atlasMap[0], (std::vector<size_t>{N, N, 1, 1}));
}

}  // namespace
}  // namespace pcc
