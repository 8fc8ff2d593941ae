#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace pcc {

class AtlasSequenceParameterSetRbsp;

// How an atlas frame is cut into partitions and tiles.
//
// Partitions form a grid of columns and rows; partition p lies in column
// p % columns and row p / columns. Every per-tile list is indexed by tile
// index (0 .. tile count - 1), never by tile id: an id from an atlas tile
// header becomes an index through getTileIndexFromId first.
class AtlasFrameTileInformation {
 public:
  // Number of signalled column widths and row heights the parser can hold.
  static constexpr size_t MAX_NUM_PARTITION_SIZES = 128;

  uint8_t getSingleTileInAtlasFrameFlag() const { return m_singleTileInAtlasFrameFlag; }
  uint8_t getUniformPartitionSpacingFlag() const { return m_uniformPartitionSpacingFlag; }
  uint8_t getSinglePartitionPerTileFlag() const { return m_singlePartitionPerTileFlag; }
  // A signalled tile id length of 0 means the ids are not signalled.
  bool getSignalledTileIdFlag() const { return m_signalledTileIdLength != 0; }
  // afti_signalled_tile_id_length_minus1 + 1, or 0.
  uint8_t getSignalledTileIdLength() const { return m_signalledTileIdLength; }
  uint32_t getNumPartitionColumns() const { return m_numPartitionColumns; }
  uint32_t getNumPartitionRows() const { return m_numPartitionRows; }
  uint32_t getNumTilesInAtlasFrame() const { return m_numTilesInAtlasFrame; }
  // afti_auxiliary_video_tile_row_width_minus1 + 1, in units of 64 samples.
  uint32_t getAuxiliaryVideoTileRowWidth() const { return m_auxiliaryVideoTileRowWidth; }
  uint16_t getTopLeftPartitionIdx(size_t tile) const {
    return m_topLeftPartitionIdx[checked(tile, m_topLeftPartitionIdx)];
  }
  uint16_t getBottomRightPartitionColumnOffset(size_t tile) const {
    return m_bottomRightPartitionColumnOffset[checked(tile, m_bottomRightPartitionColumnOffset)];
  }
  uint16_t getBottomRightPartitionRowOffset(size_t tile) const {
    return m_bottomRightPartitionRowOffset[checked(tile, m_bottomRightPartitionRowOffset)];
  }
  // In units of 64 samples; 0 for a tile without a height (no auxiliary video,
  // or a tile index at or past the end of the list).
  uint16_t getAuxiliaryVideoTileRowHeight(size_t tile) const {
    return tile < m_auxiliaryVideoTileRowHeight.size() ? m_auxiliaryVideoTileRowHeight[tile] : 0;
  }
  uint16_t getTileId(size_t tile) const { return m_tileId[checked(tile, m_tileId)]; }
  // Index of the first tile whose id is id; the tile count when none has it.
  uint32_t getTileIndexFromId(uint32_t id) const;

  // Partition layout in samples, filled by computePartitionLayout.
  uint16_t getPartitionWidth(size_t column) const { return m_partitionWidths[checked(column, m_partitionWidths)]; }
  uint16_t getPartitionHeight(size_t row) const { return m_partitionHeights[checked(row, m_partitionHeights)]; }
  uint16_t getPartitionPosX(size_t column) const { return m_partitionPosXs[checked(column, m_partitionPosXs)]; }
  uint16_t getPartitionPosY(size_t row) const { return m_partitionPosYs[checked(row, m_partitionPosYs)]; }
  const std::vector<uint16_t>& getPartitionWidths() const { return m_partitionWidths; }
  const std::vector<uint16_t>& getPartitionHeights() const { return m_partitionHeights; }
  const std::vector<uint16_t>& getPartitionPosXs() const { return m_partitionPosXs; }
  const std::vector<uint16_t>& getPartitionPosYs() const { return m_partitionPosYs; }

