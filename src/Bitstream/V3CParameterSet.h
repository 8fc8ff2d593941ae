/*
 * Holds the decoded values of one V3C parameter set as plain stored state, with no parsing and no
 * validation beyond range asserts. V3CParameterSet owns one VpsAtlasEntry by value and forwards
 * its per-atlas getters and setters to it, so a value written through either class is seen through
 * both. Per-map and per-video flags are packed into bytes and unpacked to 0 or 1 on reading.
 * Extension bytes need a fixed order of calls: set the length, allocate, then store each byte.
 */
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitstream/AttributeInformation.h"
#include "Bitstream/GeometryInformation.h"
#include "Bitstream/OccupancyInformation.h"
#include "Bitstream/ProfileTierLevel.h"
#include "Bitstream/VpsVpccExtension.h"

namespace pcc {

// The per-atlas part of a V3C parameter set: frame size, maps and how they
// are carried, which videos exist and how each is coded. Only one atlas is
// supported, so a parameter set holds exactly one entry.
class VpsAtlasEntry {
 public:
  // vps_map_count_minus1 is 4 bits wide.
  static constexpr size_t MAX_NUM_MAPS = 16;

  // Bits of the map flag byte.
  static constexpr uint8_t MAP_ABSOLUTE_CODING_BIT = 0x80;
  // Together with the bit above this covers the whole byte: a stored 0x85 reads back as absolute
  // coding enabled 1 and predictor index difference 5.
  static constexpr uint8_t MAP_PREDICTOR_INDEX_DIFF_MASK = 0x7F;

  // Bits of the video present flags byte.
  static constexpr uint8_t AUXILIARY_VIDEO_PRESENT = 0x01;
  // Each video owns one bit, so the flags combine with a bitwise or: 0x0E means occupancy,
  // geometry and attribute videos without an auxiliary one.
  static constexpr uint8_t OCCUPANCY_VIDEO_PRESENT = 0x02;
  static constexpr uint8_t GEOMETRY_VIDEO_PRESENT = 0x04;
  static constexpr uint8_t ATTRIBUTE_VIDEO_PRESENT = 0x08;

  VpsAtlasEntry() = default;

  uint32_t getAtlasId() const { return m_atlasId; }
  uint16_t getFrameWidth() const { return m_frameWidth; }
  uint16_t getFrameHeight() const { return m_frameHeight; }
  uint8_t getMapCount() const { return m_mapCount; }
  uint8_t getMultipleMapStreamsPresentFlag() const { return m_multipleMapStreamsPresentFlag; }
  // The index is checked against the table's 16 places and not against getMapCount(), so asking
  // for a map past the count reads its stored byte, which is 0 until one is set.
  uint8_t getMapAbsoluteCodingEnabledFlag(uint32_t map) const {
    return (m_mapFlags[checkedMap(map)] & MAP_ABSOLUTE_CODING_BIT) != 0 ? 1 : 0;
  }
  uint8_t getMapPredictorIndexDiff(uint32_t map) const {
    return m_mapFlags[checkedMap(map)] & MAP_PREDICTOR_INDEX_DIFF_MASK;
  }
  uint8_t getVideoPresentFlags() const { return m_videoPresentFlags; }
  // The writable overload lets a caller fill the nested object in place; the reference is valid
  // only as long as this entry lives.
  OccupancyInformation& getOccupancyInformation() { return m_occupancyInformation; }
  const OccupancyInformation& getOccupancyInformation() const { return m_occupancyInformation; }
  GeometryInformation& getGeometryInformation() { return m_geometryInformation; }
  const GeometryInformation& getGeometryInformation() const { return m_geometryInformation; }
  AttributeInformation& getAttributeInformation() { return m_attributeInformation; }
  const AttributeInformation& getAttributeInformation() const { return m_attributeInformation; }

