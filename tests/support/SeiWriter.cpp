/*
 * Writes SEI payloads bit by bit and wraps them into messages. A payload writer returns its bits
 * unaligned, because the message needs the exact bit count to work out the size and decide on
 * alignment. The smoothing and synthesis payloads share one pattern: persistence and reset flags,
 * a count, then entries that stop early when cancelled.
 */
#include "SeiWriter.h"

#include <cassert>

namespace pcc::test {

namespace {

// The bits of from, appended to to.
void appendBits(BitWriter& to, const BitWriter& from) {
  const std::vector<uint8_t>& bytes = from.data();
  const uint64_t wholeBytes = from.bitCount() / 8;
  for (uint64_t i = 0; i < wholeBytes; ++i) {
    to.byte(bytes[i]);
  }
  const uint32_t rest = static_cast<uint32_t>(from.bitCount() % 8);
  if (rest != 0) {
    // The leftover bits sit at the top of the last byte: with 3 left, 0xA0 >> 5 gives 5, written
    // as 101.
    to.u(bytes[wholeBytes] >> (8 - rest), rest);
  }
}

}  // namespace

BitWriter& seiField(BitWriter& writer, uint64_t value) {
  for (; value >= 0xFF; value -= 0xFF) {
    writer.byte(0xFF);
  }
  return writer.byte(static_cast<uint8_t>(value));
}

// Rounds up to whole bytes: 29 bits take 4.
uint64_t seiPayloadSize(const BitWriter& payload) { return (payload.bitCount() + 7) / 8; }

std::vector<uint8_t> seiMessage(uint64_t payloadType, const BitWriter& payload, std::optional<uint64_t> declaredSize) {
  BitWriter writer;
  seiField(writer, payloadType);
  // A declared size changes only this field; the payload's bits are written in full either way.
  seiField(writer, declaredSize.value_or(seiPayloadSize(payload)));
  appendBits(writer, payload);
  if (!writer.byteAligned()) {
    writer.byteAlignment();
  }
  writer.rbspTrailingBits();
  return writer.take();
}

BitWriter componentCodecMappingPayload(const ComponentCodecMappingFields& fields) {
  BitWriter writer;
  writer.flag(fields.cancel);
  if (fields.cancel) {
    return writer;
  }
  assert(!fields.mappings.empty() && fields.mappings.size() <= 256);
  // Coding the count minus 1 lets 256 mappings fit in 8 bits, but an empty list would wrap around,
  // hence the assert.
  writer.u(fields.mappings.size() - 1, 8);
  for (const CodecMapping& mapping : fields.mappings) {
    // The first string starts at bit 17 (1 + 8 + 8), so its characters straddle byte boundaries.
    writer.u(mapping.codecId, 8).st(mapping.codec4cc);
  }
  return writer;
}

BitWriter occupancySynthesisPayload(const OccupancySynthesisFields& fields) {
  assert(fields.instances.size() <= 255);
  BitWriter writer;
  writer.flag(fields.persistence).flag(fields.reset).u(fields.instances.size(), 8);
  for (const OccupancySynthesisInstance& instance : fields.instances) {
    writer.u(instance.index, 8).flag(instance.cancel);
    if (instance.cancel) {
      continue;
    }
    writer.ue(instance.methodType);
    // Other method types end after the type itself, with no parameters.
    if (instance.methodType == 1) {
      writer.u(instance.log2ThresholdMinus1, 2).u(instance.passesCountMinus1, 2).u(instance.filterSizeMinus1, 3);
    }
  }
  return writer;
}

BitWriter geometrySmoothingPayload(const GeometrySmoothingFields& fields) {
  assert(fields.instances.size() <= 255);
  BitWriter writer;
  writer.flag(fields.persistence).flag(fields.reset).u(fields.instances.size(), 8);
  for (const GeometrySmoothingInstance& instance : fields.instances) {
    writer.u(instance.index, 8).flag(instance.cancel);
    if (instance.cancel) {
      continue;
    }
    writer.ue(instance.methodType);
    if (instance.methodType == 1) {
      writer.flag(instance.filterEomPoints).u(instance.gridSizeMinus2, 7).u(instance.threshold, 8);
    }
  }
  return writer;
}

BitWriter attributeSmoothingPayload(const AttributeSmoothingFields& fields) {
  assert(fields.attributes.size() <= 255);
  BitWriter writer;
  // The attribute count is an Exp-Golomb code here, unlike the fixed 8 bits of the instance
  // counts.
  writer.flag(fields.persistence).flag(fields.reset).ue(fields.attributes.size());
  for (const AttributeSmoothingAttribute& attribute : fields.attributes) {
    assert(attribute.index < 128 && attribute.instances.size() <= 255);
    // A cancelled attribute still writes its instance count and whatever instances it lists; only
    // an instance's own cancel flag cuts that instance short.
    writer.u(attribute.index, 7).flag(attribute.cancel).u(attribute.instances.size(), 8);
    for (const AttributeSmoothingInstance& instance : attribute.instances) {
      writer.u(instance.index, 8).flag(instance.cancel);
      if (instance.cancel) {
        continue;
      }
      writer.ue(instance.methodType);
      // Tests for nonzero, not for 1 as the other payloads do, so method type 2 also carries these
      // 30 bits.
      if (instance.methodType != 0) {
        writer.flag(instance.filterEomPoints)
            .u(instance.gridSizeMinus2, 5)
            .u(instance.threshold, 8)
            .u(instance.thresholdVariation, 8)
            .u(instance.thresholdDifference, 8);
      }
    }
  }
  return writer;
}

}  // namespace pcc::test
