/*
 * Gathers patch records and block-to-patch maps from decoded atlas frames and writes them, with
 * parameter set fields, as low-byte-first values for hashing. collectPatchParams and
 * buildHashBlockToPatchMaps fill lists and maps that the caller owns; the patch and block append
 * methods then read those, so collecting comes first. The sequence and tile layout methods read
 * the parameter sets directly. Bytes are only added at the end of the caller's vector, and the
 * order and width of the fields are the format: changing either changes the hash input. Missing
 * layers, parameter sets or partitions yield empty results, not errors.
 */
#include "Common/PCCCodec.h"

#include <algorithm>

#include "Bitstream/AtlasFrameParameterSetRbsp.h"
#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Bitstream/AtlasTileLayerRbsp.h"
#include "Common/PCCDecodingContext.h"
#include "Common/PCCPatchType.h"

namespace pcc {

namespace {

// Auxiliary video row widths and heights are coded in units of 64 samples.
constexpr size_t AUX_TILE_UNIT = 64;

// Keeps the low 8 bits only, so 300 is written as 44.
void put1(std::vector<uint8_t>& bytes, size_t value) { bytes.push_back(static_cast<uint8_t>(value)); }

// Low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
void put2(std::vector<uint8_t>& bytes, size_t value) {
  bytes.push_back(static_cast<uint8_t>(value));
  bytes.push_back(static_cast<uint8_t>(value >> 8));
}

// Low half first, so 0x00010002 becomes 02 00 01 00.
void put4(std::vector<uint8_t>& bytes, size_t value) {
  put2(bytes, value & 0xFFFF);
  put2(bytes, (value >> 16) & 0xFFFF);
}

// The minus-1 syntax value of a count held as minus1 + 1.
size_t minus1(size_t value) { return value > 0 ? value - 1 : 0; }

// The atlas tile layer a tile was built from and the parameter sets its
// header names; null when the store holds no such layer or set.
struct TileSyntax {
  const AtlasTileLayerRbsp* layer = nullptr;
  const AtlasFrameParameterSetRbsp* afps = nullptr;
  const AtlasSequenceParameterSetRbsp* asps = nullptr;

