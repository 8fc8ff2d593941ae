#pragma once

// One measured decode: what a decoding process reports about it to the
// benchmark's parent process.

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace brellix_bench {

struct Sample {
  double seconds = 0;         // wall time of the decode
  double cpuSeconds = 0;      // user and system time of every thread of the process during the decode
  uint64_t minorFaults = 0;   // minor page faults of the process during the decode
  uint64_t peakRssKiB = 0;    // peak resident size of the process so far
  uint64_t frames = 0;        // point-cloud frames (library) or pictures (FFmpeg alone)
  uint64_t points = 0;        // points of those frames (library only)
};

// Wall clock, CPU time and minor page faults around one decode. The decode's
// threads are the process's threads, so RUSAGE_SELF sees all of them.
class DecodeMeter {
public:
  void start() {
    getrusage(RUSAGE_SELF, &m_startUsage);
    m_start = std::chrono::steady_clock::now();
  }

  void stop(Sample& sample) const {
    const auto end = std::chrono::steady_clock::now();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    sample.seconds = std::chrono::duration<double>(end - m_start).count();
    sample.cpuSeconds = cpuSeconds(usage) - cpuSeconds(m_startUsage);
    sample.minorFaults = static_cast<uint64_t>(usage.ru_minflt - m_startUsage.ru_minflt);
    sample.peakRssKiB = static_cast<uint64_t>(usage.ru_maxrss);  // KiB on Linux
  }

private:
  static double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  }

  rusage m_startUsage{};
  std::chrono::steady_clock::time_point m_start;
};

// The report line of one decode, as the decoding process writes it.
inline std::string formatSample(const Sample& sample) {
  char line[256];
  std::snprintf(line, sizeof(line), "ok %.9f %.9f %llu %llu %llu %llu\n", sample.seconds, sample.cpuSeconds,
                static_cast<unsigned long long>(sample.minorFaults),
                static_cast<unsigned long long>(sample.peakRssKiB), static_cast<unsigned long long>(sample.frames),
                static_cast<unsigned long long>(sample.points));
  return line;
}

// False for a line that is not a complete report (a failed decode reports "failed").
inline bool parseSample(const std::string& line, Sample& sample) {
  unsigned long long faults = 0;
  unsigned long long peak = 0;
  unsigned long long frames = 0;
  unsigned long long points = 0;
  if (std::sscanf(line.c_str(), "ok %lf %lf %llu %llu %llu %llu", &sample.seconds, &sample.cpuSeconds, &faults,
                  &peak, &frames, &points) != 6) {
    return false;
  }
  sample.minorFaults = faults;
  sample.peakRssKiB = peak;
  sample.frames = frames;
  sample.points = points;
  return true;
}

}  // namespace brellix_bench
