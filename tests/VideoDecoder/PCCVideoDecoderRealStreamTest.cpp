// The three video sub-bitstreams of the real all-intra stream (4-byte NAL
// length prefixes), decoded as the decoder does it with create flag 0x200;
// the geometry and attribute videos of the real random-access stream, whose
// reorder the trim lowers to what their pictures need.
#include "VideoDecoder/PCCVideoDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "ExactBytes.h"
#include "HevcPlainDecoder.h"
#include "ParsedStream.h"
#include "RealStreams.h"
#include "VideoDecoder/HevcReorderTrim.h"
#include "VideoDecoder/NalLengthPrefixes.h"
#include "VideoGuardHevc.h"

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

// The random-access stream's geometry and attribute videos: 16 pictures (8
// frames of two maps) in groups of eight B pictures after an IDR picture,
// whose sets signal 15 pictures of reorder where the pictures need 3.
TEST(VideoDecoderRealStream, Bunny10RandomAccessTrimsItsReorderFrom15To3) {
  const test::RealStream real = test::readRealStream("bunny10_ra_8f.v3c");
  if (real.units.empty()) {
    GTEST_SKIP() << "real stream not found: " << real.path;
  }
  test::ParsedStream parsed(real.units, real.unitSizePrecision, test::RealStream::UNIT_COUNT);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  const V3CParameterSet& vps = parsed.syntax.getVpsList()[0];
  const int codecId = vps.getProfileTierLevel().getProfileCodecGroupIdc();
  constexpr uint32_t PICTURES = 16;
  const std::vector<int32_t> decodingOrder = {0, 8, 4, 2, 1, 3, 6, 5, 7, 12, 10, 9, 11, 14, 13, 15};

  // Per video: the pictures FFmpeg alone decodes from the stream as it is.
  std::vector<test::PlainHevcDecode> references;
  for (int32_t key : {int32_t(VIDEO_GEOMETRY), int32_t(VIDEO_ATTRIBUTE)}) {
    SCOPED_TRACE(key);
    const VideoBitstream& bitstream = *parsed.syntax.getVideoBitstream(key);
    std::vector<uint8_t> stream(bitstream.getData(), bitstream.getData() + bitstream.getSize());
    convertLengthPrefixesToStartCodes(stream.data(), static_cast<int32_t>(stream.size()), 4);
    const test::ExactBytes exact(stream);
    std::vector<uint8_t> out;
    HevcReorderTrim result;
    ASSERT_TRUE(trimHevcReorderDelay(exact.data(), exact.size(), PICTURES, out, result)) << int(result.refusal);
    EXPECT_EQ(result.signalledReorder, 15u);
    EXPECT_EQ(result.neededReorder, 3u);
    std::vector<int32_t> pocs;
    for (const HevcTrimPicture& picture : result.pictures) {
      pocs.push_back(picture.pictureOrderCount);
      EXPECT_EQ(picture.sequence, 0u);
    }
    EXPECT_EQ(pocs, decodingOrder);
    const std::vector<test::HevcSpsOrdering> sets = test::readHevcSpsOrdering(out);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].maxNumReorderPics, std::vector<uint64_t>{3});
    EXPECT_EQ(sets[0].maxDecPicBufferingMinus1, std::vector<uint64_t>{15});
    EXPECT_EQ(out.size(), stream.size());

    // As the stream is, only once all 16 pictures wait does one come out
    // before the drain; trimmed, all but the last three do, the same
    // pictures in the same order.
    test::PlainHevcDecode reference = test::decodeHevcPlainly(stream);
    const test::PlainHevcDecode trimmed = test::decodeHevcPlainly(out);
    ASSERT_TRUE(reference.error.empty()) << reference.error;
    ASSERT_EQ(reference.pictures.size(), size_t(PICTURES));
    EXPECT_EQ(reference.beforeDrain, size_t(PICTURES - 15));
    EXPECT_EQ(trimmed.beforeDrain, size_t(PICTURES - 3));
    EXPECT_TRUE(trimmed.pictures == reference.pictures);
    references.push_back(std::move(reference));
  }

  // The library's decode reads the trimmed copy and stores the same pictures:
  // with one thread as early as FFmpeg alone lets them out, with frame
  // threads a few later.
  PCCVideoDecoder geometryDecoder, attributeDecoder;
  ASSERT_TRUE(geometryDecoder.init(true, "", false, 1));
  ASSERT_TRUE(attributeDecoder.init(true, "", false, 4));
  const uint32_t width = vps.getFrameWidth();
  const uint32_t height = vps.getFrameHeight();
  PCCVideoGeometry geometry;
  ASSERT_TRUE(geometry.allocateFrames(PICTURES, width, height, COLOR_FORMAT_YUV400));
  const GeometryInformation& gi = vps.getGeometryInformation();
  ASSERT_TRUE(geometryDecoder.decodeBitstream(geometry, *parsed.syntax.getVideoBitstream(VIDEO_GEOMETRY), codecId,
                                              gi.getGeometry2DBitDepth(), gi.getGeometryMSBAlignFlag()));
  EXPECT_TRUE(geometryDecoder.getCore().getReorderTrim().trimmed);
  EXPECT_EQ(geometryDecoder.getCore().getNumPicturesBeforeDrain(), int32_t(PICTURES - 3));
  PCCVideoAttribute attribute;
  ASSERT_TRUE(attribute.allocateFrames(PICTURES, width, height, COLOR_FORMAT_YUV444));
  const AttributeInformation& ai = vps.getAttributeInformation();
  ASSERT_TRUE(attributeDecoder.decodeBitstream(attribute, *parsed.syntax.getVideoBitstream(VIDEO_ATTRIBUTE), codecId,
                                               ai.getAttribute2DBitDepth(0), ai.getAttributeMSBAlignFlag(0)));
  EXPECT_TRUE(attributeDecoder.getCore().getReorderTrim().trimmed);
  // Each of the four frame threads beyond the first holds a picture back.
  EXPECT_GE(attributeDecoder.getCore().getNumPicturesBeforeDrain(), int32_t(PICTURES - 3 - 3));
  ASSERT_EQ(references[0].pictures[0][0].size(), size_t(width) * height);
  for (uint32_t f = 0; f < PICTURES; ++f) {
    const std::vector<uint16_t>& depth = references[0].pictures[f][0];
    const std::vector<uint16_t>& luma = references[1].pictures[f][0];
    // 8-bit depths as they are; 8-bit luma at the top of the attribute word.
    EXPECT_TRUE(std::equal(depth.begin(), depth.end(), geometry.getFrame(f).m_planes[0])) << f;
    EXPECT_TRUE(std::equal(luma.begin(), luma.end(), attribute.getFrame(f).m_planes[0],
                           [](uint16_t sample, uint16_t stored) { return stored == sample << 8; }))
        << f;
  }
}

}  // namespace
}  // namespace pcc
