// Sub-bitstreams and arguments the video decoder refuses: each decode returns
// false, writes nothing past the video's frames, keeps the pictures stored
// before the fault, and ends nothing.
#include "VideoDecoder/PCCVideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "HevcFixtureEncoder.h"

namespace pcc {
namespace {

constexpr int CODEC_HEVC = 1;
constexpr int SIDE = 64;
constexpr size_t PICTURES = 3;

// Sub-bitstream bytes in an exactly sized heap block (AddressSanitizer sees a
// read past them), behind a record of the given key.
struct ExactRecord {
  explicit ExactRecord(const std::vector<uint8_t>& source, int32_t type = VIDEO_GEOMETRY)
      : bytes(new uint8_t[std::max<size_t>(source.size(), 1)]),
        record(type, bytes.get(), static_cast<uint32_t>(source.size())) {
    std::copy(source.begin(), source.end(), bytes.get());
  }
  std::vector<uint8_t> contents() const { return std::vector<uint8_t>(bytes.get(), bytes.get() + record.getSize()); }
  std::unique_ptr<uint8_t[]> bytes;
  VideoBitstream record;
};

std::vector<uint8_t> noiseBytes(size_t count, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes) {
    b = static_cast<uint8_t>(rng());
  }
  return bytes;
}

// Offset of the start code of coded picture `index` (0 for the first) of a
// start-code byte stream: the slice NAL unit whose first_slice_segment_in_pic_flag
// is set; the stream size when there is none.
size_t pictureStart(const std::vector<uint8_t>& stream, size_t index) {
  size_t found = 0;
  for (size_t i = 0; i + 5 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) {
      continue;
    }
    const int nalType = (stream[i + 3] >> 1) & 0x3F;
    const bool firstSlice = (stream[i + 5] & 0x80) != 0;
    if (nalType < 32 && firstSlice && found++ == index) {
      return i > 0 && stream[i - 1] == 0 ? i - 1 : i;
    }
  }
  return stream.size();
}

class Refusal : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_gray = new test::HevcFixture(test::encodeHevcFixture("gray", SIDE, SIDE, PICTURES));
  }
  static void TearDownTestSuite() {
    delete s_gray;
    s_gray = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(s_gray->bitstream.empty()) << s_gray->error;
    ASSERT_TRUE(m_decoder.init(false, "", false, 4));
  }

  static PCCVideoGeometry geometryVideo(size_t frames, uint32_t width = SIDE, uint32_t height = SIDE) {
    PCCVideoGeometry video;
    EXPECT_TRUE(video.allocateFrames(static_cast<uint32_t>(frames), width, height, COLOR_FORMAT_YUV400));
    return video;
  }

  // Frames [0, count) hold the gray fixture's pictures unchanged (8-bit
  // pictures at nominal depth 8) and the video says so.
  static void expectStoredPictures(PCCVideoGeometry& video, size_t count) {
    ASSERT_EQ(video.getNumDecodedFrames(), count);
    for (size_t f = 0; f < count; ++f) {
      const uint16_t* plane = video.getFrame(f).m_planes[0];
      for (int i = 0; i < SIDE * SIDE; ++i) {
        ASSERT_EQ(plane[i], s_gray->pictures[f][0][i]) << "picture " << f << " sample " << i;
      }
    }
  }

  static test::HevcFixture* s_gray;
  PCCVideoDecoder m_decoder;
};

test::HevcFixture* Refusal::s_gray = nullptr;

TEST_F(Refusal, PicturesBeyondTheFramesAreNotStored) {
  PCCVideoGeometry video = geometryVideo(PICTURES - 1);
  ExactRecord input(s_gray->bitstream);
  EXPECT_FALSE(m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0));
  expectStoredPictures(video, PICTURES - 1);

  PCCVideoOccupancy occupancy;
  m_decoder.setNumFrames(static_cast<int>(PICTURES - 1));
  ExactRecord occupancyInput(s_gray->bitstream, VIDEO_OCCUPANCY);
  EXPECT_FALSE(m_decoder.decodeBitstream(occupancy, occupancyInput.record, CODEC_HEVC, 8, 0,
                                         ExpectedPictureSize{SIDE, SIDE, true}));
  EXPECT_EQ(occupancy.getNumFrames(), PICTURES - 1);
  EXPECT_EQ(occupancy.getNumDecodedFrames(), PICTURES - 1);
}

