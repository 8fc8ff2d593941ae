#pragma once

#include <cstdint>

#include "Platform/CpuFeatures.h"

namespace pcc {

struct SampleConversion;

// What a converting chroma up-sampling kernel does to every source sample
// before it enters the filter.
enum BitDepthConversionMode : uint32_t {
  BDC_INC = 0,   // s << (iDstBd - iSrcBd)
  BDC_CLIP = 1,  // min(s, 2^iDstBd - 1)
  BDC_DEC = 2,   // s >> (iSrcBd - iDstBd)
  BDC_NONE = 3,  // s unchanged (equal depths)
};

// The kernel family a call runs.
enum KernelFamily : uint32_t {
  KERNELS_PLAIN = 0,
  KERNELS_SSE41 = 1,
  KERNELS_AVX2 = 2,
};

// The widest family the process-wide CPU feature word allows (a read of the
// word, filled when the library loads).
inline KernelFamily availableKernelFamily() {
  if (isAvx2Available()) {
    return KERNELS_AVX2;
  }
  return isSse4Available() ? KERNELS_SSE41 : KERNELS_PLAIN;
}

// Four signed taps applied to four consecutive samples (or rows).
struct FourTapFilter {
  int16_t m_taps[4];
};

// The interpolation filters of the chroma up-samplers:
// 0 whole sample, 1 quarter sample, 2 half sample, 3 three-quarter sample.
extern const FourTapFilter FOUR_TAP_FILTERS[4];

// Output columns [m_begin, m_end) of a band of rows.
struct UpsampleSpan {
  uint32_t m_begin = 0;
  uint32_t m_end = 0;
};

// Parts of a pair of up-sampled planes: the output rows in bands of
// m_bandRows rows (band b rows b * m_bandRows to (b + 1) * m_bandRows - 1),
// each with its column spans, m_spans[m_bandStarts[b]] up to
// m_spans[m_bandStarts[b + 1]] (m_bandCount + 1 entries). Spans of a band may
// come in any order and overlap; rows and columns past the planes are left
// out.
struct UpsampleRegion {
  uint32_t m_bandRows = 0;
  uint32_t m_bandCount = 0;
  const uint32_t* m_bandStarts = nullptr;
  const UpsampleSpan* m_spans = nullptr;
};

// Picture-sample converter: bit-depth conversion of planes, chroma
// up-sampling and down-sampling, Y'CbCr / R'G'B' conversion. Every operation
// has a plain and a vectorised (SSE4.1) kernel with the same results, the
// plane copy and the 4:2:0 up-sampling also an AVX2 one, and picks one at
// each call from the process-wide CPU feature word.
//
// Planes are a pointer to the first sample; widths, heights and strides count
// samples. Samples are right-aligned at their bit depth, except in the output
// of operations whose name ends in Msb16, which hold each value at the top of
// the 16-bit word. uiMsbAlignFlag counts as set only when it equals 1.
//
// A converter owns a scratch buffer (4:2:0 up-sampling): one thread uses a
// converter at a time.
class ColorConverter {
 public:
  ColorConverter();
  ~ColorConverter();
  ColorConverter(const ColorConverter&) = delete;
  ColorConverter& operator=(const ColorConverter&) = delete;

  // Makes the scratch buffer hold at least bytes bytes (16-byte aligned). The
  // buffer only grows; its contents are not kept when it grows.
  bool ensureTempBuffer(uint32_t bytes);
  const int16_t* getTempBuffer() const { return m_pTempBuffer; }
  uint32_t getTempBufferSize() const { return m_tempBufferSize; }

  // Plane copy with bit-depth conversion; the destination has the source's
  // width and height. With bitDepthDiff = iSrcBd - iDstBd a sample s becomes
  // s >> bitDepthDiff (diff > 0, flag 1), min(s, 2^iDstBd - 1) (diff > 0),
  // s << -bitDepthDiff (diff <= 0, flag 1) or s. The Msb16 forms shift that
  // result left by 16 - iDstBd. 8-bit destinations saturate at 255.
  void convertBitDepth(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                       uint8_t* pDst, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, int32_t uiMsbAlignFlag);
  void convertBitDepth(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                       uint16_t* pDst, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, int32_t uiMsbAlignFlag);
  void convertBitDepth(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                       uint16_t* pDst, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, int32_t uiMsbAlignFlag);
  void convertBitDepth(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                       uint8_t* pDst, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, int32_t uiMsbAlignFlag);
  void convertBitDepthMsb16(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                            uint16_t* pDst, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                            int32_t uiMsbAlignFlag);
  void convertBitDepthMsb16(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                            uint16_t* pDst, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                            int32_t uiMsbAlignFlag);

