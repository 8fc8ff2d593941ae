// Y'CbCr <-> R'G'B' conversion (BT.709 full range, fixed point): members,
// per-pixel steps and plain kernels.

#include <algorithm>
#include <cassert>

#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// (value + rounding) >> shift, arithmetic, clamped to [0, maxValue].
int16_t finishSample(uint32_t value, uint32_t rounding, int32_t shift, uint16_t maxValue) {
  // The sum is reinterpreted as signed before the shift, so a wrapped negative sum stays negative
  // and clamps to 0 instead of becoming a huge positive value. A result of 65535 leaves as the
  // int16_t bit pattern -1, and the callers' casts back to uint16_t restore it.
  return static_cast<int16_t>(std::clamp(static_cast<int32_t>(value + rounding) >> shift, 0, int32_t(maxValue)));
}

// Depths bounded to the sample widths; depthShift gives the extra shift d
// its depth difference (every form but the 8-bit Y'CbCr to R'G'B' one).
RgbCallSetup callSetup(int32_t iSrcBd, int32_t iDstBd, bool sixteenBitSource, bool eightBitDestination,
                       bool depthShift) {
  // A depth of 0 or less becomes 1, which keeps the shift by srcBd - 1 below defined; a depth of
  // 10 for 8-bit samples becomes 8.
  const int32_t srcBd = std::clamp(iSrcBd, 1, sixteenBitSource ? 16 : 8);
  const int32_t dstBd = std::clamp(iDstBd, 1, eightBitDestination ? 8 : 16);
  RgbCallSetup setup;
  // Index 1 picks the second set of coefficients and precision for source depths 13 to 16. 8-bit
  // samples and depths up to 12 use index 0.
  setup.m_idx = sixteenBitSource && srcBd > 12 ? 1 : 0;
  // Positive when narrowing and negative when widening: 10 to 8 bits gives 2, 8 to 10 bits gives
  // -2. Zero keeps the source scale, and m_max then only clips.
  setup.m_d = depthShift ? srcBd - dstBd : 0;
  // The depth is at most 16, so the largest value, 65535, still fits uint16_t; 10 bits give 1023.
  setup.m_max = static_cast<uint16_t>((1 << dstBd) - 1);
  // The chroma midpoint is in source units: 128 for 8 bits, 512 for 10, 32768 for 16. Both
  // directions apply it before the depth shift, so it must not be derived from the destination
  // depth.
  setup.m_offset = 1 << (srcBd - 1);
  return setup;
}

}  // namespace

// Scalar reference for one pixel, used by the plain loop and by the tails of the vector kernels.
// Those kernels carry out the same arithmetic separately, so a change here must be mirrored there,
// or the last pixels of a run would differ from the rest.
void convertPixelYCbCrToRgb(int32_t y, int32_t cb, int32_t cr, int32_t d, uint16_t maxValue, int32_t offset,
                            int32_t idx, int16_t& r, int16_t& g, int16_t& b) {
  // Wrapping 32-bit arithmetic: within the callers' limits no sum leaves
  // int32, and outside them the result stays defined.
  const uint32_t ucb = static_cast<uint32_t>(cb - offset);
  const uint32_t ucr = static_cast<uint32_t>(cr - offset);
  const int32_t precision = COLOR_CONV_SHIFT[idx];
  // Luma has unit weight, so it is only raised to the fixed-point scale of the coefficient
  // products.
  const uint32_t luma = static_cast<uint32_t>(y) << precision;
  const uint32_t rr = luma + static_cast<uint32_t>(YCBCR_TO_RGB_709[0][idx]) * ucr;
  // Rows 1 and 2 are subtracted here, so the sign lives in this expression and not in the table
  // entry.
  const uint32_t gg = luma - static_cast<uint32_t>(YCBCR_TO_RGB_709[1][idx]) * ucb -
                      static_cast<uint32_t>(YCBCR_TO_RGB_709[2][idx]) * ucr;
  const uint32_t bb = luma + static_cast<uint32_t>(YCBCR_TO_RGB_709[3][idx]) * ucb;
  // Shifting by a negative count or by 32 and more is undefined, and a strongly negative d could
  // otherwise lead there.
  const int32_t shift = std::clamp(precision + d, 0, 31);
  // The rounding term follows the precision alone, not the full shift.
  const uint32_t rounding = 1u << (precision - 1);
  // Worked case for 10 to 8 bits with chroma at 512: both chroma terms vanish, and luma 514 gives
  // (514 + 0.5) / 4 = 128.6, stored as 128 in all three components.
  r = finishSample(rr, rounding, shift, maxValue);
  g = finishSample(gg, rounding, shift, maxValue);
  b = finishSample(bb, rounding, shift, maxValue);
}

