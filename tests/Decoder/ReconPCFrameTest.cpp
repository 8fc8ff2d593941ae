// Whole frames through reconstructFrame, from hand-filled pictures: one tile
// with one patch, two patches of other orientations and projection axes, two
// tiles; positions, point order and colours computed here from the patch
// definitions; the colour output buffer for R'G'B' 8 and 10 bits, Y'CbCr and
// no attributes; frames whose pictures do not fit; pictures read in place.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BoundedRun.h"
#include "ReconPCFixture.h"

namespace pcc {
namespace {

using test::makePatch;
using test::ReconFrame;
using P3 = PCCVec3<int16_t>;
using C3 = PCCVec3<uint16_t>;

struct Expected {
  std::vector<P3> positions;
  std::vector<C3> colors;
};

// Test pictures: occupancy, depths and colours that differ from pixel to pixel.
bool occupiedAt(uint32_t x, uint32_t y) { return (x * 3 + y) % 4 != 0; }
uint16_t depth0At(uint32_t x, uint32_t y) { return uint16_t((x + 2 * y) % 9); }
uint16_t depth1At(uint32_t x, uint32_t y) { return uint16_t((x * y) % 4); }
C3 colorAt(uint32_t map, uint32_t x, uint32_t y) {
  return C3(uint16_t(x * 7), uint16_t(y * 11), uint16_t(map * 100 + 1));
}

void paint(ReconFrame& f) {
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      f.occ(x, y) = occupiedAt(x, y) ? 1 : 0;
      f.depth(0, x, y) = depth0At(x, y);
      f.depth(1, x, y) = depth1At(x, y);
      for (uint32_t m = 0; m < 2; ++m) {
        const C3 c = colorAt(m, x, y);
        f.setColor(m, x, y, c[0], c[1], c[2]);
      }
    }
  }
}

// What a patch of the given placement gives, map 1 delta-coded, duplicates
// kept: two points per occupied pixel, blocks row by row, pixels row by row.
struct PatchDef {
  uint32_t u0, v0, sizeU0, sizeV0;  // blocks of 4
  uint8_t normal, tangent, bitangent, mode, orientation;
  int32_t u1, v1, d1;
};

void expectPatch(const PatchDef& p, uint32_t tileX, Expected& e) {
  for (uint32_t v0 = 0; v0 < p.sizeV0; ++v0) {
    for (uint32_t u0 = 0; u0 < p.sizeU0; ++u0) {
      for (uint32_t dv = 0; dv < 4; ++dv) {
        for (uint32_t du = 0; du < 4; ++du) {
          const uint32_t uu = u0 * 4 + du;
          const uint32_t vv = v0 * 4 + dv;
          // Orientation 0 keeps (u, v); orientation 1 exchanges them.
          const uint32_t x = tileX + p.u0 * 4 + (p.orientation == 0 ? uu : vv);
          const uint32_t y = p.v0 * 4 + (p.orientation == 0 ? vv : uu);
          if (!occupiedAt(x, y)) continue;
          const int32_t sign = p.mode == 0 ? 1 : -1;
          P3 point;
          point[p.normal] = int16_t(p.d1 + sign * depth0At(x, y));
          point[p.tangent] = int16_t(uu + p.u1);
          point[p.bitangent] = int16_t(vv + p.v1);
          P3 second = point;
          second[p.normal] = int16_t(point[p.normal] + sign * depth1At(x, y));
          e.positions.push_back(point);
          e.colors.push_back(colorAt(0, x, y));
          e.positions.push_back(second);
          e.colors.push_back(colorAt(1, x, y));
        }
      }
    }
  }
}

PCCPatch patchOf(const PatchDef& p) {
  return makePatch(uint16_t(p.u0), uint16_t(p.v0), uint16_t(p.sizeU0), uint16_t(p.sizeV0), 2, p.normal, p.tangent,
                   p.bitangent, p.mode, p.orientation, uint32_t(p.u1), uint32_t(p.v1), uint32_t(p.d1));
}

void expectFrame(const ReconFrame& f, const Expected& e) {
  ASSERT_EQ(f.points.getPointCount(), e.positions.size());
  for (size_t i = 0; i < e.positions.size(); ++i) {
    ASSERT_EQ(f.points.getPosition(i), e.positions[i]) << i;
    ASSERT_EQ(f.points.getColor16bits(i), e.colors[i]) << i;
  }
  // 8-bit R'G'B': three bytes per point, the low bytes.
  ASSERT_EQ(f.points.getColorBitDepth(), 8u);
  ASSERT_EQ(f.points.getColorBufferSize(), 3 * e.positions.size());
  const uint8_t* buffer = f.points.getColorBuffer();
  for (size_t i = 0; i < e.colors.size(); ++i) {
    for (size_t c = 0; c < 3; ++c) ASSERT_EQ(buffer[3 * i + c], uint8_t(e.colors[i][c])) << i;
  }
  EXPECT_EQ(f.points.getGeometryBitDepth(), 10u);
}

const PatchDef PATCH_A{1, 1, 3, 2, 0, 2, 1, 0, 0, 5, 6, 7};
// Normal z, tangent x, bitangent y, depth counting down, turned (orientation
// 1): two blocks along u become two canvas blocks down the first column.
const PatchDef PATCH_B{0, 0, 2, 1, 2, 0, 1, 1, 1, 9, 3, 200};

TEST(ReconPCFrame, OneTileOnePatch) {
  // With several attributes the points are coloured once, from attribute
  // 0's videos: one progress line, and only attribute 0's running index moves.
  for (const uint8_t attributes : {1, 2, 3}) {
    SCOPED_TRACE(testing::Message() << int(attributes) << " attributes");
    ReconFrame f(24, 16, 2, 2);
    paint(f);
    f.params.m_attributeCount = attributes;
    f.tile().getPatches().push_back(patchOf(PATCH_A));
    testing::internal::CaptureStdout();
    const int32_t result = f.reconstruct();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, 0);
    const std::string line = "start colorPointCloud attIdx = 0 / " + std::to_string(attributes) + " ] \n";
    const size_t at = out.find("start colorPointCloud");
    EXPECT_EQ(out.compare(at == std::string::npos ? 0 : at, line.size(), line), 0) << out;
    EXPECT_EQ(out.find("start colorPointCloud", at + 1), std::string::npos) << out;
    Expected e;
    expectPatch(PATCH_A, 0, e);
    expectFrame(f, e);
    EXPECT_EQ(f.recon.getNextPointIndex(0), e.positions.size());
    for (uint8_t a = 1; a < attributes; ++a) EXPECT_EQ(f.recon.getNextPointIndex(a), 0u);
    EXPECT_EQ(f.tile().getTotalNumberOfRegularPoints(), e.positions.size());
    for (const auto& pair : f.points.getTilePatchIndexes()) EXPECT_EQ(pair, (PCCPointSet::TilePatchIndex{0, 0}));
  }
}

