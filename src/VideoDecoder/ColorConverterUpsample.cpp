// Filtered chroma up-sampling: the two-plane and one-plane dispatchers and
// the per-plane 4:2:0 and 4:2:2 members (plain and vectorised).

#include <algorithm>
#include <cassert>
#include <cstring>

#include "VideoDecoder/ColorConverter.h"
#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// Sets only the output shift and leaves the sample step at the default SampleConversion gives it.
// The forms that take no bit-depth mode use it, where the only thing that varies is how far the
// result is shifted up on store.
SampleConversion noStep(int32_t msbShift) {
  SampleConversion conv;
  conv.m_msbShift = msbShift;
  return conv;
}

// Left shift that brings the top bit of a bd-bit sample to bit 15: a depth of 10 gives 6, a depth
// of 8 gives 8. The clamp keeps the result within 0 to 16, so a depth above 16 gives 0 and not a
// negative shift count.
int32_t msbShiftOf(int32_t bd) { return 16 - std::clamp(bd, 0, 16); }

// Shared body of the 4:2:2 members. The row count handed to the kernels is uiDstHeight, so the
// source has to hold that many rows. Unlike the 4:2:0 path it uses no temp buffer, and a bool is
// enough to choose the kernel because there are only two families here.
template <typename S, typename D>
void run422(const S* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride, D* pDst,
            uint32_t uiDstHeight, uint32_t uiDstStride, const SampleConversion& conv, int32_t maxValue,
            bool useSse) {
  (void)uiSrcHeight;  // one source row per destination row
  if (uiSrcWidth == 0 || uiDstHeight == 0) {
    return;
  }
  if (useSse) {
    upsample422Sse(pSrc, uiSrcWidth, uiDstHeight, uiSrcStride, pDst, uiDstStride, conv, maxValue);
  } else {
    upsample422Plain(pSrc, uiSrcWidth, uiDstHeight, uiSrcStride, pDst, uiDstStride, conv, maxValue);
  }
}

// The mode of the converting two-plane operations.
uint32_t chromaMode(int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag, bool toEightBit) {
  // Positive when the conversion loses bits; 10 to 8 gives 2, 8 to 10 gives -2, and equal depths
  // give 0 and are handled with the increasing ones.
  const int32_t bitDepthDiff = iSrcBd - iDstBd;
  if (bitDepthDiff > 0) {
    return uiMsbAlignFlag == 1 ? BDC_DEC : BDC_CLIP;
  }
  // Without a loss of bits an 8-bit destination never gets BDC_INC, whatever the align flag says.
  // The members that write 8-bit samples assert exactly that through BRLX_CHECK_TO_8BIT.
  if (toEightBit) {
    return BDC_NONE;
  }
  // Equal depths with the flag set also end up here as BDC_INC, since only a strictly positive
  // difference leaves earlier.
  return uiMsbAlignFlag == 1 ? BDC_INC : BDC_NONE;
}

// A destination stride of exactly 2W + 1 is a picture of odd width: its last
// column repeats the one before.
template <typename D>
void fillOddColumn(D* pDst, uint32_t uiSrcWidth, uint32_t uiDstHeight, uint32_t uiDstStride) {
  // The product is formed in 64 bits so that a very large width cannot wrap and match by accident.
  // Zero width has to leave here as well, because 2 * uiSrcWidth - 1 below would wrap. A padded
  // stride, say 2W + 2, is not taken as an odd width and nothing is written.
  if (uiSrcWidth == 0 || uiDstStride != 2 * static_cast<uint64_t>(uiSrcWidth) + 1) {
    return;
  }
  for (uint32_t r = 0; r < uiDstHeight; ++r) {
    D* row = pDst + static_cast<size_t>(r) * uiDstStride;
    // With W = 960 and a stride of 1921, column 1920 takes the value of column 1919. The
    // up-sampling of the row must therefore be finished before this runs.
    row[2 * uiSrcWidth] = row[2 * uiSrcWidth - 1];
  }
}

// Source rows per strip of the 4:2:0 up-sampling.
constexpr uint32_t UPSAMPLE_STRIP_ROWS = 16;

// Temp rows of the 4:2:0 up-sampling: W + 16 samples rounded up to a
// multiple of 8 (see upsample420Common).
uint64_t upsampleTempStride(uint32_t uiSrcWidth) {
  // A width of 960 gives 960 + 16 = 976 and a width of 961 gives 968 + 16 = 984. The sum is 64-bit
  // so that the callers can test the byte size before narrowing it.
  return ((static_cast<uint64_t>(uiSrcWidth) + 7) & ~uint64_t(7)) + 16;
}