TEST_F(Refusal, PicturesOfAnotherSizeThanTheFrames) {
  struct Size {
    uint32_t width, height;
  };
  for (const Size size : {Size{32, 32}, Size{64, 32}, Size{32, 64}, Size{128, 128}, Size{64, 65}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    PCCVideoGeometry video = geometryVideo(PICTURES, size.width, size.height);
    ExactRecord input(s_gray->bitstream);
    EXPECT_FALSE(m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0));
    EXPECT_EQ(video.getNumDecodedFrames(), 0u);
  }
  // A main video that nobody allocated.
  PCCVideoAttribute unallocated;
  ExactRecord input(s_gray->bitstream, VIDEO_ATTRIBUTE);
  EXPECT_FALSE(m_decoder.decodeBitstream(unallocated, input.record, CODEC_HEVC, 8, 0));
  EXPECT_EQ(unallocated.getNumFrames(), 0u);
}

TEST_F(Refusal, StreamsThatEndBeforeEveryFrameHasItsPicture) {
  // Cut where the second coded picture begins: the first one stays stored.
  const std::vector<uint8_t>& full = s_gray->bitstream;
  const size_t cut = pictureStart(full, 1);
  ASSERT_LT(cut, full.size());
  PCCVideoGeometry video = geometryVideo(PICTURES);
  ExactRecord truncated(std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)));
  EXPECT_FALSE(m_decoder.decodeBitstream(video, truncated.record, CODEC_HEVC, 8, 0));
  expectStoredPictures(video, 1);

  // Every picture there, one frame more.
  PCCVideoGeometry larger = geometryVideo(PICTURES + 1);
  ExactRecord complete(full);
  EXPECT_FALSE(m_decoder.decodeBitstream(larger, complete.record, CODEC_HEVC, 8, 0));
  expectStoredPictures(larger, PICTURES);

  for (size_t size : {size_t(0), size_t(1), size_t(40)}) {
    SCOPED_TRACE(size);
    PCCVideoGeometry empty = geometryVideo(PICTURES);
    ExactRecord head(std::vector<uint8_t>(full.begin(), full.begin() + size));
    EXPECT_FALSE(m_decoder.decodeBitstream(empty, head.record, CODEC_HEVC, 8, 0));
    EXPECT_EQ(empty.getNumDecodedFrames(), 0u);
  }
}

// A video sized for a whole group of frames whose stream has fewer pictures
// (or none) costs only the pictures decoded: frames take their blocks as
// their pictures are stored, and the others stay absent.
TEST_F(Refusal, FramesOfPicturesNeverDecodedTakeNoMemory) {
  constexpr uint32_t GROUP = 64;
  const std::vector<uint8_t>& full = s_gray->bitstream;
  const size_t cut = pictureStart(full, 1);
  ASSERT_LT(cut, full.size());
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    size_t pictures;
  };
  const Case cases[] = {
      {"every picture of the stream", full, PICTURES},
      {"the first picture only", std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)),
       1},
      {"no picture", std::vector<uint8_t>(full.begin(), full.begin() + 40), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PCCVideoGeometry geometry;
    ASSERT_TRUE(geometry.sizeFrames(GROUP, SIDE, SIDE, COLOR_FORMAT_YUV400));
    ExactRecord input(c.bytes);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_decoder.decodeBitstream(geometry, input.record, CODEC_HEVC, 8, 0));
    testing::internal::GetCapturedStdout();
    expectStoredPictures(geometry, c.pictures);
    EXPECT_EQ(geometry.getNumFrameBuffers(), c.pictures);
    for (size_t f = c.pictures; f < GROUP; ++f) {
      ASSERT_EQ(geometry.getFrame(f).m_planes[0], nullptr) << "frame " << f;
    }

    PCCVideoOccupancy occupancy;
    m_decoder.setNumFrames(static_cast<int>(GROUP));
    ExactRecord occupancyInput(c.bytes, VIDEO_OCCUPANCY);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_decoder.decodeBitstream(occupancy, occupancyInput.record, CODEC_HEVC, 8, 0,
                                           ExpectedPictureSize{SIDE, SIDE, true}));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(occupancy.getNumDecodedFrames(), c.pictures);
    EXPECT_EQ(occupancy.getNumFrameBuffers(), c.pictures);
  }
}

