// The decoding and tile contexts' operations off the decoding path: the
// digest members, the occupancy video on its own, the one-layer PLR reset
// and the patch listings.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "Common/PCCDecodingContext.h"
#include "Common/PCCTileContext.h"

namespace pcc {
namespace {

// Flushing first keeps text still buffered from earlier code out of the captured string.
// GoogleTest allows one stdout capture at a time, so the action must not start a capture of its
// own.
std::string captured(const std::function<void()>& action) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  return testing::internal::GetCapturedStdout();
}

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PCCDecodingContextDigests, MembersGiveTheFreeDigests) {
  const PCCDecodingContext context;
  const std::vector<uint8_t> digits = bytesOf("123456789");
  const std::vector<uint8_t> abc = bytesOf("abc");
  // This CRC does not start from zero: with no bytes at all it gives 0x1D0F, and a null pointer is
  // accepted along with the zero length.
  EXPECT_EQ(context.computeCrc16(digits.data(), digits.size()), 0xE5CC);
  EXPECT_EQ(context.computeCrc16(nullptr, 0), 0x1D0F);
  // The plain byte sum would be 0x61 + 0x62 + 0x63 = 0x126. XORing each byte with its index before
  // adding gives 0x61 + 0x63 + 0x61 = 0x125, so the order of the bytes counts.
  EXPECT_EQ(context.computeChecksum(abc.data(), abc.size()), 0x125u);
  EXPECT_EQ(context.computeMd5(abc.data(), abc.size()),
            (std::vector<uint8_t>{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d, 0x28,
                                  0xe1, 0x7f, 0x72}));
}

TEST(PCCDecodingContextOccupancy, AllocatesOnePlaneFrames) {
  PCCDecodingContext context;
  ASSERT_TRUE(context.allocateOccupancyVideo(3, 16, 8));
  PCCVideoOccupancy& video = context.getOccupancyVideo();
  EXPECT_EQ(video.getNumFrames(), 3u);
  EXPECT_EQ(video.getColorFormat(), COLOR_FORMAT_YUV400);
  EXPECT_EQ(video.getFrame(2).getWidth(), 16);
  EXPECT_EQ(video.getFrame(2).getHeight(), 8);
  // The last sample of the last frame is writable (ASan sees the block).
  video.getFrame(2).m_planes[0][16 * 8 - 1] = 1;
}

TEST(PCCDecodingContextOccupancy, RefusesNegativeAndOversizedRequests) {
  PCCDecodingContext context;
  // A valid allocation comes first, so that the loop can show that a refused request leaves these
  // two frames in place.
  ASSERT_TRUE(context.allocateOccupancyVideo(2, 4, 4));
  for (const auto& [frames, width, height] :
       std::vector<std::tuple<int32_t, int32_t, int32_t>>{{-1, 4, 4}, {1, -4, 4}, {1, 4, -1}}) {
    EXPECT_FALSE(context.allocateOccupancyVideo(frames, width, height)) << frames << " " << width << " " << height;
    EXPECT_EQ(context.getOccupancyVideo().getNumFrames(), 2u);
  }
  // 70000 is past the 65535 samples a side may have. This refusal is reported on stdout, and the
  // exact text is part of the check.
  const std::string out = captured([&] { EXPECT_FALSE(context.allocateOccupancyVideo(1, 70000, 4)); });
  EXPECT_EQ(out, "ERROR: video memory allocation failure!\n");
}

// A patch of sizeU0 x sizeV0 blocks with a patch-level PLR mode.
PCCPatch plrPatch(uint16_t sizeU0, uint16_t sizeV0) {
  PCCPatch patch;
  patch.setSizeU0(sizeU0);
  patch.setSizeV0(sizeV0);
  // Level and mode both start nonzero, so expectOneLayer can pass only if the reset really wrote
  // them.
  patch.getPlrLevel() = 1;
  patch.setPlrMode(5);
  return patch;
}

// Reads the mode of every block, not just one for the patch, so the reset has to leave a mode for
// all sizeU0 x sizeV0 positions.
void expectOneLayer(const PCCPatch& patch) {
  EXPECT_EQ(patch.getPlrLevel(), 0);
  for (uint32_t v = 0; v < patch.getSizeV0(); ++v) {
    for (uint32_t u = 0; u < patch.getSizeU0(); ++u) {
      EXPECT_EQ(patch.getPlrMode(u, v), 0) << u << "," << v;
    }
  }
}

