// H.264 sub-bitstreams (codec id 0) through the video decoder: decoded by
// FFmpeg's H.264 decoder into the same hand-off as HEVC streams, sample for
// sample, from start codes or length prefixes, with and without frame
// threads; held to the picture size of their sequence parameter sets before
// FFmpeg sees them, as HEVC streams are; the kept codec context serves the
// streams of one codec and is opened anew for the other.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AvcFixtureEncoder.h"
#include "AvcSpsWriter.h"
#include "Common/PCCVideo.h"
#include "HevcFixtureEncoder.h"
#include "PictureSizeChecks.h"
#include "VideoDecoder/FfmpegVideoDecoder.h"
#include "VideoDecoder/PCCVideoDecoder.h"
#include "VideoDecoder/VideoCodecId.h"

namespace pcc {
namespace {

using test::Record;

constexpr uint32_t PICTURES = 4;

// Sets behind start codes, with a slice-like unit behind each.
std::vector<uint8_t> streamOf(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> stream;
  for (const std::vector<uint8_t>& nal : nals) {
    stream.insert(stream.end(), {0, 0, 0, 1});
    stream.insert(stream.end(), nal.begin(), nal.end());
    stream.insert(stream.end(), {0, 0, 1, 0x65, 0x88, 0x84, 0x21});
  }
  return stream;
}

std::vector<uint8_t> spsOf(uint64_t widthInMbs, uint64_t heightInMbs, uint64_t right = 0, uint64_t bottom = 0,
                           uint64_t spsId = 0) {
  test::AvcSpsFields f;
  f.spsId = spsId;
  f.widthInMbsMinus1 = widthInMbs - 1;
  f.heightInMapUnitsMinus1 = heightInMbs - 1;
  f.cropping = right != 0 || bottom != 0;
  f.cropOffsets[1] = right;
  f.cropOffsets[3] = bottom;
  return test::avcSpsNalUnit(f);
}

TEST(AvcPictureSizeCheck, EverySequenceParameterSetMustGiveTheExpectedSize) {
  const ExpectedPictureSize geometry{72, 40, false};
  const ExpectedPictureSize occupancy{608, 608, true};
  const std::vector<test::SizeCheckCase> cases = {
      {"whole macroblocks cropped to the size", geometry, {spsOf(5, 3, 4, 4)}, true, 72, 40},
      {"the size exactly", ExpectedPictureSize{64, 48, false}, {spsOf(4, 3)}, true, 64, 48},
      {"padded to the next 64 samples", geometry, {spsOf(8, 4, 28, 12)}, true, 72, 40},
      {"padded past the next 64 samples", geometry, {spsOf(9, 3, 36, 4)}, false, 0, 0},
      {"smaller", geometry, {spsOf(4, 3, 0, 4)}, false, 0, 0},
      {"larger", geometry, {spsOf(1000, 1000)}, false, 0, 0},
      {"larger, cropped to the size", geometry, {spsOf(512, 512, 4060, 4076)}, false, 0, 0},
      {"a second set of the size", geometry, {spsOf(5, 3, 4, 4), spsOf(5, 3, 4, 4, 1)}, true, 72, 40},
      {"a second set of another size", geometry, {spsOf(5, 3, 4, 4), spsOf(512, 3, 4, 4, 1)}, false, 0, 0},
      {"an unreadable second set", geometry, {spsOf(5, 3, 4, 4), {0x67, 0x64}}, false, 0, 0},
      {"no set at all", geometry, {}, false, 0, 0},
      {"occupancy at precision 4", occupancy, {spsOf(10, 10, 4, 4)}, true, 152, 152},
      {"occupancy at precision 4, then 2", occupancy, {spsOf(10, 10, 4, 4), spsOf(19, 19, 0, 0, 1)}, true, 152,
       152},
      {"occupancy larger than the frame", occupancy, {spsOf(76, 76)}, false, 0, 0},
      {"occupancy of 16000 x 16000", occupancy, {spsOf(1000, 1000)}, false, 0, 0},
  };
  test::expectSizeChecks(cases, streamOf, VIDEO_CODEC_AVC);
  // The sets of one codec are no sets of the other: each stream is checked
  // as its codec's.
  const std::vector<uint8_t> avc = streamOf({spsOf(4, 4)});
  HevcSpsPictureSize first;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FfmpegVideoDecoder::checkSequenceParameterSets(avc.data(), avc.size(),
                                                              ExpectedPictureSize{64, 64, false}, first));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: no sequence parameter set in the video sub-bitstream\n");
  EXPECT_TRUE(FfmpegVideoDecoder::checkSequenceParameterSets(avc.data(), avc.size(),
                                                             ExpectedPictureSize{64, 64, false}, first,
                                                             VIDEO_CODEC_AVC));
}

class AvcVideoDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_fixture = new test::HevcFixture(test::encodeAvcFixture("yuv420p", 64, 64, PICTURES));
    s_hevc = new test::HevcFixture(test::encodeHevcFixture("yuv420p", 64, 64, PICTURES));
  }
  static void TearDownTestSuite() {
    delete s_fixture;
    delete s_hevc;
    s_fixture = s_hevc = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(s_fixture->bitstream.empty()) << s_fixture->error;
    ASSERT_FALSE(s_hevc->bitstream.empty()) << s_hevc->error;
  }
  static void expectPictures(const PCCVideoGeometry& video, const test::HevcFixture& fixture) {
    ASSERT_EQ(video.getNumDecodedFrames(), PICTURES);
    for (uint32_t f = 0; f < PICTURES; ++f) {
      for (int y = 0; y < fixture.height; ++y) {
        for (int x = 0; x < fixture.width; ++x) {
          ASSERT_EQ(video.getFrame(f).m_planes[0][size_t(y) * 64 + x], fixture.sample(int(f), 0, x, y))
              << "picture " << f << " at " << x << "," << y;
        }
      }
    }
  }

  static test::HevcFixture* s_fixture;
  static test::HevcFixture* s_hevc;
};

