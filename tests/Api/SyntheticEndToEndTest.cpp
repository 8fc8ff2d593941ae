// Streams made by the test writers, with known pictures coded losslessly,
// decoded through the four exported functions: every point and colour is
// computed here from the patches and the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <cstdint>
#include <string>
#include <vector>

#include "DecodedFrames.h"
#include "Decoder/DecoderInstance.h"
#include "SmallStreams.h"
#include "brellix.h"

namespace pcc::test {
namespace {

constexpr uint32_t BLOCK = 16;  // the patch packing block of makeAsps
constexpr uint32_t BIT_DEPTH_3D = 10;
constexpr uint32_t FRAMES = 2;

using PatchSpec = BlockPatch;

struct Scene {
  std::string name;
  uint32_t width, height;
  uint32_t occupancyPrecision;
  uint32_t maps;
  std::string attributeFormat;  // FFmpeg pixel format of the attribute video
  std::vector<PatchSpec> patches;
  int32_t createFlags = 0;
  // Maps in one geometry and one attribute video each; map 1 then may carry
  // its depth as the difference to map 0.
  bool separateMaps = false;
  bool deltaMap1 = false;
  // Map 1 has the depth of map 0 at a third of the pixels; the atlas says
  // whether such duplicate points are removed.
  bool duplicates = false;
  uint8_t removeDuplicates = 0;
  // Attributes of the parameter set, each with videos of its own pictures;
  // the points take their colour from attribute 0. With separate map streams
  // and depth differences, attribute 0 may code its map-1 colours as
  // differences too (the further attributes keep theirs absolute).
  uint32_t attributes = 1;
  bool deltaColourMap1 = false;
};

void PrintTo(const Scene& scene, std::ostream* os) { *os << scene.name; }

bool swapsAxes(uint8_t orientation) {
  return orientation == 1 || orientation == 2 || orientation == 4 || orientation == 6;
}

// The canvas pixel of patch pixel (u, v) under the patch's orientation.
void toCanvas(const PatchSpec& p, uint32_t u, uint32_t v, uint32_t& x, uint32_t& y) {
  const uint32_t U0 = p.u0 * BLOCK, V0 = p.v0 * BLOCK, SU = p.sizeU * BLOCK, SV = p.sizeV * BLOCK;
  switch (p.orientation) {
    case 0: x = U0 + u; y = V0 + v; break;
    case 1: x = U0 + v; y = V0 + u; break;
    case 2: x = U0 + SV - v - 1; y = V0 + u; break;
    case 3: x = U0 + SU - u - 1; y = V0 + SV - v - 1; break;
    case 4: x = U0 + v; y = V0 + SU - u - 1; break;
    case 5: x = U0 + SU - u - 1; y = V0 + v; break;
    case 6: x = U0 + SV - v - 1; y = V0 + SU - u - 1; break;
    default: x = U0 + u; y = V0 + SV - v - 1; break;
  }
}

// Projection of each view id: normal, tangent, bitangent axis, projection
// mode, rotation axis.
struct View {
  int normal, tangent, bitangent, mode, rotation;
};
View viewOf(uint8_t id) {
  static const View views[18] = {{0, 2, 1, 0, 0}, {1, 2, 0, 0, 0}, {2, 0, 1, 0, 0}, {0, 2, 1, 1, 0}, {1, 2, 0, 1, 0},
                                 {2, 0, 1, 1, 0}, {0, 2, 1, 0, 1}, {2, 0, 1, 0, 1}, {0, 2, 1, 1, 1}, {2, 0, 1, 1, 1},
                                 {2, 0, 1, 0, 2}, {1, 2, 0, 0, 2}, {2, 0, 1, 1, 2}, {1, 2, 0, 1, 2}, {1, 2, 0, 0, 3},
                                 {0, 2, 1, 0, 3}, {1, 2, 0, 1, 3}, {0, 2, 1, 1, 3}};
  return views[id];
}

// The pictures: which occupancy samples of a patch's area are set, the
// depths of both maps and the attribute samples.
bool occupied(uint32_t frame, uint32_t xo, uint32_t yo) { return (xo * 5 + yo * 3 + frame) % 7 != 0; }
// How far map 1 lies beyond map 0: 0 at a third of the pixels with duplicates.
uint16_t map1Difference(const Scene& s, uint32_t x, uint32_t y) {
  return static_cast<uint16_t>((s.duplicates ? 0 : 1) + (x + y) % 3);
}
uint16_t depth(const Scene& s, uint32_t frame, uint32_t map, uint32_t x, uint32_t y) {
  const uint16_t d0 = static_cast<uint16_t>((x * 3 + y * 5 + frame * 7) % 200);
  return map == 0 ? d0 : static_cast<uint16_t>(d0 + map1Difference(s, x, y));
}
uint16_t attributeSample(uint32_t frame, uint32_t map, uint32_t channel, uint32_t x, uint32_t y, int bitDepth,
                         uint32_t attribute = 0) {
  if (bitDepth > 8) {
    return static_cast<uint16_t>((x * 13 + y * 7 + channel * 200 + map * 300 + frame * 50 + attribute * 77) % 1024);
  }
  return static_cast<uint16_t>((x * 4 + y * 2 + channel * 60 + map * 90 + frame * 30 + attribute * 77) % 256);
}
// An 8-bit map-1 colour coded as the difference to map 0: half range 128,
// the sum clipped to the samples' range.
uint16_t differenceColour(uint16_t map0, uint16_t map1) {
  const int32_t difference = std::clamp(int32_t(map1) - 128, -128, 127);
  return static_cast<uint16_t>(std::clamp(int32_t(map0) + difference, 0, 255));
}

// Canvas rectangle of a patch, in pixels.
void canvasRect(const PatchSpec& p, uint32_t& x0, uint32_t& y0, uint32_t& w, uint32_t& h) {
  x0 = p.u0 * BLOCK;
  y0 = p.v0 * BLOCK;
  w = (swapsAxes(p.orientation) ? p.sizeV : p.sizeU) * BLOCK;
  h = (swapsAxes(p.orientation) ? p.sizeU : p.sizeV) * BLOCK;
}

bool insidePatch(const Scene& s, uint32_t x, uint32_t y) {
  for (const PatchSpec& p : s.patches) {
    uint32_t x0, y0, w, h;
    canvasRect(p, x0, y0, w, h);
    if (x >= x0 && x < x0 + w && y >= y0 && y < y0 + h) {
      return true;
    }
  }
  return false;
}

SmallStream buildStream(const Scene& s) {
  const uint32_t lp = s.occupancyPrecision == 1 ? 0 : s.occupancyPrecision == 2 ? 1 : 2;
  const uint32_t ow = s.width >> lp, oh = s.height >> lp;
  const bool rgb = s.attributeFormat.rfind("gbrp", 0) == 0;
  const int attributeDepth = s.attributeFormat.find("10") != std::string::npos ? 10 : 8;
  // One geometry and one attribute video hold each frame's maps one after the
  // other; separate map streams hold a map each.
  const uint32_t streams = s.separateMaps ? s.maps : 1;
  VideoPictures occupancy{"yuv420p", ow, oh};
  std::vector<VideoPictures> geometry(streams, VideoPictures{"yuv420p", s.width, s.height});
  // Attribute after attribute, the streams of each.
  std::vector<VideoPictures> attribute(streams * s.attributes, VideoPictures{s.attributeFormat, s.width, s.height});
  for (uint32_t f = 0; f < FRAMES; ++f) {
    occupancy.pictures.push_back(pictureOf("yuv420p", ow, oh, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
      if (plane != 0) {
        return 128;
      }
      return insidePatch(s, x << lp, y << lp) && occupied(f, x, y) ? 1 : 0;
    }));
    for (uint32_t m = 0; m < s.maps; ++m) {
      const uint32_t stream = s.separateMaps ? m : 0;
      geometry[stream].pictures.push_back(
          pictureOf("yuv420p", s.width, s.height, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
            if (plane != 0) {
              return 128;
            }
            return m == 1 && s.deltaMap1 ? map1Difference(s, x, y) : depth(s, f, m, x, y);
          }));
      for (uint32_t k = 0; k < s.attributes; ++k) {
        attribute[k * streams + stream].pictures.push_back(
            pictureOf(s.attributeFormat, s.width, s.height, [&](int plane, uint32_t x, uint32_t y) -> uint16_t {
              // gbrp planes are G, B, R: channel index 1, 2, 0 of R, G, B.
              const uint32_t channel = rgb ? (plane == 0 ? 1 : plane == 1 ? 2 : 0) : uint32_t(plane);
              return attributeSample(f, m, channel, x, y, attributeDepth, k);
            }));
      }
    }
  }
  std::vector<VideoUnit> videos{{.type = VideoUnit::OCCUPANCY, .video = occupancy}};
  for (uint32_t m = 0; m < streams; ++m) {
    videos.push_back({.type = VideoUnit::GEOMETRY, .map = uint8_t(m), .video = geometry[m]});
  }
  for (uint32_t k = 0; k < s.attributes; ++k) {
    for (uint32_t m = 0; m < streams; ++m) {
      videos.push_back({.type = VideoUnit::ATTRIBUTE,
                        .map = uint8_t(m),
                        .attributeIndex = uint8_t(k),
                        .video = attribute[k * streams + m]});
    }
  }

