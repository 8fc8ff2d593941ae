// Tile geometry from hand-filled pictures: the inverse 45-degree projection,
// every pixel mode as a table (two maps delta and absolute, duplicates kept or
// removed, EOM codes, point local reconstruction with fill, pixel
// interleaving), the PLR neighbour window, raw points from the map-0 picture
// and from the auxiliary video, EOM placement with patch precedence, boundary
// marking, and the bounded forms of malformed tiles.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ReconPCFixture.h"

namespace pcc {
namespace {

using test::makePatch;
using test::ReconFrame;
using P3 = PCCVec3<int16_t>;

// One reconstructed point as the tests compare it.
struct Pt {
  P3 position;
  uint16_t x, y, type;
  bool operator==(const Pt&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Pt& p) {
  return os << "(" << p.position[0] << "," << p.position[1] << "," << p.position[2] << ")@" << p.x << "," << p.y << "#"
            << p.type;
}

std::vector<Pt> pointsOf(const ReconFrame& f) {
  std::vector<Pt> result;
  const auto& pixels = f.recon.getPointToPixels();
  EXPECT_EQ(pixels.size(), f.points.getPointCount());
  for (size_t i = 0; i < std::min(pixels.size(), f.points.getPointCount()); ++i) {
    result.push_back({f.points.getPosition(i), pixels[i].x, pixels[i].y, pixels[i].type});
  }
  return result;
}

TEST(ReconPCInverse45, TableOfAxes) {
  const P3 p(100, 50, 20);
  EXPECT_EQ(inverse45(p, 0, 511), p);
  EXPECT_EQ(inverse45(p, 1, 511), P3(295, 50, -196));
  EXPECT_EQ(inverse45(p, 2, 511), P3(100, -221, 240));
  EXPECT_EQ(inverse45(p, 3, 511), P3(-181, 230, 20));
  PCCPointSet set;
  EXPECT_EQ(addPointInverse45(set, p, 1, 511), 0u);
  EXPECT_EQ(set.getPosition(0), P3(295, 50, -196));
  std::vector<P3> list;
  appendPointInverse45(list, p, 3, 511);
  EXPECT_EQ(list, std::vector<P3>{P3(-181, 230, 20)});
}

// One patch of view 0 (normal x, tangent z, bitangent y) over the 4 x 4
// block at the frame origin, offsets u1 = 10, v1 = 20, d1 = 30 (or 100 when
// depth counts down), one occupied pixel (1, 2).
struct TwoMapCase {
  bool absolute;
  uint8_t removeDuplicates;
  uint8_t projectionMode;
  uint16_t d0, d1;
  std::vector<int16_t> normals;  // x of each point; map-1 points follow map 0
};

class TwoMapPixel : public ::testing::TestWithParam<TwoMapCase> {};

TEST_P(TwoMapPixel, Points) {
  const TwoMapCase c = GetParam();
  ReconFrame f(8, 8, 2, 2);
  f.params.m_absoluteD1 = c.absolute;
  f.params.m_removeDuplicatePoints = c.removeDuplicates;
  f.tile().getPatches().push_back(
      makePatch(0, 0, 1, 1, 2, 0, 2, 1, c.projectionMode, 0, 10, 20, c.projectionMode == 0 ? 30 : 100));
  f.occ(1, 2) = 1;
  f.depth(0, 1, 2) = c.d0;
  f.depth(1, 1, 2) = c.d1;
  ASSERT_TRUE(f.reconstructGeometry());
  std::vector<Pt> expected;
  for (size_t i = 0; i < c.normals.size(); ++i) {
    expected.push_back({P3(c.normals[i], 22, 11), 1, 2, uint16_t(i)});
  }
  EXPECT_EQ(pointsOf(f), expected);
  EXPECT_EQ(f.tile().getTotalNumberOfRegularPoints(), c.normals.size());
  EXPECT_EQ(f.points.getTilePatchIndexes()[0], (PCCPointSet::TilePatchIndex{0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Modes, TwoMapPixel,
                         ::testing::Values(TwoMapCase{false, 1, 0, 7, 3, {37, 40}},  // delta: map 1 three deeper
                                           TwoMapCase{false, 1, 0, 7, 0, {37}},      // delta 0: a duplicate, removed
                                           TwoMapCase{false, 0, 0, 7, 0, {37, 37}},  // ... or kept
                                           TwoMapCase{true, 1, 0, 7, 7, {37}},       // absolute, same depth: removed
                                           TwoMapCase{true, 0, 0, 7, 7, {37, 37}},   // ... or kept
                                           TwoMapCase{true, 1, 0, 7, 12, {37, 42}},  // absolute depth
                                           TwoMapCase{false, 1, 1, 7, 3, {93, 90}},  // depth counting down
                                           TwoMapCase{true, 1, 1, 7, 12, {93, 88}}));

// EOM codes of one pixel, view 0 with d1 = 30 at pixel (1, 2) of an 8 x 8
// tile; the EOM patch at block (1, 0) takes the list of patch 0.
struct EomCase {
  uint8_t mapCount;
  bool absolute;
  uint8_t fixBits;
  uint8_t removeDuplicates;
  uint8_t occupancy;
  uint16_t d0, d1;
  std::vector<Pt> expected;
};

class EomPixel : public ::testing::TestWithParam<EomCase> {};

TEST_P(EomPixel, Points) {
  const EomCase c = GetParam();
  ReconFrame f(8, 8, c.mapCount, 2);
  f.params.m_eomPatchEnabled = true;
  f.params.m_absoluteD1 = c.absolute;
  f.params.m_eomFixBitCount = c.fixBits;
  f.params.m_removeDuplicatePoints = c.removeDuplicates;
  f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1, 0, 0, 10, 20, 30));
  size_t eomPoints = 0;
  for (const Pt& p : c.expected) eomPoints += p.x >= 4 ? 1 : 0;
  EomPatch eom;
  eom.m_u0 = 1;
  eom.resizeAssociatedPatches(1);
  eom.m_associatedPatches[0] = 0;
  eom.m_eomPointsPerPatch[0] = static_cast<uint32_t>(eomPoints);
  f.tile().getEomPatches().push_back(eom);
  f.occ(1, 2) = c.occupancy;
  f.depth(0, 1, 2) = c.d0;
  if (c.mapCount > 1) f.depth(1, 1, 2) = c.d1;
  ASSERT_TRUE(f.reconstructGeometry());
  EXPECT_EQ(pointsOf(f), c.expected);
  EXPECT_EQ(f.tile().getTotalNumberOfEomPoints(), eomPoints);
  EXPECT_EQ(f.tile().getTotalNumberOfRegularPoints(), c.expected.size() - eomPoints);
  // Placed EOM pixels become occupied in the tile map.
  for (const Pt& p : c.expected) {
    if (p.x >= 4) {
      EXPECT_EQ(f.tile().getOccupancyMap()[p.y * 8 + p.x], 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, EomPixel,
    ::testing::Values(
        // d1 - d0 = 3, occupancy 2: code 6, +3 as map 1, +2 to the EOM list.
        EomCase{2,
                true,
                0,
                1,
                2,
                10,
                13,
                {{P3(40, 22, 11), 1, 2, 0}, {P3(43, 22, 11), 1, 2, 1}, {P3(42, 22, 11), 4, 0, 0}}},
        // One map, 2 fixed bits, occupancy 1: code 3, +1 and +2 both listed.
        EomCase{
            1, true, 2, 1, 1, 10, 0, {{P3(40, 22, 11), 1, 2, 0}, {P3(41, 22, 11), 4, 0, 0}, {P3(42, 22, 11), 5, 0, 0}}},
        // Code 0 with duplicates kept: point 0 twice.
        EomCase{2, true, 0, 0, 1, 10, 10, {{P3(40, 22, 11), 1, 2, 0}, {P3(40, 22, 11), 1, 2, 1}}},
        EomCase{2, true, 0, 1, 1, 10, 10, {{P3(40, 22, 11), 1, 2, 0}}},
        // Code 1 (difference 1) is a map-1 point.
        EomCase{2, false, 0, 1, 1, 10, 1, {{P3(40, 22, 11), 1, 2, 0}, {P3(41, 22, 11), 1, 2, 1}}},
        // Differences no 16-bit code can carry give no EOM points.
        EomCase{2, true, 0, 1, 1, 10, 50, {{P3(40, 22, 11), 1, 2, 0}}},
        EomCase{2, true, 0, 1, 1, 10, 5, {{P3(40, 22, 11), 1, 2, 0}}},
        // One map, code (1 << 1) - 3 < 0: none either.
        EomCase{1, true, 1, 1, 3, 10, 0, {{P3(40, 22, 11), 1, 2, 0}}}));

TEST(ReconPCPlr, MinimumDepthWithAndWithoutFill) {
  struct Case {
    uint8_t projectionMode;
    uint8_t filling;
    uint8_t minimumDepth;
    std::vector<std::pair<int16_t, uint16_t>> expected;  // normal coordinate, type
  };
  for (const Case& c : {Case{0, 1, 2, {{37, 0}, {39, 100}, {38, 101}}}, Case{0, 0, 2, {{37, 0}, {39, 100}}},
                        Case{1, 1, 2, {{93, 0}, {91, 100}, {92, 101}}}, Case{0, 1, 0, {{37, 0}}}}) {
    ReconFrame f(8, 8, 1, 2);
    f.setPlrModes({PLRMode(), PLRMode(0, c.filling, c.minimumDepth, 1)});
    const uint32_t d1 = c.projectionMode == 0 ? 30 : 100;
    f.tile().getPatches().push_back(
        test::withPatchPlrMode(makePatch(0, 0, 1, 1, 2, 0, 2, 1, c.projectionMode, 0, 10, 20, d1), 1));
    f.occ(1, 2) = 1;
    f.depth(0, 1, 2) = 7;
    ASSERT_TRUE(f.reconstructGeometry());
    std::vector<Pt> expected;
    for (const auto& [normal, type] : c.expected) expected.push_back({P3(normal, 22, 11), 1, 2, type});
    EXPECT_EQ(pointsOf(f), expected);
  }
}

TEST(ReconPCPlr, InterpolationFromTheNeighbourWindow) {
  ReconFrame f(8, 8, 1, 2);
  f.params.m_surfaceThickness = 4;
  f.setPlrModes({PLRMode(), PLRMode(1, 0, 0, 2)});
  f.tile().getPatches().push_back(test::withPatchPlrMode(makePatch(0, 0, 1, 1, 2, 0, 2, 1, 0, 0, 0, 0, 30), 1));
  f.occ(1, 1) = 1;
  f.depth(0, 1, 1) = 10;
  f.depth(0, 0, 0) = 13;  // +3 inside the window and within the thickness
  f.depth(0, 3, 3) = 14;  // +4 would win, but the window stops before +2
  ASSERT_TRUE(f.reconstructGeometry());
  const std::vector<Pt> expected = {{P3(40, 1, 1), 1, 1, 0}, {P3(42, 1, 1), 1, 1, 100}};
  EXPECT_EQ(pointsOf(f), expected);
}

TEST(ReconPCPlr, NeighbourDepthDeltaWindows) {
  std::vector<uint16_t> plane(16, 10);
  plane[0 * 4 + 1] = 12;  // +2
  plane[1 * 4 + 0] = 15;  // +5: beyond the maximum delta 4
  plane[3 * 4 + 3] = 11;  // outside every window below
  const PCCPatch up = makePatch(0, 0, 1, 1, 2, 0, 2, 1, 0, 0, 0, 0, 0);
  const PCCPatch down = makePatch(0, 0, 1, 1, 2, 0, 2, 1, 1, 0, 0, 0, 100);
  EXPECT_EQ(ReconPC::plrNeighbourDepthDelta(plane.data(), 4, 4, up, 0, 0, 1, 4), 0);
  EXPECT_EQ(ReconPC::plrNeighbourDepthDelta(plane.data(), 4, 4, up, 1, 1, 2, 4), 1);
  EXPECT_EQ(ReconPC::plrNeighbourDepthDelta(plane.data(), 4, 4, up, 1, 1, 2, 5), 4);
  // Depth counting down: larger samples are nearer, d = -2 and -5.
  EXPECT_EQ(ReconPC::plrNeighbourDepthDelta(plane.data(), 4, 4, down, 1, 1, 2, 4), -1);
  EXPECT_EQ(ReconPC::plrNeighbourDepthDelta(plane.data(), 4, 4, down, 1, 1, 2, 5), -4);
}

TEST(ReconPCInterleaving, OddEvenAndForeignNeighbours) {
  ReconFrame f(8, 8, 1, 2);
  f.params.m_pixelDeinterleaving = true;
  f.params.m_removeDuplicatePoints = 1;
  f.params.m_surfaceThickness = 4;
  f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1, 0, 0, 0, 0, 30));  // A
  f.tile().getPatches().push_back(makePatch(1, 0, 1, 2, 2, 0, 2, 1, 0, 0, 4, 0, 30));  // B
  f.occ(2, 1) = 1;
  f.occ(3, 1) = 1;
  f.occ(4, 1) = 1;
  f.occ(6, 6) = 1;
  f.depth(0, 2, 1) = 10;
  f.depth(0, 3, 1) = 5;
  f.depth(0, 4, 1) = 7;
  f.depth(0, 6, 6) = 9;
  ASSERT_TRUE(f.reconstructGeometry());
  const std::vector<Pt> expected = {// (2, 1), odd, at 40: its only same-patch neighbour at 35 pulls it down to 36.
                                    {P3(40, 1, 2), 2, 1, 1},
                                    {P3(36, 1, 2), 2, 1, 0},
                                    {P3(37, 1, 2), 2, 1, 100},
                                    {P3(38, 1, 2), 2, 1, 100},
                                    {P3(39, 1, 2), 2, 1, 100},
                                    // (3, 1), even, at 35: the mean of its neighbour (40) capped by the thickness: 39.
                                    {P3(35, 1, 3), 3, 1, 0},
                                    {P3(39, 1, 3), 3, 1, 1},
                                    {P3(36, 1, 3), 3, 1, 100},
                                    {P3(37, 1, 3), 3, 1, 100},
                                    {P3(38, 1, 3), 3, 1, 100},
                                    // (4, 1) of patch B: its left neighbour belongs to A; (6, 6) has none.
                                    {P3(37, 1, 4), 4, 1, 1},
                                    {P3(39, 6, 6), 6, 6, 0}};
  EXPECT_EQ(pointsOf(f), expected);
}

TEST(ReconPCOrientations, EveryPixelOfEveryOrientationLandsWherePatchToCanvasPutsIt) {
  for (uint8_t orientation = 0; orientation <= PCCPatch::MAX_ORIENTATION; ++orientation) {
    ReconFrame f(16, 16, 1, 2);
    // Two by three blocks, turned or not, inside the 4 x 4 block grid.
    const PCCPatch patch = makePatch(1, 0, 2, 3, 2, 0, 2, 1, 0, orientation);
    f.tile().getPatches().push_back(patch);
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        f.occ(x, y) = 1;
        f.depth(0, x, y) = uint16_t(x + 16 * y);
      }
    }
    ASSERT_TRUE(f.reconstructGeometry());
    ASSERT_EQ(f.points.getPointCount(), 96u) << int(orientation);
    std::vector<bool> seen(256, false);
    const auto& pixels = f.recon.getPointToPixels();
    for (size_t i = 0; i < pixels.size(); ++i) {
      // Normal x holds the depth, that is the canvas pixel; z and y are u and v.
      const P3 position = f.points.getPosition(i);
      const uint32_t uu = uint32_t(position[2]);
      const uint32_t vv = uint32_t(position[1]);
      uint32_t x = 0;
      uint32_t y = 0;
      ASSERT_GE(patch.patch2Canvas(uu, vv, 16, 16, x, y), 0);
      EXPECT_EQ(pixels[i].x, x);
      EXPECT_EQ(pixels[i].y, y);
      EXPECT_EQ(uint32_t(position[0]), x + 16 * y) << int(orientation) << " " << uu << "," << vv;
      EXPECT_FALSE(seen[x + 16 * y]);
      seen[x + 16 * y] = true;
    }
  }
}

// More points than the sink stages at once, so that they reach the point
// arrays in several batches: two maps with delta depths (duplicates kept) over
// a fully occupied 64 x 64 tile whose first pixel row gives 4 points, so
// that a batch ends inside a block row, then 3000 raw points appended one by
// one. Every position, patch index, pixel, point type and boundary type
// arrives, in order.
TEST(ReconPCSinkStage, PointsBeyondOneBatchArriveInOrder) {
  ReconFrame f(64, 64, 2, 2);
  f.params.m_rawPatchEnabled = true;
  f.frameParams.m_geometrySeiPresent = true;  // boundary types kept and marked
  f.tile().getPatches().push_back(makePatch(0, 0, 16, 16, 2, 0, 2, 1, 0, 0, 3, 5, 7));
  // As many raw points as the tile's pixels can carry three samples of.
  constexpr uint32_t RAW_POINTS = 1300;
  f.tile().getRawPointsPatches().push_back(test::makeRawPatch(0, 0, 16, 16, RAW_POINTS));
  for (uint32_t y = 0; y < 64; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      f.occ(x, y) = y != 0 || x < 2 ? 1 : 0;
      f.depth(0, x, y) = uint16_t((x * 3 + y * 5) % 200);
      f.depth(1, x, y) = uint16_t((x + y) % 3);
    }
  }
  ASSERT_TRUE(f.reconstructGeometry());

