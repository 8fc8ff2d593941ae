/*
 * Turns one V3C unit into entries of the high-level syntax store. A four-byte header is parsed
 * first and leaves the reader on a byte boundary; its type then selects a parameter set parser,
 * the atlas parser or the registration of a video sub-bitstream. Header fields travel through the
 * store rather than as arguments: the header step saves them and the active parameter set id, and
 * the video step reads them back to choose a key. Geometry and attribute units therefore need
 * their parameter set parsed beforehand.
 */
#include "Bitstream/PCCBitstreamReader.h"

#include <cassert>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCMessage.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

namespace {

constexpr uint32_t V3C_UNIT_HEADER_BYTES = 4;

}  // namespace

bool PCCBitstreamReader::decodeV3CUnit(PCCHighLevelSyntax& syntax, V3CUnit& currV3CUnit, uint32_t& v3cUnitType) {
  PCCBitstream& bitstream = currV3CUnit.resetBitstream();
  // Set before the size check so that the caller gets a type even for a unit too short to parse;
  // the header's own type replaces it below.
  v3cUnitType = static_cast<uint32_t>(currV3CUnit.getType());
  if (currV3CUnit.getSize() < V3C_UNIT_HEADER_BYTES) {
    PCC_TRACEW(L"V3C unit of %u bytes is shorter than its header\n", currV3CUnit.getSize());
    return false;
  }
  if (!v3cUnitHeader(syntax, bitstream, v3cUnitType)) {
    return false;
  }
  assert(v3cUnitType == static_cast<uint32_t>(currV3CUnit.getType()));
  return v3cUnitPayload(syntax, bitstream, v3cUnitType, static_cast<int32_t>(currV3CUnit.getSize()));
}

// Each path consumes exactly 32 bits, so the payload starts byte aligned. For attribute video that
// is 5 + 4 + 6 + 7 + 5 + 4 + 1.
bool PCCBitstreamReader::v3cUnitHeader(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, uint32_t& v3cUnitType) {
  FieldReader in(bitstream);
  v3cUnitType = in.u(5);
  if (v3cUnitType < V3C_AD || v3cUnitType > V3C_AVD) {
    in.skip(27);  // vuh_reserved_zero_27bits
    return in.ok();
  }
  // Headers are stored per unit type under type minus one; videoSubBitstream must use the same
  // index to find this one.
  V3CUnitHeader& header = syntax.getV3CUnitHeader(static_cast<int32_t>(v3cUnitType) - 1);
  header.setV3CParameterSetId(in.u<uint8_t>(4));
  syntax.setActiveVpsId(header.getV3CParameterSetId());
  header.setAtlasId(in.u<uint8_t>(6));
  if (header.getAtlasId() != 0) {
    printStdout("ERROR: Atlas Id must be equal to zero: %d\n", header.getAtlasId());
    return false;
  }
  switch (v3cUnitType) {
    case V3C_AVD:
      header.setAttributeIndex(in.u<uint8_t>(7));
      header.setAttributePartitionIndex(in.u<uint8_t>(5));
      header.setMapIndex(in.u<uint8_t>(4));
      header.setAuxiliaryVideoFlag(in.flag());
      break;
    case V3C_GVD:
      header.setMapIndex(in.u<uint8_t>(4));
      header.setAuxiliaryVideoFlag(in.flag());
      in.skip(12);  // vuh_reserved_zero_12bits
      break;
    default:
      in.skip(17);  // vuh_reserved_zero_17bits
      break;
  }
  return in.ok();
}

bool PCCBitstreamReader::v3cUnitPayload(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, uint32_t v3cUnitType,
                                        int32_t unitSize) {
  PCC_TRACEW(L"v3cUnitType = %d \n", int(v3cUnitType));
  switch (v3cUnitType) {
    case V3C_VPS:
      return v3cParameterSet(syntax.addVps(), bitstream);
    case V3C_AD:
      return atlasSubBitstream(syntax, bitstream);
    case V3C_OVD:
    case V3C_GVD:
    case V3C_AVD:
      return videoSubBitstream(syntax, bitstream, v3cUnitType, unitSize - int32_t(V3C_UNIT_HEADER_BYTES));
    // Other types succeed with their payload left unread.
    default:
      return true;
  }
}

