/*
 * Builds V3C sample streams in memory from header fields and payload bytes. The typed unit methods
 * fill a header and pass it to unit(), which joins header and payload, and rawUnit() then puts the
 * size field in front and counts the unit. Atlas data takes a second, inner framing: nal() and
 * rawNal() collect sized NAL units, and bytes() hands them over behind one header byte as the
 * payload of an atlas unit. Units lie in the stream in the order of the calls.
 */
#include "V3CStreamBuilder.h"

#include "BitWriter.h"

namespace pcc::test {

namespace {

// A value too large for the width loses its high bytes without notice: 300 in one byte becomes
// 0x2C. From the ninth byte up zeros are written, because shifting a 64-bit value by 64 or more is
// undefined.
void appendBigEndian(std::vector<uint8_t>& bytes, uint64_t value, uint32_t width) {
  for (uint32_t b = width; b-- > 0;) {
    bytes.push_back(b < 8 ? static_cast<uint8_t>(value >> (8 * b)) : 0);
  }
}

}  // namespace

std::vector<uint8_t> v3cUnitHeaderBytes(const UnitHeaderFields& h) {
  BitWriter w;
  w.u(h.type, 5);
  // These types spend 5 + 4 + 6 bits before their own branch, which fills the other 17; the rest
  // pad with 27, so the header has 32 bits in every case.
  if (h.type >= 1 && h.type <= 4) {
    w.u(h.v3cParameterSetId, 4).u(h.atlasId, 6);
  }
  if (h.type == 4) {
    w.u(h.attributeIndex, 7).u(h.attributePartitionIndex, 5).u(h.mapIndex, 4).u(h.auxiliaryVideoFlag, 1);
  } else if (h.type == 3) {
    w.u(h.mapIndex, 4).u(h.auxiliaryVideoFlag, 1).u(0, 12);
  } else if (h.type == 1 || h.type == 2) {
    w.u(0, 17);
  } else {
    w.u(0, 27);
  }
  return w.take();
}

AtlasSubBitstream& AtlasSubBitstream::nal(uint32_t nalUnitType, const std::vector<uint8_t>& payload,
                                          uint32_t layerId, uint32_t temporalIdPlus1) {
  BitWriter header;
  header.u(0, 1).u(nalUnitType, 6).u(layerId, 6).u(temporalIdPlus1, 3);
  std::vector<uint8_t> bytes = header.take();
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  // The size covers the two header bytes too, so a 5-byte payload is announced as 7.
  return rawNal(bytes.size(), bytes);
}

AtlasSubBitstream& AtlasSubBitstream::rawNal(uint64_t nalSize, const std::vector<uint8_t>& bytes) {
  appendBigEndian(m_nalUnits, nalSize, m_precision);
  m_nalUnits.insert(m_nalUnits.end(), bytes.begin(), bytes.end());
  return *this;
}

std::vector<uint8_t> AtlasSubBitstream::bytes() const {
  // The top three bits hold the precision minus one: 2 gives 0x20.
  std::vector<uint8_t> bytes{static_cast<uint8_t>(((m_precision - 1) & 7) << 5)};
  bytes.insert(bytes.end(), m_nalUnits.begin(), m_nalUnits.end());
  return bytes;
}

V3CStreamBuilder& V3CStreamBuilder::vps(const VpsFields& vps) {
  return unit(UnitHeaderFields{}, v3cParameterSetPayload(vps));
}

V3CStreamBuilder& V3CStreamBuilder::atlas(const AtlasSubBitstream& atlas, uint8_t vpsId) {
  UnitHeaderFields header;
  header.type = 1;
  header.v3cParameterSetId = vpsId;
  return unit(header, atlas.bytes());
}

V3CStreamBuilder& V3CStreamBuilder::occupancy(const std::vector<uint8_t>& video, uint8_t vpsId) {
  UnitHeaderFields header;
  header.type = 2;
  header.v3cParameterSetId = vpsId;
  return unit(header, video);
}

V3CStreamBuilder& V3CStreamBuilder::geometry(const std::vector<uint8_t>& video, uint8_t mapIndex, uint8_t auxiliary,
                                             uint8_t vpsId) {
  UnitHeaderFields header;
  header.type = 3;
  header.v3cParameterSetId = vpsId;
  header.mapIndex = mapIndex;
  header.auxiliaryVideoFlag = auxiliary;
  return unit(header, video);
}

V3CStreamBuilder& V3CStreamBuilder::attribute(const std::vector<uint8_t>& video, uint8_t partition, uint8_t mapIndex,
                                              uint8_t auxiliary, uint8_t attributeIndex, uint8_t vpsId) {
  UnitHeaderFields header;
  header.type = 4;
  header.v3cParameterSetId = vpsId;
  header.attributeIndex = attributeIndex;
  header.attributePartitionIndex = partition;
  header.mapIndex = mapIndex;
  header.auxiliaryVideoFlag = auxiliary;
  return unit(header, video);
}

V3CStreamBuilder& V3CStreamBuilder::unit(const UnitHeaderFields& header, const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> bytes = v3cUnitHeaderBytes(header);
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return rawUnit(bytes);
}

V3CStreamBuilder& V3CStreamBuilder::rawUnit(const std::vector<uint8_t>& bytes) {
  appendBigEndian(m_bytes, bytes.size(), m_precision);
  m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
  ++m_unitCount;
  return *this;
}

}  // namespace pcc::test