// The vertical pass of the 4:2:0 up-sampling over source rows [first, end)
// into the temp rows, in the kernel family given.
template <typename S>
void upsample420VerticalPass(KernelFamily family, const S* pSrc, uint32_t columns, uint32_t uiSrcHeight,
                             uint32_t first, uint32_t end, uint32_t uiSrcStride, int32_t* temp, uint32_t stride,
                             const SampleConversion& conv) {
  // The family is taken as given, so the caller must pass one that the CPU can run. Whichever
  // kernel is chosen, source row r fills temp rows 2 * (r - first) and 2 * (r - first) + 1, so
  // each strip starts again at the top of the temp rows.
  if (family == KERNELS_AVX2) {
    upsample420VerticalAvx2(pSrc, columns, uiSrcHeight, first, end, uiSrcStride, temp, stride, conv);
  } else if (family == KERNELS_SSE41) {
    upsample420VerticalSse(pSrc, columns, uiSrcHeight, first, end, uiSrcStride, temp, stride, conv);
  } else {
    upsample420Vertical(pSrc, columns, uiSrcHeight, first, end, uiSrcStride, temp, stride, conv);
  }
}

// The horizontal pass: count temp rows into output rows.
template <typename D>
void upsample420HorizontalPass(KernelFamily family, const int32_t* temp, uint32_t columns, uint32_t stride, D* out,
                               uint32_t count, uint32_t uiDstStride, int32_t maxValue, int32_t msbShift) {
  // Must use temp rows that a vertical pass has already filled, replicated edge samples included,
  // because the filter reads one sample before and two after each column. The final clamp to
  // maxValue and the shift to the top bits happen here, not in the vertical pass.
  if (family == KERNELS_AVX2) {
    upsample420HorizontalAvx2(temp, columns, stride, out, count, uiDstStride, maxValue, msbShift);
  } else if (family == KERNELS_SSE41) {
    upsample420HorizontalSse(temp, columns, stride, out, count, uiDstStride, maxValue, msbShift);
  } else {
    upsample420Horizontal(temp, columns, stride, out, count, uiDstStride, maxValue, msbShift);
  }
}

}  // namespace