// Made for the hand-out only, a frame has the same points and colours; it
// has no (tile, patch) pairs unless a smoother, which reads them, runs.
TEST(ReconPCFrame, HandOutOnlyMakesPairsOnlyForTheSmoothers) {
  for (const bool smoothing : {false, true}) {
    SCOPED_TRACE(smoothing ? "with smoothing" : "without smoothing");
    ReconFrame f(24, 16, 2, 2);
    paint(f);
    f.tile().getPatches().push_back(patchOf(PATCH_A));
    f.frameParams.m_geometrySeiPresent = smoothing;
    f.frameParams.m_attributeSmoothingPresent = smoothing;
    ASSERT_EQ(f.reconstruct(), 0);
    const PCCPointSet::Positions positions = f.points.getPositions();
    const std::vector<C3> colours = f.points.getColors16bits();
    f.points.clear();
    f.recon.resetScratch();
    f.handOutOnly = true;
    ASSERT_EQ(f.reconstruct(), 0);
    EXPECT_EQ(f.points.getPositions(), positions);
    EXPECT_EQ(f.points.getColors16bits(), colours);
    EXPECT_EQ(f.points.getWithTilePatchIndexes(), smoothing);
    EXPECT_EQ(f.points.getTilePatchIndexes().size(), smoothing ? positions.size() : 0u);
    // The tile's map is emptied once the tile is coloured.
    EXPECT_TRUE(f.tile().getOccupancyMap().empty());
  }
}

TEST(ReconPCFrame, TwoPatchesOfOtherOrientationsAndAxes) {
  ReconFrame f(24, 16, 2, 2);
  paint(f);
  f.tile().getPatches().push_back(patchOf(PATCH_A));
  f.tile().getPatches().push_back(patchOf(PATCH_B));
  ASSERT_EQ(f.reconstruct(), 0);
  Expected e;
  expectPatch(PATCH_A, 0, e);
  const size_t firstOfB = e.positions.size();
  expectPatch(PATCH_B, 0, e);
  expectFrame(f, e);
  EXPECT_EQ(f.points.getPatchIndex(firstOfB - 1), 0);
  EXPECT_EQ(f.points.getPatchIndex(firstOfB), 1);
}

// Two tiles side by side, one patch each.
const PatchDef IN_TILE_0{0, 1, 2, 2, 0, 2, 1, 0, 0, 1, 2, 3};
const PatchDef IN_TILE_1{1, 0, 2, 1, 2, 0, 1, 1, 1, 9, 3, 200};
void splitIntoTwoTiles(ReconFrame& f) {
  f.splitColumns({12, 12});
  f.tile(0).getPatches().push_back(patchOf(IN_TILE_0));
  f.tile(1).getPatches().push_back(patchOf(IN_TILE_1));
}

TEST(ReconPCFrame, TwoTilesInTileOrderEachFromItsOwnArea) {
  ReconFrame f(24, 16, 2, 2);
  paint(f);
  splitIntoTwoTiles(f);
  const PatchDef& inTile0 = IN_TILE_0;
  const PatchDef& inTile1 = IN_TILE_1;
  ASSERT_EQ(f.reconstruct(), 0);
  Expected e;
  expectPatch(inTile0, 0, e);
  const size_t firstOfTile1 = e.positions.size();
  expectPatch(inTile1, 12, e);
  expectFrame(f, e);
  EXPECT_EQ(f.recon.getNextPointIndex(0), e.positions.size());
  EXPECT_EQ(f.points.getTilePatchIndexes()[firstOfTile1 - 1], (PCCPointSet::TilePatchIndex{0, 0}));
  EXPECT_EQ(f.points.getTilePatchIndexes()[firstOfTile1], (PCCPointSet::TilePatchIndex{1, 0}));

  // The same object, scratch reset, gives the same frame again.
  f.recon.resetScratch();
  f.points.clear();
  ASSERT_EQ(f.reconstruct(), 0);
  expectFrame(f, e);
}

TEST(ReconPCFrame, RawPointsOfATileReadItsOwnAuxiliaryStrip) {
  ReconFrame f(16, 8, 1, 2);
  f.params.m_attributeCount = 0;
  f.params.m_rawPatchEnabled = true;
  f.splitColumns({8, 8});
  f.atlas.resizeAuxTileLeftTopYs(2, 0);
  f.atlas.setAuxTileLeftTopY(1, 4);
  f.tile(1).setUseAuxVideo(true);
  f.tile(1).getRawPointsPatches().push_back(test::makeRawPatch(0, 0, 1, 1, 1));
  ASSERT_TRUE(f.auxGeometry.allocateFrames(1, 4, 8, COLOR_FORMAT_YUV400));
  uint16_t* aux = f.auxGeometry.getFrame(0).m_planes[0];
  for (uint32_t i = 0; i < 32; ++i) aux[i] = uint16_t(i);
  ASSERT_EQ(f.reconstruct(), 0);
  ASSERT_EQ(f.points.getPointCount(), 1u);
  // X, Y and Z are samples 0, 1 and 2 of the strip that starts at row 4.
  EXPECT_EQ(f.points.getPosition(0), P3(16, 17, 18));
  EXPECT_EQ(f.points.getTilePatchIndexes()[0], (PCCPointSet::TilePatchIndex{1, 0}));
}

struct OutputCase {
  PCCVideoColorFormat format;
  uint8_t bitDepth;
  C3 sample;
  std::vector<uint8_t> bytes;
  uint32_t bufferDepth;
};

class ColourOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(ColourOutput, Buffer) {
  const OutputCase c = GetParam();
  ReconFrame f(8, 8, 1, 2, c.format, c.bitDepth);
  f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
  f.occ(1, 1) = 1;
  f.setColor(0, 1, 1, c.sample[0], c.sample[1], c.sample[2]);
  ASSERT_EQ(f.reconstruct(), 0);
  ASSERT_EQ(f.points.getPointCount(), 1u);
  EXPECT_EQ(f.points.getColorBitDepth(), c.bufferDepth);
  ASSERT_EQ(f.points.getColorBufferSize(), c.bytes.size());
  EXPECT_EQ(std::vector<uint8_t>(f.points.getColorBuffer(), f.points.getColorBuffer() + c.bytes.size()), c.bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ColourOutput,
    ::testing::Values(OutputCase{COLOR_FORMAT_RGB444, 8, C3(0x0134, 0x56, 0xFF), {0x34, 0x56, 0xFF}, 8},
                      OutputCase{COLOR_FORMAT_RGB444, 10, C3(1023, 512, 3), {0xFF, 0x03, 0x00, 0x02, 0x03, 0x00}, 10},
                      // Y'CbCr of any depth, MSB-aligned: converted to 8-bit R'G'B'.
                      OutputCase{COLOR_FORMAT_YUV444, 10, C3(32768, 32768, 32768), {128, 128, 128}, 8},
                      OutputCase{COLOR_FORMAT_YUV444, 10, C3(32768, 32768, 0), {0, 187, 128}, 8},
                      OutputCase{COLOR_FORMAT_YUV444, 10, C3(32768, 0, 32768), {128, 151, 0}, 8}));

TEST(ReconPCFrame, NoAttributesOrNoPointsGiveNoColourBuffer) {
  {
    ReconFrame f(8, 8, 1, 2);
    f.params.m_attributeCount = 0;
    f.params.m_attributeBitDepth = 0;
    f.attributes.clear();
    f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
    f.occ(1, 1) = 1;
    ASSERT_EQ(f.reconstruct(), 0);
    EXPECT_EQ(f.points.getPointCount(), 1u);
    EXPECT_FALSE(f.points.getWithColors());
    EXPECT_EQ(f.points.getColorBuffer(), nullptr);
  }
  {
    ReconFrame f(8, 8, 1, 2);
    f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
    ASSERT_EQ(f.reconstruct(), 0);
    EXPECT_EQ(f.points.getPointCount(), 0u);
    EXPECT_EQ(f.points.getColorBuffer(), nullptr);
    EXPECT_EQ(f.points.getColorBitDepth(), 0u);
  }
}

TEST(ReconPCFrame, PicturesThatDoNotFitFailTheFrame) {
  {
    ReconFrame f(8, 8, 1, 2);
    ASSERT_TRUE(f.occupancy.allocateFrames(1, 4, 8, COLOR_FORMAT_YUV400));
    EXPECT_EQ(f.reconstruct(), 1);
    EXPECT_TRUE(f.recon.hadFailure());
    // The next frame starts clean, and one whose pictures fit succeeds.
    {
      const ReconPC::FrameScope scope(f.recon, f.job());
      EXPECT_FALSE(f.recon.hadFailure());
    }
    ASSERT_TRUE(f.occupancy.allocateFrames(1, 8, 8, COLOR_FORMAT_YUV400));
    f.clearPictures();
    f.points.clear();
    EXPECT_EQ(f.reconstruct(), 0);
    EXPECT_FALSE(f.recon.hadFailure());
  }
  {
    ReconFrame f(8, 8, 1, 2);
    f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
    f.occ(1, 1) = 1;
    f.attributes.clear();
    EXPECT_EQ(f.reconstruct(), 1);
  }
  {
    ReconFrame f(8, 8, 1, 2);
    f.params.m_geometry3dBitDepth = 0;
    EXPECT_EQ(f.reconstruct(), 1);
  }
  {
    // A patch of 65535 x 65535 blocks fails before any of its blocks is visited.
    ReconFrame f(8, 8, 1, 2);
    PCCPatch patch = makePatch(0, 0, 1, 1, 2, 0, 2, 1);
    patch.setSizeU0(UINT16_MAX);
    patch.setSizeV0(UINT16_MAX);
    f.tile().getPatches().push_back(patch);
    EXPECT_EQ(f.reconstruct(), 1);
  }
}

// Patches of another block size than the tile's grid fail the frame before
// the block-to-patch map is built: the map searched each of their blocks
// pixel by pixel, a grid block's worth. 65,535 one-sample patches over a grid
// of 128-sample blocks took a billion pixel lookups; the frame now fails in a
// moment. Run in a child under a time limit.
TEST(ReconPCFrame, PatchesOfAnotherBlockSizeFailBeforeTheBlockMap) {
  const test::BoundedRunResult run = test::runBounded(
      [] {
        ReconFrame f(256, 256, 1, 7);
        f.tile().getPatches().assign(UINT16_MAX, makePatch(0, 0, 1, 1, 0, 0, 2, 1));
        test::ChildReport report;
        report.values[0] = f.reconstruct();
        return report;
      },
      {.maxGrowthBytes = size_t(256) << 20, .maxSeconds = 5.0});
  ASSERT_TRUE(run.finished) << run.describe();
  EXPECT_EQ(run.report.values[0], 1);
}

// Pictures held by the video decoder, read in place: 8-bit planes with rows
// wider than the picture, holding the stored samples (colours shifted down):
// chroma up-sampled, as the plain colour ways read it, and the 4:2:0 planes
// it comes from, which the points coloured as they are made read.
struct HeldPictures {
  explicit HeldPictures(size_t depth = 0, size_t luma = 0, size_t chroma = 0)
      : depthStride(depth), lumaStride(luma), chromaStride(chroma) {}
  size_t depthStride;
  size_t lumaStride;
  size_t chromaStride;
  std::vector<uint8_t> depths[2];
  std::vector<uint8_t> luma[2];
  std::vector<uint8_t> chroma[2][2];
  std::vector<uint8_t> chroma420[2][2];
  // 0: half the chroma stride, and 5 more.
  size_t chroma420Stride = 0;
};

// The 4:2:0 chroma of the held-picture cases: sample (j, k) of plane p of
// map m, of a picture of the given width.
uint8_t sourceChromaAt(uint32_t map, uint32_t plane, uint32_t j, uint32_t k) {
  return uint8_t((j * 37 + k * 91 + plane * 50 + map * 120 + (j * k) % 13 * 9) % 256);
}

// Sample (x, y) of that chroma up-sampled to a width x height picture.
uint16_t upsampledChromaAt(uint32_t map, uint32_t plane, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  const uint32_t columns = width / 2;
  const uint32_t rows = height / 2;
  std::vector<uint8_t> source(size_t(columns) * rows);
  for (uint32_t k = 0; k < rows; ++k) {
    for (uint32_t j = 0; j < columns; ++j) source[size_t(k) * columns + j] = sourceChromaAt(map, plane, j, k);
  }
  return chroma420At(Chroma420Plane{source.data(), columns, columns, rows}, x, y);
}

void holdPictures(ReconFrame& f, uint32_t maps, HeldPictures& held) {
  if (held.chroma420Stride == 0) held.chroma420Stride = held.chromaStride / 2 + 5;
  for (uint32_t m = 0; m < maps; ++m) {
    held.depths[m].assign(held.depthStride * f.height, 0xEE);
    held.luma[m].assign(held.lumaStride * f.height, 0xEE);
    held.chroma[m][0].assign(held.chromaStride * f.height, 0xEE);
    held.chroma[m][1].assign(held.chromaStride * f.height, 0xEE);
    for (uint32_t p = 0; p < 2; ++p) {
      held.chroma420[m][p].assign(held.chroma420Stride * (f.height / 2), 0xEE);
      for (uint32_t k = 0; k < f.height / 2; ++k) {
        for (uint32_t j = 0; j < f.width / 2; ++j) {
          held.chroma420[m][p][k * held.chroma420Stride + j] = sourceChromaAt(m, p, j, k);
        }
      }
    }
    const PCCVideoFrame<uint16_t>& colours = f.attributes[0]->getFrame(m);
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        const size_t i = size_t(y) * f.width + x;
        held.depths[m][y * held.depthStride + x] = uint8_t(f.depth(m, x, y));
        held.luma[m][y * held.lumaStride + x] = uint8_t(colours.m_planes[0][i] >> 8);
        held.chroma[m][0][y * held.chromaStride + x] = uint8_t(colours.m_planes[1][i] >> 8);
        held.chroma[m][1][y * held.chromaStride + x] = uint8_t(colours.m_planes[2][i] >> 8);
      }
    }
  }
}

