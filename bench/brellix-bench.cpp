// brellix-bench: how long a whole decode takes as a host meets it, beside
// FFmpeg alone decoding the same video sub-bitstreams the same way.
//
//   brellix-bench [--repeat R] [--flags F] [--workers N] [--cold-only | --warm-only] <stream.v3c>...
//
// For each stream, with 1 worker thread and with N (default: one per logical
// processor), two measurements:
// - cold: a fresh process creates a handle and decodes the stream once,
//   against a fresh process in which FFmpeg alone makes its decoder contexts
//   and decodes the same sub-bitstreams once;
// - warm: one process decodes the stream again and again on one handle,
//   against one process in which FFmpeg alone decodes again and again on the
//   contexts it keeps (the first decode of each is left out of the times).
// FFmpeg alone decodes group by group with the library's thread settings
// (occupancy 2, geometry 4, attribute 5 FFmpeg threads; with one worker the
// three videos one after another, with more at the same time). Every decode
// runs in a process of its own kind, started afresh for each cold sample;
// library and FFmpeg-alone decodes come in pairs, the order alternating from
// pair to pair, and each ratio is the median of the R per-pair ratios. Beside
// the times: CPU time, minor page faults and peak resident size of the
// decoding processes, frames and points per second of the library.
#include <brellix.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BenchSample.h"
#include "DecodingProcess.h"
#include "SampleStream.h"

namespace {

using namespace brellix_bench;
using namespace brellix_example;

const char* const USAGE =
    "usage: brellix-bench [--repeat R] [--flags F] [--workers N] [--cold-only | --warm-only] <stream.v3c>...\n";

uint32_t logicalProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0 && CPU_COUNT(&mask) > 0) {
    return static_cast<uint32_t>(CPU_COUNT(&mask));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

struct Options {
  int repeat = 5;
  uint32_t flags = 0;
  uint32_t workers = 0;  // the second setting; 0: one per logical processor
  bool cold = true;
  bool warm = true;
  std::vector<std::string> paths;
};

// The samples of one stream, worker count and measurement.
struct Series {
  uint32_t workers = 1;
  bool warm = false;
  std::vector<Sample> library;  // the timed decodes, in pairs with ffmpeg
  std::vector<Sample> ffmpeg;
  Sample libraryFirst;  // warm: the first decode of each process, not timed
  Sample ffmpegFirst;
};

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Field>
double medianOf(const std::vector<Sample>& samples, Field field) {
  std::vector<double> values;
  for (const Sample& sample : samples) {
    values.push_back(static_cast<double>(field(sample)));
  }
  return median(values);
}

// The median of the per-pair ratios of one figure: wall time or CPU time.
double medianRatio(const Series& series, double Sample::*figure = &Sample::seconds) {
  std::vector<double> ratios;
  for (size_t i = 0; i < series.library.size() && i < series.ffmpeg.size(); ++i) {
    const double ffmpeg = series.ffmpeg[i].*figure;
    ratios.push_back(ffmpeg > 0 ? series.library[i].*figure / ffmpeg : 0.0);
  }
  return median(ratios);
}

uint64_t peakRssKiB(const std::vector<Sample>& samples, const Sample& first) {
  uint64_t peak = first.peakRssKiB;
  for (const Sample& sample : samples) {
    peak = std::max(peak, sample.peakRssKiB);
  }
  return peak;
}

// One decode in a fresh process of its own.
bool decodeInFreshProcess(Decoder decoder, const std::string& path, uint32_t flags, uint32_t workers,
                          Sample& sample) {
  DecodingProcess process;
  return process.start(decoder, path, flags, workers) && process.decode(sample) && process.finish();
}

bool measureCold(const Options& options, const std::string& path, Series& series) {
  for (int r = 0; r < options.repeat; ++r) {
    Sample library;
    Sample ffmpeg;
    const bool libraryFirst = r % 2 == 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool isLibrary = (turn == 0) == libraryFirst;
      if (!decodeInFreshProcess(isLibrary ? Decoder::LIBRARY : Decoder::FFMPEG_ALONE, path, options.flags,
                                series.workers, isLibrary ? library : ffmpeg)) {
        return false;
      }
    }
    series.library.push_back(library);
    series.ffmpeg.push_back(ffmpeg);
  }
  return true;
}