// Up-samples a whole 4:2:0 plane in two passes per strip: source rows are filtered vertically into
// 32-bit temp rows, two for each source row, and those are filtered horizontally into the output,
// two columns for each source column. The temp rows live in m_pTempBuffer, which belongs to the
// object and is overwritten by every strip, so two planes of one converter have to be done one
// after the other.
template <typename S, typename D>
void ColorConverter::upsample420Common(const S* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                       uint32_t uiSrcStride, D* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                       const SampleConversion& conv, int32_t maxValue, KernelFamily family) {
  // Zero height must leave here, as uiSrcHeight - 1 below would wrap.
  if (uiSrcWidth == 0 || uiSrcHeight == 0 || uiDstHeight == 0) {
    return;
  }
  // Temp rows of W + 16 samples rounded up to a multiple of 8; row 0 starts
  // 8 samples in, so every row has room for its replicated edge samples and
  // for vector loads just past either end. The plane goes through them a
  // strip of source rows at a time, so the temp rows stay in the cache
  // between the two passes.
  const uint64_t tempStride = upsampleTempStride(uiSrcWidth);
  // First source row of the last strip. For H = 540 it is 539 / 16 * 16 = 528, so the last strip
  // has 12 source rows; for H = 16 it is 0 and not 16, because of the subtraction.
  const uint32_t lastStripFirst = (uiSrcHeight - 1) / UPSAMPLE_STRIP_ROWS * UPSAMPLE_STRIP_ROWS;
  // The last strip also holds the output rows past the 2H computed ones.
  const uint64_t lastStripRows = std::max<uint64_t>(uiDstHeight, 2 * uint64_t(uiSrcHeight)) - 2 * lastStripFirst;
  // A full strip needs 32 temp rows, but the last one can need more when repeated rows are added.
  // H = 16 with 33 output rows gives max(32, 33) = 33, while H = 540 with 1081 output rows has a
  // last strip of 1081 - 1056 = 25 and stays at 32.
  const uint64_t rows = std::max<uint64_t>(2 * std::min(UPSAMPLE_STRIP_ROWS, uiSrcHeight), lastStripRows);
  const uint64_t bytes = rows * tempStride * sizeof(int32_t);
  // Planes whose temp rows would not all fit a 32-bit size are refused.
  const uint64_t planeBytes =
      std::max<uint64_t>(uiDstHeight, 2 * uint64_t(uiSrcHeight)) * tempStride * sizeof(int32_t);
  // The strip never needs more rows than the plane, so this test also makes the cast of bytes
  // lossless. When it fails, or the buffer cannot be had, the method returns before it has written
  // any output.
  if (planeBytes > UINT32_MAX || !ensureTempBuffer(static_cast<uint32_t>(bytes))) {
    return;
  }
  // The offset of 8 needs no extra bytes: the last row uses samples up to 8 + W + 1 of its stride,
  // and the stride is at least W + 16.
  int32_t* temp = reinterpret_cast<int32_t*>(m_pTempBuffer) + 8;
  const uint32_t stride = static_cast<uint32_t>(tempStride);
  // The second condition stops before strips whose output would lie wholly below the destination.
  // It also keeps uiDstHeight - outFirst from wrapping in the body.
  for (uint32_t first = 0; first < uiSrcHeight && 2 * uint64_t(first) < uiDstHeight; first += UPSAMPLE_STRIP_ROWS) {
    const uint32_t end = std::min(first + UPSAMPLE_STRIP_ROWS, uiSrcHeight);
    // The whole plane and its height go in, not just the strip, so the vertical filter can read
    // source rows above and below the strip. Passing a pointer to the strip's own rows would
    // replicate edges at every 16th source row and leave visible seams.
    upsample420VerticalPass(family, pSrc, uiSrcWidth, uiSrcHeight, first, end, uiSrcStride, temp, stride, conv);
    const uint64_t outFirst = 2 * uint64_t(first);
    const uint64_t computedRows = 2 * uint64_t(end - first);
    // Cuts off computed rows that the destination has no room for, when it is shorter than 2H.
    uint64_t outRows = std::min<uint64_t>(computedRows, uiDstHeight - outFirst);
    // Only the strip that reaches the bottom of the plane may add repeated rows; in an earlier
    // strip the last computed row is not the last of the picture.
    if (end == uiSrcHeight) {
      // Output rows past the 2H computed ones (an odd picture height) repeat
      // the last computed row.
      const int32_t* lastRow = temp + (computedRows - 1) * tempStride - 1;
      // With H = 540 and 1081 output rows the last strip has outFirst = 1056 and computedRows =
      // 24, so the loop runs once and copies temp row 23 into row 24. With an even picture height
      // it does not run at all.
      for (uint64_t r = computedRows; outFirst + r < uiDstHeight; ++r) {
        // Copies from sample -1 to sample W + 1, which is W + 3 samples: the row together with its
        // replicated edges. The horizontal pass can then treat the copy like any filtered row.
        std::memcpy(temp + r * tempStride - 1, lastRow, (static_cast<size_t>(uiSrcWidth) + 3) * sizeof(int32_t));
      }
      // Counts the repeated rows too, 25 in the example above, and is equally right when the
      // destination is shorter than 2H.
      outRows = uiDstHeight - outFirst;
    }
    D* out = pDst + outFirst * uiDstStride;
    const auto count = static_cast<uint32_t>(outRows);
    upsample420HorizontalPass(family, temp, uiSrcWidth, stride, out, count, uiDstStride, maxValue, conv.m_msbShift);
  }
}

namespace {

// Temp rows of the region up-sampling: as long as those of the whole plane,
// and as many as the source rows of one band give (two per source row).
uint64_t regionTempRows(uint32_t bandRows) { return 2 * (uint64_t(bandRows) / 2 + 2); }

}  // namespace

