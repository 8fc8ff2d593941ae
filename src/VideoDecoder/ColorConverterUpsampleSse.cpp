// SSE4.1 kernels of the filtered chroma up-sampling.

#include <smmintrin.h>

#include <cstring>
#include <type_traits>

#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// Local scalar helpers: library templates instantiated here would be built
// for SSE4.1 and could be the copy the linker keeps for plain code.
inline int32_t clampI32(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }
// Row and column indices are clamped in 64 bits so that -1 or -2 is still negative when compared.
inline int64_t clampI64(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }
inline uint32_t minU32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Scalar counterpart of stepLanes. Both must give the same value for every sample, or the columns
// left over after the vector blocks would differ visibly from their neighbours.
template <SampleStep STEP>
inline int32_t stepSample(uint32_t s, uint32_t arg) {
  if constexpr (STEP == STEP_CLIP) {
    s = minU32(s, arg);
  } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
    s >>= arg;
  } else if constexpr (STEP == STEP_SHIFT_LEFT) {
    s = minU32(s << arg, 65535u);
  }
  return static_cast<int32_t>(s);
}

// Serves the columns outside the vector blocks and must match their stores: bytes saturate at 255,
// words keep the low 16 bits after the shift.
template <typename D>
inline D storeOutput(int32_t value, uint32_t msbShift) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    return static_cast<uint8_t>(value < 255 ? value : 255);
  } else {
    return static_cast<uint16_t>(static_cast<uint32_t>(value) << msbShift);
  }
}

// Eight samples widened to two vectors of four 32-bit lanes.
inline void load8(const uint8_t* p, __m128i& lo, __m128i& hi) {
  // Reads exactly 8 bytes, so the load never goes beyond the eight samples it returns. Samples 0
  // to 3 land in lo and 4 to 7 in hi.
  const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  lo = _mm_cvtepu8_epi32(v);
  hi = _mm_cvtepu8_epi32(_mm_srli_si128(v, 4));
}
inline void load8(const uint16_t* p, __m128i& lo, __m128i& hi) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  lo = _mm_cvtepu16_epi32(v);
  // Interleaving with zero widens the upper four words without a sign, as the conversion above
  // does for the lower four, so 65535 stays 65535.
  hi = _mm_unpackhi_epi16(v, _mm_setzero_si128());
}

// The step argument is kept in two layouts because the clip compares it in every lane, while the
// shift instructions take a single count from the low half of a register.
struct StepVectors {
  __m128i m_arg;    // clip maximum
  __m128i m_count;  // shift count
  __m128i m_limit;  // 65535
};

// Both layouts are filled whatever the step is; stepLanes reads just the one its STEP needs. The
// kernels call this once, ahead of their row loops.
inline StepVectors makeStepVectors(const SampleConversion& conv) {
  StepVectors k;
  k.m_arg = _mm_set1_epi32(conv.m_arg);
  k.m_count = _mm_cvtsi32_si128(conv.m_arg);
  k.m_limit = _mm_set1_epi32(65535);
  return k;
}

// The minimum has to be unsigned: 65535 shifted left by 16 sets the top bit of the lane, and a
// signed comparison would take it for a negative number and skip the cap.
template <SampleStep STEP>
inline __m128i stepLanes(__m128i v, const StepVectors& k) {
  if constexpr (STEP == STEP_CLIP) {
    return _mm_min_epu32(v, k.m_arg);
  } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
    return _mm_srl_epi32(v, k.m_count);
  } else if constexpr (STEP == STEP_SHIFT_LEFT) {
    return _mm_min_epu32(_mm_sll_epi32(v, k.m_count), k.m_limit);
  } else {
    return v;
  }
}

// The depth step comes before the filter, so the taps and the sums are already at the destination
// depth.
template <SampleStep STEP, typename S>
inline void load8Stepped(const S* p, const StepVectors& k, __m128i& lo, __m128i& hi) {
  load8(p, lo, hi);
  lo = stepLanes<STEP>(lo, k);
  hi = stepLanes<STEP>(hi, k);
}

