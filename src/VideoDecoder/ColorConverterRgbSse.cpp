// SSE4.1 kernels of the Y'CbCr <-> R'G'B' conversions: 8 pixels a step.

#include <smmintrin.h>

#include <type_traits>

#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// The aligned load faults on an address that is not a multiple of 16, so the mask type must keep
// its alignment.
inline __m128i mask(const ShuffleMask& m) { return _mm_load_si128(reinterpret_cast<const __m128i*>(m.m_bytes)); }

// Builds the 8 lanes of one component from 2 or 3 chunks. Each shuffle gives zero where its mask
// byte has the top bit set, and the OR joins the parts. The masks of one component must therefore
// not claim the same output byte twice.
template <int SAMPLE_BYTES>
inline __m128i gather(const __m128i chunks[3], int comp, const GatherTable<SAMPLE_BYTES>& table, int chunkCount) {
  __m128i v = _mm_shuffle_epi8(chunks[0], mask(table.m_masks[comp][0]));
  for (int k = 1; k < chunkCount; ++k) {
    v = _mm_or_si128(v, _mm_shuffle_epi8(chunks[k], mask(table.m_masks[comp][k])));
  }
  return v;
}

// Produces one 16-byte chunk of packed output from the three component registers; chunk selects
// the masks, and the caller chooses how many of the bytes to store.
template <int SAMPLE_BYTES>
inline __m128i scatter(__m128i r, __m128i g, __m128i b, int chunk, const GatherTable<SAMPLE_BYTES>& table) {
  return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mask(table.m_masks[0][chunk])),
                                   _mm_shuffle_epi8(g, mask(table.m_masks[1][chunk]))),
                      _mm_shuffle_epi8(b, mask(table.m_masks[2][chunk])));
}

// One output component of 8 pixels: (luma << P) + pair products + rounding,
// shifted by s and saturated to [0, 65535].
inline __m128i component(__m128i lumaLo, __m128i lumaHi, __m128i pairsLo, __m128i pairsHi, __m128i coeffs,
                         __m128i rounding, __m128i shift) {
  // Each 32-bit lane receives Cb and Cr times their coefficients in one multiply-add. The green
  // coefficients must carry their own minus signs here, since every product is added, unlike in
  // the scalar step.
  const __m128i lo = _mm_sra_epi32(_mm_add_epi32(_mm_add_epi32(lumaLo, _mm_madd_epi16(pairsLo, coeffs)), rounding),
                                   shift);
  const __m128i hi = _mm_sra_epi32(_mm_add_epi32(_mm_add_epi32(lumaHi, _mm_madd_epi16(pairsHi, coeffs)), rounding),
                                   shift);
  // Negative sums become 0 and larger ones stop at 65535; the tighter limit of the destination
  // depth is applied by the caller.
  return _mm_packus_epi32(lo, hi);
}

