// Whole groups through decode: builder-made streams whose videos are known
// pictures coded losslessly, decoded into points whose positions and colours
// the test computes from the patch and the pictures.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "Decoder/PCCDecoder.h"
#include "HevcFixtureEncoder.h"
#include "PCCDecoderTestStream.h"

namespace pcc {
namespace {

using PointRecord = std::array<int32_t, 6>;  // x, y, z, r, g, b

constexpr int SIZE = 64;
constexpr uint32_t OFFSET_U = 3;
constexpr uint32_t OFFSET_V = 7;
constexpr uint32_t OFFSET_D = 5;

struct Videos {
  test::HevcFixture occupancy;
  test::HevcFixture geometry;
  test::HevcFixture attribute;
};

// One intra patch over the whole 64 x 64 frame, projection 0 (depth along x,
// u along z, v along y), in each frame of layerFrames; 8-bit occupancy at
// precision 1, 8-bit geometry, 8-bit planar R'G'B' attributes. Frame
// badRawFrame gets a raw patch whose points lie outside the geometry picture.
test::V3CStreamBuilder buildStream(const Videos& videos, const std::vector<int>& layerFrames, int badRawFrame = -1) {
  test::VpsFields vps;
  vps.frameWidth = SIZE;
  vps.frameHeight = SIZE;
  vps.occupancy.bitDepth = 8;
  vps.geometry.bitDepth2D = 8;
  vps.geometry.bitDepth3D = 10;
  vps.attributes[0].bitDepth = 8;
  vps.ptl.codecGroupIdc = 2;

  test::V3CStreamBuilder builder;
  builder.vps(vps);
  test::AtlasWriter writer;
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(SIZE, SIZE);
  asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  asps.setRawPatchEnabledFlag(badRawFrame >= 0 ? 1 : 0);
  test::AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps));
  atlas.nal(NAL_AFPS, writer.afps(test::AfpsDesc{}));
  for (int f : layerFrames) {
    test::TileLayerDesc layer{.type = I_TILE,
                              .afocLsb = static_cast<uint16_t>(f),
                              .patches = {test::IntraPatch{.sizeXMinus1 = SIZE / 16 - 1,
                                                           .sizeYMinus1 = SIZE / 16 - 1,
                                                           .offsetU = OFFSET_U,
                                                           .offsetV = OFFSET_V,
                                                           .offsetD = OFFSET_D}}};
    if (f == badRawFrame) {
      layer.patches.push_back(test::RawPatch{.posX = SIZE / 16, .pointsMinus1 = 3});
    }
    atlas.nal(NAL_IDR_N_LP, writer.tileLayer(layer, NAL_IDR_N_LP));
  }
  builder.atlas(atlas);
  builder.occupancy(videos.occupancy.bitstream);
  builder.geometry(videos.geometry.bitstream);
  builder.attribute(videos.attribute.bitstream);
  return builder;
}

// The points the pictures of frame f give: one per occupied pixel.
std::vector<PointRecord> expectedPoints(const Videos& videos, int f) {
  std::vector<PointRecord> points;
  for (int v = 0; v < SIZE; ++v) {
    for (int u = 0; u < SIZE; ++u) {
      if (videos.occupancy.sample(f, 0, u, v) == 0) {
        continue;
      }
      const int32_t depth = videos.geometry.sample(f, 0, u, v);
      // Planar GBR pictures hold G, B, R.
      points.push_back({int32_t(OFFSET_D) + depth, int32_t(OFFSET_V) + v, int32_t(OFFSET_U) + u,
                        videos.attribute.sample(f, 2, u, v), videos.attribute.sample(f, 0, u, v),
                        videos.attribute.sample(f, 1, u, v)});
    }
  }
  std::sort(points.begin(), points.end());
  return points;
}

