/*
 * Answers processor-count queries through a replaceable function pointer, held in an atomic so
 * that a swap and a concurrent query do not race.
 */
#include "Platform/ProcessorCount.h"

#include <sched.h>
#include <unistd.h>

#include <atomic>

namespace pcc {

namespace {

std::atomic<ProcessorCountFunction> g_countFunction{&systemLogicalProcessorCount};

}  // namespace

uint32_t systemLogicalProcessorCount() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    // A process pinned to 2 of 8 online processors gets 2 here, where the fallback below would
    // give 8.
    const int count = CPU_COUNT(&mask);
    if (count > 0) {
      return static_cast<uint32_t>(count);
    }
  }
  // The mask is unreadable (or wider than cpu_set_t on a very large machine).
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<uint32_t>(online) : 0;
}

uint32_t getLogicalProcessorCount() { return g_countFunction.load()(); }

ProcessorCountFunction setProcessorCountFunction(ProcessorCountFunction function) {
  return g_countFunction.exchange(function != nullptr ? function : &systemLogicalProcessorCount);
}

}  // namespace pcc
