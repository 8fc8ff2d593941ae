#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/PCCMath.h"
#include "Common/PCCPatch.h"

namespace pcc {

class AtlasFrameParameterSetRbsp;
class AtlasSequenceParameterSetRbsp;
class AtlasTileHeader;

// One raw-points patch of a tile; the decoder sets every field from a raw
// patch data unit.
struct RawPointsPatch {
  uint32_t getNumberOfRawPoints() const { return m_numberOfRawPoints; }
  void setNumberOfRawPoints(uint32_t value) { m_numberOfRawPoints = value; }

  uint32_t m_u1 = 0;  // 3-D offsets added to the x, y and z values
  uint32_t m_v1 = 0;
  uint32_t m_d1 = 0;
  uint16_t m_u0 = 0;  // 2-D position and size, in packing blocks
  uint16_t m_v0 = 0;
  uint16_t m_sizeU0 = 0;
  uint16_t m_sizeV0 = 0;
  uint8_t m_patchInAuxVideoFlag = 0;
  uint8_t m_log2PatchPackingBlockSize = 0;
  uint32_t m_numberOfRawPoints = 0;
};

// One EOM patch of a tile: the EOM points it carries for each associated
// regular patch.
struct EomPatch {
  // Empties both lists and gives each count entries of 0.
  void resizeAssociatedPatches(size_t count) {
    m_associatedPatches.clear();
    m_eomPointsPerPatch.clear();
    m_associatedPatches.resize(count);
    m_eomPointsPerPatch.resize(count);
  }

  uint16_t m_u0 = 0;  // 2-D position and size, in packing blocks
  uint16_t m_v0 = 0;
  uint16_t m_sizeU0 = 0;
  uint16_t m_sizeV0 = 0;
  uint8_t m_patchInAuxVideoFlag = 0;
  uint8_t m_log2PatchPackingBlockSize = 0;
  uint32_t m_eomCount = 0;  // sum of m_eomPointsPerPatch
  std::vector<uint16_t> m_associatedPatches;
  std::vector<uint32_t> m_eomPointsPerPatch;
};

// One tile of an atlas frame: where it lies in the frame, the reference list
// of its atlas tile layer, its regular, raw-points and EOM patches, the
// colours of its raw and EOM points and its full-resolution occupancy map.
//
// Index accessors expect an index below the list's size (checked by debug
// assertions only); callers check indices that come from the stream first.
class PCCTileContext {
 public:
  // Reference lists hold at most this many entries.
  static constexpr size_t MAX_NUM_REF_AFOCS = 16;

  uint16_t getFrameIndex() const { return m_frameIndex; }
  uint16_t getTileIndex() const { return m_tileIndex; }
  // Position in the store's atlas tile layer list of the layer the tile was
  // built from (not the tile index).
  uint16_t getAtglOrder() const { return m_atglOrder; }
  uint16_t& getWidth() { return m_width; }
  uint16_t& getHeight() { return m_height; }
  uint16_t getWidth() const { return m_width; }
  uint16_t getHeight() const { return m_height; }
  uint16_t getLeftTopXInFrame() const { return m_leftTopXInFrame; }
  uint16_t getLeftTopYInFrame() const { return m_leftTopYInFrame; }
  uint8_t getPatchSizeXInfoQuantizer() const { return m_patchSizeXInfoQuantizer; }
  uint8_t getPatchSizeYInfoQuantizer() const { return m_patchSizeYInfoQuantizer; }
  bool getUseAuxVideo() const { return m_useAuxVideo; }
  bool getRawPatchEnabledFlag() const { return m_rawPatchEnabledFlag; }
  uint32_t getTotalNumberOfRawPoints() const { return m_totalNumberOfRawPoints; }
  uint32_t getTotalNumberOfEomPoints() const { return m_totalNumberOfEomPoints; }
  uint32_t getTotalNumberOfRegularPoints() const { return m_totalNumberOfRegularPoints; }
  // The raw and EOM point counts the tile's patch data declares, as patch
  // building left them; the totals above become the points reconstruction
  // produced.
  uint32_t getDeclaredRawPoints() const { return m_declaredRawPoints; }
  uint32_t getDeclaredEomPoints() const { return m_declaredEomPoints; }
  int32_t getAtlasFrmOrderCntVal() const { return m_atlasFrmOrderCntVal; }
  int32_t getAtlasFrmOrderCntMsb() const { return m_atlasFrmOrderCntMsb; }

  void setFrameIndex(uint16_t value) { m_frameIndex = value; }
  void setTileIndex(uint16_t value) { m_tileIndex = value; }
  void setAtglOrder(uint16_t value) { m_atglOrder = value; }
  void setWidth(uint16_t value) { m_width = value; }
  void setHeight(uint16_t value) { m_height = value; }
  void setLeftTopXInFrame(uint16_t value) { m_leftTopXInFrame = value; }
  void setLeftTopYInFrame(uint16_t value) { m_leftTopYInFrame = value; }
  void setPatchSizeXInfoQuantizer(uint8_t value) { m_patchSizeXInfoQuantizer = value; }
  void setPatchSizeYInfoQuantizer(uint8_t value) { m_patchSizeYInfoQuantizer = value; }
  void setUseAuxVideo(bool value) { m_useAuxVideo = value; }
  void setRawPatchEnabledFlag(bool value) { m_rawPatchEnabledFlag = value; }
  void setTotalNumberOfRawPoints(uint32_t value) { m_totalNumberOfRawPoints = value; }
  void setTotalNumberOfEomPoints(uint32_t value) { m_totalNumberOfEomPoints = value; }
  void setTotalNumberOfRegularPoints(uint32_t value) { m_totalNumberOfRegularPoints = value; }
  void setDeclaredPointCounts(uint32_t rawPoints, uint32_t eomPoints) {
    m_declaredRawPoints = rawPoints;
    m_declaredEomPoints = eomPoints;
  }
  void setAtlasFrmOrderCntVal(int32_t value) { m_atlasFrmOrderCntVal = value; }
  void setAtlasFrmOrderCntMsb(int32_t value) { m_atlasFrmOrderCntMsb = value; }

