#include <algorithm>
#include <cstring>
#include <type_traits>

#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

SampleConversion planeCopyConversion(int32_t iSrcBd, int32_t iDstBd, int32_t uiMsbAlignFlag, bool msb) {
  // Depths outside 1..16 break the callers' contract; bounding them keeps
  // every shift count defined.
  const int32_t srcBd = std::clamp(iSrcBd, 0, 16);
  const int32_t dstBd = std::clamp(iDstBd, 0, 16);
  const int32_t bitDepthDiff = srcBd - dstBd;
  SampleConversion conv;
  if (bitDepthDiff > 0) {
    if (uiMsbAlignFlag == 1) {
      conv.m_step = STEP_SHIFT_RIGHT;
      conv.m_arg = bitDepthDiff;
    } else {
      conv.m_step = STEP_CLIP;
      conv.m_arg = (1 << dstBd) - 1;
    }
  } else if (uiMsbAlignFlag == 1 && bitDepthDiff < 0) {
    conv.m_step = STEP_SHIFT_LEFT;
    conv.m_arg = -bitDepthDiff;
  }
  conv.m_msbShift = msb ? 16 - dstBd : 0;
  return conv;
}

namespace {

template <typename D>
inline D storeSample(uint32_t value) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    return static_cast<uint8_t>(std::min<uint32_t>(value, 255));
  } else {
    return static_cast<uint16_t>(value);
  }
}

template <SampleStep STEP, typename S, typename D>
void convertRows(const S* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, D* pDst, uint32_t dstStride,
                 uint32_t arg, uint32_t msbShift) {
  for (uint32_t y = 0; y < height; ++y) {
    const S* src = pSrc + static_cast<size_t>(y) * srcStride;
    D* dst = pDst + static_cast<size_t>(y) * dstStride;
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t v = src[x];
      if constexpr (STEP == STEP_CLIP) {
        v = std::min(v, arg);
      } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
        v >>= arg;
      } else if constexpr (STEP == STEP_SHIFT_LEFT) {
        v <<= arg;
      }
      dst[x] = storeSample<D>(v << msbShift);
    }
  }
}

template <typename S, typename D>
void convertPlanePlain(const S* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, D* pDst,
                       uint32_t dstStride, const SampleConversion& conv) {
  const uint32_t arg = static_cast<uint32_t>(conv.m_arg);
  const uint32_t msbShift = static_cast<uint32_t>(conv.m_msbShift);
  if constexpr (sizeof(S) == sizeof(D)) {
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
      convertRows<STEP_CLIP>(pSrc, width, height, srcStride, pDst, dstStride, arg, msbShift);
      break;
    case STEP_SHIFT_RIGHT:
      convertRows<STEP_SHIFT_RIGHT>(pSrc, width, height, srcStride, pDst, dstStride, arg, msbShift);
      break;
    case STEP_SHIFT_LEFT:
      convertRows<STEP_SHIFT_LEFT>(pSrc, width, height, srcStride, pDst, dstStride, arg, msbShift);
      break;
    default:
      convertRows<STEP_NONE>(pSrc, width, height, srcStride, pDst, dstStride, arg, msbShift);
      break;
  }
}

}  // namespace

void convertBitDepthPlain(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv) {
  convertPlanePlain(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
void convertBitDepthPlain(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv) {
  convertPlanePlain(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
void convertBitDepthPlain(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv) {
  convertPlanePlain(pSrc, width, height, srcStride, pDst, dstStride, conv);
}
void convertBitDepthPlain(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv) {
  convertPlanePlain(pSrc, width, height, srcStride, pDst, dstStride, conv);
}

#define BRLX_CONVERT_BIT_DEPTH(NAME, SRC, DST, MSB)                                                          \
  void ColorConverter::NAME(const SRC* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride, \
                            DST* pDst, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,                  \
                            int32_t uiMsbAlignFlag) {                                                          \
    const SampleConversion conv = planeCopyConversion(iSrcBd, iDstBd, uiMsbAlignFlag, MSB);                   \
    if (isSse4Available()) {                                                                                   \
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

}  // namespace pcc