TEST(PCCContextAllocOneLayerData, ResetsEveryRegularPatchOfEveryTile) {
  PCCDecodingContext context;
  ASSERT_TRUE(context.initAtlasFrameContexts(2));
  // The tile counts come before the getTile calls, which need the tiles to exist. Tile 0 of the
  // second frame gets no patches, so the reset also has to pass over an empty tile.
  context.getAtlasFrameContext(0).setNumTilesInAtlasFrame(1);
  context.getAtlasFrameContext(1).setNumTilesInAtlasFrame(2);
  PCCTileContext& single = context.getAtlasFrameContext(0).getTile(0);
  PCCTileContext& second = context.getAtlasFrameContext(1).getTile(1);
  single.getPatches() = {plrPatch(2, 3), plrPatch(1, 1)};
  second.getPatches() = {plrPatch(4, 2)};
  // Raw and EOM patches have no part in the reset; their contents are set here and must come out
  // unchanged below.
  second.getRawPointsPatches().resize(1);
  second.getRawPointsPatch(0).setNumberOfRawPoints(7);
  second.getEomPatches().resize(1);
  second.getEomPatch(0).resizeAssociatedPatches(2);

  const std::string out = captured([&] { context.allocOneLayerData(); });
  // The line is printed once per call, not once per frame, tile or patch.
  EXPECT_EQ(out, "Alloc One layer data for PLR \n");
  expectOneLayer(single.getPatch(0));
  expectOneLayer(single.getPatch(1));
  expectOneLayer(second.getPatch(0));
  EXPECT_EQ(second.getRawPointsPatch(0).getNumberOfRawPoints(), 7u);
  EXPECT_EQ(second.getEomPatch(0).m_associatedPatches.size(), 2u);
  // Block modes can be set again once the lists exist.
  second.getPatch(0).setPlrMode(3, 1, 9);
  // Block (3, 1) is the last of the 4 x 2 patch, so this reaches the eighth and final entry of the
  // list.
  EXPECT_EQ(second.getPatch(0).getPlrMode(3, 1), 9);
}

TEST(PCCContextAllocOneLayerData, PrintsEvenWithoutFrames) {
  PCCDecodingContext context;
  EXPECT_EQ(captured([&] { context.allocOneLayerData(); }), "Alloc One layer data for PLR \n");
}

TEST(PCCTileContextPrint, EmptyTilePrintsOnlyTheCount) {
  const PCCTileContext tile;
  // The count has no line break after it, so the first patch of a filled tile continues on the
  // same line.
  EXPECT_EQ(captured([&] { tile.printPatches(); }), "Patch    0:");
  EXPECT_EQ(captured([&] { tile.printPatchesWithOrientation(); }), "Patch    0:");
}

TEST(PCCTileContextPrint, ListsEachRegularPatchWithItsLine) {
  PCCTileContext tile;
  PCCPatch patch;
  patch.setPatchIndex(7);
  patch.setU0(1);
  patch.setV0(2);
  patch.setSizeU0(3);
  patch.setSizeV0(4);
  patch.setU1(5);
  patch.setV1(6);
  patch.setD1(8);
  patch.setSizeD(9);
  patch.setPatchOrientation(2);
  // The default patch shows that unset fields print as 0. The second one sits at position 1 but
  // has index 7, which keeps the two numbers of a line apart.
  tile.getPatches() = {PCCPatch{}, patch};
  tile.getRawPointsPatches().resize(3);  // not listed

  EXPECT_EQ(captured([&] { tile.printPatches(); }),
            "Patch    2:"
            "  Patch[   0]: Patch[  0] uv0 =    0    0 /    0    0 uvd1 =    0    0    0 /    0 \n"
            "  Patch[   1]: Patch[  7] uv0 =    1    2 /    3    4 uvd1 =    5    6    8 /    9 \n");
  // This listing drops the patch index and the size in D and adds the orientation.
  EXPECT_EQ(captured([&] { tile.printPatchesWithOrientation(); }),
            "Patch    2:"
            "  Patch[   0]: Patch uv0 =    0    0 /    0    0 uvd1 =    0    0    0 orientation =    0 \n"
            "  Patch[   1]: Patch uv0 =    1    2 /    3    4 uvd1 =    5    6    8 orientation =    2 \n");
}

}  // namespace
}  // namespace pcc
