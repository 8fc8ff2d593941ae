// Decodes taken in steps: pictures asked for a few at a time come out as the
// whole decode gives them, held pictures let go one by one as soon as they
// are read (from another thread while the decode goes on) give their memory
// back to the pool, a stream that ends early fails at its end as the whole
// decode does, and a decode ended half-way leaves the core ready for the
// next one.
#include "VideoDecoder/FfmpegVideoDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "HevcFixtureEncoder.h"
#include "VideoDecoder/ColorConverter.h"

namespace pcc {
namespace {

constexpr int CODEC_HEVC = 1;
constexpr int WIDTH = 72;
constexpr int HEIGHT = 40;
constexpr int PICTURES = 9;

template <typename T, size_t Planes>
bool sameFrame(const PCCVideo<T, Planes>& a, const PCCVideo<T, Planes>& b, size_t f) {
  const size_t bytes = size_t(a.getWidth()) * a.getHeight() * sizeof(T);
  for (size_t p = 0; p < Planes; ++p) {
    if (a.getFrame(f).m_planes[p] == nullptr || b.getFrame(f).m_planes[p] == nullptr ||
        std::memcmp(a.getFrame(f).m_planes[p], b.getFrame(f).m_planes[p], bytes) != 0) {
      return false;
    }
  }
  return true;
}

template <typename Video>
bool sizeVideo(Video& video) {
  return video.sizeFrames(PICTURES, WIDTH, HEIGHT,
                          std::is_same_v<Video, PCCVideoAttribute> ? COLOR_FORMAT_YUV444 : COLOR_FORMAT_YUV400);
}

// The fixture decoded whole on a core of threads threads, storing at once.
template <typename Video>
void decodeWhole(const test::HevcFixture& fixture, int threads, Video& whole) {
  ASSERT_TRUE(sizeVideo(whole));
  FfmpegVideoDecoder direct;
  ASSERT_TRUE(direct.init(threads));
  ASSERT_TRUE(direct.decode(CODEC_HEVC, fixture.bitstream.data(), static_cast<uint32_t>(fixture.bitstream.size()),
                            whole, 8, 0));
}

// Decodes the fixture whole, storing at once, and in steps of step pictures
// with holding on: after each step a second thread stores the pictures of
// the step and lets them go while the next step decodes.
template <typename Video>
void compareSteps(const test::HevcFixture& fixture, size_t step) {
  Video whole;
  ASSERT_NO_FATAL_FAILURE(decodeWhole(fixture, 2, whole));

  Video stepped;
  ASSERT_TRUE(sizeVideo(stepped));
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(2));
  core.setHoldPictures(true);
  ASSERT_TRUE(core.startDecode(CODEC_HEVC, fixture.bitstream.data(),
                               static_cast<uint32_t>(fixture.bitstream.size()), stepped, 8, 0));
  EXPECT_TRUE(core.isDecoding());
  EXPECT_EQ(core.getNumDecodedFrames(), 0);
  size_t stored = 0;
  std::thread reader;
  size_t steps = 0;
  while (core.isDecoding()) {
    const size_t target = size_t(core.getNumDecodedFrames()) + step;
    ASSERT_TRUE(core.decodePictures(stepped, target < size_t(PICTURES) ? target : SIZE_MAX));
    ++steps;
    const auto decoded = static_cast<size_t>(core.getNumDecodedFrames());
    EXPECT_LE(decoded, size_t(PICTURES));
    if (reader.joinable()) {
      reader.join();
    }
    // What the step held is stored and let go on another thread, while the
    // decode goes on.
    reader = std::thread([&core, &stepped, first = stored, decoded] {
      ColorConverter converter;
      for (size_t f = first; f < decoded; ++f) {
        core.storeHeldPicture(f, stepped, converter);
        core.releaseHeldPicture(f);
      }
    });
    stored = decoded;
  }
  if (reader.joinable()) {
    reader.join();
  }
  EXPECT_GT(steps, size_t(1));
  EXPECT_EQ(core.getNumDecodedFrames(), PICTURES);
  EXPECT_EQ(core.getNumHeldPictures(), 0u);
  for (size_t f = 0; f < PICTURES; ++f) {
    EXPECT_TRUE(sameFrame(stepped, whole, f)) << "frame " << f;
  }
  // The decode has ended: no step takes it on.
  EXPECT_FALSE(core.decodePictures(stepped, SIZE_MAX));
  // The context was made ready for the next stream, as after a whole decode.
  EXPECT_TRUE(core.hasDecoderContext());
}

TEST(FfmpegVideoDecoderSteps, PicturesAskedForInStepsAreThoseOfTheWholeDecode) {
  struct Case {
    const char* format;
    bool attribute;
    size_t step;
  };
  const Case cases[] = {{"yuv420p", true, 1}, {"yuv420p", true, 4}, {"gray", false, 2}, {"gbrp", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " in steps of " + std::to_string(c.step));
    const test::HevcFixture fixture = test::encodeHevcFixture(c.format, WIDTH, HEIGHT, PICTURES);
    ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
    if (c.attribute) {
      compareSteps<PCCVideoAttribute>(fixture, c.step);
    } else {
      compareSteps<PCCVideoGeometry>(fixture, c.step);
    }
  }
}

TEST(FfmpegVideoDecoderSteps, PicturesFfmpegHoldsAtTheStreamsEndComeOutAStepAtATime) {
  // Frame threads hold the last pictures until the stream is drained: the
  // steps that reach into them stop at their counts, so that the frames of
  // the first are handed on while FFmpeg still works on the last.
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, PICTURES);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  PCCVideoAttribute whole;
  ASSERT_NO_FATAL_FAILURE(decodeWhole(fixture, 4, whole));