// The frame with views of held pictures for the depths and colours of maps 0
// to count - 1 and of the stored pictures for the others, as the video stage
// gives them; with coloursWithPoints the plan colours the points as the
// kernel makes them.
int32_t reconstructHeld(ReconFrame& f, const HeldPictures& held, uint32_t depthCount, uint32_t colourCount,
                        bool coloursWithPoints = false) {
  f.points.clear();
  f.recon.resetScratch();
  f.frameParams.m_pSequenceParams = &f.params;
  PCCFramePlan plan;
  plan.make(f.params, nullptr, coloursWithPoints);
  plan.m_postProcess = f.frameParams;
  PCCFramePictures pictures;
  pictures.viewStoredDepths(plan, 0, f.geometry);
  pictures.viewStoredColours(plan, 0, f.attributes);
  if (depthCount != 0) pictures.m_depthCount = depthCount;
  if (colourCount != 0) pictures.m_colourCount = colourCount;
  for (uint32_t m = 0; m < depthCount; ++m) {
    pictures.m_depths[m] = PlaneView::held8(held.depths[m].data(), held.depthStride, f.width, f.height, 0);
  }
  for (uint32_t m = 0; m < colourCount; ++m) {
    pictures.m_colours[m][0] = PlaneView::held8(held.luma[m].data(), held.lumaStride, f.width, f.height, 8);
    for (uint32_t p = 0; p < 2; ++p) {
      pictures.m_colours[m][p + 1] =
          coloursWithPoints
              ? PlaneView::held420(held.chroma420[m][p].data(), held.chroma420Stride, f.width, f.height, 8)
              : PlaneView::held8(held.chroma[m][p].data(), held.chromaStride, f.width, f.height, 8);
    }
  }
  f.scope.reset();
  ReconFrameJob job = f.job();
  job.plan = &plan;
  job.pictures = &pictures;
  const int32_t result = f.recon.reconstructFrame(job, f.points, f.atlas, f.occupancy.getFrame(0), f.geometry,
                                                  &f.auxGeometry, f.attributes, f.absoluteCoding, f.frameParams);
  f.recon.resetScratch();
  return result;
}

// Stored pictures for the held-picture cases: the test luma and the
// up-sampled test chroma as 8-bit samples shifted up (what a held 8-bit
// picture stores), or values a frame must not read.
void paintStored(ReconFrame& f, bool depths, bool colours) {
  paint(f);
  for (uint32_t m = 0; m < 2; ++m) {
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        const C3 c = colorAt(m, x, y);
        f.setColor(m, x, y, uint16_t(c[0] << 8), uint16_t(upsampledChromaAt(m, 0, x, y, f.width, f.height) << 8),
                   uint16_t(upsampledChromaAt(m, 1, x, y, f.width, f.height) << 8));
        if (!depths) f.depth(m, x, y) = 77;
        if (!colours) f.setColor(m, x, y, 0x1234, 0x1234, 0x1234);
      }
    }
  }
}

TEST(ReconPCFrame, HeldPicturesReadInPlaceGiveTheStoredFrame) {
  ReconFrame f(24, 16, 2, 2, COLOR_FORMAT_YUV444);
  paintStored(f, true, true);
  splitIntoTwoTiles(f);
  ASSERT_EQ(f.reconstruct(), 0);
  const PCCPointSet::Positions positions = f.points.getPositions();
  const std::vector<C3> colours = f.points.getColors16bits();
  const std::vector<uint8_t> buffer(f.points.getColorBuffer(),
                                    f.points.getColorBuffer() + f.points.getColorBufferSize());
  ASSERT_FALSE(positions.empty());
  // Planes of their own strides, and of one stride for all.
  const size_t wide = f.width + 13;
  for (const HeldPictures& layout :
       {HeldPictures{wide, f.width + 7, f.width + 3}, HeldPictures{wide, wide, wide}}) {
    HeldPictures held = layout;
    paintStored(f, true, true);
    holdPictures(f, 2, held);
    // Depths and colours in place, either one alone; the stored pictures of
    // what is lent hold other values. The points take their colours after
    // the geometry pass, or as the kernel makes them (from held or stored
    // colours alike).
    struct Lent {
      uint32_t depths;
      uint32_t colours;
      bool withPoints;
    };
    for (const Lent lent : {Lent{2, 2, false}, Lent{2, 0, false}, Lent{0, 2, false}, Lent{2, 2, true},
                            Lent{2, 0, true}, Lent{0, 2, true}, Lent{0, 0, true}}) {
      SCOPED_TRACE("strides " + std::to_string(held.depthStride) + ", " + std::to_string(held.lumaStride) + ", " +
                   std::to_string(held.chromaStride) + "; depths " + std::to_string(lent.depths) + " colours " +
                   std::to_string(lent.colours) + (lent.withPoints ? " with the points" : ""));
      paintStored(f, lent.depths == 0, lent.colours == 0);
      ASSERT_EQ(reconstructHeld(f, held, lent.depths, lent.colours, lent.withPoints), 0);
      EXPECT_EQ(f.points.getPositions(), positions);
      EXPECT_EQ(f.points.getColors16bits(), colours);
      EXPECT_EQ(
          std::vector<uint8_t>(f.points.getColorBuffer(), f.points.getColorBuffer() + f.points.getColorBufferSize()),
          buffer);
    }
  }
  paintStored(f, true, true);
  HeldPictures held{wide, wide, wide};
  holdPictures(f, 2, held);

  // Fewer held maps than the frame reads fail it rather than read unstored
  // pictures, whichever pass reads them.
  EXPECT_EQ(reconstructHeld(f, held, 1, 0), 1);
  EXPECT_EQ(reconstructHeld(f, held, 0, 1), 1);
  EXPECT_EQ(reconstructHeld(f, held, 1, 0, true), 1);
  EXPECT_EQ(reconstructHeld(f, held, 0, 1, true), 1);
}

