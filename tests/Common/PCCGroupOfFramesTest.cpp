/*
 * Checks that a group hands out point sets by index, limits their number, and keeps the same
 * objects while its count goes down and up. The tests take the addresses before a change and
 * compare them afterwards, so reuse shows as equal pointers.
 */
#include "Common/PCCGroupOfFrames.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pcc {
namespace {

// Equal results from two calls mean the very same objects in the same order, not merely equal
// contents.
std::vector<PCCPointSet*> framesOf(const PCCGroupOfFrames& group) {
  std::vector<PCCPointSet*> frames;
  for (uint32_t i = 0; i < group.getNumFrames(); ++i) {
    frames.push_back(group.getFrame(i));
  }
  return frames;
}

TEST(PCCGroupOfFrames, SixtyFourFramesAtMost) {
  PCCGroupOfFrames group;
  ASSERT_TRUE(group.setNumFrames(MAX_NUM_GOF));
  const std::vector<PCCPointSet*> frames = framesOf(group);
  ASSERT_EQ(frames.size(), 64u);
  for (PCCPointSet* frame : frames) {
    EXPECT_NE(frame, nullptr);
  }
  EXPECT_EQ(group.getFrame(64), nullptr);

  EXPECT_FALSE(group.setNumFrames(65));
  EXPECT_FALSE(group.setNumFrames(UINT32_MAX));
  EXPECT_EQ(group.getNumFrames(), 64u);
  EXPECT_EQ(framesOf(group), frames);
}

TEST(PCCGroupOfFrames, PointSetsAreKeptAcrossCounts) {
  PCCGroupOfFrames group;
  ASSERT_TRUE(group.setNumFrames(0));
  EXPECT_EQ(group.getNumFrames(), 0u);
  EXPECT_EQ(group.getFrame(0), nullptr);

  ASSERT_TRUE(group.setNumFrames(8));
  const std::vector<PCCPointSet*> eight = framesOf(group);
  // Sets 3 to 7 become unreachable here but are not lost: counts of 6 and then 8 bring back the
  // old addresses.
  ASSERT_TRUE(group.setNumFrames(3));
  EXPECT_EQ(group.getNumFrames(), 3u);
  EXPECT_EQ(group.getFrame(5), nullptr);
  EXPECT_EQ(group.getFrame(3), nullptr);
  EXPECT_EQ(group.getFrame(2), eight[2]);
  ASSERT_TRUE(group.setNumFrames(6));
  EXPECT_EQ(framesOf(group), std::vector<PCCPointSet*>(eight.begin(), eight.begin() + 6));
  ASSERT_TRUE(group.setNumFrames(8));
  EXPECT_EQ(framesOf(group), eight);

  group.destroyFrames();
  EXPECT_EQ(group.getNumFrames(), 0u);
  // After destroyFrames only a non-null set is expected, not one of the earlier addresses.
  ASSERT_TRUE(group.setNumFrames(2));
  EXPECT_NE(group.getFrame(1), nullptr);
}

TEST(PCCGroupOfFrames, ClearEmptiesThePointSetsAndKeepsThem) {
  PCCGroupOfFrames group;
  ASSERT_TRUE(group.setNumFrames(8));
  const std::vector<PCCPointSet*> frames = framesOf(group);
  for (PCCPointSet* frame : frames) {
    frame->appendPoint(PCCVec3<int16_t>(1, 2, 3));
    frame->appendPoint(PCCVec3<int16_t>(4, 5, 6));
  }
  group.clearFrames();
  EXPECT_EQ(group.getNumFrames(), 0u);
  EXPECT_EQ(group.getFrame(0), nullptr);

  // clearFrames took the count to 0, so it must be set again before the sets can be reached and
  // compared.
  ASSERT_TRUE(group.setNumFrames(8));
  EXPECT_EQ(framesOf(group), frames);
  for (PCCPointSet* frame : frames) {
    EXPECT_EQ(frame->getPointCount(), 0u);
  }
}

}  // namespace
}  // namespace pcc
