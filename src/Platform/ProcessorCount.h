#pragma once

#include <cstdint>

namespace pcc {

// Number of logical processors this process may run on, through the current
// count function (systemLogicalProcessorCount unless a test replaced it).
uint32_t getLogicalProcessorCount();

// The processors of the process's affinity mask; where the mask cannot be read,
// the processors online; 0 when neither is known.
uint32_t systemLogicalProcessorCount();

using ProcessorCountFunction = uint32_t (*)();

// Replaces the count function (null puts systemLogicalProcessorCount back) and
// returns the one it replaces. For tests of the rules built on the count.
ProcessorCountFunction setProcessorCountFunction(ProcessorCountFunction function);

}  // namespace pcc
