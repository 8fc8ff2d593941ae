#pragma once

#include <cstdint>

namespace pcc {

// User-mode CPU time this process has used so far, in nanoseconds (time spent
// in the kernel on its behalf is not included; the resolution is a
// microsecond).
int64_t getProcessUserTime();

// Waits without a time limit for the child process pid (started by this
// process) to end and collects it. exitCode receives its exit status (0 to
// 255), or -1 when it was ended by a signal; userTime its user-mode CPU time
// in nanoseconds. False, with both left alone, when the child cannot be waited
// for.
bool waitForChildProcess(int pid, int& exitCode, int64_t& userTime);

}  // namespace pcc
