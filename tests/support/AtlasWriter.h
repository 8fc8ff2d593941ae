#pragma once

// Test-side writer of atlas RBSPs: atlas sequence parameter sets, atlas frame
// parameter sets and atlas tile layers (header and patches of every mode), the
// exact bits the parsers read back.
//
// Everything is written from the syntax objects. The descriptions below build
// those objects compactly, with the values the parsers would store for them
// (so the object a test builds is also the object it expects back):
//
//   test::AtlasWriter atlas;
//   auto aspsRbsp = atlas.asps(test::makeAsps(64, 64));
//   auto afpsRbsp = atlas.afps(atlas.makeAfps({}));
//   auto tileRbsp = atlas.tileLayer({.type = I_TILE,
//                                    .patches = {test::IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 2},
//                                                test::RawPatch{.pointsMinus1 = 9}}},
//                                   NAL_IDR_N_LP);
//
// Each RBSP ends with its trailing bits; a NAL unit is its 2-byte header
// followed by the RBSP. The writer remembers the parameter sets it wrote at the
// positions their ids name, as the store finds them, and writes later
// structures against them.

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "BitWriter.h"
#include "Bitstream/AtlasFrameParameterSetRbsp.h"
#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Bitstream/AtlasTileLayerRbsp.h"
#include "Bitstream/PCCHighLevelSyntax.h"

