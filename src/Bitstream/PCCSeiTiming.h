/*
 * Defines ten SEI messages as plain records that a parser fills through setters and other code
 * reads back through getters. Each class derives from SEI and names its kind by overriding
 * getPayloadType(), so a holder of the base type can tell them apart. Fixed-size members can be
 * set in any order. Lists cannot: the count is stored first, the list is sized next, either by
 * allocate() or through a mutable reference to the vector, and only then are entries written by
 * index. Nothing here checks one field against another.
 */
#pragma once

// SEI messages about timing, user data and the structure of the stream: buffering
// period, atlas frame timing, the two user-data payloads, recovery point, no
// reconstruction, time code, SEI manifest, SEI prefix indication and active
// sub-bitstreams. They are parsed and kept; no decoding step reads them.
//
// Every field starts at 0 (lists empty); flags are uint8 holding 0 or 1.
// Accessors do not check their indices: the parsers size the lists first.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitstream/PCCSei.h"

namespace pcc {

// Payload 0: HRD buffering parameters, per sub-layer and per CAB entry.
class SEIBufferingPeriod : public SEI {
 public:
  using PerSubLayer = std::vector<std::vector<uint32_t>>;

  SEIBufferingPeriod() = default;
  // Virtual, so code that holds the message only as an SEI still learns its kind before it casts
  // to this class.
  SeiPayloadType getPayloadType() const override { return BUFFERING_PERIOD; }

  // m_cabCntMinus1 and the eight per-sub-layer lists to m_maxSubLayersMinus1 + 1 entries.
  void allocate();
  // The eight lists of sub-layer i to m_cabCntMinus1[i] + 1 entries.
  void allocate(size_t i);

  uint8_t getNalHrdParamsPresentFlag() const { return m_nalHrdParamsPresentFlag; }
  uint8_t getAclHrdParamsPresentFlag() const { return m_aclHrdParamsPresentFlag; }
  // The three length getters return the stored value with no 1 added; a caller that wants the
  // length itself adds it.
  uint8_t getInitialCabRemovalDelayLengthMinus1() const { return m_initialCabRemovalDelayLengthMinus1; }
  uint8_t getAuCabRemovalDelayLengthMinus1() const { return m_auCabRemovalDelayLengthMinus1; }
  uint8_t getDabOutputDelayLengthMinus1() const { return m_dabOutputDelayLengthMinus1; }
  uint8_t getIrapCabParamsPresentFlag() const { return m_irapCabParamsPresentFlag; }
  uint8_t getConcatenationFlag() const { return m_concatenationFlag; }
  uint32_t getCabDelayOffset() const { return m_cabDelayOffset; }
  uint32_t getDabDelayOffset() const { return m_dabDelayOffset; }
  uint32_t getAtlasCabRemovalDelayDeltaMinus1() const { return m_atlasCabRemovalDelayDeltaMinus1; }
  // This is the highest valid sub-layer index, so loops include it: a value of 2 means sub-layers
  // 0, 1 and 2.
  uint32_t getMaxSubLayersMinus1() const { return m_maxSubLayersMinus1; }
  // The list is empty until allocate() has run, so before that call even i = 0 is out of range.
  // Afterwards i may go up to getMaxSubLayersMinus1().
  uint32_t getCabCntMinus1(size_t i) const { return m_cabCntMinus1[i]; }
  // i picks the sub-layer and j the CAB entry. Once allocate(i) has run, j may go up to and
  // including getCabCntMinus1(i); the same limits hold for the other seven lists.
  uint32_t getNalInitialCabRemovalDelay(size_t i, size_t j) const { return m_nalInitialCabRemovalDelay[i][j]; }
  uint32_t getNalInitialCabRemovalOffset(size_t i, size_t j) const { return m_nalInitialCabRemovalOffset[i][j]; }
  uint32_t getNalInitialAltCabRemovalDelay(size_t i, size_t j) const { return m_nalInitialAltCabRemovalDelay[i][j]; }
  uint32_t getNalInitialAltCabRemovalOffset(size_t i, size_t j) const {
    return m_nalInitialAltCabRemovalOffset[i][j];
  }
  // The ACL lists are sized together with the NAL ones, whatever the two present flags say. An
  // entry that was sized but not set reads as 0, so use the flag to tell absent data from a stored
  // 0.
  uint32_t getAclInitialCabRemovalDelay(size_t i, size_t j) const { return m_aclInitialCabRemovalDelay[i][j]; }
  uint32_t getAclInitialCabRemovalOffset(size_t i, size_t j) const { return m_aclInitialCabRemovalOffset[i][j]; }
  uint32_t getAclInitialAltCabRemovalDelay(size_t i, size_t j) const { return m_aclInitialAltCabRemovalDelay[i][j]; }
  uint32_t getAclInitialAltCabRemovalOffset(size_t i, size_t j) const {
    return m_aclInitialAltCabRemovalOffset[i][j];
  }
  // Entries of sub-layer i in each of the eight lists.
  size_t getNumCabEntries(size_t i) const { return m_nalInitialCabRemovalDelay[i].size(); }

