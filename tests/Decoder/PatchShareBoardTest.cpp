// The board where frame-stage threads share a tile's pixel pass: every run is
// made once, the owner's runs come first and the others' come back to it in
// run order, the point sets given back are used again (kept ones with room
// for the largest run), a failed run reaches
// the owner, and helpers leave once every frame has ended. ThreadSanitizer
// runs these (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "Decoder/PatchShareBoard.h"
#include "Decoder/ReconPC.h"

namespace pcc {
namespace {

using namespace std::chrono_literals;

// A helper thread's side: each run it makes becomes one point holding the
// run's index, unless the run is the one set to fail.
struct Helper {
  std::vector<uint32_t> made;
  std::atomic<uint32_t>* taken = nullptr;
  uint32_t failing = UINT32_MAX;

  static bool run(void* context, PatchShare& share, uint32_t run, SharedPatchPoints& part) {
    auto& helper = *static_cast<Helper*>(context);
    EXPECT_EQ(share.owner, nullptr);
    helper.made.push_back(run);
    helper.taken->fetch_add(1);
    if (run == helper.failing) {
      return false;
    }
    part.points.getPositions().assign(1, PCCVec3<int16_t>(static_cast<int16_t>(run), 0, 0));
    return true;
  }
};

// The owner's side of one share of runCount runs: it waits until a helper
// has taken a run (so that some are shared), takes runs from the front, then
// collects the others' in order. made lists every run in the order its points
// arrived; missing is set when a run came back failed.
struct OwnerOutcome {
  std::vector<uint32_t> made;
  uint32_t firstShared = 0;
  bool missing = false;
  std::set<const SharedPatchPoints*> pointSets;
};

OwnerOutcome runOwner(PatchShareBoard& board, PatchShare& share, uint32_t runCount,
                      const std::atomic<uint32_t>& taken) {
  OwnerOutcome outcome;
  share.runCount = runCount;
  board.publish(share);
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (taken.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100us);
  }
  uint32_t run = 0;
  while (board.takeFront(share, run)) {
    outcome.made.push_back(run);
  }
  outcome.firstShared = run;
  for (; run < runCount; ++run) {
    const SharedPatchPoints* part = board.waitFor(share, run);
    if (part == nullptr) {
      outcome.missing = true;
      continue;
    }
    EXPECT_EQ(part->points.getPointCount(), 1u);
    outcome.made.push_back(static_cast<uint32_t>(part->points.getPosition(0)[0]));
    outcome.pointSets.insert(part);
    board.giveBack(share, run);
  }
  board.withdraw(share);
  return outcome;
}

// A board of frameCount frames with one helper thread on it, which fails
// run failing.
struct OneHelperBoard {
  PatchShareBoard board;
  std::atomic<uint32_t> taken{0};
  Helper helper;
  std::thread thread;

  explicit OneHelperBoard(uint32_t frameCount, uint32_t failing = UINT32_MAX) {
    board.open(frameCount);
    helper.taken = &taken;
    helper.failing = failing;
    thread = std::thread([this] { board.help(&Helper::run, &helper); });
  }
  // Ends frames frames and waits for the helper to leave.
  void end(uint32_t frames) {
    for (uint32_t f = 0; f < frames; ++f) {
      board.frameEnded();
    }
    thread.join();
  }
};

TEST(PatchShareBoard, EveryRunIsMadeOnceAndTheSharedOnesComeBackInOrder) {
  for (const uint32_t helpers : {1u, 3u, 7u}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    PatchShareBoard board;
    board.open(1);
    std::atomic<uint32_t> taken{0};
    std::vector<Helper> helperSides(helpers);
    std::vector<std::thread> threads;
    for (Helper& helper : helperSides) {
      helper.taken = &taken;
      threads.emplace_back([&board, &helper] { board.help(&Helper::run, &helper); });
    }
    PatchShare share;
    constexpr uint32_t RUNS = 40;
    const OwnerOutcome outcome = runOwner(board, share, RUNS, taken);
    board.frameEnded();
    for (std::thread& thread : threads) {
      thread.join();
    }
    EXPECT_FALSE(outcome.missing);
    ASSERT_EQ(outcome.made.size(), RUNS);
    for (uint32_t r = 0; r < RUNS; ++r) {
      EXPECT_EQ(outcome.made[r], r);
    }
    EXPECT_LT(outcome.firstShared, RUNS);
    uint32_t helped = 0;
    for (const Helper& helper : helperSides) {
      for (uint32_t run : helper.made) {
        EXPECT_GE(run, outcome.firstShared);
      }
      helped += static_cast<uint32_t>(helper.made.size());
    }
    EXPECT_EQ(helped, RUNS - outcome.firstShared);
  }
}

TEST(PatchShareBoard, PointSetsGivenBackAreMadeAgain) {
  OneHelperBoard on(2);
  constexpr uint32_t RUNS = 12;
  PatchShare first;
  const OwnerOutcome one = runOwner(on.board, first, RUNS, on.taken);
  on.taken = 0;
  PatchShare second;
  const OwnerOutcome two = runOwner(on.board, second, RUNS, on.taken);
  on.end(2);
  ASSERT_EQ(one.made.size(), RUNS);
  ASSERT_EQ(two.made.size(), RUNS);
  // The second share's runs waited in the point sets of the first: the board
  // holds no more of them than ever waited at once.
  std::set<const SharedPatchPoints*> both = one.pointSets;
  both.insert(two.pointSets.begin(), two.pointSets.end());
  EXPECT_EQ(both.size(), std::max(one.pointSets.size(), two.pointSets.size()));
}

// A helper whose run r makes points[r] points and notes the room of the
// set it was given.
struct SizedHelper {
  std::vector<uint32_t> points;
  std::vector<size_t> capacities;
  std::atomic<uint32_t>* taken = nullptr;

