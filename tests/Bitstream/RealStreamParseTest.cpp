// Parses the real sample stream made by an independent encoder and checks what
// it is known to hold (see the streams folder's README).
#include <gtest/gtest.h>

#include <vector>

#include "Bitstream/PCCBitstreamReader.h"
#include "ParsedStream.h"
#include "RealStreams.h"

namespace pcc {
namespace {

// Reads the sample from disk, decodes its units through ParsedStream into one syntax store, then
// checks that store from the outside in: parameter sets, tile layers, their patches, and last the
// video records. Each list's size is asserted before the list is indexed, so a wrong count ends
// the test instead of reading past the end. The video checks compare against the buffer held by
// the parsed stream, which therefore has to stay alive to the end of the test.
TEST(RealStream, Bunny9AllIntraParsesIntoTheStore) {
  const test::RealStream real = test::readRealStream("bunny9_ai_4f.v3c");
  if (real.units.empty()) {
    GTEST_SKIP() << "real stream not found: " << real.path;
  }
  ASSERT_EQ(real.unitSizePrecision, 5u);
  test::ParsedStream parsed(real.units, real.unitSizePrecision, test::RealStream::UNIT_COUNT);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  EXPECT_EQ(parsed.types, (std::vector<uint32_t>{V3C_VPS, V3C_AD, V3C_OVD, V3C_GVD, V3C_AVD}));
  PCCHighLevelSyntax& syntax = parsed.syntax;

  ASSERT_EQ(syntax.getVpsList().size(), 1u);
  const V3CParameterSet& vps = syntax.getVpsList()[0];
  EXPECT_EQ(vps.getFrameWidth(), 608);
  EXPECT_EQ(vps.getFrameHeight(), 608);
  EXPECT_EQ(vps.getMapCount(), 2);
  EXPECT_EQ(vps.getMultipleMapStreamsPresentFlag(), 0);
  EXPECT_EQ(vps.getGeometryInformation().getGeometry3DCoordinatesBitDepth(), 10);
  EXPECT_EQ(vps.getGeometryInformation().getGeometry2DBitDepth(), 8);
  EXPECT_EQ(vps.getOccupancyInformation().getOccupancy2DBitDepth(), 8);
  ASSERT_EQ(vps.getAttributeInformation().getAttributeCount(), 1u);
  EXPECT_EQ(vps.getAttributeInformation().getAttribute2DBitDepth(0), 8);
  EXPECT_EQ(vps.getProfileTierLevel().getProfileCodecGroupIdc(), 1);  // HEVC Main10 codec group

  ASSERT_EQ(syntax.getAtlasSequenceParameterSetList().size(), 1u);
  ASSERT_EQ(syntax.getAtlasFrameParameterSetList().size(), 1u);
  const AtlasSequenceParameterSetRbsp& asps = syntax.getAtlasSequenceParameterSetList()[0];
  EXPECT_EQ(asps.getFrameWidth(), 608);
  EXPECT_EQ(asps.getFrameHeight(), 608);
  // Patch positions and sizes count blocks, while the frame size counts samples, so the bounds
  // below need this factor. A log2 value of 4, for example, gives 16 samples, and a 608 frame is
  // then 38 blocks wide.
  const uint32_t blockSize = 1u << asps.getLog2PatchPackingBlockSize();

  ASSERT_EQ(syntax.getAtlasTileLayerList().size(), 4u);
  for (size_t layer = 0; layer < 4; ++layer) {
    const AtlasTileLayerRbsp& atl = syntax.getAtlasTileLayerList()[layer];
    EXPECT_EQ(atl.getHeader().getType(), static_cast<uint32_t>(I_TILE)) << layer;
    const AtlasTileDataUnit& data = atl.getTileDataUnit();
    EXPECT_GT(data.getPatchCount(), 20u) << layer;
    EXPECT_LT(data.getPatchCount(), 2000u) << layer;
    size_t intra = 0;
    for (size_t p = 0; p < data.getPatchCount(); ++p) {
      const PatchInformationData& pid = data.getPatchInformationData(p);
      // Skipped entries still count in getPatchCount(), which is why the share of intra patches is
      // checked after the loop.
      if (pid.getPatchMode() != I_INTRA) {
        continue;
      }
      ++intra;
      const PatchDataUnit& pdu = pid.getPatchDataUnit();
      // Sizes are those of the patch before its orientation: a swapped patch
      // (orientation 1) covers size Y x size X blocks of the canvas.
      const bool swapped = pdu.getOrientationIndex() == 1;
      // The stored sizes are one less than the real ones. With X minus 1 = 3 and Y minus 1 = 1, an
      // unswapped patch covers 4 x 2 blocks and a swapped one 2 x 4.
      const uint32_t width = 1u + (swapped ? pdu.get2dSizeYMinus1() : pdu.get2dSizeXMinus1());
      const uint32_t height = 1u + (swapped ? pdu.get2dSizeXMinus1() : pdu.get2dSizeYMinus1());
      // A patch may touch the frame edge: with 16-sample blocks, position 36 plus width 2 gives
      // exactly 608.
      EXPECT_LE((pdu.get2dPosX() + width) * blockSize, 608u) << layer << "/" << p;
      EXPECT_LE((pdu.get2dPosY() + height) * blockSize, 608u) << layer << "/" << p;
      EXPECT_LE(pdu.getProjectionId(), 5) << layer << "/" << p;
      EXPECT_LE(pdu.getOrientationIndex(), 1) << layer << "/" << p;
    }
    EXPECT_GT(intra, data.getPatchCount() / 2) << layer;
  }

  // Video records point into the buffer right after each unit's 4-byte header.
  ASSERT_EQ(syntax.getVideoBitstreams().size(), 3u);
  const int32_t keys[3] = {VIDEO_OCCUPANCY, VIDEO_GEOMETRY, VIDEO_ATTRIBUTE};
  for (uint32_t k = 0; k < 3; ++k) {
    const VideoBitstream& record = syntax.getVideoBitstreams()[k];
    EXPECT_EQ(record.getType(), keys[k]);
    // Units 0 and 1 are the parameter set and the atlas, so record k belongs to unit 2 + k.
    EXPECT_EQ(record.getSize(), parsed.units.getV3CUnit(2 + k).getSize() - 4);
    EXPECT_EQ(record.getData(), parsed.unitData(2 + k) + 4);
  }
}

}  // namespace
}  // namespace pcc
