// The FFmpeg core's pixel-format table and read callback.
#include "VideoDecoder/FfmpegVideoDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavutil/error.h>
}

namespace pcc {
namespace {

// The expected values are written by hand, so a change to any row of the core's table shows here
// as a mismatch.
TEST(FfmpegVideoDecoder, PixelFormatTable) {
  struct Row {
    AVPixelFormat format;
    int bitDepth, chromaFormat, shiftX, shiftY;
  };
  // The rows give 4 for 4:2:0, 3 for 4:2:2, 2 for 4:4:4, 5 for gray and 1 for GBR planes. The
  // shifts are powers of two by which chroma is smaller: 4:2:0 halves both directions (1, 1),
  // 4:2:2 only the width (1, 0).
  const Row rows[] = {
      {AV_PIX_FMT_YUV420P, 8, 4, 1, 1},     {AV_PIX_FMT_YUV422P, 8, 3, 1, 0},     {AV_PIX_FMT_YUV444P, 8, 2, 0, 0},
      {AV_PIX_FMT_GRAY8, 8, 5, 0, 0},       {AV_PIX_FMT_GBRP, 8, 1, 0, 0},        {AV_PIX_FMT_YUV420P10LE, 10, 4, 1, 1},
      {AV_PIX_FMT_YUV422P10LE, 10, 3, 1, 0}, {AV_PIX_FMT_YUV444P10LE, 10, 2, 0, 0}, {AV_PIX_FMT_GRAY10LE, 10, 5, 0, 0},
      {AV_PIX_FMT_GBRP10LE, 10, 1, 0, 0},   {AV_PIX_FMT_YUV420P12LE, 12, 4, 1, 1}, {AV_PIX_FMT_YUV422P12LE, 12, 3, 1, 0},
      {AV_PIX_FMT_YUV444P12LE, 12, 2, 0, 0}, {AV_PIX_FMT_GRAY12LE, 12, 5, 0, 0},   {AV_PIX_FMT_GBRP12LE, 12, 1, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    // No row holds -1, so an output the call leaves unwritten fails its comparison.
    int bitDepth = -1, chromaFormat = -1, shiftX = -1, shiftY = -1;
    ASSERT_TRUE(FfmpegVideoDecoder::getPixelFormatInfo(row.format, bitDepth, chromaFormat, shiftX, shiftY));
    EXPECT_EQ(bitDepth, row.bitDepth);
    EXPECT_EQ(chromaFormat, row.chromaFormat);
    EXPECT_EQ(shiftX, row.shiftX);
    EXPECT_EQ(shiftY, row.shiftY);
  }
  // Byte-swapped, 9-bit, semi-planar, packed and deeper formats are not stored;
  // the outputs stay as they were.
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P10BE, AV_PIX_FMT_GBRP12BE, AV_PIX_FMT_YUV420P9, AV_PIX_FMT_GRAY9,
                               AV_PIX_FMT_NV12, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV444P16, AV_PIX_FMT_NONE}) {
    SCOPED_TRACE(format);
    int bitDepth = 7, chromaFormat = 7, shiftX = 7, shiftY = 7;
    EXPECT_FALSE(FfmpegVideoDecoder::getPixelFormatInfo(format, bitDepth, chromaFormat, shiftX, shiftY));
    // Four untouched sevens add up to 28; one output changed alone breaks the sum.
    EXPECT_EQ(bitDepth + chromaFormat + shiftX + shiftY, 28);
  }
}

TEST(FfmpegVideoDecoder, ReadCallbackHandsOutTheBytesOnceThenEndOfFile) {
  std::vector<uint8_t> source(10);
  for (size_t i = 0; i < source.size(); ++i) {
    source[i] = static_cast<uint8_t>(0xA0 + i);
  }
  videoDecoderData cursor{source.data(), static_cast<int32_t>(source.size())};
  std::vector<uint8_t> received;
  uint8_t buffer[4];
  std::vector<int> results;
  // Ten bytes through a buffer of four come as 4, 4 and 2. The fifth call shows that the end is
  // reported again, not just once.
  for (int call = 0; call < 5; ++call) {
    const int n = FfmpegVideoDecoder::readPacket(&cursor, buffer, sizeof(buffer));
    results.push_back(n);
    // AVERROR_EOF is negative, so without this check the insert would get an end before its
    // beginning.
    if (n > 0) {
      received.insert(received.end(), buffer, buffer + n);
    }
  }
  EXPECT_EQ(results, (std::vector<int>{4, 4, 2, AVERROR_EOF, AVERROR_EOF}));
  EXPECT_EQ(received, source);
  EXPECT_EQ(cursor.m_remaining, 0);
  // The callback moves the caller's cursor itself, which ends one past the last byte.
  EXPECT_EQ(cursor.m_pData, source.data() + source.size());
}

TEST(FfmpegVideoDecoder, InitAllocatesTheReadBufferOnceAndReleaseFreesIt) {
  FfmpegVideoDecoder core;
  EXPECT_EQ(core.getIoBuffer(), nullptr);
  // The size is known before init allocates anything: 0x40000 is 262144 bytes.
  EXPECT_EQ(core.getIoBufferSize(), 0x40000);
  ASSERT_TRUE(core.init(2));
  const uint8_t* buffer = core.getIoBuffer();
  ASSERT_NE(buffer, nullptr);
  // A second init keeps the buffer it has.
  ASSERT_TRUE(core.init(4));
  EXPECT_EQ(core.getIoBuffer(), buffer);
  core.release();
  EXPECT_EQ(core.getIoBuffer(), nullptr);
  // With the buffer already gone, a repeated release must still return normally.
  core.release();
}

}  // namespace
}  // namespace pcc
