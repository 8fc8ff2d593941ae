// The object behind a handle: create flags, worker count, the group loop
// (through fake parse and decode steps) and the frame record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Decoder/DecoderInstance.h"
#include "FakeGroups.h"
#include "Platform/ProcessorCount.h"
#include "V3CStreamBuilder.h"
#include "brellix.h"

namespace pcc::test {
namespace {

// Checks DecoderInstance directly and, for the worker count, through a handle from BRLX_Create.
// The group loop tests build units, push them through FakeGroups::run and then drain getFrame,
// which returns 0 for each frame and 6 once none is left. The fake marks its frames by point count
// and coordinates, so a test can tell which group and which frame it was handed. The frame record
// tests skip decoding: they fill a PCCPointSet and compare what the static fillFrame writes, byte
// gaps included. The worker count test swaps a process-wide function and puts the old one back.
DecoderInstance* instanceOf(BRLX_Handle handle) { return reinterpret_cast<DecoderInstance*>(handle); }

TEST(DecoderInstance, CreateFlagsSetTheStartCodeOptionsFromBitNineAndAreKeptWhole) {
  struct Case {
    uint32_t flags;
    bool startCodes;
  };
  // 0x20F has bit 9 (0x200) among others and turns the options on; 0xFFFFFDFF has every bit except
  // that one and must leave them off.
  for (const Case& c : {Case{0, false}, Case{0x200, true}, Case{0x20F, true}, Case{0xFFFFFDFF, false},
                        Case{0xFFFFFFFF, true}}) {
    DecoderInstance instance;
    instance.setCreateFlags(c.flags);
    const PCCDecoderOptions& options = instance.getOptions();
    EXPECT_EQ(options.m_createFlags, c.flags);
    EXPECT_EQ(options.m_convertOccupancyToStartCodes, c.startCodes) << std::hex << c.flags;
    EXPECT_EQ(options.m_convertGeometryToStartCodes, c.startCodes) << std::hex << c.flags;
    EXPECT_EQ(options.m_convertAttributeToStartCodes, c.startCodes) << std::hex << c.flags;
    EXPECT_FALSE(options.keepIntermediateFiles);
  }
}

TEST(DecoderInstance, MembersStartAtTheirInitialValues) {
  // Built on storage full of non-zero bytes: nothing relies on zero-filled memory.
  alignas(DecoderInstance) static unsigned char storage[sizeof(DecoderInstance)];
  std::memset(storage, 0xA5, sizeof(storage));
  auto* instance = new (storage) DecoderInstance();
  EXPECT_EQ(instance->getWorkerThreadCount(), 8);
  EXPECT_EQ(instance->getNextFrameIndex(), 0u);
  EXPECT_EQ(instance->getFramesReady(), 0);
  BRLX_Frame frame{};
  // 6 means no frame to hand out, here because nothing has been decoded yet.
  EXPECT_EQ(instance->getFrame(frame), 6);
  // The object was built in static storage with placement new, so its destructor is called by
  // hand; delete would try to free memory that never came from the heap.
  instance->~DecoderInstance();
}

// fakeProcessorCount takes no argument, so each case passes its processor count through this
// variable.
uint32_t g_fakeProcessors = 0;
uint32_t fakeProcessorCount() { return g_fakeProcessors; }

TEST(DecoderInstance, WorkerCountFollowsTheRequestAndTheProcessorCount) {
  struct Case {
    int32_t requested;
    uint32_t processors;
    int32_t expected;
  };
  const ProcessorCountFunction previous = setProcessorCountFunction(&fakeProcessorCount);
  // A request of 0 or below means one worker per processor, capped at 32: 0 on 48 processors gives
  // 32, on 4 gives 4. A positive request ignores the processor count and meets only the cap, so
  // 100 on 4 processors still gives 32.
  for (const Case& c : {Case{0, 48, 32}, Case{-1, 48, 32}, Case{1, 48, 1}, Case{100, 4, 32}, Case{0, 4, 4},
                        Case{3, 48, 3}, Case{0, 1, 1}}) {
    // Must be set before BRLX_Create, which turns the request into a thread count.
    g_fakeProcessors = c.processors;
    BRLX_Handle handle = nullptr;
    ASSERT_EQ(BRLX_Create(&handle, 0, c.requested), 0);
    DecoderInstance* instance = instanceOf(handle);
    EXPECT_EQ(instance->getWorkerThreadCount(), c.expected) << c.requested << " on " << c.processors;
    // 1 means no pool at all.
    EXPECT_EQ(instance->getDecoder().getWorkers() != nullptr, c.expected > 1) << c.requested;
    EXPECT_EQ(BRLX_Destroy(&handle), 0);
  }
  setProcessorCountFunction(previous);
}

// ---- Group loop -------------------------------------------------------------

struct LoopUnit {
  // Passed to fakeUnit; a unit of type VPS after an earlier one starts a new group.
  uint32_t type;
  bool failParse = false;
};

struct GroupLoopCase {
  std::string name;
  std::vector<LoopUnit> units;
  std::vector<uint32_t> framesPerGroup;
  // Counted from 0; -1 lets every decode succeed.
  int failDecodeOfGroup;
  // What the run returns: 0 for success, 1 when a group fails to decode, 4 when a unit fails to
  // parse.
  int32_t expected;
  // Includes the decode that fails: with two groups and a failure in group 1, the count is 2.
  uint32_t decodeCalls;
  int handedGroup;  // the group whose frames are handed out; -1 none
};

class GroupLoop : public testing::TestWithParam<GroupLoopCase> {};

TEST_P(GroupLoop, DecodesEachGroupAndHandsOutTheLastOneOnlyWhenItDecoded) {
  const GroupLoopCase& c = GetParam();
  V3CStreamBuilder builder(3);
  for (const LoopUnit& unit : c.units) {
    builder.rawUnit(fakeUnit(unit.type, unit.failParse));
  }
  std::vector<uint8_t> bytes;
  const BRLX_Bitstream record = recordOf(builder, bytes);
  FakeGroups fake;
  fake.framesPerGroup = c.framesPerGroup;
  fake.failDecodeOfGroup = c.failDecodeOfGroup;

  auto instance = std::make_unique<DecoderInstance>();
  EXPECT_EQ(fake.run(*instance, &record), c.expected);
  EXPECT_EQ(fake.decodeCalls, c.decodeCalls);
  // Every group starts from cleared syntax lists: the decode sees its own
  // parameter set only.
  for (size_t count : fake.vpsCountAtDecode) {
    // 0 is allowed too, since a group may hold no parameter set at all. A count of 2 would mean
    // that the previous group's set was still there.
    EXPECT_LE(count, 1u);
  }

  BRLX_Frame frame{};
  uint32_t handed = 0;
  while (instance->getFrame(frame) == 0) {
    // Stops a case that expects no frames before -1 is compared with positions.
    ASSERT_GE(c.handedGroup, 0);
    // Fake frame f has f + 1 points, so the point count shows that frames come in order from 0. A
    // mismatch ends the test before the loop reads positions.
    ASSERT_EQ(frame.pointCount, handed + 1);
    for (uint32_t p = 0; p < frame.pointCount; ++p) {
      // The fake stores the group in x and the frame index in y of each point.
      EXPECT_EQ(frame.positions[3 * p], c.handedGroup);
      EXPECT_EQ(frame.positions[3 * p + 1], int16_t(handed));
    }
    ++handed;
  }
  EXPECT_EQ(handed, c.handedGroup < 0 ? 0u : c.framesPerGroup[size_t(c.handedGroup)]);
  // The loop ended on a non-zero result; asking again must still give 6.
  EXPECT_EQ(instance->getFrame(frame), 6);
}

constexpr uint32_t VPS = 0;
constexpr uint32_t AD = 1;
constexpr uint32_t OVD = 2;
constexpr uint32_t GVD = 3;

// Groups decode one at a time, before the next group's units are parsed. In
// ParseFailureInTheSecondGroup the first group has decoded (1 call) when the bad unit returns 4,
// yet its frames are not handed out. In TwoParameterSetsMakeTwoGroups the second VPS closes group
// 0, and only the 3 frames of group 1 come out.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupLoop,
    testing::Values(
        GroupLoopCase{"OneGroup", {{VPS}, {AD}, {OVD}, {GVD}}, {2}, -1, 0, 1, 0},
        GroupLoopCase{"TwoParameterSetsMakeTwoGroups", {{VPS}, {AD}, {OVD}, {VPS}, {AD}, {GVD}}, {2, 3}, -1, 0, 2, 1},
        GroupLoopCase{"UnitsBeforeTheFirstParameterSetJoinTheFirstGroup", {{AD}, {OVD}, {VPS}, {GVD}}, {2}, -1, 0, 1,
                      0},
        GroupLoopCase{"ThreeGroupsOfParameterSetsAlone", {{VPS}, {VPS}, {VPS}}, {1, 4, 2}, -1, 0, 3, 2},
        GroupLoopCase{"GroupWithoutParameterSetStillGoesToTheDecoder", {{AD}, {OVD}}, {1}, -1, 0, 1, 0},
        GroupLoopCase{"ParseFailureInTheSecondGroup", {{VPS}, {AD}, {VPS}, {AD, true}, {GVD}}, {2, 3}, -1, 4, 1, -1},
        GroupLoopCase{"ParseFailureInTheFirstGroup", {{VPS}, {AD, true}, {VPS}}, {2, 3}, -1, 4, 0, -1},
        GroupLoopCase{"DecodeFailureOfTheLastGroupHandsOutNothing", {{VPS}, {VPS}}, {2, 3}, 1, 1, 2, -1},
        GroupLoopCase{"DecodeFailureOfTheFirstGroupEndsTheCall", {{VPS}, {VPS}}, {2, 3}, 0, 1, 1, -1}),
    [](const testing::TestParamInfo<GroupLoopCase>& info) { return info.param.name; });

TEST(GroupLoop, EveryCallStartsHandingOutAtFrameZero) {
  V3CStreamBuilder builder(2);
  builder.rawUnit(fakeUnit(VPS)).rawUnit(fakeUnit(AD));
  std::vector<uint8_t> bytes;
  const BRLX_Bitstream record = recordOf(builder, bytes);
  FakeGroups fake;
  // The fake keeps counting groups across runs: the first call decodes group 0 with 3 frames, the
  // second group 1 with 2.
  fake.framesPerGroup = {3, 2};
  auto instance = std::make_unique<DecoderInstance>();
  BRLX_Frame frame{};
  ASSERT_EQ(fake.run(*instance, &record), 0);
  ASSERT_EQ(instance->getFrame(frame), 0);
  // Two of three frames are taken, so the next call starts with one left over and the read
  // position at 2. Neither may carry over.
  ASSERT_EQ(instance->getFrame(frame), 0);
  ASSERT_EQ(fake.run(*instance, &record), 0);
  for (uint32_t f = 0; f < 2; ++f) {
    ASSERT_EQ(instance->getFrame(frame), 0);
    EXPECT_EQ(frame.pointCount, f + 1);
    EXPECT_EQ(frame.positions[0], 1);  // the second call's group
  }
  EXPECT_EQ(instance->getFrame(frame), 6);
}

// ---- Frame record ---------------------------------------------------------

struct FillCase {
  std::string name;
  uint32_t points;
  int colorBitDepth;  // -1: no colours
  uint32_t geometryBitDepth;
  // Bytes per point in the colour buffer: 3 for depths up to 8 bits, 6 above that, 0 without
  // colours.
  uint32_t expectedStride;
};

class FillFrame : public testing::TestWithParam<FillCase> {};

TEST_P(FillFrame, WritesEveryFieldAndLeavesTheGapsAlone) {
  const FillCase& c = GetParam();
  PCCPointSet points;
  for (uint32_t i = 0; i < c.points; ++i) {
    points.appendPoint(PCCVec3<int16_t>(int16_t(i), int16_t(2 * i), int16_t(3 * i)));
  }
  points.setGeometryBitDepth(c.geometryBitDepth);
  if (c.colorBitDepth >= 0) {
    points.enableColors();
    for (uint32_t i = 0; i < c.points; ++i) {
      points.setColor16bits(i, PCCVec3<uint16_t>(uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)));
    }
    // The buffer must exist at the wanted bit depth before copyColorsToBuffer fills it from the
    // 16-bit colours.
    ASSERT_TRUE(points.allocateColorBuffer(c.points, uint32_t(c.colorBitDepth)));
    points.copyColorsToBuffer();
  }