bool measureWarm(const Options& options, const std::string& path, Series& series) {
  DecodingProcess library;
  DecodingProcess ffmpeg;
  if (!library.start(Decoder::LIBRARY, path, options.flags, series.workers) ||
      !ffmpeg.start(Decoder::FFMPEG_ALONE, path, options.flags, series.workers) ||
      !library.decode(series.libraryFirst) || !ffmpeg.decode(series.ffmpegFirst)) {
    return false;
  }
  for (int r = 0; r < options.repeat; ++r) {
    Sample librarySample;
    Sample ffmpegSample;
    const bool ok = r % 2 == 0 ? library.decode(librarySample) && ffmpeg.decode(ffmpegSample)
                               : ffmpeg.decode(ffmpegSample) && library.decode(librarySample);
    if (!ok) {
      return false;
    }
    series.library.push_back(librarySample);
    series.ffmpeg.push_back(ffmpegSample);
  }
  return library.finish() && ffmpeg.finish();
}

// What every decode of a stream gives.
struct StreamOutput {
  uint64_t frames = 0;
  uint64_t points = 0;
  uint64_t pictures = 0;
};

// Every decode of a stream gives the same frames, points and pictures.
bool sameOutput(const std::vector<Series>& all, StreamOutput& expected) {
  bool first = true;
  for (const Series& series : all) {
    std::vector<std::pair<const Sample*, const Sample*>> pairs;
    for (size_t i = 0; i < series.library.size(); ++i) {
      pairs.emplace_back(&series.library[i], &series.ffmpeg[i]);
    }
    if (series.warm) {
      pairs.emplace_back(&series.libraryFirst, &series.ffmpegFirst);
    }
    for (const auto& [library, ffmpeg] : pairs) {
      if (first) {
        expected.frames = library->frames;
        expected.points = library->points;
        expected.pictures = ffmpeg->frames;
        first = false;
      } else if (library->frames != expected.frames || library->points != expected.points ||
                 ffmpeg->frames != expected.pictures) {
        std::fprintf(stderr,
                     "brellix-bench: decodes differ: %llu frames, %llu points, %llu pictures against %llu, %llu, "
                     "%llu\n",
                     static_cast<unsigned long long>(library->frames),
                     static_cast<unsigned long long>(library->points),
                     static_cast<unsigned long long>(ffmpeg->frames),
                     static_cast<unsigned long long>(expected.frames),
                     static_cast<unsigned long long>(expected.points),
                     static_cast<unsigned long long>(expected.pictures));
        return false;
      }
    }
  }
  return true;
}

std::string faultsText(const std::vector<Sample>& samples, const Series& series, bool library) {
  const double later = medianOf(samples, [](const Sample& s) { return s.minorFaults; });
  char text[96];
  if (!series.warm) {
    std::snprintf(text, sizeof(text), "%.0f", later);
  } else {
    const double first = static_cast<double>((library ? series.libraryFirst : series.ffmpegFirst).minorFaults);
    std::snprintf(text, sizeof(text), "%.0f first, %.0f later (%.1f %%)", first, later,
                  first > 0 ? 100.0 * later / first : 0.0);
  }
  return text;
}

