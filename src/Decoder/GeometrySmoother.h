#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/PCCKdTree.h"
#include "Common/PCCMath.h"
#include "Common/PCCPointSet.h"
#include "Decoder/SmoothingGrid.h"

namespace pcc {

// Closes the seams between patches: each boundary point (type 1) is moved to
// the trilinear blend of the centroids of the eight grid cells around it when
// one of them holds points of more than one patch and the point lies far
// enough from that blend; moved points get type 3. recolor() then gives the
// moved points colours taken from the frame as it was before the move.
//
// One object per reconstruction object, reused frame after frame: its lists
// keep their storage, so a frame of the same size allocates nothing.
class GeometrySmoother {
 public:
  // One boundary point: its index and the lower corner of the 2 x 2 x 2 cells
  // whose centres surround it.
  struct BoundaryPointEntry {
    uint32_t index;
    uint16_t corner[3];
  };
  // A recolouring candidate: squared distance and source point index.
  struct ColorDistance {
    float dist;
    int32_t index;
  };

  GeometrySmoother();
  GeometrySmoother(const GeometrySmoother&) = delete;
  GeometrySmoother& operator=(const GeometrySmoother&) = delete;
  ~GeometrySmoother();

  // Smoothing is allowed when enable is set and gridSize >= 2; only method 1
  // smooths. Clears the measured maximum coordinate.
  void init(bool enable, int32_t method, uint32_t gridSize, int32_t threshold);
  // Smooths the points in place. False, with nothing changed, when the set is
  // empty, smoothing is off, the set keeps no boundary types or a coordinate
  // is negative (the frame is then left unsmoothed).
  bool apply(PCCPointSet& pointSet);
  // Recolours the type-3 points of target from source (the frame before
  // smoothing) with forwardCount nearest source points per target point and
  // backwardCount nearest target points per used source point. False, with
  // nothing changed, when either set is empty or source has no colours.
  bool recolor(PCCPointSet& target, const PCCPointSet& source, uint32_t forwardCount, uint32_t backwardCount);
  // The largest coordinate of the last smoothed frame; 0 after init().
  int32_t getMaxCoordinate() const { return m_maxCoordinate; }
  // The coordinates of the points the last apply() moved, ORed together as
  // unsigned 16-bit values (0 when it moved none): the bits at and above the
  // geometry bit depth are clear when they all lie in the range.
  uint32_t getMovedCoordinateBits() const { return m_movedCoordinateBits; }

  // Byte budget of the dense cell grid (larger grids keep only their
  // activated cells); the default is SmoothingGrid::DEFAULT_DENSE_GRID_BUDGET.
  void setDenseGridBudget(uint64_t bytes) { m_grid.setDenseGridBudget(bytes); }
  bool usedDenseGrid() const { return m_grid.usesDenseGrid(); }

 private:
  void addPointToCell(uint32_t cellId, const PCCVec3<int16_t>& position, int32_t patchIndex);
  // Moves the entry's point when the surroundings ask for it.
  void interpolateCentroid(PCCPointSet& pointSet, const BoundaryPointEntry& entry);
  // Per-channel weighted mean, rounded half away from zero, at most 65535.
  static PCCVec3<uint16_t> roundedMean(const double sum[3], double weightSum);

  bool m_enable = true;
  int32_t m_method = 0;
  uint32_t m_gridSize = 2;
  int32_t m_threshold = 0;
  int32_t m_log2GridSize = -1;
  int32_t m_maxCoordinate = 0;
  uint32_t m_movedCoordinateBits = 0;
  SmoothingGrid m_grid;
  std::vector<BoundaryPointEntry> m_boundaryPoints;
  // Per active cell. Counts and patch tags are 32-bit: a large cell can hold
  // more than 65535 points, and a tile up to 65536 patches.
  std::vector<uint32_t> m_cellCounts;
  std::vector<PCCVec3<float>> m_cellCentroids;
  std::vector<uint8_t> m_cellMixed;
  std::vector<uint32_t> m_cellPatchTags;

  // Recolouring scratch.
  PCCKdTree m_targetTree;
  PCCKdTree m_sourceTree;
  PCCKdTreeResult m_result;
  std::vector<uint8_t> m_sourceUsed;
  std::vector<PCCVec3<uint16_t>> m_forwardColors;
  struct Candidate {
    uint32_t target;
    ColorDistance distance;
  };
  std::vector<Candidate> m_candidates;
  std::vector<ColorDistance> m_sortedCandidates;
  std::vector<uint32_t> m_candidateStart;
};

}  // namespace pcc