  VpsFields vps = vpsOf(FrameVideosDesc{.width = s.width,
                                        .height = s.height,
                                        .maps = s.maps,
                                        .separateMaps = s.separateMaps,
                                        .deltaMap1 = s.deltaMap1,
                                        .attributeBitDepth = uint8_t(attributeDepth)});
  vps.attributes.resize(s.attributes, vps.attributes[0]);
  vps.attributes[0].persistenceFlag = s.deltaColourMap1 ? 0 : 1;
  AtlasSequenceParameterSetRbsp asps = makeEveryViewAsps(static_cast<uint16_t>(s.width),
                                                         static_cast<uint16_t>(s.height), static_cast<uint8_t>(s.maps));
  if (s.duplicates) {
    asps.setExtensionPresentFlag(1);
    asps.setVpccExtensionPresentFlag(1);
    asps.getAspsVpccExtension().setRemoveDuplicatePointEnabledFlag(s.removeDuplicates);
  }
  const TileLayerDesc layer = intraLayerOf(s.patches);
  const AtlasSubBitstream atlas = intraAtlas(asps, AfpsDesc{}, FRAMES, layer);
  return smallStreamOf(vps, atlas, videos,
                       VideoCoding{.lengthPrefixed = (s.createFlags & BRLX_NAL_LENGTH_PREFIX) != 0});
}

