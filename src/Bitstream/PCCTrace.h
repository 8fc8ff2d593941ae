#pragma once

// Trace printers of the debug configuration.
//
// printLog and printLogW format a printf-style message into a 1024-character
// buffer of their own (longer text is cut at 1023 characters) and write it to
// standard output as plain text: the formatted text is never used as a format
// again, so a '%' inside a traced value prints as itself.
//
// printLogW takes a wide format. It narrows its text before writing and never
// touches wide stdio: glibc fixes a stream's orientation at its first use, and a
// wide write would silence every later narrow printf of the library (and the
// other way round). Note that in a wide format glibc reads %s as a narrow string
// and %ls as a wide one.
//
// Call the printers through PCC_TRACE / PCC_TRACEW: in the release
// configuration these expand to nothing, so neither the call nor the evaluation
// of its arguments remains.

#include <cstdarg>
#include <cstdio>
#include <cwchar>

namespace pcc {

constexpr size_t TRACE_BUFFER_SIZE = 1024;

inline void printLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

inline void printLog(const char* format, ...) {
  char wstrBuf[TRACE_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(wstrBuf, TRACE_BUFFER_SIZE, format, args);
  va_end(args);
  if (n < 0) {
    wstrBuf[0] = '\0';
  }
  fputs(wstrBuf, stdout);
}

inline void printLogW(const wchar_t* format, ...) {
  wchar_t wstrBuf[TRACE_BUFFER_SIZE] = {};
  va_list args;
  va_start(args, format);
  // vswprintf returns -1 when the text does not fit; what it wrote up to the end
  // of the buffer stays and is cut at 1023 characters.
  vswprintf(wstrBuf, TRACE_BUFFER_SIZE, format, args);
  va_end(args);
  wstrBuf[TRACE_BUFFER_SIZE - 1] = L'\0';
  char narrow[TRACE_BUFFER_SIZE];
  size_t i = 0;
  for (; i < TRACE_BUFFER_SIZE - 1 && wstrBuf[i] != L'\0'; ++i) {
    const wchar_t c = wstrBuf[i];
    narrow[i] = (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
  }
  narrow[i] = '\0';
  fputs(narrow, stdout);
}

}  // namespace pcc

#ifdef BRLX_DEBUG
#define PCC_TRACE(...) ::pcc::printLog(__VA_ARGS__)
#define PCC_TRACEW(...) ::pcc::printLogW(__VA_ARGS__)
#else
#define PCC_TRACE(...) ((void)0)
#define PCC_TRACEW(...) ((void)0)
#endif