  static bool run(void* context, PatchShare&, uint32_t run, SharedPatchPoints& part) {
    auto& helper = *static_cast<SizedHelper*>(context);
    helper.capacities.push_back(part.points.getPositions().capacity());
    part.points.getPositions().assign(helper.points[run], PCCVec3<int16_t>(static_cast<int16_t>(run), 0, 0));
    helper.taken->fetch_add(1);
    return true;
  }
};

TEST(PatchShareBoard, KeptPointSetsHaveRoomForTheLargestRunOfEveryThreadInTheKeptCount) {
  constexpr uint32_t RUNS = 16;
  constexpr uint32_t KEPT = 3;
  // The owner's own runs: the largest of all.
  constexpr uint32_t OWNER_RUN = 20000;
  // Later runs are smaller: the helper, taking from the back, makes the
  // small ones first, and the set given back last held the smallest.
  std::vector<uint32_t> points(RUNS);
  for (uint32_t r = 0; r < RUNS; ++r) {
    points[r] = (RUNS - r) * 1000;
  }
  PatchShareBoard board;
  std::atomic<uint32_t> taken{0};
  SizedHelper helper;
  helper.points = points;
  helper.taken = &taken;
  auto stage = [&](uint32_t kept, const std::function<void(PatchShare&)>& owner) {
    board.open(1, kept);
    std::thread thread([&] { board.help(&SizedHelper::run, &helper); });
    PatchShare share;
    share.runCount = RUNS;
    board.publish(share);
    owner(share);
    board.withdraw(share);
    board.frameEnded();
    thread.join();
  };
  // First stage: the owner lets the helper take several runs, then takes
  // the rest and collects the helper's.
  uint32_t largest = 0;
  stage(KEPT, [&](PatchShare& share) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (taken.load() < RUNS / 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100us);
    }
    uint32_t run = 0;
    while (board.takeFront(share, run)) {
    }
    board.noteRun(OWNER_RUN);
    for (; run < RUNS; ++run) {
      const SharedPatchPoints* part = board.waitFor(share, run);
      ASSERT_NE(part, nullptr);
      largest = std::max<uint32_t>(largest, static_cast<uint32_t>(part->points.getPointCount()));
      board.giveBack(share, run);
    }
  });
  ASSERT_GT(largest, 0u);
  ASSERT_LT(largest, OWNER_RUN);
  EXPECT_EQ(board.getNumPointSets(), KEPT);
  // Second stage, of a smaller kept count: the helper takes one run, into a
  // kept set, which already has room for the largest run of the first
  // stage, the owner's.
  taken = 0;
  helper.capacities.clear();
  stage(1, [&](PatchShare& share) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (taken.load() == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100us);
    }
    uint32_t run = 0;
    while (board.takeFront(share, run)) {
    }
    for (; run < RUNS; ++run) {
      EXPECT_NE(board.waitFor(share, run), nullptr);
      board.giveBack(share, run);
    }
  });
  ASSERT_FALSE(helper.capacities.empty());
  EXPECT_GE(helper.capacities[0], OWNER_RUN);
  // The most a stage asked for stays.
  EXPECT_EQ(board.getNumPointSets(), KEPT);
}

TEST(PatchShareBoard, AFailedRunReachesTheOwnerAndTheBoardStillEmpties) {
  constexpr uint32_t RUNS = 8;
  // Runs are taken from the back: the first a helper makes is the last.
  OneHelperBoard on(1, RUNS - 1);
  PatchShare share;
  const OwnerOutcome outcome = runOwner(on.board, share, RUNS, on.taken);
  on.end(1);
  EXPECT_TRUE(outcome.missing);
  EXPECT_EQ(outcome.made.size(), RUNS - 1);
}

TEST(PatchShareBoard, HelpersLeaveWhenTheLastFrameEndsWithNothingShared) {
  PatchShareBoard board;
  board.open(2);
  std::atomic<uint32_t> taken{0};
  std::vector<Helper> helperSides(3);
  std::vector<std::thread> threads;
  for (Helper& helper : helperSides) {
    helper.taken = &taken;
    threads.emplace_back([&board, &helper] { board.help(&Helper::run, &helper); });
  }
  board.frameEnded();
  board.frameEnded();
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(taken.load(), 0u);
  // A stage of no frames keeps nobody.
  board.open(0);
  Helper late;
  late.taken = &taken;
  board.help(&Helper::run, &late);
  EXPECT_TRUE(late.made.empty());
}

}  // namespace
}  // namespace pcc
