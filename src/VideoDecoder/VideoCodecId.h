#pragma once

#include <cstdint>

namespace pcc {

// Video codec ids that codec selection gives the video decoders. Of these the
// video decoder opens AVC and the two HEVC ones.
constexpr int32_t VIDEO_CODEC_AVC = 0;
constexpr int32_t VIDEO_CODEC_HEVC_MAIN10 = 1;
constexpr int32_t VIDEO_CODEC_HEVC444 = 2;
constexpr int32_t VIDEO_CODEC_AV1 = 126;
constexpr int32_t VIDEO_CODEC_UNSUPPORTED = -1;

// The name of FFmpeg's decoder of a codec id, which is also the name of its
// raw byte stream demuxer; null for an id the video decoder does not open.
constexpr const char* getFfmpegDecoderName(int32_t codecId) {
  switch (codecId) {
    case VIDEO_CODEC_AVC: return "h264";
    case VIDEO_CODEC_HEVC_MAIN10:
    case VIDEO_CODEC_HEVC444: return "hevc";
    default: return nullptr;
  }
}

}  // namespace pcc
