/*
 * Reads user-mode CPU times from the kernel's resource usage records, for this process and for a
 * child as it is collected.
 */
#include "Platform/ProcessTimes.h"

#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <cerrno>

namespace pcc {
namespace {

// 2 s and 5 us give 2000005000.
int64_t toNanoseconds(const timeval& time) { return int64_t(time.tv_sec) * 1000000000 + int64_t(time.tv_usec) * 1000; }

}  // namespace

int64_t getProcessUserTime() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) {
    return 0;
  }
  return toNanoseconds(usage.ru_utime);
}

bool waitForChildProcess(int pid, int& exitCode, int64_t& userTime) {
  // 0 and negative ids name groups of children, not one child.
  if (pid <= 0) {
    return false;
  }
  int status = 0;
  rusage usage{};
  pid_t ended = -1;
  // A signal handler can interrupt the wait before the child ends; only that error repeats the
  // call.
  do {
    ended = wait4(pid_t(pid), &status, 0, &usage);
  } while (ended < 0 && errno == EINTR);
  if (ended != pid_t(pid)) {
    return false;
  }
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  userTime = toNanoseconds(usage.ru_utime);
  return true;
}

}  // namespace pcc
