// brellix-bench: decodes a V3C sample stream file repeatedly through the
// library with 1 worker thread and with one per logical processor, and
// reports frames and points per second and peak memory; beside it, the time
// FFmpeg alone takes to decode the same three video sub-bitstreams with the
// same thread settings (the floor of the library's design).
//
//   brellix-bench [--repeat R] [--flags F] <stream.v3c>
//
// The library's thread settings: its three video decoders run FFmpeg with 2
// (occupancy), 4 (geometry) and 5 (attribute) threads; without workers one
// after another, with workers at the same time. The FFmpeg-only runs do the
// same. Every decode starts from a fresh copy of the stream, made outside the
// timed region, because the library rewrites NAL length prefixes in place.
// Library decodes and FFmpeg-alone runs alternate, and the reported ratio is
// the median of the per-pair ratios.
#include <brellix.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "SampleStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace brellix_example;
using Clock = std::chrono::steady_clock;

constexpr int OCCUPANCY_THREADS = 2;
constexpr int GEOMETRY_THREADS = 4;
constexpr int ATTRIBUTE_THREADS = 5;

uint32_t logicalProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0 && CPU_COUNT(&mask) > 0) {
    return static_cast<uint32_t>(CPU_COUNT(&mask));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

// Peak resident memory of the process since the last reset, in KiB.
long peakMemoryKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::strtol(line.c_str() + 6, nullptr, 10);
    }
  }
  return -1;
}

// Starts a new peak at the current resident size (Linux 4.0 and later).
void resetPeakMemory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct Run {
  double seconds = 0;
  uint64_t frames = 0;
  uint64_t points = 0;
};

// One full decode of the stream: one call per group, every frame fetched.
bool decodeOnce(BRLX_Handle decoder, const SampleStream& stream, const std::vector<SampleStreamGroup>& groups,
                Run& run) {
  std::vector<uint8_t> copy = stream.units;  // outside the timed region
  run = Run{};
  const auto start = Clock::now();
  for (const SampleStreamGroup& group : groups) {
    BRLX_Bitstream input{};
    input.unitSizePrecision = static_cast<uint16_t>(stream.unitSizePrecision);
    input.unitCount = static_cast<uint16_t>(group.unitCount);
    input.size = static_cast<uint32_t>(group.size);
    input.data = copy.data() + group.offset;
    const int32_t code = BRLX_DecodeFrames(decoder, &input);
    if (code != BRLX_OK) {
      std::fprintf(stderr, "brellix-bench: BRLX_DecodeFrames failed with code %d\n", code);
      return false;
    }
    BRLX_Frame frame;
    while (BRLX_GetFrame(decoder, &frame) == BRLX_OK) {
      ++run.frames;
      run.points += frame.pointCount;
    }
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return true;
}

// A video sub-bitstream as a start-code byte stream.
std::vector<uint8_t> toStartCodes(const uint8_t* data, size_t size, bool lengthPrefixes) {
  if (!lengthPrefixes) {
    return std::vector<uint8_t>(data, data + size);
  }
  std::vector<uint8_t> out;
  out.reserve(size);
  size_t position = 0;
  while (size - position >= 4) {
    const uint64_t length = readBigEndian(data + position, 4);
    position += 4;
    if (length > size - position) {
      break;
    }
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), data + position, data + position + length);
    position += length;
  }
  return out;
}

// Decodes one HEVC byte stream with FFmpeg alone; returns the pictures
// decoded, or -1.
int decodeWithFfmpeg(const std::vector<uint8_t>& stream, int threads) {
  const AVCodec* codec = avcodec_find_decoder_by_name("hevc");
  AVCodecParserContext* parser = av_parser_init(AV_CODEC_ID_HEVC);
  AVCodecContext* context = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  int pictures = -1;
  if (codec != nullptr && parser != nullptr && context != nullptr && packet != nullptr && picture != nullptr) {
    if (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) {
      context->thread_type = FF_THREAD_FRAME;
    } else if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) {
      context->thread_type = FF_THREAD_SLICE;
    }
    context->thread_count = threads;
    if (avcodec_open2(context, codec, nullptr) == 0) {
      pictures = 0;
      const auto receive = [&]() {
        while (avcodec_receive_frame(context, picture) == 0) {
          ++pictures;
          av_frame_unref(picture);
        }
      };
      const uint8_t* data = stream.data();
      int remaining = static_cast<int>(stream.size());
      while (remaining > 0) {
        uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, context, &out, &outSize, data, remaining, AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        if (used < 0) {
          break;
        }
        data += used;
        remaining -= used;
        if (outSize > 0) {
          packet->data = out;
          packet->size = outSize;
          if (avcodec_send_packet(context, packet) == 0) {
            receive();
          }
        }
      }
      // Flush the parser, then the decoder.
      uint8_t* out = nullptr;
      int outSize = 0;
      av_parser_parse2(parser, context, &out, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (outSize > 0) {
        packet->data = out;
        packet->size = outSize;
        if (avcodec_send_packet(context, packet) == 0) {
          receive();
        }
      }
      avcodec_send_packet(context, nullptr);
      receive();
    }
  }
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&context);
  if (parser != nullptr) {
    av_parser_close(parser);
  }
  return pictures;
}