// Up-samples only the marked spans of a plane. The output rows are split into bands of m_bandRows,
// and each band has a list of column spans. Every span is filtered on its own through the same two
// passes as the full plane, with enough neighbouring source columns and rows to give the same
// samples. The caller must have sized m_pTempBuffer for a band and checked that the plane is
// 4:2:0, that neither source dimension is zero, and that m_bandRows is not zero.
template <typename S, typename D>
void ColorConverter::upsample420Region(const S* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                       uint32_t uiSrcStride, D* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                       const UpsampleRegion& region, const SampleConversion& conv,
                                       int32_t maxValue, KernelFamily family) {
  const uint32_t width = uiSrcWidth;
  const uint32_t height = uiSrcHeight;
  // The same test as in fillOddColumn; here the odd column counts as part of the picture, so spans
  // may reach it.
  const bool oddColumn = uiDstStride == 2 * static_cast<uint64_t>(width) + 1;
  const uint64_t outWidth = 2 * static_cast<uint64_t>(width) + (oddColumn ? 1 : 0);
  const uint64_t tempStride = upsampleTempStride(width);
  const auto stride = static_cast<uint32_t>(tempStride);
  int32_t* temp = reinterpret_cast<int32_t*>(m_pTempBuffer) + 8;
  // Always fills the temp rows from the top, whatever firstRow is. The plane's full height is
  // passed so that rows are clamped at the plane's edges and not at the band's.
  auto vertical = [&](const S* src, uint32_t columns, uint32_t firstRow, uint32_t rowEnd) {
    upsample420VerticalPass(family, src, columns, height, firstRow, rowEnd, uiSrcStride, temp, stride, conv);
  };
  auto horizontal = [&](const int32_t* rows, uint32_t columns, D* out, uint64_t count) {
    upsample420HorizontalPass(family, rows, columns, stride, out, static_cast<uint32_t>(count), uiDstStride, maxValue,
                              conv.m_msbShift);
  };
  const uint64_t computedRows = 2 * static_cast<uint64_t>(height);
  for (uint32_t b = 0; b < region.m_bandCount; ++b) {
    const uint64_t y0 = uint64_t(b) * region.m_bandRows;
    // Bands are in ascending order, so the first one below the picture ends the work.
    if (y0 >= uiDstHeight) {
      break;
    }
    const uint64_t y1 = std::min<uint64_t>(y0 + region.m_bandRows, uiDstHeight);
    // The source rows of the band's output rows; rows past the 2H computed
    // ones (an odd picture height) repeat the last computed one, the lower
    // row of source row H - 1.
    const auto r0 = static_cast<uint32_t>(std::min<uint64_t>(y0 / 2, height - 1));
    // Rounded up so that a band ending on an odd row still gets its source row. Output rows 5 to 9
    // have y0 = 5 and y1 = 10, hence r0 = 2 and r1 = 5: three source rows and six temp rows.
    const auto r1 = static_cast<uint32_t>(std::min<uint64_t>((y1 + 1) / 2, height));
    const uint64_t computedEnd = std::min(y1, computedRows);
    // The spans of all bands lie in one array, with those of band b from m_bandStarts[b] up to
    // m_bandStarts[b + 1]. The starts therefore need one entry more than there are bands.
    for (uint32_t k = region.m_bandStarts[b]; k < region.m_bandStarts[b + 1]; ++k) {
      const UpsampleSpan& span = region.m_spans[k];
      const uint64_t x1 = std::min<uint64_t>(span.m_end, outWidth);
      // Drops spans that are empty or begin to the right of the picture.
      if (span.m_begin >= x1) {
        continue;
      }
      // Output columns 2c and 2c + 1 come from temp columns c - 1 to c + 2,
      // each the vertical filter of its own source column: the span's
      // chroma columns and that reach are filtered, edges replicated only
      // where they are the plane's.
      const uint32_t c0 = std::min(span.m_begin / 2, width - 1);
      // Output is written in whole pairs, so a span from 5 to 8 gives c0 = 2 and c1 = 4 and writes
      // columns 4 to 7. The extra column gets the value the full up-sampling would give it.
      const auto c1 = static_cast<uint32_t>(std::min<uint64_t>((x1 + 1) / 2, width));
      uint32_t s0 = c0 > 0 ? c0 - 1 : 0;
      auto s1 = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(c1) + 2, width));
      // Whole vectors of columns where the plane has them: the extra ones
      // are filtered like the others and never read.
      const uint32_t vectorColumns = ((s1 - s0) + 7) & ~uint32_t(7);
      if (uint64_t(s0) + vectorColumns <= width) {
        s1 = s0 + vectorColumns;
      } else {
        // Near the right edge the window grows to the left instead. In a plane 20 wide, a reach of
        // 15 to 20 would end at 23, so the window becomes 12 to 20. A plane narrower than the
        // rounded count is taken whole.
        s1 = width;
        s0 = width > vectorColumns ? width - vectorColumns : 0;
      }
      vertical(pSrc + s0, s1 - s0, r0, r1);
      // Moves from the window's first column to the span's own. Sample -1 from here is then a real
      // neighbour, or the replicated edge when c0 is 0.
      const int32_t* columns = temp + (c0 - s0);
      D* out = pDst + 2 * size_t(c0);
      if (computedEnd > y0) {
        // When y0 is odd the band starts on the lower row of source row r0, so one temp row is
        // skipped: y0 = 5 with r0 = 2 gives an offset of 1.
        horizontal(columns + (y0 - 2 * uint64_t(r0)) * tempStride, c1 - c0, out + y0 * uiDstStride, computedEnd - y0);
      }
      const int32_t* lastRow = columns + (2 * uint64_t(height - 1 - r0) + 1) * tempStride;
      // Output rows below the computed ones are made one at a time from the same temp row. With H
      // = 540, 1081 output rows and bands of 16, the last band has y0 = 1072 and r0 = 536, so
      // lastRow is temp row 2 * 3 + 1 = 7, which is output row 1079, and it is run again for row
      // 1080.
      for (uint64_t y = std::max(y0, computedRows); y < y1; ++y) {
        horizontal(lastRow, c1 - c0, out + y * uiDstStride, 1);
      }
      // A span that reaches the odd column has c1 equal to the width, so column 2W - 1 has just
      // been written in all rows of the band and can be copied.
      if (oddColumn && x1 > 2 * uint64_t(width)) {
        for (uint64_t y = y0; y < y1; ++y) {
          D* row = pDst + y * uiDstStride;
          row[2 * size_t(width)] = row[2 * size_t(width) - 1];
        }
      }
    }
  }
}

