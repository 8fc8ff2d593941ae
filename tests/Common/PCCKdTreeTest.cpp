#include "Common/PCCKdTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "Common/PCCPointSet.h"

namespace pcc {
namespace {

using Pos = PCCVec3<int16_t>;

PCCPointSet makeSet(const std::vector<Pos>& positions) {
  PCCPointSet set;
  for (const Pos& p : positions) set.appendPoint(p);
  return set;
}

// Squared distance exact in 64 bits, then float: what every search reports.
float exactDistance(const Pos& a, const Pos& b) {
  int64_t sum = 0;
  for (size_t d = 0; d < 3; ++d) {
    const int64_t diff = int64_t(a[d]) - int64_t(b[d]);
    sum += diff * diff;
  }
  return static_cast<float>(sum);
}

// Checks one k-nearest result against a scan of every point: the count, the
// distance sequence (exactly), each reported distance against its own point,
// and distinct indices. Among equal distances any order and choice is right.
void expectMatchesBruteForce(const PCCPointSet& set, const Pos& query, uint32_t count, size_t found,
                             const PCCKdTreeResult& result) {
  const size_t n = set.getPointCount();
  std::vector<float> all;
  all.reserve(n);
  for (size_t i = 0; i < n; ++i) all.push_back(exactDistance(query, set.getPosition(i)));
  std::sort(all.begin(), all.end());
  const size_t expected = std::min<size_t>(count, n);
  ASSERT_EQ(found, expected);
  ASSERT_EQ(result.size(), expected);
  std::set<uint32_t> seen;
  for (uint32_t j = 0; j < expected; ++j) {
    const uint32_t index = result.getIndex(j);
    ASSERT_LT(index, n);
    EXPECT_TRUE(seen.insert(index).second) << "index " << index << " twice";
    EXPECT_EQ(result.getDist(j), all[j]) << "rank " << j;
    EXPECT_EQ(result.getDist(j), exactDistance(query, set.getPosition(index))) << "rank " << j;
  }
}

TEST(PCCKdTree, FourPointFixture) {
  const PCCPointSet set = makeSet({Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 2, 0), Pos(3, 3, 3)});
  const PCCKdTree tree(set);
  PCCKdTreeResult result;

  EXPECT_EQ(tree.findNearest(Pos(0, 0, 1), 2, result), 2u);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result.getIndex(0), 0u);
  EXPECT_EQ(result.getDist(0), 1.0f);
  EXPECT_EQ(result.getIndex(1), 1u);
  EXPECT_EQ(result.getDist(1), 2.0f);

  EXPECT_EQ(tree.findNearest(Pos(0, 0, 1), 5, result), 4u);
  ASSERT_EQ(result.getCount(), 4u);
  const uint32_t order[] = {0, 1, 2, 3};
  const float dists[] = {1, 2, 5, 22};
  for (uint32_t j = 0; j < 4; ++j) {
    EXPECT_EQ(result.getIndex(j), order[j]);
    EXPECT_EQ(result.getDist(j), dists[j]);
  }

  EXPECT_EQ(tree.findNearest(Pos(3, 3, 2), 1, result), 1u);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.getIndex(0), 3u);
  EXPECT_EQ(result.getDist(0), 1.0f);

  // A point of the set finds itself first, at distance 0.
  EXPECT_EQ(tree.findNearest(Pos(0, 2, 0), 2, result), 2u);
  EXPECT_EQ(result.getIndex(0), 2u);
  EXPECT_EQ(result.getDist(0), 0.0f);
}

TEST(PCCKdTree, RadiusSearchKeepsTheNearestMaxCount) {
  const PCCPointSet set = makeSet({Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 2, 0), Pos(3, 3, 3)});
  const PCCKdTree tree(set);

  std::vector<std::pair<uint32_t, float>> matches = {{9, 9.0f}};
  tree.findNeighboursInRadius(Pos(0, 0, 0), 2, 5.0f, matches);
  ASSERT_EQ(matches.size(), 2u);
  EXPECT_EQ(matches[0], std::make_pair(0u, 0.0f));
  EXPECT_EQ(matches[1], std::make_pair(1u, 1.0f));

  // Strictly below the radius: (0, 2, 0) at 4 is out with radius 4.
  tree.findNeighboursInRadius(Pos(0, 0, 0), 10, 4.0f, matches);
  EXPECT_EQ(matches.size(), 2u);
  tree.findNeighboursInRadius(Pos(0, 0, 0), 10, 5.0f, matches);
  EXPECT_EQ(matches.size(), 3u);

  PCCKdTreeResult result;
  result.push({7, 7.0f});
  tree.findNeighboursInRadius(Pos(0, 0, 0), 2, 5.0f, result);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result.getIndex(0), 0u);
  EXPECT_EQ(result.getIndex(1), 1u);
  EXPECT_EQ(result.getDist(1), 1.0f);
}

