// Worker threads: the life of a worker (reset, launch, sync, end), failing and
// throwing jobs, the order of jobs launched back to back, an end that meets a
// running job, thread starts that fail, and the operation table. The
// concurrency cases run many times over so that a lost wake-up or a data race
// shows (they also run under ThreadSanitizer).

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "CountedThreads.h"
#include "Decoder/ThreadWorker.h"

namespace pcc {
namespace {

constexpr int ITERATIONS = 1000;

int32_t succeed(void* counter, void*) {
  ++*static_cast<int*>(counter);
  return 1;
}

int32_t fail(void*, void*) { return 0; }

int32_t throwError(void*, void*) { throw std::runtime_error("job failed"); }

// Spins until flag is set, yielding.
void waitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) {
    std::this_thread::yield();
  }
}

// A job that blocks on its first run until a helper thread releases it, and
// records when each run starts (call * 10) and ends (call * 10 + 1).
struct OrderedJobs {
  std::vector<int> events;
  int calls = 0;
  std::atomic<bool> firstStarted{false};
  std::atomic<bool> release{false};
  std::atomic<bool> lastEnded{false};
};

int32_t orderedJob(void* jobs, void*) {
  auto* recorder = static_cast<OrderedJobs*>(jobs);
  const int call = ++recorder->calls;
  recorder->events.push_back(call * 10);
  if (call == 1) {
    recorder->firstStarted = true;
    waitFor(recorder->release);
  }
  recorder->events.push_back(call * 10 + 1);
  recorder->lastEnded = true;
  return 1;
}

// orderedJob set as a worker's job, its first run held until a helper thread
// has seen it start and releases it.
class HeldJobs {
 public:
  explicit HeldJobs(ThreadWorker& worker)
      : m_helper([this] {
          waitFor(m_jobs.firstStarted);
          m_jobs.release = true;
        }) {
    worker.hook = &orderedJob;
    worker.data1 = &m_jobs;
  }
  ~HeldJobs() { m_helper.join(); }
  HeldJobs(const HeldJobs&) = delete;
  HeldJobs& operator=(const HeldJobs&) = delete;

  const OrderedJobs& jobs() const { return m_jobs; }

 private:
  OrderedJobs m_jobs;
  std::thread m_helper;
};

void expectNoThread(const ThreadWorker& worker) {
  EXPECT_EQ(worker.status, WS_NOT_OK);
  EXPECT_EQ(worker.m_impl, nullptr);
}

// A worker whose thread runs for the whole test.
class ThreadWorkerWithThread : public ::testing::Test {
 protected:
  void SetUp() override {
    ThreadWorker::init(&worker);
    ASSERT_EQ(ThreadWorker::reset(&worker), 1);
  }
  void TearDown() override {
    ThreadWorker::end(&worker);
    expectNoThread(worker);
  }

  ThreadWorker worker;
  // What a job saw: it counts its runs and notes the thread it ran on.
  int counter = 0;
  std::thread::id ranOn;
};

TEST(ThreadWorker, SyncWithoutALaunchReturnsOneAtOnce) {
  test::CountedThreads threads;
  for (int i = 0; i < ITERATIONS; ++i) {
    ThreadWorker worker;
    ThreadWorker::init(&worker);
    ASSERT_EQ(ThreadWorker::reset(&worker), 1);
    ASSERT_EQ(worker.status, WS_OK);
    ASSERT_NE(worker.m_impl, nullptr);
    ASSERT_EQ(ThreadWorker::sync(&worker), 1);
    ASSERT_EQ(ThreadWorker::sync(&worker), 1);
    // A second reset of an idle worker keeps its thread.
    ASSERT_EQ(ThreadWorker::reset(&worker), 1);
    ThreadWorker::end(&worker);
    expectNoThread(worker);
  }
  EXPECT_EQ(threads.started(), ITERATIONS);
  EXPECT_EQ(threads.exited(), ITERATIONS);
}

