#include "Common/PCCChrono.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace pcc {
namespace {

using namespace std::chrono_literals;

TEST(PCCChrono, RunCommandReturnsTheExitStatus) {
  struct Case {
    const char* line;
    int status;
  };
  const std::vector<Case> cases = {
      {"true", 0},
      {"false", 1},
      {"sh -c \"exit 3\"", 3},
      {"  sh   -c   'exit'\t", 0},  // single quotes are plain characters: sh gets 'exit'
      {"sh -c \"exit 255\"", 255},
      {"sh -c \"kill -KILL $$\"", -1},  // ended by a signal
      {"brlx-no-such-program-18 arg", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(runCommand(c.line), c.status) << c.line;
  }
  EXPECT_EQ(runCommand(nullptr), -1);
}

TEST(PCCChrono, ChildrenClockCountsWaitedChildren) {
  const PCCChildrenClock::time_point before = PCCChildrenClock::now();
  EXPECT_GE(before.time_since_epoch().count(), 0);
  // A program that does not start adds nothing.
  EXPECT_EQ(runCommand("brlx-no-such-program-18"), -1);
  EXPECT_EQ(PCCChildrenClock::now(), before);
  // A child that computes for a while adds its user time.
  EXPECT_EQ(runCommand("sh -c \"i=0; while [ $i -lt 200000 ]; do i=$((i + 1)); done\""), 0);
  const auto gained = PCCChildrenClock::now() - before;
  EXPECT_GT(gained, 10ms);
  EXPECT_LT(gained, 60s);
}

TEST(PCCChrono, ProcessClockCountsOwnUserTime) {
  const PCCProcessClock::time_point start = PCCProcessClock::now();
  EXPECT_GE(start.time_since_epoch(), 0ns);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  volatile uint64_t sink = 0;
  PCCProcessClock::time_point last = start;
  while (PCCProcessClock::now() - start < 30ms && std::chrono::steady_clock::now() < deadline) {
    for (int i = 0; i < 100000; ++i) sink = sink + uint64_t(i);
    const PCCProcessClock::time_point now = PCCProcessClock::now();
    EXPECT_GE(now, last);
    last = now;
  }
  EXPECT_GE(PCCProcessClock::now() - start, 30ms);

  // Waiting for a sleeping child costs this process no user time to speak of.
  const PCCProcessClock::time_point beforeChild = PCCProcessClock::now();
  EXPECT_EQ(runCommand("sleep 0.3"), 0);
  EXPECT_LT(PCCProcessClock::now() - beforeChild, 150ms);
}

}  // namespace
}  // namespace pcc
