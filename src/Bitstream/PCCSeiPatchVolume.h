#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitstream/PCCSei.h"
#include "Bitstream/SeiEntriesByIndex.h"

namespace pcc {

// Patch information: scene objects tracked in patches, by tile id and patch
// index. The tiles are held only for the tile ids the updates name, and the
// patches of a tile only for the patch indices its updates name: any other
// reads as false, 0 and empty lists. The lists by tile id reach, as if they
// held every id below, the largest tile id named plus 1; the lists by patch
// index of a tile its largest patch index named plus 1.
class SEIPatchInformation : public SEI {
 public:
  // What one patch index of a tile holds.
  struct Patch {
    bool cancelFlag = false;
    uint32_t numberOfObjectsMinus1 = 0;
    std::vector<uint32_t> objectIdx;  // by position
  };
  // What one tile id holds. Patch indices take at most 15 bits.
  struct Tile {
    bool cancelFlag = false;
    uint32_t numPatchUpdates = 0;
    std::vector<uint32_t> patchIdx;                // by patch update
    EntriesByWideIndex<Patch, uint16_t> patches;   // by patch index, the indices the updates name
  };
  // Upper bounds of the memory of one tile and one patch named (their lists
  // by position apart), for the parser's budget.
  static constexpr size_t BYTES_PER_TILE = EntriesByWideIndex<Tile>::BYTES_PER_ENTRY;
  static constexpr size_t BYTES_PER_PATCH = EntriesByWideIndex<Patch, uint16_t>::BYTES_PER_ENTRY;

  SEIPatchInformation() = default;
  SeiPayloadType getPayloadType() const override { return PATCH_INFORMATION; }

  // m_tileId gets one entry per tile update.
  void allocateTileId() { m_tileId.resize(m_numTileUpdates); }
  // Tile id t gets its entry (nothing when it has one).
  void allocateTile(size_t tile) { m_tiles.at(tile); }
  // The tile's patch indices by position get one entry per patch update of the tile.
  void allocatePatchIdx(size_t tile, size_t count) { m_tiles.at(tile).patchIdx.resize(count); }
  // Patch index p of the tile gets its entry (nothing when it has one).
  void allocatePatch(size_t tile, size_t p) { m_tiles.at(tile).patches.at(p); }
  void allocatePatchObjectIdx(size_t tile, size_t p, size_t count) { patch(tile, p).objectIdx.resize(count); }
  // Reach of the lists by tile id, and of the tile's lists by patch index.
  size_t getNumTiles() const { return m_tiles.reach(); }
  size_t getNumPatches(size_t tile) const { return m_tiles[tile].patches.reach(); }
  // Tile ids, and patch indices of a tile, the updates have named.
  size_t getNumTilesNamed() const { return m_tiles.size(); }
  size_t getNumPatchesNamed(size_t tile) const { return m_tiles[tile].patches.size(); }
  bool isTileNamed(size_t tile) const { return m_tiles.contains(tile); }
  bool isPatchNamed(size_t tile, size_t p) const {
    const Tile* entry = m_tiles.find(tile);
    return entry != nullptr && entry->patches.contains(p);
  }

