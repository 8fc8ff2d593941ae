/*
 * Holds an atlas sequence parameter set together with the reference frame lists, the point local
 * reconstruction modes and the V-PCC extension it owns. Per-map data sits in tables of fixed size
 * that exist from construction, whereas the reference lists are a vector that has to be sized
 * first: set the number of lists, call allocateRefListStruct, then fill each list by reference.
 * Counts are stored apart from the tables they describe, and the index checks test table size, not
 * the count in use. AtlasFrameTileInformation takes the frame size from here to lay out its
 * partitions.
 */
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "Bitstream/VUIParameters.h"

namespace pcc {

// One entry of a reference atlas frame list.
struct RefListEntry {
  // A magnitude without sign; m_strafEntrySignFlag supplies that. A value of 3 is a delta of +3
  // with the flag at 1 and of -3 with the flag at 0.
  uint16_t m_absDeltaAfocSt = 0;
  uint8_t m_strafEntrySignFlag = 1;  // 1: positive delta
  uint8_t m_stRefAtlasFrameFlag = 1;  // 1: short-term reference
  // Belongs to a long-term entry, as m_absDeltaAfocSt belongs to a short-term one. Every entry has
  // room for both, so m_stRefAtlasFrameFlag decides which of them has a meaning.
  uint16_t m_afocLsbLt = 0;
};

// A reference atlas frame list: one of the lists of an atlas sequence
// parameter set, or the list in force of an atlas tile header.
class RefListStruct {
 public:
  // Size of the entry table; the parsers refuse larger entry counts.
  static constexpr size_t MAX_NUM_REF_ENTRIES = 16;

  // Bound loops by this count and not by MAX_NUM_REF_ENTRIES: entries at or past it still exist,
  // with default or earlier values.
  uint8_t getNumRefEntries() const { return m_numRefEntries; }
  uint16_t getAbsDeltaAfocSt(size_t i) const { return m_entries[checked(i)].m_absDeltaAfocSt; }
  uint8_t getStrafEntrySignFlag(size_t i) const { return m_entries[checked(i)].m_strafEntrySignFlag; }
  uint8_t getStRefAtlasFrameFlag(size_t i) const { return m_entries[checked(i)].m_stRefAtlasFrameFlag; }
  uint16_t getAfocLsbLt(size_t i) const { return m_entries[checked(i)].m_afocLsbLt; }

  // The count never exceeds the table: the parsers check it first.
  void setNumRefEntries(uint8_t value) {
    // A count may equal the table size, 16, while an index may not, hence <= here and < in
    // checked.
    assert(value <= MAX_NUM_REF_ENTRIES);
    // Changes the count alone. Lowering it leaves the later entries as they were, and raising it
    // again brings them back into use.
    m_numRefEntries = value;
  }
  void setAbsDeltaAfocSt(size_t i, uint16_t value) { m_entries[checked(i)].m_absDeltaAfocSt = value; }
  void setStrafEntrySignFlag(size_t i, uint8_t value) { m_entries[checked(i)].m_strafEntrySignFlag = value; }
  void setStRefAtlasFrameFlag(size_t i, uint8_t value) { m_entries[checked(i)].m_stRefAtlasFrameFlag = value; }
  void setAfocLsbLt(size_t i, uint16_t value) { m_entries[checked(i)].m_afocLsbLt = value; }

 private:
  // Tests against the table and not m_numRefEntries, so entries can be filled before the count is
  // set. Reading past the count is not caught: with 2 entries in use, index 5 passes.
  static size_t checked(size_t i) {
    assert(i < MAX_NUM_REF_ENTRIES);
    return i;
  }

  uint8_t m_numRefEntries = 0;
  std::array<RefListEntry, MAX_NUM_REF_ENTRIES> m_entries{};
};

// One point local reconstruction mode. The decoder copies whole records into
// its mode list and reconstruction reads them through a pointer, so the record
// is exactly these four bytes in this order.
struct PLRMode {
  // Needed because the four-argument constructor suppresses the implicit default one, without
  // which the mode table in PLRInformation could not be value-initialised.
  PLRMode() = default;
  PLRMode(uint8_t interpolateFlag, uint8_t fillingFlag, uint8_t minimumDepth, uint8_t neighbourMinus1)
      : m_interpolateFlag(interpolateFlag),
        m_fillingFlag(fillingFlag),
        m_minimumDepth(minimumDepth),
        m_neighbourMinus1(neighbourMinus1) {}

