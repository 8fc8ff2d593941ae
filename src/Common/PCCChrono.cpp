/*
 * Reads user-mode CPU time as chrono clock values and runs command lines as child processes.
 * runCommand adds each waited-for child's time to one atomic counter, which PCCChildrenClock::now
 * reads.
 */
#include "Common/PCCChrono.h"

#include <atomic>

#include "Platform/ChildProcess.h"
#include "Platform/ProcessTimes.h"

namespace pcc {
namespace {

// Nanoseconds of user-mode CPU time of the children waited for so far.
std::atomic<int64_t> g_childrenUserTime{0};

}  // namespace

PCCProcessClock::time_point PCCProcessClock::now() noexcept {
  return time_point(duration(getProcessUserTime()));
}

PCCChildrenClock::time_point PCCChildrenClock::now() noexcept {
  return time_point(duration(g_childrenUserTime.load()));
}

int runCommand(const char* commandLine) {
  const int pid = startChildProcess(splitCommandLine(commandLine != nullptr ? commandLine : ""));
  if (pid < 0) {
    return -1;
  }
  int exitCode = -1;
  int64_t userTime = 0;
  if (!waitForChildProcess(pid, exitCode, userTime)) {
    return -1;
  }
  // Reached only after a successful wait; the atomic add keeps concurrent callers from losing
  // time.
  g_childrenUserTime += userTime;
  return exitCode;
}

}  // namespace pcc