  void setAtlasId(uint32_t value) { m_atlasId = value; }
  void setFrameWidth(uint16_t value) { m_frameWidth = value; }
  void setFrameHeight(uint16_t value) { m_frameHeight = value; }
  // Takes the real count and not the minus1 form: a coded 3 has to arrive here as 4. Zero is
  // accepted, and lowering the count leaves the flag bytes of the dropped maps as they were.
  void setMapCount(uint8_t value) {
    assert(value <= MAX_NUM_MAPS);
    m_mapCount = value;
  }
  void setMultipleMapStreamsPresentFlag(uint8_t value) { m_multipleMapStreamsPresentFlag = value; }
  // Shares its byte with the predictor index difference, so a store here has to leave bits 0..6 of
  // that map as they are.
  void setMapAbsoluteCodingEnabledFlag(uint32_t map, uint8_t flag);
  void setMapPredictorIndexDiff(uint32_t map, uint8_t value);
  // Only the four low bits are kept: auxiliary, occupancy, geometry, attribute.
  void setVideoPresentFlags(uint8_t value) { m_videoPresentFlags = value & 0x0F; }

 private:
  // Passes the index through so it can be used inside the subscript. The check is an assert and is
  // gone when NDEBUG is defined, so callers have to keep map below 16 themselves.
  static size_t checkedMap(uint32_t map) {
    assert(map < MAX_NUM_MAPS);
    return map;
  }

  uint32_t m_atlasId = 0;
  uint16_t m_frameWidth = 0;
  uint16_t m_frameHeight = 0;
  uint8_t m_mapCount = 0;
  uint8_t m_multipleMapStreamsPresentFlag = 0;
  // Per map: bit 7 absolute coding enabled, bits 0..6 predictor index difference.
  std::array<uint8_t, MAX_NUM_MAPS> m_mapFlags{};
  // Bits 4..7 are always 0, because the setter masks them off and nothing else writes the field.
  uint8_t m_videoPresentFlags = 0;
  OccupancyInformation m_occupancyInformation;
  GeometryInformation m_geometryInformation;
  AttributeInformation m_attributeInformation;
};

// A V3C parameter set: profile, the single atlas's layout and video coding,
// and the extension bytes. Parsed once, then only read (also by worker
// threads while a group of frames is decoded).
class V3CParameterSet {
 public:
  // The default argument makes this the default constructor too, and explicit keeps a bare number
  // from turning into a parameter set.
  explicit V3CParameterSet(uint16_t v3cParameterSetId = 0) : m_v3cParameterSetId(v3cParameterSetId) {}

  ProfileTierLevel& getProfileTierLevel() { return m_profileTierLevel; }
  const ProfileTierLevel& getProfileTierLevel() const { return m_profileTierLevel; }
  uint16_t getV3CParameterSetId() const { return m_v3cParameterSetId; }
  // A stored number only: it is independent of m_atlas, which exists and can be read even while
  // the count is 0.
  uint16_t getAtlasCount() const { return m_atlasCount; }
  VpsAtlasEntry& getAtlas() { return m_atlas; }
  const VpsAtlasEntry& getAtlas() const { return m_atlas; }

  uint32_t getAtlasId() const { return m_atlas.getAtlasId(); }
  uint16_t getFrameWidth() const { return m_atlas.getFrameWidth(); }
  uint16_t getFrameHeight() const { return m_atlas.getFrameHeight(); }
  // 1..16 once a single-atlas set is parsed; 0 while the set holds no atlas.
  uint8_t getMapCount() const { return m_atlas.getMapCount(); }
  uint8_t getMultipleMapStreamsPresentFlag() const { return m_atlas.getMultipleMapStreamsPresentFlag(); }
  uint8_t getMapAbsoluteCodingEnabledFlag(uint32_t map) const { return m_atlas.getMapAbsoluteCodingEnabledFlag(map); }
  uint8_t getMapPredictorIndexDiff(uint32_t map) const { return m_atlas.getMapPredictorIndexDiff(map); }
  uint8_t getVideoPresentFlags() const { return m_atlas.getVideoPresentFlags(); }
  uint8_t getAuxiliaryVideoPresentFlag() const { return presentBit(VpsAtlasEntry::AUXILIARY_VIDEO_PRESENT); }
  uint8_t getOccupancyVideoPresentFlag() const { return presentBit(VpsAtlasEntry::OCCUPANCY_VIDEO_PRESENT); }
  uint8_t getGeometryVideoPresentFlag() const { return presentBit(VpsAtlasEntry::GEOMETRY_VIDEO_PRESENT); }
  uint8_t getAttributeVideoPresentFlag() const { return presentBit(VpsAtlasEntry::ATTRIBUTE_VIDEO_PRESENT); }
  OccupancyInformation& getOccupancyInformation() { return m_atlas.getOccupancyInformation(); }
  const OccupancyInformation& getOccupancyInformation() const { return m_atlas.getOccupancyInformation(); }
  GeometryInformation& getGeometryInformation() { return m_atlas.getGeometryInformation(); }
  const GeometryInformation& getGeometryInformation() const { return m_atlas.getGeometryInformation(); }
  AttributeInformation& getAttributeInformation() { return m_atlas.getAttributeInformation(); }
  const AttributeInformation& getAttributeInformation() const { return m_atlas.getAttributeInformation(); }

