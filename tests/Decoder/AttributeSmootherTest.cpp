// Attribute smoothing: threshold scaling, a hand-worked boundary point whose
// own cell mixes two patches (the blend, the change threshold at 8 and 16
// bits, the neighbour and variation fallbacks, median and mean of a cell),
// disabled and refused cases, odd grid sizes at the top of the grid, and the
// cell-list path, the point order and a plain second implementation agreeing.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>
#include <random>
#include <vector>

#include "Decoder/AttributeSmoother.h"
#include "SmoothingFixtures.h"

namespace pcc {
namespace {

using namespace smoothing_test;

struct Thresholds {
  uint32_t change = 0;
  uint32_t variation = 0;
  uint32_t difference = 255;
  uint32_t bitDepth = 8;
};

// A second implementation, written for reading rather than speed: cells in a
// map keyed by their coordinates, each cell's lumas in a list of its own.
std::vector<TestPoint> referenceSmooth(std::vector<TestPoint> points, int g, const Thresholds& t,
                                       int maxCoordinate = 0) {
  auto scale = [&](uint32_t v) { return t.bitDepth >= 8 ? v << (t.bitDepth - 8) : v >> (8 - t.bitDepth); };
  const uint32_t change = scale(t.change);
  const float variation = float(scale(t.variation));
  const float difference = float(scale(t.difference));
  const ReferenceGrid grid(points, g, maxCoordinate);
  struct Cell {
    int count = 0;
    float mean[3] = {0, 0, 0};
    std::vector<int> lumas;
    bool mixed = false;
    int tag = 0;
    float median = 0;
    float meanLuma = 0;
    bool variesTooMuch(float limit) const { return lumas.size() > 1 && std::abs(meanLuma - median) > limit; }
  };
  std::map<ReferenceGrid::Key, Cell> cells;
  const std::vector<size_t> smoothed = grid.activate(points, 0, cells);
  grid.accumulate(points, cells, [](Cell& cell, const TestPoint& point) {
    for (int k = 0; k < 3; ++k) cell.mean[k] += float(point.color[k]);
    cell.lumas.push_back(point.color[0]);
  });
  for (auto& [key, cell] : cells) {
    const size_t n = cell.lumas.size();
    if (n == 0) continue;
    for (float& m : cell.mean) m /= float(n);
    if (n == 1) continue;
    std::vector<int> sorted = cell.lumas;
    std::sort(sorted.begin(), sorted.end());
    cell.median = n % 2 != 0 ? float(sorted[n / 2]) : (float(sorted[n / 2 - 1]) + float(sorted[n / 2])) / 2.0f;
    cell.meanLuma = float(std::accumulate(sorted.begin(), sorted.end(), 0LL)) / float(n);
  }
  for (size_t i : smoothed) {
    const Pos p = points[i].position;
    const Color own = points[i].color;
    const ReferenceGrid::Key corner = grid.corner(p);
    const Cell& ownCell = cells.at(grid.ownCell(p));
    bool mixed = false;
    for (int d = 0; d < 8; ++d) mixed = mixed || cells.at(ReferenceGrid::neighbour(corner, d)).mixed;
    if (!mixed || ownCell.variesTooMuch(variation)) continue;
    double blend[3] = {0, 0, 0};
    for (int d = 0; d < 8; ++d) {
      const Cell& cell = cells.at(ReferenceGrid::neighbour(corner, d));
      const bool useMean = &cell == &ownCell || (!cell.lumas.empty() &&
                                                 !(std::abs(ownCell.mean[0] - cell.mean[0]) > difference) &&
                                                 !cell.variesTooMuch(variation));
      const double w = double(grid.weight(p, corner, d));
      for (int k = 0; k < 3; ++k) blend[k] += w * (useMean ? double(cell.mean[k]) : double(own[k]));
    }
    for (double& b : blend) b /= grid.weightSum();
    if (10u * uint32_t(std::abs(int(blend[0] + 0.5) - int(own[0]))) >= change) {
      for (int k = 0; k < 3; ++k) points[i].color[k] = uint16_t(int(blend[k] + 0.5));
    }
  }
  return points;
}

std::vector<TestPoint> smooth(const std::vector<TestPoint>& points, uint32_t g, const Thresholds& t,
                              int32_t maxCoordinate = 0,
                              uint64_t denseBudget = SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET,
                              bool* usedDense = nullptr) {
  AttributeSmoother smoother;
  smoother.setDenseGridBudget(denseBudget);
  smoother.init(true, 1, g, t.change, t.variation, t.difference, t.bitDepth);
  PCCPointSet set = makeSet(points);
  EXPECT_TRUE(smoother.apply(set, maxCoordinate));
  if (usedDense != nullptr) *usedDense = smoother.usedDenseGrid();
  return readBack(set);
}

TEST(AttributeSmoother, ThresholdsFollowTheBitDepth) {
  struct Case {
    uint32_t bitDepth;
    uint32_t sei;
    uint32_t scaled;
  };
  for (const Case c : {Case{16, 4, 1024}, Case{8, 4, 4}, Case{10, 4, 16}, Case{6, 4, 1}, Case{16, 255, 65280}}) {
    AttributeSmoother smoother;
    smoother.init(true, 1, 2, c.sei, c.sei + 1, c.sei + 2, c.bitDepth);
    EXPECT_EQ(smoother.getThreshold(), c.scaled) << c.bitDepth;
    const uint32_t shift = c.bitDepth >= 8 ? c.bitDepth - 8 : 0;
    const uint32_t down = c.bitDepth < 8 ? 8 - c.bitDepth : 0;
    EXPECT_EQ(smoother.getThresholdVariation(), float(((c.sei + 1) << shift) >> down)) << c.bitDepth;
    EXPECT_EQ(smoother.getThresholdDifference(), float(((c.sei + 2) << shift) >> down)) << c.bitDepth;
  }
}

// g = 4 and the largest coordinate 13 (four cells a side). The boundary point
// P = (7, 7, 7) of patch 0, colour (200, 50, 60), has corner cell 1 on every
// axis and lies in the lower (own) cell, of weight 5 x 5 x 5 = 125 out of 512.
// Its own cell also holds Q = (6, 6, 6) of patch 1, colour (100, 150, 160), an
// interior point: the cell is mixed, its mean colour (150, 100, 110), median
// and mean luma 150. The other seven cells are empty and contribute P's own
// colour: blend = (125 x mean + 387 x own) / 512 = (187.79, 62.21, 72.21),
// rounded (188, 62, 72); the luma changes by 12, so 10 x 12 = 120 against the
// threshold.
std::vector<TestPoint> mixedCell() {
  return {{Pos(7, 7, 7), 1, 0, Color(200, 50, 60)},
          {Pos(6, 6, 6), 0, 1, Color(100, 150, 160)},
          {Pos(13, 0, 0), 0, 0, Color(0)}};  // sets the extent, outside the range itself
}

TEST(AttributeSmoother, MixedOwnCellBlendsWithTheOwnColour) {
  struct Case {
    uint32_t change;
    Color expected;
  };
  for (const Case c : {Case{0, Color(188, 62, 72)}, Case{120, Color(188, 62, 72)}, Case{121, Color(200, 50, 60)}}) {
    Thresholds t;
    t.change = c.change;
    const std::vector<TestPoint> before = mixedCell();
    const std::vector<TestPoint> after = smooth(before, 4, t);
    EXPECT_EQ(after[0].color, c.expected) << c.change;
    EXPECT_EQ(after[1].color, before[1].color) << "interior points keep their colour";
    EXPECT_EQ(after, referenceSmooth(before, 4, t)) << c.change;
  }
}

TEST(AttributeSmoother, SixteenBitThresholdNeedsALumaChangeOf103) {
  // Threshold 4 at 16 bits is 1024. With own luma 1000 and Q's luma L the
  // blend moves the luma by 125 / 1024 x (L - 1000): L = 156 gives -103.03,
  // rounded 897 (a change of 103, recoloured); L = 164 gives -102.05, rounded
  // 898 (102, kept).
  struct Case {
    uint16_t otherLuma;
    uint16_t expectedLuma;
  };
  for (const Case c : {Case{156, 897}, Case{164, 1000}}) {
    std::vector<TestPoint> points = mixedCell();
    points[0].color = Color(1000, 0, 0);
    points[1].color = Color(c.otherLuma, 0, 0);
    Thresholds t;
    t.change = 4;
    t.variation = 0;
    t.bitDepth = 16;
    EXPECT_EQ(smooth(points, 4, t)[0].color[0], c.expectedLuma) << c.otherLuma;
  }
}

TEST(AttributeSmoother, NeighbourCellsFallBackToTheOwnColour) {
  // The mixed-cell frame plus points in cell (2, 2, 2), of weight 27, at
  // (9, 9, 9). Own cell mean luma 150.
  struct Case {
    const char* name;
    std::vector<uint16_t> neighbourLumas;
    uint32_t variation;
    uint32_t difference;
    Color expected;
  };
  const std::vector<Case> cases = {
      // Luma 180 is within 50 of 150: its mean colour (180, 0, 0) is used,
      // (125 x (150, 100, 110) + 27 x (180, 0, 0) + 360 x own) / 512.
      {"close neighbour", {180}, 0, 50, Color(187, 60, 69)},
      // Luma 201 is 51 away: the own colour stands in, as for an empty cell.
      {"different neighbour", {201}, 0, 50, Color(188, 62, 72)},
      // Lumas 100, 100, 400: median 100, mean 200, a variation of 100.
      {"too variable", {100, 100, 400}, 99, 255, Color(188, 62, 72)},
      {"variable enough", {100, 100, 400}, 100, 255, Color(188, 60, 69)},
      // Two points: lumas 100 and 300 have median 200 and mean 200, no
      // variation; mean colour (200, 0, 0).
      {"two points", {100, 300}, 0, 255, Color(188, 60, 69)},
  };
  for (const Case& c : cases) {
    std::vector<TestPoint> points = mixedCell();
    for (const uint16_t luma : c.neighbourLumas) points.push_back({Pos(9, 9, 9), 0, 0, Color(luma, 0, 0)});
    Thresholds t;
    t.variation = c.variation;
    t.difference = c.difference;
    const std::vector<TestPoint> after = smooth(points, 4, t);
    EXPECT_EQ(after[0].color, c.expected) << c.name;
    EXPECT_EQ(after, referenceSmooth(points, 4, t)) << c.name;
  }
}

TEST(AttributeSmoother, VariableOwnCellKeepsTheColour) {
  // Own cell lumas 100, 200, 400: median 200, mean 233.3.
  for (const uint32_t variation : {33u, 34u}) {
    std::vector<TestPoint> points = mixedCell();
    points.push_back({Pos(5, 5, 5), 0, 1, Color(400, 0, 0)});
    Thresholds t;
    t.variation = variation;
    const std::vector<TestPoint> after = smooth(points, 4, t);
    if (variation == 33) {
      EXPECT_EQ(after[0].color, points[0].color);
    } else {
      EXPECT_NE(after[0].color, points[0].color);
    }
    EXPECT_EQ(after, referenceSmooth(points, 4, t)) << variation;
  }
}

TEST(AttributeSmoother, OnePatchKeepsItsColours) {
  std::vector<TestPoint> points = mixedCell();
  points[1].patch = 0;
  EXPECT_EQ(smooth(points, 4, Thresholds{}), points);
}

TEST(AttributeSmoother, DisabledOrRefusedLeavesTheColoursAlone) {
  for (const RefusedCase& c : refusedCases("no colours")) {
    std::vector<TestPoint> points = mixedCell();
    if (c.negative) points.push_back({Pos(-1, 5, 5), 0, 0, Color(0)});
    PCCPointSet set = makeSet(points, !c.missingArray);
    AttributeSmoother smoother;
    smoother.init(c.enable, c.method, c.gridSize, 0, 0, 255, 8);
    EXPECT_FALSE(smoother.apply(set, 0)) << c.name;
    if (!c.missingArray) {
      EXPECT_EQ(set.getColor16bits(0), points[0].color) << c.name;
    }
  }
  AttributeSmoother smoother;
  smoother.init(true, 1, 4, 0, 0, 255, 8);
  PCCPointSet empty;
  EXPECT_FALSE(smoother.apply(empty, 0));
  // A set without boundary types has no points to smooth.
  PCCPointSet untyped = makeSet(mixedCell());
  untyped.getBoundaryPointTypes().clear();
  EXPECT_FALSE(smoother.apply(untyped, 0));
}

TEST(AttributeSmoother, GivenExtentSizesTheGrid) {
  // Geometry smoothing hands over the frame's extent. Measured here, an
  // extent of 8 gives two cells a side, whose range (2 to 5) leaves P out;
  // the extent 13 handed over gives four, and P is smoothed.
  std::vector<TestPoint> points = mixedCell();
  points.back().position = Pos(8, 0, 0);
  const Thresholds t;
  EXPECT_EQ(smooth(points, 4, t)[0].color, points[0].color);
  EXPECT_EQ(smooth(points, 4, t, 13)[0].color, Color(188, 62, 72));
  EXPECT_EQ(smooth(points, 4, t, 13), referenceSmooth(points, 4, t, 13));
}

TEST(AttributeSmoother, OddGridSizesStayInsideTheGrid) {
  // Variation allowed up to 255 at 16 bits: every cell is homogeneous enough.
  Thresholds t;
  t.variation = 255;
  t.bitDepth = 16;
  for (const int g : {3, 5, 7}) {
    const std::vector<TestPoint> points = oddGridTop(g);
    const std::vector<TestPoint> after = smooth(points, uint32_t(g), t);
    const size_t n = after.size();
    EXPECT_EQ(after[n - 4].color, Color(9)) << "g " << g;
    EXPECT_EQ(after[n - 3].color, Color(9)) << "g " << g;
    EXPECT_NE(after[n - 2].color, Color(9)) << "g " << g;
    EXPECT_EQ(after, referenceSmooth(points, g, t)) << "g " << g;
  }
}

TEST(AttributeSmoother, CellListOrderAndSecondImplementationAgree) {
  for (const uint32_t g : {2u, 3u, 4u, 5u, 8u}) {
    Thresholds t;
    t.change = 20;
    t.variation = 40;
    t.difference = 60;
    t.bitDepth = 10;
    const std::vector<TestPoint> points = randomCloud(g * 17, 3000, 50, 3);
    bool dense = false;
    bool sparse = true;
    const std::vector<TestPoint> viaDense =
        smooth(points, g, t, 0, SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, &dense);
    const std::vector<TestPoint> viaCells = smooth(points, g, t, 0, 0, &sparse);
    ASSERT_TRUE(dense);
    ASSERT_FALSE(sparse);
    EXPECT_EQ(viaDense, viaCells) << "g " << g;
    EXPECT_EQ(viaDense, referenceSmooth(points, int(g), t)) << "g " << g;
    size_t changed = 0;
    for (size_t i = 0; i < points.size(); ++i) changed += viaDense[i].color != points[i].color;
    EXPECT_GT(changed, 0u) << "g " << g << ": the cloud has seams to smooth";

    std::vector<size_t> order(points.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::shuffle(order.begin(), order.end(), std::mt19937(g));
    std::vector<TestPoint> shuffled;
    for (size_t i : order) shuffled.push_back(points[i]);
    const std::vector<TestPoint> shuffledSmoothed = smooth(shuffled, g, t);
    for (size_t k = 0; k < order.size(); ++k) ASSERT_EQ(shuffledSmoothed[k], viaDense[order[k]]) << "g " << g;
  }
}

TEST(AttributeSmoother, ReusedObjectGivesWhatAFreshOneGives) {
  AttributeSmoother reused;
  const Thresholds t;
  // Extent 700 asks for 175^3 cells (21 MiB of ids), storage that is given
  // back after its frame.
  const std::vector<std::vector<TestPoint>> frames = {randomCloud(4, 2000, 90, 3), randomCloud(6, 3000, 700, 3),
                                                      mixedCell(), randomCloud(4, 2000, 90, 3)};
  for (const uint64_t budget : {SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET, uint64_t(0)}) {
    reused.setDenseGridBudget(budget);
    for (const std::vector<TestPoint>& frame : frames) {
      reused.init(true, 1, 4, t.change, t.variation, t.difference, t.bitDepth);
      PCCPointSet set = makeSet(frame);
      ASSERT_TRUE(reused.apply(set, 0));
      EXPECT_EQ(readBack(set), smooth(frame, 4, t));
    }
  }
}

}  // namespace
}  // namespace pcc
