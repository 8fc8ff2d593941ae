// Plane copy with bit-depth conversion and chroma up-sampling by
// replication (the same conversion rule): members and plain kernels.

#include <algorithm>
#include <cassert>
#include <cstring>
#include <type_traits>

#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

// Converts sample planes from one bit depth to another, either one to one or with each sample
// written twice along the row. A ColorConverter member first reduces its depths and flags to one
// SampleConversion, and the kernels work from that alone: one step with its argument, then a left
// shift for MSB output. Plane copies take the AVX2, SSE4.1 or plain kernel that
// availableKernelFamily selects, while replication chooses between SSE4.1 and plain. All kernels
// must give the same samples for the same conversion, so a change to the arithmetic here has to be
// repeated in the vector versions. Strides count samples, not bytes.
SampleConversion planeCopyConversion(int32_t iSrcBd, int32_t iDstBd, int32_t uiMsbAlignFlag, bool msb) {
  // Depths outside 1..16 break the callers' contract; bounding them keeps
  // every shift count defined.
  const int32_t srcBd = std::clamp(iSrcBd, 0, 16);
  const int32_t dstBd = std::clamp(iDstBd, 0, 16);
  // Positive when the destination has fewer bits than the source, negative when it has more.
  const int32_t bitDepthDiff = srcBd - dstBd;
  SampleConversion conv;
  if (bitDepthDiff > 0) {
    if (uiMsbAlignFlag == 1) {
      conv.m_step = STEP_SHIFT_RIGHT;
      // Going from 10 to 8 bits shifts right by 2: 1023 becomes 255, and 4 to 7 all become 1.
      conv.m_arg = bitDepthDiff;
    } else {
      conv.m_step = STEP_CLIP;
      // Without the flag the value is kept and not scaled. From 10 to 8 bits the maximum is (1 <<
      // 8) - 1 = 255, so 200 stays 200 and 300 becomes 255.
      conv.m_arg = (1 << dstBd) - 1;
    }
  } else if (uiMsbAlignFlag == 1 && bitDepthDiff < 0) {
    // From 8 to 10 bits the shift is 2 and 255 becomes 1020. Equal depths, or a deeper destination
    // without the flag, set no step here, so conv keeps the one it was constructed with.
    conv.m_step = STEP_SHIFT_LEFT;
    conv.m_arg = -bitDepthDiff;
  }
  // Counted from the destination depth because the kernels apply it after the step. A 10-bit
  // result moves up by 6, so 1023 is stored as 65472.
  conv.m_msbShift = msb ? 16 - dstBd : 0;
  return conv;
}

namespace {

template <typename D>
inline D storeSample(uint32_t value) {
  // Saturating matters when no step has narrowed the sample: 300 is stored as 255, where a bare
  // cast would give 44.
  if constexpr (std::is_same_v<D, uint8_t>) {
    return static_cast<uint8_t>(std::min<uint32_t>(value, 255));
  } else {
    // Keeps the low 16 bits, the same bits that survive a shift in the 16-bit lanes of the vector
    // kernels.
    return static_cast<uint16_t>(value);
  }
}

// Writes converted sample v once (plane copy) or as a pair (replication:
// one store of twice the sample width).
template <bool REPLICATE, typename D>
inline void put(D* dst, uint32_t x, D v) {
  if constexpr (!REPLICATE) {
    dst[x] = v;
  } else if constexpr (std::is_same_v<D, uint8_t>) {
    // Multiplying by 257 repeats the byte, 0x12 giving 0x1212. Both halves are equal, so the byte
    // order of the machine does not matter.
    const uint16_t pair = static_cast<uint16_t>(v * 257u);
    // Here x counts source samples, hence the offset 2 * x. memcpy avoids any demand that dst be
    // aligned for the wider type.
    std::memcpy(dst + 2 * x, &pair, sizeof(pair));
  } else {
    // The unsigned constant keeps the product out of signed int, which large samples would
    // overflow. The largest case, 0xFFFF, gives 0xFFFFFFFF and just fits.
    const uint32_t pair = v * 65537u;
    std::memcpy(dst + 2 * x, &pair, sizeof(pair));
  }
}

// Source row y goes to destination row y, or 2y and 2y + 1 when rows are
// doubled (the second a block copy of the first).
template <SampleStep STEP, bool REPLICATE, typename S, typename D>
void convertRows(const S* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, D* pDst, uint32_t dstStride,
                 uint32_t arg, uint32_t msbShift, bool doubleRows) {
  for (uint32_t y = 0; y < height; ++y) {
    // Widening y before the multiplication keeps the offset of a large plane from wrapping at 32
    // bits.
    const S* src = pSrc + static_cast<size_t>(y) * srcStride;
    // With doubled rows the destination must have room for 2 * height rows.
    D* dst = pDst + static_cast<size_t>(doubleRows ? 2 * y : y) * dstStride;
    for (uint32_t x = 0; x < width; ++x) {
      // Work is done in 32 bits so that nothing is lost before storeSample. For conversions from
      // planeCopyConversion a left step and the MSB shift add up to 16 minus the source depth, so
      // a 16-bit sample still fits.
      uint32_t v = src[x];
      if constexpr (STEP == STEP_CLIP) {
        v = std::min(v, arg);
      } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
        v >>= arg;
      } else if constexpr (STEP == STEP_SHIFT_LEFT) {
        v <<= arg;
      }
      put<REPLICATE>(dst, x, storeSample<D>(v << msbShift));
    }
    if (doubleRows) {
      // Copies the finished row, so the samples are converted once per row pair. The length covers
      // only written samples, twice the width with replication, and leaves any padding up to the
      // stride untouched.
      std::memcpy(dst + dstStride, dst, static_cast<size_t>(width) * (REPLICATE ? 2 : 1) * sizeof(D));
    }
  }
}

