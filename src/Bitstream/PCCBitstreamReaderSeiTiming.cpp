// Payload parsers of the timing, user-data and stream-structure SEI messages.

#include <cassert>
#include <cstdint>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCMessage.h"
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
  // A table of member setters lets one reader serve both HRD kinds. Each setter takes the
  // sub-layer, the CAB entry and the value; the two alternate ones are called only when the
  // message carries IRAP CAB parameters.
  void (SEIBufferingPeriod::*delay)(size_t, size_t, uint32_t);
  void (SEIBufferingPeriod::*offset)(size_t, size_t, uint32_t);
  void (SEIBufferingPeriod::*altDelay)(size_t, size_t, uint32_t);
  void (SEIBufferingPeriod::*altOffset)(size_t, size_t, uint32_t);
};

// The initialisers are matched by position and the four setters share one type, so swapping two of
// them still compiles but files the values in the wrong list.
constexpr InitialCabValues NAL_INITIAL_CAB = {
    &SEIBufferingPeriod::setNalInitialCabRemovalDelay, &SEIBufferingPeriod::setNalInitialCabRemovalOffset,
    &SEIBufferingPeriod::setNalInitialAltCabRemovalDelay, &SEIBufferingPeriod::setNalInitialAltCabRemovalOffset};
constexpr InitialCabValues ACL_INITIAL_CAB = {
    &SEIBufferingPeriod::setAclInitialCabRemovalDelay, &SEIBufferingPeriod::setAclInitialCabRemovalOffset,
    &SEIBufferingPeriod::setAclInitialAltCabRemovalDelay, &SEIBufferingPeriod::setAclInitialAltCabRemovalOffset};

// Reads the CAB entries of sub-layer i, all values at one width. The length, the IRAP flag and the
// entry count of i must be stored, and the lists of i allocated, before the call. With a length
// field of 23, a count field of 1 and the IRAP flag set, it reads 2 entries of 4 values of 24
// bits, 192 bits in all.
void readInitialCabValues(FieldReader& in, SEIBufferingPeriod& sei, size_t i, const InitialCabValues& to) {
  const uint32_t length = uint32_t(sei.getInitialCabRemovalDelayLengthMinus1()) + 1;
  for (size_t j = 0; j <= sei.getCabCntMinus1(i); ++j) {
    (sei.*to.delay)(i, j, in.u(length));
    (sei.*to.offset)(i, j, in.u(length));
    // The alternate pair follows the normal pair inside each entry, not in a list after them, so
    // both pairs must be read in the same pass.
    if (sei.getIrapCabParamsPresentFlag()) {
      (sei.*to.altDelay)(i, j, in.u(length));
      (sei.*to.altOffset)(i, j, in.u(length));
    }
  }
}

}  // namespace

// The three length fields come first because they set the widths of later fields. No budget is
// needed here: 3-bit counts limit the message to 8 sub-layers with 8 entries each per HRD kind.
bool PCCBitstreamReader::bufferingPeriod(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIBufferingPeriod>(message);
  sei.setNalHrdParamsPresentFlag(in.flag());
  sei.setAclHrdParamsPresentFlag(in.flag());
  sei.setInitialCabRemovalDelayLengthMinus1(in.u(5));
  sei.setAuCabRemovalDelayLengthMinus1(in.u(5));
  sei.setDabOutputDelayLengthMinus1(in.u(5));
  sei.setIrapCabParamsPresentFlag(in.flag());
  if (sei.getIrapCabParamsPresentFlag()) {
    sei.setCabDelayOffset(in.u(sei.getAuCabRemovalDelayLengthMinus1() + 1));
    sei.setDabDelayOffset(in.u(sei.getDabOutputDelayLengthMinus1() + 1));
  }
  sei.setConcatenationFlag(in.flag());
  sei.setAtlasCabRemovalDelayDeltaMinus1(in.u(sei.getAuCabRemovalDelayLengthMinus1() + 1));
  sei.setMaxSubLayersMinus1(in.u(3));
  // The call is given no size, so the sub-layer count has to be stored before it; the same holds
  // for each entry count and allocate(i).
  sei.allocate();
  for (size_t i = 0; i <= sei.getMaxSubLayersMinus1(); ++i) {
    sei.setCabCntMinus1(i, in.u(3));
    sei.allocate(i);
    // Within a sub-layer the NAL values come before the ACL ones. A kind whose flag is 0 takes no
    // bits.
    if (sei.getNalHrdParamsPresentFlag()) {
      readInitialCabValues(in, sei, i, NAL_INITIAL_CAB);
    }
    if (sei.getAclHrdParamsPresentFlag()) {
      readInitialCabValues(in, sei, i, ACL_INITIAL_CAB);
    }
  }
  return in.ok();
}

