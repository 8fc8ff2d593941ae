#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pcc {

// Splits a command line into its arguments by the rules of the Windows
// command line, so that one command line means the same program and
// arguments on every platform:
// - arguments are separated by runs of spaces and tabs;
// - a double quote starts or ends a quoted part, inside which spaces and tabs
//   belong to the argument; quoted parts may sit inside an argument
//   (a"b c"d is the one argument ab cd), and "" makes an empty argument;
// - inside a quoted part, "" stands for one literal double quote;
// - backslashes are literal unless a double quote follows them: 2n
//   backslashes and a quote give n backslashes and a quote that starts or
//   ends a quoted part, 2n + 1 backslashes and a quote give n backslashes and
//   a literal quote;
// - the first argument names the program: quotes group there too, but
//   backslashes are always literal.
std::vector<std::string> splitCommandLine(std::string_view commandLine);

// Starts the program named by arguments[0] (looked up on PATH when it holds no
// '/') with the arguments as its argument vector, directly, never through a
// shell. The child shares this process's environment, current directory and
// standard input, output and error; no other file descriptor reaches it.
// Returns its process id, or -1 when it cannot be started (no arguments, a
// missing or not executable program).
int startChildProcess(const std::vector<std::string>& arguments);

}  // namespace pcc
