#pragma once

// The one table of SEI payload types: for each defined type and each NAL kind
// (prefix, suffix), the class of the message to create and the parser that
// fills it. SEIList::createMessage takes the class from it and
// PCCBitstreamReader::seiPayload the parser, so a payload can never be created
// as one class and parsed as another.

#include <cstdint>
#include <memory>

#include "Bitstream/PCCSei.h"

namespace pcc {

class PCCBitstream;
class PCCBitstreamReader;

// What a payload parser may need besides the payload's reader and its message.
struct SeiPayloadContext {
  uint64_t payloadSize = 0;
  // The list the message was appended to (atlas frame timing looks for a
  // buffering period there).
  const SEIList& seiList;
};

// How one payload type is read in one NAL kind.
struct SeiPayloadHandler {
  // Makes the message of the payload; null for the filler, which has none.
  std::shared_ptr<SEI> (*create)();
  // Fills the message (null exactly when create is null); false drops it.
  bool (*parse)(PCCBitstreamReader& reader, PCCBitstream& payload, SEI* sei, const SeiPayloadContext& context);
};

// Payload types 0 to 19 and 64 to 68.
bool isDefinedSeiPayloadType(int32_t payloadType);

// The handler of a payload type in the kind of an SEI NAL unit type (43, 45
// prefix; 44, 46 suffix): the class of the type where it has syntax in that
// kind, else the reserved message. Null for an undefined payload type or a
// NAL unit type other than 43 to 46.
const SeiPayloadHandler* findSeiPayloadHandler(int32_t nalUnitType, int32_t payloadType);

}  // namespace pcc
