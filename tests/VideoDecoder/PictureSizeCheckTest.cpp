// Sub-bitstreams are held to the picture size the parameter sets expect before
// FFmpeg sees them: every sequence parameter set must give it, the occupancy
// video is allocated at it, and a stream that claims another size is refused
// with nothing allocated at that size and nothing handed to FFmpeg.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/PCCVideo.h"
#include "HevcFixtureEncoder.h"
#include "PictureSizeChecks.h"
#include "VideoDecoder/FfmpegVideoDecoder.h"
#include "VideoDecoder/PCCVideoDecoder.h"
#include "VideoDecoder/VideoCodecId.h"
#include "VideoGuardHevc.h"

namespace pcc {
namespace {

using test::Record;

// Codec number passed to the decodeBitstream calls; the set checks run directly on a stream take
// VIDEO_CODEC_HEVC_MAIN10 or the default codec instead.
constexpr int CODEC_HEVC = 1;

// The occupancy rule the group decoding applies after the video stage too.
TEST(PictureSizeCheck, OccupancyPrecisionOfAPicture) {
  struct Case {
    uint32_t frameWidth, frameHeight, width, height, precision;
  };
  // A precision of 0 marks a refused size. In whole numbers 608 / 122 is 4 but 608 / 121 is 5, so
  // width 121 fails. At precision 4, 99 rows make 24.75, so heights 24 and 25 both pass, while 608
  // rows make exactly 152, so 151 and 153 fail. 608 / 38 is 16, beyond the largest precision
  // accepted here, 8.
  const Case cases[] = {
      {608, 608, 608, 608, 1}, {608, 608, 304, 304, 2}, {608, 608, 152, 152, 4}, {608, 608, 76, 76, 8},
      // Widths whose quotient is the precision; heights that cover the rows.
      {608, 608, 122, 152, 4}, {1024, 1760, 256, 440, 4}, {100, 99, 25, 25, 4}, {100, 99, 25, 24, 4},
      {608, 608, 121, 152, 0}, {608, 608, 152, 151, 0}, {608, 608, 152, 153, 0}, {608, 608, 1216, 1216, 0},
      {608, 608, 38, 38, 0},   {608, 608, 0, 152, 0},   {608, 608, 152, 0, 0},   {608, 0, 152, 1, 0},
      {64, 64, 16000, 16000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " of " << c.frameWidth << "x" << c.frameHeight);
    EXPECT_EQ(occupancyPrecisionOf(c.frameWidth, c.frameHeight, c.width, c.height), c.precision);
    // The occupancy form of accepts must agree with the precision function: a size passes exactly
    // when its precision is not 0.
    EXPECT_EQ((ExpectedPictureSize{c.frameWidth, c.frameHeight, true}.accepts(c.width, c.height)), c.precision != 0);
  }
  // Without the occupancy flag only the exact size passes: 32x24 would be precision 2 of 64x48,
  // yet it is refused here.
  const ExpectedPictureSize exact{64, 48, false};
  EXPECT_TRUE(exact.accepts(64, 48));
  EXPECT_FALSE(exact.accepts(32, 24));
  EXPECT_FALSE(exact.accepts(64, 49));
  // An expected size of zero matches nothing, not even a picture of zero size.
  EXPECT_FALSE((ExpectedPictureSize{0, 0, false}.accepts(0, 0)));
}

// Width and height are the coded size; right and bottom are conformance window offsets, each unit
// of which crops two samples here. For example 80x48 with offsets 4 and 4 gives pictures of 72x40.
test::HevcSpsFields spsOf(uint64_t codedWidth, uint64_t codedHeight, uint64_t right = 0, uint64_t bottom = 0) {
  test::HevcSpsFields f;
  f.width = codedWidth;
  f.height = codedHeight;
  // The window is signalled only when something is cropped, so the plain cases also cover sets
  // that carry no window.
  f.conformanceWindow = right != 0 || bottom != 0;
  f.windowOffsets[1] = right;
  f.windowOffsets[3] = bottom;
  return f;
}

// Sets behind start codes, with a picture-like unit between them.
std::vector<uint8_t> streamOf(const std::vector<std::vector<uint8_t>>& nals) {
  // Each set is followed by a picture-like unit, so a check that stopped at the first picture
  // would miss a bad second set. An empty list gives an empty stream.
  std::vector<uint8_t> stream;
  for (const std::vector<uint8_t>& nal : nals) {
    const std::vector<uint8_t> unit = test::withStartCode(nal);
    stream.insert(stream.end(), unit.begin(), unit.end());
    stream.insert(stream.end(), {0, 0, 1, 0x26, 0x01, 0xAF, 0x11});
  }
  return stream;
}

TEST(PictureSizeCheck, EverySequenceParameterSetMustGiveTheExpectedSize) {
  // 72x40 is deliberately no multiple of 64 in either direction, so the padding cases can tell the
  // cropped size from the coded one.
  const ExpectedPictureSize geometry{72, 40, false};
  const ExpectedPictureSize occupancy{608, 608, true};
  // An auxiliary video: the frame, or the strips' layout of the tiles.
  const ExpectedPictureSize auxiliary{256, 256, false, 256, 128};
  const auto sps = [](uint64_t w, uint64_t h, uint64_t right = 0, uint64_t bottom = 0) {
    return test::hevcSpsNalUnit(spsOf(w, h, right, bottom));
  };
  // Both the cropped and the coded size count. Width 72 rounds up to 128, so coded 128 cropped by
  // 2 * 28 passes, while coded 136 cropped by 2 * 32 fails although it also shows 72. In the same
  // way 8192 - 2 * 4060 is 72, but the coded size is far too large. Occupancy sets are judged one
  // by one and may differ in precision; the size reported is the first set's.
  const std::vector<test::SizeCheckCase> cases = {
      {"the size exactly", geometry, {sps(72, 40)}, true, 72, 40},
      {"padded to whole blocks and cropped", geometry, {sps(80, 48, 4, 4)}, true, 72, 40},
      {"padded to the next 64 samples", geometry, {sps(128, 64, 28, 12)}, true, 72, 40},
      {"padded past the next 64 samples", geometry, {sps(136, 40, 32, 0)}, false, 0, 0},
      {"smaller", geometry, {sps(64, 40)}, false, 0, 0},
      {"larger", geometry, {sps(16000, 16000)}, false, 0, 0},
      {"larger, cropped to the size", geometry, {sps(8192, 8192, 4060, 4076)}, false, 0, 0},
      {"a second set of the size", geometry, {sps(72, 40), sps(80, 48, 4, 4)}, true, 72, 40},
      {"a second set of another size", geometry, {sps(72, 40), sps(8192, 40)}, false, 0, 0},
      {"an unreadable second set", geometry, {sps(72, 40), {0x42, 0x01, 0x01}}, false, 0, 0},
      {"no set at all", geometry, {}, false, 0, 0},
      {"occupancy at precision 4", occupancy, {sps(152, 152)}, true, 152, 152},
      {"occupancy at precision 1", occupancy, {sps(608, 608)}, true, 608, 608},
      {"occupancy at precision 4, then 2", occupancy, {sps(152, 152), sps(304, 304)}, true, 152, 152},
      {"occupancy larger than the frame", occupancy, {sps(1216, 1216)}, false, 0, 0},
      {"occupancy at precision 16", occupancy, {sps(38, 38)}, false, 0, 0},
      {"occupancy of 16000 x 16000", occupancy, {sps(16000, 16000)}, false, 0, 0},
      {"auxiliary at the frame size", auxiliary, {sps(256, 256)}, true, 256, 256},
      {"auxiliary at the strips' layout", auxiliary, {sps(256, 128)}, true, 256, 128},
      {"auxiliary of the frame's width and another height", auxiliary, {sps(256, 192)}, false, 0, 0},
      {"auxiliary of the strips' height and another width", auxiliary, {sps(128, 128)}, false, 0, 0},
      {"auxiliary larger than the frame", auxiliary, {sps(512, 512)}, false, 0, 0},
      {"auxiliary of 16000 x 16000", auxiliary, {sps(16000, 16000)}, false, 0, 0},
  };
  test::expectSizeChecks(cases, streamOf, VIDEO_CODEC_HEVC_MAIN10);
}

TEST(PictureSizeCheck, TheMessagesNameTheSetAndTheSizes) {
  struct Case {
    std::vector<uint8_t> stream;
    ExpectedPictureSize expected;
    const char* message;
  };
  // Sets are counted from 0, so a fitting first set followed by a bad one is reported as set 1.
  // The bottom offset of 4 removes 8 rows, which is why 8192 is printed as 8184 beside the
  // uncropped coded size.
  const Case cases[] = {
      {streamOf({test::hevcSpsNalUnit(spsOf(64, 64)), test::hevcSpsNalUnit(spsOf(8192, 8192, 0, 4))}),
       ExpectedPictureSize{64, 64, false},
       "ERROR: sequence parameter set 1 gives pictures of 8192x8184 (coded 8192x8192) for a video of 64x64\n"},
      {streamOf({test::hevcSpsNalUnit(spsOf(16000, 16000))}), ExpectedPictureSize{608, 440, true},
       "ERROR: sequence parameter set 0 gives pictures of 16000x16000 (coded 16000x16000) for a video of 608x440 at "
       "an occupancy precision\n"},
      {streamOf({test::hevcSpsNalUnit(spsOf(256, 64))}), ExpectedPictureSize{256, 256, false, 256, 128},
       "ERROR: sequence parameter set 0 gives pictures of 256x64 (coded 256x64) for a video of 256x256 or "
       "256x128\n"},
      {streamOf({{0x42, 0x01}}), ExpectedPictureSize{64, 64, false},
       "ERROR: sequence parameter set 0 of the video sub-bitstream cannot be read\n"},
      {{0, 0, 1, 0x40, 0x01, 0x0C}, ExpectedPictureSize{64, 64, false},
       "ERROR: no sequence parameter set in the video sub-bitstream\n"},
  };
  for (const Case& c : cases) {
    HevcSpsPictureSize first;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(FfmpegVideoDecoder::checkSequenceParameterSets(c.stream.data(), c.stream.size(), c.expected, first));
    // The whole output is compared, so a refusal prints this one line and nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
  }
}

// FFmpeg's own limit: the area of the picture rounded up to whole blocks of 64
// samples, which covers the row alignment FFmpeg adds before comparing.
TEST(PictureSizeCheck, FfmpegIsHeldToThePictureArea) {
  EXPECT_EQ(FfmpegVideoDecoder::getMaxPixels(64, 64), 64 * 64);
  // 72 rounds up to 128 and 40 to 64, giving 8192 samples.
  EXPECT_EQ(FfmpegVideoDecoder::getMaxPixels(72, 40), 128 * 64);
  EXPECT_EQ(FfmpegVideoDecoder::getMaxPixels(1, 1), 64 * 64);
  // Each side rounds up to 65536 and the product is 2^32, which needs the 64-bit result.
  EXPECT_EQ(FfmpegVideoDecoder::getMaxPixels(65535, 65535), int64_t(65536) * 65536);
  EXPECT_EQ(FfmpegVideoDecoder::getMaxPixels(0, 64), 0);
}

// The encoded stream is made once and shared by the tests of the suite, while each test gets its
// own decoder. Tests must therefore change only copies of the stream.
class PictureSizeDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_fixture = new test::HevcFixture(test::encodeHevcFixture("gray", 64, 64, 2)); }
  static void TearDownTestSuite() {
    delete s_fixture;
    s_fixture = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a failed encode is reported
    // with its own error.
    ASSERT_FALSE(s_fixture->bitstream.empty()) << s_fixture->error;
    ASSERT_TRUE(m_decoder.init(false, "", false, 2));
  }
  // The fixture with every set claiming width x height.
  static std::vector<uint8_t> claiming(uint32_t width, uint32_t height) {
    std::vector<uint8_t> stream = s_fixture->bitstream;
    // Exactly one set must have been rewritten, otherwise the stream would not make the claim the
    // test relies on. The picture data itself stays 64x64.
    EXPECT_EQ(test::rewriteHevcSpsPictureSize(stream, width, height), 1u);
    return stream;
  }

