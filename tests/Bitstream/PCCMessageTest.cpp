/*
 * Checks that printStdout formats its arguments onto standard output and printStderr writes to
 * standard error, with both streams captured at once so that text on the wrong one fails the
 * comparisons.
 */
#include "Bitstream/PCCMessage.h"

#include <gtest/gtest.h>

#include <string>

namespace pcc {
namespace {

TEST(PCCMessage, EachStreamHasItsPrinter) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  printStdout("ERROR: can't get vps with id %d \n", 3);
  printStderr("SEI payload type not supported \n");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "ERROR: can't get vps with id 3 \n");
  EXPECT_EQ(err, "SEI payload type not supported \n");
}

}  // namespace
}  // namespace pcc
