// AVX2 kernel of the Y'CbCr to R'G'B' conversion of packed triples: 16
// pixels a step, as two groups of 8 in the two 128-bit halves, so that the
// byte shuffles of the SSE4.1 kernel apply to both halves at once; scalar
// tails as the plain kernel.

#include <immintrin.h>

#include <type_traits>

#include "VideoDecoder/ColorConverterKernels.h"

namespace pcc {

namespace {

// A 16-byte shuffle mask in both halves.
inline __m256i mask(const ShuffleMask& m) {
  // The load requires m_bytes to be 16-byte aligned. The AVX2 byte shuffle indexes within each
  // 128-bit half, so one 16-byte mask repeated in both halves treats the two groups alike.
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.m_bytes)));
}

// Piece k of the first group in the low half and of the second in the high.
inline __m256i loadPieces(const uint8_t* first, const uint8_t* second) {
  // The cast leaves the upper half undefined, and the insert then fills it, so no undefined bits
  // remain.
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(first))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(second)), 1);
}
// Reads only 8 bytes from each address and zeroes the rest of each half, which keeps the load
// inside a 24-byte group.
inline __m256i loadHalfPieces(const uint8_t* first, const uint8_t* second) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(first))),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(second)), 1);
}

// Collects one component of 8 pixels in each half. A mask byte with its top bit set yields zero,
// so the OR merges the pieces as long as the table lets a single piece supply each output byte.
// The result is used as 16-bit lanes for both sample widths.
template <int SAMPLE_BYTES>
inline __m256i gather(const __m256i pieces[3], int comp, const GatherTable<SAMPLE_BYTES>& table, int pieceCount) {
  __m256i v = _mm256_shuffle_epi8(pieces[0], mask(table.m_masks[comp][0]));
  for (int k = 1; k < pieceCount; ++k) {
    v = _mm256_or_si256(v, _mm256_shuffle_epi8(pieces[k], mask(table.m_masks[comp][k])));
  }
  return v;
}

// Reverse of gather: places the three components at their positions in one piece of the packed
// output, again relying on the masks not to overlap.
template <int SAMPLE_BYTES>
inline __m256i scatter(__m256i r, __m256i g, __m256i b, int piece, const GatherTable<SAMPLE_BYTES>& table) {
  return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(r, mask(table.m_masks[0][piece])),
                                         _mm256_shuffle_epi8(g, mask(table.m_masks[1][piece]))),
                         _mm256_shuffle_epi8(b, mask(table.m_masks[2][piece])));
}

// The two halves belong to groups 24 or 48 bytes apart, so one 32-byte store could not place them.
inline void storeHalves(uint8_t* first, uint8_t* second, __m256i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(v, 1));
}
// Writes 8 bytes per group, which completes 24 bytes after a 16-byte store without running past
// the group.
inline void storeLowHalves(uint8_t* first, uint8_t* second, __m256i v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(first), _mm256_castsi256_si128(v));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(second), _mm256_extracti128_si256(v, 1));
}

// One output component of 16 pixels: (luma << P) + pair products + rounding,
// shifted by s and saturated to [0, 65535].
inline __m256i component(__m256i lumaLo, __m256i lumaHi, __m256i pairsLo, __m256i pairsHi, __m256i coeffs,
                         __m256i rounding, __m128i shift) {
  // The multiply-add turns each (Cb, Cr) lane pair into one 32-bit sum of two products, so the
  // coefficients must alternate in the same order. The shift is arithmetic, which keeps negative
  // sums negative until the pack sets them to 0.
  const __m256i lo = _mm256_sra_epi32(
      _mm256_add_epi32(_mm256_add_epi32(lumaLo, _mm256_madd_epi16(pairsLo, coeffs)), rounding), shift);
  const __m256i hi = _mm256_sra_epi32(
      _mm256_add_epi32(_mm256_add_epi32(lumaHi, _mm256_madd_epi16(pairsHi, coeffs)), rounding), shift);
  // The pack works within each half, just as the unpacks that built the inputs do, so the pixels
  // return to their original order without a permute.
  return _mm256_packus_epi32(lo, hi);
}

inline __m256i broadcast8(const int16_t* lanes) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lanes)));
}

