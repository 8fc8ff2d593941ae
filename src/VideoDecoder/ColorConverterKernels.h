#pragma once

// The kernels behind ColorConverter: free functions in a plain and a
// vectorised (SSE4.1) form with the same arguments and the same results, and
// for the hottest ones a third (AVX2) form. The vectorised ones live in
// *Sse.cpp and *Avx2.cpp files, the only sources built for SSE4.1 and AVX2;
// this header holds declarations and plain data only, so no code is shared
// between the kinds of translation unit. Callers run an Sse kernel only when
// isSse4Available() holds, an Avx2 kernel only when isAvx2Available() holds.

#include <cstdint>

namespace pcc {

// What happens to every source sample before it is stored or filtered.
enum SampleStep : uint32_t {
  STEP_NONE = 0,
  STEP_CLIP = 1,         // min(s, arg)
  STEP_SHIFT_RIGHT = 2,  // s >> arg
  STEP_SHIFT_LEFT = 3,   // s << arg
};

// One call's sample conversion, decided once before the loops. Shift counts
// lie in [0, 16].
struct SampleConversion {
  SampleStep m_step = STEP_NONE;
  int32_t m_arg = 0;       // shift count or clip maximum
  int32_t m_msbShift = 0;  // extra left shift of the stored result (16-bit output)
};

// The plane-copy rule: bitDepthDiff > 0 shifts right (flag 1) or clips,
// otherwise shifts left (flag 1) or keeps the sample; msb adds the left shift
// 16 - iDstBd. Depths are bounded so that no shift count leaves [0, 16].
SampleConversion planeCopyConversion(int32_t iSrcBd, int32_t iDstBd, int32_t uiMsbAlignFlag, bool msb);

// The sample step of the converting chroma up-samplers for a mode:
// BDC_CLIP clips to 2^iDstBd - 1; every other mode rescales by the depth
// difference (left shift when iDstBd is larger, right shift when smaller),
// so no mode ever shifts by a negative count. msb adds the left shift
// 16 - iDstBd.
SampleConversion chromaModeConversion(int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode, bool msb);

// 2^bd - 1 for bd bounded to [0, 16].
int32_t depthMaximum(int32_t bd);

// Plane copies. 8-bit destinations saturate at 255.
void convertBitDepthPlain(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthPlain(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthPlain(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthPlain(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthSse(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthSse(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthSse(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthSse(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthAvx2(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                         uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthAvx2(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                         uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthAvx2(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                         uint32_t dstStride, const SampleConversion& conv);
void convertBitDepthAvx2(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                         uint32_t dstStride, const SampleConversion& conv);

// Chroma replication: the plane-copy rule, each converted sample written
// twice along the row (2 * width destination samples per row); with
// doubleRows source row y fills destination rows 2y and 2y + 1.
void replicateChromaPlain(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv, bool doubleRows);
void replicateChromaPlain(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv, bool doubleRows);
void replicateChromaPlain(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv, bool doubleRows);
void replicateChromaPlain(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                          uint32_t dstStride, const SampleConversion& conv, bool doubleRows);
void replicateChromaSse(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv, bool doubleRows);
void replicateChromaSse(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv, bool doubleRows);
void replicateChromaSse(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint16_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv, bool doubleRows);
void replicateChromaSse(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride, const SampleConversion& conv, bool doubleRows);

// Chroma down-sampling of one plane into rows destination rows of width / 2
// samples (an odd last sample is left out): 4:2:0 takes the rounded mean of
// each 2x2 block of source rows 2r and 2r + 1, 4:2:2 the rounded mean of each
// pair of row r. 8-bit destinations saturate at 255.
void downsample420Plain(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride);
void downsample420Plain(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                        uint32_t dstStride);
void downsample420Plain(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride);
void downsample422Plain(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride);
void downsample422Plain(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                        uint32_t dstStride);
void downsample422Plain(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                        uint32_t dstStride);
void downsample420Sse(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                      uint32_t dstStride);
void downsample420Sse(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                      uint32_t dstStride);
void downsample420Sse(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                      uint32_t dstStride);
void downsample422Sse(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                      uint32_t dstStride);
void downsample422Sse(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                      uint32_t dstStride);
void downsample422Sse(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                      uint32_t dstStride);

// Fixed-point BT.709 coefficient store, built at compile time.
constexpr int32_t COLOR_CONV_SHIFT[4] = {14, 13, 15, 14};
constexpr int32_t COLOR_CONV_PRECISION[4] = {1 << 14, 1 << 13, 1 << 15, 1 << 14};

// trunc(c * precision + 0.5) for a positive coefficient c.
consteval int32_t fixedPointCoefficient(double c, int32_t precision) {
  return static_cast<int32_t>(c * precision + 0.5);
}

// Rows: Cr to R' (added), Cb to G' (subtracted), Cr to G' (subtracted), Cb to
// B' (added); columns: precision index 0 and 1.
constexpr int32_t YCBCR_TO_RGB_709[4][2] = {
    {fixedPointCoefficient(1.5748, COLOR_CONV_PRECISION[0]), fixedPointCoefficient(1.5748, COLOR_CONV_PRECISION[1])},
    {fixedPointCoefficient(0.187324, COLOR_CONV_PRECISION[0]),
     fixedPointCoefficient(0.187324, COLOR_CONV_PRECISION[1])},
    {fixedPointCoefficient(0.468124, COLOR_CONV_PRECISION[0]),
     fixedPointCoefficient(0.468124, COLOR_CONV_PRECISION[1])},
    {fixedPointCoefficient(1.8556, COLOR_CONV_PRECISION[0]), fixedPointCoefficient(1.8556, COLOR_CONV_PRECISION[1])},
};

// Per precision index, three constants of eight 16-bit lanes that multiply a
// (Cb, Cr) lane pair, Cb in the lower lane: R' (0, row 0), G' (-row 1,
// -row 2), B' (row 3, 0).
struct YCbCrToRgbSseConstants {
  alignas(16) int16_t m_r[8];
  alignas(16) int16_t m_g[8];
  alignas(16) int16_t m_b[8];
};

consteval YCbCrToRgbSseConstants makeYCbCrToRgbSseConstants(int idx) {
  YCbCrToRgbSseConstants c{};
  for (int i = 0; i < 4; ++i) {
    c.m_r[2 * i] = 0;
    c.m_r[2 * i + 1] = static_cast<int16_t>(YCBCR_TO_RGB_709[0][idx]);
    c.m_g[2 * i] = static_cast<int16_t>(-YCBCR_TO_RGB_709[1][idx]);
    c.m_g[2 * i + 1] = static_cast<int16_t>(-YCBCR_TO_RGB_709[2][idx]);
    c.m_b[2 * i] = static_cast<int16_t>(YCBCR_TO_RGB_709[3][idx]);
    c.m_b[2 * i + 1] = 0;
  }
  return c;
}

constexpr YCbCrToRgbSseConstants YCBCR_TO_RGB_709_SSE[2] = {makeYCbCrToRgbSseConstants(0),
                                                            makeYCbCrToRgbSseConstants(1)};

// Byte shuffles of the vectorised Y'CbCr to R'G'B' kernels between packed
// triples and 16-bit lanes of one component, per 16-byte piece.
constexpr int8_t SHUFFLE_ZERO_LANE = -128;  // a shuffle index that yields 0

struct ShuffleMask {
  alignas(16) int8_t m_bytes[16];
};

// Gathers component comp of 8 packed triples of sampleBytes-byte samples
// into eight 16-bit lanes, from the chunk-th 16-byte piece of the source.
consteval ShuffleMask gatherMask(int comp, int chunk, int sampleBytes) {
  ShuffleMask m{};
  for (int lane = 0; lane < 8; ++lane) {
    const int offset = (3 * lane + comp) * sampleBytes;
    const bool here = offset / 16 == chunk;
    m.m_bytes[2 * lane] = here ? static_cast<int8_t>(offset % 16) : SHUFFLE_ZERO_LANE;
    m.m_bytes[2 * lane + 1] = here && sampleBytes == 2 ? static_cast<int8_t>(offset % 16 + 1) : SHUFFLE_ZERO_LANE;
  }
  return m;
}

// Places the lanes of component comp (16-bit lanes, or bytes for 8-bit
// output) into the chunk-th 16-byte piece of 8 packed triples.
consteval ShuffleMask scatterMask(int comp, int chunk, int sampleBytes) {
  ShuffleMask m{};
  for (int byte = 0; byte < 16; ++byte) {
    const int k = (chunk * 16 + byte) / sampleBytes;  // output sample
    const int part = (chunk * 16 + byte) % sampleBytes;
    m.m_bytes[byte] = k % 3 == comp ? static_cast<int8_t>((k / 3) * sampleBytes + part) : SHUFFLE_ZERO_LANE;
  }
  return m;
}

template <int SAMPLE_BYTES>
struct GatherTable {
  ShuffleMask m_masks[3][3];  // [component][chunk]
};

// Every [component][piece] mask of one kind: scatterMask, else gatherMask.
template <int SAMPLE_BYTES, bool SCATTER>
consteval GatherTable<SAMPLE_BYTES> makeShuffleTable() {
  GatherTable<SAMPLE_BYTES> t{};
  for (int c = 0; c < 3; ++c) {
    for (int k = 0; k < 3; ++k) {
      t.m_masks[c][k] = SCATTER ? scatterMask(c, k, SAMPLE_BYTES) : gatherMask(c, k, SAMPLE_BYTES);
    }
  }
  return t;
}

inline constexpr GatherTable<1> GATHER8 = makeShuffleTable<1, false>();
inline constexpr GatherTable<2> GATHER16 = makeShuffleTable<2, false>();
inline constexpr GatherTable<1> SCATTER8 = makeShuffleTable<1, true>();
inline constexpr GatherTable<2> SCATTER16 = makeShuffleTable<2, true>();

// One pixel: Y', Cb, Cr to R', G', B' with the extra right shift d, the
// clamp maximum, the chroma offset and the precision index (0 or 1).
void convertPixelYCbCrToRgb(int32_t y, int32_t cb, int32_t cr, int32_t d, uint16_t maxValue, int32_t offset,
                            int32_t idx, int16_t& r, int16_t& g, int16_t& b);

// The per-call values of a Y'CbCr to R'G'B' form: extra shift d, clamp
// maximum, chroma offset and precision index; depths are bounded to the
// form's sample widths.
struct RgbCallSetup {
  int32_t m_d;
  uint16_t m_max;
  int32_t m_offset;
  int32_t m_idx;
};
RgbCallSetup rgbSetup(int32_t iSrcBd, int32_t iDstBd, bool sixteenBitSource, bool eightBitDestination);

void convertYCbCrToRgbPlain(const uint8_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd);
void convertYCbCrToRgbPlain(const uint16_t* pSrcPixels, int32_t iNumPixels, uint16_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd);
void convertYCbCrToRgbPlain(const uint16_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                            int32_t iDstBd);
void convertYCbCrToRgbSse(const uint8_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                          int32_t iDstBd);
void convertYCbCrToRgbSse(const uint16_t* pSrcPixels, int32_t iNumPixels, uint16_t* pDstPixels, int32_t iSrcBd,
                          int32_t iDstBd);
void convertYCbCrToRgbSse(const uint16_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                          int32_t iDstBd);
void convertYCbCrToRgbAvx2(const uint8_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                           int32_t iDstBd);
void convertYCbCrToRgbAvx2(const uint16_t* pSrcPixels, int32_t iNumPixels, uint16_t* pDstPixels, int32_t iSrcBd,
                           int32_t iDstBd);
void convertYCbCrToRgbAvx2(const uint16_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                           int32_t iDstBd);

// R'G'B' to Y'CbCr coefficient magnitudes at precision 2^15 (column 0) and
// 2^14 (column 1): R', G', B' to Y' (added); R', G' to Cb (subtracted), B' to
// Cb (added); R' to Cr (added, a copy of the row before), G', B' to Cr
// (subtracted).
constexpr int32_t RGB_TO_YCBCR_709[9][2] = {
    {fixedPointCoefficient(0.2126, COLOR_CONV_PRECISION[2]), fixedPointCoefficient(0.2126, COLOR_CONV_PRECISION[3])},
    {fixedPointCoefficient(0.7152, COLOR_CONV_PRECISION[2]), fixedPointCoefficient(0.7152, COLOR_CONV_PRECISION[3])},
    {fixedPointCoefficient(0.0722, COLOR_CONV_PRECISION[2]), fixedPointCoefficient(0.0722, COLOR_CONV_PRECISION[3])},
    {fixedPointCoefficient(0.114572, COLOR_CONV_PRECISION[2]),
     fixedPointCoefficient(0.114572, COLOR_CONV_PRECISION[3])},
    {fixedPointCoefficient(0.385428, COLOR_CONV_PRECISION[2]),
     fixedPointCoefficient(0.385428, COLOR_CONV_PRECISION[3])},
    {fixedPointCoefficient(0.5, COLOR_CONV_PRECISION[2]), fixedPointCoefficient(0.5, COLOR_CONV_PRECISION[3])},
    {fixedPointCoefficient(0.5, COLOR_CONV_PRECISION[2]), fixedPointCoefficient(0.5, COLOR_CONV_PRECISION[3])},
    {fixedPointCoefficient(0.454153, COLOR_CONV_PRECISION[2]),
     fixedPointCoefficient(0.454153, COLOR_CONV_PRECISION[3])},
    {fixedPointCoefficient(0.045847, COLOR_CONV_PRECISION[2]),
     fixedPointCoefficient(0.045847, COLOR_CONV_PRECISION[3])},
};

// Per precision index, six constants of eight 16-bit lanes: three multiply
// (R', 0) lane pairs into Y', Cb, Cr, three multiply (G', B') pairs.
struct RgbToYCbCrSseConstants {
  alignas(16) int16_t m_rY[8];
  alignas(16) int16_t m_rCb[8];
  alignas(16) int16_t m_rCr[8];
  alignas(16) int16_t m_gbY[8];
  alignas(16) int16_t m_gbCb[8];
  alignas(16) int16_t m_gbCr[8];
};

consteval RgbToYCbCrSseConstants makeRgbToYCbCrSseConstants(int idx) {
  RgbToYCbCrSseConstants c{};
  auto row = [idx](int k) { return static_cast<int16_t>(RGB_TO_YCBCR_709[k][idx]); };
  for (int i = 0; i < 4; ++i) {
    c.m_rY[2 * i] = row(0);
    c.m_rCb[2 * i] = static_cast<int16_t>(-row(3));
    c.m_rCr[2 * i] = row(6);
    c.m_rY[2 * i + 1] = c.m_rCb[2 * i + 1] = c.m_rCr[2 * i + 1] = 0;
    c.m_gbY[2 * i] = row(1);
    c.m_gbY[2 * i + 1] = row(2);
    c.m_gbCb[2 * i] = static_cast<int16_t>(-row(4));
    c.m_gbCb[2 * i + 1] = row(5);
    c.m_gbCr[2 * i] = static_cast<int16_t>(-row(7));
    c.m_gbCr[2 * i + 1] = static_cast<int16_t>(-row(8));
  }
  return c;
}

constexpr RgbToYCbCrSseConstants RGB_TO_YCBCR_709_SSE[2] = {makeRgbToYCbCrSseConstants(0),
                                                            makeRgbToYCbCrSseConstants(1)};

// One sample position: R', G', B' to Y', Cb, Cr with the extra right shift
// d, the clamp maximum, the chroma offset (before scaling) and the
// precision index (0 or 1).
void convertPixelRgbToYCbCr(int32_t r, int32_t g, int32_t b, int32_t d, uint16_t maxValue, int32_t offset,
                            int32_t idx, int16_t& y, int16_t& u, int16_t& v);

// The per-call values of an R'G'B' to Y'CbCr form (both kernels use them).
RgbCallSetup rgbToYCbCrSetup(int32_t iSrcBd, int32_t iDstBd, bool sixteenBitSource, bool eightBitDestination);

// Three source planes R', G', B' to three destination planes Y', Cb, Cr.
void convertRgbToYCbCrPlain(const uint8_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                            uint8_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd);
void convertRgbToYCbCrPlain(const uint16_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                            uint16_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd);
void convertRgbToYCbCrPlain(const uint16_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                            uint8_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd);
void convertRgbToYCbCrSse(const uint8_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                          uint8_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd);
void convertRgbToYCbCrSse(const uint16_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                          uint16_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd);
void convertRgbToYCbCrSse(const uint16_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                          uint8_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd);

// Chroma up-sampling kernels. Stepped samples are bounded to 16 bits, so the
// filter sums never leave 32 bits; 8-bit outputs saturate at 255.
//
// 4:2:0 up-sampling passes over 32-bit temp rows. Temp row r starts at
// pTemp + r * tempStride; tempStride is a multiple of 8 and at least W + 16,
// and pTemp is 8 samples into the scratch buffer, so samples -1, W and W + 1
// of every row exist. The vertical pass writes temp rows 0 to
// 2 (rowEnd - firstRow) - 1 (with their replicated edge samples) from source
// rows firstRow to rowEnd - 1 of the H rows, clamping row indices at both
// ends of the plane; the horizontal pass turns temp rows 0 to rows - 1
// into destination rows of 2W samples, clamped to [0, maxValue] and shifted
// left by msbShift.
void upsample420Vertical(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride, int32_t* pTemp, uint32_t tempStride, const SampleConversion& conv);
void upsample420Vertical(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                         uint32_t srcStride, int32_t* pTemp, uint32_t tempStride, const SampleConversion& conv);
void upsample420VerticalSse(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                            uint32_t srcStride, int32_t* pTemp, uint32_t tempStride, const SampleConversion& conv);
void upsample420VerticalSse(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow, uint32_t rowEnd,
                            uint32_t srcStride, int32_t* pTemp, uint32_t tempStride, const SampleConversion& conv);
void upsample420VerticalAvx2(const uint8_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow,
                             uint32_t rowEnd, uint32_t srcStride, int32_t* pTemp, uint32_t tempStride,
                             const SampleConversion& conv);
void upsample420VerticalAvx2(const uint16_t* pSrc, uint32_t width, uint32_t height, uint32_t firstRow,
                             uint32_t rowEnd, uint32_t srcStride, int32_t* pTemp, uint32_t tempStride,
                             const SampleConversion& conv);
void upsample420Horizontal(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint8_t* pDst, uint32_t rows,
                           uint32_t dstStride, int32_t maxValue, int32_t msbShift);
void upsample420Horizontal(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint16_t* pDst,
                           uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift);
void upsample420HorizontalSse(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint8_t* pDst,
                              uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift);
void upsample420HorizontalSse(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint16_t* pDst,
                              uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift);
void upsample420HorizontalAvx2(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint8_t* pDst,
                               uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift);
void upsample420HorizontalAvx2(const int32_t* pTemp, uint32_t width, uint32_t tempStride, uint16_t* pDst,
                               uint32_t rows, uint32_t dstStride, int32_t maxValue, int32_t msbShift);

// 4:2:2 up-sampling of rows source rows: column 2j the stepped sample j,
// column 2j + 1 the half-sample filter clamped to [0, maxValue]; both shifted
// left by msbShift.
void upsample422Plain(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                      uint32_t dstStride, const SampleConversion& conv, int32_t maxValue);
void upsample422Plain(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                      uint32_t dstStride, const SampleConversion& conv, int32_t maxValue);
void upsample422Plain(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                      uint32_t dstStride, const SampleConversion& conv, int32_t maxValue);
void upsample422Plain(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                      uint32_t dstStride, const SampleConversion& conv, int32_t maxValue);
void upsample422Sse(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                    uint32_t dstStride, const SampleConversion& conv, int32_t maxValue);
void upsample422Sse(const uint8_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                    uint32_t dstStride, const SampleConversion& conv, int32_t maxValue);
void upsample422Sse(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint16_t* pDst,
                    uint32_t dstStride, const SampleConversion& conv, int32_t maxValue);
void upsample422Sse(const uint16_t* pSrc, uint32_t width, uint32_t rows, uint32_t srcStride, uint8_t* pDst,
                    uint32_t dstStride, const SampleConversion& conv, int32_t maxValue);

}  // namespace pcc
