#pragma once

// Decoding processes: the benchmark runs every decode in a process of its own
// that does nothing else, so that a library decode and an FFmpeg-alone run
// never share a heap, and a first decode really is the first one of a fresh
// process. The parent starts the benchmark's own executable again with a
// hidden mode argument and two pipes: it writes one byte per decode wanted on
// the first, and the process answers each with one report line on the second
// (not on standard output, which the library prints its progress lines to).
// Closing the first pipe ends the process.

#include <cstdint>
#include <string>

#include "BenchSample.h"

namespace brellix_bench {

enum class Decoder { LIBRARY, FFMPEG_ALONE };

// The hidden mode argument and its values.
constexpr const char* SERVE_OPTION = "--serve-decodes";
constexpr const char* SERVE_LIBRARY = "library";
constexpr const char* SERVE_FFMPEG = "ffmpeg";

// The parent's side of one decoding process.
class DecodingProcess {
public:
  DecodingProcess() = default;
  DecodingProcess(const DecodingProcess&) = delete;
  DecodingProcess& operator=(const DecodingProcess&) = delete;
  ~DecodingProcess();

  // Starts a fresh process that decodes the stream with the given decoder;
  // it reads the stream before its first decode is asked for.
  bool start(Decoder decoder, const std::string& path, uint32_t flags, uint32_t workers);

  // One decode; false, with a message, when it failed or the process ended.
  bool decode(Sample& sample);

  // Ends the process; false when it did not exit cleanly.
  bool finish();

private:
  int m_pid = -1;
  int m_commandFd = -1;
  int m_reportFd = -1;
};

// The decoding process's side: parses the hidden arguments after the mode
// argument (argv[first] is its value) and serves decodes until the parent
// closes the command pipe. Returns the process's exit status.
int serveDecodes(int argc, char** argv, int first);

}  // namespace brellix_bench