// Every point the scene's frame holds, with its colour as the pictures give
// it (colours 0 for Y'CbCr attributes, compared by position only).
std::vector<DecodedPoint> expectedPoints(const Scene& s, uint32_t f) {
  const uint32_t lp = s.occupancyPrecision == 1 ? 0 : s.occupancyPrecision == 2 ? 1 : 2;
  const bool rgb = s.attributeFormat.rfind("gbrp", 0) == 0;
  const int attributeDepth = s.attributeFormat.find("10") != std::string::npos ? 10 : 8;
  const int32_t a = (1 << (BIT_DEPTH_3D - 1)) - 1;
  std::vector<DecodedPoint> points;
  for (const PatchSpec& p : s.patches) {
    const View view = viewOf(p.projectionId);
    const uint32_t d1 = view.mode == 0 ? p.offsetD : (1u << BIT_DEPTH_3D) - p.offsetD;
    for (uint32_t v = 0; v < p.sizeV * BLOCK; ++v) {
      for (uint32_t u = 0; u < p.sizeU * BLOCK; ++u) {
        uint32_t x = 0, y = 0;
        toCanvas(p, u, v, x, y);
        if (!occupied(f, x >> lp, y >> lp)) {
          continue;
        }
        int16_t map0[3] = {};
        for (uint32_t m = 0; m < s.maps; ++m) {
          const int32_t d = depth(s, f, m, x, y);
          int32_t c[3];
          c[view.normal] = view.mode == 0 ? int32_t(d1) + d : std::max(0, int32_t(d1) - d);
          if (m == 1 && s.deltaMap1) {
            // From the map-0 point, along the normal the way the depth counts.
            const int32_t difference = map1Difference(s, x, y);
            c[view.normal] = map0[view.normal] + (view.mode == 0 ? difference : -difference);
          }
          c[view.tangent] = int32_t(u + p.offsetU);
          c[view.bitangent] = int32_t(v + p.offsetV);
          int32_t px = int16_t(c[0]), py = int16_t(c[1]), pz = int16_t(c[2]);
          if (m == 0) {
            map0[0] = int16_t(px), map0[1] = int16_t(py), map0[2] = int16_t(pz);
          } else if (s.removeDuplicates && int16_t(px) == map0[0] && int16_t(py) == map0[1] &&
                     int16_t(pz) == map0[2]) {
            continue;
          }
          switch (view.rotation) {
            case 1: { const int32_t nx = (px - pz + a) >> 1, nz = (px + pz - a) >> 1; px = nx; pz = nz; break; }
            case 2: { const int32_t nz = (pz - py + a) >> 1, ny = (pz + py - a) >> 1; pz = nz; py = ny; break; }
            case 3: { const int32_t ny = (py - px + a) >> 1, nx = (py + px - a) >> 1; py = ny; px = nx; break; }
            default: break;
          }
          DecodedPoint point;
          point.x = int16_t(px);
          point.y = int16_t(py);
          point.z = int16_t(pz);
          if (rgb) {
            uint16_t colour[3];
            for (uint32_t channel = 0; channel < 3; ++channel) {
              colour[channel] = attributeSample(f, m, channel, x, y, attributeDepth);
              if (m == 1 && s.deltaColourMap1) {
                colour[channel] = differenceColour(attributeSample(f, 0, channel, x, y, attributeDepth), colour[channel]);
              }
            }
            point.r = colour[0];
            point.g = colour[1];
            point.b = colour[2];
          }
          points.push_back(point);
        }
      }
    }
  }
  return points;
}