  uint8_t m_interpolateFlag = 0;
  uint8_t m_fillingFlag = 0;
  uint8_t m_minimumDepth = 0;
  // Kept in its minus 1 form, unlike the number of modes, so the default of 1 stands for a
  // neighbour value of 2.
  uint8_t m_neighbourMinus1 = 1;
};

// Four one-byte members leave no padding. A new or wider field stops the build here, but swapping
// two fields does not, as the size stays 4.
static_assert(sizeof(PLRMode) == 4);
// Standard layout puts the members in memory in the order declared, and trivial copying allows the
// record to be copied as raw bytes. A virtual function or a hand-written copy constructor would
// break this.
static_assert(std::is_standard_layout_v<PLRMode> && std::is_trivially_copyable_v<PLRMode>);

// Point local reconstruction information of one map.
class PLRInformation {
 public:
  static constexpr size_t MAX_NUM_MODES = 16;

  uint8_t getMapPresentFlag() const { return m_mapPresentFlag; }
  // Stored as plri_number_of_modes_minus1 + 1 (1 to 16 once read).
  uint8_t getNumberOfModes() const { return m_numberOfModes; }
  // Stored as plri_block_threshold_per_patch_minus1 + 1.
  uint8_t getBlockThresholdPerPatch() const { return m_blockThresholdPerPatch; }
  // The records lie next to each other in the array, so the address of mode 0 is also the start of
  // a run of getNumberOfModes() records.
  PLRMode& getPlrMode(size_t j) { return m_modes[checked(j)]; }
  const PLRMode& getPlrMode(size_t j) const { return m_modes[checked(j)]; }
  uint8_t getInterpolateFlag(size_t j) const { return m_modes[checked(j)].m_interpolateFlag; }
  uint8_t getFillingFlag(size_t j) const { return m_modes[checked(j)].m_fillingFlag; }
  uint8_t getMinimumDepth(size_t j) const { return m_modes[checked(j)].m_minimumDepth; }
  uint8_t getNeighbourMinus1(size_t j) const { return m_modes[checked(j)].m_neighbourMinus1; }

  void setMapPresentFlag(uint8_t value) { m_mapPresentFlag = value; }
  // Expects the count with the 1 already added: a coded 15 is passed as 16, the largest value the
  // table can serve.
  void setNumberOfModes(uint8_t value) {
    assert(value <= MAX_NUM_MODES);
    m_numberOfModes = value;
  }
  void setBlockThresholdPerPatch(uint8_t value) { m_blockThresholdPerPatch = value; }
  void setInterpolateFlag(size_t j, uint8_t value) { m_modes[checked(j)].m_interpolateFlag = value; }
  void setFillingFlag(size_t j, uint8_t value) { m_modes[checked(j)].m_fillingFlag = value; }
  void setMinimumDepth(size_t j, uint8_t value) { m_modes[checked(j)].m_minimumDepth = value; }
  void setNeighbourMinus1(size_t j, uint8_t value) { m_modes[checked(j)].m_neighbourMinus1 = value; }

 private:
  // Like the check in RefListStruct, this guards the table and not the count: with 4 modes in use,
  // index 9 passes and gives a default or earlier record.
  static size_t checked(size_t j) {
    assert(j < MAX_NUM_MODES);
    return j;
  }

  uint8_t m_mapPresentFlag = 0;
  // Stays 0 until set, so a loop over the modes of a map that was never filled does nothing.
  uint8_t m_numberOfModes = 0;
  uint8_t m_blockThresholdPerPatch = 1;
  std::array<PLRMode, MAX_NUM_MODES> m_modes{};
};

// V-PCC extension of the atlas sequence parameter set.
class AspsVpccExtension {
 public:
  uint8_t getRemoveDuplicatePointEnabledFlag() const { return m_removeDuplicatePointEnabledFlag; }
  // Stored as asps_vpcc_surface_thickness_minus1 + 1.
  uint8_t getSurfaceThickness() const { return m_surfaceThickness; }

  void setRemoveDuplicatePointEnabledFlag(uint8_t value) { m_removeDuplicatePointEnabledFlag = value; }
  // The caller adds the 1 before the call, so a coded 3 arrives as 4, and the sum has to fit in 8
  // bits.
  void setSurfaceThickness(uint8_t value) { m_surfaceThickness = value; }

