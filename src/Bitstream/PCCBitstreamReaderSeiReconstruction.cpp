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

// The walk shared by occupancy synthesis and geometry smoothing: instances by
// position, each naming the instance index whose settings it updates.
// readParameters reads what method type 1 carries.
template <class Message, class ReadParameters>
void readInstanceUpdates(FieldReader& in, Message& sei, ReadParameters readParameters) {
  sei.setPersistenceFlag(in.flag());
  sei.setResetFlag(in.flag());
  sei.setInstancesUpdated(in.u(8));
  sei.allocate();
  for (size_t i = 0; i < sei.getInstancesUpdated(); ++i) {
    const uint32_t k = in.u(8);
    sei.setInstanceIndex(i, k);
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
}

constexpr const char* ATTRIBUTE_TRANSFORMATION = "attribute transformation params";
constexpr const char* ATTRIBUTE_SMOOTHING_NAME = "attribute smoothing";

// Bits an attribute update carries at least: its index, its dimension and the
// two flags of its first component.
constexpr uint64_t MIN_BITS_PER_ATTRIBUTE_UPDATE = 8 + 8 + 2;
// Bits an attribute of attribute smoothing carries at least: its index, its
// cancel flag and its instance count.
constexpr uint64_t MIN_BITS_PER_SMOOTHED_ATTRIBUTE = 7 + 1 + 8;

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
  // The 256 attribute slots are the syntax's own bound (8-bit indices); the
  // updates and the components they size come from the payload's budget.
  SeiPayloadBudget& budget = m_seiBudget;
  if (!budget.take(updates, sizeof(uint8_t))) {
    return dropSeiMessage(ATTRIBUTE_TRANSFORMATION, "attribute updates exceed the memory budget");
  }
  sei.setNumAttributeUpdates(static_cast<int32_t>(updates));
  sei.allocate();
  for (size_t j = 0; j < updates; ++j) {
    const uint8_t a = static_cast<uint8_t>(in.u(8));
    sei.setAttributeIdx(j, a);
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
  readInstanceUpdates(in, sei, [&](uint32_t k) {
    sei.setPbfLog2ThresholdMinus1(k, in.u(2));
    sei.setPbfPassesCountMinus1(k, in.u(2));
    sei.setPbfFilterSizeMinus1(k, in.u(3));
  });
  return in.ok();
}

bool PCCBitstreamReader::geometrySmoothing(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIGeometrySmoothing>(message);
  readInstanceUpdates(in, sei, [&](uint32_t k) {
    sei.setFilterEomPointsFlag(k, in.flag());
    sei.setGridSizeMinus2(k, in.u(7));
    sei.setThreshold(k, in.u(8));
  });
  return in.ok();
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
  sei.allocate();
  for (size_t j = 0; j < sei.getNumAttributesUpdated(); ++j) {
    const uint32_t k = in.u(7);
    sei.setAttributeIdx(j, k);
    sei.allocateAttribute(k);
    // A cancelled attribute is read in full all the same.
    sei.setAttributeSmoothingCancelFlag(k, in.flag());
    sei.setInstancesUpdated(k, in.u(8));
    for (size_t i = 0; i < sei.getInstancesUpdated(k); ++i) {
      const uint32_t m = in.u(8);
      // The attribute slots (7-bit indices) and attribute k's instance slots
      // (8-bit indices) grow within the bounds of their index fields.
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
