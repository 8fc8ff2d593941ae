/*
 * Creates, finds and removes SEI messages in two lists, chosen by whether the NAL unit type is
 * prefix or suffix. Creation goes through the payload handler table, and lookups scan in arrival
 * order, so the earliest message of a type wins.
 */
#include "Bitstream/PCCSei.h"

#include <algorithm>
#include <iterator>

#include "Bitstream/PCCMessage.h"
#include "Bitstream/PCCSeiPayloadTable.h"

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

SEI* SEIList::createMessage(int32_t nalUnitType, int32_t payloadType) {
  if (!isDefinedSeiPayloadType(payloadType)) {
    printStderr("SEI payload type not supported \n");
    return nullptr;
  }
  const SeiPayloadHandler* handler = findSeiPayloadHandler(nalUnitType, payloadType);
  if (handler == nullptr) {
    printStderr("Nal unit type of SEI not correct\n");
    return nullptr;
  }
  if (handler->create == nullptr) {
    return nullptr;  // the filler payload has no message
  }
  // Other NAL unit types were turned away with the missing handler, so not prefix means suffix
  // here.
  SEIMessages& messages = isPrefixSeiNalUnit(nalUnitType) ? m_seiPrefix : m_seiSuffix;
  messages.push_back(handler->create());
  // The pointer survives later appends, because growth moves the shared pointers and not the
  // messages.
  return messages.back().get();
}

bool SEIList::removeMessage(int32_t nalUnitType, const SEI* message) {
  SEIMessages* messages = isPrefixSeiNalUnit(nalUnitType)   ? &m_seiPrefix
                          : isSuffixSeiNalUnit(nalUnitType) ? &m_seiSuffix
                                                            : nullptr;
  if (messages == nullptr) {
    return false;
  }
  // The message to take out is usually the one appended last.
  const auto found =
      std::find_if(messages->rbegin(), messages->rend(), [message](const auto& held) { return held.get() == message; });
  if (found == messages->rend()) {
    return false;
  }
  // The base of a reverse iterator lies one past its element, hence the step. For the last of
  // three messages, found.base() is position 3 and the stepped one is 2. Erasing destroys the
  // message unless a copied list still shares it.
  messages->erase(std::next(found).base());
  return true;
}

}  // namespace pcc
