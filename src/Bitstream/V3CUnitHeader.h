#pragma once

#include <cstdint>

namespace pcc {

// V3C unit types (vuh_unit_type).
enum V3CUnitType : int32_t {
  V3C_VPS = 0,  // V3C parameter set
  V3C_AD = 1,   // atlas data
  V3C_OVD = 2,  // occupancy video data
  V3C_GVD = 3,  // geometry video data
  V3C_AVD = 4,  // attribute video data
};

// Fields of one V3C unit header (v3c_unit_header()).
class V3CUnitHeader {
 public:
  V3CUnitHeader() = default;

  uint8_t getV3CParameterSetId() const { return m_v3cParameterSetId; }
  uint8_t getAtlasId() const { return m_atlasId; }
  uint8_t getAttributeIndex() const { return m_attributeIndex; }
  uint8_t getAttributePartitionIndex() const { return m_attributePartitionIndex; }
  uint8_t getMapIndex() const { return m_mapIndex; }
  uint8_t getAuxiliaryVideoFlag() const { return m_auxiliaryVideoFlag; }

  void setV3CParameterSetId(uint8_t value) { m_v3cParameterSetId = value; }
  void setAtlasId(uint8_t value) { m_atlasId = value; }
  void setAttributeIndex(uint8_t value) { m_attributeIndex = value; }
  void setAttributePartitionIndex(uint8_t value) { m_attributePartitionIndex = value; }
  void setMapIndex(uint8_t value) { m_mapIndex = value; }
  void setAuxiliaryVideoFlag(uint8_t value) { m_auxiliaryVideoFlag = value; }

 private:
  uint8_t m_v3cParameterSetId = 0;
  uint8_t m_atlasId = 0;
  uint8_t m_attributeIndex = 0;
  uint8_t m_attributePartitionIndex = 0;
  uint8_t m_mapIndex = 0;
  uint8_t m_auxiliaryVideoFlag = 0;
};

}  // namespace pcc