namespace pcc::test {

// ---- Atlas sequence parameter set ------------------------------------------

// An ASPS of the frame size with 10-bit 3D and 8-bit 2D geometry and 16-sample
// packing blocks; every other value is the constructor's. Adjust it through
// its setters.
AtlasSequenceParameterSetRbsp makeAsps(uint16_t frameWidth, uint16_t frameHeight, uint8_t id = 0);

// One reference list entry: short-term with a signed frame order count delta,
// or long-term with an order count lsb.
struct RefEntry {
  bool shortTerm = true;
  int32_t deltaAfocSt = 1;  // |delta| is coded, the sign flag only when it is not 0
  uint16_t afocLsbLt = 0;
};
RefListStruct makeRefList(const std::vector<RefEntry>& entries);
// Replaces the ASPS's reference lists.
void setRefLists(AtlasSequenceParameterSetRbsp& asps, const std::vector<std::vector<RefEntry>>& lists);

// Marks map present in the PLR information with the modes and block threshold.
void setPlrMap(AtlasSequenceParameterSetRbsp& asps, uint32_t map, const std::vector<PLRMode>& modes,
               uint8_t blockThresholdPerPatch);

// ---- Atlas frame parameter set ---------------------------------------------

// How the atlas frame is cut into partitions and tiles. Sizes are in units of
// 64 samples, as coded.
struct TileLayoutDesc {
  bool singleTile = true;
  bool uniformSpacing = true;
  uint16_t columnWidth64 = 1;  // uniform spacing
  uint16_t rowHeight64 = 1;
  std::vector<uint16_t> columnWidths64{};  // explicit spacing: every column but the last
  std::vector<uint16_t> rowHeights64{};    // explicit spacing: every row but the last
  bool singlePartitionPerTile = true;
  struct Tile {
    uint16_t topLeftPartitionIdx = 0;
    uint16_t bottomRightColumnOffset = 0;
    uint16_t bottomRightRowOffset = 0;
  };
  std::vector<Tile> tiles{};  // without single partition per tile
  // With the ASPS's auxiliary video: row width and one height per tile
  // (missing heights are 0).
  uint32_t auxiliaryVideoTileRowWidth = 1;
  std::vector<uint16_t> auxiliaryVideoTileRowHeights{};
  // Signalled tile ids (one per tile) of the length; length 0: not signalled.
  uint8_t signalledTileIdLength = 0;
  std::vector<uint16_t> tileIds{};
};

struct AfpsDesc {
  uint8_t id = 0;
  uint8_t aspsId = 0;
  bool outputFlagPresent = false;
  uint8_t numRefIdxDefaultActive = 1;
  uint8_t additionalLtAfocLsbLen = 0;
  bool lodModeEnabled = false;
  bool raw3dOffsetBitCountExplicitMode = false;
  bool extensionPresent = false;
  uint8_t extension8Bits = 0;
  TileLayoutDesc tiles{};
};

// The AFPS of the description over the ASPS, with its partition layout.
AtlasFrameParameterSetRbsp makeAfps(const AfpsDesc& desc, const AtlasSequenceParameterSetRbsp& asps);

// ---- Atlas tile layer ------------------------------------------------------

// Point local reconstruction data of a patch. The grid is written as given;
// for an intra patch a grid of 0 x 0 stands for the patch size.
struct PlrDesc {
  uint16_t countX = 0;
  uint16_t countY = 0;
  uint8_t level = 1;  // forced to 1 when the grid is within the block threshold
  uint8_t presentFlag = 0;
  uint8_t modeMinus1 = 0;
  // Level 0: one entry per block, the mode minus 1 or nullopt for no mode.
  std::vector<std::optional<uint8_t>> blockModesMinus1{};
};

struct IntraPatch {
  uint16_t posX = 0, posY = 0;
  uint16_t sizeXMinus1 = 0, sizeYMinus1 = 0;
  uint32_t offsetU = 0, offsetV = 0, offsetD = 0;
  uint32_t rangeD = 0;  // with the ASPS's max delta value only
  uint8_t projectionId = 0;
  uint8_t orientationIndex = 0;
  // With the AFPS's LoD mode only.
  uint8_t lodEnabled = 0;
  uint8_t lodScaleXMinus1 = 0;
  uint8_t lodScaleYIdc = 1;
  PlrDesc plr{};  // with the ASPS's PLR only
};

struct InterPatch {
  uint16_t refIndex = 0;  // with more than one active reference only
  int16_t refPatchIndex = 0;
  // The reference patch's index itself: the writer then codes refPatchIndex
  // against the patch pass's predictor, which an inter patch sets to its
  // reference + 1, a merge patch at list position m to m, and to which a skip
  // patch at position m adds m.
  std::optional<int32_t> refPatch{};
  int32_t posX = 0, posY = 0;
  int32_t deltaSizeX = 0, deltaSizeY = 0;
  int32_t offsetU = 0, offsetV = 0, offsetD = 0;
  int32_t rangeD = 0;
  PlrDesc plr{};  // the predicted grid
};

struct MergePatch {
  uint16_t refIndex = 0;
  bool override2d = false;
  int32_t posX = 0, posY = 0, deltaSizeX = 0, deltaSizeY = 0;  // 2D override
  bool override3d = false;                                     // without the 2D override
  int32_t offsetU = 0, offsetV = 0, offsetD = 0, rangeD = 0;   // 3D override
  // PLR data follow a 2D override, and a 3D override with this flag, when the ASPS has PLR on.
  bool overridePlr = false;
  PlrDesc plr{};  // the predicted grid
};

struct SkipPatch {};

struct RawPatch {
  uint8_t inAuxiliaryVideo = 0;  // written when the tile has auxiliary rows
  uint16_t posX = 0, posY = 0;
  uint16_t sizeXMinus1 = 0, sizeYMinus1 = 0;
  uint32_t offsetU = 0, offsetV = 0, offsetD = 0;
  uint32_t pointsMinus1 = 0;
};

struct EomPatch {
  uint8_t inAuxiliaryVideo = 0;
  uint16_t posX = 0, posY = 0;
  uint16_t sizeX = 1, sizeY = 1;  // the sizes (minus 1 is coded)
  struct Entry {
    uint16_t associatedPatchIdx = 0;
    uint32_t points = 0;
  };
  std::vector<Entry> entries{Entry{}};  // at least one
};

// A mode with no syntax in its tile type (an entry that keeps its constructor values).
struct OtherMode {
  uint8_t mode = 6;
};

using PatchDesc = std::variant<IntraPatch, InterPatch, MergePatch, SkipPatch, RawPatch, EomPatch, OtherMode>;

struct TileLayerDesc {
  uint32_t type = I_TILE;
  uint8_t afpsId = 0;
  uint8_t aapsId = 0;
  uint32_t id = 0;
  uint8_t noOutputOfPriorAtlasFrames = 0;  // random access NAL unit types only
  uint8_t atlasOutputFlag = 0;             // with the AFPS's output flag only
  uint16_t afocLsb = 0;
  // One of the ASPS's lists by index, or (nullopt) the header's own list.
  std::optional<uint8_t> aspsRefListIdx{};
  std::vector<RefEntry> refList{};
  // Per long-term entry of the list in force: the additional lsb, or nullopt.
  std::vector<std::optional<uint8_t>> additionalAfocLsb{};
  uint8_t posMinDQuantizer = 0;
  uint8_t posDeltaMaxDQuantizer = 0;
  uint8_t patchSizeXInfoQuantizer = 0;
  uint8_t patchSizeYInfoQuantizer = 0;
  uint8_t raw3dOffsetAxisBitCount = 1;  // explicit mode only; inferred otherwise
  uint8_t numRefIdxActive = 0;          // above 0: overrides the AFPS's default
  std::vector<PatchDesc> patches{};
};

// An intra patch as the whole-decode tests place them: position and size in
// blocks (the size in the patch's own frame), view, orientation and 3-D offsets.
struct BlockPatch {
  uint16_t u0, v0, sizeU, sizeV;
  uint8_t projectionId, orientation;
  uint32_t offsetU, offsetV, offsetD;
};

// An I tile layer with an intra patch for each of the patches, in their order.
TileLayerDesc intraLayerOf(std::span<const BlockPatch> patches);

// The patch mode a description takes in a tile of the type.
uint8_t patchModeOf(const PatchDesc& patch, uint32_t tileType);

class AtlasWriter {
 public:
  // RBSP bytes of each structure. asps and afps keep the set at the position of its id.
  std::vector<uint8_t> asps(const AtlasSequenceParameterSetRbsp& asps);
  std::vector<uint8_t> afps(const AtlasFrameParameterSetRbsp& afps);
  std::vector<uint8_t> afps(const AfpsDesc& desc) { return afps(makeAfps(desc)); }
  std::vector<uint8_t> tileLayer(const AtlasTileLayerRbsp& atl, uint8_t nalUnitType) const;
  std::vector<uint8_t> tileLayer(const TileLayerDesc& desc, uint8_t nalUnitType) const {
    return tileLayer(makeTileLayer(desc), nalUnitType);
  }

