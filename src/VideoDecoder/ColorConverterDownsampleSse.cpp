// SSE4.1 kernels of the chroma down-sampling: 16 source samples a step.

#include <smmintrin.h>

#include <type_traits>

#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// Computes the same rounded chroma means as the plain kernels, eight outputs at a time. For each
// destination row, downsampleRowsSse feeds 16 source samples per row to the means16 overload for
// the sample type, which adds neighbours with a pairSums helper, rounds and returns eight 16-bit
// lanes for storeMeans to write. Pairs left at the end of a row go through a scalar loop with the
// same arithmetic, so results do not depend on the width.
inline __m128i loadVec(const void* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Sums of the 4 (even, odd) pairs of 8 16-bit samples, in 32-bit lanes.
inline __m128i pairSums32(__m128i v) {
  // On little-endian x86 the even sample is the low half of each lane, so the mask keeps it and
  // the logical shift brings down the odd one.
  return _mm_add_epi32(_mm_and_si128(v, _mm_set1_epi32(0xFFFF)), _mm_srli_epi32(v, 16));
}

// Sums of the 8 (even, odd) pairs of 16 8-bit samples, in 16-bit lanes.
inline __m128i pairSums16(__m128i v) {
  return _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), _mm_srli_epi16(v, 8));
}

// Eight means (16-bit lanes) stored as 8 destination samples.
template <typename D>
inline void storeMeans(D* p, __m128i means) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    // The unsigned minimum must come first, since _mm_packus_epi16 reads its lanes as signed: a
    // mean of 40000 would look negative and be stored as 0 instead of 255.
    const __m128i narrow = _mm_min_epu16(means, _mm_set1_epi16(255));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(narrow, narrow));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), means);
  }
}

// Eight means of 16 source samples of each of the given rows (one row for
// pairs, two for blocks).
template <bool BLOCKS>
inline __m128i means16(const uint8_t* top, const uint8_t* bottom) {
  // Sixteen-bit lanes are wide enough here: four samples plus rounding reach at most 4 * 255 + 2 =
  // 1022.
  __m128i sum = pairSums16(loadVec(top));
  if constexpr (BLOCKS) {
    sum = _mm_add_epi16(sum, pairSums16(loadVec(bottom)));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
  } else {
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(1)), 1);
  }
}

// Two 16-bit samples can sum to 131070, so this overload adds in 32-bit lanes and needs two loads
// per row to produce eight means.
template <bool BLOCKS>
inline __m128i means16(const uint16_t* top, const uint16_t* bottom) {
  __m128i half[2];
  for (int h = 0; h < 2; ++h) {
    __m128i sum = pairSums32(loadVec(top + 8 * h));
    if constexpr (BLOCKS) {
      sum = _mm_add_epi32(sum, pairSums32(loadVec(bottom + 8 * h)));
      half[h] = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(2)), 2);
    } else {
      half[h] = _mm_srli_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1)), 1);
    }
  }
  // Means never exceed 65535, so this pack does not saturate; half[0] goes to the low lanes,
  // keeping the outputs in order.
  return _mm_packus_epi32(half[0], half[1]);
}

template <bool BLOCKS, typename S, typename D>
void downsampleRowsSse(const S* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, D* pDst,
                       uint32_t dstStride) {
  const uint32_t pairs = width / 2;
  for (uint32_t r = 0; r < rows; ++r) {
    const S* top = pSrc + static_cast<size_t>(BLOCKS ? 2 * r : r) * srcStride;
    const S* bottom = BLOCKS ? top + srcStride : top;
    D* out = pDst + static_cast<size_t>(r) * dstStride;
    uint32_t j = 0;
    // Runs only while 16 whole source samples remain, so no load passes width. Width 20 takes one
    // step, leaving j at 8 and pairs 8 and 9 to the scalar loop.
    for (; 2 * j + 16 <= width; j += 8) {
      // The pair form never reads its second row, so it gets a null pointer.
      storeMeans(out + j, means16<BLOCKS>(top + 2 * j, BLOCKS ? bottom + 2 * j : nullptr));
    }
    for (; j < pairs; ++j) {
      uint32_t sum = uint32_t(top[2 * j]) + top[2 * j + 1];
      uint32_t mean;
      if constexpr (BLOCKS) {
        sum += uint32_t(bottom[2 * j]) + bottom[2 * j + 1];
        mean = (sum + 2) >> 2;
      } else {
        mean = (sum + 1) >> 1;
      }
      if constexpr (std::is_same_v<D, uint8_t>) {
        out[j] = static_cast<uint8_t>(mean < 255 ? mean : 255);
      } else {
        out[j] = static_cast<uint16_t>(mean);
      }
    }
  }
}

}  // namespace

#define BRLX_DOWNSAMPLE_SSE(SRC, DST)                                                                       \
  void downsample420Sse(const SRC* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, DST* pDst,    \
                        uint32_t dstStride) {                                                             \
    downsampleRowsSse<true>(pSrc, width, rows, srcStride, pDst, dstStride);                               \
  }                                                                                                       \
  void downsample422Sse(const SRC* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, DST* pDst,    \
                        uint32_t dstStride) {                                                             \
    downsampleRowsSse<false>(pSrc, width, rows, srcStride, pDst, dstStride);                              \
  }

BRLX_DOWNSAMPLE_SSE(uint8_t, uint8_t)
BRLX_DOWNSAMPLE_SSE(uint16_t, uint16_t)
BRLX_DOWNSAMPLE_SSE(uint16_t, uint8_t)

#undef BRLX_DOWNSAMPLE_SSE

}  // namespace pcc