class SyntheticStream : public testing::TestWithParam<Scene> {};

TEST_P(SyntheticStream, DecodesToThePointsAndColoursOfItsPatches) {
  const Scene& s = GetParam();
  const SmallStream stream = buildStream(s);
  ASSERT_TRUE(stream.error.empty()) << stream.error;
  // One worker, and several that reconstruct (and store the pictures of)
  // frames at the same time.
  for (int32_t workers : {1, 3}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    const DecodeResult decoded =
        decodeBuffer(stream.units, stream.unitSizePrecision, stream.unitCount, s.createFlags, workers);
    ASSERT_EQ(decoded.decodeResult, 0);
    ASSERT_EQ(decoded.frames.size(), FRAMES);
    const bool rgb = s.attributeFormat.rfind("gbrp", 0) == 0;
    const bool deep = rgb && s.attributeFormat.find("10") != std::string::npos;
    for (uint32_t f = 0; f < FRAMES; ++f) {
      const DecodedFrame& frame = decoded.frames[f];
      EXPECT_EQ(frame.geometryBitDepth, BIT_DEPTH_3D);
      ASSERT_TRUE(frame.withColors);
      EXPECT_EQ(frame.colorBitDepth, deep ? 10u : 8u);
      EXPECT_EQ(frame.colorStride, deep ? 6u : 3u);
      std::vector<DecodedPoint> expected = expectedPoints(s, f);
      std::vector<DecodedPoint> actual = frame.points;
      if (!rgb) {
        // Converted colours are not computed here: positions only.
        for (DecodedPoint& p : actual) {
          p.r = p.g = p.b = 0;
        }
      }
      ASSERT_FALSE(expected.empty());
      const std::vector<SortKey> expectedKeys = sortedKeys(expected);
      const std::vector<SortKey> actualKeys = sortedKeys(actual);
      ASSERT_EQ(actualKeys.size(), expectedKeys.size()) << "frame " << f;
      size_t differing = 0;
      for (size_t i = 0; i < actualKeys.size(); ++i) {
        if (actualKeys[i] != expectedKeys[i] && differing++ < 5) {
          const DecodedPoint a = DecodedPoint::fromKey(actualKeys[i]), e = DecodedPoint::fromKey(expectedKeys[i]);
          ADD_FAILURE() << "frame " << f << " point " << i << ": decoded " << a.x << " " << a.y << " " << a.z << " / "
                        << a.r << " " << a.g << " " << a.b << ", expected " << e.x << " " << e.y << " " << e.z
                        << " / " << e.r << " " << e.g << " " << e.b;
        }
      }
      EXPECT_EQ(differing, 0u) << "frame " << f;
    }
  }
}

const PatchSpec ONE_PATCH{0, 0, 2, 2, 0, 0, 10, 20, 30};

bool throwingVideoDecode(void*, const VideoDecodeCall&) { throw std::bad_alloc(); }