// Selects the convertRows instance for the step once per plane, which keeps the choice out of the
// sample loop. The sample types are deduced from the pointers, so callers name only REPLICATE.
template <bool REPLICATE, typename S, typename D>
void convertPlanePlain(const S* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, D* pDst,
                       uint32_t dstStride, const SampleConversion& conv, bool doubleRows = false) {
  const uint32_t arg = static_cast<uint32_t>(conv.m_arg);
  const uint32_t msbShift = static_cast<uint32_t>(conv.m_msbShift);
  if constexpr (sizeof(S) == sizeof(D) && !REPLICATE) {
    // With nothing to change and equal sample sizes, rows can be copied as bytes. They are copied
    // one by one because the two strides may differ. doubleRows is not looked at here, since the
    // callers without replication leave it false.
    if (conv.m_step == STEP_NONE && msbShift == 0) {
      for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(pDst + static_cast<size_t>(y) * dstStride, pSrc + static_cast<size_t>(y) * srcStride,
                    static_cast<size_t>(width) * sizeof(S));
      }
      return;
    }
  }
  switch (conv.m_step) {
    case STEP_CLIP:
      convertRows<STEP_CLIP, REPLICATE>(pSrc, width, height, srcStride, pDst, dstStride, arg, msbShift, doubleRows);
      break;
    case STEP_SHIFT_RIGHT:
      convertRows<STEP_SHIFT_RIGHT, REPLICATE>(pSrc, width, height, srcStride, pDst, dstStride, arg, msbShift,
                                               doubleRows);
      break;
    case STEP_SHIFT_LEFT:
      convertRows<STEP_SHIFT_LEFT, REPLICATE>(pSrc, width, height, srcStride, pDst, dstStride, arg, msbShift,
                                              doubleRows);
      break;
    // Samples with no step still pass through convertRows when they change width, are replicated
    // or need the MSB shift.
    default:
      convertRows<STEP_NONE, REPLICATE>(pSrc, width, height, srcStride, pDst, dstStride, arg, msbShift, doubleRows);
      break;
  }
}

}  // namespace

