// The four exported functions at the edges of their arguments, and the frames
// a failed or empty call leaves fetchable.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AllocationMeter.h"
#include "Decoder/DecoderInstance.h"
#include "Decoder/ThreadWorker.h"
#include "FakeGroups.h"
#include "V3CStreamBuilder.h"
#include "brellix.h"

namespace pcc::test {
namespace {

// A handle whose instance holds one decoded group of three frames, of which
// the first has been fetched.
class ExportedFunctions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(BRLX_Create(&m_handle, 0, 1), 0);
    V3CStreamBuilder builder(2);
    builder.rawUnit(fakeUnit(V3C_VPS)).rawUnit(fakeUnit(V3C_AD));
    const BRLX_Bitstream record = recordOf(builder, m_groupBytes);
    m_fake.framesPerGroup = {3};
    ASSERT_EQ(m_fake.run(*reinterpret_cast<DecoderInstance*>(m_handle), &record), 0);
    BRLX_Frame frame{};
    ASSERT_EQ(BRLX_GetFrame(m_handle, &frame), 0);
    ASSERT_EQ(frame.pointCount, 1u);
  }
  void TearDown() override {
    if (m_handle != nullptr) {
      EXPECT_EQ(BRLX_Destroy(&m_handle), 0);
    }
  }
  // Fetches what is left: the point counts of the frames.
  std::vector<uint32_t> fetchRest() {
    std::vector<uint32_t> counts;
    BRLX_Frame frame{};
    while (BRLX_GetFrame(m_handle, &frame) == 0) {
      counts.push_back(frame.pointCount);
    }
    return counts;
  }

  BRLX_Handle m_handle = nullptr;
  std::vector<uint8_t> m_groupBytes;
  FakeGroups m_fake;
};

// Calls that leave the previous frames where fetching stopped: frames 1 and 2
// of the group remain.
struct KeptCase {
  std::string name;
  std::function<int32_t(BRLX_Handle)> call;
  int32_t expected;
};

class KeepsPreviousFrames : public ExportedFunctions, public testing::WithParamInterface<KeptCase> {};

// Three well-formed fake units behind 2-byte size fields.
std::vector<uint8_t>& threeUnits() {
  static std::vector<uint8_t> bytes = [] {
    V3CStreamBuilder builder(2);
    builder.rawUnit(fakeUnit(V3C_VPS)).rawUnit(fakeUnit(V3C_AD)).rawUnit(fakeUnit(V3C_OVD));
    return builder.bytes();
  }();
  return bytes;
}

BRLX_Bitstream threeUnitRecord(uint16_t precision, uint16_t count) {
  BRLX_Bitstream record{};
  record.unitSizePrecision = precision;
  record.unitCount = count;
  record.size = static_cast<uint32_t>(threeUnits().size());
  record.data = threeUnits().data();
  return record;
}

// A decode of the three units with the record's precision and count, and the
// record changed as given.
std::function<int32_t(BRLX_Handle)> decodeChanged(uint16_t precision, uint16_t count,
                                                  std::function<void(BRLX_Bitstream&)> change = {}) {
  return [=](BRLX_Handle h) {
    BRLX_Bitstream record = threeUnitRecord(precision, count);
    if (change) {
      change(record);
    }
    return BRLX_DecodeFrames(h, &record);
  };
}