  // The bool parameter turns any non-zero argument into 1 before it reaches the uint8_t member,
  // which keeps the flags at 0 or 1.
  void setNalHrdParamsPresentFlag(bool value) { m_nalHrdParamsPresentFlag = value; }
  void setAclHrdParamsPresentFlag(bool value) { m_aclHrdParamsPresentFlag = value; }
  // Accepts 32 bits and keeps the low 8: 23 is stored as 23, while 256 would be stored as 0. The
  // other two length setters narrow in the same way.
  void setInitialCabRemovalDelayLengthMinus1(uint32_t value) {
    m_initialCabRemovalDelayLengthMinus1 = static_cast<uint8_t>(value);
  }
  void setAuCabRemovalDelayLengthMinus1(uint32_t value) {
    m_auCabRemovalDelayLengthMinus1 = static_cast<uint8_t>(value);
  }
  void setDabOutputDelayLengthMinus1(uint32_t value) { m_dabOutputDelayLengthMinus1 = static_cast<uint8_t>(value); }
  void setIrapCabParamsPresentFlag(bool value) { m_irapCabParamsPresentFlag = value; }
  void setConcatenationFlag(bool value) { m_concatenationFlag = value; }
  void setCabDelayOffset(uint32_t value) { m_cabDelayOffset = value; }
  void setDabDelayOffset(uint32_t value) { m_dabDelayOffset = value; }
  void setAtlasCabRemovalDelayDeltaMinus1(uint32_t value) { m_atlasCabRemovalDelayDeltaMinus1 = value; }
  // Records the number only. The lists keep their previous size until allocate() is called, so
  // this setter has to come first.
  void setMaxSubLayersMinus1(uint32_t value) { m_maxSubLayersMinus1 = value; }
  // Sits between the two sizing calls: allocate() must have created entry i, and allocate(i) reads
  // the value stored here to size the rows of sub-layer i. Changing it later does not resize those
  // rows.
  void setCabCntMinus1(size_t i, uint32_t value) { m_cabCntMinus1[i] = value; }
  // Both levels must exist before the write. The working order is setMaxSubLayersMinus1,
  // allocate(), then for each sub-layer setCabCntMinus1, allocate(i) and the values. With a CAB
  // count of 1 for sub-layer 0, the valid entries are [0][0] and [0][1].
  void setNalInitialCabRemovalDelay(size_t i, size_t j, uint32_t v) { m_nalInitialCabRemovalDelay[i][j] = v; }
  void setNalInitialCabRemovalOffset(size_t i, size_t j, uint32_t v) { m_nalInitialCabRemovalOffset[i][j] = v; }
  void setNalInitialAltCabRemovalDelay(size_t i, size_t j, uint32_t v) { m_nalInitialAltCabRemovalDelay[i][j] = v; }
  void setNalInitialAltCabRemovalOffset(size_t i, size_t j, uint32_t v) { m_nalInitialAltCabRemovalOffset[i][j] = v; }
  void setAclInitialCabRemovalDelay(size_t i, size_t j, uint32_t v) { m_aclInitialCabRemovalDelay[i][j] = v; }
  void setAclInitialCabRemovalOffset(size_t i, size_t j, uint32_t v) { m_aclInitialCabRemovalOffset[i][j] = v; }
  void setAclInitialAltCabRemovalDelay(size_t i, size_t j, uint32_t v) { m_aclInitialAltCabRemovalDelay[i][j] = v; }
  void setAclInitialAltCabRemovalOffset(size_t i, size_t j, uint32_t v) { m_aclInitialAltCabRemovalOffset[i][j] = v; }

