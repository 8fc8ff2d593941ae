#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pcc {

// Where the videos of a group stand while its frames are built from their
// pictures as they come: how many pictures each video has decoded, which
// frames are finished, and how far ahead of the oldest unfinished frame the
// videos may decode (the window, in frames), so that the pictures alive at
// once follow the frames in flight, not the frames of the group. Frame f
// reads pictures f * n to (f + 1) * n - 1 of a video of n pictures per frame.
//
// The thread that decodes a video publishes each count it reaches and ends
// the video once no picture will come; the frame threads wait for their
// frame's pictures and finish each frame they took, however it went. Frames
// start only once the group has opened them. Abandoning the group (a video
// or a group check failed) lets every waiting thread go: no frame starts any
// more and the videos stop. Everything goes through one lock, so what a
// video's thread stored before it published a count is seen by the frame
// threads that see the count, and what a frame did before it finished by the
// video threads that see the room it made.
class PCCPictureProgress {
 public:
  static constexpr uint32_t MAX_VIDEOS = 3;

  enum class FrameState { READY, WAITING, NEVER };

  // Before any thread uses it: frameCount frames, video v with
  // picturesPerFrame[v] pictures per frame (0: the group has no such video,
  // which counts as ended), at most window frames (at least 1) from the
  // oldest unfinished one on decoded at once.
  void reset(uint32_t frameCount, uint32_t window, const uint32_t (&picturesPerFrame)[MAX_VIDEOS]);

  // The video side. The pictures video v may have decoded now: those of the
  // frames before the oldest unfinished frame plus the window.
  size_t picturesAllowed(uint32_t v);
  // Waits until video v may have more than decoded pictures, and returns how
  // many it may have; 0 once the group is abandoned.
  size_t waitForRoom(uint32_t v, size_t decoded);
  void publish(uint32_t v, size_t decoded);
  // No more pictures of video v will come; a video that failed abandons the
  // group. Only the first call for a video counts.
  void end(uint32_t v, bool ok);

  // The frame side.
  void openFrames();
  // With opened, READY once the frame's pictures are there and the frames
  // are open; else once its pictures are there.
  FrameState frameState(uint32_t frame, bool opened = true);
  // Waits until the frame is READY or NEVER; true when READY.
  bool waitForFrame(uint32_t frame, bool opened = true);
  void finishFrame(uint32_t frame);

  void abandon();
  bool isAbandoned();
  // A count that changes with every publication, end, opening, finished
  // frame and abandonment; waitForChange waits until it is not seen.
  uint64_t getVersion();
  void waitForChange(uint64_t seen);

  // The most pictures of video v that existed at once between publication
  // and the end of their frames, as far as counts tell (tests and
  // diagnostics): decoded minus those of finished frames before the oldest
  // unfinished one.
  size_t getPeakPicturesInFlight(uint32_t v);

 private:
  // Frame waiters wait on the slot of their frame, so that a count a video
  // reaches wakes only the threads of the frames it completes.
  static constexpr uint32_t FRAME_SLOTS = 16;
  enum Waiters : uint32_t { FRAMES = 1, ROOM = 2 };

  FrameState stateOf(uint32_t frame, bool opened) const;
  size_t allowedOf(uint32_t v) const;
  // The frames whose pictures every video has published.
  uint32_t completeFrames() const;
  // Wakes the waiters a change concerns: those of every frame (FRAMES),
  // the videos waiting for room (ROOM); waitForChange's always.
  void changed(uint32_t waiters);
  void wakeFrames(uint32_t first, uint32_t end);

  std::mutex m_mutex;
  std::condition_variable m_frameReady[FRAME_SLOTS];
  std::condition_variable m_room;
  std::condition_variable m_changed;
  uint32_t m_frameCount = 0;
  uint32_t m_window = 1;
  uint32_t m_picturesPerFrame[MAX_VIDEOS] = {};
  size_t m_decoded[MAX_VIDEOS] = {};
  bool m_ended[MAX_VIDEOS] = {};
  size_t m_peakInFlight[MAX_VIDEOS] = {};
  std::vector<uint8_t> m_finished;
  uint32_t m_oldestUnfinished = 0;
  bool m_open = false;
  bool m_abandoned = false;
  uint64_t m_version = 0;
};

}  // namespace pcc