  static test::HevcFixture* s_fixture;
  PCCVideoDecoder m_decoder;
};

test::HevcFixture* PictureSizeDecode::s_fixture = nullptr;

// The 64 x 64 pictures are the frame at every precision whose frame they fit;
// the video takes their size and the frame count it is given.
TEST_F(PictureSizeDecode, TheOccupancyVideoTakesItsStreamsSizeWhenTheFrameHasIt) {
  struct Case {
    uint32_t frameWidth, frameHeight;
    bool decoded;
  };
  // 505 rows at precision 8 make 63.125, which 64 rows cover. A 256x64 frame gives 4 by width, but
  // then needs 16 rows, not 64. 640 / 64 is 10, which is no accepted precision, and a 32x32 frame
  // is smaller than the picture.
  for (const Case& c : {Case{64, 64, true}, Case{128, 128, true}, Case{512, 512, true}, Case{512, 505, true},
                        Case{256, 64, false}, Case{640, 640, false}, Case{32, 32, false}, Case{0, 0, false}}) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frameWidth << "x" << c.frameHeight);
    PCCVideoOccupancy video;
    // The occupancy video starts without frames, so the decoder has to be told the count before it
    // decodes.
    m_decoder.setNumFrames(2);
    Record input(s_fixture->bitstream, VIDEO_OCCUPANCY);
    testing::internal::CaptureStdout();
    const bool decoded = m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0,
                                                   ExpectedPictureSize{c.frameWidth, c.frameHeight, true});
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(decoded, c.decoded) << out;
    if (decoded) {
      EXPECT_EQ(video.getWidth(), 64u);
      EXPECT_EQ(video.getHeight(), 64u);
      EXPECT_EQ(video.getNumDecodedFrames(), 2u);
      // Sample 65 of a 64-wide plane is row 1, column 1 of the second picture, so a wrong row
      // width or picture order can show up.
      EXPECT_EQ(video.getFrame(1).m_planes[0][65], s_fixture->pictures[1][0][65]);
    } else {
      // Refused before anything was allocated or handed to FFmpeg.
      EXPECT_EQ(video.getNumFrames(), 0u);
      EXPECT_EQ(video.getFrameBufferSize(), 0u);
      EXPECT_EQ(out.find("Using SW decoder"), std::string::npos) << out;
    }
  }
}

