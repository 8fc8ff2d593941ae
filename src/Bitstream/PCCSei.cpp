#include "Bitstream/PCCSei.h"

namespace pcc {

namespace {

SEI* firstOfType(const SEIMessages& messages, int32_t payloadType) {
  for (const auto& message : messages) {
    if (message->getPayloadType() == payloadType) {
      return message.get();
    }
  }
  return nullptr;
}

}  // namespace

SEI* SEIList::findMessage(int32_t nalUnitType, int32_t payloadType) const {
  return firstOfType(isPrefixSeiNalUnit(nalUnitType) ? m_seiPrefix : m_seiSuffix, payloadType);
}

bool SEIList::seiIsPresent(int32_t nalUnitType, int32_t payloadType) const {
  if (isPrefixSeiNalUnit(nalUnitType)) {
    return firstOfType(m_seiPrefix, payloadType) != nullptr;
  }
  if (isSuffixSeiNalUnit(nalUnitType)) {
    return firstOfType(m_seiSuffix, payloadType) != nullptr;
  }
  return false;
}

}  // namespace pcc
