// Plain kernels of the filtered chroma up-sampling and the conversion mode
// rule they share.

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

// Doubles the resolution of subsampled chroma planes in scalar code and converts the bit depth of
// each sample as it is read. A 4:2:0 plane takes two passes: the vertical one turns each source
// row into two temp rows of 32-bit sums scaled by 32, and the horizontal one, which must run after
// it, rounds them and writes an even and an odd sample per column. A 4:2:2 plane goes from source
// to output in one horizontal pass. The SampleConversion built here selects a template instance
// once per call, so the sample loops never test the step.
SampleConversion chromaModeConversion(int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode, bool msb) {
  const int32_t srcBd = std::clamp(iSrcBd, 0, 16);
  const int32_t dstBd = std::clamp(iDstBd, 0, 16);
  SampleConversion conv;
  // Clip mode wins over any difference in depth: going from 8 to 10 bits it keeps 200 as 200,
  // where the other modes shift left by 2 and give 800. Equal depths outside clip mode leave the
  // step and its argument as SampleConversion initialises them.
  if (uiBDC_Mode == BDC_CLIP) {
    conv.m_step = STEP_CLIP;
    conv.m_arg = depthMaximum(dstBd);
  } else if (dstBd > srcBd) {
    conv.m_step = STEP_SHIFT_LEFT;
    conv.m_arg = dstBd - srcBd;
  } else if (dstBd < srcBd) {
    conv.m_step = STEP_SHIFT_RIGHT;
    conv.m_arg = srcBd - dstBd;
  }
  // A 10-bit result gets a shift of 6, which moves its top bit to bit 15 of the output word.
  conv.m_msbShift = msb ? 16 - dstBd : 0;
  return conv;
}

// The clamp keeps the shift defined for depths outside 0 to 16. Depth 10 gives 1024 - 1 = 1023,
// and depth 0 gives 0.
int32_t depthMaximum(int32_t bd) { return (1 << std::clamp(bd, 0, 16)) - 1; }

namespace {

// The sample is already widened to 32 bits, so a left shift by up to 16 loses nothing before the
// cap: 300 shifted by 8 is 76800 and returns as 65535.
template <SampleStep STEP>
inline int32_t stepSample(uint32_t s, uint32_t arg) {
  if constexpr (STEP == STEP_CLIP) {
    s = std::min(s, arg);
  } else if constexpr (STEP == STEP_SHIFT_RIGHT) {
    s >>= arg;
  } else if constexpr (STEP == STEP_SHIFT_LEFT) {
    s = std::min(s << arg, 65535u);
  }
  return static_cast<int32_t>(s);
}

// Byte output saturates at 255 and ignores msbShift; word output keeps the low 16 bits after the
// shift, so 1023 shifted by 6 is stored as 65472.
template <typename D>
inline D storeOutput(int32_t value, uint32_t msbShift) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    return static_cast<uint8_t>(std::min(value, 255));
  } else {
    return static_cast<uint16_t>(static_cast<uint32_t>(value) << msbShift);
  }
}

// Sets samples -1, W and W + 1 of a temp row from its first and last sample.
inline void replicateRowEdges(int32_t* row, uint32_t width) {
  // The horizontal filter reads one sample to the left and two to the right of each column. The
  // temp buffer therefore needs a slot before its first row and a stride of at least width + 3, or
  // one row's edges would overwrite the next row's. Width must be at least 1.
  row[-1] = row[0];
  row[width] = row[width - 1];
  row[width + 1] = row[width - 1];
}

