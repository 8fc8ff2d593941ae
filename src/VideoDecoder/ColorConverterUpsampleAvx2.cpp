// AVX2 kernels of the two 4:2:0 up-sampling passes: eight 32-bit lanes a
// vector, scalar tails as the plain kernels.

#include <immintrin.h>

#include <type_traits>

#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// Local scalar helpers: library templates instantiated here would be built
// for AVX2 and could be the copy the linker keeps for plain code.
inline int32_t clampI32(int32_t v, int32_t low, int32_t high) { return v < low ? low : (v > high ? high : v); }
// Row numbers are clamped in signed 64 bits because the filter's first taps at the top of the
// plane have negative indices.
inline int64_t clampI64(int64_t v, int64_t low, int64_t high) { return v < low ? low : (v > high ? high : v); }
inline uint32_t minU32(uint32_t a, uint32_t b) { return a < b ? a : b; }

// Brings one source sample to the depth the filter works at. STEP is a template argument, so the
// choice costs nothing per sample. The left shift saturates at 65535, and STEP_NONE passes the
// sample through.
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

// Expects a value already clamped to zero or above. Bytes ignore msbShift; 16-bit samples are
// shifted up, so 1023 with a shift of 6 is stored as 65472.
template <typename D>
inline D storeOutput(int32_t value, uint32_t msbShift) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    return static_cast<uint8_t>(value < 255 ? value : 255);
  } else {
    return static_cast<uint16_t>(static_cast<uint32_t>(value) << msbShift);
  }
}