// Handles 8 pixels a step and the rest one by one: 21 pixels make two steps and 5 scalar
// conversions. The constants come from the same rgbSetup call as in the plain kernel.
template <typename S, typename D>
void convertPixelsSse(const S* pSrc, int32_t iNumPixels, D* pDst, int32_t iSrcBd, int32_t iDstBd) {
  // An early return also protects the subtraction iNumPixels - 7 from overflow with extreme
  // negative counts.
  if (iNumPixels <= 0) {
    return;
  }
  constexpr bool SRC16 = std::is_same_v<S, uint16_t>;
  constexpr bool DST8 = std::is_same_v<D, uint8_t>;
  const RgbCallSetup k = rgbSetup(iSrcBd, iDstBd, SRC16, DST8);
  const int32_t precision = COLOR_CONV_SHIFT[k.m_idx];
  int32_t shiftCount = precision + k.m_d;
  // Limits the count to 0 to 31 as the scalar step does, so that block and tail pixels are shifted
  // alike.
  shiftCount = shiftCount < 0 ? 0 : (shiftCount > 31 ? 31 : shiftCount);
  const YCbCrToRgbSseConstants& c = YCBCR_TO_RGB_709_SSE[k.m_idx];
  const __m128i coeffR = _mm_load_si128(reinterpret_cast<const __m128i*>(c.m_r));
  const __m128i coeffG = _mm_load_si128(reinterpret_cast<const __m128i*>(c.m_g));
  const __m128i coeffB = _mm_load_si128(reinterpret_cast<const __m128i*>(c.m_b));
  // For 16-bit depth 32768 wraps to -32768 in the lane, and subtracting it modulo 65536 still maps
  // the samples onto -32768 to 32767.
  const __m128i offset = _mm_set1_epi16(static_cast<int16_t>(k.m_offset));
  // Half a unit at the coefficient precision, without the depth difference, to match the rounding
  // of the scalar step.
  const __m128i rounding = _mm_set1_epi32(1 << (precision - 1));
  const __m128i lumaShift = _mm_cvtsi32_si128(precision);
  const __m128i shift = _mm_cvtsi32_si128(shiftCount);
  // The bit pattern counts, not the sign: 65535 is held as -1 and compared unsigned below.
  const __m128i maxValue = _mm_set1_epi16(static_cast<int16_t>(k.m_max));
  // Both distances are a little under three steps ahead, since a step reads 48 bytes of 16-bit or
  // 24 bytes of 8-bit samples.
  constexpr int PREFETCH_BYTES = SRC16 ? 128 : 64;

  int32_t i = 0;
  for (; i < iNumPixels - 7; i += 8) {
    const uint8_t* src = reinterpret_cast<const uint8_t*>(pSrc + 3 * static_cast<int64_t>(i));
    // Near the end of the run this address lies past the buffer, which is allowed because a
    // prefetch is a hint and does not fault.
    _mm_prefetch(reinterpret_cast<const char*>(src) + PREFETCH_BYTES, _MM_HINT_NTA);
    __m128i chunks[3];
    __m128i y, cb, cr;
    if constexpr (SRC16) {
      // Three full loads cover exactly the 48 bytes of 8 triples, so nothing beyond the block is
      // read.
      chunks[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
      chunks[1] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
      chunks[2] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
      y = gather(chunks, 0, GATHER16, 3);
      cb = gather(chunks, 1, GATHER16, 3);
      cr = gather(chunks, 2, GATHER16, 3);
    } else {
      // Exactly 24 bytes: 16, then 8.
      chunks[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
      chunks[1] = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + 16));
      y = gather(chunks, 0, GATHER8, 2);
      cb = gather(chunks, 1, GATHER8, 2);
      cr = gather(chunks, 2, GATHER8, 2);
    }
    // From here on the chroma lanes are signed and centred on zero, as the signed multiply-add
    // needs.
    cb = _mm_sub_epi16(cb, offset);
    cr = _mm_sub_epi16(cr, offset);
    // Interleaving puts Cb and Cr of a pixel side by side, in the order the coefficient pairs
    // expect.
    const __m128i pairsLo = _mm_unpacklo_epi16(cb, cr);
    const __m128i pairsHi = _mm_unpackhi_epi16(cb, cr);
    // Luma is widened as unsigned in both halves, because a 16-bit sample above 32767 would
    // otherwise be read as negative.
    const __m128i lumaLo = _mm_sll_epi32(_mm_cvtepu16_epi32(y), lumaShift);
    const __m128i lumaHi = _mm_sll_epi32(_mm_unpackhi_epi16(y, _mm_setzero_si128()), lumaShift);
    // The unsigned minimum brings the value down to the destination depth; for 8-bit output it
    // also prepares the lanes for the signed pack below.
    const __m128i r = _mm_min_epu16(component(lumaLo, lumaHi, pairsLo, pairsHi, coeffR, rounding, shift), maxValue);
    const __m128i g = _mm_min_epu16(component(lumaLo, lumaHi, pairsLo, pairsHi, coeffG, rounding, shift), maxValue);
    const __m128i b = _mm_min_epu16(component(lumaLo, lumaHi, pairsLo, pairsHi, coeffB, rounding, shift), maxValue);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pDst + 3 * static_cast<int64_t>(i));
    if constexpr (DST8) {
      // Packing a register with itself puts the 8 bytes in both halves of the result, and the
      // lanes hold at most 255 by now, so the saturation changes nothing.
      const __m128i r8 = _mm_packus_epi16(r, r);
      const __m128i g8 = _mm_packus_epi16(g, g);
      const __m128i b8 = _mm_packus_epi16(b, b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), scatter(r8, g8, b8, 0, SCATTER8));
      // Only 8 bytes are stored, completing the 24 of this block; a full store would overwrite 8
      // bytes beyond it.
      _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), scatter(r8, g8, b8, 1, SCATTER8));
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), scatter(r, g, b, 0, SCATTER16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), scatter(r, g, b, 1, SCATTER16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 32), scatter(r, g, b, 2, SCATTER16));
    }
  }
  // At most 7 pixels remain, or the whole run when it is shorter than 8.
  for (; i < iNumPixels; ++i) {
    const S* p = pSrc + 3 * static_cast<int64_t>(i);
    int16_t r, g, b;
    convertPixelYCbCrToRgb(p[0], p[1], p[2], k.m_d, k.m_max, k.m_offset, k.m_idx, r, g, b);
    D* q = pDst + 3 * static_cast<int64_t>(i);
    q[0] = static_cast<D>(r);
    q[1] = static_cast<D>(g);
    q[2] = static_cast<D>(b);
  }
}