  std::vector<Pt> expected;
  std::vector<uint8_t> boundary;
  const std::vector<uint8_t>& map = f.tile().getOccupancyMap();
  for (uint32_t v0 = 0; v0 < 16; ++v0) {
    for (uint32_t u0 = 0; u0 < 16; ++u0) {
      for (uint32_t y = 4 * v0; y < 4 * v0 + 4; ++y) {
        for (uint32_t x = 4 * u0; x < 4 * u0 + 4; ++x) {
          if (f.occ(x, y) == 0) {
            continue;
          }
          const auto d0 = int16_t(7 + f.depth(0, x, y));
          const auto uPixel = uint16_t(x);
          const auto vPixel = uint16_t(y);
          expected.push_back({P3(d0, int16_t(5 + y), int16_t(3 + x)), uPixel, vPixel, 0});
          expected.push_back({P3(int16_t(d0 + f.depth(1, x, y)), int16_t(5 + y), int16_t(3 + x)), uPixel, vPixel, 1});
          const uint8_t type = ReconPC::isBoundaryPixel(map.data(), x, y, 64, 64) ? 1 : 0;
          boundary.insert(boundary.end(), 2, type);
        }
      }
    }
  }
  const size_t regular = expected.size();
  ASSERT_EQ(regular, 2u * (64 * 64 - 62));
  ASSERT_GT(regular % 2048, 0u);
  for (uint32_t m = 0; m < RAW_POINTS; ++m) {
    // x, y and z from the map-0 samples m, n + m and 2n + m of the 64 x 64
    // area where they lie inside it, else 0.
    auto sample = [&](uint32_t j) { return j < 4096 ? int16_t(f.depth(0, j % 64, j / 64)) : int16_t(0); };
    expected.push_back({P3(sample(m), sample(RAW_POINTS + m), sample(2 * RAW_POINTS + m)), uint16_t(m % 64),
                        uint16_t(m / 64), 0});
    boundary.push_back(0);
  }
  EXPECT_EQ(f.tile().getTotalNumberOfRegularPoints(), regular);
  EXPECT_EQ(f.tile().getTotalNumberOfRawPoints(), RAW_POINTS);
  const std::vector<Pt> points = pointsOf(f);
  ASSERT_EQ(points.size(), expected.size());
  for (size_t i = 0; i < points.size(); ++i) {
    ASSERT_EQ(points[i], expected[i]) << "point " << i;
  }
  EXPECT_EQ(f.points.getBoundaryPointTypes(), boundary);
  const auto& tilePatch = f.points.getTilePatchIndexes();
  ASSERT_EQ(tilePatch.size(), expected.size());
  for (size_t i = 0; i < tilePatch.size(); ++i) {
    ASSERT_EQ(tilePatch[i], (PCCPointSet::TilePatchIndex{0, i < regular ? 0 : 1})) << "point " << i;
  }
}

TEST(ReconPCRawPoints, LayoutInTheMapZeroPictureAndInTheAuxiliaryVideo) {
  for (const bool aux : {false, true}) {
    ReconFrame f(16, 8, 1, 2);
    f.params.m_rawPatchEnabled = true;
    f.tile().setUseAuxVideo(aux);
    ASSERT_TRUE(f.auxGeometry.allocateFrames(1, 12, 8, COLOR_FORMAT_YUV400));
    std::fill_n(f.auxGeometry.getFrame(0).m_planes[0], 96, uint16_t(0));
    RawPointsPatch raw = test::makeRawPatch(1, 0, 1, 1, 5);
    raw.m_u1 = 1;
    raw.m_v1 = 2;
    raw.m_d1 = 3;
    f.tile().getRawPointsPatches().push_back(raw);
    const uint32_t stripTop = 2;
    for (uint32_t j = 0; j < 16; ++j) {
      const uint32_t u = 4 + j % 4;
      const uint32_t v = j / 4;
      if (aux) {
        f.auxGeometry.getFrame(0).m_planes[0][(stripTop + v) * 12 + u] = uint16_t(100 + j);
      } else {
        f.depth(0, u, v) = uint16_t(100 + j);
      }
    }
    f.frameParams.m_geometrySeiPresent = true;  // boundary marking never touches raw points
    ASSERT_TRUE(f.reconstructGeometry(0, stripTop));
    std::vector<Pt> expected;
    for (int16_t m = 0; m < 5; ++m) {
      expected.push_back(
          {P3(int16_t(101 + m), int16_t(107 + m), int16_t(113 + m)), uint16_t(4 + m % 4), uint16_t(m / 4), 0});
    }
    EXPECT_EQ(pointsOf(f), expected) << aux;
    EXPECT_EQ(f.tile().getTotalNumberOfRawPoints(), 5u);
    EXPECT_EQ(f.points.getTilePatchIndexes()[4], (PCCPointSet::TilePatchIndex{0, 0}));
    EXPECT_EQ(f.points.getBoundaryPointTypes(), std::vector<uint8_t>(5, 0));
  }
}

TEST(ReconPCRawPoints, DeclaredCountAboveTheAreaGivesThePointsProduced) {
  ReconFrame f(8, 8, 1, 2);
  f.params.m_rawPatchEnabled = true;
  f.tile().getRawPointsPatches().push_back(test::makeRawPatch(0, 0, 1, 1, 1000000));
  f.tile().setTotalNumberOfRawPoints(1000000);
  for (uint32_t j = 0; j < 16; ++j) f.depth(0, j % 4, j / 4) = uint16_t(j);
  f.frameParams.m_geometrySeiPresent = true;
  ASSERT_TRUE(f.reconstructGeometry());
  ASSERT_EQ(f.points.getPointCount(), 16u);
  EXPECT_EQ(f.tile().getTotalNumberOfRawPoints(), 16u);
  // Only X is reached by the area's samples.
  EXPECT_EQ(f.points.getPosition(15), P3(15, 0, 0));
}

// Raw patches of a tile against the pixels that carry their samples, three a
// point: the 8 x 8 tile's 64 pixels without auxiliary videos, the 12 x 8
// auxiliary picture's rows from the strip top down with them. Each patch
// counts its points up to its area; overlapping areas count again.
struct RawBoundCase {
  const char* name;
  bool aux;
  uint32_t stripTop;
  std::vector<RawPointsPatch> patches;
  bool fits;
};

class RawBound : public ::testing::TestWithParam<RawBoundCase> {};

TEST_P(RawBound, RawPointsWithinTheirPixels) {
  const RawBoundCase& c = GetParam();
  ReconFrame f(8, 8, 1, 2);
  f.params.m_rawPatchEnabled = true;
  f.tile().setUseAuxVideo(c.aux);
  ASSERT_TRUE(f.auxGeometry.allocateFrames(1, 12, 8, COLOR_FORMAT_YUV400));
  std::fill_n(f.auxGeometry.getFrame(0).m_planes[0], 96, uint16_t(0));
  uint64_t points = 0;
  for (const RawPointsPatch& raw : c.patches) {
    f.tile().getRawPointsPatches().push_back(raw);
    points += std::min<uint64_t>(raw.getNumberOfRawPoints(), 16u * raw.m_sizeU0 * raw.m_sizeV0);
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(f.reconstructGeometry(0, c.stripTop), c.fits);
  const std::string out = testing::internal::GetCapturedStdout();
  if (c.fits) {
    EXPECT_EQ(f.points.getPointCount(), points);
  } else {
    EXPECT_NE(out.find("ERROR: frame 0, tile 0: "), std::string::npos) << out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tiles, RawBound,
    ::testing::Values(
        RawBoundCase{"TwentyOnePointsInTheTile", false, 0, {test::makeRawPatch(0, 0, 2, 2, 21)}, true},
        RawBoundCase{"TwentyTwoPointsInTheTile", false, 0, {test::makeRawPatch(0, 0, 2, 2, 22)}, false},
        RawBoundCase{"CountAboveTheAreaCountsTheArea", false, 0, {test::makeRawPatch(0, 0, 1, 1, 4000000000u)}, true},
        RawBoundCase{"OverlappingAreas",
                     false,
                     0,
                     {test::makeRawPatch(0, 0, 1, 1, 16), test::makeRawPatch(0, 0, 1, 1, 16)},
                     false},
        RawBoundCase{
            "ManyOverlappingSmallPatches", false, 0, std::vector<RawPointsPatch>(22, test::makeRawPatch(0, 0, 1, 1, 1)),
            false},
        RawBoundCase{"AuxiliaryPicture", true, 0, {test::makeRawPatch(0, 0, 2, 2, 32)}, true},
        RawBoundCase{"AuxiliaryRowsBelowTheStripTop", true, 2, {test::makeRawPatch(0, 0, 2, 1, 24)}, true},
        RawBoundCase{"AuxiliaryRowsBelowTheStripTopExceeded", true, 2, {test::makeRawPatch(0, 0, 2, 1, 25)}, false}),
    [](const ::testing::TestParamInfo<RawBoundCase>& info) { return std::string(info.param.name); });

TEST(ReconPCRawPoints, AreaOutsideItsPictureFailsTheTile) {
  ReconFrame f(8, 8, 1, 2);
  f.params.m_rawPatchEnabled = true;
  f.tile().getRawPointsPatches().push_back(test::makeRawPatch(1, 0, 2, 1, 3));
  EXPECT_FALSE(f.reconstructGeometry());
}

TEST(ReconPCEomPlacement, PrecedenceOrderPicksTheListOfTheNamedPatch) {
  ReconFrame f(16, 8, 1, 2);
  f.params.m_eomPatchEnabled = true;
  f.params.m_eomFixBitCount = 1;
  f.params.m_patchPrecedenceOrder = true;
  for (uint16_t i = 0; i < 3; ++i) {
    f.tile().getPatches().push_back(makePatch(i, 0, 1, 1, 2, 0, 2, 1, 0, 0, 0, 0, 100u * i));
    f.occ(4 * i, 0) = 1;  // code (1 << 1) - 1 = 1: one EOM point at +1
  }
  EomPatch eom;
  eom.m_u0 = 3;
  eom.resizeAssociatedPatches(3);
  eom.m_associatedPatches = {0, 7, 2};  // 7 names no patch: skipped
  eom.m_eomPointsPerPatch = {1, 1, 1};
  f.tile().getEomPatches().push_back(eom);
  ASSERT_TRUE(f.reconstructGeometry());
  const std::vector<Pt> expected = {{P3(200, 0, 0), 8, 0, 0},
                                    {P3(100, 0, 0), 4, 0, 0},
                                    {P3(0, 0, 0), 0, 0, 0},     // patches 2, 1, 0
                                    {P3(201, 0, 0), 12, 0, 0},  // associated 0 -> patch 2
                                    {P3(1, 0, 0), 13, 0, 0}};   // associated 2 -> patch 0
  EXPECT_EQ(pointsOf(f), expected);
  EXPECT_EQ(f.points.getTilePatchIndexes()[3], (PCCPointSet::TilePatchIndex{0, 3}));
  EXPECT_EQ(f.tile().getPatch(0).getPatchIndex(), 0);
  EXPECT_EQ(f.tile().getPatch(2).getPatchIndex(), 2);
}

// Associations of EOM patches against the lists the pixels filled: patch 0
// (d1 0) lists three EOM points, patch 1 (d1 100) two; an association places
// the next points of its patch's list, at most as many as it counts, and no
// listed point twice.
struct Association {
  uint16_t patch;
  uint32_t count;
};
struct EomCountCase {
  const char* name;
  std::vector<std::vector<Association>> eomPatches;  // per EOM patch, its associations
  std::vector<int16_t> placed;                             // x of the placed points, in order
};

class EomCounts : public ::testing::TestWithParam<EomCountCase> {};

TEST_P(EomCounts, AnAssociationPlacesAtMostItsCount) {
  const EomCountCase& c = GetParam();
  ReconFrame f(16, 8, 1, 2);
  f.params.m_eomPatchEnabled = true;
  f.params.m_eomFixBitCount = 2;
  f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1, 0, 0, 0, 0, 0));
  f.tile().getPatches().push_back(makePatch(1, 0, 1, 1, 2, 0, 2, 1, 0, 0, 0, 0, 100));
  f.occ(0, 0) = 1;  // code (1 << 2) - 1 = 3: points at +1 and +2
  f.occ(1, 0) = 3;  // code 1: a point at +1
  f.occ(4, 0) = 2;  // code 2: a point at +2
  f.occ(5, 0) = 3;  // code 1: a point at +1
  for (const auto& entries : c.eomPatches) {
    EomPatch eom;
    eom.m_v0 = 1;
    eom.resizeAssociatedPatches(entries.size());
    for (size_t k = 0; k < entries.size(); ++k) {
      eom.m_associatedPatches[k] = entries[k].patch;
      eom.m_eomPointsPerPatch[k] = entries[k].count;
    }
    f.tile().getEomPatches().push_back(eom);
  }
  ASSERT_TRUE(f.reconstructGeometry());
  const uint32_t regular = f.tile().getTotalNumberOfRegularPoints();
  ASSERT_EQ(regular, 4u);
  std::vector<int16_t> placed;
  for (size_t i = regular; i < f.points.getPointCount(); ++i) placed.push_back(f.points.getPosition(i)[0]);
  EXPECT_EQ(placed, c.placed);
  EXPECT_EQ(f.tile().getTotalNumberOfEomPoints(), c.placed.size());
}

INSTANTIATE_TEST_SUITE_P(
    Associations, EomCounts,
    ::testing::Values(
        EomCountCase{"CountsAsListed", {{{0, 3}, {1, 2}}}, {1, 2, 1, 102, 101}},
        EomCountCase{"FewerThanListed", {{{0, 2}, {1, 1}}}, {1, 2, 102}},
        EomCountCase{"MoreThanListed", {{{0, 50}}}, {1, 2, 1}},
        EomCountCase{"NamedTwiceContinues", {{{0, 2}, {0, 2}}}, {1, 2, 1}},
        EomCountCase{"NamedByTwoEomPatches", {{{0, 1}}, {{0, 5}, {1, 0}}}, {1, 2, 1}},
        EomCountCase{"NamedOverAndOver", {std::vector<Association>(100, {0, 1})}, {1, 2, 1}},
        EomCountCase{"CountsOfZero", {std::vector<Association>(1000, {1, 0})}, {}}),
    [](const ::testing::TestParamInfo<EomCountCase>& info) { return std::string(info.param.name); });

TEST(ReconPCEomPlacement, CountsBeyondTheTilesPixelsFailTheTile) {
  // Without auxiliary videos each EOM point's colour takes a pixel of the
  // tile: 128 pixels carry 128 points, not one more. With them the
  // auxiliary picture carries the colours, and its lists are checked.
  for (const bool aux : {false, true}) {
    for (const uint32_t count : {128u, 129u, 4000000000u}) {
      SCOPED_TRACE(testing::Message() << (aux ? "auxiliary " : "") << count);
      ReconFrame f(16, 8, 1, 2);
      f.params.m_eomPatchEnabled = true;
      f.params.m_eomFixBitCount = 1;
      f.tile().setUseAuxVideo(aux);
      f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
      for (uint32_t part = 0; part < 2; ++part) {
        EomPatch eom;
        eom.resizeAssociatedPatches(2);
        eom.m_eomPointsPerPatch = {count / 4, count / 4 + (part == 1 ? count % 4 : 0)};
        f.tile().getEomPatches().push_back(eom);
      }
      testing::internal::CaptureStdout();
      const bool fits = f.reconstructGeometry();
      const std::string out = testing::internal::GetCapturedStdout();
      EXPECT_EQ(fits, aux || count <= 128);
      EXPECT_EQ(out.find("ERROR: frame 0, tile 0: ") != std::string::npos, !fits) << out;
    }
  }
}

TEST(ReconPCEomPlacement, TileNarrowerThanABlockPlacesNothing) {
  ReconFrame f(64, 8, 1, 7);
  f.params.m_eomPatchEnabled = true;
  f.params.m_eomFixBitCount = 1;
  EomPatch eom;
  eom.resizeAssociatedPatches(1);
  f.tile().getEomPatches().push_back(eom);
  ASSERT_TRUE(f.reconstructGeometry());
  EXPECT_EQ(f.points.getPointCount(), 0u);
  EXPECT_EQ(f.tile().getTotalNumberOfEomPoints(), 0u);
}

TEST(ReconPCBoundary, IsBoundaryPixelTable) {
  std::vector<uint8_t> map(64, 1);
  map[5 * 8 + 5] = 0;
  struct Case {
    uint32_t x, y;
    bool boundary;
  };
  for (const Case c : {Case{2, 2, false}, Case{3, 2, false}, Case{1, 3, true}, Case{6, 3, true}, Case{3, 6, true},
                       Case{3, 3, true}, Case{5, 3, true}, Case{2, 3, false}}) {
    EXPECT_EQ(ReconPC::isBoundaryPixel(map.data(), c.x, c.y, 8, 8), c.boundary) << c.x << "," << c.y;
  }
}

TEST(ReconPCBoundary, MarksPointsOfBoundaryPixels) {
  ReconFrame f(8, 8, 1, 2);
  f.frameParams.m_geometrySeiPresent = true;
  f.tile().getPatches().push_back(makePatch(0, 0, 2, 2, 2, 0, 2, 1));
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) f.occ(x, y) = 1;
  }
  f.occ(6, 6) = 0;
  ASSERT_TRUE(f.reconstructGeometry());
  const auto& pixels = f.recon.getPointToPixels();
  ASSERT_EQ(pixels.size(), 63u);
  for (size_t i = 0; i < pixels.size(); ++i) {
    const uint32_t x = pixels[i].x;
    const uint32_t y = pixels[i].y;
    const bool border = x <= 1 || y <= 1 || x >= 6 || y >= 6 || (x >= 4 && y >= 4);
    EXPECT_EQ(f.points.getBoundaryType(i), border ? 1 : 0) << x << "," << y;
  }
}

