#pragma once

#include <chrono>
#include <cstdint>

namespace pcc {

// CPU-time clocks in the form of std::chrono clocks (nanosecond durations):
// the user-mode CPU time of this process, and that of the child processes
// runCommand has waited for. Neither counts time spent in the kernel.
template <typename Clock>
struct PCCCpuTimeClock {
  using rep = int64_t;
  using period = std::nano;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<Clock, std::chrono::nanoseconds>;
  static constexpr bool is_steady = false;
};

struct PCCProcessClock : PCCCpuTimeClock<PCCProcessClock> {
  // The user-mode CPU time of this process since it started.
  static time_point now() noexcept;
};

struct PCCChildrenClock : PCCCpuTimeClock<PCCChildrenClock> {
  // The user-mode CPU time summed over every child runCommand has waited for
  // in this process (0 before the first).
  static time_point now() noexcept;
};

// Runs a command line as a child process, without a shell: the line is split
// into a program and its arguments by the rules of the Windows command line
// (see splitCommandLine). Waits for the child, adds its user-mode CPU time to
// PCCChildrenClock and returns its exit status; -1 when it cannot be started
// (a missing program), cannot be waited for, or was ended by a signal.
int runCommand(const char* commandLine);

}  // namespace pcc