// Eight samples of a plane as 16-bit lanes; 16-bit samples are biased by
// -32768 so that the signed lane multiplies stay exact at 16 bits.
inline __m128i loadPlaneLanes(const uint8_t* p) {
  // Zero extension gives lanes from 0 to 255, which are already valid signed values, so no bias is
  // needed.
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}
inline __m128i loadPlaneLanes(const uint16_t* p) {
  // Flipping the top bit equals subtracting 32768: 0 becomes -32768, 32768 becomes 0 and 65535
  // becomes 32767. The constant terms in convertPlanesSse must add this back.
  return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi16(-32768));
}

// The coefficient arrays passed here must be 16-byte aligned.
inline __m128i load128(const int16_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }

// One output plane of 8 samples: the (R', 0) and (G', B') pair products,
// the constant term, shifted by s and saturated to [0, 65535].
inline __m128i rgbOutput(__m128i rLo, __m128i rHi, __m128i gbLo, __m128i gbHi, __m128i rCoeff, __m128i gbCoeff,
                         __m128i constant, __m128i shift) {
  // Three products do not fit one multiply-add, so red is paired with zero and green with blue,
  // and the two sums are added. All additions wrap at 32 bits, so an intermediate overflow does no
  // harm if the final sum fits.
  const __m128i lo = _mm_sra_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rLo, rCoeff), _mm_madd_epi16(gbLo, gbCoeff)), constant), shift);
  const __m128i hi = _mm_sra_epi32(
      _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rHi, rCoeff), _mm_madd_epi16(gbHi, gbCoeff)), constant), shift);
  return _mm_packus_epi32(lo, hi);
}

// Stores exactly 8 samples. For uint8_t the lanes must already be limited to 255, because the pack
// treats them as signed.
template <typename D>
inline void storePlane8(D* p, __m128i v) {
  if constexpr (std::is_same_v<D, uint8_t>) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v, v));
  } else {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
}

