/*
 * Checks which video, and which picture in it, holds a given map of a given frame, and how a
 * group's parameters choose the pixel mode and colour way of a frame plan. The picture numbering
 * is tested first through free functions, then through a plan made from PCCSeqParams. Both tests
 * walk a table of cases.
 */
#include <gtest/gtest.h>

#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Decoder/PCCFramePlan.h"
#include "Decoder/PCCSeqParams.h"

namespace pcc {
namespace {

// In one stream the maps of a frame follow each other, so the picture is frame x mapCount + map:
// 63 x 4 + 3 = 255. With a stream per map, the map picks the video and the frame number is the
// picture.
TEST(FramePlan, MapPicturesOfOneStreamAndOfOneStreamPerMap) {
  struct Case {
    bool multipleStreams;
    uint32_t mapCount;
    uint32_t frame;
    uint32_t map;
    uint32_t video;
    size_t picture;
  };
  const Case cases[] = {
      {false, 1, 0, 0, 0, 0}, {false, 1, 5, 0, 0, 5},  {false, 2, 3, 0, 0, 6},
      {false, 2, 3, 1, 0, 7}, {true, 2, 3, 0, 0, 3},   {true, 2, 3, 1, 1, 3},
      {false, 4, 63, 3, 0, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.multipleStreams << " " << c.mapCount << " " << c.frame << " " << c.map);
    const MapPicture at = mapPictureOf(c.multipleStreams, c.mapCount, c.frame, c.map);
    EXPECT_EQ(at.video, c.video);
    EXPECT_EQ(at.picture, c.picture);
    // Every picture of a frame lies inside the pictures its video holds.
    EXPECT_LT(at.picture, picturesPerMapVideo(c.multipleStreams, c.mapCount, c.frame + 1));
  }
}

TEST(FramePlan, PixelModeAndColourWayFollowTheGroupParameters) {
  static const PLRMode modes[1] = {};
  struct Case {
    const char* name;
    bool eom;
    bool plr;
    bool interleaving;
    bool multipleStreams;
    PixelMode pixelMode;
    ColorWay colorWay;
  };
  // EOM outranks PLR for the pixel mode, yet the colour way of that case is still PLR: the two are
  // chosen separately.
  const Case cases[] = {
      {"plain", false, false, false, false, PixelMode::TWO_MAPS, ColorWay::PLAIN},
      {"separate streams", false, false, false, true, PixelMode::TWO_MAPS, ColorWay::SEPARATE_STREAMS},
      {"EOM", true, false, false, false, PixelMode::EOM, ColorWay::PLAIN},
      {"EOM before PLR", true, true, false, false, PixelMode::EOM, ColorWay::PLR},
      {"PLR", false, true, false, false, PixelMode::PLR, ColorWay::PLR},
      {"interleaving", false, false, true, false, PixelMode::INTERLEAVED, ColorWay::INTERLEAVED},
      {"interleaving before streams", false, false, true, true, PixelMode::INTERLEAVED, ColorWay::INTERLEAVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PCCSeqParams params;
    params.m_mapCount = 2;
    params.m_log2OccupancyPrecision = 2;
    params.m_eomPatchEnabled = c.eom;
    params.m_pPlrModes = c.plr ? modes : nullptr;
    params.m_pixelDeinterleaving = c.interleaving;
    params.m_multipleMapStreams = c.multipleStreams;
    PCCFramePlan plan;
    plan.make(params, nullptr);
    EXPECT_EQ(plan.m_pixelMode, c.pixelMode);
    EXPECT_EQ(plan.m_colorWay, c.colorWay);
    EXPECT_EQ(plan.m_log2OccupancyPrecision, 2);
    // The plan keeps the address of params, not a copy, so params has to outlive its use.
    EXPECT_EQ(plan.m_postProcess.m_pSequenceParams, &params);
    EXPECT_FALSE(plan.m_postProcess.m_geometrySeiPresent);
    const MapPicture map1 = plan.mapPicture(4, 1);
    EXPECT_EQ(map1.video, c.multipleStreams ? 1u : 0u);
    EXPECT_EQ(map1.picture, c.multipleStreams ? 4u : 9u);
  }
}

}  // namespace
}  // namespace pcc
