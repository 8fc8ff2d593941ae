// Payload parsers of the timing, user-data and stream-structure SEI messages.

#include <cassert>
#include <cstdint>
#include <cstdio>

#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSeiTiming.h"
#include "Bitstream/PCCTrace.h"
#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

namespace {

// Payload bytes after `used` bytes of fixed fields: none when the payload is
// shorter than its fixed part.
uint64_t bytesAfter(uint64_t payloadSize, uint64_t used) { return payloadSize > used ? payloadSize - used : 0; }

// Setters of the four initial delay and offset lists of one HRD kind (NAL or
// ACL), in the order a CAB entry carries them.
struct InitialCabValues {
  void (SEIBufferingPeriod::*delay)(size_t, size_t, uint32_t);
  void (SEIBufferingPeriod::*offset)(size_t, size_t, uint32_t);
  void (SEIBufferingPeriod::*altDelay)(size_t, size_t, uint32_t);
  void (SEIBufferingPeriod::*altOffset)(size_t, size_t, uint32_t);
};

constexpr InitialCabValues NAL_INITIAL_CAB = {
    &SEIBufferingPeriod::setNalInitialCabRemovalDelay, &SEIBufferingPeriod::setNalInitialCabRemovalOffset,
    &SEIBufferingPeriod::setNalInitialAltCabRemovalDelay, &SEIBufferingPeriod::setNalInitialAltCabRemovalOffset};
constexpr InitialCabValues ACL_INITIAL_CAB = {
    &SEIBufferingPeriod::setAclInitialCabRemovalDelay, &SEIBufferingPeriod::setAclInitialCabRemovalOffset,
    &SEIBufferingPeriod::setAclInitialAltCabRemovalDelay, &SEIBufferingPeriod::setAclInitialAltCabRemovalOffset};

void readInitialCabValues(PCCBitstream& bitstream, SEIBufferingPeriod& sei, size_t i, const InitialCabValues& to) {
  const uint32_t length = uint32_t(sei.getInitialCabRemovalDelayLengthMinus1()) + 1;
  for (size_t j = 0; j <= sei.getCabCntMinus1(i); ++j) {
    (sei.*to.delay)(i, j, bitstream.read(length));
    (sei.*to.offset)(i, j, bitstream.read(length));
    if (sei.getIrapCabParamsPresentFlag()) {
      (sei.*to.altDelay)(i, j, bitstream.read(length));
      (sei.*to.altOffset)(i, j, bitstream.read(length));
    }
  }
}

}  // namespace

bool PCCBitstreamReader::bufferingPeriod(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIBufferingPeriod>(message);
  sei.setNalHrdParamsPresentFlag(bitstream.readBit());
  sei.setAclHrdParamsPresentFlag(bitstream.readBit());
  sei.setInitialCabRemovalDelayLengthMinus1(bitstream.read(5));
  sei.setAuCabRemovalDelayLengthMinus1(bitstream.read(5));
  sei.setDabOutputDelayLengthMinus1(bitstream.read(5));
  sei.setIrapCabParamsPresentFlag(bitstream.readBit());
  if (sei.getIrapCabParamsPresentFlag()) {
    sei.setCabDelayOffset(bitstream.read(sei.getAuCabRemovalDelayLengthMinus1() + 1));
    sei.setDabDelayOffset(bitstream.read(sei.getDabOutputDelayLengthMinus1() + 1));
  }
  sei.setConcatenationFlag(bitstream.readBit());
  sei.setAtlasCabRemovalDelayDeltaMinus1(bitstream.read(sei.getAuCabRemovalDelayLengthMinus1() + 1));
  sei.setMaxSubLayersMinus1(bitstream.read(3));
  sei.allocate();
  for (size_t i = 0; i <= sei.getMaxSubLayersMinus1(); ++i) {
    sei.setCabCntMinus1(i, bitstream.read(3));
    sei.allocate(i);
    if (sei.getNalHrdParamsPresentFlag()) {
      readInitialCabValues(bitstream, sei, i, NAL_INITIAL_CAB);
    }
    if (sei.getAclHrdParamsPresentFlag()) {
      readInitialCabValues(bitstream, sei, i, ACL_INITIAL_CAB);
    }
  }
  return true;
}