  void setSingleTileInAtlasFrameFlag(uint8_t value) { m_singleTileInAtlasFrameFlag = value; }
  void setUniformPartitionSpacingFlag(uint8_t value) { m_uniformPartitionSpacingFlag = value; }
  void setSinglePartitionPerTileFlag(uint8_t value) { m_singlePartitionPerTileFlag = value; }
  void setSignalledTileIdLength(uint8_t value) { m_signalledTileIdLength = value; }
  void setNumPartitionColumns(uint32_t value) { m_numPartitionColumns = value; }
  void setNumPartitionRows(uint32_t value) { m_numPartitionRows = value; }
  void setNumTilesInAtlasFrame(uint32_t value) { m_numTilesInAtlasFrame = value; }
  void setAuxiliaryVideoTileRowWidth(uint32_t value) { m_auxiliaryVideoTileRowWidth = value; }
  void setTopLeftPartitionIdx(size_t tile, uint16_t value) {
    m_topLeftPartitionIdx[checked(tile, m_topLeftPartitionIdx)] = value;
  }
  void setBottomRightPartitionColumnOffset(size_t tile, uint16_t value) {
    m_bottomRightPartitionColumnOffset[checked(tile, m_bottomRightPartitionColumnOffset)] = value;
  }
  void setBottomRightPartitionRowOffset(size_t tile, uint16_t value) {
    m_bottomRightPartitionRowOffset[checked(tile, m_bottomRightPartitionRowOffset)] = value;
  }
  void setAuxiliaryVideoTileRowHeight(size_t tile, uint16_t value) {
    m_auxiliaryVideoTileRowHeight[checked(tile, m_auxiliaryVideoTileRowHeight)] = value;
  }
  void setTileId(size_t tile, uint16_t value) { m_tileId[checked(tile, m_tileId)] = value; }

  // Each replaces its list(s) by n zero entries.
  void allocateTilePartitions(size_t n);
  void allocateAuxiliaryVideoTileRowHeight(size_t n) { m_auxiliaryVideoTileRowHeight.assign(n, 0); }
  void allocateTileId(size_t n) { m_tileId.assign(n, 0); }

  // Fills the partition widths, heights and positions in samples from the
  // signalled sizes in units of 64 samples (only the first entry of each with
  // uniform spacing) and the frame size of the ASPS. The last column and row
  // take the rest of the frame. A single tile covers the whole frame.
  //
  // Returns false, with the four lists empty, for a layout that has no valid
  // partitions: no column or row, fewer signalled sizes than columns - 1 or
  // rows - 1, a partition size of 0, or sizes that reach or pass the frame
  // size and so leave the last column or row no samples.
  [[nodiscard]] bool computePartitionLayout(const AtlasSequenceParameterSetRbsp& asps,
                                            std::span<const uint16_t> partitionColsWidth64,
                                            std::span<const uint16_t> partitionRowsHeight64);

 private:
  template <typename T>
  static size_t checked(size_t i, const std::vector<T>& list) {
    assert(i < list.size());
    (void)list;
    return i;
  }

  uint8_t m_singleTileInAtlasFrameFlag = 0;
  uint8_t m_uniformPartitionSpacingFlag = 1;
  uint8_t m_singlePartitionPerTileFlag = 0;
  uint8_t m_signalledTileIdLength = 0;
  uint32_t m_numPartitionColumns = 1;
  uint32_t m_numPartitionRows = 1;
  uint32_t m_numTilesInAtlasFrame = 1;
  uint32_t m_auxiliaryVideoTileRowWidth = 0;
  std::vector<uint16_t> m_topLeftPartitionIdx;
  std::vector<uint16_t> m_bottomRightPartitionColumnOffset;
  std::vector<uint16_t> m_bottomRightPartitionRowOffset;
  std::vector<uint16_t> m_auxiliaryVideoTileRowHeight;
  std::vector<uint16_t> m_tileId = std::vector<uint16_t>(1, 0);
  std::vector<uint16_t> m_partitionWidths;
  std::vector<uint16_t> m_partitionHeights;
  std::vector<uint16_t> m_partitionPosXs;
  std::vector<uint16_t> m_partitionPosYs;
};

