#include "Bitstream/PCCSeiReconstruction.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "BitWriter.h"
#include "SeiParseFixture.h"
#include "SeiWriter.h"

namespace pcc {
namespace {

using test::BitWriter;
using test::parsePayload;

// ---- Component codec mapping (payload 11) -----------------------------------

// Cancel flag 0, two mappings: codec id 1 with "A", codec id 2 with "B". The
// codes start 1 bit past a byte boundary:
//   0 00000001 00000001 01000001 00000000 00000010 01000010 00000000 (57 bits)
// A reader that skipped to the byte boundary before each code would read the
// second codec id from the wrong bits.
TEST(ComponentCodecMapping, HandWrittenCodesAreReadAtTheBitPosition) {
  auto parsed = parsePayload<SEIComponentCodecMapping>({0x00, 0x80, 0xA0, 0x80, 0x01, 0x21, 0x00, 0x00},
                                                        &PCCBitstreamReader::componentCodecMapping);
  ASSERT_TRUE(parsed.kept);
  EXPECT_EQ(parsed.bitsConsumed, 57u);
  EXPECT_EQ(parsed.sei.getComponentCodecCancelFlag(), 0);
  ASSERT_EQ(parsed.sei.getCodecMappingsCount(), 2);
  EXPECT_EQ(parsed.sei.getCodecId(0), 1);
  EXPECT_EQ(parsed.sei.getCodecId(1), 2);
  EXPECT_EQ(parsed.sei.getCodec4cc(1), "A");
  EXPECT_EQ(parsed.sei.getCodec4cc(2), "B");
  EXPECT_EQ(parsed.sei.getCodec4cc(0), "");
}

struct CodecMappingCase {
  const char* name;
  bool cancel;
  uint32_t codedCountMinus1;
  std::vector<std::pair<uint8_t, std::string>> mappings;  // written after the count
  uint8_t expectedCount;
};

void PrintTo(const CodecMappingCase& c, std::ostream* os) { *os << c.name; }

class ComponentCodecMappingTable : public ::testing::TestWithParam<CodecMappingCase> {};

TEST_P(ComponentCodecMappingTable, RoundTrip) {
  const CodecMappingCase& c = GetParam();
  BitWriter writer;
  writer.flag(c.cancel);
  if (!c.cancel) {
    writer.u(c.codedCountMinus1, 8);
    for (const auto& [id, text] : c.mappings) {
      writer.u(id, 8).st(text);
    }
  }
  auto parsed = parsePayload<SEIComponentCodecMapping>(writer.data(), &PCCBitstreamReader::componentCodecMapping);
  ASSERT_TRUE(parsed.kept);
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  EXPECT_EQ(parsed.sei.getComponentCodecCancelFlag(), c.cancel ? 1 : 0);
  ASSERT_EQ(parsed.sei.getCodecMappingsCount(), c.expectedCount);
  std::map<uint8_t, std::string> lastText;
  for (size_t i = 0; i < c.expectedCount; ++i) {
    EXPECT_EQ(parsed.sei.getCodecId(i), c.mappings[i].first) << i;
    lastText[c.mappings[i].first] = c.mappings[i].second;
  }
  for (const auto& [id, text] : lastText) {
    EXPECT_EQ(parsed.sei.getCodec4cc(id), text) << int(id);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ComponentCodecMappingTable,
    ::testing::Values(
        // A cancelled message reads one bit and reports no mappings.
        CodecMappingCase{"Cancelled", true, 0, {}, 0},
        CodecMappingCase{"OneMapping", false, 0, {{1, "hvc1"}}, 1},
        CodecMappingCase{"EmptyCode", false, 0, {{3, ""}}, 1},
        CodecMappingCase{"ThreeMappings", false, 2, {{1, "hvc1"}, {2, "avc1"}, {255, "vvc1"}}, 3},
        // The later text wins and the id is listed twice.
        CodecMappingCase{"SameIdTwice", false, 1, {{5, "abcd"}, {5, "wxyz"}}, 2},
        // 256 mappings do not fit the 8-bit count: none are read.
        CodecMappingCase{"CodedCount255", false, 255, {}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComponentCodecMapping, UnterminatedCodeStopsAtTheEndOfTheDataAndIsDropped) {
  BitWriter writer;
  writer.flag(false).u(0, 8).u(9, 8).bytes({'a', 'b', 'c'});
  auto parsed = parsePayload<SEIComponentCodecMapping>(writer.data(), &PCCBitstreamReader::componentCodecMapping);
  // Read safely up to the end, then dropped: the payload is truncated.
  EXPECT_FALSE(parsed.kept);
  EXPECT_TRUE(parsed.overrun);
  EXPECT_EQ(parsed.sei.getCodec4cc(9), "abc");
}

// ---- Attribute transformation parameters (payload 64) -----------------------

struct Component {
  bool scaleFlag;
  bool offsetFlag;
  uint32_t scale;
  int32_t offset;
};

struct AttributeUpdate {
  uint8_t index;
  std::vector<Component> components;  // dimension minus 1 = size - 1
};

struct TransformationCase {
  const char* name;
  std::vector<AttributeUpdate> updates;
};

void PrintTo(const TransformationCase& c, std::ostream* os) { *os << c.name; }

class AttributeTransformationTable : public ::testing::TestWithParam<TransformationCase> {};

TEST_P(AttributeTransformationTable, RoundTrip) {
  const TransformationCase& c = GetParam();
  BitWriter writer;
  writer.flag(false).ue(c.updates.size());
  for (const AttributeUpdate& update : c.updates) {
    writer.u(update.index, 8).u(update.components.size() - 1, 8);
    for (const Component& comp : update.components) {
      writer.flag(comp.scaleFlag).flag(comp.offsetFlag);
      if (comp.scaleFlag) {
        writer.u(comp.scale, 32);
      }
      if (comp.offsetFlag) {
        writer.i(comp.offset, 32);
      }
    }
  }
  writer.flag(true);  // persistence
  auto parsed =
      parsePayload<SEIAttributeTransformationParams>(writer.data(), &PCCBitstreamReader::attributeTransformationParams);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  EXPECT_EQ(sei.getCancelFlag(), 0);
  ASSERT_EQ(sei.getNumAttributeUpdates(), int32_t(c.updates.size()));
  for (size_t j = 0; j < c.updates.size(); ++j) {
    const AttributeUpdate& update = c.updates[j];
    const uint8_t a = update.index;
    EXPECT_EQ(sei.getAttributeIdx(j), a);
    ASSERT_EQ(sei.getDimensionMinus1(a), update.components.size() - 1);
    for (size_t i = 0; i < update.components.size(); ++i) {
      const Component& comp = update.components[i];
      EXPECT_EQ(sei.getScaleParamsEnabledFlag(a, i), comp.scaleFlag) << j << "/" << i;
      EXPECT_EQ(sei.getOffsetParamsEnabledFlag(a, i), comp.offsetFlag) << j << "/" << i;
      EXPECT_EQ(sei.getAttributeScale(a, i), comp.scaleFlag ? comp.scale : 0u) << j << "/" << i;
      EXPECT_EQ(sei.getAttributeOffset(a, i), comp.offsetFlag ? comp.offset : 0) << j << "/" << i;
    }
  }
  EXPECT_EQ(sei.getPersistenceFlag(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeTransformationTable,
    ::testing::Values(
        TransformationCase{"NoUpdates", {}},
        // Dimension 0: exactly one component.
        TransformationCase{"DimensionZero", {{7, {{true, true, 3, -5}}}}},
        // Every combination of the two flags, with an all-ones scale and offset -1.
        TransformationCase{"AllFlagCombinations",
                           {{2,
                             {{false, false, 11, 12},
                              {false, true, 13, -1},
                              {true, false, 0xFFFFFFFF, 14},
                              {true, true, 0x80000001, INT32_MIN}}}}},
        TransformationCase{"TwoAttributes", {{255, {{true, false, 9, 0}}}, {0, {{false, true, 0, 42}}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AttributeTransformation, CancelledReadsOneBitAndNoPersistenceFlag) {
  BitWriter writer;
  writer.flag(true).flag(true);
  auto parsed =
      parsePayload<SEIAttributeTransformationParams>(writer.data(), &PCCBitstreamReader::attributeTransformationParams);
  ASSERT_TRUE(parsed.kept);
  EXPECT_EQ(parsed.bitsConsumed, 1u);
  EXPECT_EQ(parsed.sei.getCancelFlag(), 1);
  EXPECT_EQ(parsed.sei.getPersistenceFlag(), 0);
}

// An update count the data cannot hold drops the message before anything is
// allocated.
TEST(AttributeTransformation, ImpossibleUpdateCountsDropTheMessage) {
  struct Case {
    uint64_t updates;
    size_t padBytes;
  };
  const Case cases[] = {
      {0xFFFFFFFEull, 16},   // beyond the signed 32-bit count
      {0x80000000ull, 16},   // the first value beyond it
      {1u << 20, 64},        // far more updates than bits
      {20, 44},              // 20 updates need 360 bits: 352 + 9 are left
  };
  for (const Case& c : cases) {
    BitWriter writer;
    writer.flag(false).ue(c.updates).zeroAlign().bytes(std::vector<uint8_t>(c.padBytes, 0));
    auto parsed = parsePayload<SEIAttributeTransformationParams>(writer.data(),
                                                                 &PCCBitstreamReader::attributeTransformationParams);
    EXPECT_FALSE(parsed.kept) << c.updates;
    EXPECT_EQ(parsed.sei.getNumAttributeUpdates(), 0) << c.updates;
  }
}

// Enough data for the updates, but their list would exceed the memory budget.
TEST(AttributeTransformation, UpdateCountBeyondTheMemoryBudgetDropsTheMessage) {
  const uint64_t updates = SEI_PAYLOAD_MEMORY_BUDGET + 1;
  BitWriter writer;
  writer.flag(false).ue(updates).zeroAlign();
  std::vector<uint8_t> bytes = writer.take();
  bytes.resize(bytes.size() + updates * 18 / 8 + 16, 0);
  auto parsed =
      parsePayload<SEIAttributeTransformationParams>(bytes, &PCCBitstreamReader::attributeTransformationParams);
  EXPECT_FALSE(parsed.kept);
}

// ---- Occupancy synthesis (payload 65) ---------------------------------------

// Persistence 1, reset 0, one instance: index 0, not cancelled, method ue 1,
// log2 threshold 1, passes 2, filter size 5:
//   1 0 00000001 00000000 0 010 01 10 101 (29 bits)
TEST(OccupancySynthesis, HandWrittenInstance) {
  auto parsed = parsePayload<SEIOccupancySynthesis>({0x80, 0x40, 0x09, 0xA8}, &PCCBitstreamReader::occupancySynthesis);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  EXPECT_EQ(parsed.bitsConsumed, 29u);
  EXPECT_EQ(sei.getPersistenceFlag(), 1);
  EXPECT_EQ(sei.getResetFlag(), 0);
  ASSERT_EQ(sei.getInstancesUpdated(), 1);
  EXPECT_EQ(sei.getInstanceIndex(0), 0);
  EXPECT_FALSE(sei.getInstanceCancelFlag(0));
  EXPECT_EQ(sei.getMethodType(0), 1);
  EXPECT_EQ(sei.getPbfLog2ThresholdMinus1(0), 1);
  EXPECT_EQ(sei.getPbfPassesCountMinus1(0), 2);
  EXPECT_EQ(sei.getPbfFilterSizeMinus1(0), 5);
}

struct SynthesisInstance {
  uint8_t k;
  bool cancel;
  uint32_t method;          // as coded (ue)
  uint8_t p1, p2, p3;       // written only for a stored method of 1
};

struct SynthesisExpect {
  uint8_t k;
  bool cancel;
  uint8_t method;
  uint8_t p1, p2, p3;
};

struct SynthesisCase {
  const char* name;
  std::vector<SynthesisInstance> instances;
  size_t slots;                          // entries of the lists by instance index
  std::vector<SynthesisExpect> expect;   // state of the slots that matter
};

void PrintTo(const SynthesisCase& c, std::ostream* os) { *os << c.name; }

class OccupancySynthesisTable : public ::testing::TestWithParam<SynthesisCase> {};

TEST_P(OccupancySynthesisTable, RoundTrip) {
  const SynthesisCase& c = GetParam();
  BitWriter writer;
  writer.flag(false).flag(true).u(c.instances.size(), 8);
  for (const SynthesisInstance& in : c.instances) {
    writer.u(in.k, 8).flag(in.cancel);
    if (in.cancel) {
      continue;
    }
    writer.ue(in.method);
    if ((in.method & 0xFF) == 1) {
      writer.u(in.p1, 2).u(in.p2, 2).u(in.p3, 3);
    }
  }
  auto parsed = parsePayload<SEIOccupancySynthesis>(writer.data(), &PCCBitstreamReader::occupancySynthesis);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  EXPECT_EQ(sei.getResetFlag(), 1);
  ASSERT_EQ(sei.getInstancesUpdated(), c.instances.size());
  for (size_t i = 0; i < c.instances.size(); ++i) {
    EXPECT_EQ(sei.getInstanceIndex(i), c.instances[i].k) << i;
  }
  ASSERT_EQ(sei.getNumInstanceSlots(), c.slots);
  for (const SynthesisExpect& e : c.expect) {
    EXPECT_EQ(sei.getInstanceCancelFlag(e.k), e.cancel) << int(e.k);
    EXPECT_EQ(sei.getMethodType(e.k), e.method) << int(e.k);
    EXPECT_EQ(sei.getPbfLog2ThresholdMinus1(e.k), e.p1) << int(e.k);
    EXPECT_EQ(sei.getPbfPassesCountMinus1(e.k), e.p2) << int(e.k);
    EXPECT_EQ(sei.getPbfFilterSizeMinus1(e.k), e.p3) << int(e.k);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OccupancySynthesisTable,
    ::testing::Values(
        SynthesisCase{"NoInstances", {}, 0, {}},
        // Index 5 of a single instance: six entries, entry 5 filled.
        SynthesisCase{"IndexFive", {{5, false, 1, 3, 3, 7}}, 6, {{5, false, 1, 3, 3, 7}, {0, false, 0, 0, 0, 0}}},
        // A cancelled instance reads index and flag only (9 bits).
        SynthesisCase{"Cancelled", {{0, true, 0, 0, 0, 0}, {1, true, 0, 0, 0, 0}}, 2, {{1, true, 0, 0, 0, 0}}},
        // Methods other than 1 read no parameters.
        SynthesisCase{"MethodsZeroAndTwo",
                      {{0, false, 0, 0, 0, 0}, {1, false, 2, 0, 0, 0}},
                      2,
                      {{0, false, 0, 0, 0, 0}, {1, false, 2, 0, 0, 0}}},
        // Falling indices keep what the higher one stored.
        SynthesisCase{"FallingIndices",
                      {{3, false, 1, 1, 2, 3}, {1, false, 1, 3, 0, 4}},
                      4,
                      {{3, false, 1, 1, 2, 3}, {1, false, 1, 3, 0, 4}}},
        // The largest index: 256 entries.
        SynthesisCase{"IndexMax", {{255, false, 1, 3, 3, 7}}, 256, {{255, false, 1, 3, 3, 7}}}),
    [](const auto& info) { return std::string(info.param.name); });

// A payload cut short reads zeros past the end and stays within its lists.
TEST(OccupancySynthesis, TruncatedPayloadIsReadSafelyAndDropped) {
  {  // 255 instances in 6 bits: refused before any is read
    auto parsed = parsePayload<SEIOccupancySynthesis>({0x3F, 0xC0}, &PCCBitstreamReader::occupancySynthesis);
    EXPECT_FALSE(parsed.kept);
    EXPECT_FALSE(parsed.overrun);
    EXPECT_EQ(parsed.sei.getInstancesUpdated(), 255);
    EXPECT_EQ(parsed.sei.getNumInstancesNamed(), 0u);
  }
  {  // two instances that fit, the second one's parameters cut off: read, then dropped
    BitWriter writer;
    writer.flag(false).flag(false).u(2, 8);
    writer.u(200, 8).flag(true);              // instance 200, cancelled
    writer.u(3, 8).flag(false).bits("01");    // instance 3, method 1 (the padding's zero ends its code)
    auto parsed = parsePayload<SEIOccupancySynthesis>(writer.data(), &PCCBitstreamReader::occupancySynthesis);
    EXPECT_FALSE(parsed.kept);
    EXPECT_TRUE(parsed.overrun);
    EXPECT_EQ(parsed.sei.getNumInstanceSlots(), 201u);
    EXPECT_EQ(parsed.sei.getNumInstancesNamed(), 2u);
  }
}

// ---- Geometry smoothing (payload 66) ----------------------------------------

// Persistence 0, reset 1, one instance: index 2, not cancelled, method ue 1, EOM
// flag 1, grid size minus 2 = 85, threshold 200:
//   0 1 00000001 00000010 0 010 1 1010101 11001000 (38 bits)
TEST(GeometrySmoothing, HandWrittenInstance) {
  auto parsed =
      parsePayload<SEIGeometrySmoothing>({0x40, 0x40, 0x8B, 0x57, 0x20}, &PCCBitstreamReader::geometrySmoothing);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  EXPECT_EQ(parsed.bitsConsumed, 38u);
  EXPECT_EQ(sei.getPersistenceFlag(), 0);
  EXPECT_EQ(sei.getResetFlag(), 1);
  ASSERT_EQ(sei.getInstancesUpdated(), 1);
  EXPECT_EQ(sei.getInstanceIndex(0), 2);
  ASSERT_EQ(sei.getNumInstanceSlots(), 3u);
  EXPECT_FALSE(sei.getInstanceCancelFlag(2));
  EXPECT_EQ(sei.getMethodType(2), 1);
  EXPECT_TRUE(sei.getFilterEomPointsFlag(2));
  EXPECT_EQ(sei.getGridSizeMinus2(2), 85);
  EXPECT_EQ(sei.getThreshold(2), 200);
}

TEST(GeometrySmoothing, RoundTripOfEveryBranch) {
  BitWriter writer;
  writer.flag(true).flag(false).u(4, 8);
  writer.u(1, 8).flag(false).ue(1).flag(true).u(127, 7).u(200, 8);  // grid smoothing
  writer.u(0, 8).flag(true);                                        // cancelled
  writer.u(3, 8).flag(false).ue(0);                                  // method 0: nothing more
  writer.u(6, 8).flag(false).ue(1).flag(false).u(5, 7).u(9, 8);
  auto parsed = parsePayload<SEIGeometrySmoothing>(writer.data(), &PCCBitstreamReader::geometrySmoothing);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  EXPECT_EQ(sei.getPersistenceFlag(), 1);
  ASSERT_EQ(sei.getInstancesUpdated(), 4);
  EXPECT_EQ(sei.getInstanceIndex(3), 6);
  ASSERT_EQ(sei.getNumInstanceSlots(), 7u);
  EXPECT_EQ(sei.getMethodType(1), 1);
  EXPECT_TRUE(sei.getFilterEomPointsFlag(1));
  EXPECT_EQ(sei.getGridSizeMinus2(1), 127);
  EXPECT_EQ(sei.getThreshold(1), 200);
  EXPECT_TRUE(sei.getInstanceCancelFlag(0));
  EXPECT_EQ(sei.getMethodType(3), 0);
  EXPECT_EQ(sei.getThreshold(3), 0);
  EXPECT_FALSE(sei.getFilterEomPointsFlag(6));
  EXPECT_EQ(sei.getGridSizeMinus2(6), 5);
  EXPECT_EQ(sei.getThreshold(6), 9);
}

// ---- Attribute smoothing (payload 67) ---------------------------------------

// Persistence 1, reset 1, one attribute (ue 1): index 5, not cancelled, one
// instance: index 0, not cancelled, method ue 1, EOM 1, grid size minus 2 = 6,
// thresholds 0x10, 0x20, 0x30:
//   1 1 010 0000101 0 00000001 00000000 0 010 1 00110 00010000 00100000 00110000 (63 bits)
TEST(AttributeSmoothing, HandWrittenAttribute) {
  auto parsed = parsePayload<SEIAttributeSmoothing>({0xD0, 0x50, 0x08, 0x01, 0x4C, 0x20, 0x40, 0x60},
                                                    &PCCBitstreamReader::attributeSmoothing);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  EXPECT_EQ(parsed.bitsConsumed, 63u);
  EXPECT_EQ(sei.getPersistenceFlag(), 1);
  EXPECT_EQ(sei.getResetFlag(), 1);
  ASSERT_EQ(sei.getNumAttributesUpdated(), 1);
  ASSERT_EQ(sei.getAttributeIdx(0), 5);
  EXPECT_FALSE(sei.getAttributeSmoothingCancelFlag(5));
  ASSERT_EQ(sei.getInstancesUpdated(5), 1);
  EXPECT_EQ(sei.getInstanceIndex(5, 0), 0);
  EXPECT_EQ(sei.getNumAttributeSlots(), 6u);
  EXPECT_EQ(sei.getInstanceCancelFlag(5, 0), 0);
  EXPECT_EQ(sei.getMethodType(5, 0), 1);
  EXPECT_EQ(sei.getFilterEomPointsFlag(5, 0), 1);
  EXPECT_EQ(sei.getGridSizeMinus2(5, 0), 6);
  EXPECT_EQ(sei.getThreshold(5, 0), 0x10);
  EXPECT_EQ(sei.getThresholdVariation(5, 0), 0x20);
  EXPECT_EQ(sei.getThresholdDifference(5, 0), 0x30);
}

struct SmoothingInstance {
  uint8_t m;
  bool cancel;
  uint8_t method;
  uint8_t eom, grid, threshold, variation, difference;
};

struct SmoothingAttribute {
  uint8_t k;
  bool cancel;
  std::vector<SmoothingInstance> instances;
};

// The payload bits of attributes; codedCount is written as the ue count.
BitWriter writeAttributeSmoothing(uint32_t codedCount, const std::vector<SmoothingAttribute>& attributes) {
  BitWriter writer;
  writer.flag(false).flag(false).ue(codedCount);
  for (const SmoothingAttribute& attribute : attributes) {
    writer.u(attribute.k, 7).flag(attribute.cancel).u(attribute.instances.size(), 8);
    for (const SmoothingInstance& in : attribute.instances) {
      writer.u(in.m, 8).flag(in.cancel);
      if (in.cancel) {
        continue;
      }
      writer.ue(in.method);
      if (in.method != 0) {
        writer.flag(in.eom).u(in.grid, 5).u(in.threshold, 8).u(in.variation, 8).u(in.difference, 8);
      }
    }
  }
  return writer;
}

struct SmoothingCase {
  const char* name;
  uint32_t codedCount;
  std::vector<SmoothingAttribute> attributes;  // those the parser reads
  size_t attributeSlots;
};

void PrintTo(const SmoothingCase& c, std::ostream* os) { *os << c.name; }

class AttributeSmoothingTable : public ::testing::TestWithParam<SmoothingCase> {};

// Every value read is stored at its attribute and instance index; a later update
// of the same entry replaces it, a cancelled instance changes only its flag.
TEST_P(AttributeSmoothingTable, RoundTrip) {
  const SmoothingCase& c = GetParam();
  const BitWriter writer = writeAttributeSmoothing(c.codedCount, c.attributes);
  auto parsed = parsePayload<SEIAttributeSmoothing>(writer.data(), &PCCBitstreamReader::attributeSmoothing);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  ASSERT_EQ(sei.getNumAttributesUpdated(), c.attributes.size());
  EXPECT_EQ(sei.getNumAttributeSlots(), c.attributeSlots);

  std::map<uint8_t, const SmoothingAttribute*> lastAttribute;
  std::map<std::pair<uint8_t, uint8_t>, SmoothingInstance> lastValues;
  for (size_t j = 0; j < c.attributes.size(); ++j) {
    const SmoothingAttribute& attribute = c.attributes[j];
    EXPECT_EQ(sei.getAttributeIdx(j), attribute.k) << j;
    lastAttribute[attribute.k] = &attribute;
    for (const SmoothingInstance& in : attribute.instances) {
      const SmoothingInstance unset{in.m, false, 0, 0, 0, 0, 0, 0};
      SmoothingInstance& entry = lastValues.try_emplace({attribute.k, in.m}, unset).first->second;
      if (in.cancel) {
        entry.cancel = true;
      } else {
        entry = in;
      }
    }
  }
  for (const auto& [k, attribute] : lastAttribute) {
    EXPECT_EQ(sei.getAttributeSmoothingCancelFlag(k), attribute->cancel) << int(k);
    ASSERT_EQ(sei.getInstancesUpdated(k), attribute->instances.size()) << int(k);
    for (size_t i = 0; i < attribute->instances.size(); ++i) {
      EXPECT_EQ(sei.getInstanceIndex(k, i), attribute->instances[i].m) << int(k) << "/" << i;
    }
  }
  for (const auto& [key, in] : lastValues) {
    const auto [k, m] = key;
    EXPECT_EQ(sei.getInstanceCancelFlag(k, m), in.cancel ? 1 : 0) << int(k) << "/" << int(m);
    EXPECT_EQ(sei.getMethodType(k, m), in.method) << int(k) << "/" << int(m);
    EXPECT_EQ(sei.getFilterEomPointsFlag(k, m), in.eom) << int(k) << "/" << int(m);
    EXPECT_EQ(sei.getGridSizeMinus2(k, m), in.grid) << int(k) << "/" << int(m);
    EXPECT_EQ(sei.getThreshold(k, m), in.threshold) << int(k) << "/" << int(m);
    EXPECT_EQ(sei.getThresholdVariation(k, m), in.variation) << int(k) << "/" << int(m);
    EXPECT_EQ(sei.getThresholdDifference(k, m), in.difference) << int(k) << "/" << int(m);
  }
}

const SmoothingInstance GRID_A{3, false, 1, 1, 7, 1, 2, 3};
const SmoothingInstance GRID_B{1, false, 1, 0, 31, 255, 128, 64};

INSTANTIATE_TEST_SUITE_P(
    Cases, AttributeSmoothingTable,
    ::testing::Values(
        SmoothingCase{"NoAttributes", 0, {}, 0},
        // Instance 3 keeps its values when instance 1 is read after it.
        SmoothingCase{"FallingInstanceIndices", 1, {{2, false, {GRID_A, GRID_B}}}, 3},
        // Any non-zero method carries parameters.
        SmoothingCase{"MethodTwoReadsParameters", 1, {{0, false, {{0, false, 2, 1, 9, 8, 7, 6}}}}, 1},
        // A cancelled attribute still has its instances read.
        SmoothingCase{"CancelledAttributeIsReadInFull", 2, {{4, true, {GRID_A, GRID_B}}, {1, false, {GRID_A}}}, 5},
        // A cancelled instance reads its index and flag only; method 0 nothing more.
        SmoothingCase{"CancelledAndMethodZeroInstances",
                      1,
                      {{0, false, {{2, true, 0, 0, 0, 0, 0, 0}, {0, false, 0, 0, 0, 0, 0, 0}}}},
                      1},
        // The largest attribute index: 128 attribute slots.
        SmoothingCase{"AttributeIndex127", 1, {{127, false, {{255, false, 1, 1, 2, 3, 4, 5}}}}, 128},
        // The same attribute twice: the second update replaces the first where it writes.
        SmoothingCase{
            "SameAttributeTwice", 2, {{6, false, {GRID_A, GRID_B}}, {6, true, {{3, true, 0, 0, 0, 0, 0, 0}}}}, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// ue(v) values into 8-bit fields keep their low 8 bits and the message is
// kept; what follows is read as the stored value says (a method of 257 is
// method 1 and carries its parameters, 256 is method 0 and carries none; an
// attribute count of 257 reads one attribute). Every case is read to its last
// bit, so a parser that read by the decoded value would consume other bits.
constexpr uint32_t WIDE_UE_VALUES[] = {1, 255, 256, 257, 0x1FF};

TEST(ReconstructionSei, UeValuesIntoEightBitFieldsKeepTheirLowBits) {
  for (const uint32_t value : WIDE_UE_VALUES) {
    SCOPED_TRACE(value);
    const uint8_t stored = static_cast<uint8_t>(value);
    {  // occupancy synthesis: instance 4's method type
      BitWriter w;
      w.flag(false).flag(true).u(1, 8).u(4, 8).flag(false).ue(value);
      if (stored == 1) {
        w.u(2, 2).u(1, 2).u(6, 3);
      }
      const auto parsed = parsePayload<SEIOccupancySynthesis>(w.data(), &PCCBitstreamReader::occupancySynthesis);
      ASSERT_TRUE(parsed.kept);
      EXPECT_EQ(parsed.bitsConsumed, w.bitCount());
      EXPECT_EQ(parsed.sei.getMethodType(4), stored);
      EXPECT_EQ(parsed.sei.getPbfFilterSizeMinus1(4), stored == 1 ? 6 : 0);
    }
    {  // geometry smoothing: instance 4's method type
      BitWriter w;
      w.flag(false).flag(true).u(1, 8).u(4, 8).flag(false).ue(value);
      if (stored == 1) {
        w.flag(true).u(5, 7).u(9, 8);
      }
      const auto parsed = parsePayload<SEIGeometrySmoothing>(w.data(), &PCCBitstreamReader::geometrySmoothing);
      ASSERT_TRUE(parsed.kept);
      EXPECT_EQ(parsed.bitsConsumed, w.bitCount());
      EXPECT_EQ(parsed.sei.getMethodType(4), stored);
      EXPECT_EQ(parsed.sei.getThreshold(4), stored == 1 ? 9 : 0);
    }
    {  // attribute smoothing: the method type of attribute 9's instance 3
      BitWriter w;
      w.flag(false).flag(false).ue(1).u(9, 7).flag(false).u(1, 8).u(3, 8).flag(false).ue(value);
      if (stored != 0) {
        w.flag(true).u(4, 5).u(10, 8).u(20, 8).u(30, 8);
      }
      const auto parsed = parsePayload<SEIAttributeSmoothing>(w.data(), &PCCBitstreamReader::attributeSmoothing);
      ASSERT_TRUE(parsed.kept);
      EXPECT_EQ(parsed.bitsConsumed, w.bitCount());
      EXPECT_EQ(parsed.sei.getMethodType(9, 3), stored);
      EXPECT_EQ(parsed.sei.getThresholdDifference(9, 3), stored != 0 ? 30 : 0);
    }
    {  // attribute smoothing: the attribute count drives the loop as stored
      std::vector<SmoothingAttribute> attributes;
      for (uint32_t j = 0; j < stored; ++j) {
        attributes.push_back({static_cast<uint8_t>(j % 128), false, {}});
      }
      const BitWriter w = writeAttributeSmoothing(value, attributes);
      const auto parsed = parsePayload<SEIAttributeSmoothing>(w.data(), &PCCBitstreamReader::attributeSmoothing);
      ASSERT_TRUE(parsed.kept);
      EXPECT_EQ(parsed.bitsConsumed, w.bitCount());
      EXPECT_EQ(parsed.sei.getNumAttributesUpdated(), stored);
    }
  }
}

// The stored attribute count, not the coded one, is checked against the bits
// left: a count of 257 needs the bits of one attribute, and fails without them.
TEST(AttributeSmoothing, StoredAttributeCountMustFitTheBitsLeft) {
  BitWriter w;
  w.flag(false).flag(false).ue(257).u(3, 7);  // one attribute, cut after its index
  const auto parsed = parsePayload<SEIAttributeSmoothing>(w.data(), &PCCBitstreamReader::attributeSmoothing);
  EXPECT_FALSE(parsed.kept);
  EXPECT_FALSE(parsed.overrun);  // refused before the loop
  EXPECT_EQ(parsed.sei.getNumAttributeSlots(), 0u);
}

// The decoder's walk over a parsed message only meets indices its lists hold.
TEST(AttributeSmoothing, DecoderWalkStaysInsideTheLists) {
  const BitWriter writer = writeAttributeSmoothing(3, {{9, false, {GRID_A}}, {2, false, {}}, {9, false, {GRID_B}}});
  auto parsed = parsePayload<SEIAttributeSmoothing>(writer.data(), &PCCBitstreamReader::attributeSmoothing);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  for (size_t j = 0; j < sei.getNumAttributesUpdated(); ++j) {
    const uint8_t k = sei.getAttributeIdx(j);
    ASSERT_LT(k, sei.getNumAttributeSlots());
    for (size_t i = 0; i < sei.getInstancesUpdated(k); ++i) {
      ASSERT_LT(sei.getInstanceIndex(k, i), sei.getNumInstanceSlots(k));
    }
  }
  EXPECT_EQ(sei.getInstanceIndex(9, 0), GRID_B.m);
  EXPECT_EQ(sei.getThreshold(9, GRID_A.m), GRID_A.threshold);
}

TEST(AttributeSmoothing, TruncatedPayloadIsReadSafelyAndDropped) {
  {  // more attributes than the bits left: refused before any is read
    BitWriter writer;
    writer.flag(false).flag(false).ue(255).u(127, 7).flag(false).u(255, 8);
    auto parsed = parsePayload<SEIAttributeSmoothing>(writer.data(), &PCCBitstreamReader::attributeSmoothing);
    EXPECT_FALSE(parsed.kept);
    EXPECT_EQ(parsed.sei.getNumAttributeSlots(), 0u);
  }
  {  // one attribute whose 255 instances are cut off: refused before any is read
    BitWriter writer;
    writer.flag(false).flag(false).ue(1).u(127, 7).flag(false).u(255, 8).u(7, 8);
    auto parsed = parsePayload<SEIAttributeSmoothing>(writer.data(), &PCCBitstreamReader::attributeSmoothing);
    EXPECT_FALSE(parsed.kept);
    EXPECT_FALSE(parsed.overrun);
    EXPECT_EQ(parsed.sei.getInstancesUpdated(127), 255);
    EXPECT_EQ(parsed.sei.getNumAttributeSlots(), 0u);
    EXPECT_EQ(parsed.sei.getNumInstancesNamed(127), 0u);
  }
  {  // 255 instances that fit, the last one's parameters cut off: read, then dropped
    BitWriter writer;
    writer.flag(false).flag(false).ue(1).u(127, 7).flag(false).u(255, 8);
    for (int i = 0; i < 254; ++i) {
      writer.u(7, 8).flag(true);  // cancelled
    }
    writer.u(7, 8).flag(false).bits("01");  // method 1 (the padding's zero ends its code)
    auto parsed = parsePayload<SEIAttributeSmoothing>(writer.data(), &PCCBitstreamReader::attributeSmoothing);
    EXPECT_FALSE(parsed.kept);
    EXPECT_TRUE(parsed.overrun);
    EXPECT_EQ(parsed.sei.getNumAttributeSlots(), 128u);
    EXPECT_EQ(parsed.sei.getNumInstanceSlots(127), 8u);
  }
}

// ---- Tables by index ------------------------------------------------------------

// A message holds entries only for the indices its payload names, at the top
// of their fields here; every other index reads as the defaults, and the slot
// counts reach as far as the lists by index did.
TEST(ReconstructionSeiTables, HoldOnlyTheIndicesThePayloadNames) {
  {
    const BitWriter payload = test::componentCodecMappingPayload({.mappings = {{.codecId = 255, .codec4cc = "hvc1"}}});
    const auto parsed =
        parsePayload<SEIComponentCodecMapping>(payload.data(), &PCCBitstreamReader::componentCodecMapping);
    ASSERT_TRUE(parsed.kept);
    EXPECT_EQ(parsed.sei.getNumCodec4cc(), 1u);
    EXPECT_EQ(parsed.sei.getCodec4cc(255), "hvc1");
    EXPECT_EQ(parsed.sei.getCodec4cc(254), "");
  }
  {
    BitWriter payload;
    payload.flag(false).ue(1).u(255, 8).u(0, 8).flag(true).flag(true).u(9, 32).i(-3, 32).flag(false);
    const auto parsed = parsePayload<SEIAttributeTransformationParams>(
        payload.data(), &PCCBitstreamReader::attributeTransformationParams);
    ASSERT_TRUE(parsed.kept);
    const auto& sei = parsed.sei;
    EXPECT_EQ(sei.getNumAttributesNamed(), 1u);
    EXPECT_EQ(sei.getNumComponents(255), 1u);
    EXPECT_EQ(sei.getAttributeScale(255, 0), 9u);
    EXPECT_EQ(sei.getAttributeOffset(255, 0), -3);
    EXPECT_EQ(sei.getDimensionMinus1(0), 0);
    EXPECT_EQ(sei.getNumComponents(0), 0u);
    EXPECT_FALSE(sei.getScaleParamsEnabledFlag(0, 0));
  }
  {
    const BitWriter payload = test::occupancySynthesisPayload({.instances = {{.index = 255, .filterSizeMinus1 = 4}}});
    const auto parsed = parsePayload<SEIOccupancySynthesis>(payload.data(), &PCCBitstreamReader::occupancySynthesis);
    ASSERT_TRUE(parsed.kept);
    const auto& sei = parsed.sei;
    EXPECT_EQ(sei.getNumInstancesNamed(), 1u);
    EXPECT_EQ(sei.getNumInstanceSlots(), 256u);
    EXPECT_EQ(sei.getPbfFilterSizeMinus1(255), 4);
    EXPECT_EQ(sei.getMethodType(254), 0);
    EXPECT_FALSE(sei.getInstanceCancelFlag(0));
  }
  {
    const BitWriter payload = test::attributeSmoothingPayload(
        {.attributes = {{.index = 127, .instances = {{.index = 255, .threshold = 5}, {.index = 3, .cancel = true}}}}});
    const auto parsed = parsePayload<SEIAttributeSmoothing>(payload.data(), &PCCBitstreamReader::attributeSmoothing);
    ASSERT_TRUE(parsed.kept);
    const auto& sei = parsed.sei;
    EXPECT_EQ(sei.getNumAttributesNamed(), 1u);
    EXPECT_EQ(sei.getNumAttributeSlots(), 128u);
    EXPECT_EQ(sei.getNumInstancesNamed(127), 2u);
    EXPECT_EQ(sei.getNumInstanceSlots(127), 256u);
    EXPECT_EQ(sei.getThreshold(127, 255), 5);
    EXPECT_EQ(sei.getInstanceCancelFlag(127, 3), 1);
    EXPECT_EQ(sei.getMethodType(127, 4), 0);
    EXPECT_EQ(sei.getNumInstanceSlots(126), 0u);
    EXPECT_EQ(sei.getInstancesUpdated(126), 0);
    EXPECT_FALSE(sei.getAttributeSmoothingCancelFlag(0));
  }
}

// ---- Reserved message (payload 68) ------------------------------------------

TEST(ReservedMessage, HoldsThePayloadBytesUpToTheEndOfTheData) {
  struct Case {
    std::vector<uint8_t> data;
    uint64_t payloadSize;
    std::vector<uint8_t> expected;
  };
  const Case cases[] = {
      {{0xAB}, 0, {}},
      {{0x01, 0x02, 0x03, 0x04}, 3, {0x01, 0x02, 0x03}},
      {{0x01, 0x02, 0x03, 0x04}, 10, {0x01, 0x02, 0x03, 0x04}},
      {{0x05, 0x06}, UINT64_MAX, {0x05, 0x06}},
      {{}, 1000, {}},
  };
  for (const Case& c : cases) {
    auto parsed = parsePayload<SEIReservedSeiMessage>(
        c.data, test::withPayloadSize(&PCCBitstreamReader::reservedMessage, c.payloadSize));
    ASSERT_TRUE(parsed.kept);
    EXPECT_EQ(parsed.sei.getPayload(), c.expected) << c.payloadSize;
    EXPECT_EQ(parsed.bitsConsumed, 8 * c.expected.size()) << c.payloadSize;
    EXPECT_FALSE(parsed.overrun) << c.payloadSize;
    EXPECT_EQ(parsed.sei.getPayloadType(), RESERVED_SEI_MESSAGE);
  }
}

// ---- Truncation ---------------------------------------------------------------

// Every proper prefix of a payload of each kind parses without a sanitizer
// report, whatever the parser answers.
TEST(ReconstructionSeiPayloads, EveryTruncationParsesSafely) {
  test::parseEveryPrefix<SEIComponentCodecMapping>(&PCCBitstreamReader::componentCodecMapping,
                                                   {0x00, 0x80, 0xA0, 0x80, 0x01, 0x21, 0x00, 0x00});
  test::parseEveryPrefix<SEIOccupancySynthesis>(&PCCBitstreamReader::occupancySynthesis, {0x80, 0x40, 0x09, 0xA8});
  test::parseEveryPrefix<SEIGeometrySmoothing>(&PCCBitstreamReader::geometrySmoothing,
                                               {0x40, 0x40, 0x8B, 0x57, 0x20});
  test::parseEveryPrefix<SEIAttributeSmoothing>(&PCCBitstreamReader::attributeSmoothing,
                                                {0xD0, 0x50, 0x08, 0x01, 0x4C, 0x20, 0x40, 0x60});
  BitWriter transformation;
  transformation.flag(false).ue(2).u(3, 8).u(1, 8).bits("11").u(7, 32).i(-7, 32).bits("01").i(9, 32);
  transformation.u(200, 8).u(0, 8).bits("10").u(1, 32).flag(true);
  test::parseEveryPrefix<SEIAttributeTransformationParams>(&PCCBitstreamReader::attributeTransformationParams,
                                                           transformation.data());
  for (size_t n = 0; n < 8; ++n) {
    const std::vector<uint8_t> bytes(n, 0xEE);
    EXPECT_EQ(parsePayload<SEIReservedSeiMessage>(bytes, test::withPayloadSize(&PCCBitstreamReader::reservedMessage, 8))
                  .sei.getPayload()
                  .size(),
              n);
  }
}

}  // namespace
}  // namespace pcc
