#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitstream/PCCSei.h"

namespace pcc {

// Patch information: scene objects tracked in patches, by tile id and patch
// index. Lists "by tile id" are indexed by the tile id the payload carries
// and all have the same length; the lists by patch index of one tile too.
class SEIPatchInformation : public SEI {
 public:
  SEIPatchInformation() = default;
  SeiPayloadType getPayloadType() const override { return PATCH_INFORMATION; }

  // m_tileId gets one entry per tile update.
  void allocateTileId() { m_tileId.resize(m_numTileUpdates); }
  // Grows every list by tile id to n entries; never shrinks them.
  void allocateTiles(size_t n);
  // m_patchIdx[tile] gets one entry per patch update of the tile.
  void allocatePatchIdx(size_t tile, size_t count) { m_patchIdx[tile].resize(count); }
  // Grows the lists by patch index of the tile to n entries; never shrinks them.
  void allocatePatches(size_t tile, size_t n);
  void allocatePatchObjectIdx(size_t tile, size_t p, size_t count) { m_patchObjectIdx[tile][p].resize(count); }
  size_t getNumTiles() const { return m_tileCancelFlag.size(); }
  size_t getNumPatches(size_t tile) const { return m_patchCancelFlag[tile].size(); }

  bool getPersistenceFlag() const { return m_persistenceFlag; }
  bool getResetFlag() const { return m_resetFlag; }
  uint32_t getNumTileUpdates() const { return m_numTileUpdates; }
  uint8_t getLog2MaxObjectIdxTrackedMinus1() const { return m_log2MaxObjectIdxTrackedMinus1; }
  uint8_t getLog2MaxPatchIdxUpdatedMinus1() const { return m_log2MaxPatchIdxUpdatedMinus1; }
  uint32_t getTileId(size_t i) const { return m_tileId[i]; }
  bool getTileCancelFlag(size_t tile) const { return m_tileCancelFlag[tile]; }
  uint32_t getNumPatchUpdates(size_t tile) const { return m_numPatchUpdates[tile]; }
  uint32_t getPatchIdx(size_t tile, size_t k) const { return m_patchIdx[tile][k]; }
  bool getPatchCancelFlag(size_t tile, size_t p) const { return m_patchCancelFlag[tile][p]; }
  uint32_t getPatchNumberOfObjectsMinus1(size_t tile, size_t p) const { return m_patchNumberOfObjectsMinus1[tile][p]; }
  const std::vector<uint32_t>& getPatchObjectIdx(size_t tile, size_t p) const { return m_patchObjectIdx[tile][p]; }

  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  void setResetFlag(bool v) { m_resetFlag = v; }
  void setNumTileUpdates(uint32_t v) { m_numTileUpdates = v; }
  void setLog2MaxObjectIdxTrackedMinus1(uint32_t v) { m_log2MaxObjectIdxTrackedMinus1 = static_cast<uint8_t>(v); }
  void setLog2MaxPatchIdxUpdatedMinus1(uint32_t v) { m_log2MaxPatchIdxUpdatedMinus1 = static_cast<uint8_t>(v); }
  void setTileId(size_t i, uint32_t v) { m_tileId[i] = v; }
  void setTileCancelFlag(size_t tile, bool v) { m_tileCancelFlag[tile] = v; }
  void setNumPatchUpdates(size_t tile, uint32_t v) { m_numPatchUpdates[tile] = v; }
  void setPatchIdx(size_t tile, size_t k, uint32_t v) { m_patchIdx[tile][k] = v; }
  void setPatchCancelFlag(size_t tile, size_t p, bool v) { m_patchCancelFlag[tile][p] = v; }
  void setPatchNumberOfObjectsMinus1(size_t tile, size_t p, uint32_t v) { m_patchNumberOfObjectsMinus1[tile][p] = v; }
  void setPatchObjectIdx(size_t tile, size_t p, size_t n, uint32_t v) { m_patchObjectIdx[tile][p][n] = v; }

  // Upper bounds of the memory one entry takes, for the parser's budget.
  static constexpr size_t BYTES_PER_TILE = sizeof(bool) + sizeof(uint32_t) + 4 * sizeof(std::vector<uint32_t>);
  static constexpr size_t BYTES_PER_PATCH = sizeof(bool) + sizeof(uint32_t) + sizeof(std::vector<uint32_t>);

