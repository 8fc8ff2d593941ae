#include "Decoder/PCCPictureProgress.h"

#include <algorithm>

namespace pcc {

void PCCPictureProgress::reset(uint32_t frameCount, uint32_t window,
                               const uint32_t (&picturesPerFrame)[MAX_VIDEOS]) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_frameCount = frameCount;
  m_window = std::max<uint32_t>(window, 1);
  for (uint32_t v = 0; v < MAX_VIDEOS; ++v) {
    m_picturesPerFrame[v] = picturesPerFrame[v];
    m_decoded[v] = 0;
    m_ended[v] = picturesPerFrame[v] == 0;
    m_peakInFlight[v] = 0;
  }
  m_finished.assign(frameCount, 0);
  m_oldestUnfinished = 0;
  m_open = false;
  m_abandoned = false;
  ++m_version;
}

size_t PCCPictureProgress::allowedOf(uint32_t v) const {
  const uint64_t frames = std::min<uint64_t>(uint64_t(m_oldestUnfinished) + m_window, m_frameCount);
  return size_t(frames) * m_picturesPerFrame[v];
}

void PCCPictureProgress::changed() {
  ++m_version;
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
  m_changed.wait(lock, [&] { return m_abandoned || allowedOf(v) > decoded; });
  return m_abandoned ? 0 : allowedOf(v);
}

void PCCPictureProgress::publish(uint32_t v, size_t decoded) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (v >= MAX_VIDEOS || decoded <= m_decoded[v]) {
    return;
  }
  m_decoded[v] = decoded;
  const size_t released = size_t(m_oldestUnfinished) * m_picturesPerFrame[v];
  m_peakInFlight[v] = std::max(m_peakInFlight[v], decoded > released ? decoded - released : 0);
  changed();
}

void PCCPictureProgress::end(uint32_t v, bool ok) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (v >= MAX_VIDEOS || m_ended[v]) {
    return;
  }
  m_ended[v] = true;
  m_abandoned = m_abandoned || !ok;
  changed();
}

void PCCPictureProgress::openFrames() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  m_open = true;
  changed();
}

PCCPictureProgress::FrameState PCCPictureProgress::stateOf(uint32_t frame, bool opened) const {
  if (m_abandoned || frame >= m_frameCount) {
    return FrameState::NEVER;
  }
  bool ready = m_open || !opened;
  for (uint32_t v = 0; v < MAX_VIDEOS; ++v) {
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
  m_changed.wait(lock, [&] { return stateOf(frame, opened) != FrameState::WAITING; });
  return stateOf(frame, opened) == FrameState::READY;
}

void PCCPictureProgress::finishFrame(uint32_t frame) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (frame >= m_frameCount || m_finished[frame] != 0) {
    return;
  }
  m_finished[frame] = 1;
  while (m_oldestUnfinished < m_frameCount && m_finished[m_oldestUnfinished] != 0) {
    ++m_oldestUnfinished;
  }
  changed();
}

void PCCPictureProgress::abandon() {
  const std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_abandoned) {
    m_abandoned = true;
    changed();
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

void PCCPictureProgress::waitForChange(uint64_t seen) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [&] { return m_version != seen; });
}

size_t PCCPictureProgress::getPeakPicturesInFlight(uint32_t v) {
  const std::lock_guard<std::mutex> lock(m_mutex);
  return v < MAX_VIDEOS ? m_peakInFlight[v] : 0;
}

}  // namespace pcc
