#pragma once

#include <cstdint>
#include <vector>

#include "VpsWriter.h"

namespace pcc::test {

// Header fields of one V3C unit (v3c_unit_header()).
struct UnitHeaderFields {
  uint8_t type = 0;  // vuh_unit_type
  uint8_t v3cParameterSetId = 0;
  uint8_t atlasId = 0;
  uint8_t attributeIndex = 0;
  uint8_t attributePartitionIndex = 0;
  uint8_t mapIndex = 0;
  uint8_t auxiliaryVideoFlag = 0;
};

// The 4-byte V3C unit header.
std::vector<uint8_t> v3cUnitHeaderBytes(const UnitHeaderFields& header);

// An atlas sub-bitstream: the sample stream NAL header byte, then NAL units,
// each behind a size field of the chosen precision (1..8 bytes).
class AtlasSubBitstream {
 public:
  explicit AtlasSubBitstream(uint32_t nalSizePrecision = 2) : m_precision(nalSizePrecision) {}

  // One NAL unit: the 2-byte NAL header of the type, then the payload (an RBSP).
  AtlasSubBitstream& nal(uint32_t nalUnitType, const std::vector<uint8_t>& payload, uint32_t layerId = 0,
                         uint32_t temporalIdPlus1 = 1);
  // A NAL unit whose size field says nalSize whatever the bytes that follow.
  AtlasSubBitstream& rawNal(uint64_t nalSize, const std::vector<uint8_t>& bytes);

  std::vector<uint8_t> bytes() const;
  uint32_t getPrecision() const { return m_precision; }

 private:
  uint32_t m_precision;
  std::vector<uint8_t> m_nalUnits;
};

// A V3C sample stream held in memory, unit after unit behind big-endian size
// fields of the chosen precision, without the sample stream header byte: the
// buffer the library's decode call takes.
class V3CStreamBuilder {
 public:
  explicit V3CStreamBuilder(uint32_t unitSizePrecision = 4) : m_precision(unitSizePrecision) {}

  V3CStreamBuilder& vps(const VpsFields& vps);
  V3CStreamBuilder& atlas(const AtlasSubBitstream& atlas, uint8_t vpsId = 0);
  V3CStreamBuilder& occupancy(const std::vector<uint8_t>& video, uint8_t vpsId = 0);
  V3CStreamBuilder& geometry(const std::vector<uint8_t>& video, uint8_t mapIndex = 0, uint8_t auxiliary = 0,
                             uint8_t vpsId = 0);
  V3CStreamBuilder& attribute(const std::vector<uint8_t>& video, uint8_t partition = 0, uint8_t mapIndex = 0,
                              uint8_t auxiliary = 0, uint8_t attributeIndex = 0, uint8_t vpsId = 0);
  // A unit of the given header followed by the payload bytes.
  V3CStreamBuilder& unit(const UnitHeaderFields& header, const std::vector<uint8_t>& payload);
  // Any bytes as one unit (for malformed units).
  V3CStreamBuilder& rawUnit(const std::vector<uint8_t>& bytes);

  const std::vector<uint8_t>& bytes() const { return m_bytes; }
  uint32_t getUnitCount() const { return m_unitCount; }
  uint32_t getPrecision() const { return m_precision; }

 private:
  uint32_t m_precision;
  uint32_t m_unitCount = 0;
  std::vector<uint8_t> m_bytes;
};

}  // namespace pcc::test