 private:
  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint32_t m_numTileUpdates = 0;
  uint8_t m_log2MaxObjectIdxTrackedMinus1 = 0;
  uint8_t m_log2MaxPatchIdxUpdatedMinus1 = 0;
  std::vector<uint32_t> m_tileId;
  std::vector<bool> m_tileCancelFlag;
  std::vector<uint32_t> m_numPatchUpdates;
  std::vector<std::vector<uint32_t>> m_patchIdx;
  std::vector<std::vector<bool>> m_patchCancelFlag;
  std::vector<std::vector<uint32_t>> m_patchNumberOfObjectsMinus1;
  std::vector<std::vector<std::vector<uint32_t>>> m_patchObjectIdx;
};

// Volumetric rectangle information: scene objects in rectangles of the atlas
// frame, by rectangle index.
class SEIVolumetricRectangleInformation : public SEI {
 public:
  SEIVolumetricRectangleInformation() = default;
  SeiPayloadType getPayloadType() const override { return VOLUMETRIC_RECTANGLE_INFORMATION; }

  // m_rectangleIdx gets one entry per update.
  void allocateRectangleIdx() { m_rectangleIdx.resize(m_numRectanglesUpdates); }
  // The cancel flags grow on their own: a cancelled rectangle sizes nothing else.
  void allocateRectangleCancelFlag(size_t size);
  // Grows every list by rectangle index except the cancel flags to size
  // entries; never shrinks them.
  void allocate(size_t size);
  void allocateRectangleObjects(size_t p, size_t count) { m_rectangleObjectIdx[p].assign(count, 0); }
  size_t getNumRectangles() const { return m_boundingBoxUpdateFlag.size(); }
  size_t getNumRectangleCancelFlags() const { return m_rectangleCancelFlag.size(); }

  bool getPersistenceFlag() const { return m_persistenceFlag; }
  bool getResetFlag() const { return m_resetFlag; }
  uint32_t getNumRectanglesUpdates() const { return m_numRectanglesUpdates; }
  uint8_t getLog2MaxObjectIdxTrackedMinus1() const { return m_log2MaxObjectIdxTrackedMinus1; }
  uint8_t getLog2MaxRectangleIdxUpdatedMinus1() const { return m_log2MaxRectangleIdxUpdatedMinus1; }
  uint32_t getRectangleIdx(size_t i) const { return m_rectangleIdx[i]; }
  bool getRectangleCancelFlag(size_t p) const { return m_rectangleCancelFlag[p]; }
  bool getBoundingBoxUpdateFlag(size_t p) const { return m_boundingBoxUpdateFlag[p]; }
  uint32_t getBoundingBoxTop(size_t p) const { return m_boundingBoxTop[p]; }
  uint32_t getBoundingBoxLeft(size_t p) const { return m_boundingBoxLeft[p]; }
  uint32_t getBoundingBoxWidth(size_t p) const { return m_boundingBoxWidth[p]; }
  uint32_t getBoundingBoxHeight(size_t p) const { return m_boundingBoxHeight[p]; }
  uint32_t getRectangleNumberOfObjectsMinus1(size_t p) const { return m_rectangleNumberOfObjectsMinus1[p]; }
  const std::vector<uint32_t>& getRectangleObjectIdx(size_t p) const { return m_rectangleObjectIdx[p]; }

  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  void setResetFlag(bool v) { m_resetFlag = v; }
  void setNumRectanglesUpdates(uint32_t v) { m_numRectanglesUpdates = v; }
  void setLog2MaxObjectIdxTrackedMinus1(uint32_t v) { m_log2MaxObjectIdxTrackedMinus1 = static_cast<uint8_t>(v); }
  void setLog2MaxRectangleIdxUpdatedMinus1(uint32_t v) { m_log2MaxRectangleIdxUpdatedMinus1 = static_cast<uint8_t>(v); }
  void setRectangleIdx(size_t i, uint32_t v) { m_rectangleIdx[i] = v; }
  void setRectangleCancelFlag(size_t p, bool v) { m_rectangleCancelFlag[p] = v; }
  void setBoundingBoxUpdateFlag(size_t p, bool v) { m_boundingBoxUpdateFlag[p] = v; }
  void setBoundingBoxTop(size_t p, uint32_t v) { m_boundingBoxTop[p] = v; }
  void setBoundingBoxLeft(size_t p, uint32_t v) { m_boundingBoxLeft[p] = v; }
  void setBoundingBoxWidth(size_t p, uint32_t v) { m_boundingBoxWidth[p] = v; }
  void setBoundingBoxHeight(size_t p, uint32_t v) { m_boundingBoxHeight[p] = v; }
  void setRectangleNumberOfObjectsMinus1(size_t p, uint32_t v) { m_rectangleNumberOfObjectsMinus1[p] = v; }
  void setRectangleObjectIdx(size_t p, size_t n, uint32_t v) { m_rectangleObjectIdx[p][n] = v; }

