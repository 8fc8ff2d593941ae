// Hostile streams against the bounds of reconstruction, decoded whole through
// the exported functions in a child process: pictures (64 x 64 unless a test
// says otherwise) coded losslessly, and atlas data whose counts would make
// reconstruction multiply points, buffers or comparisons beyond what the
// pictures carry (EOM associations that name one patch over and over, raw
// patches over the same pixels, border filtering of thousands of long patches
// or of tens of thousands of patches whose border boxes meet, more patches
// than the block-to-patch map names). Each decode must end with its expected
// result, its memory within a few hundred bytes per input byte over the
// fixed allowance, and its time within seconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Bitstream/PCCSei.h"
#include "SeiWriter.h"
#include "SmallStreams.h"

namespace pcc::test {
namespace {

constexpr uint32_t SIZE = 64;
constexpr uint16_t BLOCKS = SIZE / 16;  // patch packing blocks of 16 per side

// What a guard stream is made of: the side of its square pictures (the atlas
// frame takes the same size), the atlas parameter sets and one tile layer,
// essential SEI messages before it, the occupancy samples (precision 1), and
// which videos it carries.
struct StreamDesc {
  uint32_t size = SIZE;
  AtlasSequenceParameterSetRbsp asps = makeAsps(SIZE, SIZE);
  AfpsDesc afps{};
  TileLayerDesc layer{.type = I_TILE};
  std::vector<std::vector<uint8_t>> essentialSeis{};
  // The occupancy sample of pixel (x, y).
  uint16_t (*occupancy)(uint32_t x, uint32_t y) = [](uint32_t, uint32_t) -> uint16_t { return 1; };
  bool attributes = true;
  bool auxiliaryVideos = false;
};

SmallStream build(const StreamDesc& d) {
  const uint32_t size = d.size;
  const auto side = static_cast<uint16_t>(size);
  AtlasSequenceParameterSetRbsp asps = d.asps;
  asps.setFrameWidth(side);
  asps.setFrameHeight(side);
  // Tile layers of tens of thousands of patches pass 64 KB: 4-byte NAL sizes.
  const AtlasSubBitstream atlas = intraAtlas(asps, d.afps, 1, d.layer, d.essentialSeis, 4);
  const VpsFields vps = vpsOf(FrameVideosDesc{.width = size,
                                              .height = size,
                                              .auxiliary = d.auxiliaryVideos,
                                              .attributeBitDepth = uint8_t(d.attributes ? 8 : 0)});
  const VideoPictures occupancy{"yuv420p", size, size,
                                {pictureOf("yuv420p", size, size, [&d](int plane, uint32_t x, uint32_t y) {
                                  return plane == 0 ? d.occupancy(x, y) : uint16_t(128);
                                })}};
  const VideoPictures gray{"yuv420p", size, size, flatPictures("yuv420p", size, size, 1, {3, 128, 128})};
  const VideoPictures colour{"gbrp", size, size, flatPictures("gbrp", size, size, 1, {60, 100, 140})};
  std::vector<VideoUnit> videos{{.type = VideoUnit::OCCUPANCY, .video = occupancy},
                                {.type = VideoUnit::GEOMETRY, .video = gray}};
  if (d.attributes) {
    videos.push_back({.type = VideoUnit::ATTRIBUTE, .video = colour});
  }
  if (d.auxiliaryVideos) {
    videos.push_back({.type = VideoUnit::GEOMETRY, .auxiliary = true, .video = gray});
    if (d.attributes) {
      videos.push_back({.type = VideoUnit::ATTRIBUTE, .auxiliary = true, .video = colour});
    }
  }
  return smallStreamOf(vps, atlas, videos);
}

// One intra patch over the whole picture, seen along x from depth 0.
IntraPatch wholePicturePatch() {
  return IntraPatch{.sizeXMinus1 = BLOCKS - 1, .sizeYMinus1 = BLOCKS - 1};
}

// With one map and 16 fixed EOM bits, an occupancy sample of 1 is the code
// 0xFFFF: 16 EOM points at every pixel, listed for the pixel's patch.
AtlasSequenceParameterSetRbsp sixteenEomPointsPerPixel() {
  AtlasSequenceParameterSetRbsp asps = makeAsps(SIZE, SIZE);
  asps.setEomPatchEnabledFlag(1);
  asps.setEomFixBitCount(16);
  return asps;
}

TEST(ReconstructionBounds, EomAssociationsNamingOnePatchOverAndOverPlaceItsPointsOnce) {
  // 65,536 EOM points listed for patch 0, and an EOM patch that names patch 0
  // 20,000 times, each time for 0 points: every association used to place
  // the whole list again (1.3 billion points from 5 KB of atlas data).
  StreamDesc d;
  d.asps = sixteenEomPointsPerPixel();
  EomPatch eom{.entries = std::vector<EomPatch::Entry>(20000, {0, 0})};
  d.layer.patches = {wholePicturePatch(), eom};
  const DecodeOutcome outcome = decodeWithinInputLimits(build(d));
  EXPECT_EQ(outcome.decodeResult, 0);
  EXPECT_EQ(outcome.frames, 1u);
  EXPECT_EQ(outcome.points, uint64_t(SIZE) * SIZE);
}

TEST(ReconstructionBounds, EomCountsBeyondTheTilesPixelsFailTheGroup) {
  // Eight occupied pixels list 128 EOM points; the EOM patch counts a
  // million for them, more than the 4,096 pixels of the tile can carry.
  StreamDesc d;
  d.asps = sixteenEomPointsPerPixel();
  d.occupancy = [](uint32_t x, uint32_t y) -> uint16_t { return y == 0 && x < 8 ? 1 : 0; };
  d.layer.patches = {wholePicturePatch(), EomPatch{.entries = {{0, 1000000}}}};
  expectRefused(decodeWithinInputLimits(build(d)));
}

TEST(ReconstructionBounds, RawPatchesOverTheSamePixelsFailTheGroup) {
  // 16,384 raw patches of 4,096 points, each over the whole 64 x 64 area:
  // each one fits its area, together they would be 67 million points from
  // 12,288 pixel samples. In the map-0 picture, and in the auxiliary videos,
  // whose colour lists are filled before the geometry.
  for (const bool auxiliary : {false, true}) {
    SCOPED_TRACE(auxiliary ? "auxiliary videos" : "map-0 picture");
    StreamDesc d;
    d.asps.setRawPatchEnabledFlag(1);
    d.auxiliaryVideos = auxiliary;
    if (auxiliary) {
      d.asps.setAuxiliaryVideoEnabledFlag(1);
      d.afps.tiles.auxiliaryVideoTileRowWidth = 1;
      d.afps.tiles.auxiliaryVideoTileRowHeights = {1};
    }
    d.occupancy = [](uint32_t, uint32_t) -> uint16_t { return 0; };
    const RawPatch raw{.inAuxiliaryVideo = uint8_t(auxiliary ? 1 : 0),
                       .sizeXMinus1 = BLOCKS - 1,
                       .sizeYMinus1 = BLOCKS - 1,
                       .pointsMinus1 = SIZE * SIZE - 1};
    d.layer.patches.assign(16384, raw);
    expectRefused(decodeWithinInputLimits(build(d)));
  }
}

// An occupancy synthesis message that turns patch border filtering on: two
// passes, filter size 4, neighbour depths within 4.
std::vector<uint8_t> borderFilteringSei() {
  const OccupancySynthesisInstance filtering{
      .index = 0, .methodType = 1, .log2ThresholdMinus1 = 1, .passesCountMinus1 = 1, .filterSizeMinus1 = 3};
  return seiMessage(OCCUPANCY_SYNTHESIS, occupancySynthesisPayload({.instances = {filtering}}));
}

TEST(ReconstructionBounds, BorderFilteringOfManyLongPatchesKeepsOnePatchsBuffers) {
  // A 1024 x 1024 frame of one-sample packing blocks under 16 layers of
  // patches one pixel wide and a column high (16,384 patches: their areas are
  // as large as patch building lets them be, 16 times the tile), whose last
  // layer owns the occupied top 64 rows. Buffers kept for every patch at once,
  // each its whole patch and margin, take 870 MB here (17 x 1040 entries of 3
  // bytes a patch); the filter holds one patch's, and writes and clears only
  // the pixels it owns.
  StreamDesc d;
  d.size = 1024;
  d.asps.setLog2PatchPackingBlockSize(0);
  d.essentialSeis.push_back(borderFilteringSei());
  d.occupancy = [](uint32_t, uint32_t y) -> uint16_t { return y < 64 ? 1 : 0; };
  for (uint32_t k = 0; k < 16 * 1024; ++k) {
    const auto column = static_cast<uint16_t>(k % 1024);
    d.layer.patches.push_back(IntraPatch{.posX = column, .sizeYMinus1 = 1023, .offsetU = column});
  }
  const DecodeOutcome outcome = decodeWithinInputLimits(build(d));
  EXPECT_EQ(outcome.decodeResult, 0);
  EXPECT_EQ(outcome.frames, 1u);
  // No column's border box meets another's: each keeps its pixels.
  EXPECT_EQ(outcome.points, uint64_t(1024) * 64);
}

// 65,535 patches of one pixel each in a 256 x 256 frame of one-sample packing
// blocks, all with border points. Apart in 3-D, each patch's border box meets
// no other: found through the tree of boxes, that costs a few dozen steps a
// patch, where testing every pair of patches took 4.3 billion box tests. All
// at the same 3-D point, every box meets every other: each refinement would
// visit the points of 65,534 patches, and the filter refuses the tile before
// the first. (A lone pixel has no 4-neighbour in its patch, so filtering
// removes every one.)
TEST(ReconstructionBounds, BorderFilteringOfTensOfThousandsOfPatchesIsBounded) {
  struct Case {
    const char* name;
    bool samePoint;
    int32_t result;
    uint32_t frames;
  };
  for (const Case& c : {Case{"apart", false, 0, 1}, Case{"at one point", true, 1, 0}}) {
    SCOPED_TRACE(c.name);
    StreamDesc d;
    d.size = 256;
    d.asps.setLog2PatchPackingBlockSize(0);
    d.essentialSeis.push_back(borderFilteringSei());
    for (uint32_t k = 0; k < UINT16_MAX; ++k) {
      const auto x = static_cast<uint16_t>(k % 256);
      const auto y = static_cast<uint16_t>(k / 256);
      d.layer.patches.push_back(IntraPatch{.posX = x,
                                           .posY = y,
                                           .offsetU = c.samePoint ? 0u : x,
                                           .offsetV = c.samePoint ? 0u : y});
    }
    const DecodeOutcome outcome = decodeWithinInputLimits(build(d));
    EXPECT_EQ(outcome.decodeResult, c.result);
    EXPECT_EQ(outcome.frames, c.frames);
    EXPECT_EQ(outcome.points, 0u);
  }
}

TEST(ReconstructionBounds, MorePatchesThanTheBlockMapNamesFailTheGroup) {
  // Patch 65,536 would be entry 0 of the 16-bit block-to-patch map, which
  // stands for no patch: the frame came out of a wrapped map with a result
  // of 0.
  StreamDesc d;
  d.layer.patches.assign(size_t(UINT16_MAX) + 1, wholePicturePatch());
  expectRefused(decodeWithinInputLimits(build(d)));
}

}  // namespace
}  // namespace pcc::test
