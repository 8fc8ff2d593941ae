// The region of a frame's colour planes that its points can read: built from
// the occupancy picture and the tiles, it holds every pixel a point can take
// its colour from, and leaves out what no point reaches.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Common/PCCAtlasFrameContext.h"
#include "Common/PCCVideo.h"
#include "Decoder/PCCHeldColourRegion.h"

namespace {

using pcc::HeldColourRegion;
using pcc::PCCAtlasFrameContext;
using pcc::PCCVideoOccupancy;

struct TileSpec {
  uint16_t x, y, width, height;
  bool eom = false;
  bool raw = false;
};

// A set occupancy cell (cell coordinates).
struct Cell {
  uint32_t x, y;
};

struct RegionCase {
  std::string name;
  uint32_t width, height;  // the colour picture
  uint32_t log2Precision;
  std::vector<TileSpec> tiles;
  std::vector<Cell> cells;
  // A pixel no point of the case can read, which the region leaves out
  // (none when x is UINT32_MAX).
  uint32_t outsideX = UINT32_MAX, outsideY = 0;
};

class RegionFixture {
 public:
  explicit RegionFixture(const RegionCase& c) : m_case(c) {
    const uint32_t cellsX = c.width >> c.log2Precision;
    const uint32_t cellsY = c.height >> c.log2Precision;
    EXPECT_TRUE(m_occupancy.allocateFrames(1, cellsX, cellsY, pcc::COLOR_FORMAT_YUV400));
    std::fill_n(m_occupancy.getFrame(0).m_planes[0], size_t(cellsX) * cellsY, uint8_t(0));
    for (const Cell& cell : c.cells) {
      m_occupancy.getFrame(0).m_planes[0][size_t(cell.y) * cellsX + cell.x] = 200;
    }
    m_frame.setAtlasFrameWidth(static_cast<uint16_t>(c.width));
    m_frame.setAtlasFrameHeight(static_cast<uint16_t>(c.height));
    m_frame.setNumTilesInAtlasFrame(static_cast<uint16_t>(c.tiles.size()));
    for (size_t t = 0; t < c.tiles.size(); ++t) {
      pcc::PCCTileContext& tile = m_frame.getTile(t);
      tile.setTileIndex(static_cast<uint16_t>(t));
      tile.setLeftTopXInFrame(c.tiles[t].x);
      tile.setLeftTopYInFrame(c.tiles[t].y);
      tile.setWidth(c.tiles[t].width);
      tile.setHeight(c.tiles[t].height);
      if (c.tiles[t].eom) {
        tile.getEomPatches().emplace_back();
      }
      if (c.tiles[t].raw) {
        tile.getRawPointsPatches().emplace_back();
      }
    }
  }

  bool set(int64_t cellX, int64_t cellY) const {
    const uint32_t cellsX = m_occupancy.getWidth();
    const uint32_t cellsY = m_occupancy.getHeight();
    if (cellX < 0 || cellY < 0 || cellX >= cellsX || cellY >= cellsY) {
      return false;
    }
    return m_occupancy.getFrame(0).m_planes[0][size_t(cellY) * cellsX + size_t(cellX)] != 0;
  }

  // Pixels a point can read: a tile pixel whose occupancy-map sample (the
  // tile's first cell plus the pixel's cell in the tile) is set, or whose
  // canvas square's corner lies in a set cell (occupancy synthesis, any
  // orientation); every pixel from the top of a tile with EOM or raw patches
  // down.
  std::vector<uint8_t> needed() const {
    const RegionCase& c = m_case;
    const uint32_t p = c.log2Precision;
    const uint32_t cell = 1u << p;
    std::vector<uint8_t> out(size_t(c.width) * c.height, 0);
    for (const TileSpec& t : c.tiles) {
      if (t.eom || t.raw) {
        std::fill(out.begin() + size_t(t.y) * c.width, out.end(), uint8_t(1));
      }
      for (uint32_t y = 0; y < t.height; ++y) {
        for (uint32_t x = 0; x < t.width; ++x) {
          bool read = set((t.x >> p) + (x >> p), (t.y >> p) + (y >> p));
          const uint32_t squareX = x & ~(cell - 1);
          const uint32_t squareY = y & ~(cell - 1);
          for (const uint32_t cornerX : {squareX, squareX + cell - 1}) {
            for (const uint32_t cornerY : {squareY, squareY + cell - 1}) {
              read = read || set((t.x + cornerX) >> p, (t.y + cornerY) >> p);
            }
          }
          if (read && t.x + x < c.width && t.y + y < c.height) {
            out[size_t(t.y + y) * c.width + t.x + x] = 1;
          }
        }
      }
    }
    return out;
  }

  PCCVideoOccupancy m_occupancy;
  PCCAtlasFrameContext m_frame;

