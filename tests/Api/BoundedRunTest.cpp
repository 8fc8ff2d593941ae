// The child-process runner the whole-decode guard tests measure with: it sees
// memory that no operator new counts, stops a child that grows or runs past
// its limits, and tells a crash from a result.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "BoundedRun.h"
#include "RealStreams.h"
#include "StreamCheckValues.h"

namespace pcc::test {
namespace {

// Touches every page of a malloc block, which the allocation meter does not see.
ChildReport touch(size_t bytes) {
  auto* block = static_cast<uint8_t*>(std::malloc(bytes));
  if (block != nullptr) {
    std::memset(block, 1, bytes);
  }
  ChildReport report;
  report.values[0] = block != nullptr ? block[bytes / 2] : -1;
  std::free(block);
  return report;
}

TEST(BoundedRun, MeasuresWhatTheChildTouches) {
  BoundedRunLimits limits;
  limits.maxGrowthBytes = size_t(1) << 30;
  const BoundedRunResult result = runBounded([] { return touch(size_t(96) << 20); }, limits);
  ASSERT_TRUE(result.finished) << result.describe();
  EXPECT_EQ(result.report.values[0], 1);
  // The kernel's resident counters lag by up to a few hundred KB.
  EXPECT_GE(result.peakGrowthBytes, size_t(95) << 20);
  EXPECT_LT(result.peakGrowthBytes, size_t(96 + 64) << 20);
}

TEST(BoundedRun, StopsAChildThatGrowsPastTheLimit) {
  BoundedRunLimits limits;
  limits.maxGrowthBytes = size_t(128) << 20;
  const BoundedRunResult result = runBounded([] { return touch(size_t(8) << 30); }, limits);
  EXPECT_TRUE(result.killedForMemory) << result.describe();
  EXPECT_FALSE(result.finished);
  EXPECT_LT(result.peakGrowthBytes, size_t(512) << 20);
}

TEST(BoundedRun, StopsAChildThatRunsPastTheTime) {
  BoundedRunLimits limits;
  limits.maxSeconds = 0.3;
  const BoundedRunResult result = runBounded(
      [] {
        sleep(30);
        return ChildReport{};
      },
      limits);
  EXPECT_TRUE(result.killedForTime) << result.describe();
  EXPECT_LT(result.seconds, 5.0);
}

TEST(BoundedRun, TellsACrashFromAResult) {
  const BoundedRunResult result = runBounded(
      []() -> ChildReport {
        _exit(7);
      },
      BoundedRunLimits{});
  EXPECT_TRUE(result.crashed) << result.describe();
  EXPECT_EQ(result.exitStatus, 7);
}

TEST(BoundedRun, DecodesTheSampleStreamThroughTheExportedFunctions) {
  const RealStream stream = readRealStream("bunny9_ai_4f.v3c");
  ASSERT_FALSE(stream.units.empty());
  DecodeRequest request;
  request.stream = stream.units;
  request.unitSizePrecision = static_cast<uint16_t>(stream.unitSizePrecision);
  request.unitCount = RealStream::UNIT_COUNT;
  request.createFlags = 0x200;
  request.threads = 3;
  request.repeats = 2;
  BoundedRunLimits limits;
  limits.maxGrowthBytes = size_t(2) << 30;
  limits.maxSeconds = 120;
  const DecodeOutcome outcome = decodeBounded(request, limits);
  ASSERT_TRUE(outcome.run.finished) << outcome.describe();
  EXPECT_EQ(outcome.createResult, 0);
  EXPECT_EQ(outcome.decodeResult, 0);
  EXPECT_EQ(outcome.frames, 4u);
  uint64_t published = 0;
  for (const FrameCheckValue& value : publishedCheckValues("bunny9_ai_4f.v3c")) {
    published += value.points;
  }
  EXPECT_EQ(outcome.points, published);
}

}  // namespace
}  // namespace pcc::test