test::HevcFixture* AvcVideoDecode::s_fixture = nullptr;
test::HevcFixture* AvcVideoDecode::s_hevc = nullptr;

TEST_F(AvcVideoDecode, EverySampleFromStartCodesOrLengthPrefixesWithOneOrFourThreads) {
  for (bool prefixed : {false, true}) {
    for (int threads : {1, 4}) {
      SCOPED_TRACE(testing::Message() << (prefixed ? "length prefixes" : "start codes") << ", " << threads
                                      << " threads");
      PCCVideoDecoder decoder;
      ASSERT_TRUE(decoder.init(prefixed, "", false, threads));
      PCCVideoGeometry video;
      ASSERT_TRUE(video.allocateFrames(PICTURES, 64, 64, COLOR_FORMAT_YUV400));
      Record input(prefixed ? test::toLengthPrefixed(s_fixture->bitstream) : s_fixture->bitstream, VIDEO_GEOMETRY);
      testing::internal::CaptureStdout();
      const bool decoded = decoder.decodeBitstream(video, input.record, VIDEO_CODEC_AVC, 8, 0);
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(decoded) << out;
      expectPictures(video, *s_fixture);
      // The rewrite gave start codes in place.
      if (prefixed) {
        EXPECT_EQ(input.bytes[3], 1);
      }
    }
  }
}

// A stream whose sets claim another size: nothing of that size is allocated,
// FFmpeg never sees it, and the videos keep what they had.
TEST_F(AvcVideoDecode, AClaimOfAnotherSizeIsRefusedBeforeFfmpegSeesIt) {
  PCCVideoDecoder decoder;
  ASSERT_TRUE(decoder.init(false, "", false, 2));
  struct Claim {
    uint64_t widthInMbs, heightInMbs, right, bottom;
  };
  for (const Claim claim : {Claim{1000, 1000, 0, 0}, Claim{512, 4, 0, 0}, Claim{4, 512, 0, 0}, Claim{4, 2, 0, 0},
                            Claim{8, 8, 0, 0}, Claim{512, 512, 4064, 4064}}) {
    SCOPED_TRACE(testing::Message() << claim.widthInMbs << "x" << claim.heightInMbs << " macroblocks");
    std::vector<uint8_t> stream = s_fixture->bitstream;
    ASSERT_EQ(test::replaceAvcSps(stream, spsOf(claim.widthInMbs, claim.heightInMbs, claim.right, claim.bottom)),
              1u);

    test::expectOccupancyClaimRefused(decoder, stream, VIDEO_CODEC_AVC, PICTURES);
    std::string out;
    test::expectGeometryClaimRefused(decoder, stream, VIDEO_GEOMETRY, VIDEO_CODEC_AVC, PICTURES, &out);
    EXPECT_NE(out.find("ERROR: sequence parameter set 0 gives pictures of "), std::string::npos) << out;
  }
  // Its own set decodes, and the occupancy video takes its size.
  PCCVideoOccupancy occupancy;
  decoder.setNumFrames(PICTURES);
  Record input(s_fixture->bitstream, VIDEO_OCCUPANCY);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(decoder.decodeBitstream(occupancy, input.record, VIDEO_CODEC_AVC, 8, 0,
                                      ExpectedPictureSize{256, 256, true}));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(occupancy.getWidth(), 64u);
  EXPECT_EQ(occupancy.getNumDecodedFrames(), PICTURES);
  EXPECT_EQ(occupancy.getFrame(3).m_planes[0][65], s_fixture->pictures[3][0][65]);
}

