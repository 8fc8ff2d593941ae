#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitstream/PLRData.h"

namespace pcc {

class AtlasFrameParameterSetRbsp;
class AtlasSequenceParameterSetRbsp;
class PCCDecodingContext;

// The parameters of one patch as the atlas hash strings take them.
// Positions and sizes are in samples: a regular patch's block position and
// size times its packing block size. In an atlas list the position includes
// the tile's offset in the frame; in a tile's list it is relative to the tile.
struct PatchParams {
  // Patch kinds.
  static constexpr size_t REGULAR = 0;
  static constexpr size_t RAW = 1;
  static constexpr size_t EOM = 2;

  explicit PatchParams(uint8_t mapCountMinus1 = 0)
      : m_mapCountMinus1(mapCountMinus1), m_mapPresentFlags(size_t(mapCountMinus1) + 1, false) {}

  size_t m_kind = REGULAR;
  bool m_patchInAuxVideo = false;  // raw and EOM patches
  size_t m_2dPosX = 0;
  size_t m_2dPosY = 0;
  size_t m_2dSizeX = 1;
  size_t m_2dSizeY = 1;
  size_t m_3dOffsetU = 0;
  size_t m_3dOffsetV = 0;
  size_t m_3dOffsetD = 0;
  size_t m_3dRangeD = 1;
  size_t m_viewId = 0;
  size_t m_orientation = 0;
  size_t m_lodScaleX = 1;
  size_t m_lodScaleY = 1;
  size_t m_rawPoints = 0;
  size_t m_eomAssociatedPatchCount = 0;
  std::vector<size_t> m_eomPoints;  // per associated patch
  size_t m_mapCountMinus1 = 0;
  size_t m_plrBlockSize = 64;  // in samples
  PLRData m_plrData;
  std::vector<bool> m_mapPresentFlags;  // per map: PLR information present
};

using PatchParamsList = std::vector<PatchParams>;
// [block row][block column]: a patch index, or NO_PATCH.
using BlockToPatchMap = std::vector<std::vector<size_t>>;

// Common base of the codec objects; it holds nothing.
class PCCCodec {
 protected:
  PCCCodec() = default;
  ~PCCCodec() = default;

  // ==== Atlas hash byte strings ==============================================
  // The atlas information of one frame as byte strings, in the categories of
  // the decoded atlas information hash: sequence parameters, tile layout,
  // patches and block-to-patch maps, for the atlas and per tile. Nothing on
  // the decoding path uses them. Every append adds to the caller's bytes:
  // "2 bytes" and "4 bytes" are the value's low bits, least significant byte
  // first.
  //
  // Nothing reads outside a list or writes outside a map: a frame, tile, patch
  // data unit or parameter set that does not exist contributes nothing, and a
  // map block outside its map is not written.
 public:
  // Block map entry of a block without a patch.
  static constexpr size_t NO_PATCH = SIZE_MAX;

  // Appends the records of tile tileIndex of frame frameIndex to the atlas
  // list (positions moved by the tile's offset) and, when tileLists is not
  // empty, to tileLists[tileIndex] (positions relative to the tile): regular
  // patches, then raw-points patches, then EOM patches.
  void collectPatchParams(PCCDecodingContext& context, size_t frameIndex, size_t tileIndex,
                          std::vector<PatchParamsList>& tileLists, PatchParamsList& atlasList) const;
  // Block-to-patch maps of frame frameIndex in packing blocks: one per tile
  // (patch index within the tile's patch data units) and one for the atlas
  // (index plus the patch counts of the tiles before). Where patches overlap
  // the last one owns a block, or the first under the patch precedence order
  // flag. Both maps come back empty for a frame without its parameter sets.
  void buildHashBlockToPatchMaps(PCCDecodingContext& context, int32_t frameIndex,
                                 std::vector<BlockToPatchMap>& tileMaps, BlockToPatchMap& atlasMap) const;

  // 13 bytes: frame width and height (4 each), 3-D and 2-D geometry bit depths
  // minus 1, map count minus 1, projection count minus 1, precedence flag.
  void appendSequenceHashBytes(std::vector<uint8_t>& bytes, const AtlasSequenceParameterSetRbsp& asps) const;
  void appendVpccSequenceHashBytes(std::vector<uint8_t>& bytes, const AtlasSequenceParameterSetRbsp& asps,
                                   const AtlasFrameParameterSetRbsp& afps) const;
  // 1 + 14 bytes per tile of the frame parameter set afpsIndex.
  void appendTileLayoutHashBytes(std::vector<uint8_t>& bytes, PCCDecodingContext& context, uint32_t afpsIndex,
                                 int32_t frameIndex) const;
  // 23 bytes for record patchIndex.
  void appendPatchHashBytes(std::vector<uint8_t>& bytes, size_t patchIndex, const PatchParamsList& atlasList) const;
  void appendTilePatchHashBytes(std::vector<uint8_t>& bytes, size_t tileIndex, size_t patchIndex,
                                const std::vector<PatchParamsList>& tileLists) const;
  void appendVpccPatchHashBytes(std::vector<uint8_t>& bytes, size_t patchIndex,
                                const PatchParamsList& atlasList) const;
  void appendVpccTilePatchHashBytes(std::vector<uint8_t>& bytes, size_t tileIndex, size_t patchIndex,
                                    const std::vector<PatchParamsList>& tileLists) const;
  // 2 bytes per block, rows in order: 0xFFFF for no patch, else the index.
  void appendBlockToPatchHashBytes(std::vector<uint8_t>& bytes, const BlockToPatchMap& atlasMap) const;
  void appendTileBlockToPatchHashBytes(std::vector<uint8_t>& bytes, size_t tileIndex,
                                       const std::vector<BlockToPatchMap>& tileMaps) const;
  // ==== End of atlas hash byte strings =======================================
};

}  // namespace pcc