// Seeded clouds against a scan of every point: one spread over the whole int16
// range (squares and sums far beyond float's exact integers), one clustered in
// a small cube with repeated points (many equal distances).
TEST(PCCKdTree, AgreesWithBruteForceOnRandomClouds) {
  struct Cloud {
    const char* name;
    int low;
    int high;
    size_t points;
  };
  const Cloud clouds[] = {{"spread", -32768, 32767, 5000}, {"clustered", 0, 7, 3000}, {"small", -3, 3, 6}};
  for (const Cloud& cloud : clouds) {
    SCOPED_TRACE(cloud.name);
    std::mt19937 rng(20261215);
    std::uniform_int_distribution<int> coord(cloud.low, cloud.high);
    auto randomPos = [&] { return Pos(int16_t(coord(rng)), int16_t(coord(rng)), int16_t(coord(rng))); };
    std::vector<Pos> positions;
    for (size_t i = 0; i < cloud.points; ++i) positions.push_back(randomPos());
    const PCCPointSet set = makeSet(positions);
    const PCCKdTree tree(set);
    PCCKdTreeResult result;
    for (uint32_t count : {1u, 5u, 8u}) {
      SCOPED_TRACE(count);
      for (int q = 0; q < 200; ++q) {
        // Every fourth query is a point of the set.
        const Pos query = q % 4 == 0 ? positions[size_t(q) % positions.size()] : randomPos();
        const size_t found = tree.findNearest(query, count, result);
        expectMatchesBruteForce(set, query, count, found, result);
        if (q % 4 == 0) {
          EXPECT_EQ(result.getDist(0), 0.0f);
        }
        if (HasFatalFailure()) return;
      }
    }
  }
}

TEST(PCCKdTree, EqualDistancesAllReported) {
  // The six axis neighbours of the origin, all at squared distance 1, and one
  // farther point.
  const PCCPointSet set = makeSet({Pos(1, 0, 0), Pos(-1, 0, 0), Pos(0, 1, 0), Pos(0, -1, 0), Pos(0, 0, 1),
                                   Pos(0, 0, -1), Pos(2, 2, 2)});
  const PCCKdTree tree(set);
  PCCKdTreeResult result;
  EXPECT_EQ(tree.findNearest(Pos(0, 0, 0), 6, result), 6u);
  expectMatchesBruteForce(set, Pos(0, 0, 0), 6, 6, result);
  EXPECT_EQ(tree.findNearest(Pos(0, 0, 0), 7, result), 7u);
  EXPECT_EQ(result.getIndex(6), 6u);
  EXPECT_EQ(result.getDist(6), 12.0f);
}

TEST(PCCKdTree, DistancesAreExactIntegersBeforeFloat) {
  // 4097² + 4097² + 1 = 33570819: formed in float the squares and sums round
  // to 33570816, formed exactly and converted once it is 33570820.
  const PCCPointSet set = makeSet({Pos(4097, 4097, 1)});
  const PCCKdTree tree(set);
  PCCKdTreeResult result;
  ASSERT_EQ(tree.findNearest(Pos(0, 0, 0), 1, result), 1u);
  EXPECT_EQ(result.getDist(0), 33570820.0f);

  // The far corners of the int16 cube.
  const PCCPointSet corners = makeSet({Pos(32767, 32767, 32767)});
  const PCCKdTree cornerTree(corners);
  ASSERT_EQ(cornerTree.findNearest(Pos(-32768, -32768, -32768), 1, result), 1u);
  EXPECT_EQ(result.getDist(0), static_cast<float>(3 * int64_t(65535) * 65535));
}

TEST(PCCKdTree, SearchesThatFindNothingOrFewerThanAsked) {
  PCCKdTreeResult result;
  result.push({3, 3.0f});

  const PCCPointSet empty;
  const PCCKdTree emptyTree(empty);
  EXPECT_EQ(emptyTree.findNearest(Pos(0, 0, 0), 5, result), 0u);
  EXPECT_EQ(result.size(), 0u);

  const PCCKdTree defaultTree;
  result.push({3, 3.0f});
  EXPECT_EQ(defaultTree.findNearest(Pos(0, 0, 0), 5, result), 0u);
  EXPECT_EQ(result.size(), 0u);
  std::vector<std::pair<uint32_t, float>> matches = {{1, 1.0f}};
  defaultTree.findNeighboursInRadius(Pos(0, 0, 0), 5, 10.0f, matches);
  EXPECT_TRUE(matches.empty());

  const PCCPointSet one = makeSet({Pos(5, -5, 5)});
  PCCKdTree tree(one);
  EXPECT_EQ(tree.findNearest(Pos(0, 0, 0), 8, result), 1u);
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result.getIndex(0), 0u);
  EXPECT_EQ(result.getDist(0), 75.0f);

  // A count of 0 searches nothing, on a tree that holds points.
  EXPECT_EQ(tree.findNearest(Pos(0, 0, 0), 0, result), 0u);
  EXPECT_EQ(result.size(), 0u);

  tree.clear();
  EXPECT_EQ(tree.findNearest(Pos(5, -5, 5), 1, result), 0u);
  EXPECT_EQ(result.size(), 0u);
  tree.build(one);
  EXPECT_EQ(tree.findNearest(Pos(5, -5, 5), 1, result), 1u);
}

TEST(PCCKdTree, RepeatedSearchesReuseTheResultArrays) {
  std::vector<Pos> positions;
  for (int16_t i = 0; i < 100; ++i) positions.push_back(Pos(i, int16_t(i % 7), int16_t(i % 3)));
  const PCCPointSet set = makeSet(positions);
  const PCCKdTree tree(set);
  PCCKdTreeResult result;
  ASSERT_EQ(tree.findNearest(Pos(10, 0, 0), 5, result), 5u);
  const uint32_t* indices = result.getIndices();
  const float* dists = result.getDists();
  ASSERT_EQ(tree.findNearest(Pos(50, 3, 1), 5, result), 5u);
  EXPECT_EQ(result.getIndices(), indices);
  EXPECT_EQ(result.getDists(), dists);
  expectMatchesBruteForce(set, Pos(50, 3, 1), 5, 5, result);
}

}  // namespace
}  // namespace pcc
