// Parsers of the V3C parameter set and its parts.

#include <cstdint>
#include <cstdio>

#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

namespace {

// Fewest bits one attribute takes: type id, codec id, dimension, 2D bit depth
// and MSB align flag.
constexpr uint64_t MIN_ATTRIBUTE_BITS = 4 + 8 + 6 + 5 + 1;

// True when count entries of at least bitsPerEntry bits each can still be in
// the range; checked before a count from the stream drives a loop or sizes a list.
bool entriesFit(const PCCBitstream& bitstream, uint64_t count, uint64_t bitsPerEntry) {
  return count * bitsPerEntry <= bitstream.getNumBitsLeft();
}

// A frame dimension: ue(v) kept in 16 bits. False when the value does not fit.
bool readFrameSize(PCCBitstream& bitstream, uint16_t& size) {
  const uint32_t value = bitstream.readUe();
  if (value > UINT16_MAX) {
    return false;
  }
  size = static_cast<uint16_t>(value);
  return true;
}

// Channels per partition of one attribute. Counts the stream leaves out follow
// from the dimension: when the partitions still to come need exactly one
// channel each, they get one; the last partition takes what is left. False
// when the coded counts need more channels than the dimension holds.
bool attributePartitionChannels(AttributeEntry& entry, PCCBitstream& bitstream) {
  uint32_t remaining = entry.getAttributeDimensionMinus1();
  const uint32_t last = entry.getAttributeDimensionPartitionsMinus1();
  for (uint32_t l = 0; l < last; ++l) {
    const uint32_t channelsMinus1 = last - l == remaining ? 0 : bitstream.readUe();
    if (uint64_t(channelsMinus1) + 1 > remaining) {
      return false;
    }
    entry.setAttributePartitionChannelsMinus1(l, static_cast<uint8_t>(channelsMinus1));
    remaining -= channelsMinus1 + 1;
  }
  entry.setAttributePartitionChannelsMinus1(last, static_cast<uint8_t>(remaining));
  return true;
}

// Map 0 is always coded absolutely. Later maps read their flag only when maps
// travel in separate streams, and a predictor index difference when they are
// predicted.
void mapFlags(V3CParameterSet& vps, PCCBitstream& bitstream) {
  vps.setMapAbsoluteCodingEnabledFlag(0, 1);
  vps.setMapPredictorIndexDiff(0, 0);
  for (uint32_t i = 1; i < vps.getMapCount(); ++i) {
    const uint8_t absolute = vps.getMultipleMapStreamsPresentFlag() ? bitstream.readBit() : 1;
    vps.setMapAbsoluteCodingEnabledFlag(i, absolute);
    vps.setMapPredictorIndexDiff(i, absolute ? 0 : static_cast<uint8_t>(bitstream.readUeShort()));
  }
}

// The four video present flags, coded auxiliary first, kept as bits 0..3.
uint8_t videoPresentFlags(PCCBitstream& bitstream) {
  const uint32_t coded = bitstream.read(4);
  uint8_t flags = 0;
  for (uint32_t bit = 0; bit < 4; ++bit) {
    flags |= static_cast<uint8_t>(((coded >> (3 - bit)) & 1) << bit);
  }
  return flags;
}

// vps_extension_8bits and, when it is not 0, the length-prefixed data bytes.
bool vpsExtensionData(V3CParameterSet& vps, PCCBitstream& bitstream) {
  vps.setExtension8Bits(static_cast<uint8_t>(bitstream.read(8)));
  if (vps.getExtension8Bits() == 0) {
    return true;
  }
  const uint64_t length = uint64_t(bitstream.readUe()) + 1;
  if (bitstream.overrun() || !entriesFit(bitstream, length, 8)) {
    return false;
  }
  vps.setExtensionLength(static_cast<uint32_t>(length));
  vps.allocateExtensionDataBytes();
  for (uint32_t i = 0; i < length; ++i) {
    vps.setExtensionDataByte(i, static_cast<uint8_t>(bitstream.read(8)));
  }
  return true;
}

}  // namespace

