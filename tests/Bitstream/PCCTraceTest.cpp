/*
 * Checks what PCC_TRACE and PCC_TRACEW put on stdout: narrow and wide strings, values holding
 * format characters, the cut at 1023 characters, and the order of traces mixed with printf.
 */
#include "Bitstream/PCCTrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace pcc {
namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture; that is why the strings
// of the length test are static.
std::string captured(void (*print)()) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  print();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST(Trace, WideFunctionNameLine) {
  EXPECT_EQ(captured([] { PCC_TRACEW(L"%ls \n", L"moreRbspData"); }), "moreRbspData \n");
  EXPECT_EQ(captured([] { PCC_TRACEW(L"%s \n", "moreRbspData"); }), "moreRbspData \n");
  EXPECT_EQ(captured([] { PCC_TRACEW(L"V3CUnitType: %d, V3CUnitSize: %d\n", 3, 120); }),
            "V3CUnitType: 3, V3CUnitSize: 120\n");
}

TEST(Trace, TracedValuesArePrintedLiterally) {
  // The value itself contains conversions. Using the formatted text as a format again would make
  // it look for arguments that were never passed.
  EXPECT_EQ(captured([] { PCC_TRACE("%s|\n", "%d%s"); }), "%d%s|\n");
  EXPECT_EQ(captured([] { PCC_TRACEW(L"%ls|\n", L"%d%s"); }), "%d%s|\n");
}

TEST(Trace, LongMessagesAreCutAt1023Characters) {
  static const std::string exact(1023, 'a');
  static const std::string longer(2000, 'b');
  EXPECT_EQ(captured([] { PCC_TRACE("%s", exact.c_str()); }), exact);
  EXPECT_EQ(captured([] { PCC_TRACE("%s", longer.c_str()); }), longer.substr(0, 1023));
  EXPECT_EQ(captured([] { PCC_TRACEW(L"%s", exact.c_str()); }), exact);
  EXPECT_EQ(captured([] { PCC_TRACEW(L"%s", longer.c_str()); }), longer.substr(0, 1023));
}

TEST(Trace, PlainPrintfStillAppearsAroundTraces) {
  // A C stream takes its orientation from its first write, and byte output does not work on a wide
  // one. The printf lines between wide traces would be lost if a trace turned stdout wide.
  EXPECT_EQ(captured([] {
              PCC_TRACEW(L"trace %d\n", 1);
              printf("ERROR: x\n");
              PCC_TRACE("trace %d\n", 2);
              printf("ERROR: y\n");
              PCC_TRACEW(L"trace %d\n", 3);
            }),
            "trace 1\nERROR: x\ntrace 2\nERROR: y\ntrace 3\n");
}

}  // namespace
}  // namespace pcc
