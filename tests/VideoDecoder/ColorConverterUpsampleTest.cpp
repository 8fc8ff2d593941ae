/*
 * Holds the chroma up-sampling members of ColorConverter to a slow scalar reference, to each other
 * and to hand-computed samples. A Model describes the arithmetic of one member; the reference
 * functions turn a random source plane and a Model into the expected rows, and the check functions
 * run the member over many sizes and strides. The plain and SSE forms are compared with the
 * reference, and the AVX2 forms with the plain ones, so an AVX2 result means something only while
 * the plain tests pass. The dispatch tests then compare the general entry points with the members
 * they should select. Converters are often reused between calls on purpose, because their scratch
 * buffer outlives a call.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "ColorConverterPlanes.h"
#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace {

using brlx_test::GuardedPlane;
using pcc::BDC_CLIP;
using pcc::BDC_DEC;
using pcc::BDC_INC;
using pcc::BDC_NONE;
using pcc::ColorConverter;

// What a member does to each sample, written from the definitions: the
// sample step, the clamp maximum of filtered samples and the MSB shift.
struct Model {
  // Applied to each source sample before any filtering. The order matters for clipping, since the
  // filter then sees the clipped neighbours.
  std::function<int64_t(int64_t)> step;
  // Upper clamp of filtered samples in the destination depth, before the MSB shift. The lower
  // clamp is 0, as the negative taps can push a sum below it.
  int64_t maxValue;
  // Left shift that moves a value to the top of a 16-bit word; stored() ignores it for 8-bit
  // destinations.
  int msbShift;
};

// For members that keep the sample depth: the samples enter the filter unchanged and only the
// clamp and the final shift differ.
Model plainModel(int64_t maxValue, int msbShift) { return {[](int64_t s) { return s; }, maxValue, msbShift}; }

// The converting members: clip in BDC_CLIP, otherwise rescale by the depth
// difference.
Model convertingModel(int srcBd, int dstBd, uint32_t mode, bool msb) {
  // Going from 10 to 8 bits, a sample of 300 becomes 255 in BDC_CLIP but 300 >> 2 = 75 otherwise.
  // The shift direction follows the depths and not the mode, so equal depths shift by 0 whether
  // the mode is BDC_NONE or BDC_INC.
  Model m;
  if (mode == BDC_CLIP) {
    // The lambdas capture their limit or shift count by value, because they outlive this call
    // inside the returned Model.
    const int64_t top = (int64_t(1) << dstBd) - 1;
    m.step = [top](int64_t s) { return std::min(s, top); };
  } else if (dstBd >= srcBd) {
    m.step = [n = dstBd - srcBd](int64_t s) { return s << n; };
  } else {
    m.step = [n = srcBd - dstBd](int64_t s) { return s >> n; };
  }
  m.maxValue = (int64_t(1) << dstBd) - 1;
  // A depth of 10 gives a shift of 6 and a depth of 6 a shift of 10; at 16 bits the aligned and
  // unaligned forms coincide.
  m.msbShift = msb ? 16 - dstBd : 0;
  return m;
}

// Rounds towards minus infinity without right-shifting a negative number. With n = 5, -1 gives
// -((1 + 31) >> 5) = -1 and -33 gives -((33 + 31) >> 5) = -2, where a division would give 0 and
// -1.
int64_t floorShift(int64_t v, int n) { return v >= 0 ? v >> n : -((-v + (int64_t(1) << n) - 1) >> n); }

// Converts a finished sample to the destination type: an 8-bit one saturates at 255, a 16-bit one
// is shifted and keeps its low 16 bits. With msbShift 6, 1023 is stored as 65472.
template <typename D>
D stored(int64_t v, int msbShift) {
  if (sizeof(D) == 1) return static_cast<D>(std::min<int64_t>(v, 255));
  return static_cast<D>((v << msbShift) & 0xFFFF);
}

// 4:2:0 reference: every sample from clamped row and column indices; output
// rows past the 2H computed ones repeat the last computed row.
template <typename S, typename D>
std::vector<D> reference420(const GuardedPlane<S>& src, uint32_t dstHeight, const Model& m) {
  // Signed 64-bit sizes let the taps ask for column -1 or row -2, which the clamps below then
  // bring back to the edge; unsigned arithmetic would wrap to a huge index instead.
  const int64_t w = src.width(), h = src.height();
  auto s = [&](int64_t x, int64_t y) {
    return m.step(src.at(static_cast<uint32_t>(std::clamp<int64_t>(x, 0, w - 1)),
                         static_cast<uint32_t>(std::clamp<int64_t>(y, 0, h - 1))));
  };
  // One sample of the vertically filtered plane, kept unrounded at 32 times the sample scale.
  // Source row k yields rows 2k and 2k + 1, whose taps mirror each other: -1, 8, 27, -2 and -2,
  // 27, 8, -1. Both sets sum to 32.
  auto temp = [&](int64_t r, int64_t x) {
    // With h = 4 the last computed row is 7, so a ninth output row, r = 8, reads row 7 again.
    r = std::min(r, 2 * h - 1);
    x = std::clamp<int64_t>(x, 0, w - 1);
    const int64_t k = r / 2;
    if (r % 2 == 0) return -s(x, k - 2) + 8 * s(x, k - 1) + 27 * s(x, k) - 2 * s(x, k + 1);
    return -2 * s(x, k - 1) + 27 * s(x, k) + 8 * s(x, k + 1) - s(x, k + 2);
  };
  std::vector<D> out;
  for (int64_t r = 0; r < dstHeight; ++r) {
    for (int64_t j = 0; j < w; ++j) {
      // Even output columns sit on a source column, so only the vertical gain of 32 has to be
      // removed: add 16, shift by 5.
      const int64_t even = std::clamp<int64_t>(floorShift(temp(r, j) + 16, 5), 0, m.maxValue);
      // Odd output columns lie halfway between two source columns. Their taps -1, 9, 9, -1 sum to
      // 16, which with the vertical 32 makes a gain of 512, hence 256 and a shift of 9. Rounding
      // happens once, here, because temp was never rounded; rounding after each pass would give
      // other values.
      const int64_t odd = std::clamp<int64_t>(
          floorShift(-temp(r, j - 1) + 9 * temp(r, j) + 9 * temp(r, j + 1) - temp(r, j + 2) + 256, 9), 0,
          m.maxValue);
      out.push_back(stored<D>(even, m.msbShift));
      out.push_back(stored<D>(odd, m.msbShift));
    }
  }
  return out;
}

// 4:2:2 reference: one source row per output row, co-sited samples as they
// are, half-sample taps from clamped columns.
template <typename S, typename D>
std::vector<D> reference422(const GuardedPlane<S>& src, uint32_t dstHeight, const Model& m) {
  const int64_t w = src.width();
  std::vector<D> out;
  for (uint32_t r = 0; r < dstHeight; ++r) {
    auto s = [&](int64_t x) { return m.step(src.at(static_cast<uint32_t>(std::clamp<int64_t>(x, 0, w - 1)), r)); };
    for (int64_t j = 0; j < w; ++j) {
      // Only the horizontal gain of 16 applies here, so the rounding term is 8 and the shift 4.
      const int64_t odd =
          std::clamp<int64_t>(floorShift(-s(j - 1) + 9 * s(j) + 9 * s(j + 1) - s(j + 2) + 8, 4), 0, m.maxValue);
      // The co-sited sample has been through step, so it is already in the destination depth and
      // needs neither rounding nor clamping.
      out.push_back(stored<D>(s(j), m.msbShift));
      out.push_back(stored<D>(odd, m.msbShift));
    }
  }
  return out;
}

// A per-plane member, plain or vectorised, with its fixed extra arguments.
#define BRLX_MEMBER(LAYOUT, BASE, ...)                                                                     \
  [=](ColorConverter& target, bool sse, auto src, uint32_t w, uint32_t h, uint32_t ss, auto dst, uint32_t dh,   \
      uint32_t ds) {                                                                                       \
    if (sse) {                                                                                             \
      target.upsample##LAYOUT##BASE##Sse(src, w, h, ss, dst, dh, ds __VA_OPT__(, ) __VA_ARGS__);                \
    } else {                                                                                               \
      target.upsample##LAYOUT##BASE(src, w, h, ss, dst, dh, ds __VA_OPT__(, ) __VA_ARGS__);                     \
    }                                                                                                      \
  }

// Runs a member over every harness size against the reference, in both
// kernel families, with guarded planes; the converter is reused throughout,
// so stale scratch contents would show.
template <typename S, typename D, typename Call>
void checkMember(bool is420, Call call, const Model& model, int srcBd) {
  // A static in a template exists once per instantiation, and each lambda has its own type. So
  // each BRLX_MEMBER use gets its own converter, which lives on across the sizes and also across
  // the depths a test loops over.
  static ColorConverter converter;
  const bool sse = brlx_test::hasSse4();
  // A seed fixed by depth and layout makes a failure repeat with the same samples: 10-bit 4:2:0
  // uses 10 * 131 + 1 = 1311.
  std::mt19937 rng(static_cast<uint32_t>(srcBd * 131 + (is420 ? 1 : 0)));
  std::vector<uint32_t> widths = brlx_test::HARNESS_WIDTHS;
  widths.insert(widths.end(), {2, 3, 10, 11, 13, 18, 19, 23, 31});
  for (uint32_t width : widths) {
    for (uint32_t height : brlx_test::HARNESS_HEIGHTS) {
      for (uint32_t extra : brlx_test::HARNESS_STRIDE_EXTRAS) {
        std::vector<uint32_t> dstHeights = {is420 ? 2 * height : height};
        // A destination of 2H + 1 rows, as an odd picture height needs, makes the member repeat
        // its last computed row.
        if (is420) dstHeights.push_back(2 * height + 1);
        for (uint32_t dstHeight : dstHeights) {
          SCOPED_TRACE(testing::Message() << (is420 ? "4:2:0 " : "4:2:2 ") << width << "x" << height << " -> "
                                          << dstHeight << " +" << extra);
          GuardedPlane<S> src(width, is420 ? height : dstHeight, width + extra);
          // The bound is one past the largest value of the source depth, such as 1024 for 10 bits,
          // so the samples fit the depth the member is told about.
          src.fillRandom(rng, 1u << srcBd);
          const std::vector<D> expected =
              is420 ? reference420<S, D>(src, dstHeight, model) : reference422<S, D>(src, dstHeight, model);
          for (bool vectorised : {false, true}) {
            if (vectorised && !sse) continue;
            // A new destination for each kernel family, so the vectorised run cannot match merely
            // by leaving the plain run's output in place.
            GuardedPlane<D> dst(2 * width, dstHeight, 2 * width + extra);
            // The cast makes the source a pointer to const, so the generic lambda passes the same
            // argument type whichever data() overload the plane picks.
            call(converter, vectorised, static_cast<const S*>(src.data()), width, height, src.stride(), dst.data(),
                 dstHeight, dst.stride());
            // ASSERT leaves only this function, not the test that called it: the remaining sizes
            // of this member are dropped, but the caller goes on to its next member. The guard
            // samples come first, since a write outside the rows is a different failure from a
            // wrong sample.
            ASSERT_TRUE(dst.canariesIntact()) << (vectorised ? "vectorised" : "plain");
            ASSERT_EQ(dst.rows(), expected) << (vectorised ? "vectorised" : "plain");
          }
        }
      }
    }
  }
}

// Runs the 4:2:0 and 4:2:2 forms of one member under the same Model. The sample types cannot be
// deduced from the lambdas, so callers name them.
template <typename S, typename D, typename Call420, typename Call422>
void checkBothLayouts(Call420 call420, Call422 call422, const Model& model, int srcBd) {
  checkMember<S, D>(true, call420, model, srcBd);
  checkMember<S, D>(false, call422, model, srcBd);
}

// The 16-bit sources here still carry 8-bit values, so the clamp stays at 255 whatever the storage
// type. The Msb16 forms differ only in the last step, a shift of 16 - 8 = 8 that stores 200 as
// 51200.
TEST(ColorConverterUpsample, EightBitDataMembersMatchTheReference) {
  checkBothLayouts<uint8_t, uint8_t>(BRLX_MEMBER(420, Plane), BRLX_MEMBER(422, Plane), plainModel(255, 0), 8);
  checkBothLayouts<uint8_t, uint16_t>(BRLX_MEMBER(420, Plane, 8), BRLX_MEMBER(422, Plane, 8), plainModel(255, 0), 8);
  checkBothLayouts<uint16_t, uint16_t>(BRLX_MEMBER(420, Plane, 8), BRLX_MEMBER(422, Plane, 8), plainModel(255, 0),
                                       8);
  checkBothLayouts<uint8_t, uint16_t>(BRLX_MEMBER(420, PlaneMsb16, 8), BRLX_MEMBER(422, PlaneMsb16, 8),
                                      plainModel(255, 8), 8);
  checkBothLayouts<uint16_t, uint16_t>(BRLX_MEMBER(420, PlaneMsb16, 8), BRLX_MEMBER(422, PlaneMsb16, 8),
                                       plainModel(255, 8), 8);
}

// Depth 16 is the edge case: the maximum fills the whole word, and the MSB shift is 0, so both
// members must give the same samples.
TEST(ColorConverterUpsample, SameDepthMembersMatchTheReference) {
  for (int bd : {10, 16}) {
    SCOPED_TRACE(bd);
    checkBothLayouts<uint16_t, uint16_t>(BRLX_MEMBER(420, PlaneSameDepth, bd), BRLX_MEMBER(422, PlaneSameDepth, bd),
                                         plainModel((1 << bd) - 1, 0), bd);
    checkBothLayouts<uint16_t, uint16_t>(BRLX_MEMBER(420, PlaneSameDepthMsb16, bd),
                                         BRLX_MEMBER(422, PlaneSameDepthMsb16, bd),
                                         plainModel((1 << bd) - 1, 16 - bd), bd);
  }
}

// One depth pair and mode for a converting member. srcBd also bounds the random samples, and dstBd
// sets the clamp and the MSB shift.
struct ConversionCase {
  int srcBd, dstBd;
  uint32_t mode;
};

// Depths below 8 (BDC_DEC, BDC_CLIP) shift right or clip, never by a
// negative count.
const ConversionCase FROM_EIGHT_BITS[] = {{8, 10, BDC_INC}, {8, 8, BDC_NONE}, {8, 8, BDC_INC},
                                          {8, 6, BDC_DEC},  {8, 6, BDC_CLIP}, {8, 14, BDC_INC}};
// Taps above 12 bits (10 -> 14, 12 -> 16, 16 -> 16) need 32-bit sums.
const ConversionCase FROM_SIXTEEN_BITS[] = {{10, 8, BDC_DEC},   {10, 8, BDC_CLIP},  {10, 12, BDC_INC},
                                            {10, 10, BDC_NONE}, {10, 14, BDC_INC},  {12, 16, BDC_INC},
                                            {16, 16, BDC_NONE}, {12, 10, BDC_DEC}};
// The destination type is 8 bits wide but the depth may be smaller: 12 to 6 bits shifts right by
// 6, so 4095 becomes 63 and is stored as 63, not stretched to 255.
const ConversionCase TO_EIGHT_BITS[] = {{10, 8, BDC_DEC}, {10, 8, BDC_CLIP}, {12, 6, BDC_DEC}, {8, 8, BDC_NONE}};

TEST(ColorConverterUpsample, ConvertingMembersFromEightBitsMatchTheReference) {
  for (const ConversionCase& c : FROM_EIGHT_BITS) {
    SCOPED_TRACE(testing::Message() << c.srcBd << "->" << c.dstBd << " mode " << c.mode);
    // The macro captures by value, so the lambda holds its own copy of the case and does not
    // depend on the loop variable.
    checkBothLayouts<uint8_t, uint16_t>(BRLX_MEMBER(420, Plane, c.srcBd, c.dstBd, c.mode),
                                        BRLX_MEMBER(422, Plane, c.srcBd, c.dstBd, c.mode),
                                        convertingModel(c.srcBd, c.dstBd, c.mode, false), c.srcBd);
    checkBothLayouts<uint8_t, uint16_t>(BRLX_MEMBER(420, PlaneMsb16, c.srcBd, c.dstBd, c.mode),
                                        BRLX_MEMBER(422, PlaneMsb16, c.srcBd, c.dstBd, c.mode),
                                        convertingModel(c.srcBd, c.dstBd, c.mode, true), c.srcBd);
  }
}

TEST(ColorConverterUpsample, ConvertingMembersFromSixteenBitsMatchTheReference) {
  for (const ConversionCase& c : FROM_SIXTEEN_BITS) {
    SCOPED_TRACE(testing::Message() << c.srcBd << "->" << c.dstBd << " mode " << c.mode);
    checkBothLayouts<uint16_t, uint16_t>(BRLX_MEMBER(420, Plane, c.srcBd, c.dstBd, c.mode),
                                         BRLX_MEMBER(422, Plane, c.srcBd, c.dstBd, c.mode),
                                         convertingModel(c.srcBd, c.dstBd, c.mode, false), c.srcBd);
    checkBothLayouts<uint16_t, uint16_t>(BRLX_MEMBER(420, PlaneMsb16, c.srcBd, c.dstBd, c.mode),
                                         BRLX_MEMBER(422, PlaneMsb16, c.srcBd, c.dstBd, c.mode),
                                         convertingModel(c.srcBd, c.dstBd, c.mode, true), c.srcBd);
  }
  // Only the unaligned members run here, as there are no spare high bits to align to in an 8-bit
  // destination.
  for (const ConversionCase& c : TO_EIGHT_BITS) {
    SCOPED_TRACE(testing::Message() << c.srcBd << "->8-bit " << c.dstBd << " mode " << c.mode);
    checkBothLayouts<uint16_t, uint8_t>(BRLX_MEMBER(420, Plane, c.srcBd, c.dstBd, c.mode),
                                        BRLX_MEMBER(422, Plane, c.srcBd, c.dstBd, c.mode),
                                        convertingModel(c.srcBd, c.dstBd, c.mode, false), c.srcBd);
  }
}

// A 4:2:0 member in its plain and AVX2 forms, with its fixed extra arguments.
#define BRLX_420_MEMBER(BASE, ...)                                                                          \
  [=](ColorConverter& target, bool avx2, auto src, uint32_t w, uint32_t h, uint32_t ss, auto dst, uint32_t dh, \
      uint32_t ds) {                                                                                        \
    if (avx2) {                                                                                             \
      target.upsample420##BASE##Avx2(src, w, h, ss, dst, dh, ds __VA_OPT__(, ) __VA_ARGS__);               \
    } else {                                                                                                \
      target.upsample420##BASE(src, w, h, ss, dst, dh, ds __VA_OPT__(, ) __VA_ARGS__);                      \
    }                                                                                                       \
  }

// The AVX2 form of a 4:2:0 member against its plain form (which the tests
// above hold to the reference) on planes of awkward widths and of heights
// around the strip boundaries, computed and repeated last rows included. One
// converter serves both, so stale scratch rows would show.
template <typename S, typename D, typename Call>
void checkAvx2Member(Call call, int srcBd) {
  static ColorConverter converter;
  std::mt19937 rng(static_cast<uint32_t>(srcBd * 977));
  for (uint32_t width : brlx_test::AVX2_WIDTHS) {
    for (uint32_t height : brlx_test::AVX2_HEIGHTS) {
      // Picture-sized rows cross one strip boundary, which keeps the run short.
      if (width > 100 && height > 17) continue;
      // Both heights come from the same source height: the first is fully computed, the second
      // adds one repeated row.
      for (uint32_t dstHeight : {2 * height, 2 * height + 1}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << " -> " << dstHeight);
        // Strides of width + 3 here and 2 * width + 1 below leave gaps after each row, so a kernel
        // that takes the width for the stride, or writes whole vectors past the row end, shows up.
        GuardedPlane<S> src(width, height, width + 3);
        src.fillRandom(rng, 1u << srcBd);
        GuardedPlane<D> plain(2 * width, dstHeight, 2 * width + 1);
        GuardedPlane<D> avx2(2 * width, dstHeight, 2 * width + 1);
        // The plain form runs first on the shared converter, so the AVX2 form starts with scratch
        // rows that already hold data.
        call(converter, false, static_cast<const S*>(src.data()), width, height, src.stride(), plain.data(),
             dstHeight, plain.stride());
        call(converter, true, static_cast<const S*>(src.data()), width, height, src.stride(), avx2.data(), dstHeight,
             avx2.stride());
        ASSERT_TRUE(avx2.canariesIntact());
        ASSERT_EQ(avx2.rows(), plain.rows());
      }
    }
  }
}

// Uses the same depth tables as the plain tests, so each case here has a plain result already
// checked against the reference. Only 4:2:0 members are covered.
TEST(ColorConverterUpsample, Avx2MembersAgreeWithPlain) {
  if (!brlx_test::hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  checkAvx2Member<uint8_t, uint8_t>(BRLX_420_MEMBER(Plane), 8);
  checkAvx2Member<uint8_t, uint16_t>(BRLX_420_MEMBER(Plane, 8), 8);
  checkAvx2Member<uint16_t, uint16_t>(BRLX_420_MEMBER(Plane, 8), 8);
  checkAvx2Member<uint8_t, uint16_t>(BRLX_420_MEMBER(PlaneMsb16, 8), 8);
  checkAvx2Member<uint16_t, uint16_t>(BRLX_420_MEMBER(PlaneMsb16, 8), 8);
  for (int bd : {10, 16}) {
    SCOPED_TRACE(bd);
    checkAvx2Member<uint16_t, uint16_t>(BRLX_420_MEMBER(PlaneSameDepth, bd), bd);
    checkAvx2Member<uint16_t, uint16_t>(BRLX_420_MEMBER(PlaneSameDepthMsb16, bd), bd);
  }
  for (const ConversionCase& c : FROM_EIGHT_BITS) {
    SCOPED_TRACE(testing::Message() << c.srcBd << "->" << c.dstBd << " mode " << c.mode);
    checkAvx2Member<uint8_t, uint16_t>(BRLX_420_MEMBER(Plane, c.srcBd, c.dstBd, c.mode), c.srcBd);
    checkAvx2Member<uint8_t, uint16_t>(BRLX_420_MEMBER(PlaneMsb16, c.srcBd, c.dstBd, c.mode), c.srcBd);
  }
  for (const ConversionCase& c : FROM_SIXTEEN_BITS) {
    SCOPED_TRACE(testing::Message() << c.srcBd << "->" << c.dstBd << " mode " << c.mode);
    checkAvx2Member<uint16_t, uint16_t>(BRLX_420_MEMBER(Plane, c.srcBd, c.dstBd, c.mode), c.srcBd);
    checkAvx2Member<uint16_t, uint16_t>(BRLX_420_MEMBER(PlaneMsb16, c.srcBd, c.dstBd, c.mode), c.srcBd);
  }
  for (const ConversionCase& c : TO_EIGHT_BITS) {
    SCOPED_TRACE(testing::Message() << c.srcBd << "->8-bit " << c.dstBd << " mode " << c.mode);
    checkAvx2Member<uint16_t, uint8_t>(BRLX_420_MEMBER(Plane, c.srcBd, c.dstBd, c.mode), c.srcBd);
  }
}

// The AVX2 horizontal pass clamps in 16-bit lanes where it can: on temp rows
// far outside what filtered samples give, for maxima inside and outside the
// 16-bit range and every MSB shift, it still stores what the plain pass does.
TEST(ColorConverterUpsample, Avx2HorizontalPassAgreesForAnyMaximum) {
  if (!brlx_test::hasAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
  struct Limits {
    int32_t maxValue, msbShift;
  };
  const Limits LIMITS[] = {{255, 0}, {255, 8}, {1023, 6}, {65535, 0}, {65535, 16}, {70000, 0}, {1 << 22, 3}, {0, 0}};
  std::mt19937 rng(7);
  // Values reach 2^22 either way. The absolute taps sum to 20, so a filtered sum stays within 20 *
  // 2^22 = 83886080 and fits in 32 bits. Shifted by 9 it can still reach 163840, above both 65535
  // and 70000, so those clamps can take effect.
  std::uniform_int_distribution<int32_t> value(-(1 << 22), 1 << 22);
  for (uint32_t width : brlx_test::AVX2_WIDTHS) {
    // Rounds the width up to a multiple of 8 and adds 16 spare samples: width 13 gives 16 + 16 =
    // 32.
    const uint32_t stride = ((width + 7) & ~7u) + 16;
    std::vector<int32_t> scratch(8 + 3 * static_cast<size_t>(stride));
    for (int32_t& v : scratch) v = value(rng);
    // Starting 8 samples in gives the first row storage on its left, as the spare samples do on
    // the right, for the taps that reach from column j - 1 to j + 2. That margin is random too,
    // but both passes read the same values from it.
    const int32_t* temp = scratch.data() + 8;
    for (const Limits& l : LIMITS) {
      SCOPED_TRACE(testing::Message() << width << " max " << l.maxValue << " msb " << l.msbShift);
      // Three packed output rows of 2 * width samples, matching the row count of 3 and the stride
      // passed below.
      std::vector<uint16_t> plain16(6 * width), avx16(6 * width);
      pcc::upsample420Horizontal(temp, width, stride, plain16.data(), 3, 2 * width, l.maxValue, l.msbShift);
      pcc::upsample420HorizontalAvx2(temp, width, stride, avx16.data(), 3, 2 * width, l.maxValue, l.msbShift);
      ASSERT_EQ(avx16, plain16);
      // The same temp rows again with an 8-bit destination, where the pointer type picks the
      // overload.
      std::vector<uint8_t> plain8(6 * width), avx8(6 * width);
      pcc::upsample420Horizontal(temp, width, stride, plain8.data(), 3, 2 * width, l.maxValue, l.msbShift);
      pcc::upsample420HorizontalAvx2(temp, width, stride, avx8.data(), 3, 2 * width, l.maxValue, l.msbShift);
      ASSERT_EQ(avx8, plain8);
    }
  }
}

// Hand-computed planes: every output row of a 4 x 4 plane.
TEST(ColorConverterUpsample, Golden420Planes) {
  ColorConverter converter;
  uint8_t src[16];
  uint8_t dst[8 * 8];
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) src[4 * y + x] = y < 2 ? 0 : 255;
  }
  converter.upsample420Plane(src, 4, 4, 4, dst, 8, 8);
  // Row 3 is 8 * 255 - 255 = 1785 before rounding, and (1785 + 16) >> 5 = 56. Row 4 is 27 * 255 -
  // 2 * 255 = 6375, giving 199. Row 2 sums to -510 and clamps to 0; row 5 sums to 34 * 255 = 8670,
  // which gives 271 and clamps to 255.
  const uint8_t expectedRows[8] = {0, 0, 0, 56, 199, 255, 255, 255};
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[8 * r + x], expectedRows[r]) << r << "," << x;
  }
  // Rows 0, 64, 128, 255: the temp samples are 0, 2048, 4096, 8160 and the
  // last odd sample uses the replicated right edge (263 clamps to 255).
  for (int y = 0; y < 4; ++y) {
    const uint8_t row[4] = {0, 64, 128, 255};
    std::copy(row, row + 4, src + 4 * y);
  }
  for (bool sse : {false, true}) {
    if (sse && !brlx_test::hasSse4()) continue;
    sse ? converter.upsample420PlaneSse(src, 4, 4, 4, dst, 8, 8) : converter.upsample420Plane(src, 4, 4, 4, dst, 8, 8);
    // Column 1 is 9 * 2048 - 4096 = 14336, and (14336 + 256) >> 9 = 28. Column 5 is -2048 + 9 *
    // 4096 + 9 * 8160 - 8160 = 100096, giving 196. The rows are equal, so the vertical pass only
    // scales by 32.
    const uint8_t expected[8] = {0, 28, 64, 92, 128, 196, 255, 255};
    for (int r = 0; r < 8; ++r) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(dst[8 * r + x], expected[x]) << r << "," << x;
    }
  }
  // One column wide: both outputs of a row are equal.
  const uint8_t column[5] = {3, 90, 17, 250, 41};
  uint8_t narrow[2 * 10];
  converter.upsample420Plane(column, 1, 5, 1, narrow, 10, 2);
  // With one column each horizontal tap clamps to it, so the odd sample is (16 * t + 256) >> 9,
  // the same as the even (t + 16) >> 5.
  for (int r = 0; r < 10; ++r) EXPECT_EQ(narrow[2 * r], narrow[2 * r + 1]) << r;
  // MSB-aligned 16-bit output at depth 10; an 8-bit 255 rescaled to 10 bits.
  std::vector<uint16_t> src16(16, 1023), dst16(64);
  converter.upsample420PlaneMsb16(src16.data(), 4, 4, 4, dst16.data(), 8, 8, 10, 10, BDC_NONE);
  for (uint16_t v : dst16) EXPECT_EQ(v, 1023 * 64);
  std::fill(src, src + 16, 255);
  converter.upsample420PlaneMsb16(src, 4, 4, 4, dst16.data(), 8, 8, 8, 10, BDC_INC);
  // 255 << 2 = 1020, and 1020 << 6 = 65280. Full scale does not map to 1023 << 6 = 65472, because
  // the depth change is a plain shift.
  for (uint16_t v : dst16) EXPECT_EQ(v, 65280);
}

TEST(ColorConverterUpsample, Golden422Rows) {
  ColorConverter converter;
  struct Row {
    std::vector<uint8_t> in;
    std::vector<uint8_t> out;
  };
  // In the first row, column 1 is (-10 + 180 + 270 - 30 + 8) >> 4 with the left edge repeated as
  // -10 + 90 + 180 - 30 = 230, giving 14; the last is (650 + 8) >> 4 = 41, above the edge sample
  // 40. In the second row the middle sample reaches 287 and clamps to 255.
  const Row rows[] = {{{10, 20, 30, 40}, {10, 14, 20, 25, 30, 36, 40, 41}},
                      {{0, 255, 255, 0}, {0, 128, 255, 255, 255, 128, 0, 0}},
                      {{7}, {7, 7}},
                      {{100, 200}, {100, 150, 200, 206}}};
  for (const Row& row : rows) {
    std::vector<uint8_t> out(row.out.size());
    converter.upsample422Plane(row.in.data(), static_cast<uint32_t>(row.in.size()), 1,
                               static_cast<uint32_t>(row.in.size()), out.data(), 1, static_cast<uint32_t>(out.size()));
    EXPECT_EQ(out, row.out);
  }
  // Feeds one row to a 4:2:2 call and returns the output, twice as long. The input is taken by
  // value, so its storage lasts through the call.
  auto run16 = [&](std::vector<uint16_t> in, auto call) {
    std::vector<uint16_t> out(2 * in.size());
    call(in.data(), static_cast<uint32_t>(in.size()), out.data(), static_cast<uint32_t>(out.size()));
    return out;
  };
  // The overshoot between the two 1000s is 18000 / 16 = 1125, which clamps to the 10-bit maximum
  // of 1023 and not to the 16-bit one.
  EXPECT_EQ(run16({0, 0, 1000, 1000, 0, 0},
                  [&](const uint16_t* s, uint32_t w, uint16_t* d, uint32_t ds) {
                    converter.upsample422PlaneSameDepth(s, w, 1, w, d, 1, ds, 10);
                  }),
            (std::vector<uint16_t>{0, 0, 0, 500, 1000, 1023, 1000, 500, 0, 0, 0, 0}));
  // Written as 8-bit values and then aligned. The input steps down to 255, 0, 255, 0 before
  // filtering, so column 1 is (-255 + 9 * 255 - 255 + 8) >> 4 = 112.
  std::vector<uint16_t> dec = {255, 112, 0, 128, 255, 143, 0, 0};
  for (auto& v : dec) v = static_cast<uint16_t>(v << 8);
  EXPECT_EQ(run16({1023, 0, 1023, 0},
                  [&](const uint16_t* s, uint32_t w, uint16_t* d, uint32_t ds) {
                    converter.upsample422PlaneMsb16(s, w, 1, w, d, 1, ds, 10, 8, BDC_DEC);
                  }),
            dec);
  // Clipping comes before the filter: the row becomes 255, 255, 100, 0 and column 3 is (-255 +
  // 2295 + 900 + 8) >> 4 = 184. Filtering the original samples first would give 280 there, which
  // clips to 255.
  EXPECT_EQ(run16({1023, 512, 100, 0},
                  [&](const uint16_t* s, uint32_t w, uint16_t* d, uint32_t ds) {
                    converter.upsample422Plane(s, w, 1, w, d, 1, ds, 10, 8, BDC_CLIP);
                  }),
            (std::vector<uint16_t>{255, 255, 255, 184, 100, 40, 0, 0}));
}

// Constant planes keep their value through every phase (gain 512 and 16).
TEST(ColorConverterUpsample, ConstantPlanesStayConstant) {
  ColorConverter converter;
  for (uint32_t height : {1u, 3u, 4u, 9u}) {
    // The destination starts at 1, so a sample the member fails to write is caught as well as a
    // wrong one.
    std::vector<uint16_t> src(13 * height, 700), dst(26 * 2 * height, 1);
    converter.upsample420PlaneSameDepth(src.data(), 13, height, 13, dst.data(), 2 * height, 26, 10);
    for (uint16_t v : dst) ASSERT_EQ(v, 700);
    converter.upsample422PlaneMsb16(src.data(), 13, height, 13, dst.data(), height, 26, 10, 12, BDC_INC);
    // 700 << 2 rescales 10 to 12 bits and << 4 aligns 12 bits to the top, giving 44800. The 4:2:2
    // call fills only the first half of the buffer, hence the shorter loop.
    for (size_t i = 0; i < 26 * height; ++i) ASSERT_EQ(dst[i], (700 << 2) << 4);
  }
}

// The dispatcher picks the layout from the heights.
TEST(ColorConverterUpsampleDispatch, LayoutFollowsTheHeights) {
  ColorConverter converter;
  std::mt19937 rng(5);
  struct Route {
    uint32_t srcHeight, dstHeight;
    bool is420;
  };
  // Destination heights 8 and 9 both halve to 4 in integer division and go to 4:2:0. Neither 4
  // from 4 nor 8 from 3 fits that relation, so both go to 4:2:2.
  for (const Route& route : {Route{4, 8, true}, Route{4, 9, true}, Route{4, 4, false}, Route{3, 8, false}}) {
    SCOPED_TRACE(testing::Message() << route.srcHeight << "/" << route.dstHeight);
    // The 4:2:2 member reads one source row per output row, so the 3 to 8 case needs 8 rows behind
    // the pointer even though the source height passed is 3.
    const uint32_t rows = std::max(route.srcHeight, route.dstHeight);
    GuardedPlane<uint8_t> src(6, rows, 6);
    src.fillRandom(rng, 256);
    GuardedPlane<uint8_t> viaDispatch(12, route.dstHeight, 12), viaMember(12, route.dstHeight, 12);
    converter.upsampleChromaPlane(src.data(), 6, route.srcHeight, 6, viaDispatch.data(), route.dstHeight, 12, 8);
    if (route.is420) {
      converter.upsample420Plane(src.data(), 6, route.srcHeight, 6, viaMember.data(), route.dstHeight, 12);
    } else {
      converter.upsample422Plane(src.data(), 6, route.srcHeight, 6, viaMember.data(), route.dstHeight, 12);
    }
    EXPECT_EQ(viaDispatch.rows(), viaMember.rows());
  }
  // No source rows (the 4:2:0 route for one output row) writes nothing.
  GuardedPlane<uint8_t> untouched(12, 1, 12);
  untouched.fill(77);
  const uint8_t dummy = 0;
  // One output row halves to 0, which equals the source height, so this takes the 4:2:0 route with
  // nothing to repeat.
  converter.upsampleChromaPlane(&dummy, 6, 0, 6, untouched.data(), 1, 12, 8);
  EXPECT_EQ(untouched.rows(), std::vector<uint8_t>(12, 77));
}

// The mode follows the depth difference and the flag (only 1 sets it),
// seen through co-sited 4:2:2 samples.
TEST(ColorConverterUpsampleDispatch, ModeFollowsDepthsAndFlag) {
  ColorConverter converter;
  struct ModeRow {
    int srcBd, dstBd;
    uint32_t flag;
    uint16_t in;
    uint16_t cosited;
  };
  // An input of 300 tells the two 10 to 8 modes apart: clipping gives 255 << 8, while a right
  // shift would give 75 << 8. For 1023 the two agree on 255.
  const ModeRow rows[] = {
      {10, 8, 1, 1023, 65280},            // BDC_DEC
      {10, 8, 0, 300, 255 << 8},          // BDC_CLIP
      {10, 8, 2, 300, 255 << 8},          // flag 2 counts as 0
      {10, 12, 1, 1023, 4092 << 4},       // BDC_INC
      {10, 10, 0, 1000, 1000 << 6},       // BDC_NONE
      {10, 10, 1, 1000, 1000 << 6},       // BDC_INC by 0
  };
  for (const ModeRow& row : rows) {
    SCOPED_TRACE(testing::Message() << row.srcBd << "->" << row.dstBd << " flag " << row.flag);
    // A constant row makes the filtered odd samples equal to the co-sited ones, so all eight
    // outputs can be checked against one value.
    const uint16_t cb[4] = {row.in, row.in, row.in, row.in};
    const uint16_t cr[4] = {0, 0, 0, 0};
    uint16_t dstCb[8], dstCr[8];
    converter.upsampleChromaMsb16(cb, cr, 4, 1, 4, dstCb, dstCr, 1, 8, row.srcBd, row.dstBd, row.flag);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(dstCb[x], row.cosited) << x;
  }
  // 8-bit 4:2:2 picture, nominal depth 8, flag 0: value << 8.
  const uint8_t cb8[3] = {9, 200, 31};
  uint16_t out8[6], outCr8[6];
  converter.upsampleChromaMsb16(cb8, cb8, 3, 1, 3, out8, outCr8, 1, 6, 8, 8, 0);
  // Only even outputs are checked, because the odd ones are filtered from differing neighbours.
  EXPECT_EQ(out8[0], 9 << 8);
  EXPECT_EQ(out8[2], 200 << 8);
  EXPECT_EQ(out8[4], 31 << 8);
  // An 8-bit picture whose nominal depth is 6 shifts right (never by a
  // negative count).
  converter.upsampleChromaMsb16(cb8, cb8, 3, 1, 3, out8, outCr8, 1, 6, 8, 6, 1);
  // The 6-bit value is 200 >> 2 = 50, and aligning it shifts by 16 - 6 = 10, giving 51200.
  EXPECT_EQ(out8[2], (200 >> 2) << 10);
}

// Cb and Cr are separate planes through the same kernel and geometry.
TEST(ColorConverterUpsampleDispatch, CbAndCrEachGetTheirOwnPlane) {
  ColorConverter converter;
  std::mt19937 rng(11);
  // Five source rows make 10 output rows a 4:2:0 call and 5 a 4:2:2 call. The members called
  // directly below must match that choice, and BDC_DEC matches depths 10 to 8 with flag 1.
  for (uint32_t dstHeight : {10u, 5u}) {
    SCOPED_TRACE(dstHeight);
    GuardedPlane<uint16_t> cb(9, 5, 11), cr(9, 5, 11);
    cb.fillRandom(rng, 1024);
    cr.fillRandom(rng, 1024);
    GuardedPlane<uint16_t> dstCb(18, dstHeight, 18), dstCr(18, dstHeight, 18), ownCb(18, dstHeight, 18),
        ownCr(18, dstHeight, 18);
    converter.upsampleChromaMsb16(cb.data(), cr.data(), 9, 5, 11, dstCb.data(), dstCr.data(), dstHeight, 18, 10, 8, 1);
    if (dstHeight == 10) {
      converter.upsample420PlaneMsb16(cb.data(), 9, 5, 11, ownCb.data(), dstHeight, 18, 10, 8, BDC_DEC);
      converter.upsample420PlaneMsb16(cr.data(), 9, 5, 11, ownCr.data(), dstHeight, 18, 10, 8, BDC_DEC);
    } else {
      converter.upsample422PlaneMsb16(cb.data(), 9, 5, 11, ownCb.data(), dstHeight, 18, 10, 8, BDC_DEC);
      converter.upsample422PlaneMsb16(cr.data(), 9, 5, 11, ownCr.data(), dstHeight, 18, 10, 8, BDC_DEC);
    }
    EXPECT_EQ(dstCb.rows(), ownCb.rows());
    EXPECT_EQ(dstCr.rows(), ownCr.rows());
    // Guards the two checks above: if the planes came out alike, swapped or duplicated outputs
    // would pass them unnoticed.
    EXPECT_NE(dstCb.rows(), dstCr.rows());
  }
}

// A packed destination one sample wider than 2W (an odd picture width)
// gets its last column from the one before; wider strides keep their gaps.
TEST(ColorConverterUpsampleDispatch, OddPictureWidthFillsTheLastColumn) {
  ColorConverter converter;
  std::mt19937 rng(3);
  // Four source rows, so 8 output rows take the 4:2:0 route and 4 the 4:2:2 one; both must fill
  // the extra column.
  for (uint32_t dstHeight : {8u, 4u}) {
    GuardedPlane<uint8_t> cb(5, 4, 5), cr(5, 4, 5);
    cb.fillRandom(rng, 256);
    cr.fillRandom(rng, 256);
    GuardedPlane<uint16_t> dstCb(11, dstHeight, 11), dstCr(11, dstHeight, 11);
    converter.upsampleChromaMsb16(cb.data(), cr.data(), 5, 4, 5, dstCb.data(), dstCr.data(), dstHeight, 11, 8, 8, 0);
    for (uint32_t y = 0; y < dstHeight; ++y) {
      EXPECT_EQ(dstCb.at(10, y), dstCb.at(9, y));
      EXPECT_EQ(dstCr.at(10, y), dstCr.at(9, y));
    }
    // A stride of 13 is three more than 2W. These samples are row padding, not a picture column,
    // so the guard samples there must survive.
    GuardedPlane<uint16_t> wideCb(10, dstHeight, 13), wideCr(10, dstHeight, 13);
    converter.upsampleChromaMsb16(cb.data(), cr.data(), 5, 4, 5, wideCb.data(), wideCr.data(), dstHeight, 13, 8, 8,
                                  0);
    EXPECT_TRUE(wideCb.canariesIntact());
    EXPECT_TRUE(wideCr.canariesIntact());
  }
}

// A large call, then a small one on the same converter, equals the small
// call on a fresh converter.
TEST(ColorConverterUpsample, ScratchReuseLeavesNoTrace) {
  std::mt19937 rng(17);
  ColorConverter used;
  GuardedPlane<uint16_t> big(64, 32, 64);
  big.fillRandom(rng, 4096);
  std::vector<uint16_t> bigOut(128 * 64);
  used.upsample420PlaneMsb16(big.data(), 64, 32, 64, bigOut.data(), 64, 128, 12, 12, BDC_INC);
  // The scratch size after the large call; the small call later must work inside this buffer
  // without shrinking or growing it.
  const uint32_t grown = used.getTempBufferSize();
  GuardedPlane<uint16_t> small(7, 3, 7);
  small.fillRandom(rng, 1024);
  std::vector<uint16_t> a(14 * 7), b(14 * 7);
  // Seven output rows from three source rows is 2H + 1, so the repeated last row is also checked
  // for leftovers of the larger picture.
  used.upsample420PlaneMsb16(small.data(), 7, 3, 7, a.data(), 7, 14, 10, 10, BDC_INC);
  ColorConverter fresh;
  fresh.upsample420PlaneMsb16(small.data(), 7, 3, 7, b.data(), 7, 14, 10, 10, BDC_INC);
  EXPECT_EQ(a, b);
  EXPECT_EQ(used.getTempBufferSize(), grown);
}

}  // namespace

namespace {

// A scratch request that does not fit in 32 bits is refused before any
// sample is read or written.
TEST(ColorConverterUpsample, OversizedScratchRequestWritesNothing) {
  ColorConverter converter;
  const uint16_t src = 5;
  uint16_t dst = 9;
  // 2^20 columns by 2^13 output rows would be 2^33 intermediate samples. Source and destination
  // are single variables, so the refusal must come before any loop over the samples starts.
  converter.upsample420PlaneMsb16(&src, 1u << 20, 1u << 12, 1u << 20, &dst, 1u << 13, 1u << 21, 10, 10, BDC_NONE);
  EXPECT_EQ(dst, 9);
  // Still 0, so the refused request left no scratch buffer behind.
  EXPECT_EQ(converter.getTempBufferSize(), 0u);
}

}  // namespace
