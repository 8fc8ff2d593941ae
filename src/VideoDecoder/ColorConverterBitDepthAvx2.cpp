// AVX2 kernels of the plane copy with bit-depth conversion: 16 samples a
// vector, two vectors a step, scalar tails as the plain kernels.

#include <immintrin.h>

#include <cstring>
#include <type_traits>

#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// Local helpers: library templates instantiated here would be built for
// AVX2 and could be the copy the linker keeps for plain code.
inline uint32_t minU32(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline int32_t minI32(int32_t a, int32_t b) { return a < b ? a : b; }

// Per-call constants of one sample step in 16-bit lanes.
struct StepVectors {
  __m256i m_arg;       // clip maximum
  __m128i m_count;     // shift count
  __m128i m_msbCount;  // MSB shift count
  __m256i m_overflow;  // smallest sample whose left shift passes 255 (8-bit output)
  __m256i m_max8;      // 255
};

template <SampleStep STEP, bool OUT8>
inline __m256i stepLanes(__m256i v, const StepVectors& k) {
  if constexpr (STEP == STEP_CLIP) {
    v = _mm256_min_epu16(v, k.m_arg);
  } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
    v = _mm256_srl_epi16(v, k.m_count);
  } else if constexpr (STEP == STEP_SHIFT_LEFT) {
    if constexpr (OUT8) {
      // The plain kernel shifts in 32 bits and saturates at 255: mark the
      // lanes whose shifted value passes 255 before the 16-bit shift wraps.
      const __m256i over = _mm256_cmpeq_epi16(_mm256_max_epu16(v, k.m_overflow), v);
      v = _mm256_or_si256(_mm256_sll_epi16(v, k.m_count), over);
    } else {
      v = _mm256_sll_epi16(v, k.m_count);
    }
  }
  if constexpr (OUT8) {
    return _mm256_min_epu16(v, k.m_max8);
  } else {
    return _mm256_sll_epi16(v, k.m_msbCount);
  }
}

template <SampleStep STEP, typename D>
inline void storeScalar(uint32_t v, D* dst, const SampleConversion& conv) {
  const uint32_t arg = static_cast<uint32_t>(conv.m_arg);
  if constexpr (STEP == STEP_CLIP) {
    v = minU32(v, arg);
  } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
    v >>= arg;
  } else if constexpr (STEP == STEP_SHIFT_LEFT) {
    v <<= arg;
  }
  if constexpr (std::is_same_v<D, uint8_t>) {
    *dst = static_cast<uint8_t>(minU32(v, 255));
  } else {
    *dst = static_cast<uint16_t>(v << static_cast<uint32_t>(conv.m_msbShift));
  }
}

inline __m256i load16Wide(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline __m256i load16Wide(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Converts and stores 16 samples.
template <SampleStep STEP, typename S, typename D>
inline void convert16(const S* src, D* dst, const StepVectors& k) {
  const __m256i v = stepLanes<STEP, std::is_same_v<D, uint8_t>>(load16Wide(src), k);
  if constexpr (std::is_same_v<D, uint8_t>) {
    // Packing works within 128-bit halves: gather the two low quadwords.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
  } else {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), v);
  }
}

template <SampleStep STEP, typename S, typename D>
void convertRowsAvx2(const S* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, D* pDst,
                     uint32_t dstStride, const SampleConversion& conv) {
  StepVectors k;
  k.m_arg = _mm256_set1_epi16(static_cast<int16_t>(minI32(conv.m_arg, 65535)));
  k.m_count = _mm_cvtsi32_si128(conv.m_arg);
  k.m_msbCount = _mm_cvtsi32_si128(conv.m_msbShift);
  k.m_overflow = _mm256_set1_epi16(static_cast<int16_t>((255 >> minI32(conv.m_arg, 16)) + 1));
  k.m_max8 = _mm256_set1_epi16(255);
  for (uint32_t y = 0; y < height; ++y) {
    const S* src = pSrc + static_cast<size_t>(y) * srcStride;
    D* dst = pDst + static_cast<size_t>(y) * dstStride;
    uint32_t x = 0;
    for (; x + 32 <= width; x += 32) {
      convert16<STEP>(src + x, dst + x, k);
      convert16<STEP>(src + x + 16, dst + x + 16, k);
    }
    if (x + 16 <= width) {
      convert16<STEP>(src + x, dst + x, k);
      x += 16;
    }
    for (; x < width; ++x) {
      storeScalar<STEP>(src[x], dst + x, conv);
    }
  }
}

template <typename S, typename D>
void convertPlaneAvx2(const S* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, D* pDst,
                      uint32_t dstStride, const SampleConversion& conv) {
  if constexpr (sizeof(S) == sizeof(D)) {
    if (conv.m_step == STEP_NONE && conv.m_msbShift == 0) {
      for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(pDst + static_cast<size_t>(y) * dstStride, pSrc + static_cast<size_t>(y) * srcStride,
                    static_cast<size_t>(width) * sizeof(S));
      }
      return;
    }
  }
  switch (conv.m_step) {
    case STEP_CLIP:
      convertRowsAvx2<STEP_CLIP>(pSrc, width, height, srcStride, pDst, dstStride, conv);
      break;
    case STEP_SHIFT_RIGHT:
      convertRowsAvx2<STEP_SHIFT_RIGHT>(pSrc, width, height, srcStride, pDst, dstStride, conv);
      break;
    case STEP_SHIFT_LEFT:
      convertRowsAvx2<STEP_SHIFT_LEFT>(pSrc, width, height, srcStride, pDst, dstStride, conv);
      break;
    default:
      convertRowsAvx2<STEP_NONE>(pSrc, width, height, srcStride, pDst, dstStride, conv);
      break;
  }
}

}  // namespace

#define BRLX_CONVERT_BIT_DEPTH_AVX2(SRC, DST)                                                                \
  void convertBitDepthAvx2(const SRC* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, DST* pDst,   \
                           uint32_t dstStride, const SampleConversion& conv) {                                \
    convertPlaneAvx2(pSrc, width, height, srcStride, pDst, dstStride, conv);                                  \
  }

BRLX_CONVERT_BIT_DEPTH_AVX2(uint8_t, uint8_t)
BRLX_CONVERT_BIT_DEPTH_AVX2(uint8_t, uint16_t)
BRLX_CONVERT_BIT_DEPTH_AVX2(uint16_t, uint16_t)
BRLX_CONVERT_BIT_DEPTH_AVX2(uint16_t, uint8_t)

#undef BRLX_CONVERT_BIT_DEPTH_AVX2

}  // namespace pcc
