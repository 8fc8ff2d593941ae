#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/PCCMath.h"

namespace pcc {

// The regular 3-D grid both smoothers work on: cubic cells of edge g over
// [0, g x W) on every axis, W = ceil(maxCoordinate / g), and a dense numbering
// of the cells that are switched on (activated) for one frame.
//
// A point takes part when lo <= x, y, z < hi with lo = g / 2 and
// hi = g x W - g / 2. Its lower corner is the lower of the two cells whose
// centres surround it on each axis; corner and corner + 1 must both lie in the
// grid. For an odd g the point at hi - 1 would take corner W - 1, so points
// that move (entries) stop one short of hi there (entryInRange).
//
// Cell lookup goes through a dense array of W^3 ids while that array stays
// within the memory budget and within a few entries per cell the frame can
// activate, else through a hash table of the activated cells only; both give
// the same ids. The table grows with the cells activated, never ahead of them,
// so the grid's memory follows the frame's cells, whatever W. Every
// reconstruction object owns two grids, and their storage stays from frame to
// frame, sized by the largest frame seen (the dense array all -1 between
// frames, a frame touching only the cells it activated).
class SmoothingGrid {
 public:
  static constexpr uint64_t DEFAULT_DENSE_GRID_BUDGET = uint64_t(32) << 20;  // bytes
  // The dense array is used only up to this many entries per cell a frame may
  // activate (its bound given to begin()).
  static constexpr uint64_t DENSE_CELLS_PER_ACTIVE_CELL = 8;

  // Cell coordinates (x, y, z) of one point, or a corner.
  struct Cell {
    uint32_t c[3];
  };

  SmoothingGrid() = default;
  SmoothingGrid(const SmoothingGrid&) = delete;
  SmoothingGrid& operator=(const SmoothingGrid&) = delete;

  // log2 of the grid size for 2, 4, 8, 16 and 32, else -1.
  static int32_t log2GridSize(uint32_t gridSize);

  // Largest byte size of the dense id array; above it the hash table is used.
  void setDenseGridBudget(uint64_t bytes) { m_denseBudget = bytes; }
  bool usesDenseGrid() const { return m_dense; }

  // Lays the grid out for one frame and empties the activated cells.
  // maxCoordinate is at most 32767 (the largest position); maxActiveCells
  // bounds how many cells activate() will add (it decides between the dense
  // array and the table; neither is reserved by it). Throws std::bad_alloc
  // when the storage cannot be had.
  void begin(uint32_t gridSize, int32_t log2GridSize, uint32_t maxCoordinate, size_t maxActiveCells);
  // Leaves the kept storage in the all -1 state for the next frame.
  void end();

  // Points counted in the cells, and points that may be smoothed.
  bool inRange(const PCCVec3<int16_t>& p) const { return inRangeBelow(p, m_hi); }
  bool entryInRange(const PCCVec3<int16_t>& p) const { return inRangeBelow(p, m_entryHi); }

  Cell ownCell(const PCCVec3<int16_t>& p) const {
    Cell cell;
    for (int k = 0; k < 3; ++k) cell.c[k] = divide(uint32_t(p[k]));
    return cell;
  }
  // The lower corner: per axis c - 1 when the point lies in the lower half
  // of its cell (remainder below g / 2), else c.
  Cell corner(const PCCVec3<int16_t>& p) const {
    Cell cell;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = uint32_t(p[k]);
      const uint32_t c = divide(v);
      const uint32_t r = v - c * m_gridSize;
      cell.c[k] = r < m_half ? c - 1 : c;
    }
    return cell;
  }
  uint64_t key(uint32_t cx, uint32_t cy, uint32_t cz) const { return cx + cy * m_width + cz * m_width2; }
  uint64_t key(const Cell& cell) const { return key(cell.c[0], cell.c[1], cell.c[2]); }
  // The key of cell corner + (dx, dy, dz) for j = 4 dx + 2 dy + dz.
  uint64_t neighbourKey(const Cell& corner, int j) const {
    return key(corner.c[0] + uint32_t(j >> 2), corner.c[1] + uint32_t((j >> 1) & 1), corner.c[2] + uint32_t(j & 1));
  }

  // Corners as the smoothers keep them per point: three 16-bit values (a
  // corner is below W, at most 16384).
  static Cell cellOf(const uint16_t corner[3]) { return {{corner[0], corner[1], corner[2]}}; }
  static void store(const Cell& corner, uint16_t out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint16_t>(corner.c[k]);
  }
  // The ids of the eight cells around corner (-1 for an inactive one); true
  // when one of them is flagged in mixed (indexed by id).
  bool findAround(const Cell& corner, int32_t ids[8], const std::vector<uint8_t>& mixed) const {
    bool any = false;
    for (int j = 0; j < 8; ++j) {
      ids[j] = find(neighbourKey(corner, j));
      any |= ids[j] >= 0 && mixed[static_cast<size_t>(ids[j])] != 0;
    }
    return any;
  }

