// SSE4.1 kernels of the plane copy with bit-depth conversion and of the
// chroma replication: 16 samples a step, scalar tails as the plain kernels.

#include <smmintrin.h>

#include <cstring>
#include <type_traits>

#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// Local helpers: library templates instantiated here would be built for
// SSE4.1 and could be the copy the linker keeps for plain code.
inline uint32_t minU32(uint32_t a, uint32_t b) { return a < b ? a : b; }
inline int32_t minI32(int32_t a, int32_t b) { return a < b ? a : b; }

// Per-call constants of one sample step in 16-bit lanes.
struct StepVectors {
  __m128i m_arg;       // clip maximum
  // The shift instructions take one count for all lanes from the low 64 bits of this register, and
  // a count of 16 or more clears the lanes.
  __m128i m_count;     // shift count
  __m128i m_msbCount;  // MSB shift count
  __m128i m_overflow;  // smallest sample whose left shift passes 255 (8-bit output)
  __m128i m_max8;      // 255
};

// Applies the step to eight 16-bit lanes and must match storeScalar, which handles the row tail.
// For 8-bit output the result is limited to 255 and the MSB shift is not applied.
template <SampleStep STEP, bool OUT8>
inline __m128i stepLanes(__m128i v, const StepVectors& k) {
  if constexpr (STEP == STEP_CLIP) {
    v = _mm_min_epu16(v, k.m_arg);
  } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
    v = _mm_srl_epi16(v, k.m_count);
  } else if constexpr (STEP == STEP_SHIFT_LEFT) {
    if constexpr (OUT8) {
      // The plain kernel shifts in 32 bits and saturates at 255: mark the
      // lanes whose shifted value passes 255 before the 16-bit shift wraps.
      const __m128i over = _mm_cmpeq_epi16(_mm_max_epu16(v, k.m_overflow), v);
      // Marked lanes become 0xFFFF and end as 255 below. With a shift of 2 the sample 0x4000 would
      // otherwise wrap to 0.
      v = _mm_or_si128(_mm_sll_epi16(v, k.m_count), over);
    } else {
      // Bits shifted past the lane are lost, just as the cast to uint16_t drops them in
      // storeScalar.
      v = _mm_sll_epi16(v, k.m_count);
    }
  }
  if constexpr (OUT8) {
    // Needed before packing, because _mm_packus_epi16 reads lanes as signed and would turn 0x8000
    // and above into 0.
    return _mm_min_epu16(v, k.m_max8);
  } else {
    return _mm_sll_epi16(v, k.m_msbCount);
  }
}

// Converts one sample for the columns left after the 16-sample steps. It shifts in 32 bits, so
// 8-bit output can saturate without marking overflow first.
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

