#include "Decoder/ThreadWorker.h"

#include <cassert>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

#include "Platform/Thread.h"

namespace pcc {

// One condition variable serves both directions: the thread waits on it for a
// job or the stop, the owner for the end of a job. Their wait conditions
// exclude each other and there is one owner, so at most one party waits at a
// time and waking one waiter is enough.
struct ThreadWorkerImpl {
  std::mutex m_mutex;
  std::condition_variable m_condition;
  std::thread m_thread;
};

namespace {

ThreadWorkerInterface g_threadWorkerInterface = {
    &ThreadWorker::init,   &ThreadWorker::reset,   &ThreadWorker::sync,
    &ThreadWorker::launch, &ThreadWorker::execute, &ThreadWorker::end,
};

// Waits under the held lock until no job is pending or running.
void waitWhileBusy(ThreadWorker* pcWorker, std::unique_lock<std::mutex>& lock) {
  while (pcWorker->status != WS_OK) {
    pcWorker->m_impl->m_condition.wait(lock);
  }
}

// The owner's side of every state change: waits for the previous job, then
// stores the new status (WS_BUSY to launch, WS_NOT_OK to stop) and wakes the
// thread. WS_OK only waits.
void changeState(ThreadWorker* pcWorker, ThreadWorkerStatus newStatus) {
  if (pcWorker->m_impl == nullptr) {
    return;
  }
  std::unique_lock<std::mutex> lock(pcWorker->m_impl->m_mutex);
  if (pcWorker->status >= WS_OK) {
    waitWhileBusy(pcWorker, lock);
    if (newStatus != WS_OK) {
      pcWorker->status = newStatus;
      pcWorker->m_impl->m_condition.notify_one();
    }
  }
}

int32_t threadLoop(ThreadWorker* pcWorker) {
  ThreadWorkerImpl* impl = pcWorker->m_impl;
  bool done = false;
  while (!done) {
    std::unique_lock<std::mutex> lock(impl->m_mutex);
    while (pcWorker->status == WS_OK) {
      impl->m_condition.wait(lock);
    }
    if (pcWorker->status == WS_BUSY) {
      ThreadWorker::execute(pcWorker);
      pcWorker->status = WS_OK;
    } else if (pcWorker->status == WS_NOT_OK) {
      done = true;
    }
    impl->m_condition.notify_one();
  }
  return 0;
}

void threadEntry(void* worker) { threadLoop(static_cast<ThreadWorker*>(worker)); }

}  // namespace

void ThreadWorker::init(ThreadWorker* pcWorker) { *pcWorker = ThreadWorker(); }

int32_t ThreadWorker::reset(ThreadWorker* pcWorker) {
  int32_t ok = 1;
  if (pcWorker->m_impl == nullptr) {
    // No thread (WS_NOT_OK): start one.
    pcWorker->hadError = 0;
    auto* impl = new (std::nothrow) ThreadWorkerImpl();
    if (impl == nullptr) {
      return 0;
    }
    pcWorker->m_impl = impl;
    {
      // The new thread looks at the status only once it has the lock, by
      // which time the status says whether it started.
      std::lock_guard<std::mutex> lock(impl->m_mutex);
      if (startThread(impl->m_thread, &threadEntry, pcWorker)) {
        pcWorker->status = WS_OK;
      } else {
        ok = 0;
      }
    }
    if (!ok) {
      // The lock is free again here: it is destroyed unlocked.
      delete impl;
      pcWorker->m_impl = nullptr;
      return 0;
    }
  } else {
    // The thread may still have a job: the error flag is cleared under the
    // lock, and a job launched before the reset then reports through it.
    std::unique_lock<std::mutex> lock(pcWorker->m_impl->m_mutex);
    pcWorker->hadError = 0;
    waitWhileBusy(pcWorker, lock);
    ok = pcWorker->hadError == 0 ? 1 : 0;
  }
  assert(!ok || (pcWorker->status == WS_OK));
  return ok;
}

int32_t ThreadWorker::sync(ThreadWorker* pcWorker) {
  changeState(pcWorker, WS_OK);
  assert(pcWorker->status <= WS_OK);
  return pcWorker->hadError == 0 ? 1 : 0;
}

void ThreadWorker::launch(ThreadWorker* pcWorker) { changeState(pcWorker, WS_BUSY); }

void ThreadWorker::execute(ThreadWorker* pcWorker) {
  if (pcWorker->hook == nullptr) {
    return;
  }
  int32_t result = 0;
  try {
    result = pcWorker->hook(pcWorker->data1, pcWorker->data2);
  } catch (...) {
    // No exception leaves a job: it is a failed job.
    result = 0;
  }
  if (result == 0) {
    pcWorker->hadError = 1;
  }
}

void ThreadWorker::end(ThreadWorker* pcWorker) {
  if (pcWorker->m_impl != nullptr) {
    changeState(pcWorker, WS_NOT_OK);
    joinThread(pcWorker->m_impl->m_thread);
    delete pcWorker->m_impl;
    pcWorker->m_impl = nullptr;
  }
  assert(pcWorker->status == WS_NOT_OK);
}

const ThreadWorkerInterface* getThreadWorkerInterface() { return &g_threadWorkerInterface; }

int32_t setThreadWorkerInterface(const ThreadWorkerInterface* winterface) {
  if (winterface == nullptr || winterface->init == nullptr || winterface->reset == nullptr ||
      winterface->sync == nullptr || winterface->launch == nullptr || winterface->execute == nullptr ||
      winterface->end == nullptr) {
    return 0;
  }
  g_threadWorkerInterface = *winterface;
  return 1;
}

}  // namespace pcc
