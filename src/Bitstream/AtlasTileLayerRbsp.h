#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Bitstream/PCCSei.h"
#include "Bitstream/PatchInformationData.h"

namespace pcc {

// Tile types (ath_type).
enum PCCTileType : uint32_t {
  P_TILE = 0,
  I_TILE = 1,
  SKIP_TILE = 2,
};

// Patch modes of a P_TILE. The end mode closes the patch list and makes no entry.
enum PCCPatchModeP : uint8_t {
  P_SKIP = 0,
  P_MERGE = 1,
  P_INTER = 2,
  P_INTRA = 3,
  P_RAW = 4,
  P_EOM = 5,
  P_END = 14,
};

// Patch modes of an I_TILE.
enum PCCPatchModeI : uint8_t {
  I_INTRA = 0,
  I_RAW = 1,
  I_EOM = 2,
  I_END = 14,
};

// Header of an atlas tile layer (atlas_tile_header()), as read, plus the
// layer's frame index within its group of frames, which the decoder sets.
class AtlasTileHeader {
 public:
  // One long-term entry at most per reference list entry.
  static constexpr size_t MAX_NUM_LT_ENTRIES = RefListStruct::MAX_NUM_REF_ENTRIES;

  uint8_t getNoOutputOfPriorAtlasFramesFlag() const { return m_noOutputOfPriorAtlasFramesFlag; }
  // The AFPS in force, by store list position.
  uint8_t getAtlasFrameParameterSetId() const { return m_atlasFrameParameterSetId; }
  uint8_t getAtlasAdaptationParameterSetId() const { return m_atlasAdaptationParameterSetId; }
  uint8_t getAtlasOutputFlag() const { return m_atlasOutputFlag; }
  // The tile id; AtlasFrameTileInformation::getTileIndexFromId turns it into a tile index.
  uint32_t getId() const { return m_id; }
  uint32_t getType() const { return m_type; }
  uint16_t getAtlasFrmOrderCntLsb() const { return m_atlasFrmOrderCntLsb; }
  uint8_t getRefAtlasFrameListAspsFlag() const { return m_refAtlasFrameListAspsFlag; }
  uint8_t getRefAtlasFrameListIdx() const { return m_refAtlasFrameListIdx; }
  // The reference list in force: parsed here, or a copy of the ASPS list chosen.
  RefListStruct& getRefListStruct() { return m_refListStruct; }
  const RefListStruct& getRefListStruct() const { return m_refListStruct; }
  uint8_t getAdditionalAfocLsbPresentFlag(size_t j) const { return m_additionalAfocLsbPresentFlag[checked(j)]; }
  // The low 8 bits of the value read.
  uint8_t getAdditionalAfocLsbVal(size_t j) const { return m_additionalAfocLsbVal[checked(j)]; }
  uint8_t getPosMinDQuantizer() const { return m_posMinDQuantizer; }
  uint8_t getPosDeltaMaxDQuantizer() const { return m_posDeltaMaxDQuantizer; }
  uint8_t getPatchSizeXInfoQuantizer() const { return m_patchSizeXInfoQuantizer; }
  uint8_t getPatchSizeYInfoQuantizer() const { return m_patchSizeYInfoQuantizer; }
  // ath_raw_3d_offset_axis_bit_count_minus1 + 1, or the inferred count; 0 for a SKIP_TILE.
  uint8_t getRaw3dOffsetAxisBitCount() const { return m_raw3dOffsetAxisBitCount; }
  uint8_t getNumRefIdxActiveOverrideFlag() const { return m_numRefIdxActiveOverrideFlag; }
  // ath_num_ref_idx_active_minus1 + 1 when read, else 0.
  uint8_t getNumRefIdxActive() const { return m_numRefIdxActive; }
  uint16_t getFrameIndex() const { return m_frameIndex; }

  void setNoOutputOfPriorAtlasFramesFlag(uint8_t value) { m_noOutputOfPriorAtlasFramesFlag = value; }
  void setAtlasFrameParameterSetId(uint8_t value) { m_atlasFrameParameterSetId = value; }
  void setAtlasAdaptationParameterSetId(uint8_t value) { m_atlasAdaptationParameterSetId = value; }
  void setAtlasOutputFlag(uint8_t value) { m_atlasOutputFlag = value; }
  void setId(uint32_t value) { m_id = value; }
  void setType(uint32_t value) { m_type = value; }
  void setAtlasFrmOrderCntLsb(uint16_t value) { m_atlasFrmOrderCntLsb = value; }
  void setRefAtlasFrameListAspsFlag(uint8_t value) { m_refAtlasFrameListAspsFlag = value; }
  void setRefAtlasFrameListIdx(uint8_t value) { m_refAtlasFrameListIdx = value; }
  void setRefListStruct(RefListStruct value) { m_refListStruct = value; }
  void setAdditionalAfocLsbPresentFlag(size_t j, uint8_t value) { m_additionalAfocLsbPresentFlag[checked(j)] = value; }
  void setAdditionalAfocLsbVal(size_t j, uint8_t value) { m_additionalAfocLsbVal[checked(j)] = value; }
  void setPosMinDQuantizer(uint8_t value) { m_posMinDQuantizer = value; }
  void setPosDeltaMaxDQuantizer(uint8_t value) { m_posDeltaMaxDQuantizer = value; }
  void setPatchSizeXInfoQuantizer(uint8_t value) { m_patchSizeXInfoQuantizer = value; }
  void setPatchSizeYInfoQuantizer(uint8_t value) { m_patchSizeYInfoQuantizer = value; }
  void setRaw3dOffsetAxisBitCount(uint8_t value) { m_raw3dOffsetAxisBitCount = value; }
  void setNumRefIdxActiveOverrideFlag(uint8_t value) { m_numRefIdxActiveOverrideFlag = value; }
  void setNumRefIdxActive(uint8_t value) { m_numRefIdxActive = value; }
  void setFrameIndex(uint16_t value) { m_frameIndex = value; }