TEST_F(ThreadWorkerWithThread, LaunchedJobsRunOnTheWorkerWithTheirData) {
  worker.hook = [](void* data1, void* data2) -> int32_t {
    ++*static_cast<int*>(data1);
    *static_cast<std::thread::id*>(data2) = std::this_thread::get_id();
    return 1;
  };
  worker.data1 = &counter;
  worker.data2 = &ranOn;
  for (int i = 0; i < ITERATIONS; ++i) {
    ThreadWorker::launch(&worker);
    ASSERT_EQ(ThreadWorker::sync(&worker), 1);
    ASSERT_EQ(counter, i + 1);
    ASSERT_NE(ranOn, std::this_thread::get_id());
  }
}

TEST(ThreadWorker, AFailingOrThrowingJobMakesSyncFailUntilTheNextReset) {
  for (ThreadWorkerHook badJob : {&fail, &throwError}) {
    ThreadWorker worker;
    ThreadWorker::init(&worker);
    ASSERT_EQ(ThreadWorker::reset(&worker), 1);
    int counter = 0;
    for (int i = 0; i < ITERATIONS; ++i) {
      worker.hook = badJob;
      ThreadWorker::launch(&worker);
      ASSERT_EQ(ThreadWorker::sync(&worker), 0);
      ASSERT_EQ(ThreadWorker::sync(&worker), 0);
      // A good job does not clear the error: only a reset does.
      worker.hook = &succeed;
      worker.data1 = &counter;
      ThreadWorker::launch(&worker);
      ASSERT_EQ(ThreadWorker::sync(&worker), 0);
      ASSERT_EQ(ThreadWorker::reset(&worker), 1);
      ASSERT_EQ(ThreadWorker::sync(&worker), 1);
    }
    EXPECT_EQ(counter, ITERATIONS);
    ThreadWorker::end(&worker);
    expectNoThread(worker);
  }
}

TEST_F(ThreadWorkerWithThread, ResetWaitsForALaunchedJobAndLeavesTheWorkerIdle) {
  for (int i = 0; i < ITERATIONS; ++i) {
    HeldJobs held(worker);
    ThreadWorker::launch(&worker);
    ASSERT_EQ(ThreadWorker::reset(&worker), 1);
    ASSERT_TRUE(held.jobs().lastEnded.load());
    ASSERT_EQ(worker.status, WS_OK);
  }
}

TEST_F(ThreadWorkerWithThread, TwoLaunchesWithoutASyncRunOneAfterTheOther) {
  for (int i = 0; i < ITERATIONS; ++i) {
    HeldJobs held(worker);
    ThreadWorker::launch(&worker);
    ThreadWorker::launch(&worker);
    ASSERT_EQ(ThreadWorker::sync(&worker), 1);
    ASSERT_EQ(held.jobs().events, (std::vector<int>{10, 11, 20, 21}));
  }
}

TEST(ThreadWorker, EndDuringAJobWaitsForItThenStopsTheThread) {
  test::CountedThreads threads;
  for (int i = 0; i < ITERATIONS; ++i) {
    ThreadWorker worker;
    ThreadWorker::init(&worker);
    ASSERT_EQ(ThreadWorker::reset(&worker), 1);
    HeldJobs held(worker);
    ThreadWorker::launch(&worker);
    ThreadWorker::end(&worker);
    ASSERT_TRUE(held.jobs().lastEnded.load());
    ASSERT_EQ(held.jobs().events, (std::vector<int>{10, 11}));
    expectNoThread(worker);
    // Ending again does nothing.
    ThreadWorker::end(&worker);
    expectNoThread(worker);
  }
  EXPECT_EQ(threads.exited(), ITERATIONS);
}

TEST(ThreadWorker, AWorkerWithoutAThreadIgnoresLaunchSyncAndEnd) {
  ThreadWorker worker;
  ThreadWorker::init(&worker);
  int counter = 0;
  worker.hook = &succeed;
  worker.data1 = &counter;
  ThreadWorker::launch(&worker);
  EXPECT_EQ(ThreadWorker::sync(&worker), 1);
  ThreadWorker::end(&worker);
  expectNoThread(worker);
  EXPECT_EQ(counter, 0);
  // execute runs the job on the calling thread, thread or not.
  ThreadWorker::execute(&worker);
  EXPECT_EQ(counter, 1);
  worker.hook = &throwError;
  ThreadWorker::execute(&worker);
  EXPECT_EQ(worker.hadError, 1);
  EXPECT_EQ(ThreadWorker::sync(&worker), 0);
  // Without a hook nothing runs and nothing fails.
  ThreadWorker::init(&worker);
  ThreadWorker::execute(&worker);
  EXPECT_EQ(worker.hadError, 0);
}

