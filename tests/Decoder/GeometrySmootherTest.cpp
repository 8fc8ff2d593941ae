// Geometry smoothing: the grid's cells and corners, a hand-worked seam whose
// boundary point moves to the blended centroid (and the threshold that stops
// it), a lone patch that stays, odd grid sizes at the top of the grid, the
// disabled and refused cases, the cell-list path against the dense grid and
// against a plain second implementation, reuse across frames, and the
// recolouring of moved points.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "Decoder/GeometrySmoother.h"
#include "SmoothingFixtures.h"

namespace pcc {
namespace {

using namespace smoothing_test;

// A second implementation, written for reading rather than speed: cells in a
// map keyed by their coordinates, every quantity recomputed where it is used.
std::vector<TestPoint> referenceSmooth(std::vector<TestPoint> points, int g, int threshold) {
  const ReferenceGrid grid(points, g);
  struct Cell {
    int count = 0;
    float sum[3] = {0, 0, 0};
    bool mixed = false;
    int tag = 0;
  };
  std::map<ReferenceGrid::Key, Cell> cells;
  const std::vector<size_t> moving = grid.activate(points, 1, cells);
  grid.accumulate(points, cells, [](Cell& cell, const TestPoint& point) {
    for (int k = 0; k < 3; ++k) cell.sum[k] += float(point.position[k]);
  });
  for (size_t i : moving) {
    const Pos p = points[i].position;
    const ReferenceGrid::Key corner = grid.corner(p);
    bool mixed = false;
    double centroid[3] = {0, 0, 0};
    long long weightedCount = 0;
    for (int d = 0; d < 8; ++d) {
      const Cell& cell = cells.at(ReferenceGrid::neighbour(corner, d));
      mixed = mixed || cell.mixed;
      const long long w = grid.weight(p, corner, d);
      for (int k = 0; k < 3; ++k) {
        const double mean = cell.count != 0 ? double(cell.sum[k] / float(cell.count)) : double(p[k]);
        centroid[k] += double(w) * mean;
      }
      weightedCount += w * cell.count;
    }
    if (!mixed) continue;
    double distance = 0;
    for (double& c : centroid) c /= grid.weightSum();
    for (int k = 0; k < 3; ++k) distance += (centroid[k] - p[k]) * (centroid[k] - p[k]);
    const long long count = weightedCount / (8LL * g * g * g);
    if (std::floor(distance * double(count) + 0.5) >= 2.0 * double(std::max<long long>(threshold, count))) {
      for (int k = 0; k < 3; ++k) points[i].position[k] = int16_t(centroid[k] + 0.5);
      points[i].type = 3;
    }
  }
  return points;
}

std::vector<TestPoint> smooth(const std::vector<TestPoint>& points, uint32_t g, int32_t threshold,
                              uint64_t denseBudget = SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET,
                              bool* usedDense = nullptr) {
  GeometrySmoother smoother;
  smoother.setDenseGridBudget(denseBudget);
  smoother.init(true, 1, g, threshold);
  PCCPointSet set = makeSet(points);
  EXPECT_TRUE(smoother.apply(set));
  if (usedDense != nullptr) *usedDense = smoother.usedDenseGrid();
  return readBack(set);
}

TEST(SmoothingGrid, CornersCellsAndRange) {
  SmoothingGrid grid;
  // g = 4, largest coordinate 13: four cells, points take part from 2 to 13.
  grid.begin(4, SmoothingGrid::log2GridSize(4), 13, 8);
  const SmoothingGrid::Cell corner = grid.corner(Pos(9, 10, 8));
  EXPECT_EQ(corner.c[0], 1u) << "remainder 1 is below g / 2: the lower neighbour";
  EXPECT_EQ(corner.c[1], 2u) << "remainder 2: its own cell";
  EXPECT_EQ(corner.c[2], 1u);
  EXPECT_EQ(grid.ownCell(Pos(9, 10, 8)).c[0], 2u);
  EXPECT_FALSE(grid.inRange(Pos(1, 5, 5)));
  EXPECT_TRUE(grid.inRange(Pos(2, 5, 13)));
  EXPECT_FALSE(grid.inRange(Pos(2, 5, 14)));
  int64_t weights[8];
  grid.weights(Pos(7, 7, 7), grid.corner(Pos(7, 7, 7)), weights);
  EXPECT_EQ(weights[0], 125) << "own cell: 5 x 5 x 5";
  EXPECT_EQ(weights[7], 27);
  EXPECT_EQ(std::accumulate(weights, weights + 8, int64_t(0)), grid.weightSum());
  grid.end();
}

TEST(SmoothingGrid, ShiftsAndDivisionAgree) {
  for (const uint32_t g : {2u, 4u, 8u, 16u, 32u}) {
    SmoothingGrid shifted;
    SmoothingGrid divided;
    shifted.begin(g, SmoothingGrid::log2GridSize(g), 1023, 8);
    divided.begin(g, -1, 1023, 8);
    for (int16_t v = int16_t(g / 2); v < 1000; ++v) {
      const Pos p(v, int16_t(v / 3 + g / 2), int16_t(1000 - v));
      for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(shifted.corner(p).c[k], divided.corner(p).c[k]) << g << " " << v;
        ASSERT_EQ(shifted.ownCell(p).c[k], divided.ownCell(p).c[k]) << g << " " << v;
      }
    }
  }
  EXPECT_EQ(SmoothingGrid::log2GridSize(3), -1);
  EXPECT_EQ(SmoothingGrid::log2GridSize(64), -1);
}

// g = 4 and the largest coordinate 13 (four cells a side). The boundary point
// B = (7, 7, 7) of patch 0 has corner cell 1 on every axis and lies in the
// lower (own) cell. Its own cell also holds a patch-1 point at the same place,
// so it is mixed; each of the seven other cells holds one patch-1 point at
// 10 on the axes where the cell is the upper one and 7 elsewhere.
//   Weights per axis: 5 for the lower cell, 3 for the upper; 512 in all.
//   Centroid per axis: (320 x 7 + 192 x 10) / 512 = 8.125.
//   Weighted count: (125 x 2 + 3 x 75 + 3 x 45 + 27) / 512 = 637 / 512 -> 1.
//   Squared distance: 3 x 1.125^2 = 3.796875; 3.796875 x 1 + 0.5 -> 4.
//   B moves to (8, 8, 8) when 4 >= 2 x max(threshold, 1), that is threshold <= 2.
std::vector<TestPoint> seam(int32_t patchOfNeighbours) {
  std::vector<TestPoint> points;
  points.push_back({Pos(7, 7, 7), 1, 0, Color(1000)});
  points.push_back({Pos(7, 7, 7), 0, patchOfNeighbours, Color(2000)});
  for (int d = 1; d < 8; ++d) {
    const int16_t x = (d & 4) != 0 ? 10 : 7;
    const int16_t y = (d & 2) != 0 ? 10 : 7;
    const int16_t z = (d & 1) != 0 ? 10 : 7;
    const int upperAxes = (d & 1) + ((d >> 1) & 1) + ((d >> 2) & 1);
    points.push_back({Pos(x, y, z), 0, patchOfNeighbours, Color(uint16_t(2000 + 1000 * upperAxes))});
  }
  points.push_back({Pos(13, 0, 0), 0, 0, Color(0)});  // sets the extent, outside the range itself
  return points;
}

TEST(GeometrySmoother, SeamPointMovesToTheBlendedCentroid) {
  struct Case {
    int32_t threshold;
    bool moves;
  };
  for (const Case c : {Case{0, true}, Case{2, true}, Case{3, false}, Case{200, false}}) {
    const std::vector<TestPoint> before = seam(1);
    const std::vector<TestPoint> after = smooth(before, 4, c.threshold);
    std::vector<TestPoint> expected = before;
    if (c.moves) {
      expected[0].position = Pos(8, 8, 8);
      expected[0].type = 3;
    }
    EXPECT_EQ(after, expected) << "threshold " << c.threshold;
    EXPECT_EQ(referenceSmooth(before, 4, c.threshold), expected) << "threshold " << c.threshold;
  }
}

TEST(GeometrySmoother, LonePatchDoesNotMove) {
  // The same points, all of patch 0: no cell mixes patches, nothing moves,
  // however far the centroid lies.
  const std::vector<TestPoint> before = seam(0);
  EXPECT_EQ(smooth(before, 4, 0), before);
}

TEST(GeometrySmoother, ApplyMeasuresTheExtentAndInitForgetsIt) {
  GeometrySmoother smoother;
  smoother.init(true, 1, 4, 0);
  PCCPointSet set = makeSet(seam(1));
  ASSERT_TRUE(smoother.apply(set));
  EXPECT_EQ(smoother.getMaxCoordinate(), 13);
  smoother.init(true, 1, 4, 0);
  EXPECT_EQ(smoother.getMaxCoordinate(), 0);
}

TEST(GeometrySmoother, DisabledOrRefusedLeavesThePointsAlone) {
  for (const RefusedCase& c : refusedCases("no boundary types")) {
    std::vector<TestPoint> points = seam(1);
    if (c.negative) points.push_back({Pos(5, -196, 5), 0, 0, Color(0)});
    PCCPointSet set = makeSet(points);
    if (c.missingArray) set.getBoundaryPointTypes().clear();
    GeometrySmoother smoother;
    smoother.init(c.enable, c.method, c.gridSize, 0);
    EXPECT_FALSE(smoother.apply(set)) << c.name;
    EXPECT_EQ(set.getPositions()[0], Pos(7, 7, 7)) << c.name;
    EXPECT_EQ(smoother.getMaxCoordinate(), 0) << c.name;
  }
  GeometrySmoother smoother;
  smoother.init(true, 1, 4, 0);
  PCCPointSet empty;
  EXPECT_FALSE(smoother.apply(empty));
}

TEST(GeometrySmoother, PointsOnTheRangeLimitsTakeNoPart) {
  // g = 2, largest coordinate 9: five cells, range 1 to 8. Boundary points at
  // 0 and at 9 on one axis stay as they are; the first one moved to 1, next
  // to the mixed cell (1, 2, 2), moves (its weighted count is 45 / 64 -> 0).
  std::vector<TestPoint> points = {{Pos(2, 4, 4), 0, 0}, {Pos(2, 4, 4), 0, 1}, {Pos(5, 5, 5), 0, 1}};
  points.push_back({Pos(0, 4, 4), 1, 0});
  points.push_back({Pos(4, 9, 4), 1, 0});
  const std::vector<TestPoint> after = smooth(points, 2, 0);
  EXPECT_EQ(after[3].type, 1);
  EXPECT_EQ(after[4].type, 1);
  EXPECT_EQ(after, referenceSmooth(points, 2, 0));
  points[3].position = Pos(1, 4, 4);
  points.push_back({Pos(9, 9, 9), 0, 0});
  EXPECT_EQ(smooth(points, 2, 0)[3].type, 3);
}

TEST(GeometrySmoother, OddGridSizesStayInsideTheGrid) {
  for (const int g : {3, 5, 7}) {
    const std::vector<TestPoint> points = oddGridTop(g);
    const std::vector<TestPoint> after = smooth(points, uint32_t(g), 0);
    const size_t n = after.size();
    EXPECT_EQ(after[n - 4], points[n - 4]) << "g " << g;
    EXPECT_EQ(after[n - 3], points[n - 3]) << "g " << g;
    EXPECT_EQ(after, referenceSmooth(points, g, 0)) << "g " << g;
  }
}

TEST(GeometrySmoother, CellListMatchesDenseGridAndSecondImplementation) {
  for (const uint32_t g : {2u, 3u, 4u, 5u, 7u, 8u, 16u}) {
    for (const int32_t threshold : {0, 4}) {
      const std::vector<TestPoint> points = randomCloud(g * 31 + uint32_t(threshold), 6000, 60, 3);
      bool dense = false;
      bool sparse = true;
      const std::vector<TestPoint> viaDense = smooth(points, g, threshold, SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, &dense);
      const std::vector<TestPoint> viaCells = smooth(points, g, threshold, 0, &sparse);
      ASSERT_TRUE(dense);
      ASSERT_FALSE(sparse);
      EXPECT_EQ(viaDense, viaCells) << "g " << g;
      EXPECT_EQ(viaDense, referenceSmooth(points, int(g), threshold)) << "g " << g;
      const size_t moved = size_t(std::count_if(viaDense.begin(), viaDense.end(),
                                                [](const TestPoint& p) { return p.type == 3; }));
      if (threshold == 0) {
        EXPECT_GT(moved, 0u) << "g " << g << ": the cloud has seams to smooth";
      }
    }
  }
}

TEST(GeometrySmoother, OrderOfThePointsDoesNotMatter) {
  std::vector<TestPoint> points = randomCloud(7, 2000, 40, 2);
  const std::vector<TestPoint> smoothed = smooth(points, 4, 0);
  std::vector<size_t> order(points.size());
  std::iota(order.begin(), order.end(), size_t(0));
  std::shuffle(order.begin(), order.end(), std::mt19937(3));
  std::vector<TestPoint> shuffled;
  for (size_t i : order) shuffled.push_back(points[i]);
  const std::vector<TestPoint> shuffledSmoothed = smooth(shuffled, 4, 0);
  for (size_t k = 0; k < order.size(); ++k) ASSERT_EQ(shuffledSmoothed[k], smoothed[order[k]]) << k;
}

TEST(GeometrySmoother, LargeGridKeepsOnlyItsCells) {
  // g = 4 and g = 2 over 11-bit coordinates ask for 512^3 and 1024^3 cells:
  // the smoother keeps the activated cells only and still moves the seam
  // point.
  std::vector<TestPoint> points = seam(1);
  for (TestPoint& p : points) {
    for (int k = 0; k < 3; ++k) p.position[k] = int16_t(p.position[k] + 2000);
  }
  points.back().position = Pos(2047, 2047, 2047);
  bool dense = true;
  const std::vector<TestPoint> viaCells = smooth(points, 4, 0, SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, &dense);
  EXPECT_EQ(viaCells[0].type, 3);
  EXPECT_EQ(viaCells, referenceSmooth(points, 4, 0));
  smooth(points, 2, 0, SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, &dense);
  EXPECT_FALSE(dense);
  // 10-bit coordinates: 128^3 cells of 8 (8 MiB of ids) are kept by a frame
  // of the few seam points in their cells only, and dense by a frame with
  // points enough to fill an eighth of them; 256^3 of 4 (64 MiB) never are.
  points.back().position = Pos(1023, 1023, 1023);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    for (int k = 0; k < 3; ++k) points[i].position[k] = int16_t(points[i].position[k] - 1500);
  }
  EXPECT_EQ(smooth(points, 8, 0, SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, &dense), referenceSmooth(points, 8, 0));
  EXPECT_FALSE(dense);
  const size_t eighthOfTheCells = size_t(128) * 128 * 128 / 8;
  std::vector<TestPoint> crowded = points;
  crowded.resize(eighthOfTheCells, {Pos(900, 900, 900), 0, 3, Color(500)});
  const std::vector<TestPoint> viaDense = smooth(crowded, 8, 0, SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, &dense);
  EXPECT_TRUE(dense);
  EXPECT_EQ(viaDense, referenceSmooth(crowded, 8, 0));
  EXPECT_EQ(viaDense, smooth(crowded, 8, 0, 0, &dense));
  EXPECT_EQ(smooth(crowded, 4, 0, SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, &dense), referenceSmooth(crowded, 4, 0));
  EXPECT_FALSE(dense);
}

