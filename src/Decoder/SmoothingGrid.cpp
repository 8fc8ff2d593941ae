#include "Decoder/SmoothingGrid.h"

#include <algorithm>
#include <bit>
#include <cassert>

namespace pcc {

int32_t SmoothingGrid::log2GridSize(uint32_t gridSize) {
  switch (gridSize) {
    case 2: return 1;
    case 4: return 2;
    case 8: return 3;
    case 16: return 4;
    case 32: return 5;
    default: return -1;
  }
}

void SmoothingGrid::begin(uint32_t gridSize, int32_t log2GridSize, uint32_t maxCoordinate, size_t maxActiveCells) {
  assert(gridSize >= 2 && maxCoordinate <= uint32_t(INT16_MAX));
  m_gridSize = gridSize;
  m_log2 = log2GridSize;
  m_half = gridSize >> 1;
  const uint64_t g = gridSize;
  const uint64_t width = (uint64_t(maxCoordinate) + g - 1) / g;
  m_width = width;
  m_width2 = width * width;
  m_lo = int64_t(m_half);
  m_hi = int64_t(g * width) - int64_t(m_half);
  m_entryHi = int64_t(g * width) - int64_t((g + 1) >> 1);

  // An earlier frame that did not finish may have left ids behind.
  if (!m_clean) {
    std::fill(m_cellIds.begin(), m_cellIds.end(), -1);
    m_clean = true;
  }
  m_activeKeys.clear();
  m_lastCornerKey = EMPTY_KEY;
  m_lastOwnKey = EMPTY_KEY;
  const uint64_t cellCount = m_width2 * width;
  // The dense array costs its W^3 entries whatever the frame holds: only
  // where the budget and the cells the frame can activate both allow it.
  m_dense = cellCount <= m_denseBudget / sizeof(int32_t) &&
            cellCount <= DENSE_CELLS_PER_ACTIVE_CELL * std::max<uint64_t>(maxActiveCells, 1);
  m_clean = false;
  if (m_dense) {
    if (m_cellIds.size() < cellCount) {
      m_cellIds.assign(static_cast<size_t>(cellCount), -1);
    }
  } else {
    // The table kept from the frames before, at the smallest size at first.
    layOutTable(std::max(m_hash.size(), MIN_TABLE_SLOTS));
  }
}

void SmoothingGrid::layOutTable(size_t capacity) {
  assert(std::has_single_bit(capacity) && capacity >= 16);
  if (m_hash.size() != capacity) {
    m_hash.resize(capacity);
  }
  m_hashUsed.assign(capacity / 64 + 1, 0);
  m_hashMask = capacity - 1;
  m_hashShift = 64 - (std::countr_zero(capacity) - 2);
}

void SmoothingGrid::insert(uint64_t key, int32_t id) {
  size_t slot = hashSlot(key);
  while (slotUsed(slot)) slot = (slot + 1) & m_hashMask;
  m_hash[slot] = {key, id};
  m_hashUsed[slot >> 6] |= uint64_t(1) << (slot & 63);
}

void SmoothingGrid::end() {
  if (m_dense) {
    for (const uint64_t key : m_activeKeys) m_cellIds[key] = -1;
  }
  m_activeKeys.clear();
  m_clean = true;
}

int32_t SmoothingGrid::activate(uint64_t key) {
  const auto next = static_cast<int32_t>(m_activeKeys.size());
  if (m_dense) {
    int32_t& id = m_cellIds[key];
    if (id < 0) {
      id = next;
      m_activeKeys.push_back(key);
    }
    return id;
  }
  size_t slot = hashSlot(key);
  while (slotUsed(slot)) {
    if (m_hash[slot].key == key) return m_hash[slot].id;
    slot = (slot + 1) & m_hashMask;
  }
  // The table holds at most half as many cells as it has slots: at that
  // fill it doubles, and the cells go into the larger table by their ids.
  if (m_activeKeys.size() + 1 > (m_hashMask + 1) / 2) {
    m_activeKeys.push_back(key);
    layOutTable(2 * (m_hashMask + 1));
    for (size_t id = 0; id < m_activeKeys.size(); ++id) insert(m_activeKeys[id], static_cast<int32_t>(id));
    return next;
  }
  m_hash[slot] = {key, next};
  m_hashUsed[slot >> 6] |= uint64_t(1) << (slot & 63);
  m_activeKeys.push_back(key);
  return next;
}

void SmoothingGrid::weights(const PCCVec3<int16_t>& p, const Cell& corner, int64_t weights[8]) const {
  const int64_t g = m_gridSize;
  int64_t axis[3][2];
  for (int k = 0; k < 3; ++k) {
    const int64_t upper = 2 * (int64_t(p[k]) - g * int64_t(corner.c[k]) - (g >> 1)) + 1;
    axis[k][1] = upper;
    axis[k][0] = 2 * g - upper;
  }
  for (int j = 0; j < 8; ++j) {
    weights[j] = axis[0][j >> 2] * axis[1][(j >> 1) & 1] * axis[2][j & 1];
  }
}

}  // namespace pcc
