#pragma once

// A worker thread that waits for a job, runs it and waits again. The owner
// sets hook, data1 and data2, launches the job and later syncs to wait for it
// and learn whether it failed. The operations are plain functions taking the
// worker, reached through the ThreadWorkerInterface table.
//
// One owner per worker: launch, sync, reset and end of one worker come from one
// thread at a time. The hook runs on the worker's thread while it holds the
// worker's lock, so an owner that launches, syncs or ends meanwhile waits for
// the job to finish. The lock orders hook, data1 and data2 (written before the
// launch) for the thread, and whatever the hook wrote for the owner after sync.

#include <cstdint>

namespace pcc {

struct ThreadWorkerImpl;

enum ThreadWorkerStatus : int32_t {
  WS_NOT_OK = 0,  // no thread
  WS_OK = 1,      // thread running and idle
  WS_BUSY = 2,    // a job was launched and has not finished
};

// A job: 0 counts as a failure.
using ThreadWorkerHook = int32_t (*)(void* data1, void* data2);

struct ThreadWorker {
  ThreadWorkerImpl* m_impl = nullptr;  // lock, condition variable and thread; null while no thread exists
  ThreadWorkerStatus status = WS_NOT_OK;
  void* label = nullptr;
  ThreadWorkerHook hook = nullptr;
  void* data1 = nullptr;
  void* data2 = nullptr;
  int32_t hadError = 0;  // a hook failed since the last reset

  // Clears the record: no thread, no job.
  static void init(ThreadWorker* pcWorker);
  // Clears hadError and makes sure a thread exists and is idle (waiting for a
  // launched job first). 1 ready; 0 when no thread could be started (nothing
  // is left allocated) or the job waited for failed.
  static int32_t reset(ThreadWorker* pcWorker);
  // Waits until the launched job, if any, has finished. 1 when no hook failed
  // since the last reset, else 0.
  static int32_t sync(ThreadWorker* pcWorker);
  // Hands hook(data1, data2) to the thread and returns without waiting (after
  // the previous job, if one is running). Does nothing without a thread.
  static void launch(ThreadWorker* pcWorker);
  // Runs hook(data1, data2) on the calling thread, if a hook is set. A result
  // of 0, or an exception (which goes no further), sets hadError.
  static void execute(ThreadWorker* pcWorker);
  // Waits for a running job, stops the thread, waits for it to exit and frees
  // what reset allocated. Does nothing without a thread.
  static void end(ThreadWorker* pcWorker);
};

// The six operations, in slot order.
struct ThreadWorkerInterface {
  void (*init)(ThreadWorker* worker);
  int32_t (*reset)(ThreadWorker* worker);
  int32_t (*sync)(ThreadWorker* worker);
  void (*launch)(ThreadWorker* worker);
  void (*execute)(ThreadWorker* worker);
  void (*end)(ThreadWorker* worker);
};

// The process-wide table (the ThreadWorker functions unless replaced).
const ThreadWorkerInterface* getThreadWorkerInterface();
// Replaces the table when winterface is given and none of its six operations
// is null, and returns 1; else leaves it as it is and returns 0. Not to be
// called while workers are in use.
int32_t setThreadWorkerInterface(const ThreadWorkerInterface* winterface);

}  // namespace pcc