// The convertBitDepthPlain overloads run when neither vector family is selected. They differ only
// in sample types, which settle whether the byte copy is possible and how results are stored.
void convertBitDepthPlain(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv) {
  convertPlanePlain<false>(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
// The sample sizes differ, so even an unchanged value goes through the sample loop to be widened.
void convertBitDepthPlain(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv) {
  convertPlanePlain<false>(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
// The one overload pair of 16-bit planes, where both the row copy and the MSB shift can apply.
void convertBitDepthPlain(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv) {
  convertPlanePlain<false>(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
// Storing saturates at 255 whatever the step, so a destination depth above 8 does not make values
// wrap.
void convertBitDepthPlain(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv) {
  convertPlanePlain<false>(pSrc, width, height, srcStride, pDst, dstStride, conv);
}

// Defines one replication overload per type pair. width and height are those of the source plane,
// so each destination row receives 2 * width samples.
#define BRLX_REPLICATE_PLAIN(SRC, DST)                                                                        \
  void replicateChromaPlain(const SRC* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, DST* pDst,   \
                            uint32_t dstStride, const SampleConversion& conv, bool doubleRows) {               \
    convertPlanePlain<true>(pSrc, width, height, srcStride, pDst, dstStride, conv, doubleRows);                 \
  }

// The same four type pairs as the plane copy, so each replicating member finds its plain kernel by
// overload resolution.
BRLX_REPLICATE_PLAIN(uint8_t, uint8_t)
BRLX_REPLICATE_PLAIN(uint8_t, uint16_t)
BRLX_REPLICATE_PLAIN(uint16_t, uint16_t)
BRLX_REPLICATE_PLAIN(uint16_t, uint8_t)

#undef BRLX_REPLICATE_PLAIN

#define BRLX_CONVERT_BIT_DEPTH(NAME, SRC, DST, MSB)                                                          \
  void ColorConverter::NAME(const SRC* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride, \
                            DST* pDst, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,                  \
                            int32_t uiMsbAlignFlag) {                                                          \
    const SampleConversion conv = planeCopyConversion(iSrcBd, iDstBd, uiMsbAlignFlag, MSB);                   \
    const KernelFamily family = availableKernelFamily();                                                       \
    if (family == KERNELS_AVX2) {                                                                              \
      convertBitDepthAvx2(pSrc, uiSrcWidth, uiSrcHeight, uiSrcStride, pDst, uiDstStride, conv);               \
    } else if (family == KERNELS_SSE41) {                                                                      \
      convertBitDepthSse(pSrc, uiSrcWidth, uiSrcHeight, uiSrcStride, pDst, uiDstStride, conv);                \
    } else {                                                                                                   \
      convertBitDepthPlain(pSrc, uiSrcWidth, uiSrcHeight, uiSrcStride, pDst, uiDstStride, conv);              \
    }                                                                                                          \
  }

BRLX_CONVERT_BIT_DEPTH(convertBitDepth, uint8_t, uint8_t, false)
BRLX_CONVERT_BIT_DEPTH(convertBitDepth, uint8_t, uint16_t, false)
BRLX_CONVERT_BIT_DEPTH(convertBitDepth, uint16_t, uint16_t, false)
BRLX_CONVERT_BIT_DEPTH(convertBitDepth, uint16_t, uint8_t, false)
BRLX_CONVERT_BIT_DEPTH(convertBitDepthMsb16, uint8_t, uint16_t, true)
BRLX_CONVERT_BIT_DEPTH(convertBitDepthMsb16, uint16_t, uint16_t, true)

#undef BRLX_CONVERT_BIT_DEPTH

// Replication: the plane-copy rule, each sample written twice along the row,
// rows doubled when the heights differ; Cb first, then Cr.
#define BRLX_REPLICATE(NAME, SRC, DST, MSB)                                                                     \
  void ColorConverter::NAME(const SRC* pSrcCb, const SRC* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,    \
                            uint32_t uiSrcStride, DST* pDstCb, DST* pDstCr, uint32_t uiDstHeight,               \
                            uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag) {    \
    assert(uiDstStride >= uiSrcWidth * 2);                                                                       \
    const SampleConversion conv =                                                                                \
        planeCopyConversion(iSrcBd, iDstBd, uiMsbAlignFlag == 1 ? 1 : 0, MSB);                                   \
    const bool doubleRows = uiDstHeight != uiSrcHeight;                                                          \
    const bool sse = isSse4Available();                                                                          \
    for (int plane = 0; plane < 2; ++plane) {                                                                    \
      const SRC* src = plane == 0 ? pSrcCb : pSrcCr;                                                             \
      DST* dst = plane == 0 ? pDstCb : pDstCr;                                                                   \
      if (sse) {                                                                                                 \
        replicateChromaSse(src, uiSrcWidth, uiSrcHeight, uiSrcStride, dst, uiDstStride, conv, doubleRows);       \
      } else {                                                                                                   \
        replicateChromaPlain(src, uiSrcWidth, uiSrcHeight, uiSrcStride, dst, uiDstStride, conv, doubleRows);     \
      }                                                                                                          \
    }                                                                                                            \
  }

BRLX_REPLICATE(upsampleChromaByReplication, uint8_t, uint8_t, false)
BRLX_REPLICATE(upsampleChromaByReplication, uint8_t, uint16_t, false)
BRLX_REPLICATE(upsampleChromaByReplication, uint16_t, uint16_t, false)
BRLX_REPLICATE(upsampleChromaByReplication, uint16_t, uint8_t, false)
BRLX_REPLICATE(upsampleChromaByReplicationMsb16, uint8_t, uint16_t, true)
BRLX_REPLICATE(upsampleChromaByReplicationMsb16, uint16_t, uint16_t, true)

#undef BRLX_REPLICATE

}  // namespace pcc
