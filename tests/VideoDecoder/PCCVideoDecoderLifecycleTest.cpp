// One video decoder over its life: many decodes of different formats and sizes,
// the occupancy video allocated at its stream's size, the start-code option,
// the dump files, close and init again.
#include "VideoDecoder/PCCVideoDecoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "HevcFixtureEncoder.h"

namespace pcc {
namespace {

// Codec id handed to decodeBitstream throughout these tests, so that codec selection is never what
// varies between them.
constexpr int CODEC_HEVC = 1;

// Owns a private copy of a sub-bitstream together with the record that points into it. A decoder
// initialised with the start-code option rewrites the record's bytes in place, so the copy keeps
// the fixture intact and lets a test inspect the result through bytes.
struct FixtureRecord {
  FixtureRecord(const std::vector<uint8_t>& source, int32_t type)
      : bytes(source), record(type, bytes.data(), static_cast<uint32_t>(bytes.size())) {}
  // Must stay declared before record: members are initialised in declaration order, and record
  // takes its pointer from bytes.data(). Resizing this vector later would leave record pointing at
  // freed memory.
  std::vector<uint8_t> bytes;
  VideoBitstream record;
};

// True when both videos agree in shape, colour format, decoded count and every sample of every
// plane.
template <typename T, size_t Planes>
bool sameFrames(PCCVideo<T, Planes>& a, PCCVideo<T, Planes>& b) {
  // The shapes are compared first because the loop below indexes b with a's frame count and reads
  // a's plane size from both videos.
  if (a.getNumFrames() != b.getNumFrames() || a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight() ||
      a.getColorFormat() != b.getColorFormat() || a.getNumDecodedFrames() != b.getNumDecodedFrames()) {
    return false;
  }
  // One byte count serves all planes because the callers pass only 4:4:4 videos, whose planes all
  // have full width and height. A subsampled format would need a size per plane.
  const size_t bytes = size_t(a.getWidth()) * a.getHeight() * sizeof(T);
  for (size_t f = 0; f < a.getNumFrames(); ++f) {
    for (size_t p = 0; p < Planes; ++p) {
      if (std::memcmp(a.getFrame(f).m_planes[p], b.getFrame(f).m_planes[p], bytes) != 0) {
        return false;
      }
    }
  }
  return true;
}

// The fixture decoded by a decoder that has done nothing before.
PCCVideoAttribute freshAttributeDecode(const test::HevcFixture& fixture, int nominalDepth) {
  // A new decoder with a single thread gives a reference free of state left by earlier decodes.
  // Checks here are EXPECT rather than ASSERT, since a fatal assertion can only be used in a
  // function returning void.
  PCCVideoDecoder fresh;
  EXPECT_TRUE(fresh.init(false, "", false, 1));
  PCCVideoAttribute video;
  EXPECT_TRUE(video.allocateFrames(static_cast<uint32_t>(fixture.pictures.size()), fixture.width, fixture.height,
                                   COLOR_FORMAT_YUV444));
  FixtureRecord input(fixture.bitstream, VIDEO_ATTRIBUTE);
  EXPECT_TRUE(fresh.decodeBitstream(video, input.record, CODEC_HEVC, static_cast<uint8_t>(nominalDepth), 0));
  return video;
}

TEST(VideoDecoderLifecycle, DecodesOfDifferentFormatsOnOneDecoderThenCloseAndInitAgain) {
  struct Step {
    const char* format;
    // nominalDepth is an argument of the decode, independent of the stream's own depth: the table
    // pairs a 10-bit stream with depth 8 and an 8-bit stream with depth 10.
    int width, height, pictures, nominalDepth;
  };
  // 10-bit then 8-bit, Y'CbCr, GBR and grey, several sizes; each decode starts
  // again at frame 0 and reads its own first picture's format.
  const Step steps[] = {{"yuv420p10le", 64, 64, 3, 10}, {"yuv444p", 48, 32, 2, 8}, {"gbrp10le", 64, 64, 2, 8},
                        {"gray", 32, 32, 3, 8},         {"yuv422p", 64, 32, 2, 10}, {"yuv420p", 96, 64, 2, 8}};
  PCCVideoDecoder decoder;
  ASSERT_TRUE(decoder.init(false, "", false, 5));
  // The second round repeats all steps after close and init, with 3 threads instead of 5, so that
  // a reopened decoder is held to the same results.
  for (int round = 0; round < 2; ++round) {
    for (const Step& step : steps) {
      SCOPED_TRACE(std::string(step.format) + " round " + std::to_string(round));
      const test::HevcFixture fixture = test::encodeHevcFixture(step.format, step.width, step.height, step.pictures);
      ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
      PCCVideoAttribute video;
      // The destination is 4:4:4 whatever the stream's format, so the grey and subsampled streams
      // are also compared on three full-size planes.
      ASSERT_TRUE(video.allocateFrames(step.pictures, step.width, step.height, COLOR_FORMAT_YUV444));
      FixtureRecord input(fixture.bitstream, VIDEO_ATTRIBUTE);
      testing::internal::CaptureStdout();
      // The result is kept and asserted only after the capture has ended; returning from the test
      // in between would leave stdout captured.
      const bool decoded = decoder.decodeBitstream(video, input.record, CODEC_HEVC, step.nominalDepth, 0);
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_TRUE(decoded) << out;
      // Equal first and last positions mean the line is printed at most once. Both searches also
      // agree when it is absent, which is why the next check is needed.
      EXPECT_EQ(out.find("Using SW decoder \n"), out.rfind("Using SW decoder \n")) << out;
      EXPECT_NE(out.find("Using SW decoder \n"), std::string::npos) << out;
      // The reference gets the same nominal depth, as the depth affects the stored samples. A
      // difference would come from what the long-lived decoder carried over or from its thread
      // count.
      PCCVideoAttribute reference = freshAttributeDecode(fixture, step.nominalDepth);
      EXPECT_TRUE(sameFrames(video, reference));
      // The read buffer comes back from FFmpeg after every decode.
      EXPECT_NE(decoder.getCore().getIoBuffer(), nullptr);
      EXPECT_GT(decoder.getCore().getIoBufferSize(), 0);
    }
    decoder.close();
    EXPECT_EQ(decoder.getCore().getIoBuffer(), nullptr);
    // A second close on an already closed decoder must be harmless and leave it ready for init.
    decoder.close();
    ASSERT_TRUE(decoder.init(false, "", false, 3));
  }
}

// The occupancy video takes the size of its stream's sequence parameter set,
// one of the frame's occupancy sizes, and the frame count it is given; the
// auxiliary videos are decoded into the size they were allocated at.
TEST(VideoDecoderLifecycle, OccupancyTakesItsStreamsSizeAuxiliaryVideosTheirOwn) {
  const test::HevcFixture large = test::encodeHevcFixture("gray", 64, 48, 3);
  const test::HevcFixture small = test::encodeHevcFixture("yuv420p", 32, 16, 2);
  ASSERT_FALSE(large.bitstream.empty()) << large.error;
  ASSERT_FALSE(small.bitstream.empty()) << small.error;
  PCCVideoDecoder decoder;
  ASSERT_TRUE(decoder.init(false, "", false, 2));

  PCCVideoOccupancy occupancy;
  // The occupancy video is not allocated by the caller, so its frame count has to be given to the
  // decoder before the decode.
  decoder.setNumFrames(3);
  FixtureRecord first(large.bitstream, VIDEO_OCCUPANCY);
  ASSERT_TRUE(decoder.decodeBitstream(occupancy, first.record, CODEC_HEVC, 8, 0, ExpectedPictureSize{64, 48, true}));
  EXPECT_EQ(occupancy.getWidth(), 64u);
  EXPECT_EQ(occupancy.getHeight(), 48u);
  EXPECT_EQ(occupancy.getNumFrames(), 3u);
  EXPECT_EQ(occupancy.getNumDecodedFrames(), 3u);
  // Smaller pictures (a 64 x 32 frame at precision 2) and another frame count
  // on the same video.
  decoder.setNumFrames(2);
  FixtureRecord second(small.bitstream, VIDEO_OCCUPANCY);
  ASSERT_TRUE(decoder.decodeBitstream(occupancy, second.record, CODEC_HEVC, 8, 0, ExpectedPictureSize{64, 32, true}));
  EXPECT_EQ(occupancy.getWidth(), 32u);
  EXPECT_EQ(occupancy.getHeight(), 16u);
  EXPECT_EQ(occupancy.getNumFrames(), 2u);
  EXPECT_EQ(occupancy.getColorFormat(), COLOR_FORMAT_YUV400);
  // Checks the last frame's luma in full, 32 * 16 = 512 samples. The source is 4:2:0, but only its
  // first plane is compared because the video is 4:0:0.
  for (int i = 0; i < 32 * 16; ++i) {
    ASSERT_EQ(occupancy.getFrame(1).m_planes[0][i], small.pictures[1][0][i]) << i;
  }

  // The auxiliary geometry video at its own size; at another size nothing
  // is decoded into it.
  PCCVideoGeometry auxGeometry;
  ASSERT_TRUE(auxGeometry.allocateFrames(3, 608, 608, COLOR_FORMAT_YUV400));
  FixtureRecord geometry(large.bitstream, VIDEO_GEOMETRY_RAW);
  testing::internal::CaptureStdout();
  // The 64x48 stream does not match the 608x608 frames, so the decode must fail before storing a
  // picture. The same record is then reused below with frames of the right size.
  EXPECT_FALSE(decoder.decodeBitstream(auxGeometry, geometry.record, CODEC_HEVC, 8, 0));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("ERROR: sequence parameter set 0 gives pictures of 64x48 (coded 64x48) for a video of 608x608\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(auxGeometry.getNumDecodedFrames(), 0u);
  ASSERT_TRUE(auxGeometry.allocateFrames(3, 64, 48, COLOR_FORMAT_YUV400));
  ASSERT_TRUE(decoder.decodeBitstream(auxGeometry, geometry.record, CODEC_HEVC, 8, 0));
  EXPECT_EQ(auxGeometry.getNumDecodedFrames(), 3u);
  // Sample 100 lies in row 1, column 36 of a 64-wide picture, so a wrong row stride would show
  // here. Depth 8 in and nominal depth 8 leave the value unchanged.
  EXPECT_EQ(auxGeometry.getFrame(2).m_planes[0][100], large.pictures[2][0][100]);
  // Frames allocated again hold no decoded picture until the next decode.
  ASSERT_TRUE(auxGeometry.allocateFrames(3, 64, 48, COLOR_FORMAT_YUV400));
  EXPECT_EQ(auxGeometry.getNumDecodedFrames(), 0u);

  // Auxiliary attribute videos of partitions 0 and 5.
  for (int32_t key : {int32_t(VIDEO_ATTRIBUTE_RAW), VIDEO_ATTRIBUTE_RAW + 5}) {
    PCCVideoAttribute auxAttribute;
    ASSERT_TRUE(auxAttribute.allocateFrames(3, 64, 48, COLOR_FORMAT_YUV444));
    FixtureRecord attribute(large.bitstream, key);
    ASSERT_TRUE(decoder.decodeBitstream(auxAttribute, attribute.record, CODEC_HEVC, 8, 0)) << key;
    EXPECT_EQ(auxAttribute.getNumDecodedFrames(), 3u);
    EXPECT_EQ(auxAttribute.getColorFormat(), COLOR_FORMAT_YUV444);
    // Attribute samples sit at the top of the 16-bit word: an 8-bit 200 is stored as 200 << 8 =
    // 51200. Geometry above keeps the plain value.
    EXPECT_EQ(auxAttribute.getFrame(1).m_planes[0][70], large.pictures[1][0][70] << 8);
  }
}

TEST(VideoDecoderLifecycle, LengthPrefixedStreamDecodesAsTheStartCodeStreamAndIsRewritten) {
  const test::HevcFixture fixture = test::encodeHevcFixture("yuv444p10le", 64, 64, 3);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  const std::vector<uint8_t> prefixed = test::toLengthPrefixed(fixture.bitstream);
  const std::vector<size_t> fields = test::lengthFieldOffsets(prefixed);
  ASSERT_GE(fields.size(), 4u);  // parameter sets and pictures
  // The last field's offset, its 4 bytes and its big-endian length must land exactly on the end of
  // the stream; bytes 00 00 01 2C, for example, mean 300 bytes of payload. This proves the offsets
  // are sound before they are used to build the expected result.
  ASSERT_EQ(fields.back() + 4 + (size_t(prefixed[fields.back()]) << 24 | size_t(prefixed[fields.back() + 1]) << 16 |
                                 size_t(prefixed[fields.back() + 2]) << 8 | prefixed[fields.back() + 3]),
            prefixed.size());

  PCCVideoDecoder decoder;
  // The first argument switches on the rewriting of length fields into start codes.
  ASSERT_TRUE(decoder.init(true, "", false, 4));
  PCCVideoAttribute video;
  ASSERT_TRUE(video.allocateFrames(3, 64, 64, COLOR_FORMAT_YUV444));
  FixtureRecord input(prefixed, VIDEO_ATTRIBUTE);
  ASSERT_TRUE(decoder.decodeBitstream(video, input.record, CODEC_HEVC, 10, 0));
  // The reference decodes the original start-code stream, so equal frames show that both framings
  // carry the same pictures.
  PCCVideoAttribute reference = freshAttributeDecode(fixture, 10);
  EXPECT_TRUE(sameFrames(video, reference));

  // Every length field now holds a start code; every other byte is unchanged.
  std::vector<uint8_t> expected = prefixed;
  // A length field and the start code 00 00 00 01 are both 4 bytes, so the rewrite moves nothing
  // and the stream keeps its size.
  for (size_t offset : fields) {
    expected[offset] = 0;
    expected[offset + 1] = 0;
    expected[offset + 2] = 0;
    expected[offset + 3] = 1;
  }
  EXPECT_EQ(input.bytes, expected);
}

TEST(VideoDecoderLifecycle, KeepIntermediateFilesWritesTheSubBitstreamAndTheFrames) {
  const test::HevcFixture fixture = test::encodeHevcFixture("gray10le", 32, 32, 2);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  // The process id keeps test processes running at the same time out of each other's directory.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("brellix_video_dump_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // A file name prefix rather than a directory: the decoder appends names such as geometryD1.bin
  // directly to it.
  const std::string prefix = (dir / "group0_").string();

  PCCVideoDecoder decoder;
  ASSERT_TRUE(decoder.init(true, prefix, true, 2));
  PCCVideoGeometry video;
  ASSERT_TRUE(video.allocateFrames(2, 32, 32, COLOR_FORMAT_YUV400));
  const std::vector<uint8_t> prefixed = test::toLengthPrefixed(fixture.bitstream);
  // The key selects the dump's name: VIDEO_GEOMETRY_D0 + 1 yields geometryD1.
  FixtureRecord input(prefixed, VIDEO_GEOMETRY_D0 + 1);
  ASSERT_TRUE(decoder.decodeBitstream(video, input.record, CODEC_HEVC, 10, 0));

  // A file that cannot be opened reads as an empty vector, so a missing dump fails the comparisons
  // below.
  auto readFile = [](const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  };
  // The sub-bitstream as it stands after the rewrite, and the frames raw.
  EXPECT_EQ(readFile(prefix + "geometryD1.bin"), input.bytes);
  const std::vector<uint8_t> frames = readFile(prefix + "geometryD1_rec");
  // Two frames of 32 * 32 samples at 2 bytes each, 4096 bytes: only the single luma plane is
  // written.
  ASSERT_EQ(frames.size(), 2u * 32 * 32 * 2);
  uint16_t first;
  // Skips frame 0 (2048 bytes) and five samples (10 bytes) to reach sample 5 of frame 1. memcpy
  // reads the 16-bit value without relying on the buffer's alignment.
  std::memcpy(&first, frames.data() + 32 * 32 * 2 + 2 * 5, 2);
  EXPECT_EQ(first, fixture.pictures[1][0][5]);
  std::filesystem::remove_all(dir);
}

TEST(VideoDecoderLifecycle, ThreadCountsFromOneToAboveTheLimit) {
  const test::HevcFixture fixture = test::encodeHevcFixture("gray", 32, 32, 4);
  ASSERT_FALSE(fixture.bitstream.empty()) << fixture.error;
  // Zero and negative counts are accepted too: init must succeed and the decode must give the
  // right pictures for each value.
  for (int threads : {0, 1, 2, 16, 40, -3}) {
    SCOPED_TRACE(threads);
    PCCVideoDecoder decoder;
    ASSERT_TRUE(decoder.init(false, "", false, threads));
    PCCVideoGeometry video;
    ASSERT_TRUE(video.allocateFrames(4, 32, 32, COLOR_FORMAT_YUV400));
    FixtureRecord input(fixture.bitstream, VIDEO_GEOMETRY);
    ASSERT_TRUE(decoder.decodeBitstream(video, input.record, CODEC_HEVC, 8, 0));
    // Looking at the last of the four pictures shows that those delayed by threading were also
    // delivered, and in their place. Sample 33 is row 1, column 1.
    EXPECT_EQ(video.getFrame(3).m_planes[0][33], fixture.pictures[3][0][33]);
  }
}

}  // namespace
}  // namespace pcc