// Made for the hand-out only, with the points coloured as the kernel makes
// them and no smoother, a frame of one tile puts its colours converted
// straight into the colour output buffer and keeps no 16-bit colours: the
// same positions and buffer as a frame made in full. The frame holds more
// points than the block estimate reserves and than one stage holds, so the
// buffer grows after colours are written into it. Two tiles, or smoothers,
// keep the 16-bit colours, with the same result.
TEST(ReconPCFrame, HandOutColoursGoStraightIntoTheBuffer) {
  struct Case {
    const char* name;
    bool twoTiles;
    bool smoothing;
    bool straight;
  };
  for (const Case c : {Case{"one tile", false, false, true}, Case{"two tiles", true, false, false},
                       Case{"smoothing", false, true, false}}) {
    SCOPED_TRACE(c.name);
    ReconFrame f(64, 64, 2, 2, COLOR_FORMAT_YUV444);
    paintStored(f, true, true);
    if (c.twoTiles) {
      f.splitColumns({32, 32});
      f.tile(0).getPatches().push_back(patchOf(PatchDef{0, 0, 8, 16, 0, 2, 1, 0, 0, 5, 6, 7}));
      f.tile(1).getPatches().push_back(patchOf(PatchDef{0, 0, 16, 8, 2, 0, 1, 1, 1, 9, 3, 200}));
    } else {
      f.tile().getPatches().push_back(patchOf(PatchDef{0, 0, 16, 16, 0, 2, 1, 0, 0, 5, 6, 7}));
    }
    // Every pixel occupied, two points each: more than the 5 / 4 of the 4096
    // block pixels reserved.
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) f.occ(x, y) = 1;
    }
    f.params.m_removeDuplicatePoints = 0;
    f.frameParams.m_geometrySeiPresent = c.smoothing;
    f.frameParams.m_attributeSmoothingPresent = c.smoothing;
    const HeldPictures none{};
    ASSERT_EQ(reconstructHeld(f, none, 0, 0, true), 0);
    const PCCPointSet::Positions positions = f.points.getPositions();
    const std::vector<uint8_t> buffer(f.points.getColorBuffer(),
                                      f.points.getColorBuffer() + f.points.getColorBufferSize());
    ASSERT_GT(positions.size(), size_t(4096 * 5 / 4));
    ASSERT_EQ(buffer.size(), 3 * positions.size());
    // A new set: the first frame's colour block would hold every colour.
    f.points = PCCPointSet();
    f.handOutOnly = true;
    ASSERT_EQ(reconstructHeld(f, none, 0, 0, true), 0);
    EXPECT_EQ(f.points.getPositions(), positions);
    ASSERT_EQ(f.points.getColorBufferSize(), buffer.size());
    EXPECT_EQ(std::vector<uint8_t>(f.points.getColorBuffer(), f.points.getColorBuffer() + buffer.size()), buffer);
    EXPECT_EQ(f.points.getColorBitDepth(), 8u);
    EXPECT_EQ(f.points.getWithColors(), !c.straight);
    EXPECT_EQ(f.points.getColors16bits().empty(), c.straight);
    f.handOutOnly = false;
  }
}

// A frame's job record lends the object its plan, pictures, scratch and
// hand-out flag for that frame only: the lent scratch comes back empty, the
// object's own is untouched, and once the lent things are gone the next
// frame, given none, works from the object's own and keeps everything.
TEST(ReconPCFrame, AFrameJobLeavesNothingWithTheObject) {
  ReconFrame fresh(24, 16, 2, 2);
  paint(fresh);
  fresh.tile().getPatches().push_back(patchOf(PATCH_A));
  ASSERT_EQ(fresh.reconstruct(), 0);
  ASSERT_FALSE(fresh.points.getPositions().empty());
  ReconFrame f(24, 16, 2, 2);
  paint(f);
  f.tile().getPatches().push_back(patchOf(PATCH_A));
  const std::vector<PointToPixel>* ownPixels = &f.recon.getPointToPixels();
  {
    auto lent = std::make_unique<ReconPC::Scratch>();
    auto plan = std::make_unique<PCCFramePlan>();
    plan->make(f.params, nullptr);
    auto pictures = std::make_unique<PCCFramePictures>();
    pictures->viewStoredDepths(*plan, 0, f.geometry);
    pictures->viewStoredColours(*plan, 0, f.attributes);
    f.frameParams.m_pSequenceParams = &f.params;
    ReconFrameJob job = f.job();
    job.plan = plan.get();
    job.pictures = pictures.get();
    job.scratch = lent.get();
    job.handOutOnly = true;
    ASSERT_EQ(f.recon.reconstructFrame(job, f.points, f.atlas, f.occupancy.getFrame(0), f.geometry, &f.auxGeometry,
                                       f.attributes, f.absoluteCoding, f.frameParams),
              0);
    EXPECT_EQ(f.points.getPositions(), fresh.points.getPositions());
    EXPECT_FALSE(f.points.getWithTilePatchIndexes());
    EXPECT_TRUE(lent->m_pointToPixels.empty());
    EXPECT_EQ(lent->m_tilePointSet.getPointCount(), 0u);
    EXPECT_EQ(&f.recon.getPointToPixels(), ownPixels);
    EXPECT_TRUE(f.recon.getPointToPixels().empty());
    EXPECT_TRUE(f.recon.getBlockToPatch().empty());
  }
  f.points.clear();
  ASSERT_EQ(f.reconstruct(), 0);
  EXPECT_EQ(f.points.getPositions(), fresh.points.getPositions());
  EXPECT_EQ(f.points.getColors16bits(), fresh.points.getColors16bits());
  EXPECT_TRUE(f.points.getWithTilePatchIndexes());
  EXPECT_EQ(f.recon.getPointToPixels().size(), fresh.recon.getPointToPixels().size());
  EXPECT_FALSE(f.tile().getOccupancyMap().empty());
}

