/*
 * Runs work in a forked child and judges it from the parent, so that a decode which eats memory or
 * hangs still ends as a readable result. The child sends its baseline size, then its report and
 * peak, through a pipe; the parent polls that pipe, samples the child's resident size and kills it
 * at a limit. The decode helper packs its outcome into the report's numbers in the child and
 * unpacks them in the parent, and the expectation helpers turn that outcome into test assertions.
 */
#include "BoundedRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "FrameRange.h"
#include "brellix.h"

namespace pcc::test {

namespace {

// VmRSS or VmHWM of /proc/<pid>/status in bytes, 0 when unreadable.
size_t statusBytes(const std::string& pidPart, const char* field) {
  std::ifstream in("/proc/" + pidPart + "/status");
  std::string line;
  const size_t length = std::strlen(field);
  while (std::getline(in, line)) {
    // The colon test demands the whole name, so a field that only begins with the wanted letters
    // does not match.
    if (line.compare(0, length, field) == 0 && line.size() > length && line[length] == ':') {
      // The kernel prints the value in kB after some blanks, which strtoull skips: "VmRSS:  2048
      // kB" gives 2048 * 1024 = 2097152 bytes.
      return size_t(std::strtoull(line.c_str() + length + 1, nullptr, 10)) * 1024;
    }
  }
  return 0;
}

// Resident bytes of a process from /proc/<pid>/statm (cheaper than status).
size_t residentBytes(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof(path), "/proc/%d/statm", int(pid));
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) {
    return 0;
  }
  unsigned long long size = 0;
  unsigned long long resident = 0;
  const int read = std::fscanf(file, "%llu %llu", &size, &resident);
  std::fclose(file);
  return read == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// A pipe may take fewer bytes than offered, so the loop goes on from where the last write stopped;
// a failed write gives false, with part of the data possibly sent.
bool writeAll(int fd, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t written = write(fd, bytes, size);
    if (written <= 0) {
      return false;
    }
    bytes += written;
    size -= size_t(written);
  }
  return true;
}

// What the child sends: its size at the start, then the report and its peak.
struct StartMessage {
  int64_t baselineBytes;
};
struct EndMessage {
  ChildReport report;
  int64_t peakBytes;
};

// Leaves through _exit, which runs no exit handlers and flushes no stdio buffers inherited from
// the parent. The status tells the parent what happened: 2 for a failed write, 3 for work that
// threw, 0 when both messages are out.
[[noreturn]] void runChild(const std::function<ChildReport()>& work, int fd) {
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) {
    dup2(devNull, STDOUT_FILENO);
    close(devNull);
  }
  // Resets the kernel's peak resident size to the size now (Linux 4.0 on).
  if (FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", refs);
    std::fclose(refs);
  }
  // Taken after the peak was reset, so that the peak read after the work is measured from the same
  // starting point.
  const StartMessage start{int64_t(statusBytes("self", "VmRSS"))};
  if (!writeAll(fd, &start, sizeof(start))) {
    _exit(2);
  }
  EndMessage end{};
  try {
    end.report = work();
  } catch (...) {
    _exit(3);
  }
  end.peakBytes = int64_t(statusBytes("self", "VmHWM"));
  _exit(writeAll(fd, &end, sizeof(end)) ? 0 : 2);
}

// Takes the running hash so that several buffers chain into one digest; the order of the calls
// matters, and an empty buffer leaves the hash as it was.
uint64_t fnv1a(uint64_t hash, const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    hash = (hash ^ bytes[i]) * 1099511628211ull;
  }
  return hash;
}

}  // namespace

std::string BoundedRunResult::describe() const {
  std::ostringstream out;
  out << (finished          ? "finished"
          : killedForMemory ? "killed for memory"
          : killedForTime   ? "killed for time"
          : crashed         ? "crashed"
                            : "did not run")
      << ", peak growth " << (peakGrowthBytes >> 20) << " MiB, " << seconds << " s";
  if (crashed) {
    out << ", exit status " << exitStatus << ", signal " << signal;
  }
  return out.str();
}

