// Parsers of the V3C parameter set and its parts.

#include <cstdint>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCMessage.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

namespace {

// Fewest bits one attribute takes: type id, codec id, dimension, 2D bit depth
// and MSB align flag.
constexpr uint64_t MIN_ATTRIBUTE_BITS = 4 + 8 + 6 + 5 + 1;

// Channels per partition of one attribute. Counts the stream leaves out follow
// from the dimension: when the partitions still to come need exactly one
// channel each, they get one; the last partition takes what is left. False
// when the coded counts need more channels than the dimension holds.
bool attributePartitionChannels(FieldReader& in, AttributeEntry& entry) {
  // Holds the channels still to give out, less one, so the last partition's coded value is simply
  // what remains. Dimension 4 in two partitions starts at 3; a coded 1 takes two channels and
  // leaves 1, which again means two channels.
  uint32_t remaining = entry.getAttributeDimensionMinus1();
  const uint32_t last = entry.getAttributeDimensionPartitionsMinus1();
  for (uint32_t l = 0; l < last; ++l) {
    // Both sides leave out one channel of the count, so equality means one channel for each
    // partition left. Dimension 3 in three partitions starts with 2 == 2, then 1 == 1, and reads
    // nothing from the stream.
    const uint32_t channelsMinus1 = last - l == remaining ? 0 : in.ue();
    // The sum is made in 64 bits so that a huge coded value cannot wrap to 0 and pass. Requiring
    // it to be at most remaining leaves at least one channel for the last partition and keeps the
    // subtraction below from going under zero. More partitions than channels fail here too.
    if (!in.require(uint64_t(channelsMinus1) + 1 <= remaining)) {
      return false;
    }
    entry.setAttributePartitionChannelsMinus1(l, static_cast<uint8_t>(channelsMinus1));
    remaining -= channelsMinus1 + 1;
  }
  entry.setAttributePartitionChannelsMinus1(last, static_cast<uint8_t>(remaining));
  return in.ok();
}

// Map 0 is always coded absolutely. Later maps read their flag only when maps
// travel in separate streams, and a predictor index difference when they are
// predicted.
void mapFlags(FieldReader& in, V3CParameterSet& vps) {
  vps.setMapAbsoluteCodingEnabledFlag(0, 1);
  vps.setMapPredictorIndexDiff(0, 0);
  for (uint32_t i = 1; i < vps.getMapCount(); ++i) {
    // The flag has to be known before the next field: an absolute map has no predictor difference
    // in the stream, and reading one would shift every later field.
    const uint8_t absolute = vps.getMultipleMapStreamsPresentFlag() ? in.flag() : 1;
    vps.setMapAbsoluteCodingEnabledFlag(i, absolute);
    vps.setMapPredictorIndexDiff(i, absolute ? 0 : in.ueShort<uint8_t>());
  }
}

// The four video present flags, coded auxiliary first, kept as bits 0..3.
uint8_t videoPresentFlags(FieldReader& in) {
  const uint32_t coded = in.u(4);
  uint8_t flags = 0;
  for (uint32_t bit = 0; bit < 4; ++bit) {
    // Reverses the bit order, because the first coded flag arrives as the highest bit but is kept
    // as bit 0. Coded 0111 (auxiliary off, the other three on) becomes 1110.
    flags |= static_cast<uint8_t>(((coded >> (3 - bit)) & 1) << bit);
  }
  return flags;
}

// vps_extension_8bits and, when it is not 0, the length-prefixed data bytes.
bool vpsExtensionData(FieldReader& in, V3CParameterSet& vps) {
  vps.setExtension8Bits(in.u<uint8_t>(8));
  if (vps.getExtension8Bits() == 0) {
    return in.ok();
  }
  const auto length = in.ueMinus1<uint32_t>();
  // The length comes from the stream, so it is checked at 8 bits per byte before it sizes the
  // allocation and the loop.
  if (!in.ok() || !in.countFits(length, 8)) {
    return false;
  }
  // The allocation call takes no size, so the length has to be stored first.
  vps.setExtensionLength(length);
  vps.allocateExtensionDataBytes();
  for (uint32_t i = 0; i < length; ++i) {
    vps.setExtensionDataByte(i, in.u<uint8_t>(8));
  }
  return in.ok();
}

}  // namespace

