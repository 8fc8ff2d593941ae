#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Common/PCCMath.h"

namespace pcc {

class PCCPointSet;
class PCCKdTreeAdaptor;

// The result of one search: point indices and their squared distances, in
// parallel arrays, nearest first.
class PCCKdTreeResult {
 public:
  PCCKdTreeResult() = default;
  PCCKdTreeResult(const PCCKdTreeResult&) = delete;
  PCCKdTreeResult& operator=(const PCCKdTreeResult&) = delete;
  ~PCCKdTreeResult() = default;

  size_t size() const {
    assert(m_indices.size() == m_dists.size());
    return m_indices.size();
  }
  size_t getCount() const { return size(); }
  uint32_t& getIndex(uint32_t i) {
    assert(i < m_indices.size());
    return m_indices[i];
  }
  float& getDist(uint32_t i) {
    assert(i < m_dists.size());
    return m_dists[i];
  }
  uint32_t getIndex(uint32_t i) const {
    assert(i < m_indices.size());
    return m_indices[i];
  }
  float getDist(uint32_t i) const {
    assert(i < m_dists.size());
    return m_dists[i];
  }
  uint32_t* getIndices() { return m_indices.data(); }
  float* getDists() { return m_dists.data(); }
  const uint32_t* getIndices() const { return m_indices.data(); }
  const float* getDists() const { return m_dists.data(); }

  void resize(size_t n) {
    m_indices.resize(n);
    m_dists.resize(n);
  }
  void reserve(size_t n) {
    m_indices.reserve(n);
    m_dists.reserve(n);
  }
  void push(const std::pair<uint32_t, float>& match) {
    m_indices.push_back(match.first);
    m_dists.push_back(match.second);
  }

 private:
  std::vector<uint32_t> m_indices;
  std::vector<float> m_dists;
};

// Nearest-neighbour search over the positions of one point set (squared
// Euclidean distances, exact in integers, then float).
//
// The tree only references the positions: the point set must outlive the tree,
// and its position array must neither change nor reallocate while the tree is
// used. Build, search and destroy a tree within one step.
class PCCKdTree {
 public:
  PCCKdTree();
  explicit PCCKdTree(const PCCPointSet& pointSet);
  PCCKdTree(const PCCKdTree&) = delete;
  PCCKdTree& operator=(const PCCKdTree&) = delete;
  ~PCCKdTree();

  void build(const PCCPointSet& pointSet);
  void clear();

  // The count points nearest to point, nearest first: min(count, point count)
  // results, which are also returned. The result arrays are resized only when
  // their size differs from count, so repeated searches with one count
  // allocate nothing. A count of 0, an empty set or a cleared tree gives none.
  size_t findNearest(const PCCVec3<int16_t>& point, uint32_t count, PCCKdTreeResult& results) const;

  // The points whose squared distance to point is below radius (itself a
  // squared distance), nearest first, at most maxCount of them. The second
  // form replaces the contents of results.
  void findNeighboursInRadius(const PCCVec3<int16_t>& point, size_t maxCount, float radius,
                              std::vector<std::pair<uint32_t, float>>& matches) const;
  void findNeighboursInRadius(const PCCVec3<int16_t>& point, size_t maxCount, float radius,
                              PCCKdTreeResult& results) const;

 private:
  std::unique_ptr<PCCKdTreeAdaptor> m_pAdaptor;
};

}  // namespace pcc