TEST(GeometrySmoother, ReusedObjectGivesWhatAFreshOneGives) {
  // Frame after frame on one object, grids of different sizes and both
  // lookups: each frame comes out as on a fresh object.
  GeometrySmoother reused;
  // Extent 700 asks for 175^3 cells (21 MiB of ids), storage that is given
  // back after its frame.
  const std::vector<std::vector<TestPoint>> frames = {randomCloud(1, 2000, 90, 3), randomCloud(2, 1500, 30, 2),
                                                      randomCloud(5, 3000, 700, 3), randomCloud(1, 2000, 90, 3),
                                                      seam(1)};
  for (const uint64_t budget : {SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, uint64_t(0)}) {
    reused.setDenseGridBudget(budget);
    for (const std::vector<TestPoint>& frame : frames) {
      reused.init(true, 1, 4, 0);
      PCCPointSet set = makeSet(frame);
      ASSERT_TRUE(reused.apply(set));
      EXPECT_EQ(readBack(set), smooth(frame, 4, 0));
    }
  }
}

// Recolouring: one moved point T at the origin and hand-placed source points.
struct RecolorCase {
  const char* name;
  std::vector<TestPoint> sources;
  Color expected;
};

TEST(GeometrySmoother, RecolorTakesForwardAndBackwardColours) {
  const Color targetColor(500);
  const std::vector<RecolorCase> cases = {
      // A source on top of T gives its colour; the other sources differ from
      // T's colour by 40 or more in a channel and offer nothing back.
      {"on a source point",
       {{Pos(0, 0, 0), 0, 0, Color(1000)}, {Pos(2, 0, 0), 0, 0, Color(540, 500, 500)}},
       Color(1000)},
      // Forward blend with 1 / (d + 4): (100 x 13 + 400 x 8) / 21 and so on.
      {"forward blend",
       {{Pos(2, 0, 0), 0, 0, Color(100, 200, 300)}, {Pos(0, 3, 0), 0, 0, Color(400, 0, 65535)}},
       Color(214, 124, 25151)},
      // One backward candidate within 39 in every channel: its colour.
      {"one backward candidate",
       {{Pos(0, 0, 0), 0, 0, Color(1000)}, {Pos(2, 0, 0), 0, 0, Color(539, 461, 520)},
        {Pos(0, 3, 0), 0, 0, Color(540, 500, 500)}},
       Color(539, 461, 520)},
      // Two candidates with 1 / (sqrt d + 4): (539 x 7 + 530 x 6) / 13 and so on.
      {"two backward candidates",
       {{Pos(0, 0, 0), 0, 0, Color(1000)}, {Pos(2, 0, 0), 0, 0, Color(539, 461, 520)},
        {Pos(0, 3, 0), 0, 0, Color(530, 510, 505)}},
       Color(535, 484, 513)},
  };
  for (const RecolorCase& c : cases) {
    PCCPointSet target = makeSet({{Pos(0, 0, 0), 3, 0, targetColor}, {Pos(30, 30, 30), 1, 0, Color(7)}});
    const PCCPointSet source = makeSet(c.sources);
    GeometrySmoother smoother;
    ASSERT_TRUE(smoother.recolor(target, source, 8, 1)) << c.name;
    EXPECT_EQ(target.getColor16bits(0), c.expected) << c.name;
    EXPECT_EQ(target.getColor16bits(1), Color(7)) << c.name << ": only moved points are recoloured";
  }
}