std::vector<PointRecord> decodedPoints(const PCCPointSet& frame) {
  std::vector<PointRecord> points;
  const uint8_t* colors = frame.getColorBuffer();
  for (size_t i = 0; i < frame.getPointCount(); ++i) {
    const PCCVec3<int16_t>& p = frame.getPositions()[i];
    points.push_back({p[0], p[1], p[2], colors[3 * i], colors[3 * i + 1], colors[3 * i + 2]});
  }
  std::sort(points.begin(), points.end());
  return points;
}

// Three frames of pictures, coded losslessly.
class PCCDecoderEndToEnd : public testing::Test {
 protected:
  static constexpr int FRAMES = 3;

  static void SetUpTestSuite() {
    s_videos = new Videos{test::encodeHevcFixture("gray", SIZE, SIZE, FRAMES),
                          test::encodeHevcFixture("gray", SIZE, SIZE, FRAMES),
                          test::encodeHevcFixture("gbrp", SIZE, SIZE, FRAMES)};
  }
  static void TearDownTestSuite() {
    delete s_videos;
    s_videos = nullptr;
  }
  void SetUp() override {
    for (const test::HevcFixture* fixture : {&s_videos->occupancy, &s_videos->geometry, &s_videos->attribute}) {
      ASSERT_FALSE(fixture->bitstream.empty()) << fixture->error;
    }
  }

  // Decodes the stream's group (the videos carry start codes) into emptied
  // point sets, as the library's group loop does.
  void decode(const test::V3CStreamBuilder& builder, uint32_t workers) {
    frames.clearFrames();
    test::ParsedGroups groups(builder);
    ASSERT_TRUE(groups.parseNextGroup(context));
    PCCDecoderOptions options;
    options.m_convertOccupancyToStartCodes = false;
    options.m_convertGeometryToStartCodes = false;
    options.m_convertAttributeToStartCodes = false;
    decoder.init(options, workers);
    out = test::capturedStdout([&] { result = decoder.decode(context, frames); });
  }
  void TearDown() override { decoder.stop(); }

  static Videos* s_videos;
  PCCDecodingContext context;
  PCCGroupOfFrames frames;
  PCCDecoder decoder;
  int32_t result = -1;
  std::string out;
};

Videos* PCCDecoderEndToEnd::s_videos = nullptr;