  // The cell's id, a new one (the next free) when it had none.
  int32_t activate(uint64_t key);
  // Activates the point's own cell (the point in range).
  void activateOwnCell(const PCCVec3<int16_t>& p) {
    const uint64_t ownKey = key(ownCell(p));
    if (ownKey == m_lastOwnKey) return;  // the point before was in the same cell
    m_lastOwnKey = ownKey;
    activate(ownKey);
  }
  // Activates the eight cells corner + (dx, dy, dz), dx outermost.
  void activateAround(const Cell& corner) {
    const uint64_t cornerKey = key(corner);
    if (cornerKey == m_lastCornerKey) return;  // the point before had the same cells
    m_lastCornerKey = cornerKey;
    for (int j = 0; j < 8; ++j) activate(neighbourKey(corner, j));
  }
  // The cell's id, or -1 when it is not active.
  int32_t find(uint64_t key) const {
    if (m_dense) return m_cellIds[key];
    size_t slot = hashSlot(key);
    // Most points lie in inactive cells: an empty home slot says so from a
    // bitmap small enough to stay in cache. The bitmap alone says which
    // slots hold a cell, so a frame clears only the bitmap.
    while (slotUsed(slot)) {
      const HashSlot& stored = m_hash[slot];
      if (stored.key == key) return stored.id;
      slot = (slot + 1) & m_hashMask;
    }
    return -1;
  }
  // The id of a point's own cell (-1 when the point is out of range or its
  // cell inactive), remembering the last cell found: points that follow each
  // other in a frame mostly share their cell.
  class OwnCellFinder {
   public:
    explicit OwnCellFinder(const SmoothingGrid& grid) : m_grid(grid) {}
    int32_t operator()(const PCCVec3<int16_t>& p) {
      if (!m_grid.inRange(p)) return -1;
      const uint64_t key = m_grid.key(m_grid.ownCell(p));
      if (key != m_lastKey) {
        m_lastKey = key;
        m_lastId = m_grid.find(key);
      }
      return m_lastId;
    }

   private:
    const SmoothingGrid& m_grid;
    uint64_t m_lastKey = EMPTY_KEY;
    int32_t m_lastId = -1;
  };

  uint32_t getActiveCellCount() const { return static_cast<uint32_t>(m_activeKeys.size()); }

  // Trilinear weights in half-unit steps of the eight cells around corner:
  // weights[j] for cell corner + (dx, dy, dz), j = 4 dx + 2 dy + dz. They sum
  // to (2g)^3.
  void weights(const PCCVec3<int16_t>& p, const Cell& corner, int64_t weights[8]) const;
  int64_t weightSum() const { return int64_t(8) * m_gridSize * m_gridSize * m_gridSize; }

 private:
  static constexpr uint64_t EMPTY_KEY = ~uint64_t(0);

  uint32_t divide(uint32_t v) const { return m_log2 >= 0 ? v >> m_log2 : v / m_gridSize; }
  bool inRangeBelow(const PCCVec3<int16_t>& p, int64_t hi) const {
    for (int k = 0; k < 3; ++k) {
      if (p[k] < m_lo || p[k] >= hi) return false;
    }
    return true;
  }
  // Runs of four cells along x share one group of four slots (one cache
  // line): neighbouring points look up neighbouring cells. The groups are
  // scattered by a multiplicative hash.
  size_t hashSlot(uint64_t key) const {
    const uint64_t group = ((key >> 2) * 0x9E3779B97F4A7C15ull) >> m_hashShift;
    return static_cast<size_t>((group << 2) | (key & 3)) & m_hashMask;
  }
  bool slotUsed(size_t slot) const { return ((m_hashUsed[slot >> 6] >> (slot & 63)) & 1) != 0; }
  // Lays out an empty table of capacity slots (a power of two, at least 16),
  // keeping its storage when it has that many.
  void layOutTable(size_t capacity);
  // Puts the cell in the table, which does not hold it and has room.
  void insert(uint64_t key, int32_t id);

  uint64_t m_denseBudget = DEFAULT_DENSE_GRID_BUDGET;
  uint32_t m_gridSize = 2;
  int32_t m_log2 = -1;
  uint32_t m_half = 1;
  int64_t m_lo = 0;
  int64_t m_hi = 0;
  int64_t m_entryHi = 0;
  uint64_t m_width = 0;
  uint64_t m_width2 = 0;
  bool m_dense = true;
  // False between begin() and end(): storage may hold ids of an unfinished
  // frame (an exception left it) and is cleared by the next begin().
  bool m_clean = true;
  // Dense grid: the id of cell (cx, cy, cz) at cx + cy W + cz W^2, -1 inactive.
  std::vector<int32_t> m_cellIds;
  // Hash table of the activated cells (open addressing, linear probing),
  // at most half full: it doubles as cells are activated.
  static constexpr size_t MIN_TABLE_SLOTS = 1024;
  struct HashSlot {
    uint64_t key;
    int32_t id;
  };
  std::vector<HashSlot> m_hash;
  std::vector<uint64_t> m_hashUsed;  // one bit per slot: the slot holds a cell
  size_t m_hashMask = 0;
  int m_hashShift = 0;
  // Keys of the activated cells, by id.
  std::vector<uint64_t> m_activeKeys;
  uint64_t m_lastCornerKey = EMPTY_KEY;
  uint64_t m_lastOwnKey = EMPTY_KEY;
};

// Stable grouping of items by a group number, without per-group lists:
// counts[g + 1] holds the number of items of group g (counts[0] = 0).
// groupStarts turns that into the start of every group; placing each item at
// starts[g]++ then fills the groups in item order; restoreGroupStarts puts the
// starts back afterwards (starts[g] .. starts[g + 1] is group g).
inline void groupStarts(std::vector<uint32_t>& counts) {
  for (size_t g = 1; g < counts.size(); ++g) counts[g] += counts[g - 1];
}
inline void restoreGroupStarts(std::vector<uint32_t>& starts) {
  for (size_t g = starts.size() - 1; g > 0; --g) starts[g] = starts[g - 1];
  starts[0] = 0;
}

}  // namespace pcc
