// Auxiliary videos whose pictures have the frame's size, or the size of the
// strips the tile information lays out, decoded whole through the exported
// functions: raw points read from either come out the same, at the places the
// raw patches give inside the tile's strip (a frame-sized picture only has
// more room, below and beside the strips). Pictures of any other size are
// refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../Api/DecodedFrames.h"
#include "SmallStreams.h"
#include "brellix.h"

namespace pcc::test {
namespace {

// A 128 x 128 frame whose one tile has a strip of 64 x 64 in the auxiliary
// videos (one row width and one strip height of 64 samples).
constexpr uint32_t FRAME = 128;
constexpr uint32_t STRIP = 64;
constexpr uint32_t BLOCK = 16;  // the patch packing block of makeAsps
// The raw patch: blocks (1, 1) to (3, 2) of the strip, 48 x 32 samples, of
// 300 points whose X, Y and Z samples follow each other in its area.
constexpr uint16_t RAW_U0 = 1;
constexpr uint16_t RAW_V0 = 1;
constexpr uint32_t RAW_WIDTH = 3 * BLOCK;
constexpr uint32_t RAW_HEIGHT = 2 * BLOCK;
constexpr uint32_t RAW_POINTS = 300;
// Offsets coded in the 2 bits between the 8-bit pictures and the 10-bit
// frame: in steps of 256.
constexpr uint32_t OFFSET_U = 1;
constexpr uint32_t OFFSET_V = 2;
constexpr uint32_t OFFSET_D = 3;
constexpr uint32_t OFFSET_STEP = 256;

// Samples of the auxiliary pictures at (x, y), whatever their size.
uint16_t geometrySample(uint32_t x, uint32_t y) { return static_cast<uint16_t>((x * 7 + y * 3) % 200); }
uint16_t colourSample(uint32_t channel, uint32_t x, uint32_t y) {
  return static_cast<uint16_t>((x * 5 + y * 11 + channel * 70) % 256);
}

SmallStream auxiliaryStream(uint32_t auxWidth, uint32_t auxHeight) {
  AtlasSequenceParameterSetRbsp asps = makeAsps(FRAME, FRAME);
  asps.setRawPatchEnabledFlag(1);
  asps.setAuxiliaryVideoEnabledFlag(1);
  AfpsDesc afps;
  afps.tiles.auxiliaryVideoTileRowWidth = STRIP / 64;
  afps.tiles.auxiliaryVideoTileRowHeights = {STRIP / 64};
  const RawPatch raw{.inAuxiliaryVideo = 1,
                     .posX = RAW_U0,
                     .posY = RAW_V0,
                     .sizeXMinus1 = RAW_WIDTH / BLOCK - 1,
                     .sizeYMinus1 = RAW_HEIGHT / BLOCK - 1,
                     .offsetU = OFFSET_U,
                     .offsetV = OFFSET_V,
                     .offsetD = OFFSET_D,
                     .pointsMinus1 = RAW_POINTS - 1};
  const AtlasSubBitstream atlas = intraAtlas(asps, afps, 1, TileLayerDesc{.type = I_TILE, .patches = {raw}});
  const VpsFields vps = vpsOf(FrameVideosDesc{.width = FRAME, .height = FRAME, .auxiliary = true});
  const VideoPictures occupancy{"yuv420p", FRAME, FRAME, flatPictures("yuv420p", FRAME, FRAME, 1, {0, 128, 128})};
  const VideoPictures geometry{"yuv420p", FRAME, FRAME, flatPictures("yuv420p", FRAME, FRAME, 1, {3, 128, 128})};
  const VideoPictures attribute{"gbrp", FRAME, FRAME, flatPictures("gbrp", FRAME, FRAME, 1, {60, 100, 140})};
  const VideoPictures auxGeometry{"yuv420p", auxWidth, auxHeight,
                                  {pictureOf("yuv420p", auxWidth, auxHeight, [](int plane, uint32_t x, uint32_t y) {
                                    return plane == 0 ? geometrySample(x, y) : uint16_t(128);
                                  })}};
  // gbrp planes are G, B, R.
  const VideoPictures auxAttribute{"gbrp", auxWidth, auxHeight,
                                   {pictureOf("gbrp", auxWidth, auxHeight, [](int plane, uint32_t x, uint32_t y) {
                                     return colourSample(plane == 0 ? 1 : plane == 1 ? 2 : 0, x, y);
                                   })}};
  return smallStreamOf(vps, atlas,
                       {{.type = VideoUnit::OCCUPANCY, .video = occupancy},
                        {.type = VideoUnit::GEOMETRY, .video = geometry},
                        {.type = VideoUnit::ATTRIBUTE, .video = attribute},
                        {.type = VideoUnit::GEOMETRY, .auxiliary = true, .video = auxGeometry},
                        {.type = VideoUnit::ATTRIBUTE, .auxiliary = true, .video = auxAttribute}});
}

// Raw point m: X, Y and Z from samples m, n + m and 2n + m of the patch's
// area, row by row from its top left corner in the strip; its colour from
// the pixel of its X sample.
std::vector<DecodedPoint> expectedRawPoints() {
  const auto at = [](uint32_t j, uint32_t& x, uint32_t& y) {
    x = RAW_U0 * BLOCK + j % RAW_WIDTH;
    y = RAW_V0 * BLOCK + j / RAW_WIDTH;
  };
  std::vector<DecodedPoint> points;
  for (uint32_t m = 0; m < RAW_POINTS; ++m) {
    uint32_t x = 0, y = 0;
    DecodedPoint p;
    at(RAW_POINTS + m, x, y);
    p.y = static_cast<int16_t>(geometrySample(x, y) + OFFSET_V * OFFSET_STEP);
    at(2 * RAW_POINTS + m, x, y);
    p.z = static_cast<int16_t>(geometrySample(x, y) + OFFSET_D * OFFSET_STEP);
    at(m, x, y);
    p.x = static_cast<int16_t>(geometrySample(x, y) + OFFSET_U * OFFSET_STEP);
    p.r = colourSample(0, x, y);
    p.g = colourSample(1, x, y);
    p.b = colourSample(2, x, y);
    points.push_back(p);
  }
  return points;
}

TEST(AuxiliaryPictureSize, RawPointsComeOutTheSameFromPicturesOfTheFrameOrOfTheStrips) {
  struct Case {
    const char* name;
    uint32_t width, height;
    bool decodes;
  };
  const Case cases[] = {
      {"the frame's size", FRAME, FRAME, true},
      {"the strips' layout", STRIP, STRIP, true},
      {"the frame's width and the strips' height", FRAME, STRIP, false},
      {"the strips' width and the frame's height", STRIP, FRAME, false},
      {"larger than the frame", 2 * FRAME, 2 * FRAME, false},
  };
  const std::vector<SortKey> expected = sortedKeys(expectedRawPoints());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SmallStream stream = auxiliaryStream(c.width, c.height);
    ASSERT_TRUE(stream.error.empty()) << stream.error;
    for (int32_t workers : {1, 3}) {
      SCOPED_TRACE(testing::Message() << workers << " workers");
      testing::internal::CaptureStdout();
      const DecodeResult decoded = decodeBuffer(stream.units, stream.unitSizePrecision, stream.unitCount, 0, workers);
      const std::string printed = testing::internal::GetCapturedStdout();
      ASSERT_EQ(decoded.createResult, 0);
      if (!c.decodes) {
        EXPECT_NE(decoded.decodeResult, 0);
        EXPECT_TRUE(decoded.frames.empty());
        EXPECT_NE(printed.find("for a video of 128x128 or 64x64"), std::string::npos) << printed;
        continue;
      }
      ASSERT_EQ(decoded.decodeResult, 0) << printed;
      ASSERT_EQ(decoded.frames.size(), 1u);
      ASSERT_TRUE(decoded.frames[0].withColors);
      EXPECT_EQ(sortedKeys(decoded.frames[0].points), expected);
    }
  }
}

}  // namespace
}  // namespace pcc::test