  PCCVideoAttribute stepped;
  ASSERT_TRUE(sizeVideo(stepped));
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(4));
  ASSERT_TRUE(core.startDecode(CODEC_HEVC, fixture.bitstream.data(),
                               static_cast<uint32_t>(fixture.bitstream.size()), stepped, 8, 0));
  for (int target = PICTURES - 2; target < PICTURES; ++target) {
    ASSERT_TRUE(core.decodePictures(stepped, size_t(target)));
    EXPECT_EQ(core.getNumDecodedFrames(), target);
    EXPECT_TRUE(core.isDecoding());
  }
  EXPECT_LT(core.getNumPicturesBeforeDrain(), PICTURES - 2);
  ASSERT_TRUE(core.decodePictures(stepped, SIZE_MAX));
  EXPECT_FALSE(core.isDecoding());
  EXPECT_EQ(core.getNumDecodedFrames(), PICTURES);
  for (size_t f = 0; f < PICTURES; ++f) {
    EXPECT_TRUE(sameFrame(stepped, whole, f)) << "frame " << f;
  }
}

TEST(FfmpegVideoDecoderSteps, AStreamThatEndsEarlyFailsAtItsEndAndAnEndedDecodeLeavesTheCoreReady) {
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", WIDTH, HEIGHT, PICTURES);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(2));
  core.setHoldPictures(true);

  // A video of more frames than the stream has pictures: the steps within
  // the stream's pictures succeed, the one that reaches its end fails.
  PCCVideoAttribute longer;
  ASSERT_TRUE(longer.sizeFrames(PICTURES + 3, WIDTH, HEIGHT, COLOR_FORMAT_YUV444));
  ASSERT_TRUE(core.startDecode(CODEC_HEVC, fixture.bitstream.data(),
                               static_cast<uint32_t>(fixture.bitstream.size()), longer, 8, 0));
  EXPECT_TRUE(core.decodePictures(longer, 3));
  EXPECT_TRUE(core.isDecoding());
  EXPECT_FALSE(core.decodePictures(longer, SIZE_MAX));
  EXPECT_FALSE(core.isDecoding());
  EXPECT_EQ(core.getNumDecodedFrames(), PICTURES);

  // Ended half-way: the next decode, whole, starts as on a new core.
  PCCVideoAttribute video;
  ASSERT_TRUE(sizeVideo(video));
  ASSERT_TRUE(core.startDecode(CODEC_HEVC, fixture.bitstream.data(),
                               static_cast<uint32_t>(fixture.bitstream.size()), video, 8, 0));
  EXPECT_TRUE(core.decodePictures(video, 2));
  core.endDecode();
  EXPECT_FALSE(core.isDecoding());
  EXPECT_FALSE(core.decodePictures(video, SIZE_MAX));
  // Another video than the decode's is refused.
  PCCVideoAttribute other;
  ASSERT_TRUE(sizeVideo(other));
  ASSERT_TRUE(core.startDecode(CODEC_HEVC, fixture.bitstream.data(),
                               static_cast<uint32_t>(fixture.bitstream.size()), video, 8, 0));
  EXPECT_FALSE(core.decodePictures(other, SIZE_MAX));
  EXPECT_TRUE(core.isDecoding());
  core.endDecode();
  core.setHoldPictures(false);
  ASSERT_TRUE(core.decode(CODEC_HEVC, fixture.bitstream.data(), static_cast<uint32_t>(fixture.bitstream.size()),
                          video, 8, 0));
  EXPECT_EQ(video.getNumDecodedFrames(), size_t(PICTURES));
  EXPECT_FALSE(core.isDecoding());
}

}  // namespace
}  // namespace pcc
