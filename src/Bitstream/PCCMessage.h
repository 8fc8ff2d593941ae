#pragma once

// The library's messages, printed in both configurations: one function per
// output stream, so every message of a stream takes the same path. The texts
// are printf formats, written exactly as the messages stand.

#include <cstdarg>
#include <cstdio>

namespace pcc {

inline void printStdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void printStderr(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline void printStdout(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stdout, format, args);
  va_end(args);
}

inline void printStderr(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace pcc
