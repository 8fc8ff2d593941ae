#include <algorithm>
#include <cassert>

#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

void convertPixelYCbCrToRgb(int32_t y, int32_t cb, int32_t cr, int32_t d, uint16_t maxValue, int32_t offset,
                            int32_t idx, int16_t& r, int16_t& g, int16_t& b) {
  // Wrapping 32-bit arithmetic: within the callers' limits no sum leaves
  // int32, and outside them the result stays defined.
  const uint32_t ucb = static_cast<uint32_t>(cb - offset);
  const uint32_t ucr = static_cast<uint32_t>(cr - offset);
  const int32_t precision = COLOR_CONV_SHIFT[idx];
  const uint32_t luma = static_cast<uint32_t>(y) << precision;
  const uint32_t rr = luma + static_cast<uint32_t>(YCBCR_TO_RGB_709[0][idx]) * ucr;
  const uint32_t gg = luma - static_cast<uint32_t>(YCBCR_TO_RGB_709[1][idx]) * ucb -
                      static_cast<uint32_t>(YCBCR_TO_RGB_709[2][idx]) * ucr;
  const uint32_t bb = luma + static_cast<uint32_t>(YCBCR_TO_RGB_709[3][idx]) * ucb;
  const int32_t shift = std::clamp(precision + d, 0, 31);
  // The rounding term follows the precision alone, not the full shift.
  const uint32_t rounding = 1u << (precision - 1);
  auto finish = [&](uint32_t v) {
    return static_cast<int16_t>(std::clamp(static_cast<int32_t>(v + rounding) >> shift, 0, int32_t(maxValue)));
  };
  r = finish(rr);
  g = finish(gg);
  b = finish(bb);
}

RgbCallSetup rgbSetup(int32_t iSrcBd, int32_t iDstBd, bool sixteenBitSource, bool eightBitDestination) {
  const int32_t srcBd = std::clamp(iSrcBd, 1, 16);
  const int32_t dstBd = std::clamp(iDstBd, 1, eightBitDestination ? 8 : 16);
  RgbCallSetup setup;
  setup.m_idx = sixteenBitSource && srcBd > 12 ? 1 : 0;
  setup.m_d = sixteenBitSource ? srcBd - dstBd : 0;
  setup.m_max = static_cast<uint16_t>((1 << dstBd) - 1);
  setup.m_offset = 1 << (srcBd - 1);
  return setup;
}

namespace {

template <typename S, typename D>
void convertPixels(const S* pSrc, int32_t iNumPixels, D* pDst, const RgbCallSetup& k) {
  for (int32_t i = 0; i < iNumPixels; ++i) {
    int16_t r, g, b;
    convertPixelYCbCrToRgb(pSrc[0], pSrc[1], pSrc[2], k.m_d, k.m_max, k.m_offset, k.m_idx, r, g, b);
    pDst[0] = static_cast<D>(r);
    pDst[1] = static_cast<D>(g);
    pDst[2] = static_cast<D>(b);
    pSrc += 3;
    pDst += 3;
  }
}

}  // namespace

void convertYCbCrToRgbPlain(const uint8_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd) {
  convertPixels(pSrcPixels, iNumPixels, pDstPixels, rgbSetup(iSrcBd, iDstBd, false, true));
}
void convertYCbCrToRgbPlain(const uint16_t* pSrcPixels, int32_t iNumPixels, uint16_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd) {
  convertPixels(pSrcPixels, iNumPixels, pDstPixels, rgbSetup(iSrcBd, iDstBd, true, false));
}
void convertYCbCrToRgbPlain(const uint16_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd) {
  convertPixels(pSrcPixels, iNumPixels, pDstPixels, rgbSetup(iSrcBd, iDstBd, true, true));
}

#define BRLX_YCBCR_TO_RGB(SRC, DST)                                                                       \
  void ColorConverter::convertYCbCrToRgb(const SRC* pSrcPixels, int32_t iNumPixels, DST* pDstPixels,      \
                                         int32_t iSrcBd, int32_t iDstBd, uint32_t uiMode) {               \
    const bool sse = isSse4Available();                                                                   \
    if (uiMode != 0) {                                                                                    \
      assert(0);                                                                                          \
      return;                                                                                             \
    }                                                                                                     \
    if (sse) {                                                                                            \
      convertYCbCrToRgbSse(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);                           \
    } else {                                                                                              \
      convertYCbCrToRgbPlain(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);                         \
    }                                                                                                     \
  }

BRLX_YCBCR_TO_RGB(uint8_t, uint8_t)
BRLX_YCBCR_TO_RGB(uint16_t, uint16_t)
BRLX_YCBCR_TO_RGB(uint16_t, uint8_t)

#undef BRLX_YCBCR_TO_RGB

}  // namespace pcc