  // Testing the last link is enough: tileSyntax looks up the sequence set only through a frame
  // set, and that only through a layer, so a non-null asps means all three are present.
  bool complete() const { return asps != nullptr; }
};

// Follows the references from the tile's layer to the frame parameter set and on to the sequence
// parameter set. The first failed lookup leaves it and the later pointers null.
TileSyntax tileSyntax(PCCDecodingContext& context, const PCCTileContext& tile) {
  TileSyntax syntax;
  syntax.layer = context.getAtlasTileLayer(tile.getAtglOrder());
  if (syntax.layer != nullptr) {
    syntax.afps = context.getAtlasFrameParameterSet(syntax.layer->getHeader().getAtlasFrameParameterSetId());
  }
  if (syntax.afps != nullptr) {
    syntax.asps = context.getAtlasSequenceParameterSet(syntax.afps->getAtlasSequenceParameterSetId());
  }
  return syntax;
}

// The partition rectangle of a tile, columns c0..c1 and rows r0..r1.
struct TilePartitions {
  size_t c0 = 0;
  size_t r0 = 0;
  size_t c1 = 0;
  size_t r1 = 0;
};

// False when the tile or a partition it covers is not in the tile
// information. A single tile is partition 0, the whole frame.
bool tilePartitions(const AtlasFrameTileInformation& afti, size_t tile, TilePartitions& out) {
  if (afti.getSingleTileInAtlasFrameFlag()) {
    if (tile != 0) {
      return false;
    }
    out = TilePartitions{};
  } else {
    const size_t columns = afti.getNumPartitionColumns();
    if (tile >= afti.getNumTilesInAtlasFrame() || columns == 0) {
      return false;
    }
    // Partitions are numbered row by row, so with 4 columns index 6 is column 2, row 1. The
    // columns == 0 test above keeps this division valid.
    const size_t topLeft = afti.getTopLeftPartitionIdx(tile);
    out.c0 = topLeft % columns;
    out.r0 = topLeft / columns;
    // The offsets are counted from the top left partition, which makes c1 and r1 inclusive: offset
    // 0 is a tile one partition wide. Loops over the rectangle must use <=.
    out.c1 = out.c0 + afti.getBottomRightPartitionColumnOffset(tile);
    out.r1 = out.r0 + afti.getBottomRightPartitionRowOffset(tile);
  }
  // Widths and positions are separate lists and callers index both, so the far corner must lie
  // inside each. Empty lists fail here too, even for a single tile. On false, out may already have
  // been changed and must not be used.
  return out.c1 < afti.getPartitionWidths().size() && out.c1 < afti.getPartitionPosXs().size() &&
         out.r1 < afti.getPartitionHeights().size() && out.r1 < afti.getPartitionPosYs().size();
}

// A patch's block position or size in samples.
size_t samples(uint16_t blocks, uint8_t log2PatchPackingBlockSize) {
  // Widened before the shift so that a large block count cannot overflow int. With a log2 size of
  // 4, 3 blocks are 48 samples.
  return size_t(blocks) << log2PatchPackingBlockSize;
}

// Converts block units to samples, relative to the tile; collectPatchParams adds the tile's place
// in the atlas later. It also fills the map and PLR fields, which are not set here.
PatchParams regularParams(const PCCPatch& patch, const AtlasSequenceParameterSetRbsp& asps) {
  PatchParams record(0);
  record.m_kind = PatchParams::REGULAR;
  const uint8_t s = patch.getLog2PatchPackingBlockSize();
  record.m_2dPosX = samples(patch.getU0(), s);
  record.m_2dPosY = samples(patch.getV0(), s);
  record.m_2dSizeX = samples(patch.getSizeU0(), s);
  record.m_2dSizeY = samples(patch.getSizeV0(), s);
  record.m_3dOffsetU = patch.getU1();
  record.m_3dOffsetV = patch.getV1();
  record.m_3dOffsetD = patch.getD1();
  // The depth range counts only when the sequence enables it; otherwise 0 is recorded whatever the
  // patch holds.
  record.m_3dRangeD = asps.getNormalAxisMaxDeltaValueEnabledFlag() ? patch.getSizeD() : 0;
  record.m_viewId = patch.getViewId();
  record.m_orientation = patch.getPatchOrientation();
  record.m_lodScaleX = patch.getLodScaleX();
  record.m_lodScaleY = patch.getLodScaleY();
  return record;
}

// Sets no depth range, view, orientation or level-of-detail scale. appendPatchBytes still writes
// those fields, with the values the record was constructed with.
PatchParams rawParams(const RawPointsPatch& patch) {
  PatchParams record;
  record.m_kind = PatchParams::RAW;
  record.m_rawPoints = patch.getNumberOfRawPoints();
  const uint8_t s = patch.m_log2PatchPackingBlockSize;
  record.m_2dPosX = samples(patch.m_u0, s);
  record.m_2dPosY = samples(patch.m_v0, s);
  record.m_2dSizeX = samples(patch.m_sizeU0, s);
  record.m_2dSizeY = samples(patch.m_sizeV0, s);
  record.m_3dOffsetU = patch.m_u1;
  record.m_3dOffsetV = patch.m_v1;
  record.m_3dOffsetD = patch.m_d1;
  record.m_patchInAuxVideo = patch.m_patchInAuxVideoFlag != 0;
  return record;
}

// Sets no 3D offsets, since one such patch serves several associated patches. The associated count
// and the per-patch point counts come from two separate lists of the patch.
PatchParams eomParams(const EomPatch& patch) {
  PatchParams record;
  record.m_kind = PatchParams::EOM;
  const uint8_t s = patch.m_log2PatchPackingBlockSize;
  record.m_2dPosX = samples(patch.m_u0, s);
  record.m_2dPosY = samples(patch.m_v0, s);
  record.m_2dSizeX = samples(patch.m_sizeU0, s);
  record.m_2dSizeY = samples(patch.m_sizeV0, s);
  record.m_patchInAuxVideo = patch.m_patchInAuxVideoFlag != 0;
  record.m_eomAssociatedPatchCount = patch.m_associatedPatches.size();
  record.m_eomPoints.assign(patch.m_eomPointsPerPatch.begin(), patch.m_eomPointsPerPatch.end());
  return record;
}

// The patch type of patch data unit q of a layer; ERROR_PATCH past its list.
int32_t patchTypeOf(const AtlasTileLayerRbsp& layer, size_t q) {
  // The bound matters because buildHashBlockToPatchMaps counts q over the tile's patch lists,
  // which need not agree with the number of units in the layer. ERROR_PATCH matches none of the
  // kinds tested there, so such a q is passed over.
  const AtlasTileDataUnit& units = layer.getTileDataUnit();
  if (q >= units.getPatchCount()) {
    return ERROR_PATCH;
  }
  // A unit's mode is interpreted together with the tile type in the layer's header, so the mode
  // alone is not enough to tell the kind.
  return getPatchType(static_cast<int32_t>(layer.getHeader().getType()), units.getPatchMode(q));
}

// One tile's part of the block-to-patch maps.
struct TileBlocks {
  BlockToPatchMap& tileMap;
  BlockToPatchMap& atlasMap;
  size_t tileBlockX;  // the tile's first block in the atlas map
  size_t tileBlockY;
  size_t log2;
  size_t patchOffset;  // atlas index of the tile's patch 0