// Eight samples widened to 32-bit lanes.
inline __m256i load8(const uint8_t* p) {
  // Loads exactly eight bytes, so a full vector never reads past the eight samples it stands for.
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i load8(const uint16_t* p) {
  return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The clip maximum and the shift count come from the same conv.m_arg, in the two register forms
// the intrinsics need. A given STEP reads only the ones it uses.
struct StepVectors {
  __m256i m_arg;    // clip maximum
  __m128i m_count;  // shift count
  __m256i m_limit;  // 65535
};

// Vector twin of stepSample. The two must agree for every STEP, since one row is filtered partly
// by each.
template <SampleStep STEP, typename S>
inline __m256i load8Stepped(const S* p, const StepVectors& k) {
  const __m256i v = load8(p);
  if constexpr (STEP == STEP_CLIP) {
    return _mm256_min_epu32(v, k.m_arg);
  } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
    return _mm256_srl_epi32(v, k.m_count);
  } else if constexpr (STEP == STEP_SHIFT_LEFT) {
    return _mm256_min_epu32(_mm256_sll_epi32(v, k.m_count), k.m_limit);
  } else {
    return v;
  }
}

inline __m256i times8(__m256i v) { return _mm256_slli_epi32(v, 3); }
inline __m256i times2(__m256i v) { return _mm256_slli_epi32(v, 1); }
inline __m256i times9(__m256i v) { return _mm256_add_epi32(_mm256_slli_epi32(v, 3), v); }
// 27v is built as 32v - 4v - v, so 100 gives 3200 - 400 - 100 = 2700.
inline __m256i times27(__m256i v) {
  return _mm256_sub_epi32(_mm256_sub_epi32(_mm256_slli_epi32(v, 5), _mm256_slli_epi32(v, 2)), v);
}

// The horizontal filter reads one sample to the left and two to the right, so column 0 needs
// row[-1] and column width - 1 needs row[width + 1]. The width must be at least 1.
inline void replicateRowEdges(int32_t* row, uint32_t width) {
  row[-1] = row[0];
  row[width] = row[width - 1];
  row[width + 1] = row[width - 1];
}

// Filters each source row into an upper and a lower temp row with five vertical taps. The weights
// add up to 32 and the result is not scaled back, so a flat area of 100 gives 3200. Even with
// 16-bit input the values stay within 35 * 65535, which leaves the next pass room in 32 bits.
template <SampleStep STEP, typename S>
void vertical420(const S* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                 uint32_t srcStride, int32_t* pTemp, uint32_t tempStride, const SampleConversion& conv) {
  StepVectors k;
  k.m_arg = _mm256_set1_epi32(conv.m_arg);
  k.m_count = _mm_cvtsi32_si128(conv.m_arg);
  k.m_limit = _mm256_set1_epi32(65535);
  const uint32_t arg = static_cast<uint32_t>(conv.m_arg);
  const int64_t last = static_cast<int64_t>(height) - 1;
  for (uint32_t row = firstRow; row < rowEnd; ++row) {
    const S* rows[5];
    for (int i = 0; i < 5; ++i) {
      // Taps outside the plane repeat its first or last row: for row 0 the five rows are 0, 0, 0,
      // 1 and 2. The limit is the plane's height and not rowEnd, so neighbouring strips join
      // without a break.
      rows[i] = pSrc + static_cast<size_t>(clampI64(static_cast<int64_t>(row) + i - 2, 0, last)) * srcStride;
    }
    // Counted from firstRow, so source row 18 of a strip that starts at 16 goes to temp rows 4 and
    // 5.
    int32_t* upper = pTemp + static_cast<size_t>(2 * (row - firstRow)) * tempStride;
    int32_t* lower = upper + tempStride;
    uint32_t x = 0;
    for (; x + 8 <= width; x += 8) {
      const __m256i a = load8Stepped<STEP>(rows[0] + x, k);
      const __m256i b = load8Stepped<STEP>(rows[1] + x, k);
      const __m256i c = load8Stepped<STEP>(rows[2] + x, k);
      const __m256i d = load8Stepped<STEP>(rows[3] + x, k);
      const __m256i e = load8Stepped<STEP>(rows[4] + x, k);
      const __m256i c27 = times27(c);
      const __m256i u = _mm256_sub_epi32(_mm256_add_epi32(times8(b), c27), _mm256_add_epi32(a, times2(d)));
      const __m256i l = _mm256_sub_epi32(_mm256_add_epi32(c27, times8(d)), _mm256_add_epi32(times2(b), e));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(upper + x), u);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(lower + x), l);
    }
    for (; x < width; ++x) {
      const int32_t a = stepSample<STEP>(rows[0][x], arg);
      const int32_t b = stepSample<STEP>(rows[1][x], arg);
      const int32_t c = stepSample<STEP>(rows[2][x], arg);
      const int32_t d = stepSample<STEP>(rows[3][x], arg);
      const int32_t e = stepSample<STEP>(rows[4][x], arg);
      // The lower row uses the same weights mirrored: the upper one leans towards the row above,
      // the lower one towards the row below.
      upper[x] = -a + 8 * b + 27 * c - 2 * d;
      lower[x] = -2 * b + 27 * c + 8 * d - e;
    }
    replicateRowEdges(upper, width);
    replicateRowEdges(lower, width);
  }
}

template <typename S>
void vertical420Dispatch(const S* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride, int32_t* pTemp, uint32_t tempStride, const SampleConversion& conv) {
  // The step is resolved once per call, which keeps the branch out of the sample loops. Any value
  // without a case of its own runs as STEP_NONE.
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
    default:
      vertical420<STEP_NONE>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
      break;
  }
}