 private:
  uint8_t m_removeDuplicatePointEnabledFlag = 0;
  uint8_t m_surfaceThickness = 1;
};

// Atlas sequence parameter set. Values are kept as read, except where a
// getter says minus1 + 1. The store identifies parameter sets by their list
// position, which it passes to the constructor.
class AtlasSequenceParameterSetRbsp {
 public:
  // Size of the per-map tables (asps_map_count_minus1 is u(4)).
  static constexpr size_t MAX_NUM_MAPS = 16;

  // There is no default constructor, so a set cannot be made without an id, and explicit keeps a
  // bare number from turning into a set by accident.
  explicit AtlasSequenceParameterSetRbsp(uint8_t atlasSequenceParameterSetId)
      : m_atlasSequenceParameterSetId(atlasSequenceParameterSetId) {}

  // The 16-bit type caps width and height at 65535. computePartitionLayout depends on that to keep
  // its partition sizes and positions within uint16_t, so widening these means revisiting it.
  uint16_t getFrameWidth() const { return m_frameWidth; }
  uint16_t getFrameHeight() const { return m_frameHeight; }
  uint8_t getAtlasSequenceParameterSetId() const { return m_atlasSequenceParameterSetId; }
  // Still in minus 1 form, as is the 3D depth below: a stored 9 means 10 bits. Add the 1 at the
  // point of use.
  uint8_t getGeometry2DBitDepthMinus1() const { return m_geometry2DBitDepthMinus1; }
  uint8_t getGeometry3DBitDepthMinus1() const { return m_geometry3DBitDepthMinus1; }
  // Stored as asps_log2_max_atlas_frame_order_cnt_lsb_minus4 + 4.
  uint8_t getLog2MaxAtlasFrameOrderCntLsb() const { return m_log2MaxAtlasFrameOrderCntLsb; }
  // Stored as asps_max_dec_atlas_frame_buffering_minus1 + 1.
  uint8_t getMaxDecAtlasFrameBuffering() const { return m_maxDecAtlasFrameBuffering; }
  uint8_t getLongTermRefAtlasFramesFlag() const { return m_longTermRefAtlasFramesFlag; }
  uint8_t getNumRefAtlasFrameListsInAsps() const { return m_numRefAtlasFrameListsInAsps; }
  uint8_t getUseEightOrientationsFlag() const { return m_useEightOrientationsFlag; }
  uint8_t getExtendedProjectionEnabledFlag() const { return m_extendedProjectionEnabledFlag; }
  // asps_max_number_projections_minus1 + 1, or 6 without extended projections.
  uint8_t getMaxNumberProjections() const { return m_maxNumberProjections; }
  uint8_t getNormalAxisLimitsQuantizationEnabledFlag() const { return m_normalAxisLimitsQuantizationEnabledFlag; }
  uint8_t getNormalAxisMaxDeltaValueEnabledFlag() const { return m_normalAxisMaxDeltaValueEnabledFlag; }
  uint8_t getPatchPrecedenceOrderFlag() const { return m_patchPrecedenceOrderFlag; }
  // An exponent, not a size: a value of 4 means a block of 1 << 4 = 16 samples a side.
  uint8_t getLog2PatchPackingBlockSize() const { return m_log2PatchPackingBlockSize; }
  uint8_t getPatchSizeQuantizerPresentFlag() const { return m_patchSizeQuantizerPresentFlag; }
  // Stored as asps_map_count_minus1 + 1 (1 to 16).
  uint8_t getMapCount() const { return m_mapCount; }
  uint8_t getRawPatchEnabledFlag() const { return m_rawPatchEnabledFlag; }
  uint8_t getEomPatchEnabledFlag() const { return m_eomPatchEnabledFlag; }
  // asps_eom_fix_bit_count_minus1 + 1, or 0 when not coded.
  uint8_t getEomFixBitCount() const { return m_eomFixBitCount; }
  uint8_t getAuxiliaryVideoEnabledFlag() const { return m_auxiliaryVideoEnabledFlag; }
  // Read separately from getPixelDeinterleavingEnabledFlag; the set does not clear the per-map
  // flags when the general one is 0.
  uint8_t getMapPixelDeinterleavingFlag(size_t map) const { return m_mapPixelDeinterleavingFlags[checkedMap(map)]; }
  uint8_t getPixelDeinterleavingEnabledFlag() const { return m_pixelDeinterleavingEnabledFlag; }
  uint8_t getPlrEnabledFlag() const { return m_plrEnabledFlag; }
  // The table has 16 records whatever getMapCount() says, so a map index at or past the count
  // gives a record nobody may have filled and passes the check.
  PLRInformation& getPlrInformation(size_t map) { return m_plrInformation[checkedMap(map)]; }
  const PLRInformation& getPlrInformation(size_t map) const { return m_plrInformation[checkedMap(map)]; }
  uint8_t getVuiParametersPresentFlag() const { return m_vuiParametersPresentFlag; }
  VUIParameters& getVuiParameters() { return m_vuiParameters; }
  const VUIParameters& getVuiParameters() const { return m_vuiParameters; }
  uint8_t getExtensionPresentFlag() const { return m_extensionPresentFlag; }
  uint8_t getVpccExtensionPresentFlag() const { return m_vpccExtensionPresentFlag; }
  uint8_t getExtension7Bits() const { return m_extension7Bits; }
  AspsVpccExtension& getAspsVpccExtension() { return m_aspsVpccExtension; }
  const AspsVpccExtension& getAspsVpccExtension() const { return m_aspsVpccExtension; }
  // List i of the lists allocated by allocateRefListStruct; i below their number.
  RefListStruct& getRefListStruct(size_t i) { return m_refListStructs[checkedList(i)]; }
  const RefListStruct& getRefListStruct(size_t i) const { return m_refListStructs[checkedList(i)]; }