void printTable(const std::string& path, const std::vector<Series>& all, const StreamOutput& output, size_t groups,
                uint32_t flags, int repeat) {
  std::printf("\nstream %s: %zu group(s), %llu frames, %llu points, %llu pictures; create flags 0x%x; "
              "medians of %d pairs\n\n",
              path.c_str(), groups, static_cast<unsigned long long>(output.frames),
              static_cast<unsigned long long>(output.points), static_cast<unsigned long long>(output.pictures),
              flags, repeat);
  std::printf("| workers | run | library s | FFmpeg alone s | library / FFmpeg | library CPU s | FFmpeg CPU s | "
              "CPU library / FFmpeg | library minor faults | FFmpeg minor faults | library peak RSS MiB | "
              "FFmpeg peak RSS MiB | frames/s | Mpoints/s |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Series& series : all) {
    const auto seconds = [](const Sample& s) { return s.seconds; };
    const auto cpu = [](const Sample& s) { return s.cpuSeconds; };
    const auto peak = [](const Sample& s) { return s.peakRssKiB; };
    const double librarySeconds = medianOf(series.library, seconds);
    // Cold: the typical fresh process; warm: the one process's peak.
    const double libraryPeak = series.warm ? static_cast<double>(peakRssKiB(series.library, series.libraryFirst))
                                           : medianOf(series.library, peak);
    const double ffmpegPeak = series.warm ? static_cast<double>(peakRssKiB(series.ffmpeg, series.ffmpegFirst))
                                          : medianOf(series.ffmpeg, peak);
    std::printf("| %u | %s | %.3f | %.3f | %.2f | %.3f | %.3f | %.2f | %s | %s | %.1f | %.1f | %.2f | %.2f |\n",
                series.workers, series.warm ? "warm" : "cold", librarySeconds, medianOf(series.ffmpeg, seconds),
                medianRatio(series), medianOf(series.library, cpu), medianOf(series.ffmpeg, cpu),
                medianRatio(series, &Sample::cpuSeconds),
                faultsText(series.library, series, true).c_str(), faultsText(series.ffmpeg, series, false).c_str(),
                libraryPeak / 1024.0, ffmpegPeak / 1024.0,
                librarySeconds > 0 ? static_cast<double>(output.frames) / librarySeconds : 0.0,
                librarySeconds > 0 ? static_cast<double>(output.points) / librarySeconds / 1e6 : 0.0);
  }
  std::printf("\n");
  for (const Series& series : all) {
    if (series.warm) {
      std::printf("%u worker(s): warm ratio %.2f, CPU ratio %.2f (library decodes again on one handle / FFmpeg "
                  "alone decodes again on its kept contexts)\n",
                  series.workers, medianRatio(series), medianRatio(series, &Sample::cpuSeconds));
    } else {
      std::printf("%u worker(s): cold ratio %.2f, CPU ratio %.2f (library's first decode on a new handle in a "
                  "fresh process / FFmpeg alone's first run in a fresh process)\n",
                  series.workers, medianRatio(series), medianRatio(series, &Sample::cpuSeconds));
    }
  }
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      options.repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--flags" && i + 1 < argc) {
      options.flags = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (arg == "--workers" && i + 1 < argc) {
      options.workers = static_cast<uint32_t>(std::max(1, std::atoi(argv[++i])));
    } else if (arg == "--cold-only") {
      options.warm = false;
    } else if (arg == "--warm-only") {
      options.cold = false;
    } else if (!arg.empty() && arg[0] != '-') {
      options.paths.push_back(arg);
    } else {
      return false;
    }
  }
  return !options.paths.empty() && (options.cold || options.warm);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], SERVE_OPTION) == 0) {
    return serveDecodes(argc, argv, 2);
  }
  // A decoding process that ends early closes its pipes: the write to it
  // fails and says so, rather than ending the benchmark.
  signal(SIGPIPE, SIG_IGN);
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr, "%s", USAGE);
    return 2;
  }
  const uint32_t processors = logicalProcessors();
  const uint32_t many = options.workers != 0 ? options.workers : processors;
  std::vector<uint32_t> settings = {1};
  if (many > 1) {
    settings.push_back(many);
  }
  std::printf("brellix-bench: logical processors %u; %d pairs per measurement\n", processors, options.repeat);

  struct StreamResult {
    std::string path;
    std::vector<Series> series;
    StreamOutput output;
    size_t groups = 0;
    uint32_t flags = 0;
  };
  std::vector<StreamResult> results;
  for (const std::string& path : options.paths) {
    SampleStream stream;
    if (!readSampleStream(path, stream) || stream.truncated) {
      std::fprintf(stderr, "brellix-bench: cannot read a complete V3C sample stream from '%s'\n", path.c_str());
      return 1;
    }
    StreamResult result;
    result.path = path;
    result.groups = listGroups(stream).size();
    result.flags = options.flags | (hasNalLengthPrefixes(stream) ? BRLX_NAL_LENGTH_PREFIX : 0u);
    for (const uint32_t workers : settings) {
      for (const bool warm : {false, true}) {
        if (!(warm ? options.warm : options.cold)) {
          continue;
        }
        std::printf("brellix-bench: %s, %u worker(s), %s\n", path.c_str(), workers, warm ? "warm" : "cold");
        Series series;
        series.workers = workers;
        series.warm = warm;
        if (!(warm ? measureWarm(options, path, series) : measureCold(options, path, series))) {
          return 1;
        }
        result.series.push_back(std::move(series));
      }
    }
    if (!sameOutput(result.series, result.output)) {
      return 1;
    }
    results.push_back(std::move(result));
  }
  // The tables come last, after the library's progress lines.
  for (const StreamResult& result : results) {
    printTable(result.path, result.series, result.output, result.groups, result.flags, options.repeat);
  }
  return 0;
}
