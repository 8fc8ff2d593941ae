// Streams whose videos are H.264, coded losslessly with libx264, decoded
// through the four exported functions: each gives exactly the frames of its
// HEVC twin, the same patches over the same pictures coded losslessly with
// libx265, with one worker or several, from start codes or length prefixes,
// whether the codec comes from the profile's codec group or from a component
// codec mapping SEI.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "DecodedFrames.h"
#include "SeiWriter.h"
#include "SmallStreams.h"
#include "brellix.h"

namespace pcc::test {
namespace {

constexpr uint32_t BLOCK = 16;  // the patch packing block of makeAsps

using Patch = BlockPatch;

// Axis-aligned and 45-degree views, every orientation among them, on a
// canvas of 8 x 4 blocks. The 45-degree views' offsets of about 400 turn
// their points back into the 10-bit range.
const std::vector<Patch> PATCHES{{0, 0, 2, 1, 0, 0, 5, 6, 7},         {2, 0, 2, 1, 1, 1, 40, 3, 12},
                                 {4, 0, 1, 2, 2, 2, 9, 70, 0},        {5, 0, 2, 2, 3, 3, 1, 2, 300},
                                 {0, 2, 1, 2, 12, 4, 430, 431, 310},  {2, 2, 2, 1, 5, 5, 64, 0, 400},
                                 {4, 2, 2, 1, 16, 6, 400, 410, 400},  {6, 2, 1, 1, 10, 7, 400, 400, 300}};

enum class CodecSource { PROFILE, MAPPING_SEI };

struct Scene {
  std::string name;
  uint32_t frames;
  uint32_t occupancyPrecision;
  uint32_t maps;
  bool separateMaps;
  std::string attributeFormat;  // FFmpeg pixel format of the attribute videos
  CodecSource codecSource = CodecSource::PROFILE;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

constexpr uint32_t WIDTH = 128;
constexpr uint32_t HEIGHT = 64;

bool insidePatch(uint32_t x, uint32_t y) {
  for (const Patch& p : PATCHES) {
    const bool swapped = p.orientation == 1 || p.orientation == 2 || p.orientation == 4 || p.orientation == 6;
    const uint32_t w = (swapped ? p.sizeV : p.sizeU) * BLOCK, h = (swapped ? p.sizeU : p.sizeV) * BLOCK;
    if (x >= p.u0 * BLOCK && x < p.u0 * BLOCK + w && y >= p.v0 * BLOCK && y < p.v0 * BLOCK + h) {
      return true;
    }
  }
  return false;
}

// The videos of the scene: occupancy, then the geometry and attribute videos
// of each map stream.
std::vector<VideoUnit> videosOf(const Scene& s) {
  const uint32_t lp = s.occupancyPrecision == 1 ? 0 : s.occupancyPrecision == 2 ? 1 : 2;
  const int attributeDepth = s.attributeFormat.find("10") != std::string::npos ? 10 : 8;
  const uint32_t streams = s.separateMaps ? s.maps : 1;
  VideoPictures occupancy{"yuv420p", WIDTH >> lp, HEIGHT >> lp};
  std::vector<VideoPictures> geometry(streams, VideoPictures{"yuv420p", WIDTH, HEIGHT});
  std::vector<VideoPictures> attribute(streams, VideoPictures{s.attributeFormat, WIDTH, HEIGHT});
  for (uint32_t f = 0; f < s.frames; ++f) {
    occupancy.pictures.push_back(
        pictureOf("yuv420p", WIDTH >> lp, HEIGHT >> lp, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
          if (plane != 0) {
            return 128;
          }
          return insidePatch(x << lp, y << lp) && (x * 5 + y * 3 + f) % 7 != 0 ? 1 : 0;
        }));
    for (uint32_t m = 0; m < s.maps; ++m) {
      const uint32_t stream = s.separateMaps ? m : 0;
      geometry[stream].pictures.push_back(
          pictureOf("yuv420p", WIDTH, HEIGHT, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
            return plane != 0 ? 128 : static_cast<uint16_t>((x * 3 + y * 5 + f * 7) % 200 + m * (1 + (x + y) % 3));
          }));
      attribute[stream].pictures.push_back(
          pictureOf(s.attributeFormat, WIDTH, HEIGHT, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
            const uint32_t v = x * 13 + y * 7 + uint32_t(plane) * 200 + m * 300 + f * 50;
            return static_cast<uint16_t>(v % (1u << attributeDepth));
          }));
    }
  }
  std::vector<VideoUnit> videos{{.type = VideoUnit::OCCUPANCY, .video = occupancy}};
  for (uint32_t m = 0; m < streams; ++m) {
    videos.push_back({.type = VideoUnit::GEOMETRY, .map = uint8_t(m), .video = geometry[m]});
  }
  for (uint32_t m = 0; m < streams; ++m) {
    videos.push_back({.type = VideoUnit::ATTRIBUTE, .map = uint8_t(m), .video = attribute[m]});
  }
  return videos;
}

