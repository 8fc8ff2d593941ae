/*
 * Blends the colours of points with a non-zero boundary type towards the mean colours of the grid
 * cells around them. apply first activates the eight cells around each such point, then gathers
 * statistics per active cell, and last lets interpolateColor rewrite the listed points. The
 * per-cell vectors are indexed by the ids the grid hands out, so they are sized only once
 * activation has ended. The grid stays open until the last blend, and since the cell means no
 * longer change by then, the order of the points does not affect the result.
 */
#include "Decoder/AttributeSmoother.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

namespace pcc {

namespace {

// A threshold given for 8-bit samples, at bitDepth (as a 32-bit value).
uint32_t scaleThreshold(uint32_t threshold, uint32_t bitDepth) {
  // A threshold of 10 becomes 40 at 10 bits (shift 2) and 2 at 6 bits (10 >> 2). Shifting a 32-bit
  // value by 32 or more is undefined, so such depths give 0.
  if (bitDepth >= 8) {
    const uint32_t shift = bitDepth - 8;
    return shift < 32 ? threshold << shift : 0;
  }
  return threshold >> (8 - bitDepth);
}

}  // namespace

AttributeSmoother::AttributeSmoother() = default;
AttributeSmoother::~AttributeSmoother() = default;

void AttributeSmoother::init(bool enable, int32_t method, uint32_t gridSize, uint32_t threshold,
                             uint32_t thresholdVariation, uint32_t thresholdDifference, uint32_t bitDepth) {
  m_enable = enable && gridSize >= 2;
  m_method = method;
  m_gridSize = gridSize;
  m_threshold = scaleThreshold(threshold, bitDepth);
  m_thresholdVariation = static_cast<float>(scaleThreshold(thresholdVariation, bitDepth));
  m_thresholdDifference = static_cast<float>(scaleThreshold(thresholdDifference, bitDepth));
  m_log2GridSize = SmoothingGrid::log2GridSize(gridSize);
}

bool AttributeSmoother::apply(PCCPointSet& pointSet, int32_t maxCoordinate) {
  const size_t pointCount = pointSet.getPointCount();
  if (pointCount == 0 || !m_enable || m_method != 1) return false;
  assert(m_gridSize >= 2);
  const PCCPointSet::Positions& positions = pointSet.getPositions();
  const std::vector<uint8_t>& types = pointSet.getBoundaryPointTypes();
  if (!pointSet.getWithColors() || types.size() != pointCount) return false;
  std::vector<PCCVec3<uint16_t>>& colors = pointSet.getColors16bits();

  int32_t measured = 0;
  bool negative = false;
  size_t smoothCount = 0;
  for (size_t i = 0; i < pointCount; ++i) {
    const PCCVec3<int16_t>& p = positions[i];
    for (int k = 0; k < 3; ++k) {
      negative |= p[k] < 0;
      measured = std::max<int32_t>(measured, p[k]);
    }
    smoothCount += types[i] != 0;
  }
  // The last exit that gives false: it comes before the grid is begun and before a colour is
  // written, so the caller's set is unchanged.
  if (negative) return false;
  // Geometry smoothing measured the same frame; only a value a position can
  // hold is taken from it.
  const int32_t extent = maxCoordinate > 0 && maxCoordinate <= INT16_MAX ? maxCoordinate : measured;
  // Each listed point activates at most eight cells, so eight times their number bounds the active
  // cells.
  m_grid.begin(m_gridSize, m_log2GridSize, uint32_t(extent), 8 * smoothCount);

  m_smoothPoints.clear();
  m_smoothPoints.reserve(smoothCount);
  for (size_t i = 0; i < pointCount; ++i) {
    if (types[i] == 0 || !m_grid.entryInRange(positions[i])) continue;
    const SmoothingGrid::Cell corner = m_grid.corner(positions[i]);
    m_grid.activateAround(corner);
    // The own cell is one of the eight just switched on.
    const int32_t own = m_grid.find(m_grid.key(m_grid.ownCell(positions[i])));
    assert(own >= 0);
    SmoothPointEntry& entry = m_smoothPoints.emplace_back();
    entry.index = uint32_t(i);
    entry.cellId = uint32_t(own);
    SmoothingGrid::store(corner, entry.corner);
  }

  const uint32_t cellCount = m_grid.getActiveCellCount();
  m_cellMeanColors.assign(cellCount, PCCVec3<float>(0.0f));
  m_cellMixed.assign(cellCount, 0);
  m_cellLumaStats.assign(cellCount, LumaStats{0.0f, 0.0f});
  m_cellPatchTags.assign(cellCount, 0);
  m_cellCounts.assign(cellCount, 0);

  // Every point in range adds its colour to its own cell when that is active.
  m_pointCells.resize(pointCount);
  SmoothingGrid::OwnCellFinder ownCell(m_grid);
  for (size_t i = 0; i < pointCount; ++i) {
    const int32_t id = ownCell(positions[i]);
    m_pointCells[i] = id;
    if (id < 0) continue;
    const uint32_t tag = uint32_t(pointSet.getPatchIndex(i)) + 1;
    // The count, not the tag, tells whether a cell is still empty. Its first point sets the tag,
    // and one later point of another patch marks the cell as mixed for good.
    if (m_cellCounts[id] == 0) {
      m_cellPatchTags[id] = tag;
    } else if (m_cellMixed[id] == 0 && tag != m_cellPatchTags[id]) {
      m_cellMixed[id] = 1;
    }
    // m_cellMeanColors holds sums until the loop over the cells divides them by the counts.
    for (int k = 0; k < 3; ++k) m_cellMeanColors[id][k] += static_cast<float>(colors[i][k]);
    ++m_cellCounts[id];
  }

  // The lumas of each cell, then its mean colour, median and mean luma.
  m_cellLumaStart.assign(cellCount + 1, 0);
  // Counts go one slot up so that they can become starts: counts 2, 0, 3 are stored as 0, 2, 0, 3
  // and become 0, 2, 2, 5, the last being the total.
  for (uint32_t c = 0; c < cellCount; ++c) m_cellLumaStart[c + 1] = m_cellCounts[c];
  groupStarts(m_cellLumaStart);
  m_cellLumas.resize(m_cellLumaStart[cellCount]);
  for (size_t i = 0; i < pointCount; ++i) {
    // Writing advances each start to the end of its group (0, 2, 2, 5 ends as 2, 2, 5, 5), so the
    // starts must be restored before the medians are taken.
    if (m_pointCells[i] >= 0) m_cellLumas[m_cellLumaStart[m_pointCells[i]]++] = colors[i][0];
  }
  restoreGroupStarts(m_cellLumaStart);
  for (uint32_t c = 0; c < cellCount; ++c) {
    const uint32_t n = m_cellCounts[c];
    if (n == 0) continue;
    for (int k = 0; k < 3; ++k) m_cellMeanColors[c][k] = m_cellMeanColors[c][k] / static_cast<float>(n);
    // A single point keeps zero statistics; variesTooMuch tests the count first and does not read
    // them.
    if (n == 1) continue;
    uint16_t* lumas = m_cellLumas.data() + m_cellLumaStart[c];
    std::sort(lumas, lumas + n);
    uint64_t sum = 0;
    for (uint32_t k = 0; k < n; ++k) sum += lumas[k];
    // Sorted lumas 10, 20, 40, 90 give a median of 30 and a mean of 40; variesTooMuch compares the
    // gap of 10 with the variation threshold.
    const float median = (n & 1) != 0 ? static_cast<float>(lumas[n / 2])
                                      : (static_cast<float>(lumas[n / 2 - 1]) + static_cast<float>(lumas[n / 2])) / 2.0f;
    m_cellLumaStats[c] = {median, static_cast<float>(sum) / static_cast<float>(n)};
  }

  // The cell statistics are final: each entry changes only its own colour.
  for (const SmoothPointEntry& entry : m_smoothPoints) interpolateColor(pointSet, entry);
  m_grid.end();
  return true;
}

void AttributeSmoother::interpolateColor(PCCPointSet& pointSet, const SmoothPointEntry& entry) {
  const SmoothingGrid::Cell corner = SmoothingGrid::cellOf(entry.corner);
  int32_t ids[8];
  if (!m_grid.findAround(corner, ids, m_cellMixed)) return;
  const uint32_t own = entry.cellId;
  if (variesTooMuch(own)) return;

  PCCVec3<uint16_t>& color = pointSet.getColor16bits(entry.index);
  const float ownMeanLuma = m_cellMeanColors[own][0];
  int64_t weights[8];
  m_grid.weights(pointSet.getPosition(entry.index), corner, weights);
  double blend[3] = {0.0, 0.0, 0.0};
  for (int j = 0; j < 8; ++j) {
    // No id is negative here, because apply activated the whole block around this corner before
    // sizing the lists.
    const uint32_t id = uint32_t(ids[j]);
    // The own cell passed its test above. A neighbour that is empty, too different in luma or too
    // varied is replaced by the point's own colour at the same weight, so dividing by the full
    // weight sum stays right.
    const bool useMean = id == own || (m_cellCounts[id] != 0 &&
                                       std::abs(ownMeanLuma - m_cellMeanColors[id][0]) <= m_thresholdDifference &&
                                       !variesTooMuch(id));
    const double w = static_cast<double>(weights[j]);
    for (int k = 0; k < 3; ++k) blend[k] += w * (useMean ? double(m_cellMeanColors[id][k]) : double(color[k]));
  }
  const double weightSum = static_cast<double>(m_grid.weightSum());
  for (int k = 0; k < 3; ++k) blend[k] /= weightSum;
  const int32_t luma = static_cast<int32_t>(blend[0] + 0.5);
  // The threshold counts tenths of a luma step: with 40, a change of 3 (30) is dropped and a
  // change of 4 (40) is applied. Luma alone decides for all three channels.
  if (10 * uint32_t(std::abs(luma - int32_t(color[0]))) < m_threshold) return;
  for (int k = 0; k < 3; ++k) color[k] = static_cast<uint16_t>(static_cast<int32_t>(blend[k] + 0.5));
}

}  // namespace pcc