  uint8_t getExtensionPresentFlag() const { return m_extensionPresentFlag; }
  uint8_t getExtension8Bits() const { return m_extension8Bits; }
  // The announced length; it is sure to equal the size of the data vector only after
  // allocateExtensionDataBytes() has run for it.
  uint32_t getExtensionLength() const { return m_extensionLength; }
  const std::vector<uint8_t>& getExtensionDataBytes() const { return m_extensionDataBytes; }
  VpsVpccExtension& getVpsVpccExtension() { return m_vpsVpccExtension; }
  const VpsVpccExtension& getVpsVpccExtension() const { return m_vpsVpccExtension; }

  void setV3CParameterSetId(uint16_t value) { m_v3cParameterSetId = value; }
  void setAtlasCount(uint16_t value) { m_atlasCount = value; }
  void setAtlasId(uint32_t value) { m_atlas.setAtlasId(value); }
  void setFrameWidth(uint16_t value) { m_atlas.setFrameWidth(value); }
  void setFrameHeight(uint16_t value) { m_atlas.setFrameHeight(value); }
  void setMapCount(uint8_t value) { m_atlas.setMapCount(value); }
  void setMultipleMapStreamsPresentFlag(uint8_t value) { m_atlas.setMultipleMapStreamsPresentFlag(value); }
  void setMapAbsoluteCodingEnabledFlag(uint32_t map, uint8_t flag) {
    m_atlas.setMapAbsoluteCodingEnabledFlag(map, flag);
  }
  void setMapPredictorIndexDiff(uint32_t map, uint8_t value) { m_atlas.setMapPredictorIndexDiff(map, value); }
  void setVideoPresentFlags(uint8_t value) { m_atlas.setVideoPresentFlags(value); }

  void setExtensionPresentFlag(uint8_t value) { m_extensionPresentFlag = value; }
  void setExtension8Bits(uint8_t value) { m_extension8Bits = value; }
  void setExtensionLength(uint32_t value) { m_extensionLength = value; }
  // Empties the extension data and makes room for getExtensionLength() zeros.
  void allocateExtensionDataBytes() { m_extensionDataBytes.assign(m_extensionLength, 0); }
  // Bounded by the vector's size and not by the announced length, so no index is valid before the
  // allocation. With a length of 5 allocated, indices 0..4 can be written.
  void setExtensionDataByte(size_t index, uint8_t value) {
    assert(index < m_extensionDataBytes.size());
    m_extensionDataBytes[index] = value;
  }

 private:
  // Turns the masked bit into exactly 0 or 1: flags 0x0C masked with 0x04 leave 0x04, which is
  // returned as 1, while a mask of 0x01 leaves 0.
  uint8_t presentBit(uint8_t bit) const { return (m_atlas.getVideoPresentFlags() & bit) != 0 ? 1 : 0; }

  ProfileTierLevel m_profileTierLevel;
  uint16_t m_v3cParameterSetId = 0;
  uint16_t m_atlasCount = 0;
  VpsAtlasEntry m_atlas;
  uint8_t m_extensionPresentFlag = 0;
  uint8_t m_extension8Bits = 0;
  uint32_t m_extensionLength = 0;
  std::vector<uint8_t> m_extensionDataBytes;
  VpsVpccExtension m_vpsVpccExtension;
};

}  // namespace pcc