// Region form of the 8-bit two-plane up-sampling, for 4:2:0 only. It returns false, with no output
// written, when the geometry does not fit or the temp buffer cannot be had, so the caller can tell
// that case from success. Both planes share the region, the strides and the temp buffer and run
// one after the other.
bool ColorConverter::upsampleChromaRegion(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth,
                                          uint32_t uiSrcHeight, uint32_t uiSrcStride, uint8_t* pDstCb,
                                          uint8_t* pDstCr, uint32_t uiDstHeight, uint32_t uiDstStride,
                                          const UpsampleRegion& region) {
  // An odd picture height passes, since 1081 >> 1 is 540. The stride must hold both output columns
  // of each source column, and the product is 64-bit so that it cannot wrap.
  if (uiSrcWidth == 0 || uiSrcHeight == 0 || uiSrcHeight != (uiDstHeight >> 1) ||
      uiDstStride < 2 * static_cast<uint64_t>(uiSrcWidth)) {
    return false;
  }
  // An empty region counts as done, not as a failure.
  if (region.m_bandCount == 0 || region.m_bandRows == 0) {
    return true;
  }
  // For bands of 16 rows and a width of 960 this is (20 * 976 + 8) * 4 = 78112 bytes. The 8
  // samples are the offset at which the first temp row starts.
  const uint64_t bytes = (regionTempRows(region.m_bandRows) * upsampleTempStride(uiSrcWidth) + 8) * sizeof(int32_t);
  if (bytes > UINT32_MAX || !ensureTempBuffer(static_cast<uint32_t>(bytes))) {
    return false;
  }
  const KernelFamily family = availableKernelFamily();
  upsample420Region(pSrcCb, uiSrcWidth, uiSrcHeight, uiSrcStride, pDstCb, uiDstHeight, uiDstStride, region,
                    noStep(0), 255, family);
  upsample420Region(pSrcCr, uiSrcWidth, uiSrcHeight, uiSrcStride, pDstCr, uiDstHeight, uiDstStride, region,
                    noStep(0), 255, family);
  return true;
}

#define BRLX_PLANE_PARAMS(SRC, DST)                                                                          \
  const SRC *pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride, DST *pDst, uint32_t uiDstHeight, \
      uint32_t uiDstStride
// Passes the arguments on by name, so any function that uses it must have been declared with
// BRLX_PLANE_PARAMS, and the two lists must keep the same order.
#define BRLX_PLANE_ARGS pSrc, uiSrcWidth, uiSrcHeight, uiSrcStride, pDst, uiDstHeight, uiDstStride
#define BRLX_NO_EXTRA
// The leading comma belongs to the macro, so that EXTRA can follow the plane parameters directly
// and can also be empty.
#define BRLX_EXTRA_BD , int32_t iSrcBd
#define BRLX_EXTRA_CONV , int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode

