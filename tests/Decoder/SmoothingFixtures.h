#pragma once

// Point sets for the smoother tests: hand-listed points, and random clouds of
// a few patches in a small cube.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "Common/PCCPointSet.h"

namespace pcc::smoothing_test {

using Pos = PCCVec3<int16_t>;
using Color = PCCVec3<uint16_t>;

struct TestPoint {
  Pos position;
  uint8_t type = 0;
  int32_t patch = 0;
  Color color{};
};

inline PCCPointSet makeSet(const std::vector<TestPoint>& points, bool withColors = true) {
  PCCPointSet set;
  set.setWithBoundaryPointTypes(true);
  if (withColors) set.enableColors();
  for (const TestPoint& p : points) {
    const uint32_t i = set.appendPoint(p.position);
    set.setBoundaryType(i, p.type);
    set.setTilePatchIndex(i, 0, p.patch);
    if (withColors) set.setColor16bits(i, p.color);
  }
  return set;
}

inline std::vector<TestPoint> readBack(const PCCPointSet& set) {
  std::vector<TestPoint> points(set.getPointCount());
  for (size_t i = 0; i < points.size(); ++i) {
    points[i].position = set.getPosition(i);
    points[i].type = set.getBoundaryType(i);
    points[i].patch = set.getPatchIndex(i);
    if (set.getWithColors()) points[i].color = set.getColor16bits(i);
  }
  return points;
}

inline bool operator==(const TestPoint& a, const TestPoint& b) {
  return a.position == b.position && a.type == b.type && a.patch == b.patch && a.color == b.color;
}

// count points near a surface across [0, extent]^2 at mid height: every
// patch a strip of its own along x, one or two units above the one before,
// the strips overlapping near their common edges, so cells on the seams mix
// patches; a quarter of the points are boundary points.
inline std::vector<TestPoint> randomCloud(uint32_t seed, size_t count, int extent, int patches) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, extent);
  std::uniform_int_distribution<int> jitter(-2, 2);
  std::uniform_int_distribution<int> quarter(0, 3);
  std::uniform_int_distribution<int> sample(0, 4000);
  const int strip = extent / patches;
  std::vector<TestPoint> points(count);
  for (TestPoint& p : points) {
    p.patch = int32_t(random() % uint32_t(patches));
    const int x = std::clamp(p.patch * strip + int(random() % uint32_t(strip + 1)) + jitter(random), 0, extent);
    const int z = std::clamp(extent / 2 + 2 * p.patch + jitter(random), 0, extent);
    p.position = Pos(int16_t(x), int16_t(coordinate(random)), int16_t(z));
    p.type = quarter(random) == 0 ? 1 : 0;
    // Patches differ in colour so that the seams have something to smooth.
    p.color = Color(uint16_t(sample(random) + 8000 * p.patch), uint16_t(sample(random)), uint16_t(sample(random)));
  }
  return points;
}

// The grid of the second implementations in the tests, written for
// reading: every quantity from its definition, cells by their coordinates.
struct ReferenceGrid {
  using Key = std::array<int, 3>;
  int g = 2;
  int width = 0;
  int lo = 0;
  int hi = 0;

  ReferenceGrid(const std::vector<TestPoint>& points, int gridSize, int maxCoordinate = 0) : g(gridSize) {
    for (const TestPoint& p : points) {
      for (int k = 0; k < 3; ++k) maxCoordinate = std::max<int>(maxCoordinate, p.position[k]);
    }
    width = (maxCoordinate + g - 1) / g;
    lo = g / 2;
    hi = g * width - g / 2;
  }
  bool inside(const Pos& p) const {
    return std::all_of(&p[0], &p[0] + 3, [&](int16_t v) { return v >= lo && v < hi; });
  }
  Key ownCell(const Pos& p) const { return {p[0] / g, p[1] / g, p[2] / g}; }
  Key corner(const Pos& p) const {
    Key corner;
    for (int k = 0; k < 3; ++k) corner[k] = p[k] / g - (p[k] % g < g / 2 ? 1 : 0);
    return corner;
  }
  // A point is smoothed only when both of its cells on every axis lie inside.
  bool smoothable(const TestPoint& point) const {
    if (point.type == 0 || !inside(point.position)) return false;
    const Key c = corner(point.position);
    return std::all_of(c.begin(), c.end(), [&](int v) { return v + 1 < width; });
  }
  static Key neighbour(const Key& corner, int d) {
    return {corner[0] + (d >> 2), corner[1] + ((d >> 1) & 1), corner[2] + (d & 1)};
  }
  long long weight(const Pos& p, const Key& corner, int d) const {
    const int dd[3] = {d >> 2, (d >> 1) & 1, d & 1};
    long long w = 1;
    for (int k = 0; k < 3; ++k) {
      const int upper = 2 * (p[k] - g * corner[k] - g / 2) + 1;
      w *= dd[k] != 0 ? upper : 2 * g - upper;
    }
    return w;
  }
  double weightSum() const { return 8.0 * g * g * g; }

