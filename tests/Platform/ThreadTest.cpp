// Thread start and join of the platform layer, and the replaceable start
// function that the worker tests use to make starts fail.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Platform/Thread.h"

namespace pcc {
namespace {

void addOne(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }

std::atomic<int> g_replacedCalls{0};

bool refuseStart(std::thread&, ThreadEntry, void*) {
  ++g_replacedCalls;
  return false;
}

// Puts the system start function back however the test ends.
struct StartFunctionGuard {
  explicit StartFunctionGuard(ThreadStartFunction function) : previous(setThreadStartFunction(function)) {}
  ~StartFunctionGuard() { setThreadStartFunction(previous); }
  ThreadStartFunction previous;
};

TEST(Thread, RunsTheEntryWithItsArgumentOncePerStart) {
  std::atomic<int> counter{0};
  for (int i = 0; i < 1000; ++i) {
    std::thread thread;
    ASSERT_TRUE(startThread(thread, &addOne, &counter));
    joinThread(thread);
    EXPECT_FALSE(thread.joinable());
    // The join orders the thread's work before what follows it.
    ASSERT_EQ(counter.load(std::memory_order_relaxed), i + 1);
  }
}

TEST(Thread, JoiningAThreadNeverStartedOrAlreadyJoinedDoesNothing) {
  std::thread never;
  joinThread(never);
  EXPECT_FALSE(never.joinable());

  std::atomic<int> counter{0};
  std::thread thread;
  ASSERT_TRUE(startThread(thread, &addOne, &counter));
  joinThread(thread);
  joinThread(thread);
  EXPECT_EQ(counter.load(), 1);
}

TEST(Thread, AReplacedStartFunctionDecidesAndTheSystemOneComesBack) {
  g_replacedCalls = 0;
  std::atomic<int> counter{0};
  {
    StartFunctionGuard guard(&refuseStart);
    EXPECT_EQ(guard.previous, &startSystemThread);
    std::thread thread;
    EXPECT_FALSE(startThread(thread, &addOne, &counter));
    EXPECT_FALSE(thread.joinable());
    EXPECT_EQ(g_replacedCalls.load(), 1);
  }
  // Null also puts the system function back.
  EXPECT_EQ(setThreadStartFunction(nullptr), &startSystemThread);
  std::thread thread;
  ASSERT_TRUE(startThread(thread, &addOne, &counter));
  joinThread(thread);
  EXPECT_EQ(counter.load(), 1);
  EXPECT_EQ(g_replacedCalls.load(), 1);
}

TEST(Thread, APriorityTheSystemRefusesDoesNotStopTheThread) {
  // Whether the raise succeeds depends on the process's privileges; either
  // way it returns and the entry runs.
  std::atomic<int> counter{0};
  std::thread thread;
  ASSERT_TRUE(startSystemThread(thread, &addOne, &counter));
  joinThread(thread);
  EXPECT_EQ(counter.load(), 1);
  static_cast<void>(raiseCurrentThreadPriority());
}

}  // namespace
}  // namespace pcc