  // Gives patch q the blocks of its rectangle in samples. Blocks outside the
  // tile map or the atlas map are not written.
  void mark(size_t q, size_t posX, size_t posY, size_t sizeX, size_t sizeY, bool firstPatchWins) {
    // Positions round down and sizes round up to whole blocks. With log2 4, position 32 and size
    // 40 give first block 2 and (40 + 15) >> 4 = 3 blocks, so blocks 2 to 4 are covered.
    const size_t mask = (size_t(1) << log2) - 1;
    const size_t x0 = posX >> log2;
    const size_t y0 = posY >> log2;
    const size_t blockWidth = (sizeX + mask) >> log2;
    const size_t blockHeight = (sizeY + mask) >> log2;
    const size_t rows = tileMap.size();
    // Comparing y - y0 with the height avoids forming y0 + blockHeight. The subtraction cannot
    // wrap, as y starts at y0. A rectangle starting below the map runs no iteration.
    for (size_t y = y0; y < rows && y - y0 < blockHeight; ++y) {
      std::vector<size_t>& row = tileMap[y];
      const size_t ay = tileBlockY + y;
      for (size_t x = x0; x < row.size() && x - x0 < blockWidth; ++x) {
        const size_t ax = tileBlockX + x;
        // The atlas bounds are tested before either map is written, so a block outside the atlas
        // is left out of the tile map as well. With firstPatchWins a block already taken in the
        // tile map keeps its patch in both maps; without it, later patches overwrite earlier ones.
        if (ay >= atlasMap.size() || ax >= atlasMap[ay].size() || (firstPatchWins && row[x] != PCCCodec::NO_PATCH)) {
          continue;
        }
        row[x] = q;
        // The tile map holds the index within the tile, the atlas map the index counted over all
        // tiles: patch 3 of a tile whose patchOffset is 10 is stored as 3 and 13.
        atlasMap[ay][ax] = patchOffset + q;
      }
    }
  }
};

// Writes the same 23 bytes for every kind of patch: the kind, view and orientation take one byte
// each and the other ten fields two each. A field that does not apply to a kind is still written,
// which keeps the layout fixed.
void appendPatchBytes(std::vector<uint8_t>& bytes, const PatchParams& record) {
  put1(bytes, record.m_kind);
  put2(bytes, record.m_2dPosX);
  put2(bytes, record.m_2dPosY);
  put2(bytes, record.m_2dSizeX);
  put2(bytes, record.m_2dSizeY);
  put2(bytes, record.m_3dOffsetU);
  put2(bytes, record.m_3dOffsetV);
  put2(bytes, record.m_3dOffsetD);
  put2(bytes, record.m_3dRangeD);
  put1(bytes, record.m_viewId);
  put1(bytes, record.m_orientation);
  put2(bytes, record.m_lodScaleX);
  put2(bytes, record.m_lodScaleY);
}

// Writes the part whose length depends on the kind: one byte for the auxiliary video flag, then
// the raw point count, the PLR modes or the EOM point counts.
void appendVpccPatchBytes(std::vector<uint8_t>& bytes, const PatchParams& record) {
  put1(bytes, record.m_patchInAuxVideo);
  if (record.m_kind == PatchParams::RAW) {
    put2(bytes, record.m_rawPoints);
  } else if (record.m_kind == PatchParams::REGULAR) {
    const size_t b = record.m_plrBlockSize;
    // The number of blocks, with partly covered ones counted whole: 40 x 16 samples with b = 16
    // give 3 * 1 = 3. A block size of 0 gives no blocks instead of a division by zero.
    const size_t blocks = b == 0 ? 0 : ((record.m_2dSizeX + b - 1) / b) * ((record.m_2dSizeY + b - 1) / b);
    const PLRData& plrd = record.m_plrData;
    // Block modes come from the patch's list only: a patch without one (a
    // merge or skip patch keeps an empty record) contributes none.
    const size_t listed = plrd.hasBlockLists() ? std::min(blocks, plrd.getBlockCount()) : 0;
    // The map count is held minus 1, hence <=. That form cannot express zero maps, so the second
    // test is what stops the loop when the flag list is empty.
    for (size_t m = 0; m <= record.m_mapCountMinus1 && m < record.m_mapPresentFlags.size(); ++m) {
      if (!record.m_mapPresentFlags[m]) {
        continue;
      }
      // Level 0 carries a mode for each block, so the whole list is written again for each map
      // that is present; other levels carry one mode for the patch.
      if (plrd.getLevel() == 0) {
        for (size_t j = 0; j < listed; ++j) {
          put2(bytes, plrd.getBlockModeMinus1(j));
        }
      } else {
        put2(bytes, plrd.getModeMinus1());
      }
    }
  } else if (record.m_kind == PatchParams::EOM) {
    put2(bytes, record.m_eomAssociatedPatchCount);
    // The list's own length sets the number of values, not the associated count written just
    // before it.
    for (const size_t points : record.m_eomPoints) {
      put2(bytes, points);
    }
  }
}

// Goes row by row, two bytes for each block. A block without a patch becomes FF FF, as NO_PATCH is
// a size_t marker and is not written as it stands. An empty map adds nothing.
void appendBlockBytes(std::vector<uint8_t>& bytes, const BlockToPatchMap& map) {
  for (const std::vector<size_t>& row : map) {
    for (const size_t entry : row) {
      put2(bytes, entry == PCCCodec::NO_PATCH ? 0xFFFF : entry & 0xFFFF);
    }
  }
}

}  // namespace

// Adds one tile's records to the end of the lists and never clears them, so the caller empties
// them between frames. Records reach the atlas list in the order of the calls; to match the atlas
// indices of buildHashBlockToPatchMaps, tiles must be collected in rising index order.
void PCCCodec::collectPatchParams(PCCDecodingContext& context, size_t frameIndex, size_t tileIndex,
                                  std::vector<PatchParamsList>& tileLists, PatchParamsList& atlasList) const {
  if (frameIndex >= context.getNumAtlasFrameContexts()) {
    return;
  }
  PCCAtlasFrameContext& frame = context.getAtlasFrameContext(frameIndex);
  if (tileIndex >= frame.getNumTilesInAtlasFrame()) {
    return;
  }
  const PCCTileContext& tile = frame.getTile(tileIndex);
  const TileSyntax syntax = tileSyntax(context, tile);
  TilePartitions partitions;
  // The order of this test matters: tilePartitions may read syntax.afps only once complete() has
  // shown that it is not null. On failure both lists stay as they were.
  if (!syntax.complete() ||
      !tilePartitions(syntax.afps->getAtlasFrameTileInformation(), tileIndex, partitions)) {
    return;
  }
  const AtlasFrameTileInformation& afti = syntax.afps->getAtlasFrameTileInformation();
  const AtlasSequenceParameterSetRbsp& asps = *syntax.asps;
  // The tile's top left corner in the atlas, in samples, is the position of its first partition
  // column and row.
  const size_t offsetX = afti.getPartitionPosX(partitions.c0);
  const size_t offsetY = afti.getPartitionPosY(partitions.r0);

  // Records are built in the order regular, raw, EOM, whatever the order of the patch data units.
  PatchParamsList records;
  const std::vector<PCCPatch>& patches = tile.getPatches();
  for (size_t i = 0; i < patches.size(); ++i) {
    PatchParams& record = records.emplace_back(regularParams(patches[i], asps));
    if (asps.getPlrEnabledFlag()) {
      const size_t maps = asps.getMapCount();
      record.m_mapCountMinus1 = minus1(maps);
      record.m_plrBlockSize = size_t(1) << asps.getLog2PatchPackingBlockSize();
      // One flag for each map, all false until read from the sequence's PLR information.
      // appendVpccPatchBytes skips maps whose flag is false.
      record.m_mapPresentFlags.resize(maps, false);
      for (size_t j = 0; j < maps; ++j) {
        record.m_mapPresentFlags[j] = asps.getPlrInformation(j).getMapPresentFlag() != 0;
      }
      const int32_t type = patchTypeOf(*syntax.layer, i);
      // Only intra and inter units have their PLR data copied; for the other types the record
      // keeps the data it was constructed with.
      if (type == INTRA_PATCH || type == INTER_PATCH) {
        record.m_plrData = syntax.layer->getTileDataUnit().getPatchInformationData(i).getPLRData();
      }
    }
  }
  for (const RawPointsPatch& patch : tile.getRawPointsPatches()) {
    records.push_back(rawParams(patch));
  }
  for (const EomPatch& patch : tile.getEomPatches()) {
    records.push_back(eomParams(patch));
  }

  // A tile index past tileLists turns off the per-tile copies, so a caller that needs only the
  // atlas list can pass an empty vector.
  const bool perTile = tileIndex < tileLists.size();
  for (PatchParams& record : records) {
    if (perTile) {
      // The copy must be taken before the offsets are added: the tile's list holds positions
      // within the tile, the atlas list positions within the atlas. A patch at x = 32 in a tile
      // starting at 256 is recorded as 32 here and as 288 below.
      tileLists[tileIndex].push_back(record);
    }
    record.m_2dPosX += offsetX;
    record.m_2dPosY += offsetY;
    // Moving is allowed because the record is not read again after this.
    atlasList.push_back(std::move(record));
  }
}

// Builds one map for each tile and one for the whole atlas by marking patches in data unit order.
// Both outputs are cleared first, so an early return leaves them empty rather than holding an
// earlier frame's blocks.
void PCCCodec::buildHashBlockToPatchMaps(PCCDecodingContext& context, int32_t frameIndex,
                                         std::vector<BlockToPatchMap>& tileMaps, BlockToPatchMap& atlasMap) const {
  tileMaps.clear();
  atlasMap.clear();
  if (frameIndex < 0 || size_t(frameIndex) >= context.getNumAtlasFrameContexts()) {
    return;
  }
  PCCAtlasFrameContext& frame = context.getAtlasFrameContext(size_t(frameIndex));
  const size_t tiles = frame.getNumTilesInAtlasFrame();
  if (tiles == 0) {
    return;
  }
  // The parameter sets named by tile 0's layer are used for the whole frame: block size,
  // precedence, atlas size and partition grid. The other tiles supply only their own layers.
  const TileSyntax frameSyntax = tileSyntax(context, frame.getTile(0));
  if (!frameSyntax.complete()) {
    return;
  }
  const AtlasSequenceParameterSetRbsp& asps = *frameSyntax.asps;
  const AtlasFrameTileInformation& afti = frameSyntax.afps->getAtlasFrameTileInformation();
  const size_t log2 = asps.getLog2PatchPackingBlockSize();
  const size_t mask = (size_t(1) << log2) - 1;
  const bool firstPatchWins = asps.getPatchPrecedenceOrderFlag() != 0;
  // Rounds up so that a partial block at the edge has an entry: a width of 1000 with 16-sample
  // blocks gives (1000 + 15) >> 4 = 63 columns.
  const size_t columns = (size_t(asps.getFrameWidth()) + mask) >> log2;
  const size_t rows = (size_t(asps.getFrameHeight()) + mask) >> log2;
  tileMaps.resize(tiles);
  atlasMap.assign(rows, std::vector<size_t>(columns, NO_PATCH));

  // Atlas index of the current tile's first patch, which is the number of patches of all kinds in
  // the tiles before it.
  size_t patchOffset = 0;
  std::vector<size_t> p2pMap;
  for (size_t k = 0; k < tiles; ++k) {
    const PCCTileContext& tile = frame.getTile(k);
    const std::vector<PCCPatch>& patches = tile.getPatches();
    const std::vector<RawPointsPatch>& rawPatches = tile.getRawPointsPatches();
    const std::vector<EomPatch>& eomPatches = tile.getEomPatches();
    const size_t patchCount = patches.size() + rawPatches.size() + eomPatches.size();
    const AtlasTileLayerRbsp* layer = context.getAtlasTileLayer(tile.getAtglOrder());
    TilePartitions partitions;
    if (layer == nullptr || !tilePartitions(afti, k, partitions)) {
      // A skipped tile keeps an empty map, but its patches still count. Without this the atlas
      // indices of all later tiles would shift.
      patchOffset += patchCount;
      continue;
    }
    // blocks refers to tileMaps[k] and atlasMap, so neither outer vector may be resized while it
    // is in use; both have their final size by now.
    TileBlocks blocks{tileMaps[k],
                      atlasMap,
                      size_t(afti.getPartitionPosX(partitions.c0)) >> log2,
                      size_t(afti.getPartitionPosY(partitions.r0)) >> log2,
                      log2,
                      patchOffset};
    // The tile map must be sized before any call to mark, which takes its bounds from the map and
    // would write nothing into an empty one.
    blocks.tileMap.assign((size_t(tile.getHeight()) + mask) >> log2,
                          std::vector<size_t>((size_t(tile.getWidth()) + mask) >> log2, NO_PATCH));

    // Each patch data unit's index in its kind's list.
    p2pMap.assign(patchCount, 0);
    size_t regularCount = 0;
    size_t rawCount = 0;
    size_t eomCount = 0;
    // Units of different kinds can be interleaved while the tile keeps a list for each kind, so
    // each kind is counted separately. Units intra, raw, intra get indices 0, 0, 1: the third is
    // patches[1], not patches[2].
    for (size_t q = 0; q < patchCount; ++q) {
      const int32_t type = patchTypeOf(*layer, q);
      if (type == RAW_PATCH) {
        p2pMap[q] = rawCount++;
      } else if (type == EOM_PATCH) {
        p2pMap[q] = eomCount++;
      } else if (type == INTRA_PATCH || type == INTER_PATCH || type == MERGE_PATCH || type == SKIP_PATCH) {
        p2pMap[q] = regularCount++;
      }
    }

    const AtlasTileDataUnit& units = layer->getTileDataUnit();
    // Marks in unit order, which decides who owns a block where patches overlap. The value stored
    // is the unit index q, while index only finds the patch in its list.
    for (size_t q = 0; q < patchCount; ++q) {
      const int32_t type = patchTypeOf(*layer, q);
      const size_t index = p2pMap[q];
      if (type == INTRA_PATCH || type == INTER_PATCH || type == MERGE_PATCH || type == SKIP_PATCH) {
        // The layer may announce more units of a kind than the tile holds patches, so each list is
        // checked before it is read.
        if (index < patches.size()) {
          const PCCPatch& patch = patches[index];
          const uint8_t s = patch.getLog2PatchPackingBlockSize();
          blocks.mark(q, samples(patch.getU0(), s), samples(patch.getV0(), s), samples(patch.getSizeU0(), s),
                      samples(patch.getSizeV0(), s), firstPatchWins);
        }
      } else if (type == RAW_PATCH) {
        // A raw patch is marked only if its unit has the auxiliary video flag set. The unit can be
        // read here because patchTypeOf returns RAW_PATCH only for a q inside the layer's list.
        if (units.getPatchInformationData(q).getRawPatchDataUnit().getPatchInAuxiliaryVideoFlag() &&
            index < rawPatches.size()) {
          const RawPointsPatch& patch = rawPatches[index];
          const uint8_t s = patch.m_log2PatchPackingBlockSize;
          // Passing false makes raw patches take their blocks whatever the sequence's precedence
          // flag says; EOM patches below do the same.
          blocks.mark(q, samples(patch.m_u0, s), samples(patch.m_v0, s), samples(patch.m_sizeU0, s),
                      samples(patch.m_sizeV0, s), false);
        }
      } else if (type == EOM_PATCH) {
        if (units.getPatchInformationData(q).getEOMPatchDataUnit().getPatchInAuxiliaryVideoFlag() &&
            index < eomPatches.size()) {
          const EomPatch& patch = eomPatches[index];
          const uint8_t s = patch.m_log2PatchPackingBlockSize;
          blocks.mark(q, samples(patch.m_u0, s), samples(patch.m_v0, s), samples(patch.m_sizeU0, s),
                      samples(patch.m_sizeV0, s), false);
        }
      }
    }
    patchOffset += patchCount;
  }
}

// Adds a fixed 13 bytes: two four-byte frame dimensions and five single bytes. The map and
// projection counts are written minus 1, while the bit depths are already held in that form.
void PCCCodec::appendSequenceHashBytes(std::vector<uint8_t>& bytes, const AtlasSequenceParameterSetRbsp& asps) const {
  put4(bytes, asps.getFrameWidth());
  put4(bytes, asps.getFrameHeight());
  put1(bytes, asps.getGeometry3DBitDepthMinus1());
  put1(bytes, asps.getGeometry2DBitDepthMinus1());
  put1(bytes, minus1(asps.getMapCount()));
  put1(bytes, minus1(asps.getMaxNumberProjections()));
  put1(bytes, asps.getPatchPrecedenceOrderFlag());
}

// Unlike appendSequenceHashBytes, the length here varies, since several groups of fields are
// written only when their enabling flag is set.
void PCCCodec::appendVpccSequenceHashBytes(std::vector<uint8_t>& bytes, const AtlasSequenceParameterSetRbsp& asps,
                                           const AtlasFrameParameterSetRbsp& afps) const {
  const size_t maps = asps.getMapCount();
  if (asps.getPixelDeinterleavingEnabledFlag()) {
    for (size_t m = 0; m < maps; ++m) {
      put1(bytes, asps.getMapPixelDeinterleavingFlag(m));
    }
  }
  put1(bytes, asps.getRawPatchEnabledFlag());
  put1(bytes, asps.getEomPatchEnabledFlag());
  // The fixed bit count is written only when there is a single map.
  if (asps.getEomPatchEnabledFlag() && maps == 1) {
    put1(bytes, minus1(asps.getEomFixBitCount()));
  }
  // The auxiliary size needs both the auxiliary video and a patch kind that can use it. The width
  // is the common row width and the height is the sum over all tiles: coded heights 1 and 2 give
  // (1 + 2) * 64 = 192.
  if (asps.getAuxiliaryVideoEnabledFlag() && (asps.getRawPatchEnabledFlag() || asps.getEomPatchEnabledFlag())) {
    const AtlasFrameTileInformation& afti = afps.getAtlasFrameTileInformation();
    put2(bytes, size_t(afti.getAuxiliaryVideoTileRowWidth()) * AUX_TILE_UNIT);
    size_t height = 0;
    for (size_t i = 0; i < afti.getNumTilesInAtlasFrame(); ++i) {
      height += size_t(afti.getAuxiliaryVideoTileRowHeight(i)) * AUX_TILE_UNIT;
    }
    put2(bytes, height);
  }
  put1(bytes, asps.getPlrEnabledFlag());
  if (asps.getPlrEnabledFlag()) {
    for (size_t m = 0; m < maps; ++m) {
      const PLRInformation& plri = asps.getPlrInformation(m);
      put1(bytes, plri.getMapPresentFlag());
      // A map without PLR information contributes its zero flag and nothing more.
      if (!plri.getMapPresentFlag()) {
        continue;
      }
      const size_t modesMinus1 = minus1(plri.getNumberOfModes());
      put1(bytes, modesMinus1);
      // Runs over the minus-1 count, so 3 modes write the four fields for entries 0 and 1 only.
      for (size_t j = 0; j < modesMinus1; ++j) {
        put1(bytes, plri.getInterpolateFlag(j));
        put1(bytes, plri.getFillingFlag(j));
        put1(bytes, plri.getMinimumDepth(j));
        put1(bytes, plri.getNeighbourMinus1(j));
      }
      put1(bytes, minus1(plri.getBlockThresholdPerPatch()));
    }
  }
  // Both extension fields are written even when the extension is absent, as zeros, so these last
  // three bytes are always there. The flag is tested first so that the extension is read only when
  // present.
  const bool extension = asps.getVpccExtensionPresentFlag() != 0;
  put1(bytes, extension ? asps.getAspsVpccExtension().getRemoveDuplicatePointEnabledFlag() : 0);
  put2(bytes, extension ? minus1(asps.getAspsVpccExtension().getSurfaceThickness()) : 0);
}

// Writes the tile count minus 1, then 14 bytes for each tile, all taken from the parameter sets
// that afpsIndex leads to.
void PCCCodec::appendTileLayoutHashBytes(std::vector<uint8_t>& bytes, PCCDecodingContext& context, uint32_t afpsIndex,
                                         int32_t /*frameIndex*/) const {
  // The partition positions and sizes are the tile information's own lists,
  // which the decoder copies into the frame's context.
  const AtlasFrameParameterSetRbsp* afps = context.getAtlasFrameParameterSet(afpsIndex);
  if (afps == nullptr) {
    return;
  }
  const AtlasSequenceParameterSetRbsp* asps = context.getAtlasSequenceParameterSet(afps->getAtlasSequenceParameterSetId());
  if (asps == nullptr) {
    return;
  }
  const AtlasFrameTileInformation& afti = afps->getAtlasFrameTileInformation();
  const size_t tiles = afti.getNumTilesInAtlasFrame();
  // All tiles are checked before the first byte is written, so one tile with an invalid partition
  // leaves bytes unchanged instead of half a layout. The rectangles are kept for the loop below.
  std::vector<TilePartitions> partitions(tiles);
  for (size_t i = 0; i < tiles; ++i) {
    if (!tilePartitions(afti, i, partitions[i])) {
      return;
    }
  }
  put1(bytes, minus1(tiles));
  size_t auxOffset = 0;
  for (size_t i = 0; i < tiles; ++i) {
    const TilePartitions& p = partitions[i];
    size_t width = 0;
    // Adds up the partition columns the tile covers, both ends included: widths 64, 64, 128 with
    // columns 1 to 2 give 192. The height is built the same way from the rows.
    for (size_t c = p.c0; c <= p.c1; ++c) {
      width += afti.getPartitionWidth(c);
    }
    size_t height = 0;
    for (size_t r = p.r0; r <= p.r1; ++r) {
      height += afti.getPartitionHeight(r);
    }
    // Without auxiliary video the height is 0, which also keeps auxOffset at 0 for all tiles.
    const size_t auxHeight =
        asps->getAuxiliaryVideoEnabledFlag() ? size_t(afti.getAuxiliaryVideoTileRowHeight(i)) * AUX_TILE_UNIT : 0;
    auxOffset += auxHeight;
    put2(bytes, afti.getPartitionPosX(p.c0));
    put2(bytes, afti.getPartitionPosY(p.r0));
    put2(bytes, width);
    put2(bytes, height);
    put2(bytes, auxOffset);
    put2(bytes, auxHeight);
    // Tiles without signalled ids are identified by their index.
    put2(bytes, afti.getSignalledTileIdFlag() ? afti.getTileId(i) : i);
  }
}

// An index past the list adds no bytes and reports nothing; a caller that needs to know can
// compare the vector's size.
void PCCCodec::appendPatchHashBytes(std::vector<uint8_t>& bytes, size_t patchIndex,
                                    const PatchParamsList& atlasList) const {
  if (patchIndex < atlasList.size()) {
    appendPatchBytes(bytes, atlasList[patchIndex]);
  }
}

// Uses the same record layout as the atlas form, but the positions in a tile's list are relative
// to the tile.
void PCCCodec::appendTilePatchHashBytes(std::vector<uint8_t>& bytes, size_t tileIndex, size_t patchIndex,
                                        const std::vector<PatchParamsList>& tileLists) const {
  if (tileIndex < tileLists.size()) {
    appendPatchHashBytes(bytes, patchIndex, tileLists[tileIndex]);
  }
}

// Adds the kind-dependent part of the record whose fixed part appendPatchHashBytes writes, so a
// full patch takes both calls with the same index.
void PCCCodec::appendVpccPatchHashBytes(std::vector<uint8_t>& bytes, size_t patchIndex,
                                        const PatchParamsList& atlasList) const {
  if (patchIndex < atlasList.size()) {
    appendVpccPatchBytes(bytes, atlasList[patchIndex]);
  }
}

// Both indices are checked, the tile here and the patch in the call, so a tile without records
// adds nothing.
void PCCCodec::appendVpccTilePatchHashBytes(std::vector<uint8_t>& bytes, size_t tileIndex, size_t patchIndex,
                                            const std::vector<PatchParamsList>& tileLists) const {
  if (tileIndex < tileLists.size()) {
    appendVpccPatchHashBytes(bytes, patchIndex, tileLists[tileIndex]);
  }
}

// Entries are patch indices over the whole atlas, so the map must come from
// buildHashBlockToPatchMaps for the same frame as the patch list.
void PCCCodec::appendBlockToPatchHashBytes(std::vector<uint8_t>& bytes, const BlockToPatchMap& atlasMap) const {
  appendBlockBytes(bytes, atlasMap);
}

// Entries here count from the tile's own first patch. A tile that buildHashBlockToPatchMaps
// skipped has an empty map and adds no bytes.
void PCCCodec::appendTileBlockToPatchHashBytes(std::vector<uint8_t>& bytes, size_t tileIndex,
                                               const std::vector<BlockToPatchMap>& tileMaps) const {
  if (tileIndex < tileMaps.size()) {
    appendBlockBytes(bytes, tileMaps[tileIndex]);
  }
}

}  // namespace pcc