BoundedRunResult runBounded(const std::function<ChildReport()>& work, const BoundedRunLimits& limits) {
  BoundedRunResult result;
  int fds[2];
  if (pipe(fds) != 0) {
    return result;
  }
  // The child gets a copy of the stdio buffers, so text still waiting in them could be printed
  // twice without this.
  std::fflush(stdout);
  std::fflush(stderr);
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    return result;
  }
  if (pid == 0) {
    close(fds[0]);
    runChild(work, fds[1]);
  }
  // The parent must give up its write end: as long as a copy is open, the draining read below
  // would wait for more instead of seeing the end of the stream.
  close(fds[1]);
  const int fd = fds[0];

  // Reads the child's messages as they come, watching its size and time.
  uint8_t buffer[sizeof(StartMessage) + sizeof(EndMessage)];
  size_t received = 0;
  size_t baseline = 0;
  bool started = false;
  bool exited = false;
  int status = 0;
  auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(); };
  while (!exited) {
    pollfd watched{fd, POLLIN, 0};
    if (poll(&watched, 1, 2) > 0 && received < sizeof(buffer)) {
      const ssize_t got = read(fd, buffer + received, sizeof(buffer) - received);
      if (got > 0) {
        received += size_t(got);
      }
    }
    if (!started && received >= sizeof(StartMessage)) {
      StartMessage start;
      std::memcpy(&start, buffer, sizeof(start));
      baseline = size_t(start.baselineBytes);
      started = true;
    }
    if (started) {
      const size_t resident = residentBytes(pid);
      // A child that shrank below its baseline counts as no growth instead of wrapping around.
      const size_t growth = resident > baseline ? resident - baseline : 0;
      result.peakGrowthBytes = std::max(result.peakGrowthBytes, growth);
      // Only one of the two verdicts is ever set: memory is checked first, so a child over both
      // limits in the same pass counts as killed for memory.
      if (growth > limits.maxGrowthBytes && !result.killedForTime) {
        result.killedForMemory = true;
      }
    }
    if (elapsed() > limits.maxSeconds && !result.killedForMemory) {
      result.killedForTime = true;
    }
    if (result.killedForMemory || result.killedForTime) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    exited = waitpid(pid, &status, WNOHANG) == pid;
  }
  // Whatever the child wrote before it exited.
  while (received < sizeof(buffer)) {
    const ssize_t got = read(fd, buffer + received, sizeof(buffer) - received);
    if (got <= 0) {
      break;
    }
    received += size_t(got);
  }
  close(fd);
  result.seconds = elapsed();
  if (result.killedForMemory || result.killedForTime) {
    return result;
  }
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  // Finished means status 0 and both messages in full; work that itself calls exit(0) leaves a
  // short stream and counts as crashed.
  if (result.exitStatus == 0 && received == sizeof(buffer)) {
    EndMessage end;
    std::memcpy(&end, buffer + sizeof(StartMessage), sizeof(end));
    result.report = end.report;
    const size_t peak = size_t(end.peakBytes);
    result.peakGrowthBytes = std::max(result.peakGrowthBytes, peak > baseline ? peak - baseline : 0);
    result.finished = true;
  } else {
    result.crashed = true;
  }
  return result;
}

std::string DecodeOutcome::describe() const {
  std::ostringstream out;
  out << run.describe() << "; create " << createResult << ", decode " << decodeResult << ", " << frames
      << " frames, " << points << " points, " << framesOutsideRange << " frames outside their geometry range";
  return out.str();
}