// These helpers build the filter weights from shifts and additions instead of 32-bit
// multiplications.
inline __m128i times8(__m128i v) { return _mm_slli_epi32(v, 3); }
inline __m128i times2(__m128i v) { return _mm_slli_epi32(v, 1); }
inline __m128i times9(__m128i v) { return _mm_add_epi32(_mm_slli_epi32(v, 3), v); }
// 27 is taken as 32 - 4 - 1: a lane of 100 gives 3200 - 400 - 100 = 2700.
inline __m128i times27(__m128i v) {
  return _mm_sub_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 5), _mm_slli_epi32(v, 2)), v);
}

// Has to run once the whole row is written, scalar tail included, because it copies the sample at
// width - 1. It needs the same room around the row as the plain kernel: one slot before it and two
// after.
inline void replicateRowEdges(int32_t* row, uint32_t width) {
  row[-1] = row[0];
  row[width] = row[width - 1];
  row[width + 1] = row[width - 1];
}

// Produces the same unrounded sums, scaled by 32, and the same temp layout as the plain kernel.
template <SampleStep STEP, typename S>
void vertical420(const S* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                 uint32_t srcStride, int32_t* pTemp,
                 uint32_t tempStride, const SampleConversion& conv) {
  const StepVectors k = makeStepVectors(conv);
  const uint32_t arg = static_cast<uint32_t>(conv.m_arg);
  const int64_t last = static_cast<int64_t>(height) - 1;
  for (uint32_t row = firstRow; row < rowEnd; ++row) {
    const S* rows[5];
    for (int i = 0; i < 5; ++i) {
      // Rows beyond the plane repeat its first or last row: in a plane of 2 rows, row 0 reads rows
      // 0, 0, 0, 1, 1.
      rows[i] = pSrc + static_cast<size_t>(clampI64(static_cast<int64_t>(row) + i - 2, 0, last)) * srcStride;
    }
    int32_t* upper = pTemp + static_cast<size_t>(2 * (row - firstRow)) * tempStride;
    int32_t* lower = upper + tempStride;
    uint32_t x = 0;
    // Whole blocks of eight columns only, so neither the loads nor the stores pass the width: at
    // width 20, two blocks cover columns 0 to 15 and the scalar loop does the last four.
    for (; x + 8 <= width; x += 8) {
      __m128i a[2], b[2], c[2], d[2], e[2];
      load8Stepped<STEP>(rows[0] + x, k, a[0], a[1]);
      load8Stepped<STEP>(rows[1] + x, k, b[0], b[1]);
      load8Stepped<STEP>(rows[2] + x, k, c[0], c[1]);
      load8Stepped<STEP>(rows[3] + x, k, d[0], d[1]);
      load8Stepped<STEP>(rows[4] + x, k, e[0], e[1]);
      for (int h = 0; h < 2; ++h) {
        // The centre row has the weight 27 in both output rows, so its product is computed once.
        const __m128i c27 = times27(c[h]);
        // Positive and negative terms are summed apart and subtracted once: 8b + 27c - (a + 2d)
        // for the upper row, and the mirrored 27c + 8d - (2b + e) for the lower one.
        const __m128i u = _mm_sub_epi32(_mm_add_epi32(times8(b[h]), c27), _mm_add_epi32(a[h], times2(d[h])));
        const __m128i l = _mm_sub_epi32(_mm_add_epi32(c27, times8(d[h])), _mm_add_epi32(times2(b[h]), e[h]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(upper + x + 4 * h), u);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(lower + x + 4 * h), l);
      }
    }
    for (; x < width; ++x) {
      const int32_t a = stepSample<STEP>(rows[0][x], arg);
      const int32_t b = stepSample<STEP>(rows[1][x], arg);
      const int32_t c = stepSample<STEP>(rows[2][x], arg);
      const int32_t d = stepSample<STEP>(rows[3][x], arg);
      const int32_t e = stepSample<STEP>(rows[4][x], arg);
      upper[x] = -a + 8 * b + 27 * c - 2 * d;
      lower[x] = -2 * b + 27 * c + 8 * d - e;
    }
    // The edges come last because the final column may have been written by either loop above.
    replicateRowEdges(upper, width);
    replicateRowEdges(lower, width);
  }
}

