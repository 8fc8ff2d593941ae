// Built without the debug definition: trace calls and their arguments vanish.
#include "Bitstream/PCCTrace.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifdef BRLX_DEBUG
#error "this test must be built in the release configuration"
#endif

namespace {

TEST(TraceRelease, CallsPrintNothingAndEvaluateNoArgument) {
  int evaluated = 0;
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  PCC_TRACE("%d\n", ++evaluated);
  PCC_TRACEW(L"%d\n", ++evaluated);
  fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(evaluated, 0);
}

}  // namespace