// Reads the parts in stream order, each nested parser through its own FieldReader over the same
// bitstream, and then goes on with the reader made here. That works only if the read position
// belongs to the bitstream. A nested failure is passed on at once, since the fields after it could
// no longer be located. On false, vps may be partly filled.
bool PCCBitstreamReader::v3cParameterSet(V3CParameterSet& vps, PCCBitstream& bitstream) {
  if (!profileTierLevel(vps.getProfileTierLevel(), bitstream)) {
    return false;
  }
  FieldReader in(bitstream);
  vps.setV3CParameterSetId(in.u<uint16_t>(4));
  in.skip(8);  // vps_reserved_zero_8bits
  // Six bits hold the count less one, so the result is 1 to 64.
  vps.setAtlasCount(static_cast<uint16_t>(in.u(6) + 1));
  // The count is acted on only once the reads behind it are known to have succeeded.
  if (!in.ok()) {
    return false;
  }
  if (vps.getAtlasCount() > 1) {
    printStdout("ERROR: V-PCC supports only one atlas: %d\n", int(vps.getAtlasCount()));
    return true;
  }
  vps.setAtlasId(in.u(6));
  // Frame dimensions are kept in 16 bits.
  vps.setFrameWidth(in.ue<uint16_t>());
  vps.setFrameHeight(in.ue<uint16_t>());
  if (!in.ok()) {
    return false;
  }
  // Four bits give 1 to 16 maps. The count must be stored before mapFlags, which loops up to it,
  // and before attributeInformation, which tests it.
  vps.setMapCount(static_cast<uint8_t>(in.u(4) + 1));
  // With a single map the flag is not in the stream and keeps the value it had; mapFlags does not
  // consult it then, as its loop starts at map 1.
  if (vps.getMapCount() > 1) {
    vps.setMultipleMapStreamsPresentFlag(in.flag());
  }
  mapFlags(in, vps);
  // These flags decide which of the following information blocks exist, so they are stored before
  // any of those is tried. The geometry and attribute parsers also ask vps for the auxiliary flag.
  vps.setVideoPresentFlags(videoPresentFlags(in));
  if (vps.getOccupancyVideoPresentFlag() && !occupancyInformation(vps.getOccupancyInformation(), bitstream)) {
    return false;
  }
  if (vps.getGeometryVideoPresentFlag() && !geometryInformation(vps.getGeometryInformation(), vps, bitstream)) {
    return false;
  }
  if (vps.getAttributeVideoPresentFlag() && !attributeInformation(vps.getAttributeInformation(), vps, bitstream)) {
    return false;
  }
  vps.setExtensionPresentFlag(in.flag());
  if (vps.getExtensionPresentFlag() && !vpsExtensionData(in, vps)) {
    return false;
  }
  bitstream.readByteAlignment();
  // Also reports failures in fields read through this reader since the frame size, such as the map
  // flags and the extension flag.
  return in.ok();
}

// Reads 71 bits up to the extended flag, then the sub-profile list and the optional constraints.
bool PCCBitstreamReader::profileTierLevel(ProfileTierLevel& ptl, PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  ptl.setTierFlag(in.flag());
  ptl.setProfileCodecGroupIdc(in.u<uint8_t>(7));
  ptl.setProfileToolsetIdc(in.u<uint8_t>(8));
  ptl.setProfileReconstructionIdc(in.u<uint8_t>(8));
  in.skip(16);  // reserved
  in.skip(4);   // reserved
  in.skip(12);  // reserved
  ptl.setLevelIdc(in.u<uint8_t>(8));
  ptl.setNumSubProfiles(in.u<uint8_t>(6));
  ptl.setExtendedSubProfileFlag(in.flag());
  // One flag sets the width of the whole list, so it must be read before the size check: 63
  // entries, the most six bits can count, take 4032 bits at 64 each.
  const uint32_t idcBits = ptl.getExtendedSubProfileFlag() ? 64 : 32;
  if (!in.countFits(ptl.getNumSubProfiles(), idcBits)) {
    return false;
  }
  for (uint32_t i = 0; i < ptl.getNumSubProfiles(); ++i) {
    uint64_t idc = in.u(32);
    if (idcBits == 64) {
      // The high half comes first, and it was read in its own statement, so the order of the two
      // reads is fixed. Halves 1 and 2 give 0x100000002.
      idc = (idc << 32) | in.u(32);
    }
    ptl.setSubProfileIdc(i, idc);
  }
  ptl.setToolsetConstraintsPresentFlag(in.flag());
  if (ptl.getToolsetConstraintsPresentFlag() &&
      !profileToolsetConstraintsInformation(ptl.getProfileToolsetConstraintsInformation(), bitstream)) {
    return false;
  }
  return in.ok();
}