template <typename S>
void vertical420Dispatch(const S* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride, int32_t* pTemp,
                         uint32_t tempStride, const SampleConversion& conv) {
  switch (conv.m_step) {
    case STEP_CLIP:
      vertical420<STEP_CLIP>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
      break;
    case STEP_SHIFT_RIGHT:
      vertical420<STEP_SHIFT_RIGHT>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
      break;
    case STEP_SHIFT_LEFT:
      vertical420<STEP_SHIFT_LEFT>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
      break;
    // Any step without a case of its own leaves the samples unchanged.
    default:
      vertical420<STEP_NONE>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
      break;
  }
}

// Clamps, shifts and stores eight (even, odd) output pairs: 16 samples.
template <typename D>
inline void storePairs(D* out, const __m128i even[2], const __m128i odd[2], __m128i zero, __m128i maxValue,
                       __m128i msbCount, __m128i mask16) {
  __m128i packed[2];
  for (int h = 0; h < 2; ++h) {
    // Filter sums can fall below zero or exceed the depth's maximum, so both ends are clamped
    // before the shift.
    __m128i e = _mm_min_epi32(_mm_max_epi32(even[h], zero), maxValue);
    __m128i o = _mm_min_epi32(_mm_max_epi32(odd[h], zero), maxValue);
    // The mask drops bits moved past bit 15, as the scalar cast to uint16_t does. Without it the
    // pack below would saturate instead: 1024 shifted by 6 is 65536, which must be stored as 0 and
    // not as 65535.
    if constexpr (!std::is_same_v<D, uint8_t>) {
      e = _mm_and_si128(_mm_sll_epi32(e, msbCount), mask16);
      o = _mm_and_si128(_mm_sll_epi32(o, msbCount), mask16);
    }
    // The unpacks give e0 o0 e1 o1 and e2 o2 e3 o3, so the pack leaves eight samples already in
    // output order.
    packed[h] = _mm_packus_epi32(_mm_unpacklo_epi32(e, o), _mm_unpackhi_epi32(e, o));
  }
  if constexpr (std::is_same_v<D, uint8_t>) {
    // This pack reads its input as signed words, so a lane above 32767 would be stored as 0.
    // Callers with byte output must pass a maxValue of at most 255.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(packed[0], packed[1]));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), packed[1]);
  }
}

// Expects temp rows whose edges replicateRowEdges has filled. Either vertical kernel, plain or
// SSE, can supply them.
template <typename D>
void horizontal420(const int32_t* pTemp, uint32_t width, uint32_t tempStride, D* pDst, uint32_t rows,
                   uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    // Caps the limit for the signed pack in storePairs. A maxValue of 1023 becomes 255, the same
    // result that saturating each sample would give.
    maxValue = clampI32(maxValue, 0, 255);
  }
  const uint32_t msb = static_cast<uint32_t>(msbShift);
  const __m128i zero = _mm_setzero_si128();
  const __m128i maxVec = _mm_set1_epi32(maxValue);
  const __m128i msbCount = _mm_cvtsi32_si128(msbShift);
  const __m128i mask16 = _mm_set1_epi32(0xFFFF);
  const __m128i round5 = _mm_set1_epi32(16);
  const __m128i round9 = _mm_set1_epi32(256);
  for (uint32_t r = 0; r < rows; ++r) {
    const int32_t* t = pTemp + static_cast<size_t>(r) * tempStride;
    D* out = pDst + static_cast<size_t>(r) * dstStride;
    uint32_t j = 0;
    // A block at j reads t[j - 1] to t[j + 9]. The last possible block, at width - 8, ends at
    // t[width + 1], the second of the two samples replicated on the right.
    for (; j + 8 <= width; j += 8) {
      __m128i even[2], odd[2];
      for (int h = 0; h < 2; ++h) {
        const int32_t* p = t + j + 4 * h;
        const __m128i tm1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
        const __m128i t0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i t1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i t2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        // The shift must be arithmetic: a logical one would turn a slight undershoot into a huge
        // positive value, which the clamp would make maxValue instead of 0.
        even[h] = _mm_srai_epi32(_mm_add_epi32(t0, round5), 5);
        // Computes 9 * (t0 + t1) - (tm1 + t2), with one multiplication by 9 for the two centre
        // taps.
        const __m128i sum = _mm_sub_epi32(times9(_mm_add_epi32(t0, t1)), _mm_add_epi32(tm1, t2));
        odd[h] = _mm_srai_epi32(_mm_add_epi32(sum, round9), 9);
      }
      storePairs(out + 2 * j, even, odd, zero, maxVec, msbCount, mask16);
    }
    for (; j < width; ++j) {
      const int32_t even = clampI32((t[j] + 16) >> 5, 0, maxValue);
      const int32_t odd =
          clampI32((-t[static_cast<int64_t>(j) - 1] + 9 * t[j] + 9 * t[j + 1] - t[j + 2] + 256) >> 9, 0, maxValue);
      out[2 * j] = storeOutput<D>(even, msb);
      out[2 * j + 1] = storeOutput<D>(odd, msb);
    }
  }
}

