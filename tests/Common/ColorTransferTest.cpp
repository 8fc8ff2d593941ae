#include <gtest/gtest.h>

#include <vector>

#include "Common/PCCPointSet.h"

namespace pcc {
namespace {

using Pos = PCCVec3<int16_t>;
using Color = PCCVec3<uint16_t>;

struct ColoredPoint {
  Pos position;
  uint16_t value;  // all three components; the third is value + 1 to tell them apart
};

PCCPointSet makeSource(const std::vector<ColoredPoint>& points) {
  PCCPointSet set;
  set.enableColors();
  for (const ColoredPoint& p : points) {
    const uint32_t i = set.appendPoint(p.position);
    set.setColor16bits(i, Color(p.value, p.value, uint16_t(p.value + 1)));
  }
  return set;
}

PCCPointSet makeTarget(const std::vector<Pos>& positions) {
  PCCPointSet set;
  for (const Pos& p : positions) set.appendPoint(p);
  return set;
}

// Each case colours one target point at the origin from the source points.
struct TransferCase {
  const char* name;
  std::vector<ColoredPoint> source;
  uint16_t expected;
};

TEST(ColorTransfer, WeightedMeanOfTheFiveNearest) {
  const std::vector<TransferCase> cases = {
      // Squared distances 1, 4, 4, 4, 4: (100 + 4 * 200 / 16) / (1 + 4 / 16) = 120.
      {"worked example 120",
       {{Pos(1, 0, 0), 100}, {Pos(2, 0, 0), 200}, {Pos(-2, 0, 0), 200}, {Pos(0, 2, 0), 200}, {Pos(0, -2, 0), 200}},
       120},
      // Squared distances 1, 4, 9, 9, 9: (100 + 200 / 16) / (1 + 1 / 16 + 3 / 81) = 102.316.
      {"worked example 102",
       {{Pos(1, 0, 0), 100}, {Pos(0, 2, 0), 200}, {Pos(3, 0, 0), 0}, {Pos(-3, 0, 0), 0}, {Pos(0, 3, 0), 0}},
       102},
      // Only the 5 nearest count: a sixth point far away changes nothing.
      {"sixth point ignored",
       {{Pos(1, 0, 0), 100},
        {Pos(2, 0, 0), 200},
        {Pos(-2, 0, 0), 200},
        {Pos(0, 2, 0), 200},
        {Pos(0, -2, 0), 200},
        {Pos(9, 9, 9), 60000}},
       120},
      // A hit at distance 0 is copied although others lie at distance 1.
      {"exact hit",
       {{Pos(0, 0, 0), 777}, {Pos(1, 0, 0), 0}, {Pos(0, 1, 0), 0}, {Pos(0, 0, 1), 60000}, {Pos(-1, 0, 0), 9}},
       777},
      {"one-point source", {{Pos(30, -40, 5), 4242}}, 4242},
      // Three points at squared distances 1, 4 and 4: (300 + 2 * 600 / 16) / (1 + 2 / 16) = 333.3.
      {"three-point source", {{Pos(0, 0, 1), 300}, {Pos(0, 2, 0), 600}, {Pos(0, -2, 0), 600}}, 333},
      // Equal weights, mean 10.8: truncated, not rounded.
      {"truncation",
       {{Pos(1, 0, 0), 10}, {Pos(-1, 0, 0), 10}, {Pos(0, 1, 0), 10}, {Pos(0, -1, 0), 10}, {Pos(0, 0, 1), 14}},
       10},
      // Squared distances near 3 x 32768² keep finite, positive weights: 1 / 10000² and two
      // weights below 1e-19 give 40000 + (60000 - 40000) x 1e-11, truncated to 40000.
      {"far points",
       {{Pos(32767, 32767, 32767), 60000}, {Pos(-32768, -32768, -32768), 60000}, {Pos(100, 0, 0), 40000}},
       40000},
  };
  for (const TransferCase& c : cases) {
    SCOPED_TRACE(c.name);
    const PCCPointSet source = makeSource(c.source);
    PCCPointSet target = makeTarget({Pos(0, 0, 0)});
    ASSERT_TRUE(source.interpolateColorsTo(target));
    ASSERT_TRUE(target.getWithColors());
    EXPECT_EQ(target.getColor16bits(0)[0], c.expected);
    EXPECT_EQ(target.getColor16bits(0)[1], c.expected);
  }
}

TEST(ColorTransfer, ThirdComponentFollowsItsOwnSamples) {
  // Components are averaged separately: the third of each source colour is
  // value + 1, so the mean of the third is one more (120 -> 121).
  const PCCPointSet source = makeSource(
      {{Pos(1, 0, 0), 100}, {Pos(2, 0, 0), 200}, {Pos(-2, 0, 0), 200}, {Pos(0, 2, 0), 200}, {Pos(0, -2, 0), 200}});
  PCCPointSet target = makeTarget({Pos(0, 0, 0)});
  ASSERT_TRUE(source.interpolateColorsTo(target));
  EXPECT_EQ(target.getColor16bits(0), Color(120, 120, 121));
}

TEST(ColorTransfer, TargetOnSourcePointsCopiesTheirColours) {
  // A 3x3x3 grid, each point with its own colour; targets on grid points take
  // exactly that colour, whatever the neighbours at distance 1.
  std::vector<ColoredPoint> grid;
  for (int16_t x = 0; x < 3; ++x)
    for (int16_t y = 0; y < 3; ++y)
      for (int16_t z = 0; z < 3; ++z) grid.push_back({Pos(x, y, z), uint16_t(1000 + 100 * x + 10 * y + z)});
  const PCCPointSet source = makeSource(grid);
  PCCPointSet target = makeTarget({Pos(1, 1, 1), Pos(0, 0, 0), Pos(2, 1, 0), Pos(2, 2, 2)});
  ASSERT_TRUE(source.interpolateColorsTo(target));
  EXPECT_EQ(target.getColor16bits(0), Color(1111, 1111, 1112));
  EXPECT_EQ(target.getColor16bits(1), Color(1000, 1000, 1001));
  EXPECT_EQ(target.getColor16bits(2), Color(1210, 1210, 1211));
  EXPECT_EQ(target.getColor16bits(3), Color(1222, 1222, 1223));
}

TEST(ColorTransfer, OverwritesEveryTargetColourAndServesMoreTargetsThanSources) {
  const PCCPointSet source = makeSource({{Pos(0, 0, 0), 500}, {Pos(10, 0, 0), 900}});
  PCCPointSet target = makeTarget({Pos(0, 0, 0), Pos(10, 0, 0), Pos(5, 0, 0), Pos(1, 0, 0), Pos(-20, 0, 0)});
  target.enableColors();
  for (size_t i = 0; i < target.getPointCount(); ++i) target.setColor16bits(i, Color(1, 2, 3));
  ASSERT_TRUE(source.interpolateColorsTo(target));
  EXPECT_EQ(target.getColor16bits(0)[0], 500);
  EXPECT_EQ(target.getColor16bits(1)[0], 900);
  EXPECT_EQ(target.getColor16bits(2)[0], 700);  // equal weights
  // 1 and 81: (500 + 900 / 6561) / (1 + 1 / 6561) = 500.06.
  EXPECT_EQ(target.getColor16bits(3)[0], 500);
  // 400 and 900: (500 / 160000 + 900 / 810000) / (1 / 160000 + 1 / 810000) = 565.98.
  EXPECT_EQ(target.getColor16bits(4)[0], 565);
  for (size_t i = 0; i < target.getPointCount(); ++i) EXPECT_NE(target.getColor16bits(i), Color(1, 2, 3));
}

TEST(ColorTransfer, NothingToTransferChangesNothing) {
  struct Case {
    const char* name;
    bool sourcePoints;
    bool sourceColors;
    bool targetPoints;
  };
  const Case cases[] = {{"empty source", false, true, true},
                        {"source without colours", true, false, true},
                        {"empty target", true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PCCPointSet source;
    if (c.sourceColors) source.enableColors();
    if (c.sourcePoints) source.appendPoint(Pos(1, 2, 3));
    PCCPointSet target;
    if (c.targetPoints) target.appendPoint(Pos(0, 0, 0));
    EXPECT_FALSE(source.interpolateColorsTo(target));
    EXPECT_FALSE(target.getWithColors());
    EXPECT_TRUE(target.getColors16bits().empty());

    // A target that had colours keeps them.
    PCCPointSet colored;
    colored.enableColors();
    if (c.targetPoints) colored.setColor16bits(colored.appendPoint(Pos(0, 0, 0)), Color(4, 5, 6));
    EXPECT_FALSE(source.interpolateColorsTo(colored));
    EXPECT_TRUE(colored.getWithColors());
    if (c.targetPoints) {
      EXPECT_EQ(colored.getColor16bits(0), Color(4, 5, 6));
    }
  }
}

}  // namespace
}  // namespace pcc