// One per-plane member in its five forms: 4:2:0 plain, SSE4.1 and AVX2,
// 4:2:2 plain and SSE4.1. CHECKS are the debug-configuration preconditions.
#define BRLX_PLANE_MEMBERS(BASE, SRC, DST, EXTRA, CHECKS, CONV, MAXV)                          \
  void ColorConverter::upsample420##BASE(BRLX_PLANE_PARAMS(SRC, DST) EXTRA) {                   \
    CHECKS;                                                                                      \
    upsample420Common(BRLX_PLANE_ARGS, CONV, MAXV, KERNELS_PLAIN);                               \
  }                                                                                              \
  void ColorConverter::upsample420##BASE##Sse(BRLX_PLANE_PARAMS(SRC, DST) EXTRA) {              \
    CHECKS;                                                                                      \
    upsample420Common(BRLX_PLANE_ARGS, CONV, MAXV, KERNELS_SSE41);                               \
  }                                                                                              \
  void ColorConverter::upsample420##BASE##Avx2(BRLX_PLANE_PARAMS(SRC, DST) EXTRA) {             \
    CHECKS;                                                                                      \
    upsample420Common(BRLX_PLANE_ARGS, CONV, MAXV, KERNELS_AVX2);                                \
  }                                                                                              \
  void ColorConverter::upsample422##BASE(BRLX_PLANE_PARAMS(SRC, DST) EXTRA) {                   \
    CHECKS;                                                                                      \
    run422(BRLX_PLANE_ARGS, CONV, MAXV, false);                                                  \
  }                                                                                              \
  void ColorConverter::upsample422##BASE##Sse(BRLX_PLANE_PARAMS(SRC, DST) EXTRA) {              \
    CHECKS;                                                                                      \
    run422(BRLX_PLANE_ARGS, CONV, MAXV, true);                                                   \
  }

#define BRLX_CHECK_STRIDE assert(uiDstStride >= uiSrcWidth * 2)
// A comma expression, so that several checks travel as one macro argument and form one statement.
// The cast keeps iSrcBd used when NDEBUG removes the asserts.
#define BRLX_CHECK_8BIT_DATA (BRLX_CHECK_STRIDE, assert(iSrcBd == 8), (void)iSrcBd)
#define BRLX_CHECK_TO_8BIT (BRLX_CHECK_STRIDE, assert(iDstBd <= 8), assert(uiBDC_Mode != BDC_INC))

// Each use defines five overloads, told apart by their sample types and trailing parameters. Forms
// with only iSrcBd are for 8-bit data, even in 16-bit storage, and clamp to 255; the SameDepth
// forms clamp to the maximum of iSrcBd instead. Forms with a mode clamp to the maximum of iDstBd,
// and those that write bytes limit it to 255 as well.
BRLX_PLANE_MEMBERS(Plane, uint8_t, uint8_t, BRLX_NO_EXTRA, BRLX_CHECK_STRIDE, noStep(0), 255)
BRLX_PLANE_MEMBERS(Plane, uint8_t, uint16_t, BRLX_EXTRA_BD, BRLX_CHECK_8BIT_DATA, noStep(0), 255)
BRLX_PLANE_MEMBERS(Plane, uint8_t, uint16_t, BRLX_EXTRA_CONV, BRLX_CHECK_STRIDE,
                   (chromaModeConversion(iSrcBd, iDstBd, uiBDC_Mode, false)), depthMaximum(iDstBd))
BRLX_PLANE_MEMBERS(Plane, uint16_t, uint16_t, BRLX_EXTRA_BD, BRLX_CHECK_8BIT_DATA, noStep(0), 255)
BRLX_PLANE_MEMBERS(Plane, uint16_t, uint16_t, BRLX_EXTRA_CONV, BRLX_CHECK_STRIDE,
                   (chromaModeConversion(iSrcBd, iDstBd, uiBDC_Mode, false)), depthMaximum(iDstBd))
BRLX_PLANE_MEMBERS(Plane, uint16_t, uint8_t, BRLX_EXTRA_CONV, BRLX_CHECK_TO_8BIT,
                   (chromaModeConversion(iSrcBd, iDstBd, uiBDC_Mode, false)),
                   std::min(depthMaximum(iDstBd), 255))
BRLX_PLANE_MEMBERS(PlaneMsb16, uint8_t, uint16_t, BRLX_EXTRA_BD, BRLX_CHECK_8BIT_DATA, noStep(msbShiftOf(iSrcBd)),
                   255)
BRLX_PLANE_MEMBERS(PlaneMsb16, uint8_t, uint16_t, BRLX_EXTRA_CONV, BRLX_CHECK_STRIDE,
                   (chromaModeConversion(iSrcBd, iDstBd, uiBDC_Mode, true)), depthMaximum(iDstBd))
BRLX_PLANE_MEMBERS(PlaneMsb16, uint16_t, uint16_t, BRLX_EXTRA_BD, BRLX_CHECK_8BIT_DATA,
                   noStep(msbShiftOf(iSrcBd)), 255)
BRLX_PLANE_MEMBERS(PlaneMsb16, uint16_t, uint16_t, BRLX_EXTRA_CONV, BRLX_CHECK_STRIDE,
                   (chromaModeConversion(iSrcBd, iDstBd, uiBDC_Mode, true)), depthMaximum(iDstBd))
