#include "Decoder/PCCDecoder.h"

#include <new>

#include "Bitstream/PCCTrace.h"
#include "Platform/ProcessorCount.h"

namespace pcc {

uint32_t getWorkerThreadCount(int32_t requested) {
  const uint32_t count = requested <= 0 ? getLogicalProcessorCount() : static_cast<uint32_t>(requested);
  return count > MAX_WORKER_THREADS ? MAX_WORKER_THREADS : count;
}

PCCDecoder::~PCCDecoder() { destroyWorkers(); }

void PCCDecoder::init(const PCCDecoderOptions& options, uint32_t numWorkers) {
  m_options = options;
  m_numWorkers = numWorkers;
  if (m_numWorkers > 1) {
    createWorkers();
  }
}

void PCCDecoder::stop() { destroyWorkers(); }

int32_t PCCDecoder::createWorkers() {
  if (m_workers) {
    return 0;
  }
  const ThreadWorkerInterface* winterface = getThreadWorkerInterface();
  std::unique_ptr<ThreadWorker[]> workers(new (std::nothrow) ThreadWorker[m_numWorkers]);
  if (!workers) {
    PCC_TRACE("ERROR: thread memory allocation failure!\n");
    return 2;
  }
  // Ends workers 0 to count - 1 of the array.
  const auto endWorkers = [&](uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      winterface->end(&workers[i]);
    }
  };
  for (uint32_t i = 0; i < m_numWorkers; ++i) {
    winterface->init(&workers[i]);
    workers[i].label = nullptr;
    if (!winterface->reset(&workers[i])) {
      PCC_TRACE("ERROR: Frame decoding thread %d creation failed\n", static_cast<int>(i));
      endWorkers(i);
      return 1;
    }
  }
  // A pool without its job array could not run a frame stage: no pool then.
  if (m_jobQueue.alloc(MAX_FRAME_JOBS) != 0) {
    endWorkers(m_numWorkers);
    return 2;
  }
  m_workers = std::move(workers);
  return 0;
}

void PCCDecoder::destroyWorkers() {
  if (!m_workers) {
    return;
  }
  const ThreadWorkerInterface* winterface = getThreadWorkerInterface();
  for (uint32_t i = 0; i < m_numWorkers; ++i) {
    winterface->end(&m_workers[i]);
  }
  m_workers.reset();
  m_jobQueue.release();
}

}  // namespace pcc