// Computes the constants once, converts whole blocks of 16 pixels, and leaves the remainder to the
// scalar step. For 37 pixels the blocks start at 0 and 16, and 5 pixels remain.
template <typename S, typename D>
void convertPixelsAvx2(const S* pSrc, int32_t iNumPixels, D* pDst, int32_t iSrcBd, int32_t iDstBd) {
  // Besides the empty case, this keeps iNumPixels - 15 from overflowing for counts near the
  // negative limit.
  if (iNumPixels <= 0) {
    return;
  }
  constexpr bool SRC16 = std::is_same_v<S, uint16_t>;
  constexpr bool DST8 = std::is_same_v<D, uint8_t>;
  constexpr int SRC_GROUP_BYTES = 8 * 3 * sizeof(S);
  constexpr int DST_GROUP_BYTES = 8 * 3 * sizeof(D);
  const RgbCallSetup k = rgbSetup(iSrcBd, iDstBd, SRC16, DST8);
  const int32_t precision = COLOR_CONV_SHIFT[k.m_idx];
  int32_t shiftCount = precision + k.m_d;
  // Same bounds as in the scalar step. The vector shift would read a negative count as a huge one
  // and fill the lanes with sign bits, so the two would disagree.
  shiftCount = shiftCount < 0 ? 0 : (shiftCount > 31 ? 31 : shiftCount);
  const YCbCrToRgbSseConstants& c = YCBCR_TO_RGB_709_SSE[k.m_idx];
  const __m256i coeffR = broadcast8(c.m_r);
  const __m256i coeffG = broadcast8(c.m_g);
  const __m256i coeffB = broadcast8(c.m_b);
  // At 16 bits the offset 32768 becomes the lane value -32768. The wrapping subtraction still
  // centres correctly: 0 gives -32768 and 65535 gives 32767, both within a signed lane.
  const __m256i offset = _mm256_set1_epi16(static_cast<int16_t>(k.m_offset));
  const __m256i rounding = _mm256_set1_epi32(1 << (precision - 1));
  const __m128i lumaShift = _mm_cvtsi32_si128(precision);
  const __m128i shift = _mm_cvtsi32_si128(shiftCount);
  // A maximum of 65535 is stored as -1, which is right only because the later minimum compares
  // unsigned.
  const __m256i maxValue = _mm256_set1_epi16(static_cast<int16_t>(k.m_max));
  const __m256i zero = _mm256_setzero_si256();

  int32_t i = 0;
  for (; i < iNumPixels - 15; i += 16) {
    // The index is widened first because 3 * i would overflow int32_t for very long runs.
    const uint8_t* src = reinterpret_cast<const uint8_t*>(pSrc + 3 * static_cast<int64_t>(i));
    const uint8_t* src2 = src + SRC_GROUP_BYTES;
    __m256i pieces[3];
    __m256i y, cb, cr;
    if constexpr (SRC16) {
      pieces[0] = loadPieces(src, src2);
      pieces[1] = loadPieces(src + 16, src2 + 16);
      pieces[2] = loadPieces(src + 32, src2 + 32);
      y = gather(pieces, 0, GATHER16, 3);
      cb = gather(pieces, 1, GATHER16, 3);
      cr = gather(pieces, 2, GATHER16, 3);
    } else {
      // Exactly 24 bytes a group: 16, then 8.
      pieces[0] = loadPieces(src, src2);
      pieces[1] = loadHalfPieces(src + 16, src2 + 16);
      y = gather(pieces, 0, GATHER8, 2);
      cb = gather(pieces, 1, GATHER8, 2);
      cr = gather(pieces, 2, GATHER8, 2);
    }
    cb = _mm256_sub_epi16(cb, offset);
    cr = _mm256_sub_epi16(cr, offset);
    // The unpack gives pixels 0-3 and 8-11 in the low result, 4-7 and 12-15 in the high one.
    const __m256i pairsLo = _mm256_unpacklo_epi16(cb, cr);
    const __m256i pairsHi = _mm256_unpackhi_epi16(cb, cr);
    // Interleaving with zero widens luma as unsigned, so samples above 32767 do not turn negative.
    const __m256i lumaLo = _mm256_sll_epi32(_mm256_unpacklo_epi16(y, zero), lumaShift);
    const __m256i lumaHi = _mm256_sll_epi32(_mm256_unpackhi_epi16(y, zero), lumaShift);
    // The pack inside component stops at 65535, so this minimum enforces the real depth, such as
    // 1023 for 10 bits.
    const __m256i r =
        _mm256_min_epu16(component(lumaLo, lumaHi, pairsLo, pairsHi, coeffR, rounding, shift), maxValue);
    const __m256i g =
        _mm256_min_epu16(component(lumaLo, lumaHi, pairsLo, pairsHi, coeffG, rounding, shift), maxValue);
    const __m256i b =
        _mm256_min_epu16(component(lumaLo, lumaHi, pairsLo, pairsHi, coeffB, rounding, shift), maxValue);
    uint8_t* dst = reinterpret_cast<uint8_t*>(pDst + 3 * static_cast<int64_t>(i));
    uint8_t* dst2 = dst + DST_GROUP_BYTES;
    if constexpr (DST8) {
      // This pack reads its lanes as signed. The minimum above has already limited them to 255, so
      // no large value can be taken for a negative one and become 0.
      const __m256i r8 = _mm256_packus_epi16(r, r);
      const __m256i g8 = _mm256_packus_epi16(g, g);
      const __m256i b8 = _mm256_packus_epi16(b, b);
      // The second group's first piece overwrites nothing the first wrote:
      // its 16 bytes start after the first group's 24.
      storeHalves(dst, dst2, scatter(r8, g8, b8, 0, SCATTER8));
      storeLowHalves(dst + 16, dst2 + 16, scatter(r8, g8, b8, 1, SCATTER8));
    } else {
      // Three 16-byte pieces per group fill 48 bytes, so a step writes exactly 96.
      storeHalves(dst, dst2, scatter(r, g, b, 0, SCATTER16));
      storeHalves(dst + 16, dst2 + 16, scatter(r, g, b, 1, SCATTER16));
      storeHalves(dst + 32, dst2 + 32, scatter(r, g, b, 2, SCATTER16));
    }
  }
  // Up to 15 pixels remain. They use the same setup k, and no load or store reaches beyond the
  // last triple.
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

}  // namespace

// The pointer types select the template instance; here a group takes 24 bytes on each side.
void convertYCbCrToRgbAvx2(const uint8_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                           int32_t iDstBd) {
  convertPixelsAvx2(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);
}
void convertYCbCrToRgbAvx2(const uint16_t* pSrcPixels, int32_t iNumPixels, uint16_t* pDstPixels, int32_t iSrcBd,
                           int32_t iDstBd) {
  convertPixelsAvx2(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);
}
// Source groups of 48 bytes shrink to 24, so the read and write positions advance at different
// rates.
void convertYCbCrToRgbAvx2(const uint16_t* pSrcPixels, int32_t iNumPixels, uint8_t* pDstPixels, int32_t iSrcBd,
                           int32_t iDstBd) {
  convertPixelsAvx2(pSrcPixels, iNumPixels, pDstPixels, iSrcBd, iDstBd);
}

}  // namespace pcc
