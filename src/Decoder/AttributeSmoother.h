#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/PCCMath.h"
#include "Common/PCCPointSet.h"
#include "Decoder/SmoothingGrid.h"

namespace pcc {

// Smooths the colours of points near patch borders (every non-zero boundary
// type): a point next to a cell that holds more than one patch takes the
// trilinear blend of the mean colours of the eight grid cells around it, when
// the cells are homogeneous enough and the blend changes its luma (first
// channel) enough. Works in place on the 16-bit colours.
//
// One object per reconstruction object, reused frame after frame: its lists
// keep their storage, so a frame of the same size allocates nothing.
class AttributeSmoother {
 public:
  // One point taken into account: its index, the id of its own cell and the
  // lower corner of the 2 x 2 x 2 cells whose centres surround it.
  struct SmoothPointEntry {
    uint32_t index;
    uint32_t cellId;
    uint16_t corner[3];
  };

  AttributeSmoother();
  AttributeSmoother(const AttributeSmoother&) = delete;
  AttributeSmoother& operator=(const AttributeSmoother&) = delete;
  ~AttributeSmoother();

  // Smoothing is allowed when enable is set and gridSize >= 2; only method 1
  // smooths. The three thresholds are given for 8-bit samples and scaled to
  // bitDepth.
  void init(bool enable, int32_t method, uint32_t gridSize, uint32_t threshold, uint32_t thresholdVariation,
            uint32_t thresholdDifference, uint32_t bitDepth);
  // Smooths the colours in place. maxCoordinate is the frame's largest
  // coordinate as geometry smoothing found it, or 0 to measure it here. False,
  // with nothing changed, when the set is empty, smoothing is off, the set has
  // no colours or no boundary types, or a coordinate is negative.
  bool apply(PCCPointSet& pointSet, int32_t maxCoordinate);

  uint32_t getThreshold() const { return m_threshold; }
  float getThresholdVariation() const { return m_thresholdVariation; }
  float getThresholdDifference() const { return m_thresholdDifference; }

  // Byte budget of the dense cell grid (larger grids keep only their
  // activated cells); the default is SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET.
  void setDenseGridBudget(uint64_t bytes) { m_grid.setDenseGridBudget(bytes); }
  bool usedDenseGrid() const { return m_grid.usesDenseGrid(); }

 private:
  // Median (first) and mean (second) luma of a cell of more than one point.
  struct LumaStats {
    float median;
    float mean;
  };

  void interpolateColor(PCCPointSet& pointSet, const SmoothPointEntry& entry);
  bool variesTooMuch(uint32_t cellId) const {
    return m_cellCounts[cellId] > 1 &&
           std::abs(m_cellLumaStats[cellId].mean - m_cellLumaStats[cellId].median) > m_thresholdVariation;
  }

  bool m_enable = true;
  int32_t m_method = 0;
  uint32_t m_gridSize = 2;
  uint32_t m_threshold = 0;
  float m_thresholdVariation = 0.0f;
  float m_thresholdDifference = 0.0f;
  int32_t m_log2GridSize = -1;
  SmoothingGrid m_grid;
  std::vector<SmoothPointEntry> m_smoothPoints;
  // Per active cell. The patch tag of its first point is kept apart from the
  // luma statistics, in 32 bits (a tile holds up to 65536 patches).
  std::vector<PCCVec3<float>> m_cellMeanColors;
  std::vector<uint8_t> m_cellMixed;
  std::vector<LumaStats> m_cellLumaStats;
  std::vector<uint32_t> m_cellPatchTags;
  std::vector<uint32_t> m_cellCounts;
  // The lumas of every cell's points, cell after cell: cell c holds
  // m_cellCounts[c] entries from m_cellLumaStart[c] on.
  std::vector<uint16_t> m_cellLumas;
  std::vector<uint32_t> m_cellLumaStart;
  // Per point: its own cell's id, -1 when it is out of range or inactive.
  std::vector<int32_t> m_pointCells;
};

}  // namespace pcc