// Working storage shared by the frame slots of one thread carries nothing
// from one frame into the next: frames of other layouts and modes, run in
// turns through one scratch, give what each gives with its own.
TEST(ReconPCFrame, AScratchSharedBetweenSlotsLeavesEveryFrameAsItWas) {
  ReconFrame one(24, 16, 2, 2);
  paint(one);
  one.tile().getPatches().push_back(patchOf(PATCH_A));
  ReconFrame two(24, 16, 2, 2);
  paint(two);
  splitIntoTwoTiles(two);
  two.params.m_pixelDeinterleaving = true;
  ReconFrame* frames[] = {&one, &two};
  PCCPointSet::Positions positions[2];
  std::vector<C3> colours[2];
  for (size_t i = 0; i < 2; ++i) {
    frames[i]->points.clear();
    ASSERT_EQ(frames[i]->reconstruct(), 0);
    frames[i]->recon.resetScratch();
    positions[i] = frames[i]->points.getPositions();
    colours[i] = frames[i]->points.getColors16bits();
    ASSERT_FALSE(positions[i].empty());
  }
  ReconPC::Scratch shared;
  for (const size_t i : {1, 0, 1, 0}) {
    SCOPED_TRACE(i);
    ReconFrame& f = *frames[i];
    f.scratch = &shared;
    f.points.clear();
    ASSERT_EQ(f.reconstruct(), 0);
    f.recon.resetScratch();
    f.scratch = nullptr;
    EXPECT_EQ(f.points.getPositions(), positions[i]);
    EXPECT_EQ(f.points.getColors16bits(), colours[i]);
  }
}

