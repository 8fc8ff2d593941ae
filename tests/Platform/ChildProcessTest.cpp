#include "Platform/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Common/PCCChrono.h"
#include "Platform/ProcessTimes.h"

namespace pcc {
namespace {

using Arguments = std::vector<std::string>;

// The test program that prints its arguments (built next to this suite).
const char* echoProgram() { return BRLX_ECHO_ARGS_PATH; }

// Rebuilds the argument vector from the echo program's "<length>:<bytes>\n"
// lines; a malformed output gives a vector holding one marker entry.
Arguments parseEcho(const std::string& out) {
  Arguments arguments;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t colon = out.find(':', pos);
    if (colon == std::string::npos) return {"<malformed echo output>"};
    const size_t length = std::stoul(out.substr(pos, colon - pos));
    if (colon + 1 + length >= out.size() || out[colon + 1 + length] != '\n') return {"<malformed echo output>"};
    arguments.push_back(out.substr(colon + 1, length));
    pos = colon + 2 + length;
  }
  return arguments;
}

TEST(ChildProcess, SplitCommandLineTable) {
  struct Case {
    const char* line;
    Arguments arguments;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {" \t ", {}},
      {"prog", {"prog"}},
      {"  prog   a \t b  ", {"prog", "a", "b"}},
      // Quotes group, and may sit inside an argument.
      {R"(prog "a b" c)", {"prog", "a b", "c"}},
      {R"(prog a"b c"d)", {"prog", "ab cd"}},
      {R"(prog "" x "")", {"prog", "", "x", ""}},
      {R"(prog "unterminated  quote)", {"prog", "unterminated  quote"}},
      // Backslashes before a quote escape: 2n -> n and a grouping quote,
      // 2n + 1 -> n and a literal quote; elsewhere they are plain.
      {R"(prog \"a\")", {"prog", R"("a")"}},
      {R"(prog a\\"b c")", {"prog", R"(a\b c)"}},
      {R"(prog a\\\"b)", {"prog", R"(a\"b)"}},
      {R"(prog C:\dir\ a\\b)", {"prog", R"(C:\dir\)", R"(a\\b)"}},
      {R"(prog "dir\\" next)", {"prog", R"(dir\)", "next"}},
      // Two quotes inside a quoted part: one literal quote.
      {R"(prog "say ""hi""" x)", {"prog", R"(say "hi")", "x"}},
      // The program name: quotes group, backslashes stay.
      {R"("my dir\prog" arg)", {R"(my dir\prog)", "arg"}},
      {R"(dir\"prog x" y)", {R"(dir\prog x)", "y"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(splitCommandLine(c.line), c.arguments) << c.line;
  }
}

// An argument vector reaches the child byte for byte: no shell reads it.
TEST(ChildProcess, ArgumentsReachTheChildUnchanged) {
  const Arguments arguments = {echoProgram(), "plain", "two words", "", "$HOME", "*", "a;b|c", "'q'", "\"",
                               "back\\slash", "line\nbreak", "\xc3\xa9t\xc3\xa9"};
  testing::internal::CaptureStdout();
  const int pid = startChildProcess(arguments);
  int exitCode = -2;
  int64_t userTime = -1;
  const bool waited = pid > 0 && waitForChildProcess(pid, exitCode, userTime);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waited);
  EXPECT_EQ(exitCode, 0);
  EXPECT_GE(userTime, 0);
  EXPECT_EQ(parseEcho(out), Arguments(arguments.begin() + 1, arguments.end()));
}

// The command runner splits its line and starts the program with the pieces.
TEST(ChildProcess, RunCommandPassesQuotedArguments) {
  const std::string line =
      std::string("\"") + echoProgram() + R"(" one "two three" "" a\"b "c\\" d\\e "x ""y"" z" $PATH;rm)";
  testing::internal::CaptureStdout();
  const int status = runCommand(line.c_str());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(parseEcho(out), (Arguments{"one", "two three", "", "a\"b", "c\\", "d\\\\e", "x \"y\" z", "$PATH;rm"}));
}

TEST(ChildProcess, MissingProgramsDoNotStart) {
  EXPECT_EQ(startChildProcess({}), -1);
  EXPECT_EQ(startChildProcess({""}), -1);
  EXPECT_EQ(startChildProcess({"brlx-no-such-program-18"}), -1);
  EXPECT_EQ(startChildProcess({"/nonexistent/dir/program"}), -1);
  EXPECT_EQ(startChildProcess({"/"}), -1);  // not an executable file
}

// Descriptors of this process other than the three standard ones are not
// inherited, even without close-on-exec.
TEST(ChildProcess, OnlyStandardDescriptorsAreInherited) {
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  const int high = dup2(fd, 37);
  close(fd);
  ASSERT_EQ(high, 37);
  ASSERT_EQ(fcntl(high, F_GETFD) & FD_CLOEXEC, 0);
  // The shell looks for the descriptor among its own.
  EXPECT_EQ(runCommand("sh -c \"test -e /proc/$$/fd/37\""), 1);
  EXPECT_EQ(runCommand("sh -c \"test -e /proc/$$/fd/2\""), 0);
  close(high);
}

}  // namespace
}  // namespace pcc