// Turns each temp column into two output columns. The even one is the temp sample divided by 32;
// the odd one weighs four neighbours by -1, 9, 9 and -1, a further factor of 16, hence the shift
// by 9. For a flat 3200 both give 100: 3216 >> 5 and 51456 >> 9.
template <typename D>
void horizontal420(const int32_t* pTemp, uint32_t width, uint32_t tempStride, D* pDst, uint32_t rows,
                   uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  constexpr bool OUT8 = std::is_same_v<D, uint8_t>;
  if constexpr (OUT8) {
    // Keeps the maximum within a byte, so that packing to bytes cannot saturate differently from
    // the scalar store.
    maxValue = clampI32(maxValue, 0, 255);
  }
  // The vectors clamp in 16-bit lanes (the pack saturates at 0 and 65535,
  // then the maximum applies), which is the 32-bit clamp for every maximum
  // a 16-bit sample can hold; any other maximum takes the scalar path.
  const uint32_t vectorWidth = maxValue >= 0 && maxValue <= 65535 ? width : 0;
  const uint32_t msb = static_cast<uint32_t>(msbShift);
  // A maximum of 65535 becomes all ones in the signed lane, which the unsigned minimum below reads
  // as 65535 again.
  const __m256i maxVec = _mm256_set1_epi16(static_cast<int16_t>(maxValue));
  const __m128i msbCount = _mm_cvtsi32_si128(msbShift);
  const __m256i round5 = _mm256_set1_epi32(16);
  const __m256i round9 = _mm256_set1_epi32(256);
  for (uint32_t r = 0; r < rows; ++r) {
    const int32_t* t = pTemp + static_cast<size_t>(r) * tempStride;
    D* out = pDst + static_cast<size_t>(r) * dstStride;
    uint32_t j = 0;
    // The furthest load ends at sample j + 9, which for the last full vector is width + 1, the
    // last replicated sample.
    for (; j + 8 <= vectorWidth; j += 8) {
      const int32_t* p = t + j;
      const __m256i tm1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p - 1));
      const __m256i t0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      const __m256i t1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
      const __m256i t2 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
      const __m256i sum = _mm256_sub_epi32(times9(_mm256_add_epi32(t0, t1)), _mm256_add_epi32(tm1, t2));
      const __m256i e = _mm256_srai_epi32(_mm256_add_epi32(t0, round5), 5);
      const __m256i o = _mm256_srai_epi32(_mm256_add_epi32(sum, round9), 9);
      // Interleaving and packing work within 128-bit halves, which keeps
      // the (even, odd) pairs of columns j to j + 7 in order.
      __m256i pairs = _mm256_packus_epi32(_mm256_unpacklo_epi32(e, o), _mm256_unpackhi_epi32(e, o));
      pairs = _mm256_min_epu16(pairs, maxVec);
      if constexpr (OUT8) {
        // Packing leaves the wanted bytes in the first and third 64-bit quarters; 0x08 moves these
        // two next to each other in the low half, giving 16 bytes in column order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(pairs, pairs), 0x08);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * j), _mm256_castsi256_si128(bytes));
      } else {
        // 16-bit lanes drop the bits shifted past the sample, as the store
        // of the plain kernel does.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * j), _mm256_sll_epi16(pairs, msbCount));
      }
    }
    // Finishes the columns left over after the vectors, or does the whole row when vectorWidth is
    // 0.
    for (; j < width; ++j) {
      const int32_t even = clampI32((t[j] + 16) >> 5, 0, maxValue);
      const int32_t odd =
          clampI32((-t[static_cast<int64_t>(j) - 1] + 9 * t[j] + 9 * t[j + 1] - t[j + 2] + 256) >> 9, 0, maxValue);
      out[2 * j] = storeOutput<D>(even, msb);
      out[2 * j + 1] = storeOutput<D>(odd, msb);
    }
  }
}

}  // namespace

// Plain overloads are the way into the templates above, which stay private to the anonymous
// namespace. The caller must have made sure that the CPU has AVX2.
void upsample420VerticalAvx2(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow,
                             uint32_t rowEnd, uint32_t srcStride, int32_t* pTemp, uint32_t tempStride,
                             const SampleConversion& conv) {
  vertical420Dispatch(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
}
void upsample420VerticalAvx2(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow,
                             uint32_t rowEnd, uint32_t srcStride, int32_t* pTemp, uint32_t tempStride,
                             const SampleConversion& conv) {
  vertical420Dispatch(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
}
// For bytes msbShift has no effect on the result.
void upsample420HorizontalAvx2(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint8_t* pDst,
                               uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  horizontal420(pTemp, width, tempStride, pDst, rows, dstStride, maxValue, msbShift);
}
void upsample420HorizontalAvx2(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint16_t* pDst,
                               uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  horizontal420(pTemp, width, tempStride, pDst, rows, dstStride, maxValue, msbShift);
}

}  // namespace pcc