  // The points to smooth (boundary type onlyType, or any non-zero type for
  // 0), switching on the eight cells around each.
  template <class Cell>
  std::vector<size_t> activate(const std::vector<TestPoint>& points, uint8_t onlyType,
                               std::map<Key, Cell>& cells) const {
    std::vector<size_t> smoothed;
    for (size_t i = 0; i < points.size(); ++i) {
      if ((onlyType != 0 && points[i].type != onlyType) || !smoothable(points[i])) continue;
      smoothed.push_back(i);
      for (int d = 0; d < 8; ++d) cells[neighbour(corner(points[i].position), d)];
    }
    return smoothed;
  }
  // Every point in range whose own cell is on joins it: the cell mixes
  // patches once a second patch arrives, then add (cell, point) runs.
  template <class Cell, class Add>
  void accumulate(const std::vector<TestPoint>& points, std::map<Key, Cell>& cells, Add add) const {
    for (const TestPoint& point : points) {
      if (!inside(point.position)) continue;
      auto it = cells.find(ownCell(point.position));
      if (it == cells.end()) continue;
      Cell& cell = it->second;
      if (cell.count == 0) {
        cell.tag = point.patch + 1;
      } else if (point.patch + 1 != cell.tag) {
        cell.mixed = true;
      }
      add(cell, point);
      ++cell.count;
    }
  }
};

// For an odd g, the top coordinate that takes part would take the last cell
// as its corner and reach one cell past the grid (on z: past the end of a
// dense grid). Three cells a side; pairs of points of patches 0 and 1 along
// the diagonal mix the cells; then four points: boundary points at the top
// on all axes and on z alone, which must stay as they are, one a step lower,
// smoothed as usual, and an interior point that sets the extent.
inline std::vector<TestPoint> oddGridTop(int g) {
  const int width = 3;
  const int top = g * width - (g + 1) / 2;
  std::vector<TestPoint> points;
  for (int16_t v = int16_t(g); v < g * width; ++v) {
    points.push_back({Pos(v, v, v), 0, 0, Color(uint16_t(100 * v))});
    points.push_back({Pos(v, v, v), 0, 1, Color(uint16_t(300 * v))});
  }
  const auto t = int16_t(top);
  points.push_back({Pos(t, t, t), 1, 0, Color(9)});
  points.push_back({Pos(int16_t(t - 1), int16_t(t - 1), t), 1, 0, Color(9)});
  points.push_back({Pos(int16_t(t - 1), int16_t(t - 1), int16_t(t - 1)), 1, 0, Color(9)});
  points.push_back({Pos(int16_t(g * width - 1), 0, 0), 0, 0, Color(0)});
  return points;
}

// Settings and inputs under which a smoother leaves the points alone.
struct RefusedCase {
  const char* name;
  bool enable;
  int32_t method;
  uint32_t gridSize;
  bool negative;       // a point with a negative coordinate is added
  bool missingArray;   // the set lacks the array the smoother needs
};
inline std::vector<RefusedCase> refusedCases(const char* missingArrayName) {
  return {{"grid size 0", true, 1, 0, false, false},   {"grid size 1", true, 1, 1, false, false},
          {"method 0", true, 0, 4, false, false},      {"method 2", true, 2, 4, false, false},
          {"not enabled", false, 1, 4, false, false},  {"a negative coordinate", true, 1, 4, true, false},
          {missingArrayName, true, 1, 4, false, true}};
}

}  // namespace pcc::smoothing_test
