#pragma once

// Point sets for the smoother tests: hand-listed points, and random clouds of
// a few patches in a small cube.

#include <algorithm>
#include <cstdint>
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

}  // namespace pcc::smoothing_test