BRLX_PLANE_MEMBERS(PlaneSameDepth, uint16_t, uint16_t, BRLX_EXTRA_BD, BRLX_CHECK_STRIDE, noStep(0),
                   depthMaximum(iSrcBd))
BRLX_PLANE_MEMBERS(PlaneSameDepthMsb16, uint16_t, uint16_t, BRLX_EXTRA_BD, BRLX_CHECK_STRIDE,
                   noStep(msbShiftOf(iSrcBd)), depthMaximum(iSrcBd))

#undef BRLX_PLANE_MEMBERS

// Two-plane dispatchers: the layout from the heights, the kernel family from
// the CPU (4:2:2 has no AVX2 form and runs SSE4.1 there), then Cb and Cr with
// the same geometry and mode.
#define BRLX_TWO_PLANE_PARAMS(SRC, DST)                                                                      \
  const SRC *pSrcCb, const SRC *pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride, \
      DST *pDstCb, DST *pDstCr, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, \
      uint32_t uiMsbAlignFlag
#define BRLX_RUN_BOTH_PLANES(KERNEL, ...)                                                                     \
  do {                                                                                                        \
    const bool is420 = uiSrcHeight == (uiDstHeight >> 1);                                                     \
    const uint8_t which = static_cast<uint8_t>((is420 ? 3 : 0) + availableKernelFamily());                    \
    for (int plane = 0; plane < 2; ++plane) {                                                                 \
      const auto* src = plane == 0 ? pSrcCb : pSrcCr;                                                         \
      auto* dst = plane == 0 ? pDstCb : pDstCr;                                                               \
      switch (which) {                                                                                        \
        case 0:                                                                                               \
          upsample422##KERNEL(src, uiSrcWidth, uiSrcHeight, uiSrcStride, dst, uiDstHeight, uiDstStride,       \
                              ##__VA_ARGS__);                                                                 \
          break;                                                                                              \
        case 1:                                                                                               \
        case 2:                                                                                               \
          upsample422##KERNEL##Sse(src, uiSrcWidth, uiSrcHeight, uiSrcStride, dst, uiDstHeight, uiDstStride, \
                                   ##__VA_ARGS__);                                                            \
          break;                                                                                              \
        case 3:                                                                                               \
          upsample420##KERNEL(src, uiSrcWidth, uiSrcHeight, uiSrcStride, dst, uiDstHeight, uiDstStride,       \
                              ##__VA_ARGS__);                                                                 \
          break;                                                                                              \
        case 4:                                                                                               \
          upsample420##KERNEL##Sse(src, uiSrcWidth, uiSrcHeight, uiSrcStride, dst, uiDstHeight, uiDstStride, \
                                   ##__VA_ARGS__);                                                            \
          break;                                                                                              \
        default:                                                                                              \
          upsample420##KERNEL##Avx2(src, uiSrcWidth, uiSrcHeight, uiSrcStride, dst, uiDstHeight,             \
                                    uiDstStride, ##__VA_ARGS__);                                              \
          break;                                                                                              \
      }                                                                                                       \
      fillOddColumn(dst, uiSrcWidth, uiDstHeight, uiDstStride);                                               \
    }                                                                                                         \
  } while (false)

void ColorConverter::upsampleChroma(BRLX_TWO_PLANE_PARAMS(uint8_t, uint8_t)) {
  // This pair of types has no conversion at all: the depths and the flag are only checked here and
  // then dropped, and the samples are clamped to 255.
  assert(iSrcBd - iDstBd <= 0);
  assert(uiMsbAlignFlag == 0);
  (void)iSrcBd;
  (void)iDstBd;
  (void)uiMsbAlignFlag;
  // With no further arguments this picks the overload without trailing parameters. Any source
  // height other than half the destination height is handled as 4:2:2. The switch relies on the
  // plain, SSE4.1 and AVX2 families having the values 0, 1 and 2.
  BRLX_RUN_BOTH_PLANES(Plane);
}

void ColorConverter::upsampleChroma(BRLX_TWO_PLANE_PARAMS(uint8_t, uint16_t)) {
  assert(iSrcBd - iDstBd <= 0 && "0");
  // As the depth must not shrink here, the mode is BDC_INC with the align flag set and BDC_NONE
  // without it.
  const uint32_t mode = chromaMode(iSrcBd, iDstBd, uiMsbAlignFlag, false);
  BRLX_RUN_BOTH_PLANES(Plane, iSrcBd, iDstBd, mode);
}

