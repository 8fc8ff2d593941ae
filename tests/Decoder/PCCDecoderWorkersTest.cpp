// The decoder's worker pool: created from the worker count, ended in full by
// stop or the destructor, and absent, with every started thread ended, when a
// thread cannot be started. Also the rule that fixes the worker count.

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "CountedThreads.h"
#include "Decoder/PCCDecoder.h"
#include "Platform/ProcessorCount.h"

namespace pcc {
namespace {

// The null check comes first because the loop indexes the array. A failed ASSERT here leaves only
// this helper, so the calling test still runs on.
void expectPool(PCCDecoder& decoder, uint32_t count) {
  ASSERT_NE(decoder.getWorkers(), nullptr);
  EXPECT_EQ(decoder.getNumWorkers(), count);
  for (uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(decoder.getWorkers()[i].status, WS_OK) << "worker " << i;
    EXPECT_EQ(decoder.getWorkers()[i].label, nullptr) << "worker " << i;
  }
  EXPECT_EQ(decoder.getJobQueue().getCapacity(), 64u);
}

// A missing pool shows as a null worker array together with a job queue of capacity 0, against 64
// when the pool exists.
void expectNoPool(PCCDecoder& decoder) {
  EXPECT_EQ(decoder.getWorkers(), nullptr);
  EXPECT_EQ(decoder.getJobQueue().getCapacity(), 0u);
}

TEST(PCCDecoderWorkers, ACountOfOneOrZeroMakesNoPool) {
  for (uint32_t count : {0u, 1u}) {
    test::CountedThreads threads;
    PCCDecoder decoder;
    decoder.init(PCCDecoderOptions(), count);
    expectNoPool(decoder);
    EXPECT_EQ(threads.calls(), 0);
    decoder.stop();
  }
}

// Thread starts and exits are compared with the worker count, so a thread still running after stop
// would show as a missing exit.
TEST(PCCDecoderWorkers, APoolHasOneThreadPerWorkerAndStopEndsThemAll) {
  for (uint32_t count : {2u, 3u, 4u}) {
    test::CountedThreads threads;
    PCCDecoder decoder;
    decoder.init(PCCDecoderOptions(), count);
    expectPool(decoder, count);
    EXPECT_EQ(threads.started(), static_cast<int>(count));
    // Creating an existing pool again changes nothing.
    EXPECT_EQ(decoder.createWorkers(), 0);
    EXPECT_EQ(threads.calls(), static_cast<int>(count));
    decoder.stop();
    EXPECT_EQ(threads.exited(), static_cast<int>(count));
    expectNoPool(decoder);
    // Ending a pool that is already gone must be harmless: the exit count stays the same after a
    // second stop and a direct destroyWorkers.
    decoder.stop();
    decoder.destroyWorkers();
    EXPECT_EQ(threads.exited(), static_cast<int>(count));
  }
}

// The inner block destroys the decoder while the counter is still alive, so the exits can be read
// afterwards.
TEST(PCCDecoderWorkers, TheDestructorEndsAPoolThatWasNotStopped) {
  test::CountedThreads threads;
  {
    PCCDecoder decoder;
    decoder.init(PCCDecoderOptions(), 4);
    expectPool(decoder, 4);
  }
  EXPECT_EQ(threads.started(), 4);
  EXPECT_EQ(threads.exited(), 4);
}

TEST(PCCDecoderWorkers, AThreadThatCannotStartLeavesNoPoolAndNoThread) {
  for (int iteration = 0; iteration < 200; ++iteration) {
    // The number is the zero-based start that fails. With 2, two threads start, the third call
    // fails and no fourth is tried: 3 calls, 2 started, 2 exited.
    for (int failing : {0, 2, 3}) {
      test::CountedThreads threads(failing);
      PCCDecoder decoder;
      decoder.init(PCCDecoderOptions(), 4);
      ASSERT_EQ(decoder.getWorkers(), nullptr) << "start " << failing << " failed";
      ASSERT_EQ(threads.calls(), failing + 1);
      ASSERT_EQ(threads.started(), failing);
      ASSERT_EQ(threads.exited(), failing);
      decoder.stop();
    }
  }
}

TEST(PCCDecoderWorkers, CreateWorkersReportsAFailedStartAndCanBeTriedAgain) {
  PCCDecoder decoder;
  {
    // The second of three starts fails. The block ends the counter's life before the retry below,
    // which takes its count of 3 from the earlier init.
    test::CountedThreads threads(1);
    decoder.init(PCCDecoderOptions(), 3);
    expectNoPool(decoder);
  }
  EXPECT_EQ(decoder.createWorkers(), 0);
  expectPool(decoder, 3);
  decoder.stop();
}

TEST(PCCDecoderWorkers, InitKeepsTheOptions) {
  PCCDecoderOptions options;
  options.m_createFlags = 0x20F;
  options.m_convertGeometryToStartCodes = false;
  PCCDecoder decoder;
  decoder.init(options, 1);
  EXPECT_EQ(decoder.getOptions().m_createFlags, 0x20Fu);
  EXPECT_FALSE(decoder.getOptions().m_convertGeometryToStartCodes);
  EXPECT_TRUE(decoder.getOptions().m_convertOccupancyToStartCodes);
}

// A plain function pointer carries no state, so the fake reads its answer from this global, set
// before each case.
uint32_t g_processors = 0;
uint32_t fakeProcessorCount() { return g_processors; }

TEST(PCCDecoderWorkers, TheWorkerCountIsTheRequestOrTheProcessorsAtMostThirtyTwo) {
  struct Case {
    int32_t requested;
    uint32_t processors;
    uint32_t expected;
  };
  // Zero or a negative request takes the processor count, and both sources are capped at 32. A
  // positive request ignores the processors: 32 on 2 stays 32, while 33 becomes 32.
  const Case cases[] = {
      {0, 48, 32}, {-1, 48, 32}, {INT32_MIN, 8, 8}, {0, 6, 6}, {0, 1, 1},  {0, 0, 0},
      {1, 48, 1},  {5, 48, 5},   {32, 2, 32},       {33, 2, 32}, {100, 4, 32},
  };
  const ProcessorCountFunction previous = setProcessorCountFunction(&fakeProcessorCount);
  for (const Case& c : cases) {
    g_processors = c.processors;
    EXPECT_EQ(getWorkerThreadCount(c.requested), c.expected)
        << "requested " << c.requested << " with " << c.processors << " processors";
  }
  // Puts the earlier function back so later tests don't get the fake count; the EXPECT above
  // doesn't return early, so a mismatch still reaches this line.
  setProcessorCountFunction(previous);
}

}  // namespace
}  // namespace pcc