// A stream of one codec under the other's id finds no sequence parameter set
// of its size: refused before FFmpeg sees it.
TEST_F(AvcVideoDecode, AStreamUnderTheOtherCodecsIdIsRefused) {
  PCCVideoDecoder decoder;
  ASSERT_TRUE(decoder.init(false, "", false, 2));
  struct Case {
    const test::HevcFixture* fixture;
    int codecId;
  };
  for (const Case c : {Case{s_hevc, VIDEO_CODEC_AVC}, Case{s_fixture, VIDEO_CODEC_HEVC_MAIN10},
                       Case{s_fixture, VIDEO_CODEC_HEVC444}}) {
    SCOPED_TRACE(c.codecId);
    PCCVideoGeometry video;
    ASSERT_TRUE(video.allocateFrames(PICTURES, 64, 64, COLOR_FORMAT_YUV400));
    Record input(c.fixture->bitstream, VIDEO_GEOMETRY);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(decoder.decodeBitstream(video, input.record, c.codecId, 8, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("ERROR: ", 0), 0u) << out;
    EXPECT_EQ(out.find("Using SW decoder"), std::string::npos) << out;
    EXPECT_EQ(video.getNumDecodedFrames(), 0u);
  }
}

// The kept context serves every stream of its FFmpeg decoder (both HEVC codec
// ids share one); a stream of the other codec opens one of its own, exactly
// as a new core would decode it.
TEST_F(AvcVideoDecode, TheKeptContextServesOneCodec) {
  FfmpegVideoDecoder core;
  ASSERT_TRUE(core.init(4));
  struct Step {
    const test::HevcFixture* fixture;
    int codecId;
    uint32_t opened;
  };
  for (const Step step : {Step{s_fixture, VIDEO_CODEC_AVC, 1}, Step{s_fixture, VIDEO_CODEC_AVC, 1},
                          Step{s_hevc, VIDEO_CODEC_HEVC_MAIN10, 2}, Step{s_hevc, VIDEO_CODEC_HEVC444, 2},
                          Step{s_fixture, VIDEO_CODEC_AVC, 3},
                          Step{s_fixture, VIDEO_CODEC_AVC, 3}}) {
    SCOPED_TRACE(testing::Message() << "codec " << step.codecId << ", context " << step.opened);
    PCCVideoGeometry video;
    ASSERT_TRUE(video.allocateFrames(PICTURES, 64, 64, COLOR_FORMAT_YUV400));
    testing::internal::CaptureStdout();
    const bool decoded = core.decode(step.codecId, step.fixture->bitstream.data(),
                                     static_cast<uint32_t>(step.fixture->bitstream.size()), video, 8, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(decoded) << out;
    expectPictures(video, *step.fixture);
    EXPECT_TRUE(core.hasDecoderContext());
    EXPECT_EQ(core.getNumDecoderContextsOpened(), step.opened);
    // The reorder analysis is for HEVC streams only, and nothing of the
    // HEVC stream's analysis is left over for the AVC one after it.
    if (step.codecId == VIDEO_CODEC_AVC) {
      EXPECT_FALSE(core.getReorderTrim().trimmed);
      EXPECT_FALSE(core.getReorderTrim().underSignalled);
      EXPECT_TRUE(core.getReorderTrim().outputOrder.empty());
      EXPECT_TRUE(core.getReorderTrim().pictures.empty());
    }
  }
}

}  // namespace
}  // namespace pcc