 private:
  // The eight per-sub-layer lists, for sizing them together.
  std::array<PerSubLayer*, 8> perSubLayerLists();

  uint8_t m_nalHrdParamsPresentFlag = 0;
  uint8_t m_aclHrdParamsPresentFlag = 0;
  uint8_t m_initialCabRemovalDelayLengthMinus1 = 0;
  uint8_t m_auCabRemovalDelayLengthMinus1 = 0;
  uint8_t m_dabOutputDelayLengthMinus1 = 0;
  uint8_t m_irapCabParamsPresentFlag = 0;
  uint8_t m_concatenationFlag = 0;
  uint32_t m_cabDelayOffset = 0;
  uint32_t m_dabDelayOffset = 0;
  uint32_t m_atlasCabRemovalDelayDeltaMinus1 = 0;
  // 0 already stands for one sub-layer, yet a new object has no rows at all until allocate() runs.
  uint32_t m_maxSubLayersMinus1 = 0;
  // allocate() fills new entries with 0, which stands for one CAB entry; the matching rows in the
  // eight lists are still empty until allocate(i) is called.
  std::vector<uint32_t> m_cabCntMinus1;  // by sub-layer
  // Rows can differ in length because each follows its own CAB count, but row i has the same
  // length in all eight lists. getNumCabEntries relies on this and measures only this list.
  PerSubLayer m_nalInitialCabRemovalDelay;
  PerSubLayer m_nalInitialCabRemovalOffset;
  PerSubLayer m_nalInitialAltCabRemovalDelay;
  PerSubLayer m_nalInitialAltCabRemovalOffset;
  PerSubLayer m_aclInitialCabRemovalDelay;
  PerSubLayer m_aclInitialCabRemovalOffset;
  PerSubLayer m_aclInitialAltCabRemovalDelay;
  PerSubLayer m_aclInitialAltCabRemovalOffset;
};

// Payload 1: per-sub-layer delays. The parser never reads them, so both lists
// stay empty.
class SEIAtlasFrameTiming : public SEI {
 public:
  SEIAtlasFrameTiming() = default;
  SeiPayloadType getPayloadType() const override { return ATLAS_FRAME_TIMING; }

  // Returns a read-only view of the member, not a copy, so the reference must not outlive the
  // message. The list's size is the number of sub-layers held.
  const std::vector<uint32_t>& getCabRemovalDelayMinus1() const { return m_cabRemovalDelayMinus1; }
  const std::vector<uint32_t>& getDabOutputDelay() const { return m_dabOutputDelay; }
  void setCabRemovalDelayMinus1(size_t i, uint32_t value) { m_cabRemovalDelayMinus1[i] = value; }
  void setDabOutputDelay(size_t i, uint32_t value) { m_dabOutputDelay[i] = value; }

 private:
  std::vector<uint32_t> m_cabRemovalDelayMinus1;  // by sub-layer
  std::vector<uint32_t> m_dabOutputDelay;         // by sub-layer
};

// Payload 3: user data registered by an ITU-T T.35 country code.
class SEIUserDataRegisteredItuTT35 : public SEI {
 public:
  SEIUserDataRegisteredItuTT35() = default;
  SeiPayloadType getPayloadType() const override { return USER_DATA_REGISTERED_ITUT_T35; }

