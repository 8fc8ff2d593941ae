#pragma once

// What the picture-size tests of every codec share: a video bitstream record
// over bytes it owns, the table of sequence parameter set cases run through
// the check, and the checks that a refused stream was refused before FFmpeg
// saw it.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Common/PCCVideo.h"
#include "VideoDecoder/FfmpegVideoDecoder.h"
#include "VideoDecoder/PCCVideoDecoder.h"

namespace pcc::test {

// A bitstream record over a copy of the bytes, which the decoder may rewrite.
struct Record {
  Record(std::vector<uint8_t> source, int32_t type)
      : bytes(std::move(source)), record(type, bytes.data(), static_cast<uint32_t>(bytes.size())) {}
  std::vector<uint8_t> bytes;
  VideoBitstream record;
};

// The sets of a stream checked against the expected size: accepted or not,
// and the first set's size when accepted.
struct SizeCheckCase {
  const char* name;
  ExpectedPictureSize expected;
  std::vector<std::vector<uint8_t>> sets;
  bool accepted;
  uint32_t firstWidth, firstHeight;
};

// Checks each case's sets, put into a stream by streamOf, as streams of the
// codec: an accepted one prints nothing and gives the first set's size, a
// refused one prints an error.
template <typename StreamOf>
void expectSizeChecks(const std::vector<SizeCheckCase>& cases, const StreamOf& streamOf, int codecId) {
  for (const SizeCheckCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stream = streamOf(c.sets);
    HevcSpsPictureSize first;
    testing::internal::CaptureStdout();
    const bool accepted = FfmpegVideoDecoder::checkSequenceParameterSets(stream.data(), stream.size(), c.expected,
                                                                         first, codecId);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(accepted, c.accepted) << out;
    if (accepted) {
      EXPECT_EQ(out, "");
      EXPECT_EQ(first.width, c.firstWidth);
      EXPECT_EQ(first.height, c.firstHeight);
    } else {
      EXPECT_EQ(out.rfind("ERROR: ", 0), 0u) << out;
    }
  }
}

// The stream, claiming another size than a 64 x 64 occupancy video of
// `frames` frames, is refused with the set's size named, before FFmpeg sees
// it and with nothing allocated.
inline void expectOccupancyClaimRefused(PCCVideoDecoder& decoder, const std::vector<uint8_t>& stream, int codecId,
                                        uint32_t frames) {
  PCCVideoOccupancy occupancy;
  decoder.setNumFrames(frames);
  Record input(stream, VIDEO_OCCUPANCY);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(decoder.decodeBitstream(occupancy, input.record, codecId, 8, 0, ExpectedPictureSize{64, 64, true}));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: sequence parameter set 0 gives pictures of "), std::string::npos) << out;
  EXPECT_EQ(out.find("Using SW decoder"), std::string::npos) << out;
  EXPECT_EQ(occupancy.getFrameBufferSize(), 0u);
}

// The stream, claiming another size than a 64 x 64 geometry video of
// `frames` frames under the record type `key`, is refused before FFmpeg sees
// it, and the video keeps what it had. What the decoder printed goes to `out`
// when given.
inline void expectGeometryClaimRefused(PCCVideoDecoder& decoder, const std::vector<uint8_t>& stream, int32_t key,
                                       int codecId, uint32_t frames, std::string* out = nullptr) {
  PCCVideoGeometry geometry;
  ASSERT_TRUE(geometry.allocateFrames(frames, 64, 64, COLOR_FORMAT_YUV400));
  Record input(stream, key);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(decoder.decodeBitstream(geometry, input.record, codecId, 8, 0));
  const std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed.find("Using SW decoder"), std::string::npos) << printed;
  EXPECT_EQ(geometry.getNumDecodedFrames(), 0u);
  EXPECT_EQ(geometry.getFrameBufferSize(), 64u * 64 * 2);
  if (out != nullptr) {
    *out = printed;
  }
}

}  // namespace pcc::test
