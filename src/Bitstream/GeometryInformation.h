/*
 * Plain record of the geometry coding parameters, with codec ids, bit depths and an alignment
 * flag. The setters store what they are given without a range check, so the caller adds the one to
 * a coded bit depth and keeps it within range.
 */
#pragma once

#include <cstdint>

namespace pcc {

// How the geometry videos are coded. Bit depths hold their coded value + 1
// (1..32).
class GeometryInformation {
 public:
  GeometryInformation() = default;

  uint8_t getGeometryCodecId() const { return m_geometryCodecId; }
  uint8_t getGeometry2DBitDepth() const { return m_geometry2DBitDepth; }
  // The flag is stored as the byte given, and any nonzero value reads as true.
  bool getGeometryMSBAlignFlag() const { return m_geometryMSBAlignFlag != 0; }
  uint8_t getGeometry3DCoordinatesBitDepth() const { return m_geometry3DCoordinatesBitDepth; }
  uint8_t getAuxiliaryGeometryCodecId() const { return m_auxiliaryGeometryCodecId; }

  void setGeometryCodecId(uint8_t value) { m_geometryCodecId = value; }
  void setGeometry2DBitDepth(uint8_t value) { m_geometry2DBitDepth = value; }
  void setGeometryMSBAlignFlag(uint8_t value) { m_geometryMSBAlignFlag = value; }
  void setGeometry3DCoordinatesBitDepth(uint8_t value) { m_geometry3DCoordinatesBitDepth = value; }
  void setAuxiliaryGeometryCodecId(uint8_t value) { m_auxiliaryGeometryCodecId = value; }

 private:
  uint8_t m_geometryCodecId = 0;
  // A record that was never filled reports these default depths, 10 and 9, rather than 0.
  uint8_t m_geometry2DBitDepth = 10;
  uint8_t m_geometryMSBAlignFlag = 0;
  uint8_t m_geometry3DCoordinatesBitDepth = 9;
  uint8_t m_auxiliaryGeometryCodecId = 0;
};

}  // namespace pcc
