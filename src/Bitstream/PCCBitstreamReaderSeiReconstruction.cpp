// Payload parsers of the reconstruction-control SEI messages.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <string>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSeiReconstruction.h"
#include "Bitstream/PCCTrace.h"
#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

namespace {

// A zero-terminated text of 8-bit characters read from the current bit position
// (the text need not start on a byte boundary). Past the end of the data the
// reader delivers zero bits, which end the text.
std::string readBitAlignedString(FieldReader& in) {
  std::string text;
  for (uint32_t c = in.u(8); c != 0; c = in.u(8)) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// Bits an instance of occupancy synthesis or geometry smoothing carries at
// least: its index and its cancel flag.
constexpr uint64_t MIN_BITS_PER_INSTANCE_UPDATE = 8 + 1;

// The walk shared by occupancy synthesis and geometry smoothing: instances by
// position, each naming the instance index whose settings it updates.
// readParameters reads what method type 1 carries.
// The positions and the instances the payload names come from the payload's
// budget. False when the message is dropped.
template <class Message, class ReadParameters>
bool readInstanceUpdates(FieldReader& in, Message& sei, SeiPayloadBudget& budget, const char* payload,
                         ReadParameters readParameters) {
  sei.setPersistenceFlag(in.flag());
  sei.setResetFlag(in.flag());
  sei.setInstancesUpdated(in.u(8));
  // Instances the bits left cannot hold would read past the payload, which
  // drops the message anyway: it is dropped before they are allocated.
  if (!in.countFits(sei.getInstancesUpdated(), MIN_BITS_PER_INSTANCE_UPDATE)) {
    return dropSeiMessage(payload, "instances run past the end of the data");
  }
  if (!budget.take(sei.getInstancesUpdated(), sizeof(uint8_t))) {
    return dropSeiMessage(payload, "instances exceed the memory budget");
  }
  sei.allocate();
  for (size_t i = 0; i < sei.getInstancesUpdated(); ++i) {
    const uint32_t k = in.u(8);
    sei.setInstanceIndex(i, k);
    if (!sei.isInstanceNamed(k) && !budget.take(1, SEIInstanceUpdates::BYTES_PER_INSTANCE)) {
      return dropSeiMessage(payload, "instances exceed the memory budget");
    }
    sei.allocateInstance(k);
    sei.setInstanceCancelFlag(k, in.flag());
    if (sei.getInstanceCancelFlag(k)) {
      continue;
    }
    // The method is stored as its low 8 bits and acted on as stored.
    sei.setMethodType(k, in.ueLowBits<uint8_t>());
    if (sei.getMethodType(k) == 1) {
      readParameters(k);
    }
  }
  return in.ok();
}

constexpr const char* CODEC_MAPPING = "component codec mapping";
constexpr const char* ATTRIBUTE_TRANSFORMATION = "attribute transformation params";
constexpr const char* ATTRIBUTE_SMOOTHING_NAME = "attribute smoothing";

// Bits an attribute update carries at least: its index, its dimension and the
// two flags of its first component.
constexpr uint64_t MIN_BITS_PER_ATTRIBUTE_UPDATE = 8 + 8 + 2;
// Bits an attribute of attribute smoothing carries at least: its index, its
// cancel flag and its instance count.
constexpr uint64_t MIN_BITS_PER_SMOOTHED_ATTRIBUTE = 7 + 1 + 8;
// Bits an instance of attribute smoothing carries at least: its index and its
// cancel flag.
constexpr uint64_t MIN_BITS_PER_SMOOTHED_INSTANCE = 8 + 1;
// Bits a codec mapping carries at least: its codec id and the zero that ends
// its text.
constexpr uint64_t MIN_BITS_PER_CODEC_MAPPING = 8 + 8;
// Memory of a codec mapping, its text apart: its codec id by position and the
// entry of the codec id, with the spare capacity of a growing table. A text
// takes a byte for each 8 bits of the payload.
constexpr uint64_t BYTES_PER_CODEC_MAPPING = sizeof(uint8_t) + 2 * sizeof(EntriesByIndex<std::string>::Slot);

}  // namespace

bool PCCBitstreamReader::componentCodecMapping(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIComponentCodecMapping>(message);
  sei.setComponentCodecCancelFlag(in.flag());
  if (sei.getComponentCodecCancelFlag()) {
    // A cancelled mapping holds no entries, so its count says none.
    sei.setCodecMappingsCount(0);
    return in.ok();
  }
  // A coded 255 (256 mappings) wraps to 0 in the 8-bit count: no mappings.
  sei.setCodecMappingsCount(in.u(8) + 1);
  // Mappings the bits left cannot hold would read past the payload, which
  // drops the message anyway: it is dropped before they are allocated.
  if (!in.countFits(sei.getCodecMappingsCount(), MIN_BITS_PER_CODEC_MAPPING)) {
    return dropSeiMessage(CODEC_MAPPING, "mappings run past the end of the data");
  }
  if (!m_seiBudget.take(sei.getCodecMappingsCount(), BYTES_PER_CODEC_MAPPING)) {
    return dropSeiMessage(CODEC_MAPPING, "mappings exceed the memory budget");
  }
  sei.allocate();
  for (size_t i = 0; i < sei.getCodecMappingsCount(); ++i) {
    const uint8_t codecId = static_cast<uint8_t>(in.u(8));
    sei.setCodecId(i, codecId);
    sei.setCodec4cc(codecId, readBitAlignedString(in));
  }
  return in.ok();
}

bool PCCBitstreamReader::attributeTransformationParams(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIAttributeTransformationParams>(message);
  sei.setCancelFlag(in.flag());
  if (sei.getCancelFlag()) {
    return in.ok();
  }
  const uint32_t updates = in.ue();
  if (updates > uint32_t(INT32_MAX)) {
    return dropSeiMessage(ATTRIBUTE_TRANSFORMATION, "attribute update count does not fit its field");
  }
  if (!in.countFits(updates, MIN_BITS_PER_ATTRIBUTE_UPDATE)) {
    return dropSeiMessage(ATTRIBUTE_TRANSFORMATION, "attribute updates run past the end of the data");
  }
  // The updates, the attributes they name and the components those have all
  // come from the payload's budget.
  SeiPayloadBudget& budget = m_seiBudget;
  if (!budget.take(updates, sizeof(uint8_t))) {
    return dropSeiMessage(ATTRIBUTE_TRANSFORMATION, "attribute updates exceed the memory budget");
  }
  sei.setNumAttributeUpdates(static_cast<int32_t>(updates));
  sei.allocate();
  for (size_t j = 0; j < updates; ++j) {
    const uint8_t a = static_cast<uint8_t>(in.u(8));
    sei.setAttributeIdx(j, a);
    if (!sei.isAttributeNamed(a) && !budget.take(1, SEIAttributeTransformationParams::BYTES_PER_ATTRIBUTE)) {
      return dropSeiMessage(ATTRIBUTE_TRANSFORMATION, "attributes exceed the memory budget");
    }
    sei.setDimensionMinus1(a, in.u(8));
    if (!budget.grow(sei.getNumComponents(a), size_t(sei.getDimensionMinus1(a)) + 1,
                     SEIAttributeTransformationParams::BYTES_PER_COMPONENT)) {
      return dropSeiMessage(ATTRIBUTE_TRANSFORMATION, "attribute components exceed the memory budget");
    }
    sei.allocate(a);
    for (size_t i = 0; i <= sei.getDimensionMinus1(a); ++i) {
      sei.setScaleParamsEnabledFlag(a, i, in.flag());
      sei.setOffsetParamsEnabledFlag(a, i, in.flag());
      if (sei.getScaleParamsEnabledFlag(a, i)) {
        sei.setAttributeScale(a, i, in.u(32));
      }
      if (sei.getOffsetParamsEnabledFlag(a, i)) {
        sei.setAttributeOffset(a, i, in.i(32));
      }
    }
  }
  sei.setPersistenceFlag(in.flag());
  return in.ok();
}

bool PCCBitstreamReader::occupancySynthesis(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIOccupancySynthesis>(message);
  return readInstanceUpdates(in, sei, m_seiBudget, "occupancy synthesis", [&](uint32_t k) {
    sei.setPbfLog2ThresholdMinus1(k, in.u(2));
    sei.setPbfPassesCountMinus1(k, in.u(2));
    sei.setPbfFilterSizeMinus1(k, in.u(3));
  });
}

bool PCCBitstreamReader::geometrySmoothing(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIGeometrySmoothing>(message);
  return readInstanceUpdates(in, sei, m_seiBudget, "geometry smoothing", [&](uint32_t k) {
    sei.setFilterEomPointsFlag(k, in.flag());
    sei.setGridSizeMinus2(k, in.u(7));
    sei.setThreshold(k, in.u(8));
  });
}

bool PCCBitstreamReader::attributeSmoothing(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIAttributeSmoothing>(message);
  sei.setPersistenceFlag(in.flag());
  sei.setResetFlag(in.flag());
  // The count keeps the low 8 bits of its ue(v); that count drives the loop,
  // and each attribute reads at least its index, cancel flag and instance count.
  sei.setNumAttributesUpdated(in.ueLowBits<uint8_t>());
  if (!in.countFits(sei.getNumAttributesUpdated(), MIN_BITS_PER_SMOOTHED_ATTRIBUTE)) {
    return dropSeiMessage(ATTRIBUTE_SMOOTHING_NAME, "attributes run past the end of the data");
  }
  // The attributes and instances the payload names, and the instance lists
  // by position, come from the payload's budget.
  SeiPayloadBudget& budget = m_seiBudget;
  if (!budget.take(sei.getNumAttributesUpdated(), sizeof(uint8_t))) {
    return dropSeiMessage(ATTRIBUTE_SMOOTHING_NAME, "attributes exceed the memory budget");
  }
  sei.allocate();
  for (size_t j = 0; j < sei.getNumAttributesUpdated(); ++j) {
    const uint32_t k = in.u(7);
    sei.setAttributeIdx(j, k);
    if (!sei.isAttributeNamed(k) && !budget.take(1, SEIAttributeSmoothing::BYTES_PER_ATTRIBUTE)) {
      return dropSeiMessage(ATTRIBUTE_SMOOTHING_NAME, "attributes exceed the memory budget");
    }
    sei.allocateAttribute(k);
    // A cancelled attribute is read in full all the same.
    sei.setAttributeSmoothingCancelFlag(k, in.flag());
    sei.setInstancesUpdated(k, in.u(8));
    // Instances the bits left cannot hold would read past the payload, which
    // drops the message anyway: it is dropped before they are allocated.
    if (!in.countFits(sei.getInstancesUpdated(k), MIN_BITS_PER_SMOOTHED_INSTANCE)) {
      return dropSeiMessage(ATTRIBUTE_SMOOTHING_NAME, "instances run past the end of the data");
    }
    for (size_t i = 0; i < sei.getInstancesUpdated(k); ++i) {
      const uint32_t m = in.u(8);
      // Instance m of attribute k gets an entry of its own; the slot counts
      // only record how far the indices reach.
      if (!budget.grow(sei.getNumInstancePositions(k), sei.getInstancesUpdated(k), sizeof(uint8_t)) ||
          (!sei.isInstanceNamed(k, m) && !budget.take(1, SEIAttributeSmoothing::BYTES_PER_INSTANCE))) {
        return dropSeiMessage(ATTRIBUTE_SMOOTHING_NAME, "instances exceed the memory budget");
      }
      sei.allocate(size_t(k) + 1, size_t(m) + 1);
      sei.setInstanceIndex(k, i, m);
      sei.setInstanceCancelFlag(k, m, in.flag());
      if (sei.getInstanceCancelFlag(k, m)) {
        continue;
      }
      sei.setMethodType(k, m, in.ueLowBits<uint8_t>());
      // Any method other than 0 carries parameters.
      if (sei.getMethodType(k, m) != 0) {
        sei.setFilterEomPointsFlag(k, m, in.flag());
        sei.setGridSizeMinus2(k, m, in.u(5));
        sei.setThreshold(k, m, in.u(8));
        sei.setThresholdVariation(k, m, in.u(8));
        sei.setThresholdDifference(k, m, in.u(8));
      }
    }
  }
  return in.ok();
}

uint64_t PCCBitstreamReader::payloadBytesAvailable(const PCCBitstream& bitstream, uint64_t count) {
  // With fewer than 8 held bits, the bits left divided by 8 are the whole bytes
  // from the byte position on.
  return std::min<uint64_t>(count, bitstream.getNumBitsLeft() / 8);
}

void PCCBitstreamReader::readPayloadBytes(PCCBitstream& bitstream, uint64_t count, std::vector<uint8_t>& bytes) {
  FieldReader in(bitstream);
  const uint64_t n = payloadBytesAvailable(bitstream, count);
  if (n < count) {
    PCC_TRACE("SEI payload: %llu bytes asked, %llu left in the data\n", static_cast<unsigned long long>(count),
              static_cast<unsigned long long>(n));
  }
  bytes.resize(n);
  for (auto& byte : bytes) {
    byte = in.byte();
  }
}

bool PCCBitstreamReader::reservedMessage(PCCBitstream& bitstream, SEI& message, uint64_t payloadSize) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIReservedSeiMessage>(message);
  readPayloadBytes(bitstream, payloadSize, sei.getPayload());
  return in.ok();
}

}  // namespace pcc