  // In T.35 the extension byte has a meaning only when the country code is 0xFF. Both are stored
  // independently here, so a reader has to look at the code first.
  uint8_t getCountryCode() const { return m_countryCode; }
  uint8_t getCountryCodeExtensionByte() const { return m_countryCodeExtensionByte; }
  // The mutable overload is how the bytes get in: the caller resizes or appends to the vector
  // directly. There is no separate length member, so the vector's size is the payload length.
  std::vector<uint8_t>& getPayloadByte() { return m_payloadByte; }
  // Chosen when the message is const; it gives the same bytes without a copy and without the right
  // to change them.
  const std::vector<uint8_t>& getPayloadByte() const { return m_payloadByte; }
  void setCountryCode(uint8_t value) { m_countryCode = value; }
  void setCountryCodeExtensionByte(uint8_t value) { m_countryCodeExtensionByte = value; }

 private:
  uint8_t m_countryCode = 0;
  uint8_t m_countryCodeExtensionByte = 0;
  std::vector<uint8_t> m_payloadByte;
};

// Payload 4: user data identified by a UUID.
class SEIUserDataUnregistered : public SEI {
 public:
  // A UUID has 128 bits, hence 16 bytes.
  static constexpr size_t UUID_SIZE = 16;

  SEIUserDataUnregistered() = default;
  SeiPayloadType getPayloadType() const override { return USER_DATA_UNREGISTERED; }

  // i runs from 0 to UUID_SIZE - 1. The array has a fixed size, so the identifier can be stored
  // before any list is sized.
  uint8_t getUuidIsoIec11578(size_t i) const { return m_uuidIsoIec11578[i]; }
  // Also the way to size the list: setPayloadByte(i, value) writes into an existing entry and does
  // not grow the vector, so resize through this reference before using it.
  std::vector<uint8_t>& getPayloadByte() { return m_payloadByte; }
  const std::vector<uint8_t>& getPayloadByte() const { return m_payloadByte; }
  // Shares its name with the two list getters; passing an index selects this one, which returns a
  // single byte by value.
  uint8_t getPayloadByte(size_t i) const { return m_payloadByte[i]; }
  void setUuidIsoIec11578(size_t i, uint8_t value) { m_uuidIsoIec11578[i] = value; }
  void setPayloadByte(size_t i, uint8_t value) { m_payloadByte[i] = value; }

 private:
  // The empty braces zero all 16 bytes. Without them a default-initialised message would hold
  // indeterminate values, since std::array does not clear its elements.
  std::array<uint8_t, UUID_SIZE> m_uuidIsoIec11578{};
  std::vector<uint8_t> m_payloadByte;
};

// Payload 5: recovery point.
class SEIRecoveryPoint : public SEI {
 public:
  SEIRecoveryPoint() = default;
  SeiPayloadType getPayloadType() const override { return RECOVERY_POINT; }

  // Signed, so a negative count is kept and returned as it is.
  int32_t getRecoveryAfocCnt() const { return m_recoveryAfocCnt; }
  uint8_t getExactMatchFlag() const { return m_exactMatchFlag; }
  uint8_t getBrokenLinkFlag() const { return m_brokenLinkFlag; }
  void setRecoveryAfocCnt(int32_t value) { m_recoveryAfocCnt = value; }
  void setExactMatchFlag(bool value) { m_exactMatchFlag = value; }
  void setBrokenLinkFlag(bool value) { m_brokenLinkFlag = value; }

 private:
  int32_t m_recoveryAfocCnt = 0;
  uint8_t m_exactMatchFlag = 0;
  uint8_t m_brokenLinkFlag = 0;
};

// Payload 6 (no reconstruction): carries nothing.
class SEINoDisplay : public SEI {
 public:
  SEINoDisplay() = default;
  // The class name says NoDisplay while the type constant says NO_RECONSTRUCTION; search for both
  // when tracing this message. The type is all it conveys, so there is nothing to set or size.
  SeiPayloadType getPayloadType() const override { return NO_RECONSTRUCTION; }
};

// Payload 7: time code.
class SEITimeCode : public SEI {
 public:
  SEITimeCode() = default;
  SeiPayloadType getPayloadType() const override { return TIME_CODE; }

