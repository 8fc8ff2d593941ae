/*
 * Pins the arithmetic and conversion rules of the small vector type, the inclusive box built from
 * two int16 vectors, and clamp. Conversion rules are checked twice: static_assert settles at
 * compile time which ones are implicit, and the tests then check the values they give. The box
 * tests start from the default box, whose min lies above its max, because growing a box with
 * include relies on that state. Most checks run over tables of cases, with inputs placed on a
 * limit and one step past it.
 */
#include "Common/PCCMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace pcc {
namespace {

using Vec16 = PCCVec3<int16_t>;

// Widening conversions are implicit, narrowing ones must be spelled out.
static_assert(std::is_convertible_v<PCCVec3<uint8_t>, PCCVec3<uint16_t>>);
static_assert(std::is_convertible_v<PCCVec3<int16_t>, PCCVec3<double>>);
// A float holds integers exactly up to 2^24, so no uint16 value is rounded here and the conversion
// can stay implicit.
static_assert(std::is_convertible_v<PCCVec3<uint16_t>, PCCVec3<float>>);
static_assert(std::is_convertible_v<PCCVec3<float>, PCCVec3<double>>);
static_assert(!std::is_convertible_v<PCCVec3<double>, PCCVec3<int16_t>>);
static_assert(std::is_constructible_v<PCCVec3<int16_t>, PCCVec3<double>>);
// Both types have 16 bits, but a negative value has no unsigned counterpart, so this one must be
// spelled out as well.
static_assert(!std::is_convertible_v<PCCVec3<int16_t>, PCCVec3<uint16_t>>);

// The conversion goes through int32 and then keeps 16 bits. For example 70000.2 truncates to
// 70000, and 70000 - 65536 = 4464. Likewise 65535.7 gives 65535, whose bits read as signed are -1,
// and -1.5 gives -1, which reads as 65535 unsigned.
TEST(PCCVec3, FloatingToIntegerTruncatesThenKeepsTheLowBits) {
  struct Case {
    double value;
    uint16_t asUnsigned;
    int16_t asSigned;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (const Case& c : {Case{200.9, 200, 200}, Case{-0.5, 0, 0}, Case{65535.7, 65535, -1}, Case{-1.5, 65535, -1},
                        Case{32768.0, 32768, -32768}, Case{65536.0, 0, 0}, Case{70000.2, 4464, 4464},
                        Case{2147483647.9, 65535, -1},
                        // Outside int32 and NaN: the low bits of INT32_MIN.
                        Case{-2147483648.5, 0, 0}, Case{2147483648.0, 0, 0}, Case{1e30, 0, 0}, Case{-1e30, 0, 0},
                        Case{nan, 0, 0}}) {
    const PCCVec3<double> v(c.value, c.value, c.value);
    const PCCVec3<uint16_t> u(v);
    const PCCVec3<int16_t> s(v);
    // The one-argument constructor fills all three components, so a single comparison checks the
    // conversion on each axis.
    EXPECT_EQ(u, PCCVec3<uint16_t>(c.asUnsigned)) << c.value;
    EXPECT_EQ(s, PCCVec3<int16_t>(c.asSigned)) << c.value;
  }
  EXPECT_EQ(PCCVec3<uint16_t>(PCCVec3<double>(200.9, -0.5, 65535.7)), PCCVec3<uint16_t>(200, 0, 65535));
  EXPECT_EQ(PCCVec3<int16_t>(PCCVec3<float>(-3.99f, 3.99f, 0.0f)), Vec16(-3, 3, 0));
  // Truncation is toward zero, so both inputs still land inside int32 although they lie beyond its
  // limits before the fraction is dropped.
  EXPECT_EQ(truncateToInt32(-2147483648.9), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(truncateToInt32(2147483647.9), std::numeric_limits<int32_t>::max());
}

TEST(PCCVec3, IntegerAndExactConversions) {
  EXPECT_EQ(PCCVec3<uint16_t>(PCCVec3<uint8_t>(255, 0, 128)), PCCVec3<uint16_t>(255, 0, 128));
  EXPECT_EQ(PCCVec3<int32_t>(PCCVec3<uint16_t>(65535, 0, 32768)), PCCVec3<int32_t>(65535, 0, 32768));
  EXPECT_EQ(PCCVec3<double>(Vec16(-32768, 32767, 0)), PCCVec3<double>(-32768.0, 32767.0, 0.0));
  EXPECT_EQ(PCCVec3<float>(PCCVec3<uint16_t>(65535, 1, 0)), PCCVec3<float>(65535.0f, 1.0f, 0.0f));
  // The expected value is the widened float and not the literal 0.1: widening is exact, so it
  // keeps the rounding error that 0.1f already carries.
  EXPECT_EQ(PCCVec3<double>(PCCVec3<float>(0.1f, 0, 0)).x(), static_cast<double>(0.1f));
}

TEST(PCCVec3, ComponentsAndArithmetic) {
  Vec16 v(1, -2, 3);
  // Components must lie next to each other in memory, in x, y, z order, so that a pointer to the
  // first one can be stepped to the others.
  EXPECT_EQ(&v[0] + 1, &v[1]);
  EXPECT_EQ(&v[1] + 1, &v[2]);
  v.x() = 7;
  v[2] = -9;
  EXPECT_EQ(v, Vec16(7, -2, -9));
  v += Vec16(1, 1, 1);
  EXPECT_EQ(v, Vec16(8, -1, -8));
  v -= Vec16(8, 0, -8);
  EXPECT_EQ(v, Vec16(0, -1, 0));
  EXPECT_TRUE(v != Vec16(0, -1, 1));
  EXPECT_FALSE(v != Vec16(0, -1, 0));
  EXPECT_EQ(Vec16(5), Vec16(5, 5, 5));
  EXPECT_EQ(Vec16(), Vec16(0, 0, 0));

  PCCVec3<float> f(3.0f, -6.0f, 1.5f);
  f /= 1.5f;
  // Exact comparison works because the divisor 1.5 and the three quotients 2, -4 and 1 are all
  // representable in float.
  EXPECT_EQ(f, PCCVec3<float>(2.0f, -4.0f, 1.0f));

  const PCCVec3<double> a(1.0, 2.0, 3.0);
  const PCCVec3<double> b(0.5, -1.0, 4.0);
  EXPECT_EQ(a + b, PCCVec3<double>(1.5, 1.0, 7.0));
  EXPECT_EQ(a - b, PCCVec3<double>(0.5, 3.0, -1.0));
  EXPECT_EQ(2.0 * a, PCCVec3<double>(2.0, 4.0, 6.0));
  EXPECT_DOUBLE_EQ(a.squaredNorm(), 14.0);
  // a - b is (0.5, 3, -1), which gives the three squares summed here.
  EXPECT_DOUBLE_EQ((a - b).squaredNorm(), 0.25 + 9.0 + 1.0);
}

TEST(PCCBox, DefaultIsTheEmptyBox) {
  const PCCBox empty;
  // Min starts at the largest int16 and max at the smallest, so the first included point replaces
  // both on each axis without a special case.
  EXPECT_EQ(empty.min, Vec16(32767));
  EXPECT_EQ(empty.max, Vec16(-32768));
  for (const Vec16& p : {Vec16(0, 0, 0), Vec16(32767), Vec16(-32768), Vec16(-32768, 0, 32767)}) {
    EXPECT_FALSE(empty.contains(p));
  }
  const PCCBox normal(Vec16(-10, 0, 5), Vec16(10, 20, 5));
  EXPECT_FALSE(empty.intersects(normal));
  EXPECT_FALSE(normal.intersects(empty));
  EXPECT_FALSE(empty.intersects(empty));
  // The one box the empty box meets: the whole int16 range on every axis.
  const PCCBox whole(Vec16(-32768), Vec16(32767));
  // With inclusive bounds each min is compared with the other box's max: 32767 <= 32767 and -32768
  // <= -32768 both hold, so the inverted box passes the test. Code that must ignore empty boxes
  // cannot rely on intersects alone against a full-range box.
  EXPECT_TRUE(empty.intersects(whole));
}

TEST(PCCBox, ContainsWithInclusiveBounds) {
  const PCCBox box(Vec16(-2, 0, 3), Vec16(4, 5, 6));
  struct Case {
    Vec16 p;
    bool inside;
  };
  // The outside points each leave the box by one step on a single axis, first above max and then
  // below min, so a bound that is missing or wrongly strict fails its own row.
  for (const Case& c : {Case{Vec16(-2, 0, 3), true}, Case{Vec16(4, 5, 6), true}, Case{Vec16(0, 2, 4), true},
                        Case{Vec16(5, 5, 6), false}, Case{Vec16(4, 6, 6), false}, Case{Vec16(4, 5, 7), false},
                        Case{Vec16(-3, 0, 3), false}, Case{Vec16(-2, -1, 3), false}, Case{Vec16(-2, 0, 2), false}}) {
    EXPECT_EQ(box.contains(c.p), c.inside) << c.p.x() << "," << c.p.y() << "," << c.p.z();
  }
}

TEST(PCCBox, Intersects) {
  const PCCBox a(Vec16(0), Vec16(10));
  struct Case {
    PCCBox b;
    bool meets;
  };
  for (const Case& c : {Case{PCCBox(Vec16(10), Vec16(20)), true},                     // one shared corner
                        Case{PCCBox(Vec16(10, 0, 0), Vec16(12, 10, 10)), true},       // shared face
                        Case{PCCBox(Vec16(2), Vec16(3)), true},                       // inside
                        Case{PCCBox(Vec16(-5), Vec16(15)), true},                     // around
                        Case{PCCBox(Vec16(11, 0, 0), Vec16(20, 10, 10)), false},      // one step away on x
                        Case{PCCBox(Vec16(0, 0, -5), Vec16(10, 10, -1)), false}}) {   // below on z
    EXPECT_EQ(a.intersects(c.b), c.meets);
    // The relation must be symmetric, so each pair is also tested with the boxes exchanged.
    EXPECT_EQ(c.b.intersects(a), c.meets);
  }
}

TEST(PCCBox, IncludeGrowsEachAxisApart) {
  PCCBox box;
  box.include(Vec16(3, -4, 5));
  EXPECT_EQ(box.min, Vec16(3, -4, 5));
  EXPECT_EQ(box.max, Vec16(3, -4, 5));
  // On x this point lowers only min, on y it raises only max, and on z it changes nothing.
  box.include(Vec16(1, 0, 5));
  EXPECT_EQ(box.min, Vec16(1, -4, 5));
  EXPECT_EQ(box.max, Vec16(3, 0, 5));
  // This point was never included; it is inside because the box covers the whole range between the
  // points on each axis.
  EXPECT_TRUE(box.contains(Vec16(2, -2, 5)));
}

TEST(PCCMath, Clamp) {
  struct Case {
    int value, low, high, expected;
  };
  // The row {1, 4, 2, 4} has low above high, where std::clamp would be undefined: here low wins
  // and the result is 4.
  for (const Case& c : {Case{5, 0, 3, 3}, Case{-2, 0, 3, 0}, Case{1, 4, 2, 4}, Case{2, 0, 3, 2}, Case{3, 3, 3, 3}}) {
    EXPECT_EQ(clamp(c.value, c.low, c.high), c.expected) << c.value << " " << c.low << " " << c.high;
  }
}

}  // namespace
}  // namespace pcc
