#include "Platform/ProcessTimes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Platform/ChildProcess.h"

namespace pcc {
namespace {

// Spins until this process has used at least cpuTime of user time (or ten
// seconds of wall time have passed, so that a stuck clock fails instead of
// hanging the suite). Returns the user time gained.
int64_t spinFor(int64_t cpuTime) {
  const int64_t start = getProcessUserTime();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  volatile uint64_t sink = 0;
  while (getProcessUserTime() - start < cpuTime && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 100000; ++i) sink = sink + uint64_t(i);
  }
  return getProcessUserTime() - start;
}

TEST(ProcessTimes, UserTimeGrowsWithWork) {
  const int64_t before = getProcessUserTime();
  EXPECT_GE(before, 0);
  EXPECT_GE(spinFor(50000000), 50000000);
  EXPECT_GE(getProcessUserTime(), before + 50000000);
}

// Sleeping uses no CPU time.
TEST(ProcessTimes, UserTimeStandsStillWhileAsleep) {
  const int64_t before = getProcessUserTime();
  const auto wallStart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int64_t wall = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - wallStart).count();
  EXPECT_LT(getProcessUserTime() - before, wall / 2);
}

int64_t waitedUserTime(const std::vector<std::string>& arguments, int expectedExit) {
  const int pid = startChildProcess(arguments);
  EXPECT_GT(pid, 0);
  int exitCode = -2;
  int64_t userTime = -1;
  EXPECT_TRUE(waitForChildProcess(pid, exitCode, userTime));
  EXPECT_EQ(exitCode, expectedExit) << arguments.back();
  return userTime;
}

TEST(ProcessTimes, ChildExitStatusAndUserTime) {
  EXPECT_GE(waitedUserTime({"sh", "-c", "exit 0"}, 0), 0);
  EXPECT_GE(waitedUserTime({"sh", "-c", "exit 7"}, 7), 0);
  EXPECT_GE(waitedUserTime({"sh", "-c", "exit 255"}, 255), 0);
  // Ended by a signal: no exit status.
  EXPECT_GE(waitedUserTime({"sh", "-c", "kill -KILL $$"}, -1), 0);
  // A child that computes for a while reports user time.
  const int64_t busy =
      waitedUserTime({"sh", "-c", "i=0; while [ $i -lt 200000 ]; do i=$((i + 1)); done; exit 4"}, 4);
  EXPECT_GT(busy, 10000000);
}

TEST(ProcessTimes, OnlyOwnChildrenCanBeWaitedFor) {
  int exitCode = 5;
  int64_t userTime = 6;
  EXPECT_FALSE(waitForChildProcess(1, exitCode, userTime));
  EXPECT_FALSE(waitForChildProcess(-1, exitCode, userTime));
  EXPECT_EQ(exitCode, 5);
  EXPECT_EQ(userTime, 6);
}

}  // namespace
}  // namespace pcc