  // The tick and the time scale are returned as two integers and never divided here. The time
  // scale is 0 until it is set, so whoever forms the quotient has to handle that case.
  uint32_t getNumUnitsInTick() const { return m_numUnitsInTick; }
  uint32_t getTimeScale() const { return m_timeScale; }
  uint16_t getCountingType() const { return m_countingType; }
  // The full timestamp flag and the seconds, minutes and hours flags are separate members; setting
  // one does not change the others or any of the values.
  uint8_t getFullTimestampFlag() const { return m_fullTimestampFlag; }
  uint8_t getDiscontinuityFlag() const { return m_discontinuityFlag; }
  uint8_t getCntDroppedFlag() const { return m_cntDroppedFlag; }
  uint8_t getSecondsFlag() const { return m_secondsFlag; }
  uint8_t getMinutesFlag() const { return m_minutesFlag; }
  uint8_t getHoursFlag() const { return m_hoursFlag; }
  uint16_t getNFrames() const { return m_nFrames; }
  // A time value that was never set reads as 0, exactly like a stored 0. Only the flags can tell
  // the two apart.
  uint16_t getSecondsValue() const { return m_secondsValue; }
  uint16_t getMinutesValue() const { return m_minutesValue; }
  uint16_t getHoursValue() const { return m_hoursValue; }
  uint16_t getTimeOffsetLength() const { return m_timeOffsetLength; }
  // Returned without a sign: an offset of -5 is stored as 65531 and comes back as 65531.
  // Converting the result to int16_t gives -5 again for offsets that fit 16 signed bits.
  uint16_t getTimeOffsetValue() const { return m_timeOffsetValue; }

  void setNumUnitsInTick(uint32_t value) { m_numUnitsInTick = value; }
  void setTimeScale(uint32_t value) { m_timeScale = value; }
  // Keeps the low 16 bits, as do the other setters here that take 32 bits for a 16-bit member:
  // 65535 is kept, 65536 would become 0.
  void setCountingType(uint32_t value) { m_countingType = static_cast<uint16_t>(value); }
  void setFullTimestampFlag(bool value) { m_fullTimestampFlag = value; }
  void setDiscontinuityFlag(bool value) { m_discontinuityFlag = value; }
  void setCntDroppedFlag(bool value) { m_cntDroppedFlag = value; }
  void setSecondsFlag(bool value) { m_secondsFlag = value; }
  void setMinutesFlag(bool value) { m_minutesFlag = value; }
  void setHoursFlag(bool value) { m_hoursFlag = value; }
  void setNFrames(uint32_t value) { m_nFrames = static_cast<uint16_t>(value); }
  void setSecondsValue(uint32_t value) { m_secondsValue = static_cast<uint16_t>(value); }
  void setMinutesValue(uint32_t value) { m_minutesValue = static_cast<uint16_t>(value); }
  void setHoursValue(uint32_t value) { m_hoursValue = static_cast<uint16_t>(value); }
  // The length is stored beside the offset value but not applied to it; neither setter looks at
  // the other member.
  void setTimeOffsetLength(uint32_t value) { m_timeOffsetLength = static_cast<uint16_t>(value); }
  // Keeps the low 16 bits of the signed value.
  void setTimeOffsetValue(int32_t value) { m_timeOffsetValue = static_cast<uint16_t>(value); }

 private:
  uint32_t m_numUnitsInTick = 0;
  uint32_t m_timeScale = 0;
  uint16_t m_countingType = 0;
  uint8_t m_fullTimestampFlag = 0;
  uint8_t m_discontinuityFlag = 0;
  uint8_t m_cntDroppedFlag = 0;
  uint8_t m_secondsFlag = 0;
  uint8_t m_minutesFlag = 0;
  uint8_t m_hoursFlag = 0;
  uint16_t m_nFrames = 0;
  uint16_t m_secondsValue = 0;
  uint16_t m_minutesValue = 0;
  uint16_t m_hoursValue = 0;
  uint16_t m_timeOffsetLength = 0;
  uint16_t m_timeOffsetValue = 0;
};

// Payload 8: the SEI payload types a stream carries, with a description each.
class SEIManifest : public SEI {
 public:
  SEIManifest() = default;
  SeiPayloadType getPayloadType() const override { return SEI_MANIFEST; }