void ColorConverter::upsampleChroma(BRLX_TWO_PLANE_PARAMS(uint16_t, uint16_t)) {
  // Both directions are allowed: 10 to 8 bits gives BDC_DEC or BDC_CLIP by the flag, and 8 to 10
  // bits gives BDC_INC or BDC_NONE.
  const uint32_t mode = chromaMode(iSrcBd, iDstBd, uiMsbAlignFlag, false);
  BRLX_RUN_BOTH_PLANES(Plane, iSrcBd, iDstBd, mode);
}

void ColorConverter::upsampleChroma(BRLX_TWO_PLANE_PARAMS(uint16_t, uint8_t)) {
  // The align flag is accepted only together with a real loss of bits, for instance 10 to 8.
  assert(!(iSrcBd - iDstBd <= 0 && uiMsbAlignFlag == 1) && "0");
  const uint32_t mode = chromaMode(iSrcBd, iDstBd, uiMsbAlignFlag, true);
  BRLX_RUN_BOTH_PLANES(Plane, iSrcBd, iDstBd, mode);
}

void ColorConverter::upsampleChromaMsb16(BRLX_TWO_PLANE_PARAMS(uint8_t, uint16_t)) {
  // Same choice of mode as upsampleChroma; only the PlaneMsb16 members differ, which pass true as
  // the last argument of chromaModeConversion.
  const uint32_t mode = chromaMode(iSrcBd, iDstBd, uiMsbAlignFlag, false);
  BRLX_RUN_BOTH_PLANES(PlaneMsb16, iSrcBd, iDstBd, mode);
}

void ColorConverter::upsampleChromaMsb16(BRLX_TWO_PLANE_PARAMS(uint16_t, uint16_t)) {
  const uint32_t mode = chromaMode(iSrcBd, iDstBd, uiMsbAlignFlag, false);
  BRLX_RUN_BOTH_PLANES(PlaneMsb16, iSrcBd, iDstBd, mode);
}

#undef BRLX_RUN_BOTH_PLANES

// Single-plane dispatchers.
#define BRLX_RUN_ONE_PLANE(KERNEL, ...)                                                                     \
  do {                                                                                                      \
    const bool is420 = uiSrcHeight == (uiDstHeight >> 1);                                                   \
    const KernelFamily family = availableKernelFamily();                                                    \
    if (family == KERNELS_AVX2 && is420) {                                                                  \
      upsample420##KERNEL##Avx2(BRLX_PLANE_ARGS, ##__VA_ARGS__);                                            \
    } else if (family != KERNELS_PLAIN) {                                                                   \
      if (is420) {                                                                                          \
        upsample420##KERNEL##Sse(BRLX_PLANE_ARGS, ##__VA_ARGS__);                                           \
      } else {                                                                                              \
        upsample422##KERNEL##Sse(BRLX_PLANE_ARGS, ##__VA_ARGS__);                                           \
      }                                                                                                     \
    } else if (is420) {                                                                                     \
      upsample420##KERNEL(BRLX_PLANE_ARGS, ##__VA_ARGS__);                                                  \
    } else {                                                                                                \
      upsample422##KERNEL(BRLX_PLANE_ARGS, ##__VA_ARGS__);                                                  \
    }                                                                                                       \
    fillOddColumn(pDst, uiSrcWidth, uiDstHeight, uiDstStride);                                              \
  } while (false)

// The bit depth has no effect on this overload: samples go from bytes to bytes with a maximum of
// 255 and no shift.
void ColorConverter::upsampleChromaPlane(BRLX_PLANE_PARAMS(uint8_t, uint8_t), int32_t iSrcBd) {
  (void)iSrcBd;
  BRLX_RUN_ONE_PLANE(Plane);
}

void ColorConverter::upsampleChromaPlane(BRLX_PLANE_PARAMS(uint8_t, uint16_t), int32_t iSrcBd) {
  // Passing iSrcBd alone selects the form for 8-bit data in 16-bit storage, which asserts a depth
  // of 8 and clamps to 255. No mode is worked out, as nothing is converted.
  BRLX_RUN_ONE_PLANE(Plane, iSrcBd);
}

void ColorConverter::upsampleChromaPlane(BRLX_PLANE_PARAMS(uint16_t, uint16_t), int32_t iSrcBd) {
  BRLX_RUN_ONE_PLANE(Plane, iSrcBd);
}

// For 16-bit storage at any depth: the clamp is the maximum of iSrcBd, where upsampleChromaPlane
// would cut everything to 255.
void ColorConverter::upsampleChromaPlaneSameDepth(BRLX_PLANE_PARAMS(uint16_t, uint16_t), int32_t iSrcBd) {
  BRLX_RUN_ONE_PLANE(PlaneSameDepth, iSrcBd);
}

}  // namespace pcc