// As in the plain kernel, source and destination must not overlap. The vector blocks cover the
// interior of a row and the column lambda does the rest.
template <SampleStep STEP, typename S, typename D>
void rows422(const S* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, D* pDst, uint32_t dstStride,
             const SampleConversion& conv, int32_t maxValue) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    maxValue = clampI32(maxValue, 0, 255);
  }
  const StepVectors k = makeStepVectors(conv);
  const uint32_t arg = static_cast<uint32_t>(conv.m_arg);
  const uint32_t msb = static_cast<uint32_t>(conv.m_msbShift);
  const int64_t last = static_cast<int64_t>(width) - 1;
  const __m128i zero = _mm_setzero_si128();
  const __m128i maxVec = _mm_set1_epi32(maxValue);
  const __m128i max8 = _mm_set1_epi32(255);
  const __m128i msbCount = _mm_cvtsi32_si128(conv.m_msbShift);
  const __m128i mask16 = _mm_set1_epi32(0xFFFF);
  const __m128i round4 = _mm_set1_epi32(8);
  for (uint32_t r = 0; r < rows; ++r) {
    const S* src = pSrc + static_cast<size_t>(r) * srcStride;
    D* out = pDst + static_cast<size_t>(r) * dstStride;
    // Clamps every tap to the row, so it works for any column and for rows as narrow as one
    // sample.
    auto column = [&](uint32_t j) {
      const int64_t jj = j;
      const int32_t a = stepSample<STEP>(src[clampI64(jj - 1, 0, last)], arg);
      const int32_t b = stepSample<STEP>(src[clampI64(jj, 0, last)], arg);
      const int32_t c = stepSample<STEP>(src[clampI64(jj + 1, 0, last)], arg);
      const int32_t d = stepSample<STEP>(src[clampI64(jj + 2, 0, last)], arg);
      out[2 * j] = storeOutput<D>(b, msb);
      out[2 * j + 1] = storeOutput<D>(clampI32((-a + 9 * b + 9 * c - d + 8) >> 4, 0, maxValue), msb);
    };
    uint32_t j = 0;
    // The first block starts at column 1 and reads up to column 10, so it needs 11 columns.
    // Narrower rows go entirely through the scalar loop, with j still 0.
    if (width >= 11) {
      // Column 0 needs a tap at -1, which a vector load cannot clamp. At width 20 the blocks then
      // start at columns 1 and 9, and columns 17 to 19 are left to the scalar loop.
      column(0);
      // Each block reads columns j - 1 to j + 9.
      for (j = 1; j + 10 <= width; j += 8) {
        // The four taps are four overlapping loads, each one column further on, so a lane holds
        // the same output column in all of them.
        __m128i a[2], b[2], c[2], d[2];
        load8Stepped<STEP>(src + j - 1, k, a[0], a[1]);
        load8Stepped<STEP>(src + j, k, b[0], b[1]);
        load8Stepped<STEP>(src + j + 1, k, c[0], c[1]);
        load8Stepped<STEP>(src + j + 2, k, d[0], d[1]);
        __m128i even[2], odd[2];
        for (int h = 0; h < 2; ++h) {
          // Without a vertical pass the weights sum to just 16, so rounding adds 8 and shifts by
          // 4.
          const __m128i sum = _mm_sub_epi32(times9(_mm_add_epi32(b[h], c[h])), _mm_add_epi32(a[h], d[h]));
          odd[h] = _mm_srai_epi32(_mm_add_epi32(sum, round4), 4);
          // The co-sited sample is stored as it is (8-bit outputs saturate).
          even[h] = std::is_same_v<D, uint8_t> ? _mm_min_epi32(b[h], max8) : b[h];
        }
        // even lanes are never negative and already within range: clamping
        // them to [0, 65535] (or 255) leaves them unchanged.
        const __m128i evenMax = std::is_same_v<D, uint8_t> ? max8 : mask16;
        __m128i packed[2];
        for (int h = 0; h < 2; ++h) {
          __m128i e = _mm_min_epi32(even[h], evenMax);
          // Only the odd samples are held to maxValue, as in the column lambda; the even ones keep
          // their stepped value.
          __m128i o = _mm_min_epi32(_mm_max_epi32(odd[h], zero), maxVec);
          if constexpr (!std::is_same_v<D, uint8_t>) {
            // As in storePairs, the mask makes overflowing bits disappear as they do in the scalar
            // cast, instead of saturating in the pack.
            e = _mm_and_si128(_mm_sll_epi32(e, msbCount), mask16);
            o = _mm_and_si128(_mm_sll_epi32(o, msbCount), mask16);
          }
          packed[h] = _mm_packus_epi32(_mm_unpacklo_epi32(e, o), _mm_unpackhi_epi32(e, o));
        }
        if constexpr (std::is_same_v<D, uint8_t>) {
          // Both kinds of lane are at most 255 here, so the signed input of this pack does not
          // alter them. No MSB shift applies to bytes.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm_packus_epi16(packed[0], packed[1]));
        } else {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), packed[0]);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j + 8), packed[1]);
        }
      }
    }
    // Finishes the columns whose block would read past the row, or handles the whole row when no
    // block ran.
    for (; j < width; ++j) {
      column(j);
    }
  }
}