 private:
  RegionCase m_case;
};

std::vector<uint8_t> covered(const HeldColourRegion& region, uint32_t width, uint32_t height) {
  std::vector<uint8_t> out(size_t(width) * height, 0);
  const uint32_t bandRows = region.getBandRows();
  const std::vector<uint32_t>& starts = region.getBandStarts();
  for (size_t b = 0; b + 1 < starts.size(); ++b) {
    for (uint32_t k = starts[b]; k < starts[b + 1]; ++k) {
      const pcc::UpsampleSpan& span = region.getSpans()[k];
      EXPECT_LT(span.m_begin, span.m_end);
      EXPECT_LE(span.m_end, width);
      for (uint64_t y = b * bandRows; y < (b + 1) * bandRows && y < height; ++y) {
        for (uint32_t x = span.m_begin; x < span.m_end && x < width; ++x) {
          out[y * width + x] = 1;
        }
      }
    }
  }
  return out;
}

class HeldColourRegionCases : public ::testing::TestWithParam<RegionCase> {};

TEST_P(HeldColourRegionCases, HoldsEveryPixelAPointCanRead) {
  const RegionCase& c = GetParam();
  const RegionFixture fixture(c);
  HeldColourRegion region;
  ASSERT_TRUE(region.build(fixture.m_occupancy.getFrame(0), c.log2Precision, fixture.m_frame, c.width, c.height));
  const std::vector<uint8_t> need = fixture.needed();
  const std::vector<uint8_t> have = covered(region, c.width, c.height);
  for (uint32_t y = 0; y < c.height; ++y) {
    for (uint32_t x = 0; x < c.width; ++x) {
      if (need[size_t(y) * c.width + x] != 0) {
        ASSERT_NE(have[size_t(y) * c.width + x], 0) << "pixel (" << x << ", " << y << ") left out";
      }
    }
  }
  if (c.outsideX != UINT32_MAX) {
    EXPECT_EQ(have[size_t(c.outsideY) * c.width + c.outsideX], 0) << "the region is not the whole picture";
  }
  // The view the converter reads is the same region.
  const pcc::UpsampleRegion view = region.view();
  EXPECT_EQ(view.m_bandRows, region.getBandRows());
  EXPECT_EQ(view.m_bandCount + 1, region.getBandStarts().size());
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HeldColourRegionCases,
    ::testing::ValuesIn(std::vector<RegionCase>{
        {"NothingOccupied", 128, 96, 2, {{0, 0, 128, 96}}, {}, 64, 48},
        {"OneCell", 128, 96, 2, {{0, 0, 128, 96}}, {{10, 7}}, 100, 80},
        {"CellsAtTheCorners", 128, 96, 2, {{0, 0, 128, 96}}, {{0, 0}, {31, 0}, {0, 23}, {31, 23}}, 64, 48},
        {"PrecisionOne", 64, 40, 0, {{0, 0, 64, 40}}, {{5, 5}, {6, 5}, {63, 39}, {0, 17}}, 40, 30},
        {"PrecisionEight", 128, 96, 3, {{0, 0, 128, 96}}, {{3, 2}, {4, 9}, {15, 11}}, 8, 8},
        {"TwoAlignedTiles", 128, 96, 2, {{0, 0, 64, 96}, {64, 0, 64, 96}}, {{15, 3}, {16, 3}, {30, 20}}, 10, 80},
        {"MisalignedTileReadsNeighbouringCells", 128, 96, 2, {{0, 0, 66, 96}, {66, 0, 62, 96}},
         {{16, 4}, {20, 10}, {31, 23}}, 8, 80},
        {"MisalignedTileRows", 128, 96, 2, {{0, 0, 128, 41}, {0, 41, 128, 55}}, {{10, 10}, {12, 11}, {3, 22}}, 100, 80},
        {"EomTileReadsEveryRowBelowItsTop", 128, 96, 2, {{0, 0, 128, 48}, {0, 48, 128, 48, true}}, {{4, 2}}, 100, 30},
        {"RawTileReadsEveryRowBelowItsTop", 128, 96, 2, {{0, 0, 64, 96}, {64, 32, 64, 64, false, true}}, {{4, 2}},
         100, 20},
        {"PictureWiderThanTheCells", 130, 98, 2, {{0, 0, 128, 96}}, {{31, 23}, {0, 0}}, 60, 40},
    }),
    [](const ::testing::TestParamInfo<RegionCase>& info) { return info.param.name; });

// An occupancy picture without samples, or a precision the occupancy does
// not have, gives no region: the whole planes are up-sampled then.
TEST(HeldColourRegion, NoRegionWithoutOccupancySamplesOrPrecision) {
  HeldColourRegion region;
  PCCAtlasFrameContext frame;
  frame.setNumTilesInAtlasFrame(1);
  const pcc::PCCVideoFrame<uint8_t> absent;
  EXPECT_FALSE(region.build(absent, 2, frame, 64, 64));
  EXPECT_EQ(region.view().m_bandCount, 0u);
  PCCVideoOccupancy occupancy;
  ASSERT_TRUE(occupancy.allocateFrames(1, 16, 16, pcc::COLOR_FORMAT_YUV400));
  EXPECT_FALSE(region.build(occupancy.getFrame(0), 4, frame, 64, 64));
  EXPECT_FALSE(region.build(occupancy.getFrame(0), 255, frame, 64, 64));
  EXPECT_TRUE(region.build(occupancy.getFrame(0), 2, frame, 64, 64));
}

}  // namespace