TEST_P(KeepsPreviousFrames, AndFetchingGoesOnFromWhereItStopped) {
  EXPECT_EQ(GetParam().call(m_handle), GetParam().expected);
  EXPECT_EQ(fetchRest(), (std::vector<uint32_t>{2, 3}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepsPreviousFrames,
    testing::Values(
        KeptCase{"NullRecord", [](BRLX_Handle h) { return BRLX_DecodeFrames(h, nullptr); }, 0},
        KeptCase{"NullData", decodeChanged(2, 3, [](BRLX_Bitstream& r) { r.data = nullptr; }), 0},
        KeptCase{"SizeZero", decodeChanged(2, 3, [](BRLX_Bitstream& r) { r.size = 0; }), 0},
        KeptCase{"OneUnitFewerThanAnnounced", decodeChanged(2, 4), 4},
        KeptCase{"OneUnitMoreThanAnnounced", decodeChanged(2, 2), 4},
        KeptCase{"NoUnitAnnounced", decodeChanged(2, 0), 4},
        KeptCase{"SizeFieldOfZeroBytes", decodeChanged(0, 3), 4},
        KeptCase{"SizeFieldOfNineBytes", decodeChanged(9, 3), 4},
        KeptCase{"WrongSizeFieldWidth", decodeChanged(3, 3), 4},
        // Refused before a byte is read: the buffer is far smaller.
        KeptCase{"BufferOfTwoGigabytes", decodeChanged(2, 3, [](BRLX_Bitstream& r) { r.size = 0x80000000u; }), 4},
        KeptCase{"BufferOfFourGigabytesLessOne", decodeChanged(2, 3, [](BRLX_Bitstream& r) { r.size = 0xFFFFFFFFu; }),
                 4},
        KeptCase{"DecodeWithNullHandle",
                 [](BRLX_Handle) {
                   const BRLX_Bitstream record = threeUnitRecord(2, 3);
                   return BRLX_DecodeFrames(nullptr, &record);
                 },
                 1},
        KeptCase{"GetFrameWithNullRecord", [](BRLX_Handle h) { return BRLX_GetFrame(h, nullptr); }, 1},
        KeptCase{"GetFrameWithNullHandle",
                 [](BRLX_Handle) {
                   BRLX_Frame frame;
                   std::memset(&frame, 0xAA, sizeof(frame));
                   const int32_t result = BRLX_GetFrame(nullptr, &frame);
                   // Only the point count is written.
                   const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
                   for (size_t i = 0; i < sizeof(frame); ++i) {
                     if ((i < 8 || i >= 12) && bytes[i] != 0xAA) {
                       return -1;
                     }
                   }
                   return frame.pointCount == 0 ? result : -2;
                 },
                 1},
        KeptCase{"DestroyWithNullPointer", [](BRLX_Handle) { return BRLX_Destroy(nullptr); }, 1},
        KeptCase{"DestroyOfANullHandle",
                 [](BRLX_Handle) {
                   BRLX_Handle none = nullptr;
                   return BRLX_Destroy(&none);
                 },
                 1}),
    [](const testing::TestParamInfo<KeptCase>& info) { return info.param.name; });

TEST_F(ExportedFunctions, AFailedCutDecodesNothing) {
  const BRLX_Bitstream record = threeUnitRecord(2, 4);
  EXPECT_EQ(m_fake.run(*reinterpret_cast<DecoderInstance*>(m_handle), &record), 4);
  EXPECT_EQ(m_fake.decodeCalls, 1u);  // the set-up's group only
  EXPECT_EQ(m_fake.parsedTypes.size(), 2u);
}

TEST(ExportedFunctionsWithoutFrames, GetFrameRightAfterCreateGivesSixAndPointCountZero) {
  BRLX_Handle handle = nullptr;
  ASSERT_EQ(BRLX_Create(&handle, 0, 1), 0);
  BRLX_Frame frame;
  std::memset(&frame, 0xAA, sizeof(frame));
  EXPECT_EQ(BRLX_GetFrame(handle, &frame), 6);
  EXPECT_EQ(frame.pointCount, 0u);
  EXPECT_EQ(frame.recordSize, 0xAAAAAAAAu);
  EXPECT_EQ(BRLX_Destroy(&handle), 0);
}

TEST(ExportedFunctionsWithoutFrames, CreateWithNullHandlePointerGivesOne) {
  EXPECT_EQ(BRLX_Create(nullptr, 0, 1), 1);
}

TEST(ExportedFunctionsWithoutFrames, DestroyClearsTheHandleAndASecondDestroyGivesOne) {
  BRLX_Handle handle = nullptr;
  ASSERT_EQ(BRLX_Create(&handle, BRLX_NAL_LENGTH_PREFIX, 4), 0);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(BRLX_Destroy(&handle), 0);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(BRLX_Destroy(&handle), 1);
}

// Ends each worker as usual, then fails the first `failures` ends after it.
int g_failingEnds = 0;
void endThenFail(ThreadWorker* worker) {
  ThreadWorker::end(worker);
  if (g_failingEnds > 0) {
    --g_failingEnds;
    throw std::runtime_error("worker end failed");
  }
}

// The worker table with a failing end while it lives.
class FailingWorkerEnds {
 public:
  explicit FailingWorkerEnds(int failures) : m_original(*getThreadWorkerInterface()) {
    g_failingEnds = failures;
    ThreadWorkerInterface failing = m_original;
    failing.end = &endThenFail;
    setThreadWorkerInterface(&failing);
  }
  ~FailingWorkerEnds() {
    setThreadWorkerInterface(&m_original);
    g_failingEnds = 0;
  }
  FailingWorkerEnds(const FailingWorkerEnds&) = delete;
  FailingWorkerEnds& operator=(const FailingWorkerEnds&) = delete;

 private:
  ThreadWorkerInterface m_original;
};

// A stop that throws (in BRLX_Destroy, and again in the destructor's stop)
// still frees the decoder and clears the handle; the call reports 1.
TEST(ExportedFunctionsWithoutFrames, DestroyFreesAndClearsWhenStoppingFails) {
  for (const int failures : {1, 2}) {
    SCOPED_TRACE(testing::Message() << failures << " failing worker ends");
    const FailingWorkerEnds failing(failures);
    size_t liveAfter = 0;
    BRLX_Handle handle = nullptr;
    {
      AllocationMeter meter;
      ASSERT_EQ(BRLX_Create(&handle, 0, 4), 0);
      EXPECT_GT(meter.liveBytes(), sizeof(DecoderInstance));
      EXPECT_EQ(BRLX_Destroy(&handle), 1);
      liveAfter = meter.liveBytes();
    }
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(g_failingEnds, 0) << "the failure was not reached";
    EXPECT_LT(liveAfter, sizeof(DecoderInstance)) << "the decoder was not freed";
    EXPECT_EQ(BRLX_Destroy(&handle), 1);
  }
}

// Every ready frame handed out once, in order, then 6 for as long as asked.
TEST_F(ExportedFunctions, AfterTheLastFrameEveryFetchGivesSix) {
  EXPECT_EQ(fetchRest(), (std::vector<uint32_t>{2, 3}));
  BRLX_Frame frame{};
  for (int i = 0; i < 3; ++i) {
    frame.pointCount = 9;
    EXPECT_EQ(BRLX_GetFrame(m_handle, &frame), 6);
    EXPECT_EQ(frame.pointCount, 0u);
  }
}

}  // namespace
}  // namespace pcc::test
