// Chroma down-sampling: members and plain kernels.

#include <algorithm>
#include <type_traits>

#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// Halves a chroma plane horizontally, and for 4:2:0 also vertically, by replacing each horizontal
// pair or 2x2 block with its rounded mean. Each downsampleChroma overload compares the heights
// once: a source exactly twice as high as the destination selects blocks, and any other ratio
// selects pairs over uiSrcHeight rows. It then runs either the SSE4.1 or the plain kernel on Cb
// and Cr in turn. The plain kernels are thin wrappers over downsampleRows, which passes every mean
// through storeMean to fit the destination type.
template <typename D>
inline D storeMean(uint32_t mean) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    // The cap comes before the cast because a 16-bit source can yield means above 255: 300 is
    // stored as 255, where the cast alone would keep the low byte, 44.
    return static_cast<uint8_t>(std::min<uint32_t>(mean, 255));
  } else {
    // Needs no cap: the largest block mean, (4 * 65535 + 2) >> 2, is 65535.
    return static_cast<uint16_t>(mean);
  }
}

// BLOCKS fixes the mode at compile time, so the inner loop carries no mode test. Strides count
// samples, not bytes, and rows counts destination rows, so the block form reads 2 * rows source
// rows.
template <bool BLOCKS, typename S, typename D>
void downsampleRows(const S* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, D* pDst, uint32_t dstStride) {
  // Width 5 gives 2 outputs and width 0 or 1 gives none, so top[2 * j + 1] stays inside the row.
  const uint32_t outWidth = width / 2;
  for (uint32_t r = 0; r < rows; ++r) {
    const S* top = pSrc + static_cast<size_t>(BLOCKS ? 2 * r : r) * srcStride;
    const S* bottom = BLOCKS ? top + srcStride : top;
    D* out = pDst + static_cast<size_t>(r) * dstStride;
    for (uint32_t j = 0; j < outWidth; ++j) {
      const uint32_t pair = uint32_t(top[2 * j]) + top[2 * j + 1];
      if constexpr (BLOCKS) {
        // Adding half the divisor rounds halves up: samples 1, 2, 3, 4 sum to 10, and (10 + 2) >>
        // 2 gives 3.
        out[j] = storeMean<D>((pair + bottom[2 * j] + bottom[2 * j + 1] + 2) >> 2);
      } else {
        // Same rounding for two samples: 3 and 4 give (7 + 1) >> 1 = 4.
        out[j] = storeMean<D>((pair + 1) >> 1);
      }
    }
  }
}

}  // namespace

// The template is local to this source, so these wrappers provide the overloads that the header
// declares.
#define BRLX_DOWNSAMPLE_PLAIN(SRC, DST)                                                                       \
  void downsample420Plain(const SRC* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, DST* pDst,    \
                          uint32_t dstStride) {                                                             \
    downsampleRows<true>(pSrc, width, rows, srcStride, pDst, dstStride);                                    \
  }                                                                                                         \
  void downsample422Plain(const SRC* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, DST* pDst,    \
                          uint32_t dstStride) {                                                             \
    downsampleRows<false>(pSrc, width, rows, srcStride, pDst, dstStride);                                   \
  }

BRLX_DOWNSAMPLE_PLAIN(uint8_t, uint8_t)
BRLX_DOWNSAMPLE_PLAIN(uint16_t, uint16_t)
BRLX_DOWNSAMPLE_PLAIN(uint16_t, uint8_t)

#undef BRLX_DOWNSAMPLE_PLAIN

// Mode from the heights, kernel family from the CPU, then Cb and Cr. The
// sample depth is kept; both kernel families are exact for every 16-bit
// sample, so iSrcBd restricts nothing.
#define BRLX_DOWNSAMPLE(SRC, DST)                                                                                 \
  void ColorConverter::downsampleChroma(const SRC* pSrcCb, const SRC* pSrcCr, uint32_t uiSrcWidth,                \
                                        uint32_t uiSrcHeight, uint32_t uiSrcStride, DST* pDstCb, DST* pDstCr,     \
                                        uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd) {             \
    (void)iSrcBd;                                                                                                 \
    const bool blocks = uiSrcHeight == 2 * static_cast<uint64_t>(uiDstHeight);                                    \
    const uint32_t rows = blocks ? uiDstHeight : uiSrcHeight;                                                     \
    const bool sse = isSse4Available();                                                                           \
    for (int plane = 0; plane < 2; ++plane) {                                                                     \
      const SRC* src = plane == 0 ? pSrcCb : pSrcCr;                                                              \
      DST* dst = plane == 0 ? pDstCb : pDstCr;                                                                    \
      if (blocks) {                                                                                               \
        sse ? downsample420Sse(src, uiSrcWidth, rows, uiSrcStride, dst, uiDstStride)                              \
            : downsample420Plain(src, uiSrcWidth, rows, uiSrcStride, dst, uiDstStride);                           \
      } else {                                                                                                    \
        sse ? downsample422Sse(src, uiSrcWidth, rows, uiSrcStride, dst, uiDstStride)                              \
            : downsample422Plain(src, uiSrcWidth, rows, uiSrcStride, dst, uiDstStride);                           \
      }                                                                                                           \
    }                                                                                                             \
  }

BRLX_DOWNSAMPLE(uint8_t, uint8_t)
BRLX_DOWNSAMPLE(uint16_t, uint16_t)
BRLX_DOWNSAMPLE(uint16_t, uint8_t)

#undef BRLX_DOWNSAMPLE

}  // namespace pcc
