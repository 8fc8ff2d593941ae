/*
 * Compares everything print writes to standard output with one exact string, so a changed label,
 * padding, line order or extra line fails the test; a true switch prints as 1.
 */
#include <gtest/gtest.h>

#include <string>

#include "Decoder/PCCDecoderOptions.h"

namespace pcc {
namespace {

TEST(PCCDecoderOptions, PrintListsThreadCountAndDumpSwitch) {
  PCCDecoderOptions options;
  options.nbThread = 12;
  options.keepIntermediateFiles = true;
  testing::internal::CaptureStdout();
  options.print();
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed,
            "+ Parameters\n"
            "\t nbThread                            12\n"
            "\t keepIntermediateFiles               1\n"
            "\t video encoding\n");
}

}  // namespace
}  // namespace pcc
