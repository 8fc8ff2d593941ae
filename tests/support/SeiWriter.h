#pragma once

// Test-side writer of SEI NAL unit payloads: what follows the two-byte NAL unit
// header of an SEI NAL unit (types 43 to 46), so a stream builder adds an SEI
// NAL unit with one line:
//
//   BitWriter payload = test::occupancySynthesisPayload({.instances = {{.index = 0, .methodType = 1}}});
//   std::vector<uint8_t> rbsp = test::seiMessage(65, payload);  // 41 04 80 40 08 04 80
//
// plus writers of the payloads the decoder reads (types 11, 65, 66 and 67)
// from plain field structs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BitWriter.h"

namespace pcc::test {

// A payload type or size as the SEI message codes it: one 0xFF byte per 255,
// then the rest (0xFF 0x05 for 260, 0xFF 0x00 for 255).
BitWriter& seiField(BitWriter& writer, uint64_t value);

// One sei_message() and the rbsp trailing bits: payload type, payload size,
// the payload's bits, the payload alignment (a 1 and zeros, only when the
// payload ends inside a byte) and the trailing bits (0x80). The payload size
// is the payload's bytes, alignment included, unless declaredSize is given
// (for sizes that do not match the payload).
std::vector<uint8_t> seiMessage(uint64_t payloadType, const BitWriter& payload,
                                std::optional<uint64_t> declaredSize = std::nullopt);

// Bytes the payload takes in the message, alignment included.
uint64_t seiPayloadSize(const BitWriter& payload);

// ---- Payload 11: component codec mapping -------------------------------------

struct CodecMapping {
  uint8_t codecId = 0;
  std::string codec4cc;  // written as 8-bit characters and a zero byte, from the current bit
};

struct ComponentCodecMappingFields {
  bool cancel = false;
  std::vector<CodecMapping> mappings;  // 1 to 256 unless cancel (the count is coded minus 1 in 8 bits)
};

BitWriter componentCodecMappingPayload(const ComponentCodecMappingFields& fields);

// ---- Payload 65: occupancy synthesis -----------------------------------------

struct OccupancySynthesisInstance {
  uint8_t index = 0;
  bool cancel = false;
  uint8_t methodType = 1;  // 1: patch border filtering, with the three values below
  uint8_t log2ThresholdMinus1 = 0;  // u(2)
  uint8_t passesCountMinus1 = 0;    // u(2)
  uint8_t filterSizeMinus1 = 0;     // u(3)
};

struct OccupancySynthesisFields {
  bool persistence = true;
  bool reset = false;
  std::vector<OccupancySynthesisInstance> instances;  // at most 255
};

BitWriter occupancySynthesisPayload(const OccupancySynthesisFields& fields);

// ---- Payload 66: geometry smoothing ------------------------------------------

struct GeometrySmoothingInstance {
  uint8_t index = 0;
  bool cancel = false;
  uint8_t methodType = 1;  // 1: grid smoothing, with the three values below
  bool filterEomPoints = false;
  uint8_t gridSizeMinus2 = 0;  // u(7)
  uint8_t threshold = 0;       // u(8)
};

struct GeometrySmoothingFields {
  bool persistence = true;
  bool reset = false;
  std::vector<GeometrySmoothingInstance> instances;  // at most 255
};

BitWriter geometrySmoothingPayload(const GeometrySmoothingFields& fields);

// ---- Payload 67: attribute smoothing -----------------------------------------

struct AttributeSmoothingInstance {
  uint8_t index = 0;
  bool cancel = false;
  uint8_t methodType = 1;  // any value but 0 carries the five values below
  bool filterEomPoints = false;
  uint8_t gridSizeMinus2 = 0;  // u(5)
  uint8_t threshold = 0;
  uint8_t thresholdVariation = 0;
  uint8_t thresholdDifference = 0;
};

struct AttributeSmoothingAttribute {
  uint8_t index = 0;  // u(7)
  bool cancel = false;
  std::vector<AttributeSmoothingInstance> instances;  // at most 255
};

struct AttributeSmoothingFields {
  bool persistence = true;
  bool reset = false;
  std::vector<AttributeSmoothingAttribute> attributes;  // at most 255
};

BitWriter attributeSmoothingPayload(const AttributeSmoothingFields& fields);

}  // namespace pcc::test