// pSrc and height describe the whole plane while temp row 0 belongs to firstRow, so a plane can be
// filtered in bands whose taps still reach the rows outside the band.
template <SampleStep STEP, typename S>
void vertical420(const S* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                 uint32_t srcStride, int32_t* pTemp,
                 uint32_t tempStride, uint32_t arg) {
  const int64_t last = static_cast<int64_t>(height) - 1;
  for (uint32_t k = firstRow; k < rowEnd; ++k) {
    // Rows k - 2 to k + 2, clamped to the plane.
    const S* rows[5];
    for (int i = 0; i < 5; ++i) {
      // In a plane of 4 rows, row 0 reads rows 0, 0, 0, 1, 2 and row 3 reads 1, 2, 3, 3, 3. Signed
      // 64-bit arithmetic lets k - 2 go below zero before the clamp.
      const int64_t r = std::clamp<int64_t>(static_cast<int64_t>(k) + i - 2, 0, last);
      rows[i] = pSrc + static_cast<size_t>(r) * srcStride;
    }
    int32_t* upper = pTemp + static_cast<size_t>(2 * (k - firstRow)) * tempStride;
    int32_t* lower = upper + tempStride;
    for (uint32_t x = 0; x < width; ++x) {
      const int32_t a = stepSample<STEP>(rows[0][x], arg);
      const int32_t b = stepSample<STEP>(rows[1][x], arg);
      const int32_t c = stepSample<STEP>(rows[2][x], arg);
      const int32_t d = stepSample<STEP>(rows[3][x], arg);
      const int32_t e = stepSample<STEP>(rows[4][x], arg);
      // Both weight sets sum to 32 and mirror each other, placing the new rows a quarter row above
      // and below row k. With a = b = 0 and c = d = e = 100 they give 2500 and 3400, about 78 and
      // 106 after scaling, so overshoot is normal here and is clamped only in the horizontal pass.
      upper[x] = -a + 8 * b + 27 * c - 2 * d;
      lower[x] = -2 * b + 27 * c + 8 * d - e;
    }
    replicateRowEdges(upper, width);
    replicateRowEdges(lower, width);
  }
}

template <typename S>
void vertical420Dispatch(const S* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride, int32_t* pTemp,
                         uint32_t tempStride, const SampleConversion& conv) {
  const uint32_t arg = static_cast<uint32_t>(conv.m_arg);
  switch (conv.m_step) {
    case STEP_CLIP:
      vertical420<STEP_CLIP>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, arg);
      break;
    case STEP_SHIFT_RIGHT:
      vertical420<STEP_SHIFT_RIGHT>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, arg);
      break;
    case STEP_SHIFT_LEFT:
      vertical420<STEP_SHIFT_LEFT>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, arg);
      break;
    default:
      vertical420<STEP_NONE>(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, arg);
      break;
  }
}

// Each row is read from t[-1] to t[width + 1], so replicateRowEdges must have filled the edges
// first.
template <typename D>
void horizontal420(const int32_t* pTemp, uint32_t width, uint32_t tempStride, D* pDst, uint32_t rows,
                   uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  const uint32_t msb = static_cast<uint32_t>(msbShift);
  for (uint32_t r = 0; r < rows; ++r) {
    const int32_t* t = pTemp + static_cast<size_t>(r) * tempStride;
    D* out = pDst + static_cast<size_t>(r) * dstStride;
    for (uint32_t j = 0; j < width; ++j) {
      // Removes the scale of 32 with rounding: 2500 gives 2516 >> 5 = 78. A negative sum ends up
      // as 0.
      const int32_t even = std::clamp((t[j] + 16) >> 5, 0, maxValue);
      // The weights sum to 16 on top of the vertical 32, hence the shift by 9: a flat 3200 gives
      // (51200 + 256) >> 9 = 100. Even with 16-bit samples the sum stays below 42 million, inside
      // int32. The cast keeps the index -1 of column 0 from wrapping.
      const int32_t odd =
          std::clamp((-t[static_cast<int64_t>(j) - 1] + 9 * t[j] + 9 * t[j + 1] - t[j + 2] + 256) >> 9, 0, maxValue);
      out[2 * j] = storeOutput<D>(even, msb);
      out[2 * j + 1] = storeOutput<D>(odd, msb);
    }
  }
}