DecodeOutcome decodeBounded(const DecodeRequest& request, const BoundedRunLimits& limits) {
  auto work = [&request]() {
    ChildReport report;
    // -1 marks a call not reached: a failed create returns early with the decode result still -1.
    report.values[0] = -1;
    report.values[1] = -1;
    BRLX_Handle handle = nullptr;
    report.values[0] = BRLX_Create(&handle, int32_t(request.createFlags), request.threads);
    if (report.values[0] != BRLX_OK) {
      return report;
    }
    uint64_t digest = 1469598103934665603ull;
    uint64_t frames = 0;
    uint64_t points = 0;
    uint64_t outsideRange = 0;
    // Counters and digest start over in each pass, so the report describes the last decode only;
    // repeats of 0 still decodes once.
    for (uint32_t r = 0; r < std::max<uint32_t>(request.repeats, 1); ++r) {
      // A fresh copy each time: the library may rewrite NAL length fields.
      std::vector<uint8_t> copy = request.stream;
      BRLX_Bitstream input{};
      input.unitSizePrecision = request.unitSizePrecision;
      input.unitCount = request.unitCount;
      input.size = static_cast<uint32_t>(copy.size());
      input.data = copy.data();
      report.values[1] = BRLX_DecodeFrames(handle, &input);
      frames = 0;
      points = 0;
      outsideRange = 0;
      digest = 1469598103934665603ull;
      BRLX_Frame frame;
      while (BRLX_GetFrame(handle, &frame) == BRLX_OK) {
        ++frames;
        points += frame.pointCount;
        // Counts the frame once however many of its points lie outside.
        outsideRange += pointsOutsideRange(frame) != 0 ? 1 : 0;
        digest = fnv1a(digest, frame.positions, size_t(frame.pointCount) * frame.positionStride);
        if (frame.colors != nullptr) {
          digest = fnv1a(digest, frame.colors, size_t(frame.pointCount) * frame.colorStride);
        }
      }
    }
    BRLX_Destroy(&handle);
    report.values[2] = int64_t(frames);
    report.values[3] = int64_t(points);
    // The digest passes through a signed slot and is cast back in the parent, which keeps all 64
    // bits.
    report.values[4] = int64_t(digest);
    report.values[5] = int64_t(outsideRange);
    return report;
  };
  DecodeOutcome outcome;
  outcome.run = runBounded(work, limits);
  // Unless the child finished, the fields keep their defaults: -1 for both results and 0 for the
  // counts.
  if (outcome.run.finished) {
    outcome.createResult = int32_t(outcome.run.report.values[0]);
    outcome.decodeResult = int32_t(outcome.run.report.values[1]);
    outcome.frames = uint32_t(outcome.run.report.values[2]);
    outcome.points = uint64_t(outcome.run.report.values[3]);
    outcome.digest = uint64_t(outcome.run.report.values[4]);
    outcome.framesOutsideRange = uint32_t(outcome.run.report.values[5]);
  }
  return outcome;
}

size_t fixedMemoryAllowance() {
#if defined(__SANITIZE_ADDRESS__)
  return size_t(320) << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return size_t(320) << 20;
#else
  return size_t(96) << 20;
#endif
#else
  return size_t(96) << 20;
#endif
}

BoundedRunLimits inputProportionalLimits(size_t inputBytes, size_t bytesPerInputByte, double seconds) {
  BoundedRunLimits limits;
  // With the default factor and no sanitizer, a stream of 1000 bytes may grow the child by 96 MiB
  // plus 1000 * 400 = 400000 bytes.
  limits.maxGrowthBytes = fixedMemoryAllowance() + inputBytes * bytesPerInputByte;
  limits.maxSeconds = seconds;
  return limits;
}

DecodeOutcome decodeWithinInputLimits(const DecodeRequest& request) {
  const BoundedRunLimits limits = inputProportionalLimits(request.stream.size());
  const DecodeOutcome outcome = decodeBounded(request, limits);
  // These checks are non-fatal, so each broken limit is listed and the outcome still goes back to
  // the caller.
  EXPECT_TRUE(outcome.run.finished) << outcome.describe() << " (" << request.stream.size() << " input bytes)";
  EXPECT_EQ(outcome.createResult, 0) << outcome.describe();
  EXPECT_LE(outcome.run.peakGrowthBytes, limits.maxGrowthBytes) << outcome.describe();
  EXPECT_LE(outcome.run.seconds, limits.maxSeconds) << outcome.describe();
  return outcome;
}

void expectRefused(const DecodeOutcome& outcome) {
  EXPECT_EQ(outcome.decodeResult, 1) << outcome.describe();
  EXPECT_EQ(outcome.frames, 0u) << outcome.describe();
}

void expectDecoded(const DecodeOutcome& outcome, uint32_t frames) {
  EXPECT_EQ(outcome.decodeResult, 0) << outcome.describe();
  EXPECT_EQ(outcome.frames, frames) << outcome.describe();
  EXPECT_GT(outcome.points, 0u) << outcome.describe();
  EXPECT_EQ(outcome.framesOutsideRange, 0u) << outcome.describe();
}

}  // namespace pcc::test