TEST(ThreadWorker, AThreadThatCannotStartLeavesNoThreadAndNothingAllocated) {
  test::CountedThreads threads(0);
  ThreadWorker worker;
  ThreadWorker::init(&worker);
  EXPECT_EQ(ThreadWorker::reset(&worker), 0);
  expectNoThread(worker);
  ThreadWorker::launch(&worker);
  EXPECT_EQ(ThreadWorker::sync(&worker), 1);
  ThreadWorker::end(&worker);
  expectNoThread(worker);
  // The next start succeeds: the same record becomes a working worker.
  EXPECT_EQ(ThreadWorker::reset(&worker), 1);
  EXPECT_EQ(worker.status, WS_OK);
  ThreadWorker::end(&worker);
  EXPECT_EQ(threads.calls(), 2);
  EXPECT_EQ(threads.exited(), 1);
}

// Records which slot of a replacement table ran.
int g_calledSlot = -1;
void slot0(ThreadWorker*) { g_calledSlot = 0; }
int32_t slot1(ThreadWorker*) { return g_calledSlot = 1; }
int32_t slot2(ThreadWorker*) { return g_calledSlot = 2; }
void slot3(ThreadWorker*) { g_calledSlot = 3; }
void slot4(ThreadWorker*) { g_calledSlot = 4; }
void slot5(ThreadWorker*) { g_calledSlot = 5; }

TEST(ThreadWorker, TheInterfaceTableIsReplacedOnlyByACompleteTable) {
  const ThreadWorkerInterface original = *getThreadWorkerInterface();
  EXPECT_EQ(original.init, &ThreadWorker::init);
  EXPECT_EQ(original.reset, &ThreadWorker::reset);
  EXPECT_EQ(original.sync, &ThreadWorker::sync);
  EXPECT_EQ(original.launch, &ThreadWorker::launch);
  EXPECT_EQ(original.execute, &ThreadWorker::execute);
  EXPECT_EQ(original.end, &ThreadWorker::end);

  const ThreadWorkerInterface replacement = {&slot0, &slot1, &slot2, &slot3, &slot4, &slot5};
  EXPECT_EQ(setThreadWorkerInterface(nullptr), 0);
  for (int missing = 0; missing < 6; ++missing) {
    ThreadWorkerInterface partial = replacement;
    switch (missing) {
      case 0: partial.init = nullptr; break;
      case 1: partial.reset = nullptr; break;
      case 2: partial.sync = nullptr; break;
      case 3: partial.launch = nullptr; break;
      case 4: partial.execute = nullptr; break;
      default: partial.end = nullptr; break;
    }
    EXPECT_EQ(setThreadWorkerInterface(&partial), 0) << "slot " << missing;
    EXPECT_EQ(getThreadWorkerInterface()->init, &ThreadWorker::init) << "slot " << missing;
    EXPECT_EQ(getThreadWorkerInterface()->end, &ThreadWorker::end) << "slot " << missing;
  }

  ASSERT_EQ(setThreadWorkerInterface(&replacement), 1);
  const ThreadWorkerInterface* table = getThreadWorkerInterface();
  ThreadWorker worker;
  const std::vector<std::function<void()>> calls = {
      [&] { table->init(&worker); },   [&] { table->reset(&worker); },   [&] { table->sync(&worker); },
      [&] { table->launch(&worker); }, [&] { table->execute(&worker); }, [&] { table->end(&worker); }};
  for (int slot = 0; slot < 6; ++slot) {
    calls[slot]();
    EXPECT_EQ(g_calledSlot, slot);
  }
  ASSERT_EQ(setThreadWorkerInterface(&original), 1);
  EXPECT_EQ(getThreadWorkerInterface()->reset, &ThreadWorker::reset);
}

}  // namespace
}  // namespace pcc