  bool getPersistenceFlag() const { return m_persistenceFlag; }
  bool getResetFlag() const { return m_resetFlag; }
  uint32_t getNumTileUpdates() const { return m_numTileUpdates; }
  uint8_t getLog2MaxObjectIdxTrackedMinus1() const { return m_log2MaxObjectIdxTrackedMinus1; }
  uint8_t getLog2MaxPatchIdxUpdatedMinus1() const { return m_log2MaxPatchIdxUpdatedMinus1; }
  uint32_t getTileId(size_t i) const { return m_tileId[i]; }
  bool getTileCancelFlag(size_t tile) const { return m_tiles[tile].cancelFlag; }
  uint32_t getNumPatchUpdates(size_t tile) const { return m_tiles[tile].numPatchUpdates; }
  uint32_t getPatchIdx(size_t tile, size_t k) const { return m_tiles[tile].patchIdx[k]; }
  bool getPatchCancelFlag(size_t tile, size_t p) const { return patch(tile, p).cancelFlag; }
  uint32_t getPatchNumberOfObjectsMinus1(size_t tile, size_t p) const { return patch(tile, p).numberOfObjectsMinus1; }
  const std::vector<uint32_t>& getPatchObjectIdx(size_t tile, size_t p) const { return patch(tile, p).objectIdx; }

  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  void setResetFlag(bool v) { m_resetFlag = v; }
  void setNumTileUpdates(uint32_t v) { m_numTileUpdates = v; }
  void setLog2MaxObjectIdxTrackedMinus1(uint32_t v) { m_log2MaxObjectIdxTrackedMinus1 = static_cast<uint8_t>(v); }
  void setLog2MaxPatchIdxUpdatedMinus1(uint32_t v) { m_log2MaxPatchIdxUpdatedMinus1 = static_cast<uint8_t>(v); }
  void setTileId(size_t i, uint32_t v) { m_tileId[i] = v; }
  void setTileCancelFlag(size_t tile, bool v) { m_tiles.at(tile).cancelFlag = v; }
  void setNumPatchUpdates(size_t tile, uint32_t v) { m_tiles.at(tile).numPatchUpdates = v; }
  void setPatchIdx(size_t tile, size_t k, uint32_t v) { m_tiles.at(tile).patchIdx[k] = v; }
  void setPatchCancelFlag(size_t tile, size_t p, bool v) { patch(tile, p).cancelFlag = v; }
  void setPatchNumberOfObjectsMinus1(size_t tile, size_t p, uint32_t v) { patch(tile, p).numberOfObjectsMinus1 = v; }
  void setPatchObjectIdx(size_t tile, size_t p, size_t n, uint32_t v) { patch(tile, p).objectIdx[n] = v; }

 private:
  const Patch& patch(size_t tile, size_t p) const { return m_tiles[tile].patches[p]; }
  Patch& patch(size_t tile, size_t p) { return m_tiles.at(tile).patches.at(p); }

  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint32_t m_numTileUpdates = 0;
  uint8_t m_log2MaxObjectIdxTrackedMinus1 = 0;
  uint8_t m_log2MaxPatchIdxUpdatedMinus1 = 0;
  std::vector<uint32_t> m_tileId;      // by tile update
  EntriesByWideIndex<Tile> m_tiles;    // by tile id, the ids the updates name
};

// Volumetric rectangle information: scene objects in rectangles of the atlas
// frame, by rectangle index. The rectangles are held only for the indices the
// updates name: any other reads as false, 0 and no objects. The cancel flags
// reach, as if they held every index below, the largest rectangle index named
// plus 1; the other lists by rectangle index the largest index of a rectangle
// not cancelled plus 1 (a cancelled rectangle sizes nothing else).
class SEIVolumetricRectangleInformation : public SEI {
 public:
  // What one rectangle index holds. Rectangle indices take at most 15 bits.
  struct Rectangle {
    bool cancelFlag = false;
    bool boundingBoxUpdateFlag = false;
    uint32_t boundingBoxTop = 0;
    uint32_t boundingBoxLeft = 0;
    uint32_t boundingBoxWidth = 0;
    uint32_t boundingBoxHeight = 0;
    uint32_t numberOfObjectsMinus1 = 0;
    std::vector<uint32_t> objectIdx;  // by position
  };
  // Upper bound of the memory of one rectangle named (its objects apart), for
  // the parser's budget.
  static constexpr size_t BYTES_PER_RECTANGLE = EntriesByWideIndex<Rectangle, uint16_t>::BYTES_PER_ENTRY;

  SEIVolumetricRectangleInformation() = default;
  SeiPayloadType getPayloadType() const override { return VOLUMETRIC_RECTANGLE_INFORMATION; }