  // Packed Y'CbCr triples to packed R'G'B' triples, BT.709 full range, fixed
  // point. uiMode 0 is the only defined mode; any other writes nothing.
  void convertYCbCrToRgb(const uint8_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                         int32_t iDstBd, uint32_t uiMode);
  void convertYCbCrToRgb(const uint16_t* pSrcPixels, int32_t iNumPixels, uint16_t* pDstPixels, int32_t iSrcBd,
                         int32_t iDstBd, uint32_t uiMode);
  void convertYCbCrToRgb(const uint16_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                         int32_t iDstBd, uint32_t uiMode);

  // Three R'G'B' planes to three Y'CbCr planes (same width and height),
  // BT.709 full range, fixed point; uiMode 0 only.
  void convertRgbToYCbCr(const uint8_t* const pSrc[3], uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                         uint32_t uiSrcStride, uint8_t* const pDst[3], uint32_t uiDstStride, int32_t iSrcBd,
                         int32_t iDstBd, uint32_t uiMode);
  void convertRgbToYCbCr(const uint16_t* const pSrc[3], uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                         uint32_t uiSrcStride, uint16_t* const pDst[3], uint32_t uiDstStride, int32_t iSrcBd,
                         int32_t iDstBd, uint32_t uiMode);
  void convertRgbToYCbCr(const uint16_t* const pSrc[3], uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                         uint32_t uiSrcStride, uint8_t* const pDst[3], uint32_t uiDstStride, int32_t iSrcBd,
                         int32_t iDstBd, uint32_t uiMode);