// An exception inside the decode, on the calling thread or on a worker, ends
// as 1 at the boundary, and the handle decodes the next buffer as usual.
TEST(SyntheticStreamFailure, AnExceptionInsideTheDecodeGivesOneAndLeavesTheHandleWorking) {
  const Scene scene{"OneIntraPatch", 64, 64, 1, 1, "gbrp", {ONE_PATCH}};
  const SmallStream stream = buildStream(scene);
  ASSERT_TRUE(stream.error.empty()) << stream.error;
  for (int32_t workers : {1, 4}) {
    BRLX_Handle handle = nullptr;
    ASSERT_EQ(BRLX_Create(&handle, 0, workers), 0);
    auto* instance = reinterpret_cast<DecoderInstance*>(handle);
    std::vector<uint8_t> copy = stream.units;
    BRLX_Bitstream record{};
    record.unitSizePrecision = static_cast<uint16_t>(stream.unitSizePrecision);
    record.unitCount = static_cast<uint16_t>(stream.unitCount);
    record.size = static_cast<uint32_t>(copy.size());
    record.data = copy.data();
    instance->getDecoder().setVideoDecodeFunction(&throwingVideoDecode, nullptr);
    EXPECT_EQ(BRLX_DecodeFrames(handle, &record), 1) << workers << " workers";
    BRLX_Frame frame{};
    EXPECT_EQ(BRLX_GetFrame(handle, &frame), 6);
    instance->getDecoder().setVideoDecodeFunction(nullptr, nullptr);
    copy = stream.units;
    EXPECT_EQ(BRLX_DecodeFrames(handle, &record), 0) << workers << " workers";
    EXPECT_EQ(BRLX_GetFrame(handle, &frame), 0);
    EXPECT_EQ(frame.pointCount, expectedPoints(scene, 0).size());
    EXPECT_EQ(BRLX_Destroy(&handle), 0);
  }
}

// Every axis-aligned view and every orientation once, and a 45-degree view,
// on a canvas of 8 x 4 blocks; no two patches share a block.
const std::vector<PatchSpec> MANY_PATCHES{
    {0, 0, 2, 1, 0, 0, 5, 6, 7},    {2, 0, 2, 1, 1, 1, 40, 3, 12},  {3, 0, 1, 2, 2, 2, 9, 70, 0},
    {5, 0, 2, 2, 3, 3, 1, 2, 300},  {0, 2, 1, 2, 4, 4, 30, 31, 250}, {2, 2, 2, 1, 5, 5, 64, 0, 400},
    {4, 2, 2, 1, 1, 6, 100, 100, 1}, {5, 2, 1, 1, 2, 7, 0, 0, 2},    {6, 2, 1, 1, 10, 0, 400, 400, 300}};

// Every 45-degree view (rotation axes 1, 2 and 3, depth counting up and
// down) once, with every orientation, on a canvas of 8 x 4 blocks. Offsets
// of about 400 (depths counting up from about 300, or down from about 624)
// turn back into the 10-bit range.
const std::vector<PatchSpec> ROTATED_PATCHES{
    {0, 0, 2, 1, 6, 0, 405, 406, 307},   {2, 0, 1, 2, 7, 1, 440, 403, 312},  {4, 0, 1, 1, 8, 2, 409, 420, 420},
    {5, 0, 1, 1, 9, 3, 401, 402, 400},   {6, 0, 2, 1, 10, 4, 430, 431, 310}, {7, 0, 1, 1, 11, 5, 414, 400, 300},
    {0, 1, 1, 1, 12, 6, 400, 400, 401},  {1, 1, 2, 1, 13, 7, 400, 400, 402}, {3, 1, 1, 1, 14, 0, 400, 400, 300},
    {4, 1, 1, 1, 15, 1, 410, 410, 310},  {5, 1, 1, 1, 16, 2, 400, 410, 400}, {7, 1, 1, 2, 17, 3, 420, 430, 400}};

// Streams of two and three attributes, each attribute with pictures of its
// own: the points take attribute 0's colours, read with attribute 0's map
// coding (map 1 as differences where the further attributes code it
// absolutely).
const Scene SEVERAL_ATTRIBUTES[] = {
    {.name = "TwoAttributes", .width = 64, .height = 64, .occupancyPrecision = 1, .maps = 1,
     .attributeFormat = "gbrp", .patches = {ONE_PATCH}, .attributes = 2},
    {.name = "ThreeAttributesTwoMapsYCbCr", .width = 64, .height = 64, .occupancyPrecision = 2, .maps = 2,
     .attributeFormat = "yuv420p", .patches = {ONE_PATCH, {2, 2, 1, 2, 4, 1, 3, 4, 50}}, .attributes = 3},
    {.name = "ThreeAttributesSeparateMapStreamsDifferenceColours", .width = 64, .height = 64,
     .occupancyPrecision = 2, .maps = 2, .attributeFormat = "gbrp", .patches = {ONE_PATCH, {2, 2, 1, 2, 4, 1, 3, 4, 50}},
     .separateMaps = true, .deltaMap1 = true, .attributes = 3, .deltaColourMap1 = true},
};

