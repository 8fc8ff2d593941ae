/*
 * Paces video decoding against frame reconstruction. Decoders publish running picture counts and
 * wait for room; frame threads wait until every video has given their frame's pictures, then
 * report the frame finished, which moves the window on and gives the decoders room. One mutex
 * guards the counts and flags, and a version number rises with each change for threads that watch
 * the whole state. Abandoning ends the waits for frames and for room.
 */
#include "Decoder/PCCPictureProgress.h"

#include <algorithm>

namespace pcc {

// Notifies no waiter, so it has to run before threads wait on the new group.
void PCCPictureProgress::reset(uint32_t frameCount, uint32_t window,
                               const uint32_t (&picturesPerFrame)[MAX_VIDEOS]) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_frameCount = frameCount;
  // A window of 0 would allow no picture, and every decoder would wait for room in vain.
  m_window = std::max<uint32_t>(window, 1);
  for (uint32_t v = 0; v < MAX_VIDEOS; ++v) {
    m_picturesPerFrame[v] = picturesPerFrame[v];
    m_decoded[v] = 0;
    // A video that gives no pictures has ended from the start and holds no frame back.
    m_ended[v] = picturesPerFrame[v] == 0;
    m_peakInFlight[v] = 0;
  }
  m_finished.assign(frameCount, 0);
  m_oldestUnfinished = 0;
  m_open = false;
  m_abandoned = false;
  ++m_version;
}

// With 3 as the oldest unfinished frame, a window of 4, 6 frames and 2 pictures per frame, the
// window is cut to 6 frames and 12 pictures are allowed.
size_t PCCPictureProgress::allowedOf(uint32_t v) const {
  const uint64_t frames = std::min<uint64_t>(uint64_t(m_oldestUnfinished) + m_window, m_frameCount);
  return size_t(frames) * m_picturesPerFrame[v];
}

// The slowest video decides, and a partly decoded frame does not count: 5 pictures at 2 per frame
// complete 2 frames.
uint32_t PCCPictureProgress::completeFrames() const {
  uint64_t complete = m_frameCount;
  for (uint32_t v = 0; v < MAX_VIDEOS; ++v) {
    if (m_picturesPerFrame[v] != 0) {
      complete = std::min<uint64_t>(complete, m_decoded[v] / m_picturesPerFrame[v]);
    }
  }
  return static_cast<uint32_t>(complete);
}

// Wakes the waiters of frames first to end - 1. Frames share condition variables modulo
// FRAME_SLOTS, so a range that long is replaced by one pass over the slots, and a woken thread has
// to test its own frame again.
void PCCPictureProgress::wakeFrames(uint32_t first, uint32_t end) {
  if (end - first >= FRAME_SLOTS) {
    first = 0;
    end = FRAME_SLOTS;
  }
  for (uint32_t f = first; f < end; ++f) {
    m_frameReady[f % FRAME_SLOTS].notify_all();
  }
}

// The caller holds the mutex.
void PCCPictureProgress::changed(uint32_t waiters) {
  ++m_version;
  if ((waiters & FRAMES) != 0) {
    wakeFrames(0, FRAME_SLOTS);
  }
  if ((waiters & ROOM) != 0) {
    m_room.notify_all();
  }
  m_changed.notify_all();
}

size_t PCCPictureProgress::picturesAllowed(uint32_t v) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return v < MAX_VIDEOS ? allowedOf(v) : 0;
}

size_t PCCPictureProgress::waitForRoom(uint32_t v, size_t decoded) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (v >= MAX_VIDEOS) {
    return 0;
  }
  // The allowance stops at the group's last picture, so a caller that already has them all would
  // wait until the group is abandoned.
  m_room.wait(lock, [&] { return m_abandoned || allowedOf(v) > decoded; });
  return m_abandoned ? 0 : allowedOf(v);
}