  // m_rectangleIdx gets one entry per update.
  void allocateRectangleIdx() { m_rectangleIdx.resize(m_numRectanglesUpdates); }
  // Rectangle index p gets its entry (nothing when it has one); the cancel
  // flags then reach at least p + 1.
  void allocateRectangle(size_t p) { m_rectangles.at(p); }
  // The lists by rectangle index other than the cancel flags reach at least
  // p + 1 (rectangle p is not cancelled); they never shrink.
  void allocateRectangleFields(size_t p) {
    m_rectangles.at(p);
    m_rectangleSlots = std::max(m_rectangleSlots, p + 1);
  }
  void allocateRectangleObjects(size_t p, size_t count) { m_rectangles.at(p).objectIdx.assign(count, 0); }
  // Reach of the lists by rectangle index other than the cancel flags, and of the cancel flags.
  size_t getNumRectangles() const { return m_rectangleSlots; }
  size_t getNumRectangleCancelFlags() const { return m_rectangles.reach(); }
  // Rectangle indices the updates have named.
  size_t getNumRectanglesNamed() const { return m_rectangles.size(); }
  bool isRectangleNamed(size_t p) const { return m_rectangles.contains(p); }

  bool getPersistenceFlag() const { return m_persistenceFlag; }
  bool getResetFlag() const { return m_resetFlag; }
  uint32_t getNumRectanglesUpdates() const { return m_numRectanglesUpdates; }
  uint8_t getLog2MaxObjectIdxTrackedMinus1() const { return m_log2MaxObjectIdxTrackedMinus1; }
  uint8_t getLog2MaxRectangleIdxUpdatedMinus1() const { return m_log2MaxRectangleIdxUpdatedMinus1; }
  uint32_t getRectangleIdx(size_t i) const { return m_rectangleIdx[i]; }
  bool getRectangleCancelFlag(size_t p) const { return m_rectangles[p].cancelFlag; }
  bool getBoundingBoxUpdateFlag(size_t p) const { return m_rectangles[p].boundingBoxUpdateFlag; }
  uint32_t getBoundingBoxTop(size_t p) const { return m_rectangles[p].boundingBoxTop; }
  uint32_t getBoundingBoxLeft(size_t p) const { return m_rectangles[p].boundingBoxLeft; }
  uint32_t getBoundingBoxWidth(size_t p) const { return m_rectangles[p].boundingBoxWidth; }
  uint32_t getBoundingBoxHeight(size_t p) const { return m_rectangles[p].boundingBoxHeight; }
  uint32_t getRectangleNumberOfObjectsMinus1(size_t p) const { return m_rectangles[p].numberOfObjectsMinus1; }
  const std::vector<uint32_t>& getRectangleObjectIdx(size_t p) const { return m_rectangles[p].objectIdx; }

  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  void setResetFlag(bool v) { m_resetFlag = v; }
  void setNumRectanglesUpdates(uint32_t v) { m_numRectanglesUpdates = v; }
  void setLog2MaxObjectIdxTrackedMinus1(uint32_t v) { m_log2MaxObjectIdxTrackedMinus1 = static_cast<uint8_t>(v); }
  void setLog2MaxRectangleIdxUpdatedMinus1(uint32_t v) { m_log2MaxRectangleIdxUpdatedMinus1 = static_cast<uint8_t>(v); }
  void setRectangleIdx(size_t i, uint32_t v) { m_rectangleIdx[i] = v; }
  void setRectangleCancelFlag(size_t p, bool v) { m_rectangles.at(p).cancelFlag = v; }
  void setBoundingBoxUpdateFlag(size_t p, bool v) { m_rectangles.at(p).boundingBoxUpdateFlag = v; }
  void setBoundingBoxTop(size_t p, uint32_t v) { m_rectangles.at(p).boundingBoxTop = v; }
  void setBoundingBoxLeft(size_t p, uint32_t v) { m_rectangles.at(p).boundingBoxLeft = v; }
  void setBoundingBoxWidth(size_t p, uint32_t v) { m_rectangles.at(p).boundingBoxWidth = v; }
  void setBoundingBoxHeight(size_t p, uint32_t v) { m_rectangles.at(p).boundingBoxHeight = v; }
  void setRectangleNumberOfObjectsMinus1(size_t p, uint32_t v) { m_rectangles.at(p).numberOfObjectsMinus1 = v; }
  void setRectangleObjectIdx(size_t p, size_t n, uint32_t v) { m_rectangles.at(p).objectIdx[n] = v; }

