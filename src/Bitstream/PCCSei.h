#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Bitstream/AtlasNalUnitType.h"

namespace pcc {

// SEI payload types (payloadType as in the stream). 20..63 and 69 upwards are undefined.
enum SeiPayloadType : int32_t {
  BUFFERING_PERIOD = 0,
  ATLAS_FRAME_TIMING = 1,
  FILLER_PAYLOAD = 2,
  USER_DATA_REGISTERED_ITUT_T35 = 3,
  USER_DATA_UNREGISTERED = 4,
  RECOVERY_POINT = 5,
  NO_RECONSTRUCTION = 6,
  TIME_CODE = 7,
  SEI_MANIFEST = 8,
  SEI_PREFIX_INDICATION = 9,
  ACTIVE_SUB_BITSTREAMS = 10,
  COMPONENT_CODEC_MAPPING = 11,
  SCENE_OBJECT_INFORMATION = 12,
  OBJECT_LABEL_INFORMATION = 13,
  PATCH_INFORMATION = 14,
  VOLUMETRIC_RECTANGLE_INFORMATION = 15,
  ATLAS_INFORMATION = 16,
  VIEWPORT_CAMERA_PARAMETERS = 17,
  VIEWPORT_POSITION = 18,
  DECODED_ATLAS_INFORMATION_HASH = 19,
  ATTRIBUTE_TRANSFORMATION_PARAMS = 64,
  OCCUPANCY_SYNTHESIS = 65,
  GEOMETRY_SMOOTHING = 66,
  ATTRIBUTE_SMOOTHING = 67,
  RESERVED_SEI_MESSAGE = 68,
};

// Memory one SEI message may take for the lists its payload sizes by counts
// and by the indices it carries: SEI_MESSAGE_MEMORY_BASE plus
// SEI_MEMORY_PER_PAYLOAD_BYTE per byte of its own payload, and never more than
// SEI_PAYLOAD_MEMORY_BUDGET. Each message has a budget of its own, so a message
// is never refused for the messages before it, and the messages of a unit
// together stay within a multiple of the unit's bytes. The message object is
// not counted: tables by an index the payload carries hold only the indices the
// payload names, so a message's fixed size is small. A message that would need
// more is dropped (the message, not the unit).
constexpr size_t SEI_PAYLOAD_MEMORY_BUDGET = size_t(16) << 20;
constexpr size_t SEI_MESSAGE_MEMORY_BASE = size_t(2) << 10;
constexpr size_t SEI_MEMORY_PER_PAYLOAD_BYTE = 256;

// Base of the SEI message classes, one subclass per payload type.
class SEI {
 public:
  SEI() = default;
  virtual ~SEI() = default;
  virtual SeiPayloadType getPayloadType() const = 0;
};

using SEIMessages = std::vector<std::shared_ptr<SEI>>;

// The SEI messages of one atlas tile layer, prefix (NAL types 43, 45) and
// suffix (44, 46) apart, in arrival order. Copies share the messages.
class SEIList {
 public:
  SEIList() = default;

  // Makes the message of a payload read from an SEI NAL unit and appends it to
  // the list of the unit's kind: the payload type's class where the type has
  // syntax in that kind, else a reserved message. Returns the message, owned
  // by the list; null when nothing is appended: for the filler payload, and
  // after "SEI payload type not supported \n" (undefined payload type) or
  // "Nal unit type of SEI not correct\n" (a NAL unit type other than 43 to
  // 46) on standard error. The payload type is checked first.
  SEI* createMessage(int32_t nalUnitType, int32_t payloadType);
  // Takes message out of the list of the NAL unit type's kind (for a message
  // whose payload turned out unusable); false when that list does not hold it.
  bool removeMessage(int32_t nalUnitType, const SEI* message);

  // First message of the payload type in the prefix list (NAL type 43 or 45)
  // or else the suffix list; null when there is none.
  SEI* findMessage(int32_t nalUnitType, int32_t payloadType) const;
  SEI* getMessage(int32_t nalUnitType, int32_t payloadType) const { return findMessage(nalUnitType, payloadType); }
  // False for NAL types other than 43 to 46.
  bool seiIsPresent(int32_t nalUnitType, int32_t payloadType) const;

  SEIMessages& getSeiPrefix() { return m_seiPrefix; }
  SEIMessages& getSeiSuffix() { return m_seiSuffix; }
  const SEIMessages& getSeiPrefix() const { return m_seiPrefix; }
  const SEIMessages& getSeiSuffix() const { return m_seiSuffix; }
  void setSeiPrefix(const SEIMessages& messages) { m_seiPrefix = messages; }

 private:
  SEIMessages m_seiPrefix;
  SEIMessages m_seiSuffix;
};

inline bool isPrefixSeiNalUnit(int32_t nalUnitType) {
  return nalUnitType == NAL_PREFIX_NSEI || nalUnitType == NAL_PREFIX_ESEI;
}

inline bool isSuffixSeiNalUnit(int32_t nalUnitType) {
  return nalUnitType == NAL_SUFFIX_NSEI || nalUnitType == NAL_SUFFIX_ESEI;
}

}  // namespace pcc