  // Upper bound of the memory one entry of the lists that allocate grows takes.
  static constexpr size_t BYTES_PER_RECTANGLE = sizeof(bool) + 5 * sizeof(uint32_t) + sizeof(std::vector<uint32_t>);

 private:
  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint32_t m_numRectanglesUpdates = 0;
  uint8_t m_log2MaxObjectIdxTrackedMinus1 = 0;
  uint8_t m_log2MaxRectangleIdxUpdatedMinus1 = 0;
  std::vector<uint32_t> m_rectangleIdx;
  std::vector<bool> m_rectangleCancelFlag;
  std::vector<bool> m_boundingBoxUpdateFlag;
  std::vector<uint32_t> m_boundingBoxTop;
  std::vector<uint32_t> m_boundingBoxLeft;
  std::vector<uint32_t> m_boundingBoxWidth;
  std::vector<uint32_t> m_boundingBoxHeight;
  std::vector<uint32_t> m_rectangleNumberOfObjectsMinus1;
  std::vector<std::vector<uint32_t>> m_rectangleObjectIdx;
};

// Atlas information: in which atlases each tracked scene object is present.
class SEIAtlasInformation : public SEI {
 public:
  SEIAtlasInformation() = default;
  SeiPayloadType getPayloadType() const override { return ATLAS_INFORMATION; }

  // m_atlasId gets one entry per atlas.
  void allocateAtlasIds() { m_atlasId.assign(size_t(m_numAtlasesMinus1) + 1, 0); }
  // One object index and one list of per-atlas presence flags per update.
  void allocateObjects();

  bool getPersistenceFlag() const { return m_persistenceFlag; }
  bool getResetFlag() const { return m_resetFlag; }
  uint32_t getNumAtlasesMinus1() const { return m_numAtlasesMinus1; }
  uint32_t getNumUpdates() const { return m_numUpdates; }
  uint32_t getLog2MaxObjectIdxTrackedMinus1() const { return m_log2MaxObjectIdxTrackedMinus1; }
  const std::vector<uint32_t>& getAtlasId() const { return m_atlasId; }
  uint32_t getAtlasId(size_t a) const { return m_atlasId[a]; }
  const std::vector<uint32_t>& getObjectIdx() const { return m_objectIdx; }
  uint32_t getObjectIdx(size_t i) const { return m_objectIdx[i]; }
  bool getObjectInAtlasPresentFlag(size_t i, size_t a) const { return m_objectInAtlasPresentFlag[i][a]; }

  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  void setResetFlag(bool v) { m_resetFlag = v; }
  void setNumAtlasesMinus1(uint32_t v) { m_numAtlasesMinus1 = v; }
  void setNumUpdates(uint32_t v) { m_numUpdates = v; }
  void setLog2MaxObjectIdxTrackedMinus1(uint32_t v) { m_log2MaxObjectIdxTrackedMinus1 = v; }
  void setAtlasId(size_t a, uint32_t v) { m_atlasId[a] = v; }
  void setObjectIdx(size_t i, uint32_t v) { m_objectIdx[i] = v; }
  void setObjectInAtlasPresentFlag(size_t i, size_t a, bool v) { m_objectInAtlasPresentFlag[i][a] = v; }

 private:
  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint32_t m_numAtlasesMinus1 = 0;
  uint32_t m_numUpdates = 0;
  uint32_t m_log2MaxObjectIdxTrackedMinus1 = 0;
  std::vector<uint32_t> m_atlasId;
  std::vector<uint32_t> m_objectIdx;
  std::vector<std::vector<bool>> m_objectInAtlasPresentFlag;
};

}  // namespace pcc