// Frames 0 and 2 have a layer, frame 1 none: its point set stays empty.
TEST_F(PCCDecoderEndToEnd, OneIntraPatchPerFrameGivesThePointsOfItsPictures) {
  for (uint32_t workers : {1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    decoder.stop();
    decode(buildStream(*s_videos, {0, 2}), workers);
    ASSERT_EQ(result, DECODE_OK) << out;
    ASSERT_EQ(frames.getNumFrames(), uint32_t(FRAMES));
    EXPECT_EQ(context.getOccupancyPrecision(), 1);
    EXPECT_EQ(frames.getFrame(1)->getPointCount(), 0u);
    for (int f : {0, 2}) {
      SCOPED_TRACE(testing::Message() << "frame " << f);
      const PCCPointSet& frame = *frames.getFrame(f);
      EXPECT_EQ(frame.getGeometryBitDepth(), 10u);
      EXPECT_EQ(frame.getColorBitDepth(), 8u);
      ASSERT_NE(frame.getColorBuffer(), nullptr);
      // The frame keeps what the host is handed, no intermediate.
      EXPECT_EQ(frame.getColors16bits().capacity(), 0u);
      EXPECT_EQ(frame.getTilePatchIndexes().capacity(), 0u);
      EXPECT_EQ(frame.getBoundaryPointTypes().capacity(), 0u);
      const std::vector<PointRecord> expected = expectedPoints(*s_videos, f);
      EXPECT_GT(expected.size(), size_t(SIZE * SIZE / 2));
      EXPECT_EQ(decodedPoints(frame), expected);
    }
  }
}

// A frame whose reconstruction fails (a raw patch outside the picture) fails
// the group; the other frames are reconstructed all the same.
TEST_F(PCCDecoderEndToEnd, AFailedFrameFailsTheGroup) {
  for (uint32_t workers : {1u, 2u, 4u}) {
    for (int bad : {0, 2}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, frame " << bad << " fails");
      decoder.stop();
      decode(buildStream(*s_videos, {0, 1, 2}, bad), workers);
      EXPECT_EQ(result, DECODE_STREAM_FAILED) << out;
      const int good = bad == 0 ? 2 : 0;
      EXPECT_EQ(decodedPoints(*frames.getFrame(good)), expectedPoints(*s_videos, good));
      for (uint32_t i = 0; decoder.getWorkers() != nullptr && i < decoder.getNumWorkers(); ++i) {
        EXPECT_EQ(decoder.getWorkers()[i].status, WS_OK);
      }
    }
  }
}

// The frames start as their pictures are decoded: with every thread count,
// each frame's points are those of its pictures, and no video holds the
// pictures of more than the window of frames ahead of the oldest unfinished
// frame (two frames without workers, one more than the frame stage's threads
// with them), beside those FFmpeg's frame threads had decoded already (the
// video decoders run at most 5, and a step may take one picture more than it
// asked for): a few frames' pictures of the group's 40.
TEST_F(PCCDecoderEndToEnd, FramesAreBuiltAsTheirPicturesComeWithinTheWindow) {
  constexpr int MANY = 40;
  constexpr size_t FFMPEG_PICTURES = 6;
  const Videos videos{test::encodeHevcFixture("gray", SIZE, SIZE, MANY),
                      test::encodeHevcFixture("gray", SIZE, SIZE, MANY),
                      test::encodeHevcFixture("gbrp", SIZE, SIZE, MANY)};
  std::vector<int> layers(MANY);
  for (int f = 0; f < MANY; ++f) {
    layers[f] = f;
  }
  for (uint32_t workers : {1u, 2u, 3u, 4u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    decoder.stop();
    decode(buildStream(videos, layers), workers);
    ASSERT_EQ(result, DECODE_OK) << out;
    for (int f = 0; f < MANY; ++f) {
      EXPECT_EQ(decodedPoints(*frames.getFrame(f)), expectedPoints(videos, f)) << "frame " << f;
    }
    const uint32_t threads = decoder.getWorkers() == nullptr ? 1 : getFrameStageWorkerCount(workers, MANY, true) + 1;
    // One map: a picture per frame in every video.
    for (uint32_t kind = 0; kind < NUM_VIDEO_JOBS; ++kind) {
      const size_t peak = decoder.getPictureProgress().getPeakPicturesInFlight(kind);
      EXPECT_GT(peak, 0u) << "video job " << kind;
      EXPECT_LE(peak, size_t(threads) + 1 + FFMPEG_PICTURES) << "video job " << kind;
    }
  }
}

// A video that ends before its last frame fails the group, as a whole decode
// does, with every thread count: the frames waiting for its pictures give
// up, and the other videos stop.
TEST_F(PCCDecoderEndToEnd, AVideoThatEndsEarlyFailsTheGroup) {
  const Videos shortGeometry{test::encodeHevcFixture("gray", SIZE, SIZE, FRAMES),
                             test::encodeHevcFixture("gray", SIZE, SIZE, FRAMES - 1),
                             test::encodeHevcFixture("gbrp", SIZE, SIZE, FRAMES)};
  for (uint32_t workers : {1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    decoder.stop();
    decode(buildStream(shortGeometry, {0, 1, 2}), workers);
    EXPECT_EQ(result, DECODE_STREAM_FAILED) << out;
    EXPECT_NE(out.find("ERROR: 2 pictures decoded for a video of 3 frames"), std::string::npos) << out;
    EXPECT_TRUE(decoder.getPictureProgress().isAbandoned());
  }
}

}  // namespace
}  // namespace pcc