// Converts row by row, 8 samples of each plane at a time, with strides counted in samples.
// Constants are prepared once, since they depend on the depths alone.
template <typename S, typename D>
void convertPlanesSse(const S* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride, D* const pDst[3],
                      uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd) {
  constexpr bool SRC16 = std::is_same_v<S, uint16_t>;
  const RgbCallSetup k = rgbToYCbCrSetup(iSrcBd, iDstBd, SRC16, std::is_same_v<D, uint8_t>);
  const int32_t precision = COLOR_CONV_SHIFT[2 + k.m_idx];
  int32_t shiftCount = precision + k.m_d;
  shiftCount = shiftCount < 0 ? 0 : (shiftCount > 31 ? 31 : shiftCount);
  const RgbToYCbCrSseConstants& c = RGB_TO_YCBCR_709_SSE[k.m_idx];
  // Constant terms in wrapping 32-bit arithmetic: rounding, the scaled chroma
  // offset, and for biased 16-bit lanes the bias times each row sum.
  auto row = [&](int r) { return static_cast<uint32_t>(RGB_TO_YCBCR_709[r][k.m_idx]); };
  // Example for one coefficient c: sample 40000 is loaded as 7232, and 7232 * c + 32768 * c gives
  // 40000 * c again. Summed over a row, the correction is 32768 times the sum of its coefficients.
  const uint32_t bias = SRC16 ? 32768u : 0u;
  const uint32_t rounding = 1u << (precision - 1);
  const uint32_t scaledOffset = static_cast<uint32_t>(k.m_offset) << precision;
  const uint32_t constY = rounding + bias * (row(0) + row(1) + row(2));
  // The signs must follow the scalar step: row 5 is positive, rows 3 and 4 negative. A negative
  // sum wraps here, which is harmless because the lane additions wrap in the same way.
  const uint32_t constCb = rounding + scaledOffset + bias * (row(5) - row(3) - row(4));
  const uint32_t constCr = rounding + scaledOffset + bias * (row(6) - row(7) - row(8));
  const __m128i kY = _mm_set1_epi32(static_cast<int32_t>(constY));
  const __m128i kCb = _mm_set1_epi32(static_cast<int32_t>(constCb));
  const __m128i kCr = _mm_set1_epi32(static_cast<int32_t>(constCr));
  const __m128i shift = _mm_cvtsi32_si128(shiftCount);
  const __m128i maxValue = _mm_set1_epi16(static_cast<int16_t>(k.m_max));
  const __m128i zero = _mm_setzero_si128();
  for (uint32_t y = 0; y < height; ++y) {
    const size_t s = static_cast<size_t>(y) * srcStride;
    const size_t t = static_cast<size_t>(y) * dstStride;
    uint32_t x = 0;
    // Written as an addition because width - 8 would wrap for unsigned widths below 8. A width of
    // 20 gives blocks at 0 and 8, then 4 single samples.
    for (; x + 8 <= width; x += 8) {
      const __m128i r = loadPlaneLanes(pSrc[0] + s + x);
      const __m128i g = loadPlaneLanes(pSrc[1] + s + x);
      const __m128i b = loadPlaneLanes(pSrc[2] + s + x);
      // The zero partner cancels the second product of each pair, so only the red coefficient
      // counts.
      const __m128i rLo = _mm_unpacklo_epi16(r, zero), rHi = _mm_unpackhi_epi16(r, zero);
      const __m128i gbLo = _mm_unpacklo_epi16(g, b), gbHi = _mm_unpackhi_epi16(g, b);
      // The same six interleaved registers serve all three outputs; only the coefficients and the
      // constant term change.
      const __m128i outY = rgbOutput(rLo, rHi, gbLo, gbHi, load128(c.m_rY), load128(c.m_gbY), kY, shift);
      const __m128i outCb = rgbOutput(rLo, rHi, gbLo, gbHi, load128(c.m_rCb), load128(c.m_gbCb), kCb, shift);
      const __m128i outCr = rgbOutput(rLo, rHi, gbLo, gbHi, load128(c.m_rCr), load128(c.m_gbCr), kCr, shift);
      // The limit is applied before the store, which the 8-bit form of storePlane8 depends on.
      storePlane8(pDst[0] + t + x, _mm_min_epu16(outY, maxValue));
      storePlane8(pDst[1] + t + x, _mm_min_epu16(outCb, maxValue));
      storePlane8(pDst[2] + t + x, _mm_min_epu16(outCr, maxValue));
    }
    // The scalar step takes the samples as they are, without the bias, and adds offset and
    // rounding itself.
    for (; x < width; ++x) {
      int16_t yy, u, v;
      convertPixelRgbToYCbCr(pSrc[0][s + x], pSrc[1][s + x], pSrc[2][s + x], k.m_d, k.m_max, k.m_offset, k.m_idx,
                             yy, u, v);
      pDst[0][t + x] = static_cast<D>(yy);
      pDst[1][t + x] = static_cast<D>(u);
      pDst[2][t + x] = static_cast<D>(v);
    }
  }
}

}  // namespace

// No bias is applied for 8-bit samples, so the constants reduce to rounding and chroma offset.
void convertRgbToYCbCrSse(const uint8_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                          uint8_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd) {
  convertPlanesSse(pSrc, width, height, srcStride, pDst, dstStride, iSrcBd, iDstBd);
}
// 16-bit planes on both sides use the biased lanes and store all 16 bits of each result.
void convertRgbToYCbCrSse(const uint16_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                          uint16_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd) {
  convertPlanesSse(pSrc, width, height, srcStride, pDst, dstStride, iSrcBd, iDstBd);
}
// Biased 16-bit input, narrowed to bytes only after the limit to the destination depth.
void convertRgbToYCbCrSse(const uint16_t* const pSrc[3], uint32_t width, uint32_t height, uint32_t srcStride,
                          uint8_t* const pDst[3], uint32_t dstStride, int32_t iSrcBd, int32_t iDstBd) {
  convertPlanesSse(pSrc, width, height, srcStride, pDst, dstStride, iSrcBd, iDstBd);
}

// Depths are capped at 8, and their difference does not scale the result in this form.
void convertYCbCrToRgbSse(const uint8_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                          int32_t iDstBd) {
  convertPixelsSse(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);
}
void convertYCbCrToRgbSse(const uint16_t* pSrcPixels, int32_t iNumPixels, uint16_t* pDstPixels, int32_t iSrcBd,
                          int32_t iDstBd) {
  convertPixelsSse(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);
}
// Reads 48 bytes and writes 24 for each block of 8 pixels.
void convertYCbCrToRgbSse(const uint16_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                          int32_t iDstBd) {
  convertPixelsSse(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);
}

}  // namespace pcc