// V-PCC extension of the atlas frame parameter set: it carries nothing.
class AfpsVpccExtension {};

// Atlas frame parameter set. The store identifies parameter sets by their list
// position, which it passes to the constructor.
class AtlasFrameParameterSetRbsp {
 public:
  explicit AtlasFrameParameterSetRbsp(uint8_t atlasFrameParameterSetId)
      : m_atlasFrameParameterSetId(atlasFrameParameterSetId) {}

  uint8_t getAtlasFrameParameterSetId() const { return m_atlasFrameParameterSetId; }
  uint8_t getAtlasSequenceParameterSetId() const { return m_atlasSequenceParameterSetId; }
  uint8_t getOutputFlagPresentFlag() const { return m_outputFlagPresentFlag; }
  // Stored as afps_num_ref_idx_default_active_minus1 + 1.
  uint8_t getNumRefIdxDefaultActive() const { return m_numRefIdxDefaultActive; }
  uint8_t getAdditionalLtAfocLsbLen() const { return m_additionalLtAfocLsbLen; }
  uint8_t getLodModeEnabledFlag() const { return m_lodModeEnabledFlag; }
  uint8_t getRaw3DOffsetBitCountExplicitModeFlag() const { return m_raw3DOffsetBitCountExplicitModeFlag; }
  uint8_t getExtensionPresentFlag() const { return m_extensionPresentFlag; }
  uint8_t getExtension8Bits() const { return m_extension8Bits; }
  AtlasFrameTileInformation& getAtlasFrameTileInformation() { return m_atlasFrameTileInformation; }
  const AtlasFrameTileInformation& getAtlasFrameTileInformation() const { return m_atlasFrameTileInformation; }
  AfpsVpccExtension& getAfpsVpccExtension() { return m_afpsVpccExtension; }
  const AfpsVpccExtension& getAfpsVpccExtension() const { return m_afpsVpccExtension; }

  void setAtlasFrameParameterSetId(uint8_t value) { m_atlasFrameParameterSetId = value; }
  void setAtlasSequenceParameterSetId(uint8_t value) { m_atlasSequenceParameterSetId = value; }
  void setOutputFlagPresentFlag(uint8_t value) { m_outputFlagPresentFlag = value; }
  void setNumRefIdxDefaultActive(uint8_t value) { m_numRefIdxDefaultActive = value; }
  void setAdditionalLtAfocLsbLen(uint8_t value) { m_additionalLtAfocLsbLen = value; }
  void setLodModeEnabledFlag(uint8_t value) { m_lodModeEnabledFlag = value; }
  void setRaw3DOffsetBitCountExplicitModeFlag(uint8_t value) { m_raw3DOffsetBitCountExplicitModeFlag = value; }
  void setExtensionPresentFlag(uint8_t value) { m_extensionPresentFlag = value; }
  void setExtension8Bits(uint8_t value) { m_extension8Bits = value; }

 private:
  uint8_t m_atlasFrameParameterSetId = 0;
  uint8_t m_atlasSequenceParameterSetId = 0;
  uint8_t m_outputFlagPresentFlag = 0;
  uint8_t m_numRefIdxDefaultActive = 0;
  uint8_t m_additionalLtAfocLsbLen = 0;
  uint8_t m_lodModeEnabledFlag = 0;
  uint8_t m_raw3DOffsetBitCountExplicitModeFlag = 0;
  uint8_t m_extensionPresentFlag = 0;
  uint8_t m_extension8Bits = 0;
  AtlasFrameTileInformation m_atlasFrameTileInformation;
  AfpsVpccExtension m_afpsVpccExtension;
};

}  // namespace pcc
