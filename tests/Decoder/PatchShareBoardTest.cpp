// The board where frame-stage threads share a tile's pixel pass: every run is
// made once, the owner's runs come first and the others' come back to it in
// run order, the point sets given back are used again (kept ones with room
// for the largest run), a failed run reaches
// the owner, an owner waiting for a run makes other shares' runs, the
// copies of the runs others made are shared out as the runs were, and
// helpers leave once every frame has ended. ThreadSanitizer
// runs these (scripts/tsan.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <utility>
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
    // After the stage, as the decoder does, the kept sets get their pages.
    if (board.hasUnwritten()) {
      std::thread writers[2] = {std::thread([&] { board.writeUnwritten(); }),
                                std::thread([&] { board.writeUnwritten(); })};
      for (std::thread& writer : writers) {
        writer.join();
      }
    }
    EXPECT_FALSE(board.hasUnwritten());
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

// A helper whose first run of the held share waits until it is let go; its
// other runs are Helper's, and its copies are counted by run.
struct HoldingHelper {
  Helper helper;
  const PatchShare* held = nullptr;
  std::atomic<bool> holding{false};
  std::atomic<bool> letGo{false};

  static bool run(void* context, PatchShare& share, uint32_t run, SharedPatchPoints& part) {
    auto& self = *static_cast<HoldingHelper*>(context);
    if (&share == self.held && !self.holding.exchange(true)) {
      const auto deadline = std::chrono::steady_clock::now() + 10s;
      while (!self.letGo.load() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100us);
      }
    }
    return Helper::run(&self.helper, share, run, part);
  }
};

template <typename Condition>
void waitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!condition() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100us);
  }
}

TEST(PatchShareBoard, AnOwnerWaitingForARunOthersTookMakesTheRunsOfOtherShares) {
  PatchShareBoard board;
  board.open(2);
  std::atomic<uint32_t> taken{0};
  HoldingHelper holder;
  holder.helper.taken = &taken;
  PatchShare first;
  first.runCount = 4;
  holder.held = &first;
  board.publish(first);
  std::thread helperThread([&] { board.help(&HoldingHelper::run, &holder); });
  // The helper holds the first share's last run; the second share's runs
  // are all free.
  waitUntil([&] { return holder.holding.load(); });
  ASSERT_TRUE(holder.holding.load());
  PatchShare second;
  constexpr uint32_t SECOND_RUNS = 6;
  second.runCount = SECOND_RUNS;
  board.publish(second);
  // The first owner takes its free runs, then waits for the held one with a
  // helper side of its own.
  Helper ownerSide;
  ownerSide.taken = &taken;
  const SharedPatchPoints* heldPart = nullptr;
  std::thread firstOwner([&] {
    uint32_t run = 0;
    while (board.takeFront(first, run)) {
    }
    EXPECT_EQ(run, 3u);
    heldPart = board.waitFor(first, run, &Helper::run, &ownerSide);
    board.giveBack(first, run);
    board.withdraw(first);
  });
  waitUntil([&] { return taken.load() == SECOND_RUNS; });
  holder.letGo = true;
  firstOwner.join();
  ASSERT_NE(heldPart, nullptr);
  // Every run of the second share was made while the first owner waited,
  // and they come back to its owner in order.
  std::vector<uint32_t> expected;
  for (uint32_t r = SECOND_RUNS; r-- > 0;) {
    expected.push_back(r);
  }
  EXPECT_EQ(ownerSide.made, expected);
  uint32_t run = 0;
  EXPECT_FALSE(board.takeFront(second, run));
  for (run = 0; run < SECOND_RUNS; ++run) {
    const SharedPatchPoints* part = board.waitFor(second, run);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->points.getPosition(0)[0], static_cast<int16_t>(run));
  }
  board.withdraw(second);
  board.frameEnded();
  board.frameEnded();
  helperThread.join();
}

// A helper that copies: each copy notes its run and the points it was given
// (those the run made).
struct CopyingHelper {
  Helper helper;
  std::vector<std::pair<uint32_t, const SharedPatchPoints*>> copies;

  static bool run(void* context, PatchShare& share, uint32_t run, SharedPatchPoints& part) {
    auto& self = *static_cast<CopyingHelper*>(context);
    if (share.copying) {
      self.copies.emplace_back(run, &part);
      self.helper.taken->fetch_add(1);
      return true;
    }
    return Helper::run(&self.helper, share, run, part);
  }
};

TEST(PatchShareBoard, CopiesOfTheRunsOthersMadeAreSharedOutLikeTheRunsAndGiveTheirPointsBack) {
  for (const uint32_t helpers : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << helpers << " helpers");
    PatchShareBoard board;
    board.open(1);
    std::atomic<uint32_t> taken{0};
    std::vector<CopyingHelper> helperSides(helpers);
    std::vector<std::thread> threads;
    for (CopyingHelper& side : helperSides) {
      side.helper.taken = &taken;
      threads.emplace_back([&board, &side] { board.help(&CopyingHelper::run, &side); });
    }
    constexpr uint32_t RUNS = 24;
    PatchShare share;
    share.runCount = RUNS;
    board.publish(share);
    waitUntil([&] { return taken.load() > 0; });
    uint32_t run = 0;
    while (board.takeFront(share, run)) {
    }
    const uint32_t firstShared = run;
    ASSERT_LT(firstShared, RUNS);
    std::vector<const SharedPatchPoints*> parts(RUNS, nullptr);
    for (uint32_t r = firstShared; r < RUNS; ++r) {
      parts[r] = board.waitFor(share, r);
      ASSERT_NE(parts[r], nullptr);
    }
    board.publishCopies(share, firstShared);
    std::vector<uint32_t> ownCopies;
    while (board.takeFront(share, run)) {
      ownCopies.push_back(run);
      board.giveBack(share, run);
    }
    for (; run < RUNS; ++run) {
      // A copy another thread made has given its points back.
      EXPECT_EQ(board.waitFor(share, run), nullptr);
    }
    board.withdraw(share);
    // Every copy was made once, with the points its run made.
    std::vector<uint32_t> copied = ownCopies;
    for (const CopyingHelper& side : helperSides) {
      for (const auto& [copiedRun, part] : side.copies) {
        EXPECT_EQ(part, parts[copiedRun]);
        copied.push_back(copiedRun);
      }
    }
    std::sort(copied.begin(), copied.end());
    std::vector<uint32_t> expected;
    for (uint32_t r = firstShared; r < RUNS; ++r) {
      expected.push_back(r);
    }
    EXPECT_EQ(copied, expected);
    board.frameEnded();
    for (std::thread& thread : threads) {
      thread.join();
    }
    // The withdrawal gave every set back: a stage that keeps none ends with
    // none (a set still out would keep them all).
    EXPECT_EQ(board.getNumPointSets(), 0u);
  }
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
