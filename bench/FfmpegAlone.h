#pragma once

// FFmpeg alone, decoding each group's own video sub-bitstreams as the stream
// holds them (the library may hand FFmpeg copies with a trimmed reorder
// delay), group by group, with the library's thread settings.
// One decoder context per video kind (occupancy 2 threads, geometry 4,
// attribute 5) is made at the first decode and kept across decodes and
// groups, flushed after each sub-bitstream; with more than one worker the
// three kinds of a group decode at the same time, else one after another, as
// in the library. Pictures are received and given back at once.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchSample.h"

struct AVCodecContext;

namespace brellix_bench {

constexpr int NUM_VIDEO_KINDS = 3;

class FfmpegAlone {
public:
  FfmpegAlone();
  FfmpegAlone(const FfmpegAlone&) = delete;
  FfmpegAlone& operator=(const FfmpegAlone&) = delete;
  ~FfmpegAlone();

  // Reads the stream and turns its video sub-bitstreams into start-code byte
  // streams (before any decode is timed); false, with a message, when the
  // file is not a complete sample stream.
  bool open(const std::string& path, uint32_t workers);

  // One decode of every group; sample.frames counts the pictures.
  bool decode(Sample& sample);

private:
  struct ContextDeleter {
    void operator()(AVCodecContext* context) const;
  };
  using Context = std::unique_ptr<AVCodecContext, ContextDeleter>;
  // The sub-bitstreams of one group, by video kind, in stream order.
  using GroupVideos = std::array<std::vector<std::vector<uint8_t>>, NUM_VIDEO_KINDS>;

  // Decodes one kind's sub-bitstreams of a group on its kept context; the
  // pictures decoded, or -1.
  int64_t decodeKind(int kind, const std::vector<std::vector<uint8_t>>& videos);

  std::vector<GroupVideos> m_groups;
  std::array<Context, NUM_VIDEO_KINDS> m_contexts;
  bool m_concurrently = false;
};

}  // namespace brellix_bench