// Selects the instance once per call, so the step costs no branch inside the row loops.
template <typename S, typename D>
void upsample422Dispatch(const S* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, D* pDst,
                         uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  switch (conv.m_step) {
    case STEP_CLIP:
      rows422<STEP_CLIP>(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
      break;
    case STEP_SHIFT_RIGHT:
      rows422<STEP_SHIFT_RIGHT>(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
      break;
    case STEP_SHIFT_LEFT:
      rows422<STEP_SHIFT_LEFT>(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
      break;
    default:
      rows422<STEP_NONE>(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
      break;
  }
}

}  // namespace

// These entry points make no check for SSE4.1 themselves, so they may be called only on a
// processor that has it. Buffers and arguments follow the same rules as for upsample420Vertical.
void upsample420VerticalSse(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride,
                            int32_t* pTemp, uint32_t tempStride, const SampleConversion& conv) {
  vertical420Dispatch(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
}
void upsample420VerticalSse(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride,
                            int32_t* pTemp, uint32_t tempStride, const SampleConversion& conv) {
  vertical420Dispatch(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
}
// Takes the rows written by the vertical pass and must be given that pass's tempStride; rows
// counts temp rows, two for each source row.
void upsample420HorizontalSse(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint8_t* pDst,
                              uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  horizontal420(pTemp, width, tempStride, pDst, rows, dstStride, maxValue, msbShift);
}
void upsample420HorizontalSse(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint16_t* pDst,
                              uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  horizontal420(pTemp, width, tempStride, pDst, rows, dstStride, maxValue, msbShift);
}

// Writes 2 * width samples per row, with both strides counted in samples rather than bytes.
void upsample422Sse(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                    uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  upsample422Dispatch(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
}
void upsample422Sse(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                    uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  upsample422Dispatch(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
}
void upsample422Sse(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                    uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  upsample422Dispatch(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
}
// Deep samples that conv does not bring down to 8 bits saturate at 255 here.
void upsample422Sse(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                    uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  upsample422Dispatch(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
}

}  // namespace pcc