  // Both lists to m_numSeiMsgTypes entries, all 0.
  void allocate() {
    // resize writes the 0 only into entries it adds. On a message that was already sized, the
    // entries that remain keep their values and a smaller count drops those at the end.
    m_seiPayloadType.resize(m_numSeiMsgTypes, 0);
    m_seiDescription.resize(m_numSeiMsgTypes, 0);
  }

  // Equals the size of both lists only after allocate(); until then it is just the announced
  // count.
  uint16_t getNumSeiMsgTypes() const { return m_numSeiMsgTypes; }
  // The two lists run in parallel: index i here and in getSeiDescription refers to the same
  // payload type.
  uint16_t getSeiPayloadType(size_t i) const { return m_seiPayloadType[i]; }
  uint8_t getSeiDescription(size_t i) const { return m_seiDescription[i]; }
  // Must be called before allocate(), which reads the member. The value is cut to 16 bits, so a
  // manifest never asks for more than 65535 entries.
  void setNumSeiMsgTypes(uint32_t value) { m_numSeiMsgTypes = static_cast<uint16_t>(value); }
  void setSeiPayloadType(size_t i, uint32_t value) { m_seiPayloadType[i] = static_cast<uint16_t>(value); }
  void setSeiDescription(size_t i, uint32_t value) { m_seiDescription[i] = static_cast<uint8_t>(value); }

 private:
  uint16_t m_numSeiMsgTypes = 0;
  std::vector<uint16_t> m_seiPayloadType;
  std::vector<uint8_t> m_seiDescription;
};

// Payload 9: bit strings that announce a prefix SEI payload.
class SEIPrefixIndication : public SEI {
 public:
  SEIPrefixIndication() = default;
  SeiPayloadType getPayloadType() const override { return SEI_PREFIX_INDICATION; }

  uint16_t getPrefixSeiPayloadType() const { return m_prefixSeiPayloadType; }
  uint8_t getNumSeiPrefixIndicationsMinus1() const { return m_numSeiPrefixIndicationsMinus1; }
  // The class has no allocate(), so the caller sizes the list through this reference before the
  // indexed getter or setter is used.
  std::vector<uint16_t>& getNumBitsInPrefixIndicationMinus1() { return m_numBitsInPrefixIndicationMinus1; }
  // Add the 1 in a type wider than 16 bits: 65535 stands for 65536 bits, which put back into a
  // uint16_t would turn into 0.
  uint16_t getNumBitsInPrefixIndicationMinus1(size_t i) const { return m_numBitsInPrefixIndicationMinus1[i]; }
  // Needs sizing on two levels: one row per indication, then each row to its own bit count. A
  // stored minus-one value of 7 calls for a row of 8 bits.
  std::vector<std::vector<bool>>& getSeiPrefixDataBit() { return m_seiPrefixDataBit; }
  // Returns a copy of the row, so changing the result does not change the message, and calling it
  // once per bit copies the whole row each time.
  std::vector<bool> getSeiPrefixDataBit(size_t i) const { return m_seiPrefixDataBit[i]; }

  void setPrefixSeiPayloadType(uint32_t value) { m_prefixSeiPayloadType = static_cast<uint16_t>(value); }
  // Cut to 8 bits, so the largest stored value is 255, which stands for 256 indications.
  void setNumSeiPrefixIndicationsMinus1(uint32_t value) {
    m_numSeiPrefixIndicationsMinus1 = static_cast<uint8_t>(value);
  }
  void setNumBitsInPrefixIndicationMinus1(size_t i, uint32_t value) {
    m_numBitsInPrefixIndicationMinus1[i] = static_cast<uint16_t>(value);
  }
  // Row i must already hold more than j bits; the assignment does not extend it.
  void setSeiPrefixDataBit(size_t i, size_t j, bool value) { m_seiPrefixDataBit[i][j] = value; }

