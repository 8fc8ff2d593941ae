#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pcc::test {

// Runs work in a forked child process under a memory and a time limit, and
// measures what the child's whole process took: every allocation counts,
// FFmpeg's and the aligned picture buffers included, which the in-process
// allocation meter does not see. The parent watches the child's resident size
// and kills it when it grows past the limit or runs past the time, so a
// missing guard fails its test by name instead of running the machine out of
// memory or time.
//
// The child's standard output goes to /dev/null (the library's progress lines
// would only fill the log); standard error stays, so sanitizer reports show.
struct BoundedRunLimits {
  // Growth of the resident size over the child's size at its start.
  size_t maxGrowthBytes = size_t(512) << 20;
  double maxSeconds = 30.0;
};

// What the work reports back from the child: up to eight numbers of its choice.
struct ChildReport {
  int64_t values[8] = {};
};

struct BoundedRunResult {
  // The child ran the work to its end and reported.
  bool finished = false;
  bool killedForMemory = false;
  bool killedForTime = false;
  // The child died another way (a signal, a sanitizer report, an exit).
  bool crashed = false;
  int exitStatus = -1;
  int signal = 0;
  ChildReport report;
  // Largest growth of the child's resident size over its size at the start:
  // the kernel's peak when the child finished, else the largest the parent saw.
  size_t peakGrowthBytes = 0;
  double seconds = 0.0;

  // One line for a failed assertion.
  std::string describe() const;
};

// Runs work in a child under the limits.
BoundedRunResult runBounded(const std::function<ChildReport()>& work, const BoundedRunLimits& limits);

// A whole decode through the four exported functions, as a host makes it: the
// stream (copied, since create flag 0x200 rewrites it), every frame fetched
// and every position and colour byte read.
struct DecodeRequest {
  std::vector<uint8_t> stream;
  uint16_t unitSizePrecision = 4;
  uint16_t unitCount = 0;
  uint32_t createFlags = 0;
  int32_t threads = 1;
  // Decodes of the same bytes in a row on one handle.
  uint32_t repeats = 1;
};

struct DecodeOutcome {
  BoundedRunResult run;
  int32_t createResult = -1;
  // The last call's result.
  int32_t decodeResult = -1;
  uint32_t frames = 0;
  uint64_t points = 0;
  // FNV-1a over every frame's positions and colours, in the order handed out.
  uint64_t digest = 0;
  // Frames handed out with a point outside their geometry range.
  uint32_t framesOutsideRange = 0;

  std::string describe() const;
};

DecodeOutcome decodeBounded(const DecodeRequest& request, const BoundedRunLimits& limits);

// The fixed part of a memory limit: what a small decode may take whatever its
// input, more under the sanitizers (shadow memory, freed blocks kept in
// quarantine).
size_t fixedMemoryAllowance();

// The limit guard tests apply: the fixed allowance plus bytesPerInputByte for
// each byte of the stream.
BoundedRunLimits inputProportionalLimits(size_t inputBytes, size_t bytesPerInputByte = 400, double seconds = 20.0);

// A guard test's decode, held to inputProportionalLimits of the stream's size:
// the test fails unless the child runs to its end with the handle created and
// its peak growth and time within the limits (the child may outgrow the limit
// between two looks of the parent: its peak counts too).
DecodeOutcome decodeWithinInputLimits(const DecodeRequest& request);

// The decode failed its group and handed out no frame.
void expectRefused(const DecodeOutcome& outcome);

// The decode succeeded with `frames` frames, and they hold points.
void expectDecoded(const DecodeOutcome& outcome, uint32_t frames);

}  // namespace pcc::test
