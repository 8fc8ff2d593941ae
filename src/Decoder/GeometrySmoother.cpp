/*
 * Moves points of boundary type 1 towards the weighted centroid of the grid cells around them, and
 * recolours the moved points from a source set. apply averages the points of each occupied cell,
 * then interpolateCentroid moves the points that lie far enough from their centroid and gives them
 * type 3. recolor finds its work by that mark, so it has to follow apply on the same target. It
 * computes a forward colour for each moved point, then lets source points offer colours back, and
 * those offers win where there are some.
 */
#include "Decoder/GeometrySmoother.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdlib>

namespace pcc {

namespace {

constexpr uint8_t TYPE_BOUNDARY = 1;
constexpr uint8_t TYPE_SMOOTHED = 3;
// A backward candidate's colour differs from the target's by less than this
// in every channel.
constexpr int32_t RECOLOR_MAX_CHANNEL_DIFFERENCE = 40;

}  // namespace

GeometrySmoother::GeometrySmoother() = default;
GeometrySmoother::~GeometrySmoother() = default;

void GeometrySmoother::init(bool enable, int32_t method, uint32_t gridSize, int32_t threshold) {
  m_enable = enable && gridSize >= 2;
  m_method = method;
  m_gridSize = gridSize;
  m_threshold = threshold;
  m_log2GridSize = SmoothingGrid::log2GridSize(gridSize);
  m_maxCoordinate = 0;
}

bool GeometrySmoother::apply(PCCPointSet& pointSet) {
  const size_t pointCount = pointSet.getPointCount();
  // Cleared ahead of the early exits, so a frame that is not smoothed does not keep the bits of
  // the previous one.
  m_movedCoordinateBits = 0;
  if (pointCount == 0 || !m_enable || m_method != 1) return false;
  assert(m_gridSize >= 2);
  PCCPointSet::Positions& positions = pointSet.getPositions();
  const std::vector<uint8_t>& types = pointSet.getBoundaryPointTypes();
  if (types.size() != pointCount) return false;

  // The extent, and how many points may become entries.
  int32_t maxCoordinate = 0;
  bool negative = false;
  size_t boundaryCount = 0;
  for (size_t i = 0; i < pointCount; ++i) {
    const PCCVec3<int16_t>& p = positions[i];
    for (int k = 0; k < 3; ++k) {
      negative |= p[k] < 0;
      maxCoordinate = std::max<int32_t>(maxCoordinate, p[k]);
    }
    boundaryCount += types[i] == TYPE_BOUNDARY;
  }
  // The extent is reset as well, since 0 is the value that makes AttributeSmoother::apply measure
  // for itself.
  if (negative) {
    m_maxCoordinate = 0;
    return false;
  }
  m_maxCoordinate = maxCoordinate;
  // True although nothing moves: the extent just stored is valid for this frame.
  if (boundaryCount == 0) return true;
  // The cells that hold points, at most one per point: a cell around a
  // boundary point that holds none reads as an empty one.
  m_grid.begin(m_gridSize, m_log2GridSize, uint32_t(maxCoordinate), pointCount);

  m_boundaryPoints.clear();
  m_boundaryPoints.reserve(boundaryCount);
  for (size_t i = 0; i < pointCount; ++i) {
    if (!m_grid.inRange(positions[i])) continue;
    // Points of every type activate their cell, because the centroids are taken over all points in
    // range; only those of type 1 become entries below.
    m_grid.activateOwnCell(positions[i]);
    if (types[i] != TYPE_BOUNDARY || !m_grid.entryInRange(positions[i])) continue;
    const SmoothingGrid::Cell corner = m_grid.corner(positions[i]);
    BoundaryPointEntry& entry = m_boundaryPoints.emplace_back();
    entry.index = uint32_t(i);
    SmoothingGrid::store(corner, entry.corner);
  }

  // The ids are final from here on, so the per-cell lists can be sized by them.
  const uint32_t cellCount = m_grid.getActiveCellCount();
  m_cellCounts.assign(cellCount, 0);
  m_cellCentroids.assign(cellCount, PCCVec3<float>(0.0f));
  m_cellMixed.assign(cellCount, 0);
  m_cellPatchTags.assign(cellCount, 0);

  // Every point in range adds itself to its own cell when that cell is active.
  SmoothingGrid::OwnCellFinder ownCell(m_grid);
  for (size_t i = 0; i < pointCount; ++i) {
    const int32_t id = ownCell(positions[i]);
    if (id >= 0) addPointToCell(uint32_t(id), positions[i], pointSet.getPatchIndex(i));
  }
  for (uint32_t c = 0; c < cellCount; ++c) {
    // A cell without points would divide by zero; its centroid is not read later, as
    // interpolateCentroid checks the count.
    if (m_cellCounts[c] == 0) continue;
    const float count = static_cast<float>(m_cellCounts[c]);
    for (int k = 0; k < 3; ++k) m_cellCentroids[c][k] = m_cellCentroids[c][k] / count;
  }

  // The means are final: each entry moves only its own point.
  for (const BoundaryPointEntry& entry : m_boundaryPoints) interpolateCentroid(pointSet, entry);
  m_grid.end();
  return true;
}

void GeometrySmoother::addPointToCell(uint32_t cellId, const PCCVec3<int16_t>& position, int32_t patchIndex) {
  const uint32_t tag = uint32_t(patchIndex) + 1;
  if (m_cellCounts[cellId] == 0) {
    m_cellPatchTags[cellId] = tag;
  } else if (m_cellMixed[cellId] == 0 && tag != m_cellPatchTags[cellId]) {
    // One point of a second patch is enough, and the mark is not taken back. findAround is given
    // these marks to decide whether an entry is worth blending.
    m_cellMixed[cellId] = 1;
  }
  PCCVec3<float>& sum = m_cellCentroids[cellId];
  for (int k = 0; k < 3; ++k) sum[k] += static_cast<float>(position[k]);
  ++m_cellCounts[cellId];
}

void GeometrySmoother::interpolateCentroid(PCCPointSet& pointSet, const BoundaryPointEntry& entry) {
  const SmoothingGrid::Cell corner = SmoothingGrid::cellOf(entry.corner);
  int32_t ids[8];
  if (!m_grid.findAround(corner, ids, m_cellMixed)) return;

  PCCVec3<int16_t>& point = pointSet.getPosition(entry.index);
  int64_t weights[8];
  m_grid.weights(point, corner, weights);
  double centroid[3] = {0.0, 0.0, 0.0};
  int64_t weightedCount = 0;
  for (int j = 0; j < 8; ++j) {
    // Only cells that hold points were activated, so an id may be negative here; such a cell
    // counts as empty.
    const uint32_t count = ids[j] >= 0 ? m_cellCounts[ids[j]] : 0;
    const double w = static_cast<double>(weights[j]);
    for (int k = 0; k < 3; ++k) {
      // An empty cell contributes the point's own position: it pulls nowhere, yet keeps its
      // weight, so the division by the full weight sum below still holds.
      const double contribution = count != 0 ? double(m_cellCentroids[ids[j]][k]) : double(point[k]);
      centroid[k] += w * contribution;
    }
    weightedCount += weights[j] * int64_t(count);
  }
  const int64_t weightSum = m_grid.weightSum();
  double distance = 0.0;
  for (int k = 0; k < 3; ++k) {
    centroid[k] /= static_cast<double>(weightSum);
    const double d = centroid[k] - double(point[k]);
    distance += d * d;
  }
  // The average number of points per cell, by weight and rounded down: half the weight on cells of
  // 6 and half on cells of 3 gives 4.
  weightedCount /= weightSum;
  // The squared distance is scaled by the average count. With a threshold of 10 and a count of 4
  // the limit is 20: a squared distance of 4.8 gives 19 and the point stays, 5 gives 20 and it
  // moves. Once the count exceeds the threshold, the limit grows with it and a squared distance of
  // about 2 is needed.
  const double spread = std::floor(distance * static_cast<double>(weightedCount) + 0.5);
  if (spread < static_cast<double>(2 * std::max<int64_t>(m_threshold, weightedCount))) return;
  for (int k = 0; k < 3; ++k) {
    // Adding 0.5 and truncating rounds correctly because apply refused negative coordinates. A
    // weighted mean of positions cannot exceed the largest of them, so it fits 16 bits.
    point[k] = static_cast<int16_t>(static_cast<int32_t>(centroid[k] + 0.5));
    // The highest bit set in the OR is that of the largest moved coordinate: 5 and 8 give 13,
    // which needs four bits, as 8 does.
    m_movedCoordinateBits |= uint16_t(point[k]);
  }
  pointSet.setBoundaryType(entry.index, TYPE_SMOOTHED);
}

// The callers' weights are all positive and at least one is added, so the divisor is not zero.
PCCVec3<uint16_t> GeometrySmoother::roundedMean(const double sum[3], double weightSum) {
  PCCVec3<uint16_t> color;
  for (int k = 0; k < 3; ++k) {
    const double value = std::round(sum[k] / weightSum);
    color[k] = static_cast<uint16_t>(std::clamp(value, 0.0, 65535.0));
  }
  return color;
}

bool GeometrySmoother::recolor(PCCPointSet& target, const PCCPointSet& source, uint32_t forwardCount,
                               uint32_t backwardCount) {
  const size_t targetCount = target.getPointCount();
  const size_t sourceCount = source.getPointCount();
  if (targetCount == 0 || sourceCount == 0 || !source.getWithColors()) return false;
  target.enableColors();
  const std::vector<uint8_t>& types = target.getBoundaryPointTypes();
  // Without moved points there is nothing to recolour (and no tree to build).
  if (types.size() != targetCount || std::find(types.begin(), types.end(), TYPE_SMOOTHED) == types.end()) {
    return true;
  }
  const std::vector<PCCVec3<uint16_t>>& sourceColors = source.getColors16bits();
  std::vector<PCCVec3<uint16_t>>& targetColors = target.getColors16bits();
  m_targetTree.build(target);
  m_sourceTree.build(source);

  // Forward: the blend of the nearest source points of each moved point.
  m_sourceUsed.assign(sourceCount, 0);
  // Forward colours go to a list of their own, because the backward pass compares source colours
  // with the colours the target had on entry.
  m_forwardColors.resize(targetCount);
  for (size_t e = 0; e < targetCount; ++e) {
    if (types[e] != TYPE_SMOOTHED) continue;
    const size_t found = m_sourceTree.findNearest(target.getPosition(e), forwardCount, m_result);
    if (found == 0) {
      m_forwardColors[e] = targetColors[e];
      continue;
    }
    // All found points are marked, even when only the first gives its colour below, so each of
    // them takes part in the backward pass.
    for (size_t k = 0; k < found; ++k) m_sourceUsed[m_result.getIndex(uint32_t(k))] = 1;
    // A source point at distance 0 gives its colour unblended; mixing in its neighbours would blur
    // an exact match.
    if (found == 1 || m_result.getDist(0) == 0.0f) {
      m_forwardColors[e] = sourceColors[m_result.getIndex(0)];
      continue;
    }
    double sum[3] = {0.0, 0.0, 0.0};
    double weightSum = 0.0;
    for (size_t k = 0; k < found; ++k) {
      // The added 4 limits how far a near point dominates: distance 0 would weigh 1/4 and distance
      // 4 weighs 1/8.
      const double w = 1.0 / static_cast<double>(m_result.getDist(uint32_t(k)) + 4.0f);
      const PCCVec3<uint16_t>& c = sourceColors[m_result.getIndex(uint32_t(k))];
      for (int ch = 0; ch < 3; ++ch) sum[ch] += w * c[ch];
      weightSum += w;
    }
    m_forwardColors[e] = roundedMean(sum, weightSum);
  }

  // Backward: every used source point offers its colour to its nearest
  // target points whose colour is close to it.
  size_t usedCount = 0;
  for (const uint8_t used : m_sourceUsed) usedCount += used;
  m_candidates.clear();
  // Each used source point offers itself to at most backwardCount targets, so this bounds the
  // list.
  m_candidates.reserve(usedCount * backwardCount);
  for (size_t s = 0; s < sourceCount; ++s) {
    if (m_sourceUsed[s] == 0) continue;
    const size_t found = m_targetTree.findNearest(source.getPosition(s), backwardCount, m_result);
    const PCCVec3<uint16_t>& sc = sourceColors[s];
    for (size_t k = 0; k < found; ++k) {
      const uint32_t e = m_result.getIndex(uint32_t(k));
      // Points that did not move can be among the nearest and use up places in the result, but
      // they take no offers.
      if (types[e] != TYPE_SMOOTHED) continue;
      const PCCVec3<uint16_t>& ec = targetColors[e];
      bool close = true;
      for (int ch = 0; ch < 3; ++ch) {
        close &= std::abs(int32_t(sc[ch]) - int32_t(ec[ch])) < RECOLOR_MAX_CHANNEL_DIFFERENCE;
      }
      if (close) m_candidates.push_back({e, {m_result.getDist(uint32_t(k)), int32_t(s)}});
    }
  }
  // Candidates grouped by target point, each group in source index order.
  m_candidateStart.assign(targetCount + 1, 0);
  // Counted one slot up, as the starts need: two candidates for target 0 and one for target 1 give
  // 0, 2, 1, which become the starts 0, 2, 3.
  for (const Candidate& c : m_candidates) ++m_candidateStart[c.target + 1];
  groupStarts(m_candidateStart);
  m_sortedCandidates.resize(m_candidates.size());
  // Candidates were appended in ascending source order and are placed in that order. Each write
  // advances a start, which the next line undoes.
  for (const Candidate& c : m_candidates) m_sortedCandidates[m_candidateStart[c.target]++] = c.distance;
  restoreGroupStarts(m_candidateStart);

  for (size_t e = 0; e < targetCount; ++e) {
    if (types[e] != TYPE_SMOOTHED) continue;
    const uint32_t first = m_candidateStart[e];
    const uint32_t count = m_candidateStart[e + 1] - first;
    if (count == 0) {
      // No source point offered a close enough colour, so the forward blend stands.
      targetColors[e] = m_forwardColors[e];
    } else if (count == 1) {
      targetColors[e] = sourceColors[m_sortedCandidates[first].index];
    } else {
      double sum[3] = {0.0, 0.0, 0.0};
      double weightSum = 0.0;
      for (uint32_t k = first; k < first + count; ++k) {
        const ColorDistance& candidate = m_sortedCandidates[k];
        // Here the root of the stored distance is taken before adding 4, unlike in the forward
        // pass: a value of 4 weighs 1/6 instead of 1/8.
        const double w = 1.0 / (std::sqrt(static_cast<double>(candidate.dist)) + 4.0);
        const PCCVec3<uint16_t>& c = sourceColors[candidate.index];
        for (int ch = 0; ch < 3; ++ch) sum[ch] += w * c[ch];
        weightSum += w;
      }
      targetColors[e] = roundedMean(sum, weightSum);
    }
  }
  // The early returns come before the trees are built, so this is the only place that has to clear
  // them.
  m_targetTree.clear();
  m_sourceTree.clear();
  return true;
}

}  // namespace pcc
