#include "Common/PCCKdTree.h"

#include <nanoflann.hpp>

#include "Common/PCCPointSet.h"

namespace pcc {

namespace {

constexpr size_t KD_TREE_DIMENSION = 3;
constexpr size_t KD_TREE_LEAF_SIZE = 10;

// Search parameters of every search: 32 checks (ignored by the index), exact
// search, sorted results.
nanoflann::SearchParams searchParams() { return nanoflann::SearchParams(32, 0.0f, true); }

// Squared Euclidean distance, exact in integers and converted to float once.
// The stock L2 metric forms differences and squares in float, which rounds as
// soon as a square or a sum passes 2^24. Per-axis bounds compare an int16
// coordinate with a split value the index holds as a float; those values are
// whole numbers, so the square formed in double is exact as well.
template <class DataSource>
struct ExactL2Metric {
  using ElementType = int16_t;
  using DistanceType = float;

  const DataSource& data_source;

  explicit ExactL2Metric(const DataSource& dataSource) : data_source(dataSource) {}

  DistanceType evalMetric(const ElementType* a, uint32_t bIndex, size_t size) const {
    return data_source.kdtree_distance(a, bIndex, size);
  }

  template <typename U, typename V>
  DistanceType accum_dist(const U a, const V b, size_t) const {
    const double diff = static_cast<double>(a) - static_cast<double>(b);
    return static_cast<DistanceType>(diff * diff);
  }
};

}  // namespace

// The dataset the index reads: the positions of one point set, not owned.
class PCCKdTreeAdaptor {
 public:
  using Metric = ExactL2Metric<PCCKdTreeAdaptor>;
  using Index = nanoflann::KDTreeSingleIndexAdaptor<Metric, PCCKdTreeAdaptor, KD_TREE_DIMENSION, uint32_t>;

  explicit PCCKdTreeAdaptor(const PCCPointSet::Positions& positions)
      : m_positions(positions),
        m_pIndex(std::make_unique<Index>(static_cast<int32_t>(KD_TREE_DIMENSION), *this,
                                         nanoflann::KDTreeSingleIndexAdaptorParams(KD_TREE_LEAF_SIZE))) {}
  PCCKdTreeAdaptor(const PCCKdTreeAdaptor&) = delete;
  PCCKdTreeAdaptor& operator=(const PCCKdTreeAdaptor&) = delete;

  const Index& index() const { return *m_pIndex; }
  size_t getPointCount() const { return m_positions.size(); }

  // nanoflann's dataset interface.
  size_t kdtree_get_point_count() const { return m_positions.size(); }
  int16_t kdtree_get_pt(uint32_t index, size_t dim) const { return m_positions[index][dim]; }
  float kdtree_distance(const int16_t* query, uint32_t index, size_t size) const {
    const PCCVec3<int16_t>& position = m_positions[index];
    int64_t sum = 0;
    for (size_t d = 0; d < size; ++d) {
      const int64_t diff = int64_t(query[d]) - int64_t(position[d]);
      sum += diff * diff;
    }
    return static_cast<float>(sum);
  }
  // Declined: the index computes the box from the points.
  template <class Box>
  bool kdtree_get_bbox(Box&) const {
    return false;
  }

 private:
  // Declared before the index, which reads the positions while it is built.
  const PCCPointSet::Positions& m_positions;
  std::unique_ptr<Index> m_pIndex;
};

PCCKdTree::PCCKdTree() = default;

PCCKdTree::PCCKdTree(const PCCPointSet& pointSet) { build(pointSet); }

PCCKdTree::~PCCKdTree() { clear(); }

void PCCKdTree::build(const PCCPointSet& pointSet) {
  clear();
  m_pAdaptor = std::make_unique<PCCKdTreeAdaptor>(pointSet.getPositions());
}

void PCCKdTree::clear() { m_pAdaptor.reset(); }

size_t PCCKdTree::findNearest(const PCCVec3<int16_t>& point, uint32_t count, PCCKdTreeResult& results) const {
  // A result set of capacity 0 would have the index read before its arrays.
  if (count == 0 || !m_pAdaptor || m_pAdaptor->getPointCount() == 0) {
    results.resize(0);
    return 0;
  }
  if (results.size() != count) {
    results.resize(count);
  }
  nanoflann::KNNResultSet<float, uint32_t, size_t> resultSet(count);
  resultSet.init(results.getIndices(), results.getDists());
  const int16_t query[KD_TREE_DIMENSION] = {point[0], point[1], point[2]};
  m_pAdaptor->index().findNeighbors(resultSet, query, searchParams());
  const size_t found = resultSet.size();
  if (found < count) {
    results.resize(found);
  }
  assert(found == results.size());
  return found;
}

void PCCKdTree::findNeighboursInRadius(const PCCVec3<int16_t>& point, size_t maxCount, float radius,
                                       std::vector<std::pair<uint32_t, float>>& matches) const {
  matches.clear();
  if (!m_pAdaptor || m_pAdaptor->getPointCount() == 0) {
    return;
  }
  const int16_t query[KD_TREE_DIMENSION] = {point[0], point[1], point[2]};
  m_pAdaptor->index().radiusSearch(query, radius, matches, searchParams());
  if (matches.size() > maxCount) {
    matches.resize(maxCount);
  }
}

void PCCKdTree::findNeighboursInRadius(const PCCVec3<int16_t>& point, size_t maxCount, float radius,
                                       PCCKdTreeResult& results) const {
  std::vector<std::pair<uint32_t, float>> matches;
  findNeighboursInRadius(point, maxCount, radius, matches);
  results.resize(0);
  results.reserve(matches.size());
  for (const auto& match : matches) {
    results.push(match);
  }
}

}  // namespace pcc