// The scene's stream, its videos coded with libx264 (avc) or libx265, NAL
// units behind start codes or 4-byte lengths.
SmallStream streamOf(const Scene& s, bool avc, bool lengthPrefixed) {
  const int attributeDepth = s.attributeFormat.find("10") != std::string::npos ? 10 : 8;
  VpsFields vps = vpsOf(FrameVideosDesc{.width = WIDTH,
                                        .height = HEIGHT,
                                        .maps = s.maps,
                                        .separateMaps = s.separateMaps,
                                        .attributeBitDepth = uint8_t(attributeDepth)});
  std::vector<std::vector<uint8_t>> seis;
  if (s.codecSource == CodecSource::MAPPING_SEI) {
    // Every video names codec id 3, which the SEI maps to the codec.
    vps.ptl.codecGroupIdc = 127;
    vps.occupancy.codecId = 3;
    vps.geometry.codecId = 3;
    vps.attributes[0].codecId = 3;
    seis.push_back(seiMessage(11, componentCodecMappingPayload({.mappings = {{3, avc ? "avc3" : "hev1"}}})));
  } else {
    vps.ptl.codecGroupIdc = avc ? 0 : 1;
  }
  const AtlasSequenceParameterSetRbsp asps = makeEveryViewAsps(WIDTH, HEIGHT, static_cast<uint8_t>(s.maps));
  const TileLayerDesc layer = intraLayerOf(PATCHES);
  const AtlasSubBitstream atlas = intraAtlas(asps, AfpsDesc{}, s.frames, layer, seis);
  return smallStreamOf(vps, atlas, videosOf(s), VideoCoding{.lengthPrefixed = lengthPrefixed, .avc = avc});
}

DecodeResult decode(const SmallStream& stream, bool lengthPrefixed, int32_t workers) {
  return decodeBuffer(stream.units, stream.unitSizePrecision, stream.unitCount,
                      lengthPrefixed ? BRLX_NAL_LENGTH_PREFIX : 0, workers);
}

class AvcStream : public testing::TestWithParam<Scene> {};

TEST_P(AvcStream, DecodesToTheFramesOfItsHevcTwin) {
  const Scene& s = GetParam();
  const SmallStream twin = streamOf(s, false, false);
  ASSERT_TRUE(twin.error.empty()) << twin.error;
  const DecodeResult expected = decode(twin, false, 1);
  ASSERT_EQ(expected.decodeResult, 0);
  ASSERT_EQ(expected.frames.size(), s.frames);
  for (bool lengthPrefixed : {false, true}) {
    const SmallStream stream = streamOf(s, true, lengthPrefixed);
    ASSERT_TRUE(stream.error.empty()) << stream.error;
    for (int32_t workers : {1, 3}) {
      SCOPED_TRACE(testing::Message() << (lengthPrefixed ? "length prefixes, " : "start codes, ") << workers
                                      << " workers");
      const DecodeResult decoded = decode(stream, lengthPrefixed, workers);
      ASSERT_EQ(decoded.decodeResult, 0);
      ASSERT_EQ(decoded.frames.size(), s.frames);
      for (uint32_t f = 0; f < s.frames; ++f) {
        const DecodedFrame& a = decoded.frames[f];
        const DecodedFrame& e = expected.frames[f];
        ASSERT_FALSE(e.points.empty());
        EXPECT_TRUE(a.withColors);
        EXPECT_EQ(a.colorBitDepth, e.colorBitDepth);
        EXPECT_EQ(a.geometryBitDepth, e.geometryBitDepth);
        EXPECT_EQ(a.colorStride, e.colorStride);
        ASSERT_EQ(a.points.size(), e.points.size()) << "frame " << f;
        EXPECT_EQ(sortedKeys(a.points), sortedKeys(e.points)) << "frame " << f;
        EXPECT_EQ(a.positionBytes, e.positionBytes) << "frame " << f;
        EXPECT_EQ(a.colorBytes, e.colorBytes) << "frame " << f;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, AvcStream,
    testing::Values(Scene{"RgbAtPrecisionFour", 2, 4, 1, false, "gbrp"},
                    Scene{"YCbCr420TwoMapsInOneStream", 2, 2, 2, false, "yuv420p"},
                    Scene{"YCbCr444TenBit", 2, 1, 1, false, "yuv444p10le"},
                    Scene{"SeparateMapStreams", 2, 2, 2, true, "gbrp"},
                    Scene{"CodecFromTheMappingSei", 2, 4, 1, false, "gbrp", CodecSource::MAPPING_SEI}),
    [](const testing::TestParamInfo<Scene>& info) { return info.param.name; });

}  // namespace
}  // namespace pcc::test