// Passing sixteenBitSource as depthShift leaves m_d at 0 for 8-bit sources only. A 10-bit source
// with an 8-bit destination gives index 0, shift 2, maximum 255 and offset 512. The vector kernels
// call this too, so all paths work with the same limits.
RgbCallSetup rgbSetup(int32_t iSrcBd, int32_t iDstBd, bool sixteenBitSource, bool eightBitDestination) {
  return callSetup(iSrcBd, iDstBd, sixteenBitSource, eightBitDestination, sixteenBitSource);
}

namespace {

// Works on packed triples, three samples a pixel in both buffers, with no row stride. A count of
// zero or less writes nothing.
template <typename S, typename D>
void convertPixels(const S* pSrc, int32_t iNumPixels, D* pDst, const RgbCallSetup& k) {
  for (int32_t i = 0; i < iNumPixels; ++i) {
    int16_t r, g, b;
    convertPixelYCbCrToRgb(pSrc[0], pSrc[1], pSrc[2], k.m_d, k.m_max, k.m_offset, k.m_idx, r, g, b);
    // For uint16_t this cast undoes the signed storage of values above 32767. For uint8_t nothing
    // is lost, because m_max is at most 255 there.
    pDst[0] = static_cast<D>(r);
    pDst[1] = static_cast<D>(g);
    pDst[2] = static_cast<D>(b);
    pSrc += 3;
    pDst += 3;
  }
}

}  // namespace

// Both depths are capped at 8 here, and a difference between them does not scale the samples.
void convertYCbCrToRgbPlain(const uint8_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd) {
  convertPixels(pSrcPixels, iNumPixels, pDstPixels, rgbSetup(iSrcBd, iDstBd, false, true));
}
// Depths up to 16 are accepted on both sides, and their difference scales the result up or down.
void convertYCbCrToRgbPlain(const uint16_t* pSrcPixels, int32_t iNumPixels, uint16_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd) {
  convertPixels(pSrcPixels, iNumPixels, pDstPixels, rgbSetup(iSrcBd, iDstBd, true, false));
}
// Source depths reach 16 while the destination is capped at 8, so 10-bit input with 8-bit output
// is shifted down by two extra bits.
void convertYCbCrToRgbPlain(const uint16_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd) {
  convertPixels(pSrcPixels, iNumPixels, pDstPixels, rgbSetup(iSrcBd, iDstBd, true, true));
}

// Each use defines one member overload, and the pointer types select the matching kernel overload.
// A mode other than 0 stops at the assert in debug builds; with NDEBUG it returns and leaves the
// destination untouched. The three branches take identical arguments, so a new kernel family needs
// an overload for each sample pair instantiated below.
#define BRLX_YCBCR_TO_RGB(SRC, DST)                                                                                  \
  void ColorConverter::convertYCbCrToRgb(const SRC* pSrcPixels, int32_t iNumPixels, DST* pDstPixels, int32_t iSrcBd, \
                                         int32_t iDstBd, uint32_t uiMode) {                                          \
    const KernelFamily family = availableKernelFamily();                                                             \
    if (uiMode != 0) {                                                                                               \
      assert(0);                                                                                                     \
      return;                                                                                                        \
    }                                                                                                                \
    if (family == KERNELS_AVX2) {                                                                                    \
      convertYCbCrToRgbAvx2(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);                                     \
    } else if (family == KERNELS_SSE41) {                                                                            \
      convertYCbCrToRgbSse(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);                                      \
    } else {                                                                                                         \
      convertYCbCrToRgbPlain(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);                                    \
    }                                                                                                                \
  }

BRLX_YCBCR_TO_RGB(uint8_t, uint8_t)
BRLX_YCBCR_TO_RGB(uint16_t, uint16_t)
BRLX_YCBCR_TO_RGB(uint16_t, uint8_t)

#undef BRLX_YCBCR_TO_RGB

void convertPixelRgbToYCbCr(int32_t r, int32_t g, int32_t b, int32_t d, uint16_t maxValue, int32_t offset,
                            int32_t idx, int16_t& y, int16_t& u, int16_t& v) {
  // Wrapping 32-bit arithmetic, as in the reverse conversion.
  auto coeff = [idx](int row) { return static_cast<uint32_t>(RGB_TO_YCBCR_709[row][idx]); };
  // The samples are taken as unsigned so that the products and sums below wrap in a defined way.
  const uint32_t ur = static_cast<uint32_t>(r), ug = static_cast<uint32_t>(g), ub = static_cast<uint32_t>(b);
  // Entries 2 and 3 of the precision table serve this direction; the reverse conversion reads
  // entries 0 and 1.
  const int32_t precision = COLOR_CONV_SHIFT[2 + idx];
  // Added before the shift, the offset is scaled with the sample: going from 10 to 8 bits, a
  // neutral 512 ends as (512 + 0.5) / 4, stored as 128.
  const uint32_t scaledOffset = static_cast<uint32_t>(offset) << precision;
  const uint32_t yy = coeff(0) * ur + coeff(1) * ug + coeff(2) * ub;
  // The partial difference may drop below zero and wrap, and the offset brings it back into range.
  // When row 5 equals rows 3 and 4 together, equal R, G and B cancel and leave just the midpoint.
  const uint32_t cb = coeff(5) * ub - coeff(3) * ur - coeff(4) * ug + scaledOffset;
  const uint32_t cr = coeff(6) * ur - coeff(7) * ug - coeff(8) * ub + scaledOffset;
  const int32_t shift = std::clamp(precision + d, 0, 31);
  const uint32_t rounding = 1u << (precision - 1);
  y = finishSample(yy, rounding, shift, maxValue);
  u = finishSample(cb, rounding, shift, maxValue);
  v = finishSample(cr, rounding, shift, maxValue);
}