void PCCPictureProgress::publish(uint32_t v, size_t decoded) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The count is a running total, so one that does not raise it changes nothing.
  if (v >= MAX_VIDEOS || decoded <= m_decoded[v]) {
    return;
  }
  const uint32_t completeBefore = completeFrames();
  m_decoded[v] = decoded;
  // Pictures of the frames before the oldest unfinished one no longer count as in flight: 10
  // decoded, with frame 3 the oldest and 2 per frame, leaves 4.
  const size_t released = size_t(m_oldestUnfinished) * m_picturesPerFrame[v];
  m_peakInFlight[v] = std::max(m_peakInFlight[v], decoded > released ? decoded - released : 0);
  ++m_version;
  const uint32_t completeAfter = completeFrames();
  // The waiters woken find the lock free. Frames still waiting for the
  // pictures of other videos stay asleep; so do the videos, whose room has
  // not moved.
  lock.unlock();
  m_changed.notify_all();
  // If the complete frames go from 2 to 4, the waiters of frames 2 and 3 are woken; if the number
  // stays the same, none are.
  wakeFrames(completeBefore, completeAfter);
}

void PCCPictureProgress::end(uint32_t v, bool ok) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (v >= MAX_VIDEOS || m_ended[v]) {
    return;
  }
  m_ended[v] = true;
  m_abandoned = m_abandoned || !ok;
  // Frames are woken even after a good end, since those whose pictures this video did not give now
  // turn to NEVER.
  changed(FRAMES | ROOM);
}

void PCCPictureProgress::openFrames() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_open = true;
  changed(FRAMES);
}

PCCPictureProgress::FrameState PCCPictureProgress::stateOf(uint32_t frame, bool opened) const {
  if (m_abandoned || frame >= m_frameCount) {
    return FrameState::NEVER;
  }
  // Without opened, a frame can be ready before openFrames is called.
  bool ready = m_open || !opened;
  for (uint32_t v = 0; v < MAX_VIDEOS; ++v) {
    // Frame 2 at 2 pictures per frame needs the first 6 pictures of the video.
    const size_t needed = size_t(frame + 1) * m_picturesPerFrame[v];
    if (m_decoded[v] < needed) {
      // A video that has ended without the frame's pictures never gives them.
      if (m_ended[v]) {
        return FrameState::NEVER;
      }
      ready = false;
    }
  }
  return ready ? FrameState::READY : FrameState::WAITING;
}

PCCPictureProgress::FrameState PCCPictureProgress::frameState(uint32_t frame, bool opened) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return stateOf(frame, opened);
}

bool PCCPictureProgress::waitForFrame(uint32_t frame, bool opened) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_frameReady[frame % FRAME_SLOTS].wait(lock, [&] { return stateOf(frame, opened) != FrameState::WAITING; });
  return stateOf(frame, opened) == FrameState::READY;
}

void PCCPictureProgress::finishFrame(uint32_t frame) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (frame >= m_frameCount || m_finished[frame] != 0) {
    return;
  }
  m_finished[frame] = 1;
  // Frames may finish in any order: when 1 and 2 are done first, finishing 0 moves the mark
  // straight to 3.
  while (m_oldestUnfinished < m_frameCount && m_finished[m_oldestUnfinished] != 0) {
    ++m_oldestUnfinished;
  }
  changed(ROOM);
}

void PCCPictureProgress::abandon() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_abandoned) {
    m_abandoned = true;
    changed(FRAMES | ROOM);
  }
}

bool PCCPictureProgress::isAbandoned() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_abandoned;
}

uint64_t PCCPictureProgress::getVersion() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return m_version;
}

// Take the version before examining the state: a change made in between then differs from seen,
// and the wait returns at once.
void PCCPictureProgress::waitForChange(uint64_t seen) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_version != seen; });
}

size_t PCCPictureProgress::getPeakPicturesInFlight(uint32_t v) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return v < MAX_VIDEOS ? m_peakInFlight[v] : 0;
}

}  // namespace pcc