inline __m128i load8Wide(const uint8_t* p) {
  // Reads exactly 8 bytes, so the second load of a step ends at the sixteenth sample and not
  // beyond it.
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m128i load8Wide(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// The store is unaligned, so destination pointers and strides need no 16-byte alignment.
inline void storeVec(void* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Source row y goes to destination row y, or to rows 2y and 2y + 1 when rows
// are doubled (the second a block copy of the first). With REPLICATE every
// converted sample fills two destination columns.
template <SampleStep STEP, bool REPLICATE, typename S, typename D>
void convertRowsSse(const S* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, D* pDst, uint32_t dstStride,
                    const SampleConversion& conv, bool doubleRows) {
  constexpr bool OUT8 = std::is_same_v<D, uint8_t>;
  StepVectors k;
  // The cast keeps the bit pattern, which the unsigned minimum in stepLanes reads back as 0 to
  // 65535.
  k.m_arg = _mm_set1_epi16(static_cast<int16_t>(minI32(conv.m_arg, 65535)));
  k.m_count = _mm_cvtsi32_si128(conv.m_arg);
  k.m_msbCount = _mm_cvtsi32_si128(conv.m_msbShift);
  // For a shift of 2 this is 63 + 1 = 64: 63 << 2 is 252, while 64 << 2 is 256. The line runs for
  // every step, and a clip maximum such as 1023 would be an undefined shift count, hence the bound
  // of 16.
  k.m_overflow = _mm_set1_epi16(static_cast<int16_t>((255 >> minI32(conv.m_arg, 16)) + 1));
  k.m_max8 = _mm_set1_epi16(255);
  for (uint32_t y = 0; y < height; ++y) {
    const S* src = pSrc + static_cast<size_t>(y) * srcStride;
    D* dst = pDst + static_cast<size_t>(doubleRows ? 2 * y : y) * dstStride;
    uint32_t x = 0;
    // A row of 40 samples takes two steps and leaves 8 for the scalar loop; rows narrower than 16
    // are wholly scalar.
    for (; x + 16 <= width; x += 16) {
      const __m128i lo = stepLanes<STEP, OUT8>(load8Wide(src + x), k);
      const __m128i hi = stepLanes<STEP, OUT8>(load8Wide(src + x + 8), k);
      if constexpr (OUT8) {
        // lo fills the lower 8 bytes and hi the upper 8, so sample order is kept with no
        // permutation.
        const __m128i packed = _mm_packus_epi16(lo, hi);
        if constexpr (REPLICATE) {
          // Interleaving the vector with itself doubles each byte: a, b, c becomes a, a, b, b, c,
          // c. The low and high halves together fill 32 destination bytes.
          storeVec(dst + 2 * x, _mm_unpacklo_epi8(packed, packed));
          storeVec(dst + 2 * x + 16, _mm_unpackhi_epi8(packed, packed));
        } else {
          storeVec(dst + x, packed);
        }
      } else if constexpr (REPLICATE) {
        // Sixteen source samples become 32 of 16 bits, which takes four stores 8 samples apart.
        storeVec(dst + 2 * x, _mm_unpacklo_epi16(lo, lo));
        storeVec(dst + 2 * x + 8, _mm_unpackhi_epi16(lo, lo));
        storeVec(dst + 2 * x + 16, _mm_unpacklo_epi16(hi, hi));
        storeVec(dst + 2 * x + 24, _mm_unpackhi_epi16(hi, hi));
      } else {
        storeVec(dst + x, lo);
        storeVec(dst + x + 8, hi);
      }
    }
    for (; x < width; ++x) {
      if constexpr (REPLICATE) {
        storeScalar<STEP>(src[x], dst + 2 * x, conv);
        // Repeats the stored result, so the tail sample is converted once.
        dst[2 * x + 1] = dst[2 * x];
      } else {
        storeScalar<STEP>(src[x], dst + x, conv);
      }
    }
    if (doubleRows) {
      // Must follow the scalar loop, so that the copied row includes its tail.
      std::memcpy(dst + dstStride, dst, static_cast<size_t>(width) * (REPLICATE ? 2 : 1) * sizeof(D));
    }
  }
}

// Chooses the row kernel once per plane, with the same cases as the plain version, so both treat a
// given conversion alike.
template <bool REPLICATE, typename S, typename D>
void convertPlaneSse(const S* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, D* pDst,
                     uint32_t dstStride, const SampleConversion& conv, bool doubleRows = false) {
  // Replication cannot use the byte copy because its rows grow to twice the width.
  if constexpr (sizeof(S) == sizeof(D) && !REPLICATE) {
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
      convertRowsSse<STEP_CLIP, REPLICATE>(pSrc, width, height, srcStride, pDst, dstStride, conv, doubleRows);
      break;
    case STEP_SHIFT_RIGHT:
      convertRowsSse<STEP_SHIFT_RIGHT, REPLICATE>(pSrc, width, height, srcStride, pDst, dstStride, conv, doubleRows);
      break;
    case STEP_SHIFT_LEFT:
      convertRowsSse<STEP_SHIFT_LEFT, REPLICATE>(pSrc, width, height, srcStride, pDst, dstStride, conv, doubleRows);
      break;
    // Handles conversions without a step, where stepLanes only limits 8-bit output or applies the
    // MSB shift.
    default:
      convertRowsSse<STEP_NONE, REPLICATE>(pSrc, width, height, srcStride, pDst, dstStride, conv, doubleRows);
      break;
  }
}

}  // namespace

// The convertBitDepthSse overloads mirror the plain ones in types and parameters, so the members
// can swap kernels without changing arguments.
void convertBitDepthSse(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv) {
  convertPlaneSse<false>(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
void convertBitDepthSse(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv) {
  convertPlaneSse<false>(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
void convertBitDepthSse(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv) {
  convertPlaneSse<false>(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
// Narrowing goes through the saturating pack, so a 16-bit sample of 300 with no step is stored as
// 255.
void convertBitDepthSse(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv) {
  convertPlaneSse<false>(pSrc, width, height, srcStride, pDst, dstStride, conv);
}

// Passes doubleRows on, which the plane-copy overloads leave at false. The destination stride must
// hold at least 2 * width samples.
#define BRLX_REPLICATE_SSE(SRC, DST)                                                                         \
  void replicateChromaSse(const SRC* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, DST* pDst,    \
                          uint32_t dstStride, const SampleConversion& conv, bool doubleRows) {               \
    convertPlaneSse<true>(pSrc, width, height, srcStride, pDst, dstStride, conv, doubleRows);                 \
  }

BRLX_REPLICATE_SSE(uint8_t, uint8_t)
BRLX_REPLICATE_SSE(uint8_t, uint16_t)
BRLX_REPLICATE_SSE(uint16_t, uint16_t)
BRLX_REPLICATE_SSE(uint16_t, uint8_t)

#undef BRLX_REPLICATE_SSE

}  // namespace pcc