// The plan lends held depths only to the two-map kernel and held colours
// only to the plain ways; a frame that gives held pictures to any other
// reader fails rather than read 8-bit rows as stored ones.
TEST(ReconPCFrame, OnlyPixelWaysThatReadTheirOwnPixelTakeHeldPictures) {
  struct Row {
    const char* name;
    void (*set)(ReconFrame&);
    bool depths;
    bool colours;
  };
  const Row rows[] = {
      {"two maps", [](ReconFrame&) {}, true, true},
      {"EOM", [](ReconFrame& f) { f.params.m_eomPatchEnabled = true; }, false, true},
      {"raw patches", [](ReconFrame& f) { f.params.m_rawPatchEnabled = true; }, false, true},
      {"occupancy synthesis", [](ReconFrame& f) { f.frameParams.m_occupancySynthesisEnabled = true; }, false, true},
      {"PLR", [](ReconFrame& f) { f.setPlrModes({PLRMode{}}); }, false, false},
      {"pixel interleaving", [](ReconFrame& f) { f.params.m_pixelDeinterleaving = true; }, false, false},
      {"separate map streams", [](ReconFrame& f) { f.params.m_multipleMapStreams = true; }, false, false},
      {"three maps", [](ReconFrame& f) { f.params.m_mapCount = 3; }, false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ReconFrame f(24, 16, 2, 2, COLOR_FORMAT_YUV444);
    row.set(f);
    PCCFramePlan plan;
    plan.make(f.params, nullptr, true);
    // Occupancy synthesis comes from the frame's messages, which the plan
    // takes from the store.
    const bool synthesis = f.frameParams.m_occupancySynthesisEnabled;
    EXPECT_EQ(plan.m_depthsInPlace && !synthesis, row.depths);
    EXPECT_EQ(plan.m_coloursInPlace, row.colours);
    if (!row.depths && f.params.m_mapCount == 2 && !f.params.m_multipleMapStreams) {
      paintStored(f, true, true);
      f.tile().getPatches().push_back(patchOf(PATCH_A));
      HeldPictures held{f.width + 5, f.width + 5, f.width + 5};
      holdPictures(f, 2, held);
      // In a child: a reader that took the 8-bit rows for stored ones would
      // read past them.
      const test::BoundedRunResult run = test::runBounded(
          [&] {
            test::ChildReport report;
            report.values[0] = reconstructHeld(f, held, 2, 0);
            report.values[1] = row.colours ? 1 : reconstructHeld(f, held, 0, 2);
            return report;
          },
          {.maxGrowthBytes = size_t(256) << 20, .maxSeconds = 10.0});
      ASSERT_TRUE(run.finished) << run.describe();
      EXPECT_EQ(run.report.values[0], 1);
      EXPECT_EQ(run.report.values[1], 1);
    }
  }
}

// The vectorised pass over whole segments of 16 pixels gives the points,
// their order and their colours that the per-pixel pass gives: packing
// blocks of 1 to 16 pixels a side (segments of several blocks, of one, and
// of parts of one) at occupancy precisions up to the block size, one map and
// two, every orientation, the three axis orders of the view table, both
// projection modes, depth offsets that clamp at 0 or wrap at 2^16,
// level-of-detail scales, absolute and delta map-1 depths with repeats
// removed or kept (in some blocks at every pixel), held 8-bit samples (4:2:0
// colours) and stored 16-bit ones (4:4:4 colours), and blocks partly
// occupied (some with one precision cell empty, so that most of a large
// block's segments are whole), empty or whole, or whole in the picture but
// with quantised patch margins cleared (the per-pixel pass takes those).
TEST(ReconPCFrame, TheBlockPassGivesWhatThePixelPassGives) {
  if (availableKernelFamily() < KERNELS_SSE41) {
    GTEST_SKIP() << "the processor has no SSE4.1";
  }
  struct Axes {
    uint8_t normal, tangent, bitangent;
  };
  const Axes axes[] = {{0, 2, 1}, {1, 2, 0}, {2, 0, 1}};
  const uint32_t offsets[] = {0, 3, 200, 65535};
  struct Grid {
    uint8_t log2BlockSize;
    uint8_t log2Precision;
    // Blocks a patch side (else 20 pixels' worth, at least 2): rows of
    // blocks of fewer than 16 pixels end in short segments of 1 to 3 blocks.
    uint32_t sideBlocks = 0;
  };
  const Grid grids[] = {{0, 0}, {1, 0}, {1, 1}, {1, 1, 9}, {1, 1, 11}, {2, 0}, {2, 2}, {3, 1}, {3, 3}, {4, 2}, {4, 3}};
  struct Case {
    uint8_t maps;
    bool absoluteD1;
    uint8_t removeDuplicates;
    bool quantisedMargins;
    // Stored 16-bit depths, colours (4:4:4), or both, in place of held 8-bit
    // ones (4:2:0 colours).
    bool storedDepths = false;
    bool storedColours = false;
  };
  const Case cases[] = {{2, false, 0, false},
                        {2, false, 1, false},
                        {2, true, 0, false},
                        {2, true, 1, false},
                        {2, false, 1, true},
                        {1, false, 1, false},
                        {1, false, 0, true},
                        {2, false, 1, false, true, false},
                        {2, true, 1, true, false, true},
                        {2, false, 0, false, true, true},
                        {1, false, 1, false, true, true}};
  for (const Grid grid : grids) {
    for (const Case c : cases) {
      const uint32_t blockSize = 1u << grid.log2BlockSize;
      const uint32_t p = grid.log2Precision;
      const bool absoluteD1 = c.absoluteD1;
      SCOPED_TRACE("blocks of " + std::to_string(blockSize) + ", precision " + std::to_string(1 << p) + ", side " +
                   std::to_string(grid.sideBlocks) + ", " +
                   std::to_string(c.maps) + " map(s), " + (absoluteD1 ? "absolute" : "delta") +
                   (c.removeDuplicates ? ", repeats removed" : "") +
                   (c.quantisedMargins ? ", quantised margins" : "") +
                   (c.storedDepths ? ", stored depths" : "") + (c.storedColours ? ", stored colours" : ""));
      // 12 x 8 patches of side x side blocks: 20 pixels a side up to blocks
      // of 4 (segments of several blocks with blocks left over), two blocks
      // above.
      const uint32_t side = grid.sideBlocks != 0 ? grid.sideBlocks : std::max<uint32_t>(2, 20 / blockSize);
      const uint32_t patchPixels = side * blockSize;
      ReconFrame f(12 * patchPixels, 8 * patchPixels, c.maps, grid.log2BlockSize, COLOR_FORMAT_YUV444);
      f.params.m_absoluteD1 = absoluteD1;
      f.params.m_removeDuplicatePoints = c.removeDuplicates;
      f.params.m_occupancyPrecision = uint8_t(1 << p);
      f.params.m_log2OccupancyPrecision = p;
      const uint32_t cellColumns = f.width >> p;
      const uint32_t cellRows = f.height >> p;
      ASSERT_TRUE(f.occupancy.allocateFrames(1, cellColumns, cellRows, COLOR_FORMAT_YUV400));
      uint8_t* cells = f.occupancy.getFrame(0).m_planes[0];
      // Random offsets and depths reach past 10 bits: a 16-bit range holds them.
      f.params.m_geometry3dBitDepth = 16;
      if (c.quantisedMargins) {
        // Sizes of one and two pixels less quantised to two and four: the
        // last columns and rows of every patch are cleared.
        f.params.m_patchSizeQuantizerPresent = true;
        f.tile().setPatchSizeXInfoQuantizer(1);
        f.tile().setPatchSizeYInfoQuantizer(2);
      }
      uint32_t seed = 12345 + grid.log2BlockSize * 7 + p;
      auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
      };
      HeldPictures held{f.width + 16, f.width + 32, f.width + 48};
      holdPictures(f, c.maps, held);
      for (uint32_t y = 0; y < f.height; ++y) {
        for (uint32_t x = 0; x < f.width; ++x) {
          for (uint32_t m = 0; m < c.maps; ++m) {
            // Map-1 depths are often 0 (a repeat of the map-0 point).
            held.depths[m][y * held.depthStride + x] = uint8_t(m == 1 && next() % 3 == 0 ? 0 : next());
            f.depth(m, x, y) = uint16_t(m == 1 && next() % 3 == 0 ? 0 : next() * 7);
            f.setColor(m, x, y, uint16_t(next() * 3), uint16_t(next() * 5), uint16_t(next()));
            held.luma[m][y * held.lumaStride + x] = uint8_t(next());
            for (uint32_t q = 0; q < 2 && x % 2 == 0 && y % 2 == 0; ++q) {
              held.chroma420[m][q][y / 2 * held.chroma420Stride + x / 2] = uint8_t(next());
            }
          }
        }
      }
      // Areas of 16 x 16 pixels whole (most), partly occupied, with one
      // occupancy cell empty, or empty; in some, map 1 repeats map 0 at
      // every pixel.
      constexpr uint32_t AREA = 16;
      const uint32_t cellsPerArea = AREA >> p;
      for (uint32_t ay = 0; ay < f.height / AREA; ++ay) {
        for (uint32_t ax = 0; ax < f.width / AREA; ++ax) {
          const uint32_t kind = next() % 7;
          const bool repeats = c.maps == 2 && next() % 3 == 0;
          const uint32_t emptyCell = next() % (cellsPerArea * cellsPerArea);
          for (uint32_t j = 0; j < cellsPerArea; ++j) {
            for (uint32_t i = 0; i < cellsPerArea; ++i) {
              const uint8_t value = kind == 0   ? 0
                                    : kind == 1 ? uint8_t(next() % 2)
                                    : kind == 2 ? uint8_t(j * cellsPerArea + i == emptyCell ? 0 : 1)
                                                : 1;
              cells[size_t(ay * cellsPerArea + j) * cellColumns + ax * cellsPerArea + i] = value;
            }
          }
          for (uint32_t y = ay * AREA; repeats && y < (ay + 1) * AREA; ++y) {
            for (uint32_t x = ax * AREA; x < (ax + 1) * AREA; ++x) {
              const size_t at = y * held.depthStride + x;
              held.depths[1][at] = absoluteD1 ? held.depths[0][at] : 0;
              f.depth(1, x, y) = absoluteD1 ? f.depth(0, x, y) : 0;
            }
          }
        }
      }
      for (uint32_t i = 0; i < 96; ++i) {
        const Axes& a = axes[i % 3];
        const auto orientation = static_cast<uint8_t>((i / 3) % 8);
        const auto mode = static_cast<uint8_t>((i / 24) % 2);
        PCCPatch patch = makePatch(uint16_t((i % 12) * side), uint16_t((i / 12) * side), uint16_t(side),
                                   uint16_t(side), grid.log2BlockSize, a.normal, a.tangent, a.bitangent, mode,
                                   orientation, next() % 1000, next() % 1000, offsets[(i / 48 + i) % 4]);
        patch.setLodScaleX(uint8_t(1 + i % 2));
        patch.setLodScaleY(uint8_t(1 + (i / 2) % 3));
        if (c.quantisedMargins) {
          patch.setPatchSize2DXInPixel(uint16_t(patchPixels - 1));
          patch.setPatchSize2DYInPixel(uint16_t(patchPixels - 2));
        }
        f.tile().getPatches().push_back(patch);
      }
      f.handOutOnly = true;
      f.recon.setKernelFamily(KERNELS_PLAIN);
      const uint32_t heldDepths = c.storedDepths ? 0 : c.maps;
      const uint32_t heldColours = c.storedColours ? 0 : c.maps;
      ASSERT_EQ(reconstructHeld(f, held, heldDepths, heldColours, true), 0);
      const PCCPointSet::Positions positions = f.points.getPositions();
      const std::vector<uint8_t> buffer(f.points.getColorBuffer(),
                                        f.points.getColorBuffer() + f.points.getColorBufferSize());
      ASSERT_GT(positions.size(), 2048u);
      ASSERT_EQ(f.recon.getNumVectorBlocks(), 0u);
      // Each vectorised family the processor has.
      for (const KernelFamily family : {KERNELS_SSE41, KERNELS_AVX2}) {
        if (availableKernelFamily() < family) {
          continue;
        }
        SCOPED_TRACE(family == KERNELS_AVX2 ? "AVX2" : "SSE4.1");
        f.points = PCCPointSet();
        f.recon.setKernelFamily(family);
        const uint64_t segmentsBefore = f.recon.getNumVectorBlocks();
        ASSERT_EQ(reconstructHeld(f, held, heldDepths, heldColours, true), 0);
        EXPECT_GT(f.recon.getNumVectorBlocks() - segmentsBefore, 20u);
        EXPECT_EQ(f.points.getPositions(), positions);
        EXPECT_EQ(std::vector<uint8_t>(f.points.getColorBuffer(),
                                       f.points.getColorBuffer() + f.points.getColorBufferSize()),
                  buffer);
      }
    }
  }
}