// However many attributes there are, each frame's points are coloured once:
// one progress line per frame, for attribute 0.
TEST(SyntheticStreamAttributes, PointsAreColouredOncePerFrame) {
  for (const Scene& scene : SEVERAL_ATTRIBUTES) {
    SCOPED_TRACE(scene.name);
    const SmallStream stream = buildStream(scene);
    ASSERT_TRUE(stream.error.empty()) << stream.error;
    for (int32_t workers : {1, 3}) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      testing::internal::CaptureStdout();
      const DecodeResult decoded = decodeBuffer(stream.units, stream.unitSizePrecision, stream.unitCount, 0, workers);
      const std::string out = testing::internal::GetCapturedStdout();
      ASSERT_EQ(decoded.decodeResult, 0);
      ASSERT_EQ(decoded.frames.size(), FRAMES);
      const std::string line = "start colorPointCloud attIdx = 0 / " + std::to_string(scene.attributes) + " ] \n";
      size_t lines = 0;
      for (size_t at = out.find("start colorPointCloud"); at != std::string::npos;
           at = out.find("start colorPointCloud", at + 1)) {
        EXPECT_EQ(out.compare(at, line.size(), line), 0) << out.substr(at, line.size());
        ++lines;
      }
      EXPECT_EQ(lines, FRAMES);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, SyntheticStream,
    testing::Values(Scene{"OneIntraPatch", 64, 64, 1, 1, "gbrp", {ONE_PATCH}},
                    Scene{"OneIntraPatchLengthPrefixed", 64, 64, 1, 1, "gbrp", {ONE_PATCH}, BRLX_NAL_LENGTH_PREFIX},
                    Scene{"EveryAxisAndOrientation", 128, 64, 4, 1, "gbrp", MANY_PATCHES},
                    Scene{"TwoMapsAtPrecisionTwo", 64, 64, 2, 2, "gbrp", {ONE_PATCH, {2, 2, 1, 2, 4, 1, 3, 4, 50}}},
                    Scene{"TenBitRgb", 64, 64, 2, 1, "gbrp10le", {ONE_PATCH}},
                    Scene{"YCbCr420EightBit", 128, 64, 4, 1, "yuv420p", MANY_PATCHES},
                    Scene{"YCbCr420TenBitTwoMaps", 64, 64, 2, 2, "yuv420p10le", {ONE_PATCH}},
                    Scene{"Every45DegreeView", 128, 64, 1, 1, "gbrp", ROTATED_PATCHES},
                    Scene{.name = "TwoMapsEveryAxisAndOrientationDuplicatesKept", .width = 128, .height = 64,
                          .occupancyPrecision = 4, .maps = 2, .attributeFormat = "gbrp", .patches = MANY_PATCHES,
                          .duplicates = true, .removeDuplicates = 0},
                    Scene{.name = "TwoMapsEvery45DegreeViewDuplicatesRemoved", .width = 128, .height = 64,
                          .occupancyPrecision = 1, .maps = 2, .attributeFormat = "gbrp", .patches = ROTATED_PATCHES,
                          .duplicates = true, .removeDuplicates = 1},
                    // Two map streams: the main videos are stored at once.
                    Scene{.name = "SeparateMapStreams", .width = 64, .height = 64, .occupancyPrecision = 2, .maps = 2,
                          .attributeFormat = "gbrp", .patches = {ONE_PATCH, {2, 2, 1, 2, 4, 1, 3, 4, 50}},
                          .separateMaps = true},
                    Scene{.name = "SeparateMapStreamsDeltaDepthsDuplicatesRemoved", .width = 128, .height = 64,
                          .occupancyPrecision = 1, .maps = 2, .attributeFormat = "gbrp", .patches = MANY_PATCHES,
                          .separateMaps = true, .deltaMap1 = true, .duplicates = true, .removeDuplicates = 1},
                    Scene{.name = "SeparateMapStreamsDeltaDepths45DegreeViewsDuplicatesKept", .width = 128,
                          .height = 64, .occupancyPrecision = 1, .maps = 2, .attributeFormat = "gbrp",
                          .patches = ROTATED_PATCHES, .separateMaps = true, .deltaMap1 = true, .duplicates = true,
                          .removeDuplicates = 0},
                    SEVERAL_ATTRIBUTES[0], SEVERAL_ATTRIBUTES[1], SEVERAL_ATTRIBUTES[2]),
    [](const testing::TestParamInfo<Scene>& info) { return info.param.name; });

}  // namespace
}  // namespace pcc::test
