/*
 * Plain record of the occupancy coding parameters, which the setters store unchecked and the
 * getters hand back.
 */
#pragma once

#include <cstdint>

namespace pcc {

// How the occupancy video is coded. The bit depth holds its coded value + 1.
class OccupancyInformation {
 public:
  OccupancyInformation() = default;

  uint8_t getOccupancyCodecId() const { return m_occupancyCodecId; }
  uint8_t getLossyOccupancyCompressionThreshold() const { return m_lossyOccupancyCompressionThreshold; }
  uint8_t getOccupancy2DBitDepth() const { return m_occupancy2DBitDepth; }
  // Any nonzero stored byte reads as true.
  bool getOccupancyMSBAlignFlag() const { return m_occupancyMSBAlignFlag != 0; }

  void setOccupancyCodecId(uint8_t value) { m_occupancyCodecId = value; }
  void setLossyOccupancyCompressionThreshold(uint8_t value) { m_lossyOccupancyCompressionThreshold = value; }
  // Expects the coded value already raised by one, so a coded 0 is passed as 1.
  void setOccupancy2DBitDepth(uint8_t value) { m_occupancy2DBitDepth = value; }
  void setOccupancyMSBAlignFlag(uint8_t value) { m_occupancyMSBAlignFlag = value; }

 private:
  uint8_t m_occupancyCodecId = 0;
  uint8_t m_lossyOccupancyCompressionThreshold = 0;
  // Already in the plus-one form, so the default means 10 bits.
  uint8_t m_occupancy2DBitDepth = 10;
  uint8_t m_occupancyMSBAlignFlag = 0;
};

}  // namespace pcc
