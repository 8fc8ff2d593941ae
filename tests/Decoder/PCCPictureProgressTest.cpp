// The picture progress of a group whose frames are built as their pictures
// come: frames ready only once open and every video has their pictures, the
// window of frames the videos may decode ahead of the oldest unfinished
// frame, frames that never get their pictures, and a video thread and frame
// threads meeting through it without losing a wake-up.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Decoder/PCCPictureProgress.h"

namespace pcc {
namespace {

using State = PCCPictureProgress::FrameState;

// Videos in job order: attribute (2 maps), geometry (2 maps), occupancy.
constexpr uint32_t TWO_MAPS[PCCPictureProgress::MAX_VIDEOS] = {2, 2, 1};

TEST(PCCPictureProgress, AFrameIsReadyOnceOpenAndEveryVideoHasItsPictures) {
  PCCPictureProgress progress;
  progress.reset(4, 2, TWO_MAPS);
  EXPECT_EQ(progress.frameState(0), State::WAITING);
  progress.publish(0, 2);
  progress.publish(1, 2);
  progress.publish(2, 1);
  // The pictures are there: the group's checks may look at them, the frame
  // may not start before the frames open.
  EXPECT_EQ(progress.frameState(0, false), State::READY);
  EXPECT_EQ(progress.frameState(0), State::WAITING);
  progress.openFrames();
  EXPECT_EQ(progress.frameState(0), State::READY);
  // Frame 1 needs pictures 2 and 3 of the map videos and picture 1 of the
  // occupancy.
  progress.publish(0, 3);
  progress.publish(1, 4);
  progress.publish(2, 2);
  EXPECT_EQ(progress.frameState(1), State::WAITING);
  progress.publish(0, 4);
  EXPECT_EQ(progress.frameState(1), State::READY);
  // A count never goes back.
  progress.publish(0, 1);
  EXPECT_EQ(progress.frameState(1), State::READY);
}

TEST(PCCPictureProgress, TheVideosDecodeAWindowOfFramesAheadOfTheOldestUnfinishedOne) {
  PCCPictureProgress progress;
  progress.reset(6, 2, TWO_MAPS);
  EXPECT_EQ(progress.picturesAllowed(0), 4u);
  EXPECT_EQ(progress.picturesAllowed(2), 2u);
  // Frames finish out of order: the window moves with the oldest unfinished.
  progress.finishFrame(1);
  EXPECT_EQ(progress.picturesAllowed(1), 4u);
  progress.finishFrame(0);
  EXPECT_EQ(progress.picturesAllowed(1), 8u);
  progress.finishFrame(2);
  progress.finishFrame(3);
  progress.finishFrame(4);
  // Never past the group's pictures.
  EXPECT_EQ(progress.picturesAllowed(1), 12u);
  EXPECT_EQ(progress.picturesAllowed(2), 6u);
}

TEST(PCCPictureProgress, FramesWhosePicturesNeverComeAndAbandonedGroups) {
  struct Case {
    const char* name;
    void (*act)(PCCPictureProgress&);
    State frame0;
    State frame1;
    bool abandoned;
  };
  const Case cases[] = {
      // A video that ended with frame 0's pictures but not frame 1's.
      {"video ended early",
       [](PCCPictureProgress& p) {
         p.publish(0, 2);
         p.publish(1, 2);
         p.publish(2, 1);
         p.end(2, true);
       },
       State::READY, State::NEVER, false},
      // A video that failed abandons the group: no frame starts any more.
      {"video failed",
       [](PCCPictureProgress& p) {
         p.publish(0, 4);
         p.publish(1, 4);
         p.publish(2, 2);
         p.end(1, false);
       },
       State::NEVER, State::NEVER, true},
      {"group abandoned", [](PCCPictureProgress& p) { p.abandon(); }, State::NEVER, State::NEVER, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PCCPictureProgress progress;
    progress.reset(2, 2, TWO_MAPS);
    progress.openFrames();
    c.act(progress);
    EXPECT_EQ(progress.frameState(0), c.frame0);
    EXPECT_EQ(progress.frameState(1), c.frame1);
    EXPECT_EQ(progress.isAbandoned(), c.abandoned);
    if (c.abandoned) {
      // The videos stop waiting for room.
      EXPECT_EQ(progress.waitForRoom(0, 4), 0u);
    }
    // Past the group's frames nothing is ever ready.
    EXPECT_EQ(progress.frameState(2), State::NEVER);
  }
  // A group without attributes: its attribute video counts as ended, with no
  // pictures to wait for.
  PCCPictureProgress progress;
  const uint32_t noAttributes[PCCPictureProgress::MAX_VIDEOS] = {0, 1, 1};
  progress.reset(1, 1, noAttributes);
  progress.openFrames();
  progress.publish(1, 1);
  progress.publish(2, 1);
  EXPECT_EQ(progress.frameState(0), State::READY);
  EXPECT_EQ(progress.picturesAllowed(0), 0u);
}

TEST(PCCPictureProgress, AVideoThreadAndFrameThreadsKeepToTheWindow) {
  // One thread decodes one video of 3 pictures per frame, waiting for room;
  // four threads take the frames in order, wait for their pictures and
  // finish them. No frame ever sees its pictures missing, the video never
  // runs more than the window ahead of the oldest unfinished frame, and
  // nobody waits for ever.
  constexpr uint32_t FRAMES = 200;
  constexpr uint32_t WINDOW = 3;
  constexpr uint32_t PER_FRAME = 3;
  const uint32_t pictures[PCCPictureProgress::MAX_VIDEOS] = {0, PER_FRAME, 0};
  PCCPictureProgress progress;
  progress.reset(FRAMES, WINDOW, pictures);
  progress.openFrames();
  std::vector<std::atomic<uint32_t>> stored(size_t(FRAMES) * PER_FRAME);
  std::atomic<bool> outOfWindow{false};
  std::atomic<bool> missing{false};
  std::atomic<uint32_t> nextFrame{0};
  std::atomic<uint32_t> finished{0};
  std::thread video([&] {
    size_t decoded = 0;
    while (decoded < stored.size()) {
      const size_t allowed = progress.waitForRoom(1, decoded);
      if (allowed <= decoded) {
        missing = true;
        break;
      }
      // Two pictures at a time, as FFmpeg may give more than one.
      const size_t target = std::min(allowed, decoded + 2);
      for (; decoded < target; ++decoded) {
        stored[decoded].store(1, std::memory_order_relaxed);
      }
      progress.publish(1, decoded);
      if (decoded > (size_t(finished.load()) + WINDOW) * PER_FRAME) {
        outOfWindow = true;
      }
    }
    progress.end(1, true);
  });
  std::vector<std::thread> frames;
  for (int t = 0; t < 4; ++t) {
    frames.emplace_back([&] {
      for (uint32_t f = nextFrame++; f < FRAMES; f = nextFrame++) {
        if (!progress.waitForFrame(f)) {
          missing = true;
        }
        for (uint32_t p = 0; p < PER_FRAME; ++p) {
          if (stored[size_t(f) * PER_FRAME + p].load(std::memory_order_relaxed) == 0) {
            missing = true;
          }
        }
        ++finished;
        progress.finishFrame(f);
      }
    });
  }
  video.join();
  for (std::thread& t : frames) {
    t.join();
  }
  EXPECT_FALSE(missing);
  EXPECT_FALSE(outOfWindow);
  EXPECT_LE(progress.getPeakPicturesInFlight(1), size_t(WINDOW) * PER_FRAME);
  EXPECT_FALSE(progress.isAbandoned());
}

}  // namespace
}  // namespace pcc