bool PCCBitstreamReader::atlasFrameTiming(PCCBitstream&, SEI& message, const SEI*, bool) {
  // When the delays are present is not settled, so they are never read and the
  // payload's bytes are passed over by the NAL layer.
  static_cast<void>(messageAs<SEIAtlasFrameTiming>(message));  // class check (debug)
  return true;
}

bool PCCBitstreamReader::fillerPayload(PCCBitstream& bitstream, uint64_t payloadSize) {
  const uint64_t n = payloadBytesAvailable(bitstream, payloadSize);
  for (uint64_t k = 0; k < n; ++k) {
    if (bitstream.readByte() != 0xFF) {
      fputs("ERROR: filler must have values equal to 0xFF\n", stdout);
    }
  }
  return true;
}

bool PCCBitstreamReader::userDataRegisteredItuTT35(PCCBitstream& bitstream, SEI& message, uint64_t payloadSize) {
  auto& sei = messageAs<SEIUserDataRegisteredItuTT35>(message);
  sei.setCountryCode(bitstream.readByte());
  uint64_t used = 1;
  if (sei.getCountryCode() == 0xFF) {
    sei.setCountryCodeExtensionByte(bitstream.readByte());
    used = 2;
  }
  readPayloadBytes(bitstream, bytesAfter(payloadSize, used), sei.getPayloadByte());
  return true;
}

bool PCCBitstreamReader::userDataUnregistered(PCCBitstream& bitstream, SEI& message, uint64_t payloadSize) {
  auto& sei = messageAs<SEIUserDataUnregistered>(message);
  for (size_t i = 0; i < SEIUserDataUnregistered::UUID_SIZE; ++i) {
    sei.setUuidIsoIec11578(i, bitstream.readByte());
  }
  readPayloadBytes(bitstream, bytesAfter(payloadSize, SEIUserDataUnregistered::UUID_SIZE), sei.getPayloadByte());
  return true;
}

bool PCCBitstreamReader::recoveryPoint(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIRecoveryPoint>(message);
  sei.setRecoveryAfocCnt(bitstream.readSe());
  sei.setExactMatchFlag(bitstream.readBit());
  sei.setBrokenLinkFlag(bitstream.readBit());
  return true;
}

bool PCCBitstreamReader::noReconstruction(PCCBitstream&, SEI& message) {
  static_cast<void>(messageAs<SEINoDisplay>(message));  // class check (debug)
  PCC_TRACEW(L"%s \n", "noReconstruction");
  return true;
}

bool PCCBitstreamReader::timeCode(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEITimeCode>(message);
  sei.setNumUnitsInTick(bitstream.read(32));
  sei.setTimeScale(bitstream.read(32));
  sei.setCountingType(bitstream.read(5));
  sei.setFullTimestampFlag(bitstream.readBit());
  sei.setDiscontinuityFlag(bitstream.readBit());
  sei.setCntDroppedFlag(bitstream.readBit());
  sei.setNFrames(bitstream.read(9));
  if (sei.getFullTimestampFlag()) {
    sei.setSecondsValue(bitstream.read(6));
    sei.setMinutesValue(bitstream.read(6));
    sei.setHoursValue(bitstream.read(5));
  } else {
    sei.setSecondsFlag(bitstream.readBit());
    if (sei.getSecondsFlag()) {
      sei.setSecondsValue(bitstream.read(6));
      sei.setMinutesFlag(bitstream.readBit());
      if (sei.getMinutesFlag()) {
        sei.setMinutesValue(bitstream.read(6));
        sei.setHoursFlag(bitstream.readBit());
        if (sei.getHoursFlag()) {
          sei.setHoursValue(bitstream.read(5));
        }
      }
    }
  }
  sei.setTimeOffsetLength(bitstream.read(5));
  if (sei.getTimeOffsetLength() != 0) {
    sei.setTimeOffsetValue(bitstream.readSigned(sei.getTimeOffsetLength()));
  }
  return true;
}

