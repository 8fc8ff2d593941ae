#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

namespace pcc {

// One frame to reconstruct: the reconstruction object (slot) and the frame of
// the group it reconstructs.
struct FrameJob {
  uint16_t slot = 0;
  uint16_t frameIndex = 0;
};

// The frame jobs of one frame stage, handed out one at a time, in frame order,
// to whichever thread asks first. pop runs under the queue's lock (lock, pop,
// unlock); reset runs before any worker is launched and takes no lock.
class PCCJobQueue {
 public:
  PCCJobQueue() = default;
  ~PCCJobQueue() { release(); }
  PCCJobQueue(const PCCJobQueue&) = delete;
  PCCJobQueue& operator=(const PCCJobQueue&) = delete;

  // Allocates the job array of the capacity when there is none. 0, or -1
  // after a message when it cannot be allocated (the capacity stays 0).
  int32_t alloc(uint32_t capacity);
  // Prepares frameCount jobs, job i being {slot i, frame i}, and rewinds the
  // queue; the array grows when it is too small. When that fails, a message
  // and no job. The slot count is not used.
  void reset(uint32_t frameCount, uint32_t slotCount);
  // The next job, or null once every job is handed out; end is then true when
  // the whole array has been walked. The caller holds the lock.
  FrameJob* pop(bool& end);
  void lock() { m_mutexJob.lock(); }
  void unlock() { m_mutexJob.unlock(); }
  // Frees the job array.
  void release();

  uint32_t getCapacity() const { return m_capacity; }
  uint32_t getNumJobs() const { return m_numJobs; }

 private:
  std::unique_ptr<FrameJob[]> m_pJobQueue;
  uint32_t m_numJobs = 0;
  uint32_t m_nextJob = 0;
  uint32_t m_capacity = 0;
  std::mutex m_mutexJob;  // guards m_nextJob while the stage runs
};

}  // namespace pcc
