#pragma once

#include <cstdint>

namespace pcc {

// Video codec ids that codec selection gives the video decoders. Of these the
// video decoder opens the two HEVC ones.
constexpr int32_t VIDEO_CODEC_AVC = 0;
constexpr int32_t VIDEO_CODEC_HEVC_MAIN10 = 1;
constexpr int32_t VIDEO_CODEC_HEVC444 = 2;
constexpr int32_t VIDEO_CODEC_AV1 = 126;
constexpr int32_t VIDEO_CODEC_UNSUPPORTED = -1;

}  // namespace pcc