 private:
  uint16_t m_prefixSeiPayloadType = 0;
  uint8_t m_numSeiPrefixIndicationsMinus1 = 0;
  std::vector<uint16_t> m_numBitsInPrefixIndicationMinus1;  // by indication
  std::vector<std::vector<bool>> m_seiPrefixDataBit;        // by indication, then bit
};

// Payload 10: which attribute and map sub-bitstreams are active.
class SEIActiveSubBitstreams : public SEI {
 public:
  SEIActiveSubBitstreams() = default;
  SeiPayloadType getPayloadType() const override { return ACTIVE_SUB_BITSTREAMS; }

  uint8_t getActiveSubBitstreamsCancelFlag() const { return m_activeSubBitstreamsCancelFlag; }
  // The change flags, the all-active flags, the counts and the index lists are independent
  // members. Setting a flag neither fills nor clears a list.
  uint8_t getActiveAttributesChangesFlag() const { return m_activeAttributesChangesFlag; }
  uint8_t getActiveMapsChangesFlag() const { return m_activeMapsChangesFlag; }
  uint8_t getAuxiliarySubBitstreamsActiveFlag() const { return m_auxiliarySubBitstreamsActiveFlag; }
  uint8_t getAllAttributesActiveFlag() const { return m_allAttributesActiveFlag; }
  uint8_t getAllMapsActiveFlag() const { return m_allMapsActiveFlag; }
  // A new message returns 0, which in minus-one form means one attribute, while the index list is
  // still empty. The list's own size tells how many indices are really held; the same goes for the
  // maps.
  uint8_t getActiveAttributeCountMinus1() const { return m_activeAttributeCountMinus1; }
  uint8_t getActiveMapCountMinus1() const { return m_activeMapCountMinus1; }
  // Hands out the member itself so the caller can size it. It is not a const method, so reading
  // the index lists needs a non-const message.
  std::vector<uint8_t>& getActiveAttributeIdx() { return m_activeAttributeIdx; }
  std::vector<uint8_t>& getActiveMapIdx() { return m_activeMapIdx; }

  void setActiveSubBitstreamsCancelFlag(bool value) { m_activeSubBitstreamsCancelFlag = value; }
  void setActiveAttributesChangesFlag(bool value) { m_activeAttributesChangesFlag = value; }
  void setActiveMapsChangesFlag(bool value) { m_activeMapsChangesFlag = value; }
  void setAuxiliarySubBitstreamsActiveFlag(bool value) { m_auxiliarySubBitstreamsActiveFlag = value; }
  void setAllAttributesActiveFlag(bool value) { m_allAttributesActiveFlag = value; }
  void setAllMapsActiveFlag(bool value) { m_allMapsActiveFlag = value; }
  void setActiveAttributeCountMinus1(uint32_t value) { m_activeAttributeCountMinus1 = static_cast<uint8_t>(value); }
  void setActiveMapCountMinus1(uint32_t value) { m_activeMapCountMinus1 = static_cast<uint8_t>(value); }
  // Overwrites an existing entry, so the list must first be sized through getActiveAttributeIdx().
  // The index is cut to 8 bits, 0 to 255.
  void setActiveAttributeIdx(size_t i, uint32_t value) { m_activeAttributeIdx[i] = static_cast<uint8_t>(value); }
  void setActiveMapIdx(size_t i, uint32_t value) { m_activeMapIdx[i] = static_cast<uint8_t>(value); }

 private:
  uint8_t m_activeSubBitstreamsCancelFlag = 0;
  uint8_t m_activeAttributesChangesFlag = 0;
  uint8_t m_activeMapsChangesFlag = 0;
  uint8_t m_auxiliarySubBitstreamsActiveFlag = 0;
  uint8_t m_allAttributesActiveFlag = 0;
  uint8_t m_allMapsActiveFlag = 0;
  uint8_t m_activeAttributeCountMinus1 = 0;
  uint8_t m_activeMapCountMinus1 = 0;
  std::vector<uint8_t> m_activeAttributeIdx;
  std::vector<uint8_t> m_activeMapIdx;
};

}  // namespace pcc