bool PCCBitstreamReader::atlasFrameTiming(PCCBitstream&, SEI& message, const SEI*, bool) {
  // When the delays are present is not settled, so they are never read and the
  // payload's bytes are passed over by the NAL layer.
  static_cast<void>(messageAs<SEIAtlasFrameTiming>(message));  // class check (debug)
  return true;
}

// Checks the bytes that are really there: for a size of 10 with 50 bits left, 6 bytes are read. A
// byte other than 0xFF is reported, but it neither stops the loop nor changes the result.
bool PCCBitstreamReader::fillerPayload(PCCBitstream& bitstream, uint64_t payloadSize) {
  FieldReader in(bitstream);
  const uint64_t n = payloadBytesAvailable(bitstream, payloadSize);
  for (uint64_t k = 0; k < n; ++k) {
    if (in.byte() != 0xFF) {
      printStdout("ERROR: filler must have values equal to 0xFF\n");
    }
  }
  return in.ok();
}

bool PCCBitstreamReader::userDataRegisteredItuTT35(PCCBitstream& bitstream, SEI& message, uint64_t payloadSize) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIUserDataRegisteredItuTT35>(message);
  sei.setCountryCode(in.byte());
  // Counts the header bytes already read, so that the rest is sized without them: a payload of 10
  // leaves 9 bytes, or 8 when the country code is 0xFF and an extension byte follows.
  uint64_t used = 1;
  if (sei.getCountryCode() == 0xFF) {
    sei.setCountryCodeExtensionByte(in.byte());
    used = 2;
  }
  readPayloadBytes(bitstream, bytesAfter(payloadSize, used), sei.getPayloadByte());
  return in.ok();
}

bool PCCBitstreamReader::userDataUnregistered(PCCBitstream& bitstream, SEI& message, uint64_t payloadSize) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIUserDataUnregistered>(message);
  for (size_t i = 0; i < SEIUserDataUnregistered::UUID_SIZE; ++i) {
    sei.setUuidIsoIec11578(i, in.byte());
  }
  // A payload no longer than the UUID leaves an empty list, and data that ends early leaves a
  // shorter one.
  readPayloadBytes(bitstream, bytesAfter(payloadSize, SEIUserDataUnregistered::UUID_SIZE), sei.getPayloadByte());
  return in.ok();
}

bool PCCBitstreamReader::recoveryPoint(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIRecoveryPoint>(message);
  // The count is a signed code, so it can be negative.
  sei.setRecoveryAfocCnt(in.se());
  sei.setExactMatchFlag(in.flag());
  sei.setBrokenLinkFlag(in.flag());
  return in.ok();
}

bool PCCBitstreamReader::noReconstruction(PCCBitstream&, SEI& message) {
  static_cast<void>(messageAs<SEINoDisplay>(message));  // class check (debug)
  PCC_TRACEW(L"%s \n", "noReconstruction");
  return true;
}

bool PCCBitstreamReader::timeCode(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEITimeCode>(message);
  sei.setNumUnitsInTick(in.u(32));
  sei.setTimeScale(in.u(32));
  sei.setCountingType(in.u(5));
  sei.setFullTimestampFlag(in.flag());
  sei.setDiscontinuityFlag(in.flag());
  sei.setCntDroppedFlag(in.flag());
  sei.setNFrames(in.u(9));
  // The full form is a fixed 17 bits and leaves the three unit flags unset, so a user of the
  // message must test the full flag before those.
  if (sei.getFullTimestampFlag()) {
    sei.setSecondsValue(in.u(6));
    sei.setMinutesValue(in.u(6));
    sei.setHoursValue(in.u(5));
  } else {
    sei.setSecondsFlag(in.flag());
    // Each unit depends on the one before: minutes need seconds, and hours need minutes. This form
    // takes from 1 to 20 bits, and a unit that is absent is not stored.
    if (sei.getSecondsFlag()) {
      sei.setSecondsValue(in.u(6));
      sei.setMinutesFlag(in.flag());
      if (sei.getMinutesFlag()) {
        sei.setMinutesValue(in.u(6));
        sei.setHoursFlag(in.flag());
        if (sei.getHoursFlag()) {
          sei.setHoursValue(in.u(5));
        }
      }
    }
  }
  sei.setTimeOffsetLength(in.u(5));
  // A length of 0 means no offset: nothing is read and the value is not set.
  if (sei.getTimeOffsetLength() != 0) {
    sei.setTimeOffsetValue(in.i(sei.getTimeOffsetLength()));
  }
  return in.ok();
}

