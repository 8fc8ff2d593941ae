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
// u along z, v along y), in every frame; 8-bit occupancy at precision 1,
// 8-bit geometry, 8-bit planar R'G'B' attributes.
test::V3CStreamBuilder buildStream(const Videos& videos, int frames) {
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
  test::AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps));
  atlas.nal(NAL_AFPS, writer.afps(test::AfpsDesc{}));
  for (int f = 0; f < frames; ++f) {
    test::TileLayerDesc layer{.type = I_TILE,
                              .afocLsb = static_cast<uint16_t>(f),
                              .patches = {test::IntraPatch{.sizeXMinus1 = SIZE / 16 - 1,
                                                           .sizeYMinus1 = SIZE / 16 - 1,
                                                           .offsetU = OFFSET_U,
                                                           .offsetV = OFFSET_V,
                                                           .offsetD = OFFSET_D}}};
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

TEST(PCCDecoderEndToEnd, OneIntraPatchPerFrameGivesThePointsOfItsPictures) {
  constexpr int FRAMES = 2;
  Videos videos{test::encodeHevcFixture("gray", SIZE, SIZE, FRAMES),
                test::encodeHevcFixture("gray", SIZE, SIZE, FRAMES),
                test::encodeHevcFixture("gbrp", SIZE, SIZE, FRAMES)};
  for (const test::HevcFixture* fixture : {&videos.occupancy, &videos.geometry, &videos.attribute}) {
    ASSERT_FALSE(fixture->bitstream.empty()) << fixture->error;
  }
  const test::V3CStreamBuilder builder = buildStream(videos, FRAMES);
  for (uint32_t workers : {1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    test::ParsedGroups groups(builder);
    PCCDecodingContext context;
    PCCGroupOfFrames frames;
    ASSERT_TRUE(groups.parseNextGroup(context));
    PCCDecoderOptions options;
    options.m_convertOccupancyToStartCodes = false;
    options.m_convertGeometryToStartCodes = false;
    options.m_convertAttributeToStartCodes = false;
    PCCDecoder decoder;
    decoder.init(options, workers);
    fflush(stdout);
    testing::internal::CaptureStdout();
    const int32_t result = decoder.decode(context, frames);
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, DECODE_OK) << out;
    ASSERT_EQ(frames.getNumFrames(), uint32_t(FRAMES));
    EXPECT_EQ(context.getOccupancyPrecision(), 1);
    for (int f = 0; f < FRAMES; ++f) {
      SCOPED_TRACE(testing::Message() << "frame " << f);
      const PCCPointSet& frame = *frames.getFrame(f);
      EXPECT_EQ(frame.getGeometryBitDepth(), 10u);
      EXPECT_EQ(frame.getColorBitDepth(), 8u);
      ASSERT_NE(frame.getColorBuffer(), nullptr);
      const std::vector<PointRecord> expected = expectedPoints(videos, f);
      EXPECT_GT(expected.size(), size_t(SIZE * SIZE / 2));
      EXPECT_EQ(decodedPoints(frame), expected);
    }
    decoder.stop();
  }
}

}  // namespace
}  // namespace pcc