bool PCCBitstreamReader::videoSubBitstream(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, uint32_t v3cUnitType,
                                           int32_t payloadSize) {
  // The casts to unsigned below would turn a negative size into a huge byte count.
  if (payloadSize < 0) {
    return false;
  }
  int32_t key = VIDEO_OCCUPANCY;
  uint8_t attributeIndex = 0;
  uint8_t mapIndex = 0;
  if (v3cUnitType == V3C_GVD || v3cUnitType == V3C_AVD) {
    const V3CParameterSet* vps = syntax.getActiveVps();
    if (vps == nullptr) {
      return false;
    }
    const V3CUnitHeader& header = syntax.getV3CUnitHeader(static_cast<int32_t>(v3cUnitType) - 1);
    // Maps get separate keys only when there are at least two and they are sent as separate
    // streams; otherwise one key serves them all.
    const bool separateMaps = vps->getMapCount() >= 2 && vps->getMultipleMapStreamsPresentFlag();
    mapIndex = header.getMapIndex();
    attributeIndex = v3cUnitType == V3C_AVD ? header.getAttributeIndex() : 0;
    if (v3cUnitType == V3C_GVD) {
      if (header.getAuxiliaryVideoFlag()) {
        PCC_TRACEW(L"Geometry Aux RAW\n");
        key = VIDEO_GEOMETRY_RAW;
      } else if (separateMaps) {
        PCC_TRACEW(L"Geometry multiple MAP: %d\n", header.getMapIndex());
        key = VIDEO_GEOMETRY_D0 + header.getMapIndex();
      } else {
        PCC_TRACEW(L"Geometry \n");
        key = VIDEO_GEOMETRY;
      }
    } else {
      const int32_t partition = header.getAttributePartitionIndex();
      // With no attributes declared, the payload is passed over and nothing is stored, yet the
      // unit counts as parsed.
      if (vps->getAttributeInformation().getAttributeCount() == 0) {
        bitstream.advance(static_cast<uint32_t>(payloadSize));
        return true;
      }
      if (header.getAuxiliaryVideoFlag()) {
        PCC_TRACEW(L"Attribute RAW, PARTITION: %d\n", partition);
        key = VIDEO_ATTRIBUTE_RAW + partition;
      } else if (separateMaps) {
        PCC_TRACEW(L"Attribute MAP: %d, PARTITION: %d\n", header.getMapIndex(), partition);
        // The partition comes from 5 bits (0 to 31), so a stride of 64 keeps maps apart: map 1,
        // partition 2 gives offset 66.
        key = VIDEO_ATTRIBUTE_T0 + partition + 64 * header.getMapIndex();
      } else {
        PCC_TRACEW(L"Attribute PARTITION: %d\n", partition);
        key = VIDEO_ATTRIBUTE + partition;
      }
    }
  }
  // The address must be taken before advance moves the reader past the payload.
  syntax.addVideoBitstream(key, bitstream.getCurrentData(), static_cast<uint32_t>(payloadSize), attributeIndex,
                           mapIndex);
  bitstream.advance(static_cast<uint32_t>(payloadSize));
  return true;
}

// Reads nothing and reports no further data whatever the reader's state.
bool PCCBitstreamReader::moreDataInV3CUnit() {
  PCC_TRACEW(L"%ls \n", L"moreDataInV3CUnit");
  return false;
}

bool PCCBitstreamReader::moreRbspTrailingData() {
  PCC_TRACEW(L"%ls \n", L"moreRbspTrailingData");
  return false;
}

}  // namespace pcc
