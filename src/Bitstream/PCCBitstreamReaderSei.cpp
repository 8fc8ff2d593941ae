// SEI message framing and dispatch: payload type and size, the message the SEI
// list creates for the payload, the parser of its type and NAL kind, and the
// closing alignment of the payload.

#include <algorithm>
#include <cstdint>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSeiPayloadTable.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

namespace {

// A payload type or size: the sum of its bytes up to and including the first
// byte that is not 0xFF. False when the field runs past the end of the data.
// Every byte is one of the data's, so the sum stays far below 2^64.
bool readSeiField(FieldReader& in, uint64_t& value) {
  value = 0;
  uint8_t byte = 0;
  do {
    if (!in.countFits(1, 8)) {
      return false;
    }
    byte = in.byte();
    value += byte;
  } while (byte == 0xFF);
  return true;
}

}  // namespace

bool PCCBitstreamReader::seiMessage(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, int32_t nalUnitType,
                                    SEIList& seiList) {
  FieldReader in(bitstream);
  uint64_t payloadType = 0;
  uint64_t payloadSize = 0;
  // A message whose type or size, or whose payload, runs past its NAL unit is
  // dropped and the unit goes on: nothing reads a dropped message.
  if (!readSeiField(in, payloadType) || !readSeiField(in, payloadSize)) {
    PCC_TRACE("SEI message dropped: payload type or size runs past the end of the NAL unit\n");
    return true;
  }
  const uint64_t bytesLeft = bitstream.getNumBitsLeft() / 8;
  if (payloadSize > bytesLeft) {
    PCC_TRACE("SEI message dropped: payload size %llu, %llu bytes left in the NAL unit\n",
              static_cast<unsigned long long>(payloadSize), static_cast<unsigned long long>(bytesLeft));
    return true;
  }
  // A type beyond the int32 range is undefined like INT32_MAX: both are skipped.
  const auto type = static_cast<int32_t>(std::min<uint64_t>(payloadType, INT32_MAX));
  const auto size = static_cast<uint32_t>(payloadSize);  // at most the bytes left
  PCCBitstream payload(bitstream.getCurrentData(), size);
  const bool ok = seiPayload(payload, syntax, nalUnitType, type, payloadSize, seiList);
  bitstream.advance(size);
  return ok;
}

bool PCCBitstreamReader::seiPayload(PCCBitstream& payload, PCCHighLevelSyntax& /*syntax*/, int32_t nalUnitType,
                                    int32_t payloadType, uint64_t payloadSize, SEIList& seiList) {
  SEI* sei = seiList.createMessage(nalUnitType, payloadType);
  const SeiPayloadHandler* handler = findSeiPayloadHandler(nalUnitType, payloadType);
  if (handler == nullptr) {
    // createMessage has said why. A payload type the decoder does not know is
    // ignored; an SEI message outside the SEI NAL unit types fails the unit.
    return !isDefinedSeiPayloadType(payloadType);
  }
  // Each message is held to a budget of its own payload's size, whatever the
  // messages before it took.
  m_seiBudget = SeiPayloadBudget(seiMessageBudgetFor(payloadSize));
  const SeiPayloadContext context{payloadSize, seiList};
  const bool kept = handler->parse(*this, payload, sei, context);
  if (moreDataInPayload(payload)) {
    payloadExtensionPresent();  // never true: no extension data is read
    payload.readByteAlignment();
  }
  // A payload read past its size is truncated: its message is dropped like
  // one its parser refused.
  if (!kept || payload.overrun()) {
    PCC_TRACE("SEI message of payload type %d dropped%s\n", payloadType,
              payload.overrun() ? ": the payload is truncated" : "");
    seiList.removeMessage(nalUnitType, sei);
  }
  return true;
}

bool PCCBitstreamReader::payloadExtensionPresent() {
  PCC_TRACEW(L"%s \n", "payloadExtensionPresent");
  return false;
}

}  // namespace pcc
