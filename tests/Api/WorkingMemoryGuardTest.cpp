// Streams whose working memory once grew far beyond what their bytes and
// their points justify, decoded whole through the exported functions in a
// child process: geometry smoothing of a frame of boundary points on a grid
// too fine for a dense cell array (its memory within a few hundred bytes per
// input byte over the fixed allowance), and a group of many maps and frames
// whose map pictures piled up (its memory within the pictures of the frames
// in flight, as decoded, and the stored copies of the frames that run at
// once). Each decode must succeed with its points, and end within seconds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Bitstream/PCCSei.h"
#include "SeiWriter.h"
#include "SmallStreams.h"

namespace pcc::test {
namespace {

// An intra stream of square pictures (the atlas frame takes the same size)
// with one patch over the whole picture, of packing blocks of 16, whose
// occupancy is given per pixel; flat depths and colours.
struct StreamDesc {
  uint32_t size = 64;
  uint32_t frames = 1;
  uint32_t maps = 1;
  std::vector<std::vector<uint8_t>> essentialSeis{};
  uint16_t (*occupancy)(uint32_t x, uint32_t y) = [](uint32_t, uint32_t) -> uint16_t { return 1; };
};

SmallStream build(const StreamDesc& d) {
  const uint32_t size = d.size;
  const auto side = static_cast<uint16_t>(size);
  const auto blocks = static_cast<uint16_t>(size / 16);
  AtlasSequenceParameterSetRbsp asps = makeAsps(side, side);
  asps.setMapCount(static_cast<uint8_t>(d.maps));
  asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  TileLayerDesc layer{.type = I_TILE};
  layer.patches = {IntraPatch{.sizeXMinus1 = uint16_t(blocks - 1), .sizeYMinus1 = uint16_t(blocks - 1)}};
  const AtlasSubBitstream atlas = intraAtlas(asps, AfpsDesc{}, d.frames, layer, d.essentialSeis, 4);
  const VpsFields vps = vpsOf(FrameVideosDesc{.width = size, .height = size, .maps = d.maps});
  const uint32_t mapPictures = d.frames * d.maps;
  const HevcPicture occupancyPicture = pictureOf("yuv420p", size, size, [&d](int plane, uint32_t x, uint32_t y) {
    return plane == 0 ? d.occupancy(x, y) : uint16_t(128);
  });
  const VideoPictures occupancy{"yuv420p", size, size, HevcPictures(d.frames, occupancyPicture)};
  const VideoPictures gray{"yuv420p", size, size, flatPictures("yuv420p", size, size, mapPictures, {3, 128, 128})};
  const VideoPictures colour{"gbrp", size, size, flatPictures("gbrp", size, size, mapPictures, {60, 100, 140})};
  return smallStreamOf(vps, atlas,
                       {{.type = VideoUnit::OCCUPANCY, .video = occupancy},
                        {.type = VideoUnit::GEOMETRY, .video = gray},
                        {.type = VideoUnit::ATTRIBUTE, .video = colour}});
}

TEST(WorkingMemoryBounds, GeometrySmoothingOfBoundaryPointsOnAFineGridFollowsTheirCells) {
  // 1024 x 1024 pixels, every fourth row empty: each of the 786,432 points
  // lies next to an empty pixel, so each is a boundary point. A grid of 2 over
  // 10-bit coordinates has 512^3 cells, too many for a dense array: the cells
  // go into a table, which used to be reserved at 16 slots per boundary point
  // (250 MB here) where the points fill some 130,000 cells.
  StreamDesc d;
  d.size = 1024;
  d.occupancy = [](uint32_t, uint32_t y) -> uint16_t { return y % 4 == 3 ? 0 : 1; };
  const GeometrySmoothingInstance grid2{.gridSizeMinus2 = 0, .threshold = 0};
  d.essentialSeis.push_back(seiMessage(GEOMETRY_SMOOTHING, geometrySmoothingPayload({.instances = {grid2}})));
  const DecodeOutcome outcome = decodeWithinInputLimits(build(d));
  EXPECT_EQ(outcome.decodeResult, 0);
  EXPECT_EQ(outcome.frames, 1u);
  EXPECT_EQ(outcome.points, uint64_t(1024) * 768);
}

// A group of many maps and frames decoded with a number of threads, and the
// frames in flight its pictures may belong to at once.
struct MapPicturesCase {
  const char* name;
  uint32_t threads;
  // Frames whose pictures may be decoded and held at once (those in flight,
  // and the ones the videos decode ahead of them).
  uint32_t framesInFlight;
  // Frames that run at once, each with its stored copies.
  uint32_t framesAtOnce;
};

class MapPicturesOfManyFrames : public ::testing::TestWithParam<MapPicturesCase> {};

TEST_P(MapPicturesOfManyFrames, FollowTheFramesInFlight) {
  // 16 maps of 16 frames in one geometry and one attribute stream of 512 x
  // 512 pictures: 256 pictures each (8-bit 4:2:0 depths and 8-bit planar
  // colours, 4.5 bytes a pixel as decoded, 302 MB for every picture of the
  // group). The frames start as their pictures are decoded, the videos keep
  // only a few frames ahead of the oldest unfinished one, and each frame
  // gives its pictures back once built, so that what is held follows the
  // frames in flight, never the frames of the group; each running frame
  // stores its own copies (16-bit samples, 8 bytes a pixel), read by it
  // only. FFmpeg's own pictures (references, reordering, its frame threads)
  // count as two frames' more.
  const MapPicturesCase& c = GetParam();
  constexpr uint32_t SIZE = 512;
  constexpr uint32_t FRAMES = 16;
  constexpr uint32_t MAPS = 16;
  StreamDesc d;
  d.size = SIZE;
  d.frames = FRAMES;
  d.maps = MAPS;
  d.occupancy = [](uint32_t x, uint32_t y) -> uint16_t { return x < 16 && y < 16 ? 1 : 0; };
  const SmallStream stream = build(d);
  ASSERT_TRUE(stream.error.empty()) << stream.error;
  DecodeRequest request = stream.request();
  request.threads = c.threads;
  const size_t framePixels = size_t(MAPS) * SIZE * SIZE;
  const size_t heldBytes = size_t(c.framesInFlight + 2) * framePixels * 9 / 2;
  const size_t storedBytes = size_t(c.framesAtOnce) * framePixels * 8;
  BoundedRunLimits limits;
  limits.maxGrowthBytes = fixedMemoryAllowance() + heldBytes + storedBytes;
  limits.maxSeconds = 90.0;
  const DecodeOutcome outcome = decodeBounded(request, limits);
  EXPECT_TRUE(outcome.run.finished) << outcome.describe();
  EXPECT_LE(outcome.run.peakGrowthBytes, limits.maxGrowthBytes) << outcome.describe();
  EXPECT_EQ(outcome.decodeResult, 0) << outcome.describe();
  EXPECT_EQ(outcome.frames, FRAMES);
  EXPECT_GT(outcome.points, 0u);
}

// Without workers the calling thread decodes the videos between its frames,
// two frames ahead; with 3 workers the videos run on them (and join the
// frames once decoded) while up to 4 frames run, five frames ahead.
INSTANTIATE_TEST_SUITE_P(WorkingMemoryBounds, MapPicturesOfManyFrames,
                         ::testing::Values(MapPicturesCase{"one_thread", 1, 2, 1},
                                           MapPicturesCase{"three_workers", 3, 5, 4}),
                         [](const ::testing::TestParamInfo<MapPicturesCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace pcc::test