// A frame made for the hand-out only with the points coloured as the two-map
// kernel makes them builds no occupancy map: the kernel reads the occupancy
// picture and the patches' quantised sizes itself. It gives the points and
// colours of the frame made in full (which builds maps): occupancy at each
// precision, one tile or two (the second starting inside an occupancy cell
// of 8), quantised patch margins or none, the block pass or pixels alone.
TEST(ReconPCFrame, WithoutAMapTheKernelReadsTheOccupancyPictureAsTheMapHasIt) {
  for (const uint8_t log2Precision : {0, 1, 2, 3}) {
    for (const bool twoTiles : {false, true}) {
      for (const bool margins : {false, true}) {
        SCOPED_TRACE("precision " + std::to_string(1 << log2Precision) + (twoTiles ? ", two tiles" : "") +
                     (margins ? ", quantised margins" : ""));
        ReconFrame f(64, 32, 2, 2, COLOR_FORMAT_YUV444);
        f.params.m_occupancyPrecision = uint8_t(1 << log2Precision);
        f.params.m_log2OccupancyPrecision = log2Precision;
        f.params.m_removeDuplicatePoints = 1;
        const uint32_t columns = f.width >> log2Precision;
        const uint32_t rows = f.height >> log2Precision;
        ASSERT_TRUE(f.occupancy.allocateFrames(1, columns, rows, COLOR_FORMAT_YUV400));
        uint32_t seed = 777 + log2Precision;
        auto next = [&seed] {
          seed = seed * 1103515245u + 12345u;
          return seed >> 16;
        };
        for (uint32_t i = 0; i < columns * rows; ++i) {
          f.occupancy.getFrame(0).m_planes[0][i] = uint8_t(next() % 5 == 0 ? 0 : 1);
        }
        paintStored(f, true, true);
        for (uint32_t y = 0; y < f.height; ++y) {
          for (uint32_t x = 0; x < f.width; ++x) {
            f.depth(0, x, y) = uint16_t(next() % 200);
            f.depth(1, x, y) = uint16_t(next() % 3 == 0 ? 0 : next() % 4);
          }
        }
        if (twoTiles) {
          f.splitColumns({20, 44});
        }
        if (margins) {
          f.params.m_patchSizeQuantizerPresent = true;
        }
        for (size_t t = 0; t < f.atlas.getNumTilesInAtlasFrame(); ++t) {
          PCCTileContext& tile = f.tile(t);
          if (margins) {
            tile.setPatchSizeXInfoQuantizer(1);
            tile.setPatchSizeYInfoQuantizer(2);
          }
          const uint32_t tileBlocksX = (twoTiles ? tile.getWidth() : f.width) / 4;
          for (uint32_t i = 0; i < 16; ++i) {
            const auto u0 = uint16_t((i * 3) % (tileBlocksX - 1));
            const auto v0 = uint16_t((i * 5) % 6);
            const auto orientation = uint8_t(i % 8);
            PCCPatch patch = makePatch(u0, v0, 2, 2, 2, uint8_t(i % 3), uint8_t((i + 2) % 3), uint8_t((i + 1) % 3),
                                       uint8_t(i / 8), orientation, next() % 100, next() % 100, 300);
            if (margins) {
              patch.setPatchSize2DXInPixel(7);
              patch.setPatchSize2DYInPixel(6);
            }
            tile.getPatches().push_back(patch);
          }
        }
        for (const KernelFamily family : {KERNELS_PLAIN, availableKernelFamily()}) {
          SCOPED_TRACE(family == KERNELS_PLAIN ? "pixels alone" : "block pass");
          f.recon.setKernelFamily(family);
          const HeldPictures none{};
          f.points = PCCPointSet();
          f.handOutOnly = false;
          ASSERT_EQ(reconstructHeld(f, none, 0, 0, true), 0);
          const PCCPointSet::Positions positions = f.points.getPositions();
          const std::vector<uint8_t> buffer(f.points.getColorBuffer(),
                                            f.points.getColorBuffer() + f.points.getColorBufferSize());
          ASSERT_GT(positions.size(), 200u);
          f.points = PCCPointSet();
          f.handOutOnly = true;
          ASSERT_EQ(reconstructHeld(f, none, 0, 0, true), 0);
          EXPECT_TRUE(f.tile(0).getOccupancyMap().empty());
          EXPECT_EQ(f.points.getPositions(), positions);
          EXPECT_EQ(std::vector<uint8_t>(f.points.getColorBuffer(),
                                         f.points.getColorBuffer() + f.points.getColorBufferSize()),
                    buffer);
        }
      }
    }
  }
}

}  // namespace
}  // namespace pcc
