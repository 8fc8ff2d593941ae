#include "Platform/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <new>
#include <system_error>

namespace pcc {

namespace {

std::atomic<ThreadStartFunction> g_startFunction{&startSystemThread};

}  // namespace

bool raiseCurrentThreadPriority() {
  // On Linux a nice value belongs to one thread, named by its thread id.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  const int current = getpriority(PRIO_PROCESS, tid);
  if (current == -1 && errno != 0) {
    return false;
  }
  return setpriority(PRIO_PROCESS, tid, current - 1) == 0;
}

bool startSystemThread(std::thread& thread, ThreadEntry entry, void* argument) {
  try {
    thread = std::thread([entry, argument] {
      raiseCurrentThreadPriority();
      entry(argument);
    });
  } catch (const std::system_error&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool startThread(std::thread& thread, ThreadEntry entry, void* argument) {
  return g_startFunction.load()(thread, entry, argument);
}

ThreadStartFunction setThreadStartFunction(ThreadStartFunction function) {
  return g_startFunction.exchange(function != nullptr ? function : &startSystemThread);
}

void joinThread(std::thread& thread) {
  if (!thread.joinable()) {
    return;
  }
  try {
    thread.join();
  } catch (const std::system_error&) {
    // The thread cannot be waited for; let it go so that its handle is not
    // left joinable.
    thread.detach();
  }
}

}  // namespace pcc