  BRLX_Frame frame;
  // Any byte fillFrame does not write keeps 0xAA, which makes the gaps at bytes 12 to 15 and 60 to
  // 63 visible. Clearing the whole record inside fillFrame would fail the check below.
  std::memset(&frame, 0xAA, sizeof(frame));
  DecoderInstance::fillFrame(points, frame);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
  for (size_t gap : {size_t(12), size_t(60)}) {
    for (size_t i = gap; i < gap + 4; ++i) {
      EXPECT_EQ(bytes[i], 0xAA) << "gap byte " << i;
    }
  }
  EXPECT_EQ(frame.recordSize, 104u);
  EXPECT_EQ(frame.reserved0, 0u);
  EXPECT_EQ(frame.pointCount, c.points);
  // The record points into the point set's own storage instead of a copy, so the point set must
  // outlive any use of the frame.
  EXPECT_EQ(frame.positions, reinterpret_cast<const int16_t*>(points.getPositions().data()));
  EXPECT_EQ(frame.positionStride, 6u);
  EXPECT_EQ(frame.colorStride, c.expectedStride);
  EXPECT_EQ(frame.geometryBitDepth, c.geometryBitDepth);
  for (uint32_t word : frame.reservedWords) {
    EXPECT_EQ(word, 0u);
  }
  for (void* pointer : frame.reservedPointers) {
    EXPECT_EQ(pointer, nullptr);
  }
  EXPECT_EQ(frame.fixedWords[0], 1u);
  EXPECT_EQ(frame.fixedWords[1], 1u);
  EXPECT_EQ(frame.fixedWords[2], 1u);
  EXPECT_EQ(frame.fixedWords[3], 2u);
  for (uint32_t i = 0; i < c.points; ++i) {
    EXPECT_EQ(frame.positions[3 * i + 2], int16_t(3 * i));
  }
  // Reached without colours and also for a frame of 0 points that has them enabled.
  if (c.expectedStride == 0) {
    EXPECT_EQ(frame.colors, nullptr);
    return;
  }
  EXPECT_EQ(frame.colorBitDepth, uint32_t(c.colorBitDepth));
  ASSERT_NE(frame.colors, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(frame.colors) % 16, 0u);
  const auto* colors = static_cast<const uint8_t*>(frame.colors);
  for (uint32_t i = 0; i < c.points; ++i) {
    for (uint32_t k = 0; k < 3; ++k) {
      // Wide samples take two bytes, low byte first: point 1, k = 2 is read from bytes 10 and 11
      // and must be 3.
      const uint32_t value = c.expectedStride == 3 ? colors[3 * i + k]
                                                   : uint32_t(colors[6 * i + 2 * k] | colors[6 * i + 2 * k + 1] << 8);
      // Narrow colours keep the low byte and are not scaled. The 300-point case goes past 255 to
      // show it: point 255, k = 1 stores 256, which reads back as 0.
      EXPECT_EQ(value, (i + k) & (c.expectedStride == 3 ? 0xFFu : 0xFFFFu));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FillFrame,
                         testing::Values(FillCase{"NoColours", 5, -1, 10, 0},
                                         FillCase{"EightBitColours", 300, 8, 10, 3},
                                         FillCase{"FiveBitColoursTakeThreeBytes", 4, 5, 9, 3},
                                         FillCase{"TenBitColours", 7, 10, 11, 6},
                                         FillCase{"SixteenBitColours", 3, 16, 16, 6},
                                         FillCase{"EmptyFrameHasNoColours", 0, 8, 10, 0}),
                         [](const testing::TestParamInfo<FillCase>& info) { return info.param.name; });

}  // namespace
}  // namespace pcc::test