// The fixed part is 40 bits, its last 8 being the number of reserved bytes that follow. Counts and
// dimensions are coded less one, so four bits give 1 to 16 and six bits 1 to 64.
bool PCCBitstreamReader::profileToolsetConstraintsInformation(ProfileToolsetConstraintsInformation& ptci,
                                                              PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  ptci.setOneV3CFrameOnlyFlag(in.flag());
  ptci.setEomConstraintFlag(in.flag());
  ptci.setMaxMapCount(static_cast<uint8_t>(in.u(4) + 1));
  ptci.setMaxAtlasCount(static_cast<uint8_t>(in.u(4) + 1));
  ptci.setMultipleMapStreamsConstraintFlag(in.flag());
  ptci.setPlrConstraintFlag(in.flag());
  ptci.setAttributeMaxDimension(static_cast<uint8_t>(in.u(6) + 1));
  ptci.setAttributeMaxDimensionPartitions(static_cast<uint8_t>(in.u(6) + 1));
  ptci.setNoEightOrientationsConstraintFlag(in.flag());
  ptci.setNo45DegreeProjectionPatchConstraintFlag(in.flag());
  in.skip(6);  // reserved
  ptci.setNumReservedConstraintBytes(in.u<uint8_t>(8));
  if (!in.countFits(ptci.getNumReservedConstraintBytes(), 8)) {
    return false;
  }
  // Must follow the setter of the count, as the call is given no size, and the size check, so that
  // a count the stream cannot back allocates nothing.
  ptci.allocateReservedConstraintBytes();
  for (uint32_t i = 0; i < ptci.getNumReservedConstraintBytes(); ++i) {
    ptci.setReservedConstraintByte(i, in.u<uint8_t>(8));
  }
  return in.ok();
}

bool PCCBitstreamReader::occupancyInformation(OccupancyInformation& oi, PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  oi.setOccupancyCodecId(in.u<uint8_t>(8));
  oi.setLossyOccupancyCompressionThreshold(in.u<uint8_t>(8));
  // Five bits plus one give a depth of 1 to 32.
  oi.setOccupancy2DBitDepth(static_cast<uint8_t>(in.u(5) + 1));
  oi.setOccupancyMSBAlignFlag(in.flag());
  return in.ok();
}

// Needs the video present flags already stored in vps. They decide whether 8 more bits follow the
// fixed 19; without auxiliary video the auxiliary codec id is left as it was.
bool PCCBitstreamReader::geometryInformation(GeometryInformation& gi, const V3CParameterSet& vps,
                                             PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  gi.setGeometryCodecId(in.u<uint8_t>(8));
  gi.setGeometry2DBitDepth(static_cast<uint8_t>(in.u(5) + 1));
  gi.setGeometryMSBAlignFlag(in.flag());
  gi.setGeometry3DCoordinatesBitDepth(static_cast<uint8_t>(in.u(5) + 1));
  if (vps.getAuxiliaryVideoPresentFlag()) {
    gi.setAuxiliaryGeometryCodecId(in.u<uint8_t>(8));
  }
  return in.ok();
}

bool PCCBitstreamReader::attributeInformation(AttributeInformation& ai, const V3CParameterSet& vps,
                                              PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  ai.setAttributeCount(in.u(7));
  // At 24 bits or more per attribute, the largest count of 127 needs at least 3048 bits. Checking
  // this before the allocation ties the memory used to the size of the input.
  if (!in.countFits(ai.getAttributeCount(), MIN_ATTRIBUTE_BITS)) {
    return false;
  }
  ai.allocate();
  // One working entry serves every attribute: what an attribute does not
  // write keeps the previous attribute's value.
  AttributeEntry entry;
  for (uint32_t i = 0; i < ai.getAttributeCount(); ++i) {
    entry.setAttributeTypeId(in.u<uint8_t>(4));
    entry.setAttributeCodecId(in.u<uint8_t>(8));
    // Assigned in both cases, so that the shared entry does not carry over the previous
    // attribute's auxiliary codec.
    entry.setAuxiliaryAttributeCodecId(vps.getAuxiliaryVideoPresentFlag() ? in.u<uint8_t>(8)
                                                                          : entry.getAttributeCodecId());
    entry.setAttributeMapAbsoluteCodingPersistenceFlag(vps.getMapCount() > 1 ? in.flag() : 1);
    entry.setAttributeDimensionMinus1(in.u<uint8_t>(6));
    // A one-dimensional attribute cannot be split, so its partition count is not coded and one
    // partition is assumed. attributePartitionChannels then skips its loop and gives that
    // partition the single channel.
    entry.setAttributeDimensionPartitionsMinus1(entry.getAttributeDimensionMinus1() > 0 ? in.u<uint8_t>(6) : 0);
    if (!attributePartitionChannels(in, entry)) {
      return false;
    }
    entry.setAttribute2DBitDepth(static_cast<uint8_t>(in.u(5) + 1));
    entry.setAttributeMSBAlignFlag(in.flag());
    ai.setAttribute(i, entry);
  }
  return in.ok();
}

bool PCCBitstreamReader::vpsVpccExtension(VpsVpccExtension&, PCCBitstream&) {
  PCC_TRACEW(L"%ls \n", L"vpsVpccExtension");
  return true;
}

}  // namespace pcc