TEST(GeometrySmoother, RecolorNeedsPointsOnBothSides) {
  GeometrySmoother smoother;
  PCCPointSet target = makeSet({{Pos(0, 0, 0), 3, 0, Color(5)}});
  PCCPointSet empty;
  EXPECT_FALSE(smoother.recolor(target, empty, 8, 1));
  EXPECT_FALSE(smoother.recolor(empty, target, 8, 1));
  const PCCPointSet uncoloured = makeSet({{Pos(0, 0, 0), 0, 0}}, false);
  EXPECT_FALSE(smoother.recolor(target, uncoloured, 8, 1));
  EXPECT_EQ(target.getColor16bits(0), Color(5));
}

TEST(GeometrySmoother, SeamPointIsRecolouredFromTheFrameBeforeTheMove) {
  // The seam above: B moves to (8, 8, 8). Its eight nearest points before the
  // move are the two at (7, 7, 7) (squared distance 3), three at distance 6
  // and three at distance 9; every source's nearest point after the move is
  // the unmoved point at its own place, so no candidate comes back and B
  // takes the forward blend.
  const std::vector<TestPoint> before = seam(1);
  PCCPointSet frame = makeSet(before);
  PCCPointSet preSmoothing;
  preSmoothing.copyPositionsAndColors(frame);
  GeometrySmoother smoother;
  smoother.init(true, 1, 4, 0);
  ASSERT_TRUE(smoother.apply(frame));
  ASSERT_EQ(frame.getBoundaryType(0), 3);
  ASSERT_TRUE(smoother.recolor(frame, preSmoothing, 8, 1));
  const double weightSum = 2.0 / 7 + 3.0 / 10 + 3.0 / 13;
  const double blend = ((1000.0 + 2000.0) / 7 + 3 * 3000.0 / 10 + 3 * 4000.0 / 13) / weightSum;
  EXPECT_EQ(frame.getColor16bits(0), Color(uint16_t(std::lround(blend))));
  EXPECT_EQ(frame.getColor16bits(0), Color(2758));
  for (size_t i = 1; i < before.size(); ++i) EXPECT_EQ(frame.getColor16bits(i), before[i].color) << i;
}

}  // namespace
}  // namespace pcc