// Unlike rgbSetup, an 8-bit source with a 6-bit destination gets m_d = 2 here, not 0.
RgbCallSetup rgbToYCbCrSetup(int32_t iSrcBd, int32_t iDstBd, bool sixteenBitSource, bool eightBitDestination) {
  // Every form scales by the depth difference, the 8-bit one included.
  return callSetup(iSrcBd, iDstBd, sixteenBitSource, eightBitDestination, true);
}

namespace {

// Reads and writes three full-size planes, one chroma sample per pixel, so no subsampling takes
// place. One stride serves all three planes of a side and counts samples, not bytes. Samples
// between width and stride are left as they were.
template <typename S, typename D>
void convertPlanesToYCbCr(const S* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                          D* const pDst[3], uint32_t dstStride, const RgbCallSetup& k) {
  for (uint32_t row = 0; row < height; ++row) {
    // Widening before the multiplication matters where size_t has 64 bits: 70000 rows of stride
    // 70000 exceed a 32-bit product.
    const size_t s = static_cast<size_t>(row) * srcStride;
    const size_t t = static_cast<size_t>(row) * dstStride;
    for (uint32_t x = 0; x < width; ++x) {
      int16_t y, u, v;
      convertPixelRgbToYCbCr(pSrc[0][s + x], pSrc[1][s + x], pSrc[2][s + x], k.m_d, k.m_max, k.m_offset, k.m_idx,
                             y, u, v);
      pDst[0][t + x] = static_cast<D>(y);
      pDst[1][t + x] = static_cast<D>(u);
      pDst[2][t + x] = static_cast<D>(v);
    }
  }
}

}  // namespace

// With 8-bit samples on both sides, each depth is capped at 8 and index 0 is used.
void convertRgbToYCbCrPlain(const uint8_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                            uint8_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd) {
  convertPlanesToYCbCr(pSrc, width, height, srcStride, pDst, dstStride, rgbToYCbCrSetup(iSrcBd, iDstBd, false, true));
}
// Source depths above 12 switch to index 1; the destination may use all 16 bits.
void convertRgbToYCbCrPlain(const uint16_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                            uint16_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd) {
  convertPlanesToYCbCr(pSrc, width, height, srcStride, pDst, dstStride, rgbToYCbCrSetup(iSrcBd, iDstBd, true, false));
}
// The 8-bit cap on the destination keeps every result within the narrower plane type.
void convertRgbToYCbCrPlain(const uint16_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                            uint8_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd) {
  convertPlanesToYCbCr(pSrc, width, height, srcStride, pDst, dstStride, rgbToYCbCrSetup(iSrcBd, iDstBd, true, true));
}

// Here the choice is between the SSE4.1 and the plain kernel only, so a processor with AVX2 takes
// the SSE4.1 path as well. The mode is handled as in the other direction: a nonzero value asserts
// or returns without writing.
#define BRLX_RGB_TO_YCBCR(SRC, DST)                                                                              \
  void ColorConverter::convertRgbToYCbCr(const SRC* const pSrc[3], uint32_t uiSrcWidth, uint32_t uiSrcHeight,    \
                                         uint32_t uiSrcStride, DST* const pDst[3], uint32_t uiDstStride,         \
                                         int32_t iSrcBd, int32_t iDstBd, uint32_t uiMode) {                      \
    const bool sse = isSse4Available();                                                                          \
    if (uiMode != 0) {                                                                                           \
      assert(0);                                                                                                 \
      return;                                                                                                    \
    }                                                                                                            \
    if (sse) {                                                                                                   \
      convertRgbToYCbCrSse(pSrc, uiSrcWidth, uiSrcHeight, uiSrcStride, pDst, uiDstStride, iSrcBd, iDstBd);       \
    } else {                                                                                                     \
      convertRgbToYCbCrPlain(pSrc, uiSrcWidth, uiSrcHeight, uiSrcStride, pDst, uiDstStride, iSrcBd, iDstBd);     \
    }                                                                                                            \
  }

// The sample pairs must match the kernel overloads; there is none from uint8_t to uint16_t.
BRLX_RGB_TO_YCBCR(uint8_t, uint8_t)
BRLX_RGB_TO_YCBCR(uint16_t, uint16_t)
BRLX_RGB_TO_YCBCR(uint16_t, uint8_t)

#undef BRLX_RGB_TO_YCBCR

}  // namespace pcc
