/*
 * Stores the values of a VUI structure as a tree of plain value objects: VUIParameters contains
 * one HrdParameters, one CoordinateSystemParameters and one MaxCodedVideoResolution, and
 * HrdParameters contains two HrdSubLayerParameters. The nested objects are filled in place through
 * the non-const getters. Setters store what they are given, without adding offsets or clearing
 * related fields, so a present flag and the values it announces are independent and the caller
 * keeps them consistent. Table and axis indices are checked by assert only.
 */
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace pcc {

// Video usability information of an atlas sequence parameter set, with its
// HRD, maximum coded video resolution and coordinate system parts. The values
// are kept so that the parameter set parser reads past them correctly; no
// decoding step uses them.

// Per-entry HRD values of one kind (NAL or ACL) of one sub-layer.
class HrdSubLayerParameters {
 public:
  // Size of each per-entry table; the parser refuses larger entry counts.
  static constexpr size_t MAX_NUM_ENTRIES = 32;

  // Stored as hrd_bit_rate_value_minus1 + 1.
  uint32_t getBitRateValue(size_t j) const { return m_bitRateValue[checked(j)]; }
  // Stored as hrd_cab_size_value_minus1 + 1.
  uint32_t getCabSizeValue(size_t j) const { return m_cabSizeValue[checked(j)]; }
  // Like the two values above, it belongs to entry j; the three tables are parallel, and an entry
  // is complete only when all three have been set.
  uint8_t getCbrFlag(size_t j) const { return m_cbrFlag[checked(j)]; }

  // Expects the offset already added: a coded hrd_bit_rate_value_minus1 of 999 is passed as 1000
  // and read back as 1000.
  void setBitRateValue(size_t j, uint32_t value) { m_bitRateValue[checked(j)] = value; }
  void setCabSizeValue(size_t j, uint32_t value) { m_cabSizeValue[checked(j)] = value; }
  void setCbrFlag(size_t j, uint8_t value) { m_cbrFlag[checked(j)] = value; }

 private:
  // Returns the index unchanged so that it can sit inside the subscript. The assert is gone when
  // NDEBUG is defined, so a caller has to keep j in 0..31, which is why entry counts need to be
  // limited before the loop that fills the tables.
  static size_t checked(size_t j) {
    assert(j < MAX_NUM_ENTRIES);
    return j;
  }

  std::array<uint32_t, MAX_NUM_ENTRIES> m_bitRateValue{};
  std::array<uint32_t, MAX_NUM_ENTRIES> m_cabSizeValue{};
  std::array<uint8_t, MAX_NUM_ENTRIES> m_cbrFlag{};
};

// HRD parameters. There is one sub-layer: the per-sub-layer accessors take a
// sub-layer index and ignore it, and the two sub-layer parameter sets are
// chosen by kind only.
class HrdParameters {
 public:
  // The two kinds are positions in m_hrdSubLayerParameters, so their values have to stay 0 and 1
  // as long as that array has two elements.
  static constexpr size_t HRD_NAL = 0;
  static constexpr size_t HRD_ACL = 1;

  // Number of passes of the parser's sub-layer loop; not syntax, always 1.
  uint32_t getNumSubLayers() const { return m_numSubLayers; }
  // Tells whether NAL values were coded; the table set for HRD_NAL exists either way and holds
  // zeros until it is filled.
  uint8_t getNalParametersPresentFlag() const { return m_nalParametersPresentFlag; }
  uint8_t getAclParametersPresentFlag() const { return m_aclParametersPresentFlag; }
  uint8_t getBitRateScale() const { return m_bitRateScale; }
  uint8_t getCabSizeScale() const { return m_cabSizeScale; }
  // The general flag and the within-CAS flag are stored apart, and neither setter touches the
  // other; any inference between them has to be made by the caller.
  uint8_t getFixedAtlasRateGeneralFlag(size_t /*subLayer*/) const { return m_fixedAtlasRateGeneralFlag; }
  uint8_t getFixedAtlasRateWithinCasFlag(size_t /*subLayer*/) const { return m_fixedAtlasRateWithinCasFlag; }
  // Stored as hrd_elemental_duration_in_tc_minus1 + 1.
  uint16_t getElementalDurationInTc(size_t /*subLayer*/) const { return m_elementalDurationInTc; }
  uint8_t getLowDelayFlag(size_t /*subLayer*/) const { return m_lowDelayFlag; }
  // Stored as hrd_cab_cnt_minus1 + 1, in 8 bits.
  uint8_t getCabCnt(size_t /*subLayer*/) const { return m_cabCnt; }
  // kind: HRD_NAL or HRD_ACL.
  HrdSubLayerParameters& getHrdSubLayerParameters(size_t kind) { return m_hrdSubLayerParameters[checkedKind(kind)]; }
  const HrdSubLayerParameters& getHrdSubLayerParameters(size_t kind) const {
    return m_hrdSubLayerParameters[checkedKind(kind)];
  }

  void setNalParametersPresentFlag(uint8_t value) { m_nalParametersPresentFlag = value; }
  void setAclParametersPresentFlag(uint8_t value) { m_aclParametersPresentFlag = value; }
  void setBitRateScale(uint8_t value) { m_bitRateScale = value; }
  void setCabSizeScale(uint8_t value) { m_cabSizeScale = value; }
  // With the index ignored, a second call for another sub-layer overwrites the first: setting 1
  // for sub-layer 0 and then 0 for sub-layer 1 leaves 0 for both.
  void setFixedAtlasRateGeneralFlag(size_t /*subLayer*/, uint8_t value) { m_fixedAtlasRateGeneralFlag = value; }
  void setFixedAtlasRateWithinCasFlag(size_t /*subLayer*/, uint8_t value) { m_fixedAtlasRateWithinCasFlag = value; }
  void setElementalDurationInTc(size_t /*subLayer*/, uint16_t value) { m_elementalDurationInTc = value; }
  void setLowDelayFlag(size_t /*subLayer*/, uint8_t value) { m_lowDelayFlag = value; }
  // The count is not compared with HrdSubLayerParameters::MAX_NUM_ENTRIES here. A loop that uses
  // it as its bound stays inside the tables only for counts up to 32.
  void setCabCnt(size_t /*subLayer*/, uint8_t value) { m_cabCnt = value; }

 private:
  static size_t checkedKind(size_t kind) {
    assert(kind <= HRD_ACL);
    return kind;
  }

  // No setter writes this, so it keeps its initial 1, in step with the single copy of each
  // per-sub-layer field below.
  uint32_t m_numSubLayers = 1;
  uint8_t m_nalParametersPresentFlag = 0;
  uint8_t m_aclParametersPresentFlag = 0;
  uint8_t m_bitRateScale = 0;
  uint8_t m_cabSizeScale = 0;
  uint8_t m_fixedAtlasRateGeneralFlag = 0;
  uint8_t m_fixedAtlasRateWithinCasFlag = 0;
  uint16_t m_elementalDurationInTc = 0;
  uint8_t m_lowDelayFlag = 0;
  // The initial 1 equals a coded hrd_cab_cnt_minus1 of 0, so an object that was never filled
  // describes one entry per kind.
  uint8_t m_cabCnt = 1;
  std::array<HrdSubLayerParameters, 2> m_hrdSubLayerParameters{};
};

// Maximum coded sizes of the occupancy, geometry and attribute videos.
class MaxCodedVideoResolution {
 public:
  // One flag per video, each covering a width and height pair. The size getters do not look at it
  // and return 0 for a pair that was never set.
  uint8_t getOccupancyResolutionPresentFlag() const { return m_occupancyResolutionPresentFlag; }
  uint8_t getGeometryResolutionPresentFlag() const { return m_geometryResolutionPresentFlag; }
  uint8_t getAttributeResolutionPresentFlag() const { return m_attributeResolutionPresentFlag; }
  uint32_t getOccupancyWidth() const { return m_occupancyWidth; }
  uint32_t getOccupancyHeight() const { return m_occupancyHeight; }
  uint32_t getGeometryWidth() const { return m_geometryWidth; }
  uint32_t getGeometryHeight() const { return m_geometryHeight; }
  uint32_t getAttributeWidth() const { return m_attributeWidth; }
  uint32_t getAttributeHeight() const { return m_attributeHeight; }

  void setOccupancyResolutionPresentFlag(uint8_t value) { m_occupancyResolutionPresentFlag = value; }
  void setGeometryResolutionPresentFlag(uint8_t value) { m_geometryResolutionPresentFlag = value; }
  void setAttributeResolutionPresentFlag(uint8_t value) { m_attributeResolutionPresentFlag = value; }
  void setOccupancyWidth(uint32_t value) { m_occupancyWidth = value; }
  void setOccupancyHeight(uint32_t value) { m_occupancyHeight = value; }
  void setGeometryWidth(uint32_t value) { m_geometryWidth = value; }
  void setGeometryHeight(uint32_t value) { m_geometryHeight = value; }
  void setAttributeWidth(uint32_t value) { m_attributeWidth = value; }
  void setAttributeHeight(uint32_t value) { m_attributeHeight = value; }

 private:
  uint8_t m_occupancyResolutionPresentFlag = 0;
  uint8_t m_geometryResolutionPresentFlag = 0;
  uint8_t m_attributeResolutionPresentFlag = 0;
  uint32_t m_occupancyWidth = 0;
  uint32_t m_occupancyHeight = 0;
  uint32_t m_geometryWidth = 0;
  uint32_t m_geometryHeight = 0;
  uint32_t m_attributeWidth = 0;
  uint32_t m_attributeHeight = 0;
};

// Axes and signs of the coordinate system.
class CoordinateSystemParameters {
 public:
  uint8_t getForwardAxis() const { return m_forwardAxis; }
  // Kept in its coded minus1 form, unlike the counts elsewhere in this header that are stored with
  // the 1 added. Whoever needs the distance itself has to add 1: a stored 0 stands for a distance
  // of 1.
  uint8_t getDeltaLeftAxisMinus1() const { return m_deltaLeftAxisMinus1; }
  uint8_t getForwardSign() const { return m_forwardSign; }
  uint8_t getLeftSign() const { return m_leftSign; }
  uint8_t getUpSign() const { return m_upSign; }

  void setForwardAxis(uint8_t value) { m_forwardAxis = value; }
  void setDeltaLeftAxisMinus1(uint8_t value) { m_deltaLeftAxisMinus1 = value; }
  void setForwardSign(uint8_t value) { m_forwardSign = value; }
  void setLeftSign(uint8_t value) { m_leftSign = value; }
  void setUpSign(uint8_t value) { m_upSign = value; }

 private:
  uint8_t m_forwardAxis = 0;
  uint8_t m_deltaLeftAxisMinus1 = 0;
  // The type is unsigned, so a sign is held as a coded flag value and cannot be -1.
  uint8_t m_forwardSign = 0;
  uint8_t m_leftSign = 0;
  uint8_t m_upSign = 0;
};

// Top of the tree. The nested objects are members by value, so they are reachable and hold their
// initial values even when the matching present flag is 0; copying this object copies them and all
// their tables.
class VUIParameters {
 public:
  uint32_t getNumUnitsInTick() const { return m_numUnitsInTick; }
  uint32_t getTimeScale() const { return m_timeScale; }
  // getNumUnitsInTick() and getTimeScale() do not depend on this flag and give their initial
  // values while no timing was stored.
  uint8_t getTimingInfoPresentFlag() const { return m_timingInfoPresentFlag; }
  uint8_t getPocProportionalToTimingFlag() const { return m_pocProportionalToTimingFlag; }
  uint8_t getHrdParametersPresentFlag() const { return m_hrdParametersPresentFlag; }
  uint8_t getTileRestrictionsPresentFlag() const { return m_tileRestrictionsPresentFlag; }
  // Stored as vui_num_ticks_poc_diff_one_minus1 + 1.
  uint32_t getNumTicksPocDiffOne() const { return m_numTicksPocDiffOne; }
  uint8_t getFixedAtlasTileStructureFlag() const { return m_fixedAtlasTileStructureFlag; }
  uint8_t getFixedVideoTileStructureFlag() const { return m_fixedVideoTileStructureFlag; }
  uint8_t getMaxCodedVideoResolutionPresentFlag() const { return m_maxCodedVideoResolutionPresentFlag; }
  uint8_t getConstrainedTilesAcrossV3cComponentsIdc() const { return m_constrainedTilesAcrossV3cComponentsIdc; }
  // Stored as vui_max_num_tiles_per_atlas_minus1 + 1.
  uint32_t getMaxNumTilesPerAtlas() const { return m_maxNumTilesPerAtlas; }
  // d selects one of three axes, 0..2, with one origin and one size for each. The values are
  // unsigned, so an origin cannot be negative.
  uint32_t getDisplayBoxOrigin(size_t d) const { return m_displayBoxOrigin[checkedAxis(d)]; }
  uint32_t getDisplayBoxSize(size_t d) const { return m_displayBoxSize[checkedAxis(d)]; }
  uint8_t getCoordinateSystemParametersPresentFlag() const { return m_coordinateSystemParametersPresentFlag; }
  uint8_t getUnitInMetresFlag() const { return m_unitInMetresFlag; }
  uint8_t getDisplayBoxInfoPresentFlag() const { return m_displayBoxInfoPresentFlag; }
  uint8_t getAnchorPointPresentFlag() const { return m_anchorPointPresentFlag; }
  uint32_t getAnchorPoint(size_t d) const { return m_anchorPoint[checkedAxis(d)]; }
  HrdParameters& getHrdParameters() { return m_hrdParameters; }
  const HrdParameters& getHrdParameters() const { return m_hrdParameters; }
  CoordinateSystemParameters& getCoordinateSystemParameters() { return m_coordinateSystemParameters; }
  const CoordinateSystemParameters& getCoordinateSystemParameters() const { return m_coordinateSystemParameters; }
  MaxCodedVideoResolution& getMaxCodedVideoResolution() { return m_maxCodedVideoResolution; }
  const MaxCodedVideoResolution& getMaxCodedVideoResolution() const { return m_maxCodedVideoResolution; }

  void setNumUnitsInTick(uint32_t value) { m_numUnitsInTick = value; }
  void setTimeScale(uint32_t value) { m_timeScale = value; }
  void setTimingInfoPresentFlag(uint8_t value) { m_timingInfoPresentFlag = value; }
  void setPocProportionalToTimingFlag(uint8_t value) { m_pocProportionalToTimingFlag = value; }
  void setHrdParametersPresentFlag(uint8_t value) { m_hrdParametersPresentFlag = value; }
  void setTileRestrictionsPresentFlag(uint8_t value) { m_tileRestrictionsPresentFlag = value; }
  void setNumTicksPocDiffOne(uint32_t value) { m_numTicksPocDiffOne = value; }
  void setFixedAtlasTileStructureFlag(uint8_t value) { m_fixedAtlasTileStructureFlag = value; }
  void setFixedVideoTileStructureFlag(uint8_t value) { m_fixedVideoTileStructureFlag = value; }
  void setMaxCodedVideoResolutionPresentFlag(uint8_t value) { m_maxCodedVideoResolutionPresentFlag = value; }
  void setConstrainedTilesAcrossV3cComponentsIdc(uint8_t value) { m_constrainedTilesAcrossV3cComponentsIdc = value; }
  void setMaxNumTilesPerAtlas(uint32_t value) { m_maxNumTilesPerAtlas = value; }
  void setDisplayBoxOrigin(size_t d, uint32_t value) { m_displayBoxOrigin[checkedAxis(d)] = value; }
  void setDisplayBoxSize(size_t d, uint32_t value) { m_displayBoxSize[checkedAxis(d)] = value; }
  void setCoordinateSystemParametersPresentFlag(uint8_t value) { m_coordinateSystemParametersPresentFlag = value; }
  void setUnitInMetresFlag(uint8_t value) { m_unitInMetresFlag = value; }
  void setDisplayBoxInfoPresentFlag(uint8_t value) { m_displayBoxInfoPresentFlag = value; }
  void setAnchorPointPresentFlag(uint8_t value) { m_anchorPointPresentFlag = value; }
  void setAnchorPoint(size_t d, uint32_t value) { m_anchorPoint[checkedAxis(d)] = value; }

 private:
  // Shared by the display box and anchor point accessors, whose arrays all have three elements; it
  // accepts 0, 1 and 2.
  static size_t checkedAxis(size_t d) {
    assert(d < 3);
    return d;
  }

  // With the time scale below, the initial tick lasts 1001 / 60000 s, about 16.68 ms, which is
  // about 59.94 ticks per second. These values hold only until the setters are called, and the
  // timing present flag starts at 0 alongside them.
  uint32_t m_numUnitsInTick = 1001;
  uint32_t m_timeScale = 60000;
  uint8_t m_timingInfoPresentFlag = 0;
  uint8_t m_pocProportionalToTimingFlag = 0;
  uint8_t m_hrdParametersPresentFlag = 0;
  uint8_t m_tileRestrictionsPresentFlag = 0;
  // Starts at 0, which tells an unset value from a coded one, as the smallest coded value is
  // stored as 1.
  uint32_t m_numTicksPocDiffOne = 0;
  uint8_t m_fixedAtlasTileStructureFlag = 0;
  uint8_t m_fixedVideoTileStructureFlag = 0;
  uint8_t m_maxCodedVideoResolutionPresentFlag = 0;
  uint8_t m_constrainedTilesAcrossV3cComponentsIdc = 0;
  // The initial 1 matches a coded vui_max_num_tiles_per_atlas_minus1 of 0.
  uint32_t m_maxNumTilesPerAtlas = 1;
  std::array<uint32_t, 3> m_displayBoxOrigin{};
  std::array<uint32_t, 3> m_displayBoxSize{};
  uint8_t m_coordinateSystemParametersPresentFlag = 0;
  uint8_t m_unitInMetresFlag = 0;
  uint8_t m_displayBoxInfoPresentFlag = 0;
  uint8_t m_anchorPointPresentFlag = 0;
  std::array<uint32_t, 3> m_anchorPoint{};
  HrdParameters m_hrdParameters;
  CoordinateSystemParameters m_coordinateSystemParameters;
  MaxCodedVideoResolution m_maxCodedVideoResolution;
};

}  // namespace pcc