// Source and destination must not overlap, since the output advances twice as fast as the input
// and would overwrite samples still to be read.
template <SampleStep STEP, typename S, typename D>
void rows422(const S* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, D* pDst, uint32_t dstStride,
             uint32_t arg, uint32_t msb, int32_t maxValue) {
  const int64_t last = static_cast<int64_t>(width) - 1;
  for (uint32_t r = 0; r < rows; ++r) {
    const S* src = pSrc + static_cast<size_t>(r) * srcStride;
    D* out = pDst + static_cast<size_t>(r) * dstStride;
    auto tap = [&](int64_t i) { return stepSample<STEP>(src[std::clamp<int64_t>(i, 0, last)], arg); };
    // Columns 0 and W - 2, W - 1 clamp their taps; the interior reads directly.
    auto column = [&](uint32_t j, int32_t a, int32_t b, int32_t c, int32_t d) {
      // With a = d = 0 and b = c = 100 this gives 1808 >> 4 = 113, above every input, which is why
      // the odd sample needs the clamp. The even sample is the stepped source sample itself and is
      // not held to maxValue.
      const int32_t odd = std::clamp((-a + 9 * b + 9 * c - d + 8) >> 4, 0, maxValue);
      out[2 * j] = storeOutput<D>(b, msb);
      out[2 * j + 1] = storeOutput<D>(odd, msb);
    };
    uint32_t j = 0;
    if (width > 0) {
      column(0, tap(0), tap(0), tap(1), tap(2));
      j = 1;
    }
    // The bound keeps src[j + 2] inside the row: at width 5, columns 1 and 2 read directly, while
    // 3 and 4 use the clamped taps.
    for (; j + 2 < width; ++j) {
      column(j, stepSample<STEP>(src[j - 1], arg), stepSample<STEP>(src[j], arg), stepSample<STEP>(src[j + 1], arg),
             stepSample<STEP>(src[j + 2], arg));
    }
    for (; j < width; ++j) {
      column(j, tap(static_cast<int64_t>(j) - 1), tap(j), tap(j + 1), tap(j + 2));
    }
  }
}

template <typename S, typename D>
void upsample422Dispatch(const S* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, D* pDst,
                         uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  const uint32_t arg = static_cast<uint32_t>(conv.m_arg);
  const uint32_t msb = static_cast<uint32_t>(conv.m_msbShift);
  switch (conv.m_step) {
    case STEP_CLIP:
      rows422<STEP_CLIP>(pSrc, width, rows, srcStride, pDst, dstStride, arg, msb, maxValue);
      break;
    case STEP_SHIFT_RIGHT:
      rows422<STEP_SHIFT_RIGHT>(pSrc, width, rows, srcStride, pDst, dstStride, arg, msb, maxValue);
      break;
    case STEP_SHIFT_LEFT:
      rows422<STEP_SHIFT_LEFT>(pSrc, width, rows, srcStride, pDst, dstStride, arg, msb, maxValue);
      break;
    default:
      rows422<STEP_NONE>(pSrc, width, rows, srcStride, pDst, dstStride, arg, msb, maxValue);
      break;
  }
}

}  // namespace

// pTemp must have room for 2 * (rowEnd - firstRow) rows plus the edge samples around them.
void upsample420Vertical(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride, int32_t* pTemp,
                         uint32_t tempStride, const SampleConversion& conv) {
  vertical420Dispatch(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
}
void upsample420Vertical(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride, int32_t* pTemp,
                         uint32_t tempStride, const SampleConversion& conv) {
  vertical420Dispatch(pSrc, width, height, firstRow, rowEnd, srcStride, pTemp, tempStride, conv);
}
// Here rows counts temp rows, so a band of 4 source rows is passed as 8.
void upsample420Horizontal(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint8_t* pDst, uint32_t rows,
                           uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  horizontal420(pTemp, width, tempStride, pDst, rows, dstStride, maxValue, msbShift);
}
void upsample420Horizontal(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint16_t* pDst,
                           uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift) {
  horizontal420(pTemp, width, tempStride, pDst, rows, dstStride, maxValue, msbShift);
}

void upsample422Plain(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                      uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  upsample422Dispatch(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
}
void upsample422Plain(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                      uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  upsample422Dispatch(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
}
void upsample422Plain(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                      uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  upsample422Dispatch(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
}
void upsample422Plain(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                      uint32_t dstStride, const SampleConversion& conv, int32_t maxValue) {
  upsample422Dispatch(pSrc, width, rows, srcStride, pDst, dstStride, conv, maxValue);
}

}  // namespace pcc