TEST_F(Refusal, RandomBytesFailWithoutEndingTheProcess) {
  const std::vector<uint8_t> noise = noiseBytes(6000, 7);
  std::vector<uint8_t> behindStartCode = {0, 0, 0, 1, 0x40, 0x01};
  behindStartCode.insert(behindStartCode.end(), noise.begin(), noise.end());
  // The fixture's parameter sets, then noise: FFmpeg gets to see it.
  const std::vector<uint8_t>& gray = s_gray->bitstream;
  std::vector<uint8_t> behindParameterSets(gray.begin(), gray.begin() + std::ptrdiff_t(pictureStart(gray, 0)));
  behindParameterSets.insert(behindParameterSets.end(), noise.begin(), noise.end());
  for (const std::vector<uint8_t>* bytes :
       std::initializer_list<const std::vector<uint8_t>*>{&noise, &behindStartCode, &behindParameterSets}) {
    PCCVideoGeometry video = geometryVideo(PICTURES);
    ExactRecord input(*bytes);
    testing::internal::CaptureStdout();
    const bool decoded = m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(decoded);
    EXPECT_EQ(video.getNumDecodedFrames(), 0u);
    // Without a sequence parameter set nothing reaches FFmpeg.
    const bool refusedFirst =
        out.find("ERROR: no sequence parameter set in the video sub-bitstream\n") != std::string::npos;
    EXPECT_EQ(refusedFirst, bytes != &behindParameterSets) << out;
  }
  // Corrupt bytes inside a picture: whatever FFmpeg makes of them stays inside the frames.
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::vector<uint8_t> damaged = s_gray->bitstream;
    const std::vector<uint8_t> patch = noiseBytes(24, seed);
    std::copy(patch.begin(), patch.end(), damaged.begin() + static_cast<std::ptrdiff_t>(seed * damaged.size() / 5));
    PCCVideoGeometry video = geometryVideo(PICTURES);
    ExactRecord input(damaged);
    m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0);
    EXPECT_LE(video.getNumDecodedFrames(), PICTURES);
  }
}

// A second sequence parameter set of another size fails the stream before
// any picture; one of the same size but another depth fails it at its first
// picture, after the pictures before it.
TEST_F(Refusal, AStreamThatChangesPixelFormatOrSizeMidway) {
  const test::HevcFixture deeper = test::encodeHevcFixture("gray10le", SIDE, SIDE, 2);
  const test::HevcFixture smaller = test::encodeHevcFixture("gray", SIDE / 2, SIDE / 2, 2);
  ASSERT_FALSE(deeper.bitstream.empty()) << deeper.error;
  ASSERT_FALSE(smaller.bitstream.empty()) << smaller.error;
  for (const test::HevcFixture* second : {&deeper, &smaller}) {
    SCOPED_TRACE(second->pixelFormat + " " + std::to_string(second->width));
    std::vector<uint8_t> joined = s_gray->bitstream;
    joined.insert(joined.end(), second->bitstream.begin(), second->bitstream.end());
    PCCVideoGeometry video = geometryVideo(PICTURES + 2);
    ExactRecord input(joined);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0));
    const std::string out = testing::internal::GetCapturedStdout();
    if (second == &smaller) {
      EXPECT_NE(out.find("ERROR: sequence parameter set 1 gives pictures of 32x32 (coded 32x32) for a video of "
                         "64x64\n"),
                std::string::npos)
          << out;
      EXPECT_EQ(video.getNumDecodedFrames(), 0u);
    } else {
      expectStoredPictures(video, PICTURES);
    }
  }
}

TEST_F(Refusal, CodecsOtherThanHevcOrAvcAndNominalDepthsOutsideOneToSixteen) {
  PCCVideoDecoder rewriting;
  ASSERT_TRUE(rewriting.init(true, "", false, 2));
  const std::vector<uint8_t> prefixed = test::toLengthPrefixed(s_gray->bitstream);
  struct Args {
    int codecId;
    int nominalDepth;
  };
  // VVC's group, AV1, unsupported; depths 0, 17 and the largest the field allows.
  for (const Args args : {Args{3, 8}, Args{126, 8}, Args{-1, 8}, Args{1, 0}, Args{1, 17}, Args{0, 17}, Args{2, 32}}) {
    SCOPED_TRACE("codec " + std::to_string(args.codecId) + " depth " + std::to_string(args.nominalDepth));
    PCCVideoGeometry video = geometryVideo(PICTURES);
    ExactRecord input(prefixed);
    testing::internal::CaptureStdout();
    const bool decoded = rewriting.decodeBitstream(video, input.record, args.codecId,
                                                   static_cast<uint8_t>(args.nominalDepth), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(decoded);
    EXPECT_EQ(out.rfind("ERROR: ", 0), 0u) << out;
    EXPECT_EQ(video.getNumDecodedFrames(), 0u);
    // Nothing was read or rewritten.
    EXPECT_EQ(input.contents(), prefixed);
  }
  // Both HEVC ids decode.
  for (int codecId : {1, 2}) {
    PCCVideoGeometry video = geometryVideo(PICTURES);
    ExactRecord input(s_gray->bitstream);
    EXPECT_TRUE(m_decoder.decodeBitstream(video, input.record, codecId, 8, 0)) << codecId;
  }
}

TEST_F(Refusal, ADecoderThatIsNotInitialised) {
  PCCVideoDecoder idle;
  PCCVideoGeometry video = geometryVideo(PICTURES);
  ExactRecord input(s_gray->bitstream);
  EXPECT_FALSE(idle.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0));
  m_decoder.close();
  EXPECT_FALSE(m_decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0));
  EXPECT_EQ(video.getNumDecodedFrames(), 0u);
}

}  // namespace
}  // namespace pcc