bool PCCBitstreamReader::v3cParameterSet(V3CParameterSet& vps, PCCBitstream& bitstream) {
  if (!profileTierLevel(vps.getProfileTierLevel(), bitstream)) {
    return false;
  }
  vps.setV3CParameterSetId(static_cast<uint16_t>(bitstream.read(4)));
  bitstream.read(8);  // vps_reserved_zero_8bits
  vps.setAtlasCount(static_cast<uint16_t>(bitstream.read(6) + 1));
  if (bitstream.overrun()) {
    return false;
  }
  if (vps.getAtlasCount() > 1) {
    printf("ERROR: V-PCC supports only one atlas: %d\n", int(vps.getAtlasCount()));
    return true;
  }
  vps.setAtlasId(bitstream.read(6));
  uint16_t width = 0;
  uint16_t height = 0;
  if (!readFrameSize(bitstream, width) || !readFrameSize(bitstream, height)) {
    return false;
  }
  vps.setFrameWidth(width);
  vps.setFrameHeight(height);
  vps.setMapCount(static_cast<uint8_t>(bitstream.read(4) + 1));
  if (vps.getMapCount() > 1) {
    vps.setMultipleMapStreamsPresentFlag(static_cast<uint8_t>(bitstream.readBit()));
  }
  mapFlags(vps, bitstream);
  vps.setVideoPresentFlags(videoPresentFlags(bitstream));
  if (vps.getOccupancyVideoPresentFlag() && !occupancyInformation(vps.getOccupancyInformation(), bitstream)) {
    return false;
  }
  if (vps.getGeometryVideoPresentFlag() && !geometryInformation(vps.getGeometryInformation(), vps, bitstream)) {
    return false;
  }
  if (vps.getAttributeVideoPresentFlag() && !attributeInformation(vps.getAttributeInformation(), vps, bitstream)) {
    return false;
  }
  vps.setExtensionPresentFlag(static_cast<uint8_t>(bitstream.readBit()));
  if (vps.getExtensionPresentFlag() && !vpsExtensionData(vps, bitstream)) {
    return false;
  }
  bitstream.readByteAlignment();
  return !bitstream.overrun();
}

bool PCCBitstreamReader::profileTierLevel(ProfileTierLevel& ptl, PCCBitstream& bitstream) {
  ptl.setTierFlag(static_cast<uint8_t>(bitstream.readBit()));
  ptl.setProfileCodecGroupIdc(static_cast<uint8_t>(bitstream.read(7)));
  ptl.setProfileToolsetIdc(static_cast<uint8_t>(bitstream.read(8)));
  ptl.setProfileReconstructionIdc(static_cast<uint8_t>(bitstream.read(8)));
  bitstream.skip(16);  // reserved
  bitstream.read(4);   // reserved
  bitstream.skip(12);  // reserved
  ptl.setLevelIdc(static_cast<uint8_t>(bitstream.read(8)));
  ptl.setNumSubProfiles(static_cast<uint8_t>(bitstream.read(6)));
  ptl.setExtendedSubProfileFlag(static_cast<uint8_t>(bitstream.readBit()));
  const uint32_t idcBits = ptl.getExtendedSubProfileFlag() ? 64 : 32;
  if (!entriesFit(bitstream, ptl.getNumSubProfiles(), idcBits)) {
    return false;
  }
  for (uint32_t i = 0; i < ptl.getNumSubProfiles(); ++i) {
    uint64_t idc = bitstream.read(32);
    if (idcBits == 64) {
      idc = (idc << 32) | bitstream.read(32);
    }
    ptl.setSubProfileIdc(i, idc);
  }
  ptl.setToolsetConstraintsPresentFlag(static_cast<uint8_t>(bitstream.readBit()));
  if (ptl.getToolsetConstraintsPresentFlag() &&
      !profileToolsetConstraintsInformation(ptl.getProfileToolsetConstraintsInformation(), bitstream)) {
    return false;
  }
  return !bitstream.overrun();
}