  void setFrameWidth(uint16_t value) { m_frameWidth = value; }
  void setFrameHeight(uint16_t value) { m_frameHeight = value; }
  void setAtlasSequenceParameterSetId(uint8_t value) { m_atlasSequenceParameterSetId = value; }
  void setGeometry2DBitDepthMinus1(uint8_t value) { m_geometry2DBitDepthMinus1 = value; }
  void setGeometry3DBitDepthMinus1(uint8_t value) { m_geometry3DBitDepthMinus1 = value; }
  void setLog2MaxAtlasFrameOrderCntLsb(uint8_t value) { m_log2MaxAtlasFrameOrderCntLsb = value; }
  void setMaxDecAtlasFrameBuffering(uint8_t value) { m_maxDecAtlasFrameBuffering = value; }
  void setLongTermRefAtlasFramesFlag(uint8_t value) { m_longTermRefAtlasFramesFlag = value; }
  // Only records the number. The lists keep their old count until allocateRefListStruct runs, so
  // call that next and before getRefListStruct.
  void setNumRefAtlasFrameListsInAsps(uint8_t value) { m_numRefAtlasFrameListsInAsps = value; }
  void setUseEightOrientationsFlag(uint8_t value) { m_useEightOrientationsFlag = value; }
  void setExtendedProjectionEnabledFlag(uint8_t value) { m_extendedProjectionEnabledFlag = value; }
  void setMaxNumberProjections(uint8_t value) { m_maxNumberProjections = value; }
  void setNormalAxisLimitsQuantizationEnabledFlag(uint8_t value) { m_normalAxisLimitsQuantizationEnabledFlag = value; }
  void setNormalAxisMaxDeltaValueEnabledFlag(uint8_t value) { m_normalAxisMaxDeltaValueEnabledFlag = value; }
  void setPatchPrecedenceOrderFlag(uint8_t value) { m_patchPrecedenceOrderFlag = value; }
  void setLog2PatchPackingBlockSize(uint8_t value) { m_log2PatchPackingBlockSize = value; }
  void setPatchSizeQuantizerPresentFlag(uint8_t value) { m_patchSizeQuantizerPresentFlag = value; }
  void setMapCount(uint8_t value) {
    assert(value <= MAX_NUM_MAPS);
    m_mapCount = value;
  }
  void setRawPatchEnabledFlag(uint8_t value) { m_rawPatchEnabledFlag = value; }
  void setEomPatchEnabledFlag(uint8_t value) { m_eomPatchEnabledFlag = value; }
  void setEomFixBitCount(uint8_t value) { m_eomFixBitCount = value; }
  void setAuxiliaryVideoEnabledFlag(uint8_t value) { m_auxiliaryVideoEnabledFlag = value; }
  void setMapPixelDeinterleavingFlag(size_t map, uint8_t value) {
    m_mapPixelDeinterleavingFlags[checkedMap(map)] = value;
  }
  void setPixelDeinterleavingEnabledFlag(uint8_t value) { m_pixelDeinterleavingEnabledFlag = value; }
  void setPlrEnabledFlag(uint8_t value) { m_plrEnabledFlag = value; }
  void setVuiParametersPresentFlag(uint8_t value) { m_vuiParametersPresentFlag = value; }
  void setExtensionPresentFlag(uint8_t value) { m_extensionPresentFlag = value; }
  void setVpccExtensionPresentFlag(uint8_t value) { m_vpccExtensionPresentFlag = value; }
  void setExtension7Bits(uint8_t value) { m_extension7Bits = value; }