// A stream that claims a huge picture: nothing of that size is allocated,
// FFmpeg never sees it, and the videos keep what they had.
TEST_F(PictureSizeDecode, AClaimOfAnotherSizeIsRefusedBeforeFfmpegSeesIt) {
  struct Claim {
    uint32_t width, height;
  };
  // The claims cover both sides too large, one side at a time, one side too small, and a modest
  // doubling, so the refusal does not depend on a size being extreme.
  for (const Claim claim : {Claim{16000, 16000}, Claim{8192, 64}, Claim{64, 8192}, Claim{64, 32}, Claim{128, 128}}) {
    SCOPED_TRACE(testing::Message() << claim.width << "x" << claim.height);
    const std::vector<uint8_t> stream = claiming(claim.width, claim.height);

    test::expectOccupancyClaimRefused(m_decoder, stream, CODEC_HEVC, 2);
    for (int32_t key : {int32_t(VIDEO_GEOMETRY), int32_t(VIDEO_GEOMETRY_RAW)}) {
      test::expectGeometryClaimRefused(m_decoder, stream, key, CODEC_HEVC, 2);
    }
    PCCVideoAttribute attribute;
    // No expected size is passed for the attribute video; the frames allocated here carry the
    // 64x64 it is held to.
    ASSERT_TRUE(attribute.allocateFrames(2, 64, 64, COLOR_FORMAT_YUV444));
    Record input(stream, VIDEO_ATTRIBUTE);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_decoder.decodeBitstream(attribute, input.record, CODEC_HEVC, 8, 0));
    // The text is not needed, but the capture has to end before the next one starts, as GoogleTest
    // allows only one at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(attribute.getNumDecodedFrames(), 0u);
  }
  // The same stream claiming its own size decodes.
  PCCVideoGeometry geometry;
  ASSERT_TRUE(geometry.allocateFrames(2, 64, 64, COLOR_FORMAT_YUV400));
  // This stream went through the same rewriting as the refused ones, which shows that the claimed
  // size, not the rewriting, made those fail.
  Record input(claiming(64, 64), VIDEO_GEOMETRY);
  EXPECT_TRUE(m_decoder.decodeBitstream(geometry, input.record, CODEC_HEVC, 8, 0));
  EXPECT_EQ(geometry.getFrame(1).m_planes[0][65], s_fixture->pictures[1][0][65]);
}

}  // namespace
}  // namespace pcc