bool PCCBitstreamReader::profileToolsetConstraintsInformation(ProfileToolsetConstraintsInformation& ptci,
                                                              PCCBitstream& bitstream) {
  ptci.setOneV3CFrameOnlyFlag(static_cast<uint8_t>(bitstream.readBit()));
  ptci.setEomConstraintFlag(static_cast<uint8_t>(bitstream.readBit()));
  ptci.setMaxMapCount(static_cast<uint8_t>(bitstream.read(4) + 1));
  ptci.setMaxAtlasCount(static_cast<uint8_t>(bitstream.read(4) + 1));
  ptci.setMultipleMapStreamsConstraintFlag(static_cast<uint8_t>(bitstream.readBit()));
  ptci.setPlrConstraintFlag(static_cast<uint8_t>(bitstream.readBit()));
  ptci.setAttributeMaxDimension(static_cast<uint8_t>(bitstream.read(6) + 1));
  ptci.setAttributeMaxDimensionPartitions(static_cast<uint8_t>(bitstream.read(6) + 1));
  ptci.setNoEightOrientationsConstraintFlag(static_cast<uint8_t>(bitstream.readBit()));
  ptci.setNo45DegreeProjectionPatchConstraintFlag(static_cast<uint8_t>(bitstream.readBit()));
  bitstream.skip(6);  // reserved
  ptci.setNumReservedConstraintBytes(static_cast<uint8_t>(bitstream.read(8)));
  if (!entriesFit(bitstream, ptci.getNumReservedConstraintBytes(), 8)) {
    return false;
  }
  ptci.allocateReservedConstraintBytes();
  for (uint32_t i = 0; i < ptci.getNumReservedConstraintBytes(); ++i) {
    ptci.setReservedConstraintByte(i, static_cast<uint8_t>(bitstream.read(8)));
  }
  return !bitstream.overrun();
}

bool PCCBitstreamReader::occupancyInformation(OccupancyInformation& oi, PCCBitstream& bitstream) {
  oi.setOccupancyCodecId(static_cast<uint8_t>(bitstream.read(8)));
  oi.setLossyOccupancyCompressionThreshold(static_cast<uint8_t>(bitstream.read(8)));
  oi.setOccupancy2DBitDepth(static_cast<uint8_t>(bitstream.read(5) + 1));
  oi.setOccupancyMSBAlignFlag(static_cast<uint8_t>(bitstream.readBit()));
  return !bitstream.overrun();
}

bool PCCBitstreamReader::geometryInformation(GeometryInformation& gi, const V3CParameterSet& vps,
                                             PCCBitstream& bitstream) {
  gi.setGeometryCodecId(static_cast<uint8_t>(bitstream.read(8)));
  gi.setGeometry2DBitDepth(static_cast<uint8_t>(bitstream.read(5) + 1));
  gi.setGeometryMSBAlignFlag(static_cast<uint8_t>(bitstream.readBit()));
  gi.setGeometry3DCoordinatesBitDepth(static_cast<uint8_t>(bitstream.read(5) + 1));
  if (vps.getAuxiliaryVideoPresentFlag()) {
    gi.setAuxiliaryGeometryCodecId(static_cast<uint8_t>(bitstream.read(8)));
  }
  return !bitstream.overrun();
}

bool PCCBitstreamReader::attributeInformation(AttributeInformation& ai, const V3CParameterSet& vps,
                                              PCCBitstream& bitstream) {
  ai.setAttributeCount(bitstream.read(7));
  if (!entriesFit(bitstream, ai.getAttributeCount(), MIN_ATTRIBUTE_BITS)) {
    return false;
  }
  ai.allocate();
  // One working entry serves every attribute: what an attribute does not
  // write keeps the previous attribute's value.
  AttributeEntry entry;
  for (uint32_t i = 0; i < ai.getAttributeCount(); ++i) {
    entry.setAttributeTypeId(static_cast<uint8_t>(bitstream.read(4)));
    entry.setAttributeCodecId(static_cast<uint8_t>(bitstream.read(8)));
    entry.setAuxiliaryAttributeCodecId(vps.getAuxiliaryVideoPresentFlag() ? static_cast<uint8_t>(bitstream.read(8))
                                                                          : entry.getAttributeCodecId());
    entry.setAttributeMapAbsoluteCodingPersistenceFlag(vps.getMapCount() > 1 ? static_cast<uint8_t>(bitstream.readBit())
                                                                             : 1);
    entry.setAttributeDimensionMinus1(static_cast<uint8_t>(bitstream.read(6)));
    entry.setAttributeDimensionPartitionsMinus1(
        entry.getAttributeDimensionMinus1() > 0 ? static_cast<uint8_t>(bitstream.read(6)) : 0);
    if (!attributePartitionChannels(entry, bitstream)) {
      return false;
    }
    entry.setAttribute2DBitDepth(static_cast<uint8_t>(bitstream.read(5) + 1));
    entry.setAttributeMSBAlignFlag(static_cast<uint8_t>(bitstream.readBit()));
    ai.setAttribute(i, entry);
  }
  return !bitstream.overrun();
}

bool PCCBitstreamReader::vpsVpccExtension(VpsVpccExtension&, PCCBitstream&) {
  PCC_TRACEW(L"%ls \n", L"vpsVpccExtension");
  return true;
}

}  // namespace pcc