struct VideoJob {
  std::vector<uint8_t> bytes;
  int threads = 1;
  int pictures = 0;
};

// The three sub-bitstreams decoded one after another, or at the same time.
double decodeVideosWithFfmpeg(std::vector<VideoJob>& jobs, bool concurrently) {
  const auto start = Clock::now();
  if (concurrently) {
    std::vector<std::thread> threads;
    for (VideoJob& job : jobs) {
      threads.emplace_back([&job]() { job.pictures = decodeWithFfmpeg(job.bytes, job.threads); });
    }
    for (std::thread& thread : threads) {
      thread.join();
    }
  } else {
    for (VideoJob& job : jobs) {
      job.pictures = decodeWithFfmpeg(job.bytes, job.threads);
    }
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int repeat = 5;
  uint32_t flags = 0;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--repeat" && i + 1 < argc) {
      repeat = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--flags" && i + 1 < argc) {
      flags = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 0));
    } else if (path.empty() && !arg.empty() && arg[0] != '-') {
      path = arg;
    } else {
      std::fprintf(stderr, "usage: brellix-bench [--repeat R] [--flags F] <stream.v3c>\n");
      return 2;
    }
  }
  SampleStream stream;
  if (path.empty() || !readSampleStream(path, stream) || stream.truncated) {
    std::fprintf(stderr, "brellix-bench: cannot read a complete V3C sample stream from '%s'\n", path.c_str());
    return 1;
  }
  const std::vector<SampleStreamGroup> groups = listGroups(stream);
  const bool lengthPrefixes = hasNalLengthPrefixes(stream);
  if (lengthPrefixes) {
    flags |= BRLX_NAL_LENGTH_PREFIX;
  }
  const uint32_t processors = logicalProcessors();
  std::printf("stream %s: %zu units, %zu group(s), %s; create flags 0x%x\n", path.c_str(), stream.list.size(),
              groups.size(), lengthPrefixes ? "NAL length prefixes" : "start codes", flags);
  std::printf("logical processors: %u; %d decodes per setting, median time\n", processors, repeat);

  // The three video sub-bitstreams, as FFmpeg alone takes them.
  std::vector<VideoJob> jobs;
  for (const SampleStreamUnit& unit : stream.list) {
    if (!isVideoUnit(unit)) {
      continue;
    }
    VideoJob job;
    job.bytes = toStartCodes(stream.unitBytes(unit) + V3C_UNIT_HEADER_BYTES, unit.size - V3C_UNIT_HEADER_BYTES,
                             lengthPrefixes);
    job.threads = unit.type == V3C_OVD ? OCCUPANCY_THREADS : unit.type == V3C_GVD ? GEOMETRY_THREADS
                                                                                   : ATTRIBUTE_THREADS;
    jobs.push_back(std::move(job));
  }

  const uint32_t settings[2] = {1, processors};
  for (uint32_t workers : settings) {
    BRLX_Handle decoder = nullptr;
    if (BRLX_Create(&decoder, static_cast<int32_t>(flags), static_cast<int32_t>(workers)) != BRLX_OK) {
      std::fprintf(stderr, "brellix-bench: BRLX_Create failed\n");
      return 1;
    }
    // A first decode alone gives the peak memory (and warms the decoder up);
    // then each timed decode is followed by one FFmpeg-alone run, so that
    // both see the same load of a shared machine, and the ratio is taken per
    // pair.
    resetPeakMemory();
    Run run;
    if (!decodeOnce(decoder, stream, groups, run)) {
      BRLX_Destroy(&decoder);
      return 1;
    }
    const long peak = peakMemoryKiB();
    std::vector<double> times;
    std::vector<double> ffmpegTimes;
    std::vector<double> ratios;
    int pictures = 0;
    for (int r = 0; r < repeat; ++r) {
      if (!decodeOnce(decoder, stream, groups, run)) {
        BRLX_Destroy(&decoder);
        return 1;
      }
      times.push_back(run.seconds);
      ffmpegTimes.push_back(decodeVideosWithFfmpeg(jobs, workers > 1));
      ratios.push_back(ffmpegTimes.back() > 0 ? times.back() / ffmpegTimes.back() : 0.0);
      pictures = 0;
      for (const VideoJob& job : jobs) {
        pictures += job.pictures;
      }
    }
    BRLX_Destroy(&decoder);
    const double seconds = median(times);
    const double ffmpegSeconds = median(ffmpegTimes);
    std::printf(
        "workers %2u: %llu frames, %llu points, %.3f s: %.2f frames/s, %.2f Mpoints/s, peak memory %.1f MiB | "
        "FFmpeg alone: %d pictures, %.3f s (library / FFmpeg, median of pairs, %.2f)\n",
        workers, static_cast<unsigned long long>(run.frames), static_cast<unsigned long long>(run.points), seconds,
        seconds > 0 ? double(run.frames) / seconds : 0.0, seconds > 0 ? double(run.points) / seconds / 1e6 : 0.0,
        peak / 1024.0, pictures, ffmpegSeconds, median(ratios));
  }
  return 0;
}