  // Replaces the reference lists by getNumRefAtlasFrameListsInAsps() default lists.
  void allocateRefListStruct() {
    // Clearing first matters: resize alone keeps existing elements, so going from 3 lists to 2
    // would leave two lists with their old entries. It also ends every reference obtained from
    // getRefListStruct.
    m_refListStructs.clear();
    m_refListStructs.resize(m_numRefAtlasFrameListsInAsps);
  }

 private:
  // Static, since the per-map tables have a fixed size; it can say nothing about m_mapCount.
  static size_t checkedMap(size_t map) {
    assert(map < MAX_NUM_MAPS);
    return map;
  }
  // Compares with the vector's real length and not m_numRefAtlasFrameListsInAsps, so it needs the
  // object. Until the first allocateRefListStruct the vector is empty and no index is valid, even
  // when the number is already set.
  size_t checkedList(size_t i) const {
    assert(i < m_refListStructs.size());
    return i;
  }

  uint16_t m_frameWidth = 0;
  uint16_t m_frameHeight = 0;
  uint8_t m_atlasSequenceParameterSetId = 0;
  uint8_t m_geometry2DBitDepthMinus1 = 0;
  uint8_t m_geometry3DBitDepthMinus1 = 0;
  // Equals a coded value of 0 plus the offset of 4, so a fresh set looks like one that was read
  // with 0. The 1 in m_maxDecAtlasFrameBuffering follows the same pattern.
  uint8_t m_log2MaxAtlasFrameOrderCntLsb = 4;
  uint8_t m_maxDecAtlasFrameBuffering = 1;
  uint8_t m_longTermRefAtlasFramesFlag = 0;
  uint8_t m_numRefAtlasFrameListsInAsps = 0;
  uint8_t m_useEightOrientationsFlag = 0;
  uint8_t m_extendedProjectionEnabledFlag = 0;
  // Already the value that applies without extended projections, so it is right as long as nobody
  // sets another.
  uint8_t m_maxNumberProjections = 6;
  // Starts at 1, unlike the other flags of this class, so quantization counts as enabled until a
  // value is set.
  uint8_t m_normalAxisLimitsQuantizationEnabledFlag = 1;
  uint8_t m_normalAxisMaxDeltaValueEnabledFlag = 0;
  uint8_t m_patchPrecedenceOrderFlag = 0;
  uint8_t m_log2PatchPackingBlockSize = 0;
  uint8_t m_patchSizeQuantizerPresentFlag = 0;
  uint8_t m_mapCount = 1;
  uint8_t m_rawPatchEnabledFlag = 0;
  uint8_t m_eomPatchEnabledFlag = 0;
  uint8_t m_eomFixBitCount = 0;
  uint8_t m_auxiliaryVideoEnabledFlag = 0;
  // The braces zero the elements; without them a uint8_t array would start with indeterminate
  // values.
  std::array<uint8_t, MAX_NUM_MAPS> m_mapPixelDeinterleavingFlags{};
  uint8_t m_pixelDeinterleavingEnabledFlag = 0;
  uint8_t m_plrEnabledFlag = 0;
  uint8_t m_vuiParametersPresentFlag = 0;
  uint8_t m_extensionPresentFlag = 0;
  uint8_t m_vpccExtensionPresentFlag = 0;
  uint8_t m_extension7Bits = 0;
  // Stored inside the object: 16 maps of 67 bytes each (3 single bytes and 16 modes of 4) come to
  // 1072 bytes, so pass the parameter set by reference where a copy is not wanted.
  std::array<PLRInformation, MAX_NUM_MAPS> m_plrInformation{};
  VUIParameters m_vuiParameters;
  AspsVpccExtension m_aspsVpccExtension;
  // Filled only by allocateRefListStruct; copying the parameter set copies these lists too, so the
  // copy does not share them with the source.
  std::vector<RefListStruct> m_refListStructs;
};

}  // namespace pcc
