// The logical processor count and its replacement in tests.

#include <gtest/gtest.h>

#include <unistd.h>

#include "Platform/ProcessorCount.h"

namespace pcc {
namespace {

uint32_t fortyEight() { return 48; }

TEST(ProcessorCount, TheSystemCountIsAtLeastOneAndAtMostTheConfiguredProcessors) {
  const uint32_t count = systemLogicalProcessorCount();
  EXPECT_GE(count, 1u);
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  // sysconf returns -1 when it cannot tell; cast to uint32_t that would be 4294967295, a bound
  // that checks nothing.
  if (configured > 0) {
    EXPECT_LE(count, static_cast<uint32_t>(configured));
  }
  // Holds only while no replacement is installed, so a test that sets one must put the system
  // count back.
  EXPECT_EQ(getLogicalProcessorCount(), count);
}

TEST(ProcessorCount, AReplacedCountIsReportedUntilTheSystemOneComesBack) {
  const ProcessorCountFunction previous = setProcessorCountFunction(&fortyEight);
  EXPECT_EQ(previous, &systemLogicalProcessorCount);
  EXPECT_EQ(getLogicalProcessorCount(), 48u);
  // Null selects the system function again, and the call returns the one it displaces, here
  // fortyEight.
  EXPECT_EQ(setProcessorCountFunction(nullptr), &fortyEight);
  EXPECT_EQ(getLogicalProcessorCount(), systemLogicalProcessorCount());
}

}  // namespace
}  // namespace pcc