  // Refills the reference list from the reference list in force of the atlas
  // tile header (its own list, or the copy of the sequence parameter set's
  // list it selects). Starting from the tile's frame index, each entry's value
  // is the value before it minus the entry's signed delta (a long-term entry
  // repeats it); values below 0, frames before the start of the group, are
  // not stored. The frame parameter set is not needed.
  void buildRefAfocList(const AtlasSequenceParameterSetRbsp& asps, const AtlasFrameParameterSetRbsp& afps,
                        const AtlasTileHeader& header);
  uint32_t getRefAfocListSize() const { return static_cast<uint32_t>(m_refAfocList.size()); }
  int32_t getRefAfoc(size_t index) const {
    assert(index < m_refAfocList.size());
    return m_refAfocList[index];
  }

  std::vector<PCCPatch>& getPatches() { return m_patches; }
  const std::vector<PCCPatch>& getPatches() const { return m_patches; }
  PCCPatch& getPatch(size_t index) {
    assert(index < m_patches.size());
    return m_patches[index];
  }
  const PCCPatch& getPatch(size_t index) const {
    assert(index < m_patches.size());
    return m_patches[index];
  }
  std::vector<RawPointsPatch>& getRawPointsPatches() { return m_rawPointsPatches; }
  const std::vector<RawPointsPatch>& getRawPointsPatches() const { return m_rawPointsPatches; }
  RawPointsPatch& getRawPointsPatch(size_t index) {
    assert(index < m_rawPointsPatches.size());
    return m_rawPointsPatches[index];
  }
  size_t getNumberOfRawPointsPatches() const { return m_rawPointsPatches.size(); }
  std::vector<EomPatch>& getEomPatches() { return m_eomPatches; }
  const std::vector<EomPatch>& getEomPatches() const { return m_eomPatches; }
  EomPatch& getEomPatch(size_t index) {
    assert(index < m_eomPatches.size());
    return m_eomPatches[index];
  }

  // One colour per raw and per EOM point, the auxiliary attribute video's
  // 16-bit samples as read (Y'CbCr samples are MSB-aligned).
  std::vector<PCCVec3<uint16_t>>& getRawPointsColors() { return m_rawPointsColors; }
  std::vector<PCCVec3<uint16_t>>& getEomPointsColors() { return m_eomPointsColors; }
  const std::vector<PCCVec3<uint16_t>>& getRawPointsColors() const { return m_rawPointsColors; }
  const std::vector<PCCVec3<uint16_t>>& getEomPointsColors() const { return m_eomPointsColors; }
  // Width x height samples, row by row.
  std::vector<uint8_t>& getOccupancyMap() { return m_occupancyMap; }
  const std::vector<uint8_t>& getOccupancyMap() const { return m_occupancyMap; }

  // ---- Maintenance, off the decoding path ---------------------------------

  // Gives every regular patch its one-layer PLR data (PCCPatch::allocOneLayerData);
  // raw-points and EOM patches stay as they are.
  void allocOneLayerData();
  // Standard output: "Patch %4zu:" with the regular patch count, then per
  // regular patch k "  Patch[%4zu]: " and the patch's own line; then a flush.
  void printPatches() const;
  // The same with each patch's line with its orientation.
  void printPatchesWithOrientation() const;

 private:
  uint16_t m_frameIndex = 0;
  uint16_t m_tileIndex = 0;
  uint16_t m_atglOrder = 0;
  uint16_t m_width = 0;
  uint16_t m_height = 0;
  uint16_t m_leftTopXInFrame = 0;
  uint16_t m_leftTopYInFrame = 0;
  uint8_t m_patchSizeXInfoQuantizer = 4;
  uint8_t m_patchSizeYInfoQuantizer = 4;
  bool m_useAuxVideo = false;
  bool m_rawPatchEnabledFlag = false;
  uint32_t m_totalNumberOfRawPoints = 0;
  uint32_t m_totalNumberOfEomPoints = 0;
  uint32_t m_totalNumberOfRegularPoints = 0;
  uint32_t m_declaredRawPoints = 0;
  uint32_t m_declaredEomPoints = 0;
  int32_t m_atlasFrmOrderCntVal = 0;
  int32_t m_atlasFrmOrderCntMsb = 0;
  std::vector<int32_t> m_refAfocList;
  std::vector<PCCPatch> m_patches;
  std::vector<RawPointsPatch> m_rawPointsPatches;
  std::vector<EomPatch> m_eomPatches;
  std::vector<PCCVec3<uint16_t>> m_rawPointsColors;
  std::vector<PCCVec3<uint16_t>> m_eomPointsColors;
  std::vector<uint8_t> m_occupancyMap;
};

}  // namespace pcc
