#pragma once

#include <cstdint>
#include <memory>

#include "Decoder/PCCDecoderOptions.h"
#include "Decoder/PCCJobQueue.h"
#include "Decoder/ThreadWorker.h"

namespace pcc {

// Largest worker-thread count a decoder uses.
constexpr uint32_t MAX_WORKER_THREADS = 32;

// The worker-thread count of a decoder for the count its creator asked for: 0
// or less asks for one per logical processor; at most MAX_WORKER_THREADS
// either way. 1 or 0 means no worker threads.
uint32_t getWorkerThreadCount(int32_t requested);

// The decoder of groups of frames. It owns the worker pool, which exists from
// init to stop when the worker count is above 1, and the frame job queue the
// workers and the calling thread take frames from.
class PCCDecoder {
 public:
  PCCDecoder() = default;
  // Ends the worker pool if stop has not.
  ~PCCDecoder();
  PCCDecoder(const PCCDecoder&) = delete;
  PCCDecoder& operator=(const PCCDecoder&) = delete;

  // Keeps the options and the worker count; creates the worker pool when the
  // count is above 1. A pool that cannot be created leaves a decoder without
  // workers, which decodes all the same.
  void init(const PCCDecoderOptions& options, uint32_t numWorkers);
  // Ends the worker pool. A second call does nothing more.
  void stop();

  // Creates m_numWorkers workers, each with its thread, and the job queue's
  // array. 0: the pool exists, or existed already; 1: a thread could not be
  // started; 2: an allocation failed. On a failure the workers already
  // started are ended and the decoder has no pool (getWorkers() is null).
  int32_t createWorkers();
  // Ends every worker of the pool in order (each waits for its thread to
  // exit), frees the pool and releases the job queue. Nothing without a pool.
  void destroyWorkers();

  const PCCDecoderOptions& getOptions() const { return m_options; }
  uint32_t getNumWorkers() const { return m_numWorkers; }
  // The pool: getNumWorkers() workers, or null when the decoder has none.
  ThreadWorker* getWorkers() { return m_workers.get(); }
  PCCJobQueue& getJobQueue() { return m_jobQueue; }

 private:
  // The most frames a group holds, so the most frame jobs of one stage.
  static constexpr uint32_t MAX_FRAME_JOBS = 64;

  PCCDecoderOptions m_options;
  uint32_t m_numWorkers = 1;
  std::unique_ptr<ThreadWorker[]> m_workers;
  PCCJobQueue m_jobQueue;
};

}  // namespace pcc