TEST(ReconPCTileGuards, MalformedTilesFailOrYieldNothingWithoutTouchingMemoryOutside) {
  {
    // A geometry video without the frame's pictures: no points.
    ReconFrame f(8, 8, 2, 2);
    f.tile().setFrameIndex(1);
    f.tile().setTotalNumberOfRawPoints(9);
    f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 2, 0, 2, 1));
    f.occ(0, 0) = 1;
    ASSERT_TRUE(f.reconstructGeometry());
    EXPECT_EQ(f.points.getPointCount(), 0u);
    EXPECT_EQ(f.tile().getTotalNumberOfRawPoints(), 0u);
  }
  {
    // A tile reaching past the geometry picture.
    ReconFrame f(8, 8, 1, 2);
    f.geometry[0]->allocateFrames(1, 4, 8, COLOR_FORMAT_YUV400);
    EXPECT_FALSE(f.reconstructGeometry());
  }
  {
    // A PLR mode beyond the mode list.
    ReconFrame f(8, 8, 1, 2);
    f.setPlrModes({PLRMode(), PLRMode(0, 1, 2, 1)});
    f.tile().getPatches().push_back(test::withPatchPlrMode(makePatch(0, 0, 1, 1, 2, 0, 2, 1), 2));
    f.occ(0, 0) = 1;
    EXPECT_FALSE(f.reconstructGeometry());
  }
  {
    // A fill span of 100 points from one pixel.
    ReconFrame f(8, 8, 1, 2);
    f.setPlrModes({PLRMode(), PLRMode(0, 1, 100, 1)});
    f.tile().getPatches().push_back(test::withPatchPlrMode(makePatch(0, 0, 1, 1, 2, 0, 2, 1), 1));
    f.occ(0, 0) = 1;
    ASSERT_TRUE(f.reconstructGeometry());
    EXPECT_EQ(f.points.getPointCount(), 101u);
    EXPECT_EQ(f.points.getPosition(1), P3(100, 0, 0));
    EXPECT_EQ(f.points.getPosition(100), P3(99, 0, 0));
  }
  {
    // A patch of more blocks than the tile has.
    ReconFrame f(8, 8, 1, 2);
    f.tile().getPatches().push_back(makePatch(0, 0, 3, 2, 2, 0, 2, 1));
    EXPECT_FALSE(f.reconstructGeometry());
  }
  {
    // A patch of 8 x 8 blocks in a grid of 4 x 4 blocks: its pixels would
    // reach past the tile.
    ReconFrame f(8, 8, 1, 2);
    f.tile().getPatches().push_back(makePatch(0, 0, 1, 1, 3, 0, 2, 1));
    f.occ(0, 0) = 1;
    EXPECT_FALSE(f.reconstructGeometry());
  }
}

}  // namespace
}  // namespace pcc