bool PCCBitstreamReader::seiManifest(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIManifest>(message);
  sei.setNumSeiMsgTypes(bitstream.readUint16());
  // Each entry takes 24 bits.
  if (!countFitsBitsLeft(bitstream, sei.getNumSeiMsgTypes(), 24)) {
    return dropSeiMessage("SEI manifest", "payload types run past the end of the data");
  }
  sei.allocate();
  for (size_t i = 0; i < sei.getNumSeiMsgTypes(); ++i) {
    sei.setSeiPayloadType(i, bitstream.readUint16());
    sei.setSeiDescription(i, bitstream.readByte());
  }
  return true;
}

bool PCCBitstreamReader::seiPrefixIndication(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIPrefixIndication>(message);
  sei.setPrefixSeiPayloadType(bitstream.readUint16());
  sei.setNumSeiPrefixIndicationsMinus1(bitstream.readByte());
  const size_t indications = size_t(sei.getNumSeiPrefixIndicationsMinus1()) + 1;
  sei.getNumBitsInPrefixIndicationMinus1().assign(indications, 0);
  sei.getSeiPrefixDataBit().assign(indications, {});
  for (size_t i = 0; i < indications; ++i) {
    sei.setNumBitsInPrefixIndicationMinus1(i, bitstream.readUint16());
    const size_t bits = size_t(sei.getNumBitsInPrefixIndicationMinus1(i)) + 1;
    if (!countFitsBitsLeft(bitstream, bits, 1)) {
      return dropSeiMessage("SEI prefix indication", "indication bits run past the end of the data");
    }
    std::vector<bool>& dataBits = sei.getSeiPrefixDataBit()[i];
    dataBits.resize(bits);
    for (size_t j = 0; j < bits; ++j) {
      dataBits[j] = bitstream.readBit();
    }
    while (!bitstream.byteAligned()) {
      bitstream.readBit();
    }
  }
  return true;
}

bool PCCBitstreamReader::activeSubBitstreams(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIActiveSubBitstreams>(message);
  sei.setActiveSubBitstreamsCancelFlag(bitstream.readBit());
  if (sei.getActiveSubBitstreamsCancelFlag()) {
    return true;
  }
  sei.setActiveAttributesChangesFlag(bitstream.readBit());
  sei.setActiveMapsChangesFlag(bitstream.readBit());
  sei.setAuxiliarySubBitstreamsActiveFlag(bitstream.readBit());
  if (sei.getActiveAttributesChangesFlag()) {
    sei.setAllAttributesActiveFlag(bitstream.readBit());
    if (!sei.getAllAttributesActiveFlag()) {
      sei.setActiveAttributeCountMinus1(bitstream.read(7));
      sei.getActiveAttributeIdx().assign(size_t(sei.getActiveAttributeCountMinus1()) + 1, 0);
      for (size_t i = 0; i < sei.getActiveAttributeIdx().size(); ++i) {
        sei.setActiveAttributeIdx(i, bitstream.read(7));
      }
    }
  }
  if (!sei.getActiveMapsChangesFlag()) {
    return true;
  }
  sei.setAllMapsActiveFlag(bitstream.readBit());
  if (!sei.getAllMapsActiveFlag()) {
    sei.setActiveMapCountMinus1(bitstream.read(4));
    sei.getActiveMapIdx().assign(size_t(sei.getActiveMapCountMinus1()) + 1, 0);
    for (size_t i = 0; i < sei.getActiveMapIdx().size(); ++i) {
      sei.setActiveMapIdx(i, bitstream.read(4));
    }
  }
  return true;
}

}  // namespace pcc