 private:
  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint32_t m_numRectanglesUpdates = 0;
  uint8_t m_log2MaxObjectIdxTrackedMinus1 = 0;
  uint8_t m_log2MaxRectangleIdxUpdatedMinus1 = 0;
  std::vector<uint32_t> m_rectangleIdx;                   // by update
  EntriesByWideIndex<Rectangle, uint16_t> m_rectangles;   // by rectangle index, the indices the updates name
  size_t m_rectangleSlots = 0;
};

// Atlas information: in which atlases each tracked scene object is present.
// The presence flags of all updates are held in one list, an update's flags
// (one per atlas) after the flags of the update before it.
class SEIAtlasInformation : public SEI {
 public:
  SEIAtlasInformation() = default;
  SeiPayloadType getPayloadType() const override { return ATLAS_INFORMATION; }

  // m_atlasId gets one entry per atlas.
  void allocateAtlasIds() { m_atlasId.assign(size_t(m_numAtlasesMinus1) + 1, 0); }
  // One object index and one presence flag per atlas for each update.
  void allocateObjects() {
    m_numAtlases = size_t(m_numAtlasesMinus1) + 1;
    m_objectIdx.assign(m_numUpdates, 0);
    m_objectInAtlasPresentFlag.assign(size_t(m_numUpdates) * m_numAtlases, false);
  }

  bool getPersistenceFlag() const { return m_persistenceFlag; }
  bool getResetFlag() const { return m_resetFlag; }
  uint32_t getNumAtlasesMinus1() const { return m_numAtlasesMinus1; }
  uint32_t getNumUpdates() const { return m_numUpdates; }
  uint32_t getLog2MaxObjectIdxTrackedMinus1() const { return m_log2MaxObjectIdxTrackedMinus1; }
  const std::vector<uint32_t>& getAtlasId() const { return m_atlasId; }
  uint32_t getAtlasId(size_t a) const { return m_atlasId[a]; }
  const std::vector<uint32_t>& getObjectIdx() const { return m_objectIdx; }
  uint32_t getObjectIdx(size_t i) const { return m_objectIdx[i]; }
  bool getObjectInAtlasPresentFlag(size_t i, size_t a) const {
    return m_objectInAtlasPresentFlag[i * m_numAtlases + a];
  }

  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  void setResetFlag(bool v) { m_resetFlag = v; }
  void setNumAtlasesMinus1(uint32_t v) { m_numAtlasesMinus1 = v; }
  void setNumUpdates(uint32_t v) { m_numUpdates = v; }
  void setLog2MaxObjectIdxTrackedMinus1(uint32_t v) { m_log2MaxObjectIdxTrackedMinus1 = v; }
  void setAtlasId(size_t a, uint32_t v) { m_atlasId[a] = v; }
  void setObjectIdx(size_t i, uint32_t v) { m_objectIdx[i] = v; }
  void setObjectInAtlasPresentFlag(size_t i, size_t a, bool v) { m_objectInAtlasPresentFlag[i * m_numAtlases + a] = v; }

 private:
  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint32_t m_numAtlasesMinus1 = 0;
  uint32_t m_numUpdates = 0;
  uint32_t m_log2MaxObjectIdxTrackedMinus1 = 0;
  std::vector<uint32_t> m_atlasId;
  std::vector<uint32_t> m_objectIdx;               // by update
  size_t m_numAtlases = 1;                         // presence flags of each update
  std::vector<bool> m_objectInAtlasPresentFlag;    // by update, then by atlas
};

}  // namespace pcc
