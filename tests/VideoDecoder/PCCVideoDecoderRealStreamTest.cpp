// The three video sub-bitstreams of the real all-intra stream (4-byte NAL
// length prefixes), decoded as the decoder does it with create flag 0x200.
#include "VideoDecoder/PCCVideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "ParsedStream.h"
#include "RealStreams.h"

namespace pcc {
namespace {

TEST(VideoDecoderRealStream, Bunny9AllIntraDecodesItsThreeVideos) {
  const test::RealStream real = test::readRealStream("bunny9_ai_4f.v3c");
  if (real.units.empty()) {
    GTEST_SKIP() << "real stream not found: " << real.path;
  }
  test::ParsedStream parsed(real.units, real.unitSizePrecision, test::RealStream::UNIT_COUNT);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  const V3CParameterSet& vps = parsed.syntax.getVpsList()[0];
  const int codecId = vps.getProfileTierLevel().getProfileCodecGroupIdc();  // HEVC Main 10: codec id 1
  ASSERT_EQ(codecId, 1);
  constexpr int FRAMES = 4;

  PCCVideoDecoder occupancyDecoder, geometryDecoder, attributeDecoder;
  ASSERT_TRUE(occupancyDecoder.init(true, "", false, 2));
  ASSERT_TRUE(geometryDecoder.init(true, "", false, 4));
  ASSERT_TRUE(attributeDecoder.init(true, "", false, 5));

  const OccupancyInformation& oi = vps.getOccupancyInformation();
  PCCVideoOccupancy occupancy;
  occupancyDecoder.setNumFrames(FRAMES);
  const ExpectedPictureSize frame{vps.getFrameWidth(), vps.getFrameHeight(), true};
  ASSERT_TRUE(occupancyDecoder.decodeBitstream(occupancy, *parsed.syntax.getVideoBitstream(VIDEO_OCCUPANCY), codecId,
                                               oi.getOccupancy2DBitDepth(), oi.getOccupancyMSBAlignFlag(), frame));
  EXPECT_EQ(occupancy.getNumDecodedFrames(), 4u);
  EXPECT_EQ(occupancy.getWidth(), 152u);
  EXPECT_EQ(occupancy.getHeight(), 152u);

  // Two maps per frame in one stream.
  const GeometryInformation& gi = vps.getGeometryInformation();
  PCCVideoGeometry geometry;
  ASSERT_TRUE(geometry.allocateFrames(FRAMES * vps.getMapCount(), vps.getFrameWidth(), vps.getFrameHeight(),
                                      COLOR_FORMAT_YUV400));
  ASSERT_TRUE(geometryDecoder.decodeBitstream(geometry, *parsed.syntax.getVideoBitstream(VIDEO_GEOMETRY), codecId,
                                              gi.getGeometry2DBitDepth(), gi.getGeometryMSBAlignFlag()));
  EXPECT_EQ(geometry.getNumDecodedFrames(), 8u);
  EXPECT_EQ(geometry.getWidth(), 608u);
  EXPECT_EQ(geometry.getHeight(), 608u);

  const AttributeInformation& ai = vps.getAttributeInformation();
  PCCVideoAttribute attribute;
  ASSERT_TRUE(attribute.allocateFrames(FRAMES * vps.getMapCount(), vps.getFrameWidth(), vps.getFrameHeight(),
                                       COLOR_FORMAT_YUV444));
  ASSERT_TRUE(attributeDecoder.decodeBitstream(attribute, *parsed.syntax.getVideoBitstream(VIDEO_ATTRIBUTE),
                                               codecId, ai.getAttribute2DBitDepth(0),
                                               ai.getAttributeMSBAlignFlag(0)));
  EXPECT_EQ(attribute.getNumDecodedFrames(), 8u);
  EXPECT_EQ(attribute.getColorFormat(), COLOR_FORMAT_YUV444);

  // Some blocks of the occupancy map are occupied, not all; an 8-bit luma is
  // stored at the top of the 16-bit attribute word; 8-bit depths stay below 256.
  const uint8_t* map = occupancy.getFrame(0).m_planes[0];
  const auto occupied = static_cast<size_t>(std::count_if(map, map + 152 * 152, [](uint8_t v) { return v != 0; }));
  EXPECT_GT(occupied, 152u * 152u / 20);
  EXPECT_LT(occupied, 152u * 152u);
  EXPECT_TRUE(std::all_of(map, map + 152 * 152, [](uint8_t v) { return v <= 1; }));
  const uint16_t* luma = attribute.getFrame(0).m_planes[0];
  EXPECT_TRUE(std::all_of(luma, luma + 608 * 608, [](uint16_t v) { return (v & 0xFF) == 0; }));
  const uint16_t* depth = geometry.getFrame(0).m_planes[0];
  EXPECT_TRUE(std::all_of(depth, depth + 608 * 608, [](uint16_t v) { return v < 256; }));

  // The length fields were rewritten: the sub-bitstreams now start with a start code.
  for (int32_t key : {int32_t(VIDEO_OCCUPANCY), int32_t(VIDEO_GEOMETRY), int32_t(VIDEO_ATTRIBUTE)}) {
    const uint8_t* data = parsed.syntax.getVideoBitstream(key)->getData();
    EXPECT_EQ(data[0] | data[1] | data[2], 0) << key;
    EXPECT_EQ(data[3], 1) << key;
  }
}

}  // namespace
}  // namespace pcc