  // The same into a bit writer, for tests that check bit positions or append bits.
  void writeAsps(BitWriter& writer, const AtlasSequenceParameterSetRbsp& asps);
  void writeAfps(BitWriter& writer, const AtlasFrameParameterSetRbsp& afps);
  void writeTileLayer(BitWriter& writer, const AtlasTileLayerRbsp& atl, uint8_t nalUnitType) const;
  // Header up to and including its byte alignment; patches up to and including the end mode.
  void writeTileHeader(BitWriter& writer, const AtlasTileHeader& ath, uint8_t nalUnitType) const;
  void writeTileDataUnit(BitWriter& writer, const AtlasTileLayerRbsp& atl) const;
  // One patch without its mode.
  void writePatch(BitWriter& writer, const PatchInformationData& pid, const AtlasTileHeader& ath) const;

  // The objects of descriptions against the parameter sets written so far;
  // index is the layer's position in the store's list.
  AtlasFrameParameterSetRbsp makeAfps(const AfpsDesc& desc) const;
  AtlasTileLayerRbsp makeTileLayer(const TileLayerDesc& desc, uint32_t index = 0) const;

  // The parameter sets written so far, at the positions their ids name.
  const PCCHighLevelSyntax& syntax() const { return m_syntax; }
  // Puts them at the same positions of another store (a parser's).
  void copyParameterSetsTo(PCCHighLevelSyntax& store) const;

 private:
  const AtlasSequenceParameterSetRbsp& aspsOf(uint8_t id) const;
  const AtlasFrameParameterSetRbsp& afpsOf(uint8_t id) const;

  PCCHighLevelSyntax m_syntax;
};

// Fixed bit-level writers of the sequence parameter set parts, for tests of
// the sub-structure parsers.
void writeRefListStruct(BitWriter& writer, const RefListStruct& rls, const AtlasSequenceParameterSetRbsp& asps);
void writeVuiParameters(BitWriter& writer, const VUIParameters& vui, const AtlasSequenceParameterSetRbsp& asps);
void writeHrdParameters(BitWriter& writer, const HrdParameters& hrd);
void writeAtlasFrameTileInformation(BitWriter& writer, const AtlasFrameTileInformation& afti,
                                    const AtlasSequenceParameterSetRbsp& asps);

}  // namespace pcc::test