 private:
  static size_t checked(size_t j) {
    assert(j < MAX_NUM_LT_ENTRIES);
    return j;
  }

  uint8_t m_noOutputOfPriorAtlasFramesFlag = 0;
  uint8_t m_atlasFrameParameterSetId = 0;
  uint8_t m_atlasAdaptationParameterSetId = 0;
  uint8_t m_atlasOutputFlag = 0;
  uint32_t m_id = 0;
  uint32_t m_type = 0;
  uint16_t m_atlasFrmOrderCntLsb = 0;
  uint8_t m_refAtlasFrameListAspsFlag = 0;
  uint8_t m_refAtlasFrameListIdx = 0;
  RefListStruct m_refListStruct;
  std::array<uint8_t, MAX_NUM_LT_ENTRIES> m_additionalAfocLsbPresentFlag{};
  std::array<uint8_t, MAX_NUM_LT_ENTRIES> m_additionalAfocLsbVal{};
  uint8_t m_posMinDQuantizer = 0;
  uint8_t m_posDeltaMaxDQuantizer = 0;
  uint8_t m_patchSizeXInfoQuantizer = 0;
  uint8_t m_patchSizeYInfoQuantizer = 0;
  uint8_t m_raw3dOffsetAxisBitCount = 0;
  uint8_t m_numRefIdxActiveOverrideFlag = 0;
  uint8_t m_numRefIdxActive = 0;
  uint16_t m_frameIndex = 0;
};

// The patch list of an atlas tile layer (atlas_tile_data_unit()).
class AtlasTileDataUnit {
 public:
  explicit AtlasTileDataUnit(uint32_t tileIndex) : m_tileIndex(tileIndex) {}

  // Empties the list and makes room for n entries.
  void reserve(size_t n) {
    m_patchInformationData.clear();
    m_patchInformationData.reserve(n);
  }
  // Appends an entry; the reference stays valid until the next append.
  PatchInformationData& addPatchInformationData(uint16_t tileIndex, uint16_t patchIndex, uint8_t patchMode) {
    return m_patchInformationData.emplace_back(tileIndex, patchIndex, patchMode);
  }
  // Index i below getPatchCount().
  PatchInformationData& getPatchInformationData(size_t i) { return m_patchInformationData[checked(i)]; }
  const PatchInformationData& getPatchInformationData(size_t i) const { return m_patchInformationData[checked(i)]; }
  uint8_t getPatchMode(size_t i) const { return m_patchInformationData[checked(i)].getPatchMode(); }
  size_t getPatchCount() const { return m_patchInformationData.size(); }
  // Position of the layer in the store's list of atlas tile layers, not the
  // tile index within the atlas frame (which comes from the header's ath_id).
  uint32_t getTileIndex() const { return m_tileIndex; }

 private:
  size_t checked(size_t i) const {
    assert(i < m_patchInformationData.size());
    return i;
  }

  std::vector<PatchInformationData> m_patchInformationData;
  uint32_t m_tileIndex = 0;
};

// One atlas tile layer: header, patch list, the frame order count the
// decoding context derives for it, and its SEI messages. A copy copies the
// patch list and shares the SEI messages.
class AtlasTileLayerRbsp {
 public:
  // index: the layer's position in the store's list.
  explicit AtlasTileLayerRbsp(uint32_t index) : m_dataUnit(index) {}

  AtlasTileHeader& getHeader() { return m_header; }
  const AtlasTileHeader& getHeader() const { return m_header; }
  AtlasTileDataUnit& getTileDataUnit() { return m_dataUnit; }
  const AtlasTileDataUnit& getTileDataUnit() const { return m_dataUnit; }
  int32_t getAtlasFrmOrderCntVal() const { return m_atlasFrmOrderCntVal; }
  int32_t getAtlasFrmOrderCntMsb() const { return m_atlasFrmOrderCntMsb; }
  SEIList& getSeiList() { return m_seiList; }
  const SEIList& getSeiList() const { return m_seiList; }

  void setAtlasFrmOrderCntVal(int32_t value) { m_atlasFrmOrderCntVal = value; }
  void setAtlasFrmOrderCntMsb(int32_t value) { m_atlasFrmOrderCntMsb = value; }

 private:
  AtlasTileHeader m_header;
  AtlasTileDataUnit m_dataUnit;
  int32_t m_atlasFrmOrderCntVal = 0;
  int32_t m_atlasFrmOrderCntMsb = 0;
  SEIList m_seiList;
};

}  // namespace pcc