  // Filtered chroma up-sampling of a Cb/Cr pair to full resolution: 4:2:0
  // when uiSrcHeight == uiDstHeight >> 1, else 4:2:2 (one source row per
  // destination row). Each destination row receives 2 * uiSrcWidth samples;
  // a destination stride of exactly 2 * uiSrcWidth + 1 (an odd picture width)
  // also gets its last column, repeated from the one before.
  void upsampleChroma(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                      uint32_t uiSrcStride, uint8_t* pDstCb, uint8_t* pDstCr, uint32_t uiDstHeight,
                      uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag);
  void upsampleChroma(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                      uint32_t uiSrcStride, uint16_t* pDstCb, uint16_t* pDstCr, uint32_t uiDstHeight,
                      uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag);
  void upsampleChroma(const uint16_t* pSrcCb, const uint16_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                      uint32_t uiSrcStride, uint16_t* pDstCb, uint16_t* pDstCr, uint32_t uiDstHeight,
                      uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag);
  void upsampleChroma(const uint16_t* pSrcCb, const uint16_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                      uint32_t uiSrcStride, uint8_t* pDstCb, uint8_t* pDstCr, uint32_t uiDstHeight,
                      uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag);
  void upsampleChromaMsb16(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                           uint32_t uiSrcStride, uint16_t* pDstCb, uint16_t* pDstCr, uint32_t uiDstHeight,
                           uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag);
  void upsampleChromaMsb16(const uint16_t* pSrcCb, const uint16_t* pSrcCr, uint32_t uiSrcWidth,
                           uint32_t uiSrcHeight, uint32_t uiSrcStride, uint16_t* pDstCb, uint16_t* pDstCr,
                           uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                           uint32_t uiMsbAlignFlag);
  // The 8-bit 4:2:0 form of upsampleChroma (same depth, no conversion)
  // restricted to a region: every output sample inside it gets the value the
  // whole planes get there (an odd width's last column included), and no
  // sample outside it is written. The region's spans count in whole pairs of
  // columns: both columns of every chroma column that a column of a span
  // falls on (the last column of an odd width falls on the last one). False,
  // with nothing written, for any other layout (uiSrcHeight !=
  // uiDstHeight >> 1, a stride below 2 * uiSrcWidth) and when the scratch
  // buffer cannot be had.
  bool upsampleChromaRegion(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                            uint32_t uiSrcStride, uint8_t* pDstCb, uint8_t* pDstCr, uint32_t uiDstHeight,
                            uint32_t uiDstStride, const UpsampleRegion& region);
  // One plane, no bit-depth conversion (the 16-bit forms hold 8-bit values,
  // iSrcBd 8; the same-depth form any depth).
  void upsampleChromaPlane(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsampleChromaPlane(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsampleChromaPlane(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsampleChromaPlaneSameDepth(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                    uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                    uint32_t uiDstStride, int32_t iSrcBd);

  // Chroma up-sampling by sample replication: every sample (converted by the
  // plane-copy rule; Msb16 then shifted left by 16 - iDstBd) fills two
  // destination columns, and two rows when uiDstHeight differs from
  // uiSrcHeight.
  void upsampleChromaByReplication(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth,
                                   uint32_t uiSrcHeight, uint32_t uiSrcStride, uint8_t* pDstCb, uint8_t* pDstCr,
                                   uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                                   uint32_t uiMsbAlignFlag);
  void upsampleChromaByReplication(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth,
                                   uint32_t uiSrcHeight, uint32_t uiSrcStride, uint16_t* pDstCb, uint16_t* pDstCr,
                                   uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                                   uint32_t uiMsbAlignFlag);
  void upsampleChromaByReplication(const uint16_t* pSrcCb, const uint16_t* pSrcCr, uint32_t uiSrcWidth,
                                   uint32_t uiSrcHeight, uint32_t uiSrcStride, uint16_t* pDstCb, uint16_t* pDstCr,
                                   uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                                   uint32_t uiMsbAlignFlag);
  void upsampleChromaByReplication(const uint16_t* pSrcCb, const uint16_t* pSrcCr, uint32_t uiSrcWidth,
                                   uint32_t uiSrcHeight, uint32_t uiSrcStride, uint8_t* pDstCb, uint8_t* pDstCr,
                                   uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                                   uint32_t uiMsbAlignFlag);
  void upsampleChromaByReplicationMsb16(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth,
                                        uint32_t uiSrcHeight, uint32_t uiSrcStride, uint16_t* pDstCb,
                                        uint16_t* pDstCr, uint32_t uiDstHeight, uint32_t uiDstStride,
                                        int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag);
  void upsampleChromaByReplicationMsb16(const uint16_t* pSrcCb, const uint16_t* pSrcCr, uint32_t uiSrcWidth,
                                        uint32_t uiSrcHeight, uint32_t uiSrcStride, uint16_t* pDstCb,
                                        uint16_t* pDstCr, uint32_t uiDstHeight, uint32_t uiDstStride,
                                        int32_t iSrcBd, int32_t iDstBd, uint32_t uiMsbAlignFlag);

  // Chroma down-sampling of a Cb/Cr pair, sample depth kept: 4:2:0 (rounded
  // 2x2 mean) when uiSrcHeight == 2 * uiDstHeight, else 4:2:2 (rounded pair
  // mean, uiSrcHeight rows). Rows receive uiSrcWidth / 2 samples; the last
  // sample of an odd width is left out.
  void downsampleChroma(const uint8_t* pSrcCb, const uint8_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                        uint32_t uiSrcStride, uint8_t* pDstCb, uint8_t* pDstCr, uint32_t uiDstHeight,
                        uint32_t uiDstStride, int32_t iSrcBd);
  void downsampleChroma(const uint16_t* pSrcCb, const uint16_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                        uint32_t uiSrcStride, uint16_t* pDstCb, uint16_t* pDstCr, uint32_t uiDstHeight,
                        uint32_t uiDstStride, int32_t iSrcBd);
  void downsampleChroma(const uint16_t* pSrcCb, const uint16_t* pSrcCr, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                        uint32_t uiSrcStride, uint8_t* pDstCb, uint8_t* pDstCr, uint32_t uiDstHeight,
                        uint32_t uiDstStride, int32_t iSrcBd);

  // Per-plane 4:2:0 to 4:4:4 up-sampling (W x H to 2W x uiDstHeight) and
  // their vectorised twins, SSE4.1 and AVX2 (same arguments, same results).
  void upsample420Plane(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride);
  void upsample420Plane(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420Plane(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                        uint32_t uiBDC_Mode);
  void upsample420Plane(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420Plane(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                        uint32_t uiBDC_Mode);
  void upsample420Plane(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                        uint32_t uiBDC_Mode);
  void upsample420PlaneMsb16(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                             uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420PlaneMsb16(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                             uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                             int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneMsb16(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                             uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420PlaneMsb16(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                             uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                             int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneSameDepth(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                 uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                 int32_t iSrcBd);
  void upsample420PlaneSameDepthMsb16(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                      uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                      uint32_t uiDstStride, int32_t iSrcBd);

  void upsample420PlaneSse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride);
  void upsample420PlaneSse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420PlaneSse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                           int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneSse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420PlaneSse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                           int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneSse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                           int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneMsb16Sse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                int32_t iSrcBd);
  void upsample420PlaneMsb16Sse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneMsb16Sse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                int32_t iSrcBd);
  void upsample420PlaneMsb16Sse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneSameDepthSse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                    uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                    uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420PlaneSameDepthMsb16Sse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                         uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                         uint32_t uiDstStride, int32_t iSrcBd);

  void upsample420PlaneAvx2(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                            uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride);
  void upsample420PlaneAvx2(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                            uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420PlaneAvx2(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                            uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                            int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneAvx2(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                            uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420PlaneAvx2(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                            uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                            int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneAvx2(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                            uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                            int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneMsb16Avx2(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                 uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                 int32_t iSrcBd);
  void upsample420PlaneMsb16Avx2(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                 uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                 int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneMsb16Avx2(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                 uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                 int32_t iSrcBd);
  void upsample420PlaneMsb16Avx2(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                 uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                 int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample420PlaneSameDepthAvx2(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                     uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                     uint32_t uiDstStride, int32_t iSrcBd);
  void upsample420PlaneSameDepthMsb16Avx2(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                          uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                          uint32_t uiDstStride, int32_t iSrcBd);

  // Per-plane 4:2:2 to 4:4:4 up-sampling (W x uiDstHeight to 2W x
  // uiDstHeight) and their vectorised twins. They use no scratch memory.
  void upsample422Plane(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride);
  void upsample422Plane(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample422Plane(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                        uint32_t uiBDC_Mode);
  void upsample422Plane(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample422Plane(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                        uint32_t uiBDC_Mode);
  void upsample422Plane(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                        uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd, int32_t iDstBd,
                        uint32_t uiBDC_Mode);
  void upsample422PlaneMsb16(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                             uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample422PlaneMsb16(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                             uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                             int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample422PlaneMsb16(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                             uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample422PlaneMsb16(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                             uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                             int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample422PlaneSameDepth(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                 uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                 int32_t iSrcBd);
  void upsample422PlaneSameDepthMsb16(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                      uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                      uint32_t uiDstStride, int32_t iSrcBd);

  void upsample422PlaneSse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride);
  void upsample422PlaneSse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample422PlaneSse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                           int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample422PlaneSse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd);
  void upsample422PlaneSse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                           int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample422PlaneSse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride,
                           uint8_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride, int32_t iSrcBd,
                           int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample422PlaneMsb16Sse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                int32_t iSrcBd);
  void upsample422PlaneMsb16Sse(const uint8_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample422PlaneMsb16Sse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                int32_t iSrcBd);
  void upsample422PlaneMsb16Sse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight, uint32_t uiDstStride,
                                int32_t iSrcBd, int32_t iDstBd, uint32_t uiBDC_Mode);
  void upsample422PlaneSameDepthSse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                    uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                    uint32_t uiDstStride, int32_t iSrcBd);
  void upsample422PlaneSameDepthMsb16Sse(const uint16_t* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight,
                                         uint32_t uiSrcStride, uint16_t* pDst, uint32_t uiDstHeight,
                                         uint32_t uiDstStride, int32_t iSrcBd);

 private:
  // The per-plane 4:2:0 up-samplers reduced to one sample conversion and
  // one output maximum.
  template <typename S, typename D>
  void upsample420Common(const S* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride, D* pDst,
                         uint32_t uiDstHeight, uint32_t uiDstStride, const SampleConversion& conv,
                         int32_t maxValue, KernelFamily family);

  // One plane of upsampleChromaRegion, with the temp rows ready.
  template <typename S, typename D>
  void upsample420Region(const S* pSrc, uint32_t uiSrcWidth, uint32_t uiSrcHeight, uint32_t uiSrcStride, D* pDst,
                         uint32_t uiDstHeight, uint32_t uiDstStride, const UpsampleRegion& region,
                         const SampleConversion& conv, int32_t maxValue, KernelFamily family);

  CpuFeatureProbe m_cpuFeatures;
  int16_t* m_pTempBuffer = nullptr;
  uint32_t m_tempBufferSize = 0;
};

}  // namespace pcc
