/*
 * Hands out a stage's frames as jobs from one array by advancing an index. The array is kept
 * between stages and replaced when a stage has more frames than it holds.
 */
#include "Decoder/PCCJobQueue.h"

#include <cstdio>
#include <new>

namespace pcc {

namespace {

constexpr const char* JOB_ARRAY_FAILURE = "ERROR: m_pJobQueue allocation failure!\n";

}  // namespace

int32_t PCCJobQueue::alloc(uint32_t capacity) {
  // An existing array is kept whatever its capacity; reset is what enlarges it.
  if (m_pJobQueue) {
    return 0;
  }
  // The capacity counts only entries that exist.
  m_pJobQueue.reset(new (std::nothrow) FrameJob[capacity]);
  if (!m_pJobQueue) {
    fputs(JOB_ARRAY_FAILURE, stdout);
    return -1;
  }
  m_capacity = capacity;
  return 0;
}

void PCCJobQueue::reset(uint32_t frameCount, uint32_t /*slotCount*/) {
  m_nextJob = 0;
  if (m_capacity < frameCount) {
    m_pJobQueue.reset();
    m_capacity = 0;
    m_pJobQueue.reset(new (std::nothrow) FrameJob[frameCount]);
    if (!m_pJobQueue) {
      fputs(JOB_ARRAY_FAILURE, stdout);
      m_numJobs = 0;
      return;
    }
    m_capacity = frameCount;
  }
  m_numJobs = frameCount;
  for (uint32_t i = 0; i < frameCount; ++i) {
    m_pJobQueue[i] = {static_cast<uint16_t>(i), static_cast<uint16_t>(i)};
  }
}

FrameJob* PCCJobQueue::pop(bool& end) {
  if (m_nextJob < m_numJobs) {
    end = false;
    return &m_pJobQueue[m_nextJob++];
  }
  // With 5 jobs in an array of 8, the null comes with end false, so the null itself is the sign
  // that no job is left.
  end = m_nextJob >= m_capacity;
  return nullptr;
}

void PCCJobQueue::release() {
  m_pJobQueue.reset();
  m_capacity = 0;
  m_numJobs = 0;
  m_nextJob = 0;
}

}  // namespace pcc
