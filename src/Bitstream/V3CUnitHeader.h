#pragma once

#include <cstdint>

namespace pcc {

// Fields of one V3C unit header (v3c_unit_header()).
class V3CUnitHeader {
 public:
  V3CUnitHeader() = default;
  ~V3CUnitHeader() = default;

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
