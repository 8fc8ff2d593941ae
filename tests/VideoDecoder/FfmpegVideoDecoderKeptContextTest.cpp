// The codec context a core keeps from decode to decode: one context serves
// every sub-bitstream of its picture limit or below, whatever its format and
// size, each decoded exactly as a new core decodes it; only a larger limit
// opens another context (its frame threads take the limit when it opens),
// and a stream whose parameter sets claim pictures larger than its video is
// refused all the same; a decode that fails after FFmpeg saw its bytes closes
// it, and the next decode is again a new core's; pictures held by a decode
// stay valid after the flush and after the close.
#include "VideoDecoder/FfmpegVideoDecoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "AvcFixtureEncoder.h"
#include "HevcFixtureEncoder.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/VideoCodecId.h"

namespace pcc {
namespace {

constexpr int CODEC_HEVC = 1;
// Frame threads: the kept context holds its worker threads too.
constexpr int THREADS = 4;

bool allocate(PCCVideoAttribute& video, size_t frames, int width, int height) {
  return video.allocateFrames(static_cast<uint32_t>(frames), static_cast<uint32_t>(width),
                              static_cast<uint32_t>(height), COLOR_FORMAT_YUV444);
}

bool decodeInto(FfmpegVideoDecoder& core, const std::vector<uint8_t>& bitstream, PCCVideoAttribute& video,
                int nominalDepth) {
  return core.decode(CODEC_HEVC, bitstream.data(), static_cast<uint32_t>(bitstream.size()), video, nominalDepth, 0);
}

// Every stored sample of frames 0 to count - 1 of both videos is the same.
bool sameFrames(const PCCVideoAttribute& a, const PCCVideoAttribute& b, size_t count) {
  if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() || a.getColorFormat() != b.getColorFormat() ||
      count > a.getNumFrames() || count > b.getNumFrames()) {
    return false;
  }
  const size_t bytes = size_t(a.getWidth()) * a.getHeight() * sizeof(uint16_t);
  for (size_t f = 0; f < count; ++f) {
    for (size_t p = 0; p < 3; ++p) {
      if (std::memcmp(a.getFrame(f).m_planes[p], b.getFrame(f).m_planes[p], bytes) != 0) {
        return false;
      }
    }
  }
  return true;
}

// The fixture as a core that has decoded nothing before stores it.
void decodeFresh(const test::HevcFixture& fixture, int nominalDepth, PCCVideoAttribute& video) {
  FfmpegVideoDecoder fresh;
  ASSERT_TRUE(fresh.init(THREADS));
  ASSERT_TRUE(allocate(video, fixture.pictures.size(), fixture.width, fixture.height));
  ASSERT_TRUE(decodeInto(fresh, fixture.bitstream, video, nominalDepth));
}

struct Step {
  const char* format;
  int width, height, nominalDepth;
};

std::ostream& operator<<(std::ostream& out, const Step& step) {
  return out << step.format << " " << step.width << "x" << step.height;
}

// Decodes each step on one core and checks it against a new core's decode;
// the number of contexts the core has opened after each step.
std::vector<uint32_t> decodeSteps(const std::vector<Step>& steps) {
  FfmpegVideoDecoder core;
  EXPECT_TRUE(core.init(THREADS));
  std::vector<uint32_t> opened;
  for (int round = 0; round < 2; ++round) {
    for (const Step& step : steps) {
      SCOPED_TRACE(testing::Message() << step << ", round " << round);
      const test::HevcFixture fixture = test::encodeHevcFixture(step.format, step.width, step.height, 3);
      EXPECT_FALSE(fixture.bitstream.empty()) << fixture.error;
      PCCVideoAttribute video;
      EXPECT_TRUE(allocate(video, 3, step.width, step.height));
      EXPECT_TRUE(decodeInto(core, fixture.bitstream, video, step.nominalDepth));
      PCCVideoAttribute reference;
      decodeFresh(fixture, step.nominalDepth, reference);
      EXPECT_TRUE(sameFrames(video, reference, 3));
      EXPECT_TRUE(core.hasDecoderContext());
      opened.push_back(core.getNumDecoderContextsOpened());
    }
  }
  return opened;
}

// Depth, chroma format and colour space change from stream to stream; the
// flushed context takes each new sequence parameter set.
TEST(KeptDecoderContext, OneContextServesEveryFormatOfOnePictureLimit) {
  const std::vector<Step> steps = {{"yuv420p", 64, 64, 8},    {"yuv420p10le", 64, 64, 10}, {"yuv444p", 64, 64, 8},
                                   {"gray10le", 64, 64, 10}, {"gbrp", 64, 64, 8},         {"yuv422p10le", 64, 64, 8},
                                   {"yuv420p", 60, 50, 8}};
  const std::vector<uint32_t> opened = decodeSteps(steps);
  EXPECT_EQ(opened, std::vector<uint32_t>(opened.size(), 1u));
}

// FFmpeg's frame threads take the picture limit when the context opens: a
// context opened for smaller pictures cannot serve a larger video, so the
// larger one opens another, at its limit, which then serves every smaller
// video too, as groups of pictures of two sizes on one handle ask.
TEST(KeptDecoderContext, OnlyALargerPictureLimitOpensAnotherContext) {
  const std::vector<Step> steps = {{"yuv420p", 64, 64, 8}, {"yuv420p", 128, 64, 8}, {"yuv420p", 128, 64, 8},
                                   {"yuv420p", 64, 64, 8}, {"yuv420p", 60, 50, 8}};
  EXPECT_EQ(decodeSteps(steps), (std::vector<uint32_t>{1, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
}

// A context opened for larger pictures, and the picture pool sized for them,
// do not let a stream through whose sequence parameter sets claim pictures
// larger than its video: every set is checked against the video before
// FFmpeg sees a byte, so nothing is allocated at the claimed size, and the
// context and the pool stay as they were for the next stream.
struct ClaimCase {
  const char* name;
  int codecId;
  test::HevcFixture (*encode)(const std::string&, int, int, int, const std::string&);
};

std::ostream& operator<<(std::ostream& out, const ClaimCase& c) { return out << c.name; }

class KeptDecoderContextClaim : public testing::TestWithParam<ClaimCase> {};

TEST_P(KeptDecoderContextClaim, APictureSizeLargerThanTheVideosIsRefusedOnALargerContext) {
  const ClaimCase& c = GetParam();
  const test::HevcFixture large = c.encode("yuv420p", 128, 128, 2, "");
  const test::HevcFixture small = c.encode("yuv420p", 64, 64, 2, "");
  ASSERT_FALSE(large.bitstream.empty()) << large.error;
  ASSERT_FALSE(small.bitstream.empty()) << small.error;
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(THREADS));
  auto decode = [&](const test::HevcFixture& fixture, PCCVideoAttribute& video) {
    testing::internal::CaptureStdout();
    const bool decoded = core.decode(c.codecId, fixture.bitstream.data(), uint32_t(fixture.bitstream.size()), video,
                                     8, 0);
    return std::make_pair(decoded, testing::internal::GetCapturedStdout());
  };
  PCCVideoAttribute video;
  ASSERT_TRUE(allocate(video, 2, 128, 128));
  ASSERT_TRUE(decode(large, video).first);
  ASSERT_TRUE(allocate(video, 2, 64, 64));
  ASSERT_TRUE(decode(small, video).first);
  ASSERT_EQ(core.getNumDecoderContextsOpened(), 1u);
  const size_t poolBlock = core.getPicturePoolBlockSize();
  ASSERT_GT(poolBlock, 0u);

  // The 128 x 128 stream into a 64 x 64 video, on the context of 128 x 128.
  PCCVideoAttribute target;
  ASSERT_TRUE(allocate(target, 2, 64, 64));
  const auto [decoded, out] = decode(large, target);
  EXPECT_FALSE(decoded);
  EXPECT_EQ(out.rfind("ERROR: sequence parameter set 0 gives pictures of 128x128", 0), 0u) << out;
  EXPECT_EQ(out.find("Using SW decoder"), std::string::npos) << out;
  EXPECT_EQ(target.getNumDecodedFrames(), 0u);
  EXPECT_TRUE(core.hasDecoderContext());
  EXPECT_EQ(core.getNumDecoderContextsOpened(), 1u);
  EXPECT_EQ(core.getPicturePoolBlockSize(), poolBlock);

  // The next stream of the video's size decodes on the same context.
  ASSERT_TRUE(decode(small, target).first);
  EXPECT_EQ(core.getNumDecoderContextsOpened(), 1u);
  // Lossless: every luma sample as coded, at the top of its 16-bit word.
  for (int f = 0; f < 2; ++f) {
    for (int y = 0; y < 64; ++y) {
      for (int x = 0; x < 64; ++x) {
        ASSERT_EQ(target.getFrame(size_t(f)).m_planes[0][y * 64 + x], small.sample(f, 0, x, y) << 8)
            << "frame " << f << " at " << x << "," << y;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, KeptDecoderContextClaim,
                         testing::Values(ClaimCase{"Hevc", VIDEO_CODEC_HEVC_MAIN10, &test::encodeHevcFixture},
                                         ClaimCase{"Avc", VIDEO_CODEC_AVC, &test::encodeAvcFixture}),
                         [](const testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

TEST(KeptDecoderContext, ReleaseClosesItAndAnotherThreadCountOpensAnother) {
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", 64, 64, 2);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(THREADS));
  PCCVideoAttribute video;
  ASSERT_TRUE(allocate(video, 2, 64, 64));
  ASSERT_TRUE(decodeInto(core, fixture.bitstream, video, 8));
  ASSERT_TRUE(decodeInto(core, fixture.bitstream, video, 8));
  EXPECT_EQ(core.getNumDecoderContextsOpened(), 1u);
  ASSERT_TRUE(core.init(1));
  ASSERT_TRUE(decodeInto(core, fixture.bitstream, video, 8));
  EXPECT_EQ(core.getNumDecoderContextsOpened(), 2u);
  core.release();
  EXPECT_FALSE(core.hasDecoderContext());
  ASSERT_TRUE(core.init(1));
  ASSERT_TRUE(decodeInto(core, fixture.bitstream, video, 8));
  EXPECT_EQ(core.getNumDecoderContextsOpened(), 3u);
}

// ---- Failed decodes ----

struct FailureCase {
  const char* name;
  // The failing stream from the clean one (4 pictures of 64 x 64).
  std::vector<uint8_t> (*make)(const std::vector<uint8_t>& clean);
  size_t frames;  // of the video the failing stream is decoded into
  bool reachesFfmpeg;
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) { return out << c.name; }

const FailureCase FAILURES[] = {
    // Pictures 3 and 4 do not fit: the decode stops with pictures in flight.
    {"MorePicturesThanFrames", [](const std::vector<uint8_t>& clean) { return clean; }, 2, true},
    // The stream ends early: too few pictures.
    {"CutShort",
     [](const std::vector<uint8_t>& clean) {
       return std::vector<uint8_t>(clean.begin(), clean.begin() + clean.size() / 2);
     },
     4, true},
    // Damaged slice data: FFmpeg may conceal, but the stream is cut too.
    {"DamagedAndCut",
     [](const std::vector<uint8_t>& clean) {
       std::vector<uint8_t> bytes(clean.begin(), clean.begin() + clean.size() * 3 / 4);
       for (size_t at = bytes.size() / 3; at < bytes.size(); at += 13) {
         bytes[at] ^= 0xa5;
       }
       return bytes;
     },
     4, true},
    // No sequence parameter set of the video's size: refused before FFmpeg
    // sees a byte, so the context stays.
    {"RefusedBeforeFfmpeg", [](const std::vector<uint8_t>& clean) { return clean; }, 0, false},
};

class KeptDecoderContextFailure : public testing::TestWithParam<FailureCase> {};

// Clean, failing, clean on one core: the failing decode closes the context
// (unless FFmpeg never saw its bytes), and the clean stream after it is
// stored exactly as a new core stores it.
TEST_P(KeptDecoderContextFailure, NextDecodeIsANewCoresDecode) {
  const FailureCase& c = GetParam();
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p10le", 64, 64, 4);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  PCCVideoAttribute reference;
  decodeFresh(fixture, 10, reference);

  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(THREADS));
  PCCVideoAttribute video;
  ASSERT_TRUE(allocate(video, 4, 64, 64));
  ASSERT_TRUE(decodeInto(core, fixture.bitstream, video, 10));
  ASSERT_EQ(core.getNumDecoderContextsOpened(), 1u);

  const std::vector<uint8_t> failing = c.make(fixture.bitstream);
  PCCVideoAttribute target;
  if (c.frames == 0) {
    ASSERT_TRUE(allocate(target, 4, 32, 64));
  } else {
    ASSERT_TRUE(allocate(target, c.frames, 64, 64));
  }
  testing::internal::CaptureStdout();
  const bool decoded = decodeInto(core, failing, target, 10);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_FALSE(decoded) << out;
  EXPECT_EQ(core.hasDecoderContext(), !c.reachesFfmpeg);

  PCCVideoAttribute again;
  ASSERT_TRUE(allocate(again, 4, 64, 64));
  ASSERT_TRUE(decodeInto(core, fixture.bitstream, again, 10));
  EXPECT_TRUE(sameFrames(again, reference, 4));
  EXPECT_EQ(core.getNumDecoderContextsOpened(), c.reachesFfmpeg ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Failures, KeptDecoderContextFailure, testing::ValuesIn(FAILURES),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// ---- Held pictures ----

// Pictures held by a decode keep their own references to their memory: the
// flush after a decode that succeeds and the close after one that fails
// leave them as decoded.
TEST(KeptDecoderContext, HeldPicturesOutliveTheFlushAndTheClose) {
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv420p", 72, 40, 4);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  PCCVideoAttribute reference;
  decodeFresh(fixture, 8, reference);
  ColorConverter converter;

  for (const size_t frames : {size_t(4), size_t(2)}) {
    SCOPED_TRACE(frames == 4 ? "decode that succeeds" : "decode that fails at its third picture");
    FfmpegVideoDecoder core;
    ASSERT_TRUE(core.init(THREADS));
    core.setHoldPictures(true);
    PCCVideoAttribute video;
    ASSERT_TRUE(video.sizeFrames(static_cast<uint32_t>(frames), 72, 40, COLOR_FORMAT_YUV444));
    testing::internal::CaptureStdout();
    const bool decoded = decodeInto(core, fixture.bitstream, video, 8);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(decoded, frames == 4);
    EXPECT_EQ(core.hasDecoderContext(), frames == 4);
    ASSERT_EQ(core.getNumHeldPictures(), frames);
    for (size_t f = 0; f < frames; ++f) {
      ASSERT_TRUE(core.storeHeldPicture(f, video, converter)) << f;
    }
    EXPECT_TRUE(sameFrames(video, reference, frames));
  }
}

}  // namespace
}  // namespace pcc