bool PCCBitstreamReader::seiManifest(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIManifest>(message);
  sei.setNumSeiMsgTypes(in.uint16());
  // Each entry takes 24 bits.
  if (!in.countFits(sei.getNumSeiMsgTypes(), 24)) {
    // Dropped before the lists are allocated, since a 16-bit count can ask for 65535 entries, or
    // 196605 bytes of payload. A count of 0 passes and gives empty lists.
    return dropSeiMessage("SEI manifest", "payload types run past the end of the data");
  }
  sei.allocate();
  for (size_t i = 0; i < sei.getNumSeiMsgTypes(); ++i) {
    sei.setSeiPayloadType(i, in.uint16());
    sei.setSeiDescription(i, in.byte());
  }
  return in.ok();
}

bool PCCBitstreamReader::seiPrefixIndication(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIPrefixIndication>(message);
  sei.setPrefixSeiPayloadType(in.uint16());
  sei.setNumSeiPrefixIndicationsMinus1(in.byte());
  // A coded 255 gives 256 indications, which bounds the outer lists before any data is checked.
  const size_t indications = size_t(sei.getNumSeiPrefixIndicationsMinus1()) + 1;
  sei.getNumBitsInPrefixIndicationMinus1().assign(indications, 0);
  sei.getSeiPrefixDataBit().assign(indications, {});
  for (size_t i = 0; i < indications; ++i) {
    sei.setNumBitsInPrefixIndicationMinus1(i, in.uint16());
    const size_t bits = size_t(sei.getNumBitsInPrefixIndicationMinus1(i)) + 1;
    // Up to 65536 bits can be named here, so the check comes before the resize.
    if (!in.countFits(bits, 1)) {
      return dropSeiMessage("SEI prefix indication", "indication bits run past the end of the data");
    }
    std::vector<bool>& dataBits = sei.getSeiPrefixDataBit()[i];
    dataBits.resize(bits);
    for (size_t j = 0; j < bits; ++j) {
      dataBits[j] = in.flag();
    }
    // Skips the padding after an indication, whose values are ignored: 13 bits begun on a byte
    // boundary are followed by 3. Reads through the field reader move the bitstream, which is what
    // ends the loop.
    while (!bitstream.byteAligned()) {
      in.flag();
    }
  }
  return in.ok();
}

bool PCCBitstreamReader::activeSubBitstreams(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIActiveSubBitstreams>(message);
  sei.setActiveSubBitstreamsCancelFlag(in.flag());
  if (sei.getActiveSubBitstreamsCancelFlag()) {
    return in.ok();
  }
  sei.setActiveAttributesChangesFlag(in.flag());
  sei.setActiveMapsChangesFlag(in.flag());
  sei.setAuxiliarySubBitstreamsActiveFlag(in.flag());
  if (sei.getActiveAttributesChangesFlag()) {
    sei.setAllAttributesActiveFlag(in.flag());
    // Indices are sent only when not all attributes are active. A coded count of 2 gives 3 indices
    // of 7 bits; the list is sized first because the setter writes by position.
    if (!sei.getAllAttributesActiveFlag()) {
      sei.setActiveAttributeCountMinus1(in.u(7));
      sei.getActiveAttributeIdx().assign(size_t(sei.getActiveAttributeCountMinus1()) + 1, 0);
      for (size_t i = 0; i < sei.getActiveAttributeIdx().size(); ++i) {
        sei.setActiveAttributeIdx(i, in.u(7));
      }
    }
  }
  // The map fields are the last in the payload, so nothing is left to read when the maps did not
  // change.
  if (!sei.getActiveMapsChangesFlag()) {
    return in.ok();
  }
  sei.setAllMapsActiveFlag(in.flag());
  if (!sei.getAllMapsActiveFlag()) {
    // The 4-bit count gives 1 to 16 map indices.
    sei.setActiveMapCountMinus1(in.u(4));
    sei.getActiveMapIdx().assign(size_t(sei.getActiveMapCountMinus1()) + 1, 0);
    for (size_t i = 0; i < sei.getActiveMapIdx().size(); ++i) {
      sei.setActiveMapIdx(i, in.u(4));
    }
  }
  return in.ok();
}

}  // namespace pcc
