#pragma once

// The two-map block pass itself, compiled twice: by ReconPCTwoMapBlocksSse.cpp
// for SSE4.1 and by ReconPCTwoMapBlocksAvx2.cpp for AVX2, where the squares of
// the two chroma planes and the R'G'B' conversion of a block each take one
// 256-bit pass. Only those two files include it; everything here has internal
// linkage, so that each keeps its own code.
//
// A block's sixteen pixels of every plane are loaded (chroma: up-sampled from
// the 4:2:0 plane) as one vector in output order; their points and colours
// are written packed where map 1 repeats every pixel (the usual block), else
// pixel by pixel (map 0, then map 1 where it is kept). Colours are staged as
// Y', Cb, Cr shifted 8 bits up, or as the 8-bit R'G'B' the host is handed.

#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

#include "Decoder/ReconPCTwoMapBlocks.h"
#include "VideoDecoder/ColorConverterKernels.h"

#define BRLX_INLINE __attribute__((always_inline)) inline
#define BRLX_INLINE_LAMBDA __attribute__((always_inline))

namespace pcc {
namespace {

BRLX_INLINE int32_t load32(const uint8_t* bytes) {
  int32_t value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// Rows of 2 bytes (Piece uint16_t) or of 1 (uint8_t) of stride from row on,
// packed into one vector.
template <typename Piece, size_t... R>
BRLX_INLINE __m128i insertRows(const uint8_t* row, size_t stride, std::index_sequence<R...>) {
  __m128i samples = _mm_setzero_si128();
  auto insert = [&]<size_t I>() BRLX_INLINE_LAMBDA {
    Piece piece;
    std::memcpy(&piece, row + I * stride, sizeof(piece));
    if constexpr (sizeof(Piece) == 2) {
      samples = _mm_insert_epi16(samples, piece, int(I));
    } else {
      samples = _mm_insert_epi8(samples, piece, int(I));
    }
  };
  (insert.template operator()<R>(), ...);
  return samples;
}

// The segment's rectangle of an 8-bit plane, H rows of W bytes from first,
// in output order.
BRLX_INLINE __m128i loadFootprint(const uint8_t* plane, size_t stride, size_t first, TwoMapFootprint footprint,
                                  __m128i order) {
  const uint8_t* row = plane + first;
  __m128i samples;
  switch (footprint) {
    case TwoMapFootprint::SQUARE:
      samples = _mm_cvtsi32_si128(load32(row));
      samples = _mm_insert_epi32(samples, load32(row + stride), 1);
      samples = _mm_insert_epi32(samples, load32(row + 2 * stride), 2);
      samples = _mm_insert_epi32(samples, load32(row + 3 * stride), 3);
      break;
    case TwoMapFootprint::WIDE:
      samples = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row)),
                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + stride)));
      break;
    case TwoMapFootprint::TALL:
      samples = insertRows<uint16_t>(row, stride, std::make_index_sequence<8>());
      break;
    case TwoMapFootprint::ROW:
      samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
      break;
    default:
      samples = insertRows<uint8_t>(row, stride, std::make_index_sequence<16>());
      break;
  }
  return _mm_shuffle_epi8(samples, order);
}

// The segment's rectangle of a 16-bit plane (samples and stride in
// samples), in output order: pixels 0-7 in out[0], 8-15 in out[1]. The
// rectangle's rows are loaded as they lie, then their low and high bytes
// are put in output order apart and joined again.
BRLX_INLINE void loadFootprint16(const uint16_t* plane, size_t stride, size_t first, TwoMapFootprint footprint,
                                 __m128i order, __m128i out[2]) {
  const uint16_t* row = plane + first;
  auto load64 = [](const uint16_t* at) BRLX_INLINE_LAMBDA {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
  };
  auto load128 = [](const uint16_t* at) BRLX_INLINE_LAMBDA {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  };
  auto rows32 = [&](const uint16_t* at) BRLX_INLINE_LAMBDA {
    __m128i v = _mm_cvtsi32_si128(load32(reinterpret_cast<const uint8_t*>(at)));
    v = _mm_insert_epi32(v, load32(reinterpret_cast<const uint8_t*>(at + stride)), 1);
    v = _mm_insert_epi32(v, load32(reinterpret_cast<const uint8_t*>(at + 2 * stride)), 2);
    return _mm_insert_epi32(v, load32(reinterpret_cast<const uint8_t*>(at + 3 * stride)), 3);
  };
  __m128i a;
  __m128i b;
  switch (footprint) {
    case TwoMapFootprint::SQUARE:
      a = _mm_unpacklo_epi64(load64(row), load64(row + stride));
      b = _mm_unpacklo_epi64(load64(row + 2 * stride), load64(row + 3 * stride));
      break;
    case TwoMapFootprint::WIDE:
      a = load128(row);
      b = load128(row + stride);
      break;
    case TwoMapFootprint::TALL:
      a = rows32(row);
      b = rows32(row + 4 * stride);
      break;
    case TwoMapFootprint::ROW:
      a = load128(row);
      b = load128(row + 8);
      break;
    default: {
      const __m128i bytes0 = insertRows<uint16_t>(reinterpret_cast<const uint8_t*>(row), 2 * stride,
                                                  std::make_index_sequence<8>());
      const __m128i bytes1 = insertRows<uint16_t>(reinterpret_cast<const uint8_t*>(row + 8 * stride), 2 * stride,
                                                  std::make_index_sequence<8>());
      a = bytes0;
      b = bytes1;
      break;
    }
  }
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i lows = _mm_shuffle_epi8(_mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)), order);
  const __m128i highs = _mm_shuffle_epi8(_mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)), order);
  out[0] = _mm_unpacklo_epi8(lows, highs);
  out[1] = _mm_unpackhi_epi8(lows, highs);
}

// ---- 4:2:0 chroma, up-sampled square by square ------------------------------

// Whether the 4:2:0 up-sampling of the square at (x, y) reads only samples
// inside the plane with rows of 8 samples from column x / 2 - 1 on: x and y
// even, source rows y / 2 - 2 to y / 2 + 3 and columns x / 2 - 1 to x / 2 + 6
// in the plane. No tap then meets an edge.
BRLX_INLINE bool squareInside(const Chroma420Plane& plane, uint32_t x, uint32_t y) {
  const uint32_t column = x >> 1;
  const uint32_t row = y >> 1;
  return (x & 1) == 0 && (y & 1) == 0 && column >= 1 && uint64_t(column) + 7 <= plane.width && row >= 2 &&
         uint64_t(row) + 4 <= plane.height;
}

// The first of the six source rows of the square at (x, y), from column
// x / 2 - 1 on (x and y even).
BRLX_INLINE const uint8_t* squareSource(const Chroma420Plane& plane, uint32_t x, uint32_t y) {
  return plane.samples + size_t((y >> 1) - 2) * plane.stride + ((x >> 1) - 1);
}

// The 4 x 4 square up-sampled from six source rows w0 to w5 (16-bit lanes, lane
// l for source column x / 2 - 1 + l) of the square at even (x, y): the
// vertical taps give the square's four rows before the horizontal pass; even
// columns take lanes 1 and 2, odd ones the taps -1, 9, 9, -1 on lanes 0 to 3
// and 1 to 4. Row by row, clamped to 8 bits. V is __m128i for one plane, or
// with AVX2 __m256i for two side by side (a square in each 128-bit half).
#ifdef __AVX2__
BRLX_INLINE __m256i add16(__m256i a, __m256i b) { return _mm256_add_epi16(a, b); }
BRLX_INLINE __m256i sub16(__m256i a, __m256i b) { return _mm256_sub_epi16(a, b); }
BRLX_INLINE __m256i mul16(__m256i a, __m256i b) { return _mm256_mullo_epi16(a, b); }
BRLX_INLINE __m256i shl16(__m256i a, int n) { return _mm256_slli_epi16(a, n); }
BRLX_INLINE __m256i set16(int16_t v, __m256i) { return _mm256_set1_epi16(v); }
BRLX_INLINE __m256i shuffle8(__m256i a, __m128i m) { return _mm256_shuffle_epi8(a, _mm256_broadcastsi128_si256(m)); }
BRLX_INLINE __m256i madd16(__m256i a, __m128i m) { return _mm256_madd_epi16(a, _mm256_broadcastsi128_si256(m)); }
BRLX_INLINE __m256i hadd32(__m256i a, __m256i b) { return _mm256_hadd_epi32(a, b); }
BRLX_INLINE __m256i add32(__m256i a, int32_t v) { return _mm256_add_epi32(a, _mm256_set1_epi32(v)); }
BRLX_INLINE __m256i sra32(__m256i a, int n) { return _mm256_srai_epi32(a, n); }
BRLX_INLINE __m256i sra16(__m256i a, int n) { return _mm256_srai_epi16(a, n); }
BRLX_INLINE __m256i packs32(__m256i a, __m256i b) { return _mm256_packs_epi32(a, b); }
BRLX_INLINE __m256i packus16(__m256i a, __m256i b) { return _mm256_packus_epi16(a, b); }
BRLX_INLINE __m256i lanesDown1(__m256i a) { return _mm256_srli_si256(a, 2); }
BRLX_INLINE __m256i unpacklo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
BRLX_INLINE __m256i unpacklo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
BRLX_INLINE __m256i unpacklo16(__m256i a, __m256i b) { return _mm256_unpacklo_epi16(a, b); }
BRLX_INLINE __m256i unpackhi16(__m256i a, __m256i b) { return _mm256_unpackhi_epi16(a, b); }
#endif
BRLX_INLINE __m128i add16(__m128i a, __m128i b) { return _mm_add_epi16(a, b); }
BRLX_INLINE __m128i sub16(__m128i a, __m128i b) { return _mm_sub_epi16(a, b); }
BRLX_INLINE __m128i mul16(__m128i a, __m128i b) { return _mm_mullo_epi16(a, b); }
BRLX_INLINE __m128i shl16(__m128i a, int n) { return _mm_slli_epi16(a, n); }
BRLX_INLINE __m128i set16(int16_t v, __m128i) { return _mm_set1_epi16(v); }
BRLX_INLINE __m128i shuffle8(__m128i a, __m128i m) { return _mm_shuffle_epi8(a, m); }
BRLX_INLINE __m128i madd16(__m128i a, __m128i m) { return _mm_madd_epi16(a, m); }
BRLX_INLINE __m128i hadd32(__m128i a, __m128i b) { return _mm_hadd_epi32(a, b); }
BRLX_INLINE __m128i add32(__m128i a, int32_t v) { return _mm_add_epi32(a, _mm_set1_epi32(v)); }
BRLX_INLINE __m128i sra32(__m128i a, int n) { return _mm_srai_epi32(a, n); }
BRLX_INLINE __m128i sra16(__m128i a, int n) { return _mm_srai_epi16(a, n); }
BRLX_INLINE __m128i packs32(__m128i a, __m128i b) { return _mm_packs_epi32(a, b); }
BRLX_INLINE __m128i packus16(__m128i a, __m128i b) { return _mm_packus_epi16(a, b); }
BRLX_INLINE __m128i lanesDown1(__m128i a) { return _mm_srli_si128(a, 2); }
BRLX_INLINE __m128i unpacklo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
BRLX_INLINE __m128i unpacklo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
BRLX_INLINE __m128i unpacklo16(__m128i a, __m128i b) { return _mm_unpacklo_epi16(a, b); }
BRLX_INLINE __m128i unpackhi16(__m128i a, __m128i b) { return _mm_unpackhi_epi16(a, b); }

template <typename V>
BRLX_INLINE V upsampledRows(V w0, V w1, V w2, V w3, V w4, V w5) {
  // Rows y and y + 1 from source row y / 2, rows y + 2 and y + 3 from the
  // next; at most 35 * 255 in magnitude.
  const V k27 = set16(27, w0);
  const V a = sub16(add16(shl16(w1, 3), mul16(w2, k27)), add16(w0, add16(w3, w3)));
  const V b = sub16(add16(mul16(w2, k27), shl16(w3, 3)), add16(add16(w1, w1), w4));
  const V c = sub16(add16(shl16(w2, 3), mul16(w3, k27)), add16(w1, add16(w4, w4)));
  const V d = sub16(add16(mul16(w3, k27), shl16(w4, 3)), add16(add16(w2, w2), w5));
  // Odd columns x + 1 and x + 3 of a row: its lanes 0-3 and 1-4 side by side,
  // tap pairs summed to 32 bits.
  const __m128i spread = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 8, 9);
  const __m128i taps = _mm_setr_epi16(-1, 9, 9, -1, -1, 9, 9, -1);
  auto oddPairs = [&](V row) BRLX_INLINE_LAMBDA { return madd16(shuffle8(row, spread), taps); };
  const V oddAB = sra32(add32(hadd32(oddPairs(a), oddPairs(b)), 256), 9);
  const V oddCD = sra32(add32(hadd32(oddPairs(c), oddPairs(d)), 256), 9);
  const V odd = packs32(oddAB, oddCD);
  // Even columns x and x + 2: lanes 1 and 2 of each row.
  const V evenAB = unpacklo32(lanesDown1(a), lanesDown1(b));
  const V evenCD = unpacklo32(lanesDown1(c), lanesDown1(d));
  const V even = sra16(add16(unpacklo64(evenAB, evenCD), set16(16, w0)), 5);
  // Each row's even and odd columns in turn, clamped to 8 bits.
  return packus16(unpacklo16(even, odd), unpackhi16(even, odd));
}

BRLX_INLINE __m128i loadRow8(const uint8_t* samples) {
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)));
}

// The square from six rows of at least 8 samples, of stride, the first at
// first (see squareSource).
BRLX_INLINE __m128i upsampledSquareFrom(const uint8_t* first, size_t stride) {
  return upsampledRows(loadRow8(first), loadRow8(first + stride), loadRow8(first + 2 * stride),
                       loadRow8(first + 3 * stride), loadRow8(first + 4 * stride), loadRow8(first + 5 * stride));
}

// The square at (x, y) near an edge of the plane: at even x and y, from the
// six rows and eight columns copied with the edges repeated (the picture's
// last odd row and column lie below and right of every such square); at an
// odd position sample by sample.
__attribute__((noinline)) __m128i upsampledSquareAtEdge(const Chroma420Plane& plane, uint32_t x, uint32_t y) {
  if ((x & 1) != 0 || (y & 1) != 0) {
    alignas(16) uint8_t square[16];
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t c = 0; c < 4; ++c) {
        square[4 * r + c] = chroma420At(plane, x + c, y + r);
      }
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(square));
  }
  constexpr int64_t ROWS = 6;
  constexpr int64_t COLUMNS = 8;
  const int64_t lastRow = int64_t(plane.height) - 1;
  const int64_t lastColumn = int64_t(plane.width) - 1;
  auto sourceRow = [&](int64_t r) {
    return plane.samples + size_t(std::clamp<int64_t>(int64_t(y >> 1) - 2 + r, 0, lastRow)) * plane.stride;
  };
  // Columns inside the plane (the usual square at the top or bottom edge):
  // only the rows repeat, read where they lie.
  const uint32_t column = x >> 1;
  if (column >= 1 && uint64_t(column) + 7 <= plane.width) {
    const size_t first = column - 1;
    return upsampledRows(loadRow8(sourceRow(0) + first), loadRow8(sourceRow(1) + first),
                         loadRow8(sourceRow(2) + first), loadRow8(sourceRow(3) + first),
                         loadRow8(sourceRow(4) + first), loadRow8(sourceRow(5) + first));
  }
  uint8_t window[ROWS * COLUMNS];
  for (int64_t r = 0; r < ROWS; ++r) {
    const uint8_t* samples = sourceRow(r);
    for (int64_t c = 0; c < COLUMNS; ++c) {
      window[r * COLUMNS + c] = samples[std::clamp<int64_t>(int64_t(x >> 1) - 1 + c, 0, lastColumn)];
    }
  }
  return upsampledSquareFrom(window, COLUMNS);
}

// The 4 x 4 square of a plane up-sampled at pixel (x, y), row by row.
BRLX_INLINE __m128i upsampledSquare(const Chroma420Plane& plane, uint32_t x, uint32_t y) {
  if (!squareInside(plane, x, y)) {
    return upsampledSquareAtEdge(plane, x, y);
  }
  return upsampledSquareFrom(squareSource(plane, x, y), plane.stride);
}

// The squares of both chroma planes at (x, y).
BRLX_INLINE void upsampledSquares(const Chroma420Plane& cb, const Chroma420Plane& cr, uint32_t x, uint32_t y,
                                  __m128i& cbSquare, __m128i& crSquare) {
#ifdef __AVX2__
  if (squareInside(cb, x, y) && squareInside(cr, x, y)) {
    const uint8_t* cbFirst = squareSource(cb, x, y);
    const uint8_t* crFirst = squareSource(cr, x, y);
    auto rows = [&](size_t r) BRLX_INLINE_LAMBDA {
      return _mm256_cvtepu8_epi16(
          _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cbFirst + r * cb.stride)),
                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(crFirst + r * cr.stride))));
    };
    const __m256i both = upsampledRows(rows(0), rows(1), rows(2), rows(3), rows(4), rows(5));
    cbSquare = _mm256_castsi256_si128(both);
    crSquare = _mm256_extracti128_si256(both, 1);
    return;
  }
#endif
  cbSquare = upsampledSquare(cb, x, y);
  crSquare = upsampledSquare(cr, x, y);
}

// ---- 4:2:0 chroma over a segment's rectangle ---------------------------------

// Whether the rectangle of columns x / 2 - 1 to x / 2 - 2 + columns and rows
// y / 2 - 2 to y / 2 - 3 + rows of the plane lies inside it (x and y even).
BRLX_INLINE bool sourceInside(const Chroma420Plane& plane, uint32_t x, uint32_t y, uint32_t columns, uint32_t rows) {
  const uint32_t column = x >> 1;
  const uint32_t row = y >> 1;
  return (x & 1) == 0 && (y & 1) == 0 && column >= 1 && uint64_t(column) + columns - 1 <= plane.width && row >= 2 &&
         uint64_t(row) + rows - 2 <= plane.height;
}

// The 8 x 2 rectangle at even (x, y) from five source rows w0 to w4 (16-bit
// lanes, lane l for source column x / 2 - 1 + l): the vertical taps of rows y
// and y + 1 as the square's, then even columns x + 2i from lane 1 + i and odd
// ones x + 2i + 1 from the taps -1, 9, 9, -1 on lanes i to i + 3. Row by row,
// clamped to 8 bits; V as for upsampledRows.
template <typename V>
BRLX_INLINE V upsampledWide(V w0, V w1, V w2, V w3, V w4) {
  const V k27 = set16(27, w0);
  const V a = sub16(add16(shl16(w1, 3), mul16(w2, k27)), add16(w0, add16(w3, w3)));
  const V b = sub16(add16(mul16(w2, k27), shl16(w3, 3)), add16(add16(w1, w1), w4));
  const __m128i spreadLow = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 4, 5, 6, 7, 8, 9);
  const __m128i spreadHigh = _mm_setr_epi8(4, 5, 6, 7, 8, 9, 10, 11, 6, 7, 8, 9, 10, 11, 12, 13);
  const __m128i taps = _mm_setr_epi16(-1, 9, 9, -1, -1, 9, 9, -1);
  auto odd = [&](V row) BRLX_INLINE_LAMBDA {
    return sra32(add32(hadd32(madd16(shuffle8(row, spreadLow), taps), madd16(shuffle8(row, spreadHigh), taps)), 256),
                 9);
  };
  const V odds = packs32(odd(a), odd(b));
  const V evens = sra16(add16(unpacklo64(lanesDown1(a), lanesDown1(b)), set16(16, w0)), 5);
  return packus16(unpacklo16(evens, odds), unpackhi16(evens, odds));
}

// The 2 x 8 rectangle at even (x, y) from six pairs of source rows (16-bit
// lanes: lanes 0-3 source row y / 2 - 2 + k, lanes 4-7 the one two below,
// from column x / 2 - 1 on): the square's vertical taps give rows y to y + 3
// in the low lanes and y + 4 to y + 7 in the high ones; column x takes lanes
// 1 and 5, column x + 1 the taps -1, 9, 9, -1 on lanes 0-3 and 4-7. Row by
// row, clamped to 8 bits; V as for upsampledRows.
template <typename V>
BRLX_INLINE V upsampledTall(V w0, V w1, V w2, V w3, V w4, V w5) {
  const V k27 = set16(27, w0);
  const V a = sub16(add16(shl16(w1, 3), mul16(w2, k27)), add16(w0, add16(w3, w3)));
  const V b = sub16(add16(mul16(w2, k27), shl16(w3, 3)), add16(add16(w1, w1), w4));
  const V c = sub16(add16(shl16(w2, 3), mul16(w3, k27)), add16(w1, add16(w4, w4)));
  const V d = sub16(add16(mul16(w3, k27), shl16(w4, 3)), add16(add16(w2, w2), w5));
  const __m128i taps = _mm_setr_epi16(-1, 9, 9, -1, -1, 9, 9, -1);
  // Rows y, y + 4, y + 1, y + 5, y + 2, y + 6, y + 3, y + 7.
  const V oddAB = sra32(add32(hadd32(madd16(a, taps), madd16(b, taps)), 256), 9);
  const V oddCD = sra32(add32(hadd32(madd16(c, taps), madd16(d, taps)), 256), 9);
  const V odds = packs32(oddAB, oddCD);
  const __m128i lanes15 = _mm_setr_epi8(2, 3, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
  const V evenAB = unpacklo32(shuffle8(a, lanes15), shuffle8(b, lanes15));
  const V evenCD = unpacklo32(shuffle8(c, lanes15), shuffle8(d, lanes15));
  const V evens = sra16(add16(unpacklo64(evenAB, evenCD), set16(16, w0)), 5);
  const V pairs = packus16(unpacklo16(evens, odds), unpackhi16(evens, odds));
  // The pairs back in row order.
  const __m128i rowOrder = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  return shuffle8(pairs, rowOrder);
}

BRLX_INLINE __m128i loadPair32(const uint8_t* first, const uint8_t* second) {
  return _mm_insert_epi32(_mm_cvtsi32_si128(load32(first)), load32(second), 1);
}

// The WIDE or TALL rectangle of both planes at even (x, y) whose source
// samples lie inside both planes, in one pass (with AVX2 both planes side by
// side).
BRLX_INLINE void upsampledWideOrTall(const Chroma420Plane& cb, const Chroma420Plane& cr, bool wide, uint32_t x,
                                     uint32_t y, __m128i& cbOut, __m128i& crOut) {
  const uint8_t* cbFirst = squareSource(cb, x, y);
  const uint8_t* crFirst = squareSource(cr, x, y);
  auto rows8 = [](const uint8_t* first, size_t stride, size_t r) BRLX_INLINE_LAMBDA {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(first + r * stride));
  };
  auto rowPair = [](const uint8_t* first, size_t stride, size_t r) BRLX_INLINE_LAMBDA {
    return loadPair32(first + r * stride, first + (r + 2) * stride);
  };
#ifdef __AVX2__
  __m256i both;
  if (wide) {
    auto rows = [&](size_t r) BRLX_INLINE_LAMBDA {
      return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(rows8(cbFirst, cb.stride, r), rows8(crFirst, cr.stride, r)));
    };
    both = upsampledWide(rows(0), rows(1), rows(2), rows(3), rows(4));
  } else {
    auto rows = [&](size_t r) BRLX_INLINE_LAMBDA {
      return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(rowPair(cbFirst, cb.stride, r), rowPair(crFirst, cr.stride, r)));
    };
    both = upsampledTall(rows(0), rows(1), rows(2), rows(3), rows(4), rows(5));
  }
  cbOut = _mm256_castsi256_si128(both);
  crOut = _mm256_extracti128_si256(both, 1);
#else
  auto plane = [&](const uint8_t* first, size_t stride) BRLX_INLINE_LAMBDA {
    if (wide) {
      auto rows = [&](size_t r) BRLX_INLINE_LAMBDA { return _mm_cvtepu8_epi16(rows8(first, stride, r)); };
      return upsampledWide(rows(0), rows(1), rows(2), rows(3), rows(4));
    }
    auto rows = [&](size_t r) BRLX_INLINE_LAMBDA { return _mm_cvtepu8_epi16(rowPair(first, stride, r)); };
    return upsampledTall(rows(0), rows(1), rows(2), rows(3), rows(4), rows(5));
  };
  cbOut = plane(cbFirst, cb.stride);
  crOut = plane(crFirst, cr.stride);
#endif
}

// Byte shuffles that take, from a 4 x 4 square row by row, the part of a
// rectangle it holds into its low bytes: for WIDE rows o and o + 1, for TALL
// columns o and o + 1 of every row, for ROW row o, for COLUMN column o of
// every row (o is 0 or 1).
struct PieceMasks {
  alignas(16) int8_t masks[4][2][16];
};

consteval PieceMasks pieceMasks() {
  PieceMasks t{};
  for (int f = 0; f < 4; ++f) {
    for (int o = 0; o < 2; ++o) {
      for (int i = 0; i < 16; ++i) {
        int byte = -128;
        if (f == 0 && i < 8) {
          byte = 4 * o + i;
        } else if (f == 1 && i < 8) {
          byte = 4 * (i / 2) + o + i % 2;
        } else if (f == 2 && i < 4) {
          byte = 4 * o + i;
        } else if (f == 3 && i < 4) {
          byte = 4 * i + o;
        }
        t.masks[f][o][i] = static_cast<int8_t>(byte);
      }
    }
  }
  return t;
}

constexpr PieceMasks PIECES = pieceMasks();

// The rectangle of a footprint other than SQUARE at an odd position along
// its long side: the squares on even positions that cover it, each
// up-sampled whole, and the rectangle taken from them.
__attribute__((noinline)) void upsampledFootprintsUnaligned(const Chroma420Plane& cb, const Chroma420Plane& cr,
                                                            TwoMapFootprint footprint, uint32_t x, uint32_t y,
                                                            __m128i& cbOut, __m128i& crOut) {
  const bool across = footprint == TwoMapFootprint::WIDE || footprint == TwoMapFootprint::ROW;
  const uint32_t width = footprint == TwoMapFootprint::WIDE   ? 8
                         : footprint == TwoMapFootprint::TALL ? 2
                         : across                             ? 16
                                                              : 1;
  const uint32_t height = 16 / width;
  const uint32_t x0 = x & ~1u;
  const uint32_t y0 = y & ~1u;
  constexpr uint32_t SIDE = 20;  // five squares
  alignas(16) uint8_t window[2][SIDE * SIDE];
  const uint32_t columns = (width + (x - x0) + 3) / 4;
  const uint32_t rows = (height + (y - y0) + 3) / 4;
  for (uint32_t j = 0; j < rows; ++j) {
    for (uint32_t i = 0; i < columns; ++i) {
      __m128i squares[2];
      upsampledSquares(cb, cr, x0 + 4 * i, y0 + 4 * j, squares[0], squares[1]);
      for (int p = 0; p < 2; ++p) {
        alignas(16) uint8_t square[16];
        _mm_store_si128(reinterpret_cast<__m128i*>(square), squares[p]);
        for (uint32_t r = 0; r < 4; ++r) {
          std::memcpy(&window[p][(4 * j + r) * SIDE + 4 * i], square + 4 * r, 4);
        }
      }
    }
  }
  alignas(16) uint8_t out[2][16];
  for (int p = 0; p < 2; ++p) {
    for (uint32_t r = 0; r < height; ++r) {
      for (uint32_t c = 0; c < width; ++c) {
        out[p][r * width + c] = window[p][(y - y0 + r) * SIDE + (x - x0 + c)];
      }
    }
  }
  cbOut = _mm_load_si128(reinterpret_cast<const __m128i*>(out[0]));
  crOut = _mm_load_si128(reinterpret_cast<const __m128i*>(out[1]));
}

// The rectangle sample by sample, where it reaches the last column or row of
// a picture of odd width or height (which repeat the ones before them).
__attribute__((noinline)) void upsampledFootprintsAtEdge(const Chroma420Plane& cb, const Chroma420Plane& cr,
                                                         uint32_t width, uint32_t x, uint32_t y, __m128i& cbOut,
                                                         __m128i& crOut) {
  alignas(16) uint8_t out[2][16];
  for (uint32_t k = 0; k < 16; ++k) {
    out[0][k] = chroma420At(cb, x + k % width, y + k / width);
    out[1][k] = chroma420At(cr, x + k % width, y + k / width);
  }
  cbOut = _mm_load_si128(reinterpret_cast<const __m128i*>(out[0]));
  crOut = _mm_load_si128(reinterpret_cast<const __m128i*>(out[1]));
}

// The up-sampled chroma of both planes over the footprint's rectangle at
// picture pixel (x, y), row by row: from the squares on even positions that
// hold it (two for WIDE and TALL, four for ROW and COLUMN), each giving its
// rows or columns of the rectangle.
BRLX_INLINE void upsampledFootprints(const Chroma420Plane& cb, const Chroma420Plane& cr, TwoMapFootprint footprint,
                                     uint32_t x, uint32_t y, __m128i& cbOut, __m128i& crOut) {
  if (footprint == TwoMapFootprint::SQUARE) {
    upsampledSquares(cb, cr, x, y, cbOut, crOut);
    return;
  }
  if (footprint == TwoMapFootprint::WIDE || footprint == TwoMapFootprint::TALL) {
    // Source columns x / 2 - 1 to x / 2 + 6 and rows y / 2 - 2 to y / 2 + 2
    // for WIDE; columns x / 2 - 1 to x / 2 + 2, rows y / 2 - 2 to y / 2 + 5
    // for TALL.
    const bool wide = footprint == TwoMapFootprint::WIDE;
    const uint32_t columns = wide ? 8 : 4;
    const uint32_t rows = wide ? 5 : 8;
    if (sourceInside(cb, x, y, columns, rows) && sourceInside(cr, x, y, columns, rows)) [[likely]] {
      upsampledWideOrTall(cb, cr, wide, x, y, cbOut, crOut);
      return;
    }
  }
  const bool across = footprint == TwoMapFootprint::WIDE || footprint == TwoMapFootprint::ROW;
  const uint32_t width = footprint == TwoMapFootprint::WIDE   ? 8
                         : footprint == TwoMapFootprint::TALL ? 2
                         : across                             ? 16
                                                              : 1;
  const uint64_t right = uint64_t(x) + width;
  const uint64_t bottom = uint64_t(y) + 16 / width;
  if (right > 2 * uint64_t(std::min(cb.width, cr.width)) || bottom > 2 * uint64_t(std::min(cb.height, cr.height)))
      [[unlikely]] {
    upsampledFootprintsAtEdge(cb, cr, width, x, y, cbOut, crOut);
    return;
  }
  // Along the long side the squares lie at even positions, across it the
  // square holding the rectangle's first row or column.
  const uint32_t along = across ? x : y;
  if ((along & 1) != 0) {
    upsampledFootprintsUnaligned(cb, cr, footprint, x, y, cbOut, crOut);
    return;
  }
  const uint32_t offset = (across ? y : x) & 1;
  const uint32_t squareX = across ? x : x - offset;
  const uint32_t squareY = across ? y - offset : y;
  const auto* mask =
      reinterpret_cast<const __m128i*>(PIECES.masks[static_cast<int>(footprint) - 1][offset]);
  const __m128i pieceMask = _mm_load_si128(mask);
  const uint32_t stepX = across ? 4 : 0;
  const uint32_t stepY = across ? 0 : 4;
  __m128i cbPieces[4];
  __m128i crPieces[4];
  const int pieces = footprint == TwoMapFootprint::WIDE || footprint == TwoMapFootprint::TALL ? 2 : 4;
  for (int i = 0; i < pieces; ++i) {
    __m128i cbSquare;
    __m128i crSquare;
    upsampledSquares(cb, cr, squareX + uint32_t(i) * stepX, squareY + uint32_t(i) * stepY, cbSquare, crSquare);
    cbPieces[i] = _mm_shuffle_epi8(cbSquare, pieceMask);
    crPieces[i] = _mm_shuffle_epi8(crSquare, pieceMask);
  }
  if (footprint == TwoMapFootprint::WIDE) {
    // Each row half from one square.
    cbOut = _mm_unpacklo_epi32(cbPieces[0], cbPieces[1]);
    crOut = _mm_unpacklo_epi32(crPieces[0], crPieces[1]);
    return;
  }
  if (footprint == TwoMapFootprint::TALL) {
    cbOut = _mm_unpacklo_epi64(cbPieces[0], cbPieces[1]);
    crOut = _mm_unpacklo_epi64(crPieces[0], crPieces[1]);
    return;
  }
  cbOut = _mm_unpacklo_epi64(_mm_unpacklo_epi32(cbPieces[0], cbPieces[1]), _mm_unpacklo_epi32(cbPieces[2], cbPieces[3]));
  crOut = _mm_unpacklo_epi64(_mm_unpacklo_epi32(crPieces[0], crPieces[1]), _mm_unpacklo_epi32(crPieces[2], crPieces[3]));
}

// ---- Y'CbCr to 8-bit R'G'B' --------------------------------------------------

// The colour converter turns the stored 16-bit Y', Cb, Cr (samples 8 bits up)
// into 8-bit R'G'B' as ((Y' << 8 << P) + k * (C - 2^15) + 2^(P - 1)) >> (P + 8),
// clamped, with k and P the converter's coefficients and precision for 16-bit
// sources. Every term but the rounding is a multiple of 2^8, so that is
// Y' + ((k * (C - 128) + 2^(P - 9)) >> P) on the 8-bit samples, exactly.
constexpr int32_t RGB_PRECISION = COLOR_CONV_SHIFT[1];
constexpr int32_t RGB_ROUNDING = 1 << (RGB_PRECISION - 9);
static_assert(RGB_PRECISION > 8, "the rounding stays a whole term");

// One component of eight pixels (sixteen with V __m256i) from their Y' and
// their (Cb - 128, Cr - 128) pairs, four a 128-bit lane: 16-bit lanes before
// the clamp.
template <typename V>
BRLX_INLINE V rgbComponent(V y, V pairsLo, V pairsHi, __m128i coefficients) {
  const V lo = sra32(add32(madd16(pairsLo, coefficients), RGB_ROUNDING), RGB_PRECISION);
  const V hi = sra32(add32(madd16(pairsHi, coefficients), RGB_ROUNDING), RGB_PRECISION);
  return add16(y, packs32(lo, hi));
}

// The 8-bit R', G' and B' of sixteen pixels from their 8-bit Y', Cb and Cr.
BRLX_INLINE void toRgb(__m128i luma, __m128i cb, __m128i cr, __m128i& r, __m128i& g, __m128i& b) {
  const YCbCrToRgbSseConstants& k = YCBCR_TO_RGB_709_SSE[1];
  const __m128i kr = _mm_load_si128(reinterpret_cast<const __m128i*>(k.m_r));
  const __m128i kg = _mm_load_si128(reinterpret_cast<const __m128i*>(k.m_g));
  const __m128i kb = _mm_load_si128(reinterpret_cast<const __m128i*>(k.m_b));
#ifdef __AVX2__
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i y = _mm256_cvtepu8_epi16(luma);
  const __m256i u = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cb), half);
  const __m256i v = _mm256_sub_epi16(_mm256_cvtepu8_epi16(cr), half);
  const __m256i pairsLo = _mm256_unpacklo_epi16(u, v);
  const __m256i pairsHi = _mm256_unpackhi_epi16(u, v);
  const __m256i red = rgbComponent(y, pairsLo, pairsHi, kr);
  const __m256i green = rgbComponent(y, pairsLo, pairsHi, kg);
  const __m256i blue = rgbComponent(y, pairsLo, pairsHi, kb);
  // Packing works per 128-bit half: the two halves of each byte vector are
  // brought together after it.
  const __m256i rg = _mm256_permute4x64_epi64(_mm256_packus_epi16(red, green), 0xD8);
  const __m256i bb = _mm256_permute4x64_epi64(_mm256_packus_epi16(blue, blue), 0xD8);
  r = _mm256_castsi256_si128(rg);
  g = _mm256_extracti128_si256(rg, 1);
  b = _mm256_castsi256_si128(bb);
#else
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  __m128i parts[3][2];
  for (int h = 0; h < 2; ++h) {
    const __m128i y = h == 0 ? _mm_unpacklo_epi8(luma, zero) : _mm_unpackhi_epi8(luma, zero);
    const __m128i u = _mm_sub_epi16(h == 0 ? _mm_unpacklo_epi8(cb, zero) : _mm_unpackhi_epi8(cb, zero), half);
    const __m128i v = _mm_sub_epi16(h == 0 ? _mm_unpacklo_epi8(cr, zero) : _mm_unpackhi_epi8(cr, zero), half);
    const __m128i pairsLo = _mm_unpacklo_epi16(u, v);
    const __m128i pairsHi = _mm_unpackhi_epi16(u, v);
    parts[0][h] = rgbComponent(y, pairsLo, pairsHi, kr);
    parts[1][h] = rgbComponent(y, pairsLo, pairsHi, kg);
    parts[2][h] = rgbComponent(y, pairsLo, pairsHi, kb);
  }
  r = _mm_packus_epi16(parts[0][0], parts[0][1]);
  g = _mm_packus_epi16(parts[1][0], parts[1][1]);
  b = _mm_packus_epi16(parts[2][0], parts[2][1]);
#endif
}

// Byte shuffles that interleave three vectors of sixteen bytes into 48 bytes
// of packed triples: output piece v takes byte masks[v][s][i] of source s,
// or 0 where it names none.
struct TripleMasks {
  alignas(16) int8_t masks[3][3][16];
};

consteval TripleMasks byteTripleMasks() {
  TripleMasks t{};
  for (int v = 0; v < 3; ++v) {
    for (int s = 0; s < 3; ++s) {
      for (int i = 0; i < 16; ++i) {
        const int out = 16 * v + i;
        t.masks[v][s][i] = out % 3 == s ? static_cast<int8_t>(out / 3) : int8_t(-128);
      }
    }
  }
  return t;
}

constexpr TripleMasks BYTE_TRIPLES = byteTripleMasks();

// Sixteen pixels' R'G'B' packed: 48 bytes at out.
BRLX_INLINE void storeRgb(__m128i r, __m128i g, __m128i b, uint8_t* out) {
  for (int v = 0; v < 3; ++v) {
    const auto* m = reinterpret_cast<const __m128i*>(BYTE_TRIPLES.masks[v]);
    const __m128i piece = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, _mm_load_si128(m)),
                                                    _mm_shuffle_epi8(g, _mm_load_si128(m + 1))),
                                       _mm_shuffle_epi8(b, _mm_load_si128(m + 2)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * v), piece);
  }
}

// Sixteen pixels' R'G'B' as 32-bit words (r, g, b, 0): pixels 4i to 4i + 3 in
// words[i].
BRLX_INLINE void rgbWords(__m128i r, __m128i g, __m128i b, __m128i words[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i rgLow = _mm_unpacklo_epi8(r, g);
  const __m128i rgHigh = _mm_unpackhi_epi8(r, g);
  const __m128i bLow = _mm_unpacklo_epi8(b, zero);
  const __m128i bHigh = _mm_unpackhi_epi8(b, zero);
  words[0] = _mm_unpacklo_epi16(rgLow, bLow);
  words[1] = _mm_unpackhi_epi16(rgLow, bLow);
  words[2] = _mm_unpacklo_epi16(rgHigh, bHigh);
  words[3] = _mm_unpackhi_epi16(rgHigh, bHigh);
}

// ---- Positions and staged Y'CbCr ----------------------------------------------

// The normal coordinate of eight depths: d1 + depth modulo 2^16, or d1 -
// depth and 0 where that is not positive (d1 is below 2^16).
BRLX_INLINE __m128i normalCoordinates(__m128i depths, __m128i d1, bool towardsPositive) {
  return towardsPositive ? _mm_add_epi16(d1, depths) : _mm_subs_epu16(d1, depths);
}

// The words (x, y, z, 0) of eight pixels: pixels 2i and 2i + 1 in words[i].
BRLX_INLINE void makeWords(__m128i x, __m128i y, __m128i z, __m128i words[4]) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i xyLow = _mm_unpacklo_epi16(x, y);
  const __m128i xyHigh = _mm_unpackhi_epi16(x, y);
  const __m128i zLow = _mm_unpacklo_epi16(z, zero);
  const __m128i zHigh = _mm_unpackhi_epi16(z, zero);
  words[0] = _mm_unpacklo_epi32(xyLow, zLow);
  words[1] = _mm_unpackhi_epi32(xyLow, zLow);
  words[2] = _mm_unpacklo_epi32(xyHigh, zHigh);
  words[3] = _mm_unpackhi_epi32(xyHigh, zHigh);
}

// The points of eight pixels from their words, 6 bytes each in pixel order:
// 48 bytes at out.
BRLX_INLINE void storePacked(const __m128i words[4], void* out) {
  // A pair's two words as 12 bytes, the top 4 zero.
  const __m128i pack = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -1, -1, -1, -1);
  const __m128i a = _mm_shuffle_epi8(words[0], pack);
  const __m128i b = _mm_shuffle_epi8(words[1], pack);
  const __m128i c = _mm_shuffle_epi8(words[2], pack);
  const __m128i d = _mm_shuffle_epi8(words[3], pack);
  auto* bytes = reinterpret_cast<__m128i*>(out);
  _mm_storeu_si128(bytes, _mm_or_si128(a, _mm_slli_si128(b, 12)));
  _mm_storeu_si128(bytes + 1, _mm_or_si128(_mm_srli_si128(b, 4), _mm_slli_si128(c, 8)));
  _mm_storeu_si128(bytes + 2, _mm_or_si128(_mm_srli_si128(c, 8), _mm_slli_si128(d, 4)));
}

// The x, y and z coordinates of eight pixels from their normal, tangent and
// bitangent coordinates, for a normal along axis NORMAL (the view table's
// axes: y and z for a normal along x, x and z along y, x and y along z).
template <int NORMAL>
BRLX_INLINE void placeAxes(__m128i normal, __m128i tangent, __m128i bitangent, __m128i& x, __m128i& y, __m128i& z) {
  if constexpr (NORMAL == 0) {
    x = normal;
    y = bitangent;
    z = tangent;
  } else if constexpr (NORMAL == 1) {
    x = bitangent;
    y = normal;
    z = tangent;
  } else {
    x = tangent;
    y = bitangent;
    z = normal;
  }
}

// ---- The block -----------------------------------------------------------------

// A segment's 8-bit Y', Cb and Cr in output order.
struct BlockColours {
  __m128i luma;
  __m128i cb;
  __m128i cr;
};

// A segment's stored 16-bit Y', Cb and Cr in output order, pixels 0-7 and
// 8-15.
struct BlockColours16 {
  __m128i luma[2];
  __m128i cb[2];
  __m128i cr[2];
};

// Half h of a segment's colours as they are staged (16-bit, 8-bit samples
// 8 bits up).
BRLX_INLINE void stagedHalf(const BlockColours& c, int h, __m128i& y, __m128i& cb, __m128i& cr) {
  const __m128i zero = _mm_setzero_si128();
  y = h == 0 ? _mm_unpacklo_epi8(zero, c.luma) : _mm_unpackhi_epi8(zero, c.luma);
  cb = h == 0 ? _mm_unpacklo_epi8(zero, c.cb) : _mm_unpackhi_epi8(zero, c.cb);
  cr = h == 0 ? _mm_unpacklo_epi8(zero, c.cr) : _mm_unpackhi_epi8(zero, c.cr);
}
BRLX_INLINE void stagedHalf(const BlockColours16& c, int h, __m128i& y, __m128i& cb, __m128i& cr) {
  y = c.luma[h];
  cb = c.cb[h];
  cr = c.cr[h];
}

// A segment whose map-1 points all repeat its map-0 points (the usual one),
// or of one map: the sixteen map-0 points packed, map 1's colours not read.
template <int NORMAL, bool RGB, typename C>
BRLX_INLINE void storeMap0(const __m128i normal0[2], const __m128i tangent[2], const __m128i bitangent[2],
                           const C& colours0, int16_t* position, void* colours, uint32_t n) {
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    __m128i px, py, pz;
    placeAxes<NORMAL>(normal0[h], tangent[h], bitangent[h], px, py, pz);
    __m128i words[4];
    makeWords(px, py, pz, words);
    storePacked(words, position + 24 * h);
  }
  if constexpr (RGB) {
    __m128i r, g, b;
    toRgb(colours0.luma, colours0.cb, colours0.cr, r, g, b);
    storeRgb(r, g, b, static_cast<uint8_t*>(colours) + size_t(n) * 3);
  } else {
    uint16_t* colour = static_cast<uint16_t*>(colours) + size_t(n) * 3;
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      __m128i words[4];
      __m128i y, cb, cr;
      stagedHalf(colours0, h, y, cb, cr);
      makeWords(y, cb, cr, words);
      storePacked(words, colour + 24 * h);
    }
  }
}

// Both maps of a segment: positions as 64-bit words (x, y, z, 0), pixels 2i
// and 2i + 1 of half h in words[m][h][i]; colours as words as they are
// staged; map 1's where keep has the pixel's bit. The new count.
template <int NORMAL, bool RGB, typename C>
BRLX_INLINE uint32_t storeBothMaps(const __m128i normal0[2], const __m128i normal1[2], const __m128i tangent[2],
                                   const __m128i bitangent[2], const C& colours0, const C& colours1, uint32_t keep,
                                   int16_t* positions, void* colours, uint32_t n) {
  int16_t* position = positions + size_t(n) * 3;
  __m128i positionWords[2][2][4];  // map, half, words
#pragma GCC unroll 2
  for (int m = 0; m < 2; ++m) {
#pragma GCC unroll 2
    for (int h = 0; h < 2; ++h) {
      __m128i px, py, pz;
      placeAxes<NORMAL>(m == 0 ? normal0[h] : normal1[h], tangent[h], bitangent[h], px, py, pz);
      makeWords(px, py, pz, positionWords[m][h]);
    }
  }
  // Pixel by pixel its map-0 point, then its map-1 point where it is kept:
  // each point written as its 8-byte word and each colour as its word, whose
  // bytes past them the next ones overwrite (the stage has room for them past
  // the last).
  auto putPosition = [&](__m128i word, uint32_t advance) BRLX_INLINE_LAMBDA {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(position), word);
    position += 3 * advance;
  };
  auto high = [](__m128i words) BRLX_INLINE_LAMBDA { return _mm_unpackhi_epi64(words, words); };
#pragma GCC unroll 2
  for (uint32_t h = 0; h < 2; ++h) {
#pragma GCC unroll 4
    for (uint32_t i = 0; i < 4; ++i) {
      const uint32_t pixel = 8 * h + 2 * i;
      putPosition(positionWords[0][h][i], 1);
      putPosition(positionWords[1][h][i], (keep >> pixel) & 1);
      putPosition(high(positionWords[0][h][i]), 1);
      putPosition(high(positionWords[1][h][i]), (keep >> (pixel + 1)) & 1);
    }
  }
  if constexpr (RGB) {
    alignas(16) uint32_t rgb[2][TwoMapBlockPass::PIXELS];
#pragma GCC unroll 2
    for (int m = 0; m < 2; ++m) {
      const C& c = m == 0 ? colours0 : colours1;
      __m128i r, g, b;
      toRgb(c.luma, c.cb, c.cr, r, g, b);
      __m128i words[4];
      rgbWords(r, g, b, words);
      for (int i = 0; i < 4; ++i) {
        _mm_store_si128(reinterpret_cast<__m128i*>(rgb[m] + 4 * i), words[i]);
      }
    }
    uint8_t* colour = static_cast<uint8_t*>(colours) + size_t(n) * 3;
    auto putColour = [&](uint32_t word, uint32_t advance) BRLX_INLINE_LAMBDA {
      std::memcpy(colour, &word, sizeof(word));
      colour += 3 * advance;
    };
#pragma GCC unroll 16
    for (uint32_t pixel = 0; pixel < TwoMapBlockPass::PIXELS; ++pixel) {
      putColour(rgb[0][pixel], 1);
      putColour(rgb[1][pixel], (keep >> pixel) & 1);
    }
  } else {
    uint16_t* colour = static_cast<uint16_t*>(colours) + size_t(n) * 3;
    __m128i colourWords[2][2][4];
#pragma GCC unroll 2
    for (int m = 0; m < 2; ++m) {
      const C& c = m == 0 ? colours0 : colours1;
#pragma GCC unroll 2
      for (int h = 0; h < 2; ++h) {
        __m128i y, cb, cr;
        stagedHalf(c, h, y, cb, cr);
        makeWords(y, cb, cr, colourWords[m][h]);
      }
    }
    auto putColour = [&](__m128i word, uint32_t advance) BRLX_INLINE_LAMBDA {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(colour), word);
      colour += 3 * advance;
    };
#pragma GCC unroll 2
    for (uint32_t h = 0; h < 2; ++h) {
#pragma GCC unroll 4
      for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t pixel = 8 * h + 2 * i;
        putColour(colourWords[0][h][i], 1);
        putColour(colourWords[1][h][i], (keep >> pixel) & 1);
        putColour(high(colourWords[0][h][i]), 1);
        putColour(high(colourWords[1][h][i]), (keep >> (pixel + 1)) & 1);
      }
    }
  }
  return static_cast<uint32_t>((position - positions) / 3);
}

// Asks for the lines the patch's next block row reads, aheadRows below the
// rectangle of the segment whose top-left pixel is (footprintX, footprintY):
// those of every row of its depths and luma (or stored colours), and the two
// chroma source rows that row adds to this one's. The segments of a block
// row share lines: only the first of them and those that reach another line
// of map 0's depths ask, each for the line where it starts and the one after
// it in every row (the planes' lines need not begin at the same pixel).
template <bool TWO_MAPS, bool DEPTHS16, bool COLOURS16>
BRLX_INLINE void prefetchNextBlockRow(const TwoMapBlockPass& pass, size_t footprintX, size_t footprintY) {
  constexpr uintptr_t LINE = 64;
  const auto below = static_cast<intptr_t>(pass.aheadRows);
  auto aheadOf = [&](const void* plane, size_t stride, size_t sampleBytes) BRLX_INLINE_LAMBDA {
    const auto rowBytes = static_cast<intptr_t>(stride * sampleBytes);
    return reinterpret_cast<uintptr_t>(plane) + (footprintY * stride + footprintX) * sampleBytes +
           uintptr_t(below * rowBytes);
  };
  const uintptr_t line = (DEPTHS16 ? aheadOf(pass.wideDepths[0], pass.depthStride, 2)
                                   : aheadOf(pass.depths[0], pass.depthStride, 1)) /
                         LINE;
  if (line == pass.aheadLine) {
    return;
  }
  pass.aheadLine = line;
  // Segments that step along x lie in SQUARE, WIDE or ROW rectangles.
  const uint32_t rows = pass.footprint == TwoMapFootprint::SQUARE ? 4
                        : pass.footprint == TwoMapFootprint::WIDE ? 2
                                                                  : 1;
  // A line asked for may lie outside the plane: its address is only
  // computed, never read.
  auto ask = [](uintptr_t address) BRLX_INLINE_LAMBDA {
    _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(address + LINE), _MM_HINT_T0);
  };
  auto rectangle = [&](const void* plane, size_t stride, size_t sampleBytes) BRLX_INLINE_LAMBDA {
    const auto rowBytes = static_cast<intptr_t>(stride * sampleBytes);
    const uintptr_t first = aheadOf(plane, stride, sampleBytes);
    for (uint32_t r = 0; r < rows; ++r) {
      ask(first + uintptr_t(intptr_t(r) * rowBytes));
    }
  };
  // The source rows of 4:2:0 chroma at picture row y run from y / 2 - 2 to
  // y / 2 + 3: going down, the next block row adds rows y' / 2 + 2 and
  // y' / 2 + 3 of its first row y'; going up, y' / 2 - 2 and y' / 2 - 1.
  const int64_t nextY = int64_t(pass.tileY + footprintY) + below;
  const int64_t chromaRow = (nextY >> 1) + (below > 0 ? 2 : -2);
  const int64_t chromaColumn = int64_t((pass.tileX + footprintX) >> 1) - 1;
  for (int m = 0; m < (TWO_MAPS ? 2 : 1); ++m) {
    if constexpr (DEPTHS16) {
      rectangle(pass.wideDepths[m], pass.depthStride, 2);
    } else {
      rectangle(pass.depths[m], pass.depthStride, 1);
    }
    if constexpr (COLOURS16) {
      rectangle(pass.wideColours[m][0], pass.wideLumaStride, 2);
      rectangle(pass.wideColours[m][1], pass.wideChromaStride, 2);
      rectangle(pass.wideColours[m][2], pass.wideChromaStride, 2);
    } else {
      rectangle(pass.luma[m], pass.lumaStride, 1);
      for (const Chroma420Plane* plane : {&pass.cb[m], &pass.cr[m]}) {
        const uintptr_t first =
            reinterpret_cast<uintptr_t>(plane->samples) + uintptr_t(chromaRow * int64_t(plane->stride) + chromaColumn);
        ask(first);
        ask(first + plane->stride);
      }
    }
  }
}

// The block pass for a normal along axis NORMAL, its colours staged as 8-bit
// R'G'B' (RGB) or as 16-bit Y'CbCr, with map 1 read (TWO_MAPS) or absent,
// of 8-bit or 16-bit depths (DEPTHS16) and of 8-bit 4:2:0 or stored 16-bit
// 4:4:4 colours (COLOURS16, staged as Y'CbCr).
template <int NORMAL, bool RGB, bool TWO_MAPS, bool DEPTHS16, bool COLOURS16>
uint32_t stageBlock(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu, uint32_t vv, int16_t* positions,
                    void* colours, uint32_t n, uint32_t pixels) {
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(pass.order));
  const auto footprintX = static_cast<size_t>(int64_t(x) + pass.footprintX);
  const auto footprintY = static_cast<size_t>(int64_t(y) + pass.footprintY);

  // Normal coordinates of both maps, pixels 0-7 and 8-15.
  const size_t depthFirst = footprintY * pass.depthStride + footprintX;
  if (pass.aheadRows != 0) {
    prefetchNextBlockRow<TWO_MAPS, DEPTHS16, COLOURS16>(pass, footprintX, footprintY);
  }
  __m128i depths0[2];
  __m128i depths1[2];
  for (int m = 0; m < (TWO_MAPS ? 2 : 1); ++m) {
    __m128i* depths = m == 0 ? depths0 : depths1;
    if constexpr (DEPTHS16) {
      loadFootprint16(pass.wideDepths[m], pass.depthStride, depthFirst, pass.footprint, order, depths);
    } else {
      const __m128i bytes = loadFootprint(pass.depths[m], pass.depthStride, depthFirst, pass.footprint, order);
      depths[0] = _mm_cvtepu8_epi16(bytes);
      depths[1] = _mm_cvtepu8_epi16(_mm_srli_si128(bytes, 8));
    }
  }
  const __m128i d1 = _mm_set1_epi16(static_cast<int16_t>(pass.d1));
  __m128i normal0[2];
  __m128i normal1[2];
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    normal0[h] = normalCoordinates(depths0[h], d1, pass.towardsPositive);
    if constexpr (TWO_MAPS) {
      const __m128i depth1 = depths1[h];
      if (pass.absoluteD1) {
        normal1[h] = normalCoordinates(depth1, d1, pass.towardsPositive);
      } else {
        normal1[h] = pass.towardsPositive ? _mm_add_epi16(normal0[h], depth1) : _mm_sub_epi16(normal0[h], depth1);
      }
    } else {
      normal1[h] = normal0[h];
    }
  }
  // A map-1 point that repeats its map-0 point (same normal coordinate) is
  // dropped unless every point is kept.
  // Without map 1 nothing is kept of it.
  uint32_t keep = TWO_MAPS ? 0xFFFFu : 0;
  if (TWO_MAPS && !pass.keepAll) {
    const __m128i same =
        _mm_packs_epi16(_mm_cmpeq_epi16(normal0[0], normal1[0]), _mm_cmpeq_epi16(normal0[1], normal1[1]));
    keep = ~static_cast<uint32_t>(_mm_movemask_epi8(same)) & 0xFFFFu;
  }
  // A short segment gives the points of its first pixels only: the others
  // are written past them and overwritten by the next ones.
  keep &= (1u << pixels) - 1;
  const bool whole = pixels == TwoMapBlockPass::PIXELS;
  auto staged = [&](uint32_t count) BRLX_INLINE_LAMBDA {
    return whole ? count : n + pixels + static_cast<uint32_t>(__builtin_popcount(keep));
  };
  const __m128i tangentBase = _mm_set1_epi16(static_cast<int16_t>(uu * pass.lodScaleX + pass.u1));
  const __m128i bitangentBase = _mm_set1_epi16(static_cast<int16_t>(vv * pass.lodScaleY + pass.v1));
  __m128i tangent[2];
  __m128i bitangent[2];
#pragma GCC unroll 2
  for (int h = 0; h < 2; ++h) {
    tangent[h] =
        _mm_add_epi16(tangentBase, _mm_load_si128(reinterpret_cast<const __m128i*>(pass.tangentSteps + 8 * h)));
    bitangent[h] =
        _mm_add_epi16(bitangentBase, _mm_load_si128(reinterpret_cast<const __m128i*>(pass.bitangentSteps + 8 * h)));
  }

  // Colours: luma as decoded, chroma up-sampled, in output order.
  const size_t lumaFirst = footprintY * pass.lumaStride + footprintX;
  const auto pictureX = static_cast<uint32_t>(pass.tileX + footprintX);
  const auto pictureY = static_cast<uint32_t>(pass.tileY + footprintY);
  auto coloursOf = [&](int m) BRLX_INLINE_LAMBDA {
    BlockColours c;
    c.luma = loadFootprint(pass.luma[m], pass.lumaStride, lumaFirst, pass.footprint, order);
    __m128i cbSquare;
    __m128i crSquare;
    upsampledFootprints(pass.cb[m], pass.cr[m], pass.footprint, pictureX, pictureY, cbSquare, crSquare);
    c.cb = _mm_shuffle_epi8(cbSquare, order);
    c.cr = _mm_shuffle_epi8(crSquare, order);
    return c;
  };
  auto coloursOf16 = [&](int m) BRLX_INLINE_LAMBDA {
    BlockColours16 c;
    const size_t lumaAt = footprintY * pass.wideLumaStride + footprintX;
    const size_t chromaAt = footprintY * pass.wideChromaStride + footprintX;
    loadFootprint16(pass.wideColours[m][0], pass.wideLumaStride, lumaAt, pass.footprint, order, c.luma);
    loadFootprint16(pass.wideColours[m][1], pass.wideChromaStride, chromaAt, pass.footprint, order, c.cb);
    loadFootprint16(pass.wideColours[m][2], pass.wideChromaStride, chromaAt, pass.footprint, order, c.cr);
    return c;
  };
  if constexpr (COLOURS16) {
    static_assert(!RGB, "stored colours are staged as Y'CbCr");
    const BlockColours16 colours0 = coloursOf16(0);
    if (keep == 0) {
      storeMap0<NORMAL, false>(normal0, tangent, bitangent, colours0, positions + size_t(n) * 3, colours, n);
      return n + pixels;
    }
    if constexpr (TWO_MAPS) {
      return staged(storeBothMaps<NORMAL, false>(normal0, normal1, tangent, bitangent, colours0, coloursOf16(1), keep,
                                                 positions, colours, n));
    }
    return n;  // not reached: keep is 0 without map 1
  }
  const BlockColours colours0 = coloursOf(0);
  if (keep == 0) {
    storeMap0<NORMAL, RGB>(normal0, tangent, bitangent, colours0, positions + size_t(n) * 3, colours, n);
    return n + pixels;
  }
  if constexpr (TWO_MAPS) {
    return staged(storeBothMaps<NORMAL, RGB>(normal0, normal1, tangent, bitangent, colours0, coloursOf(1), keep,
                                             positions, colours, n));
  }
  return n;  // not reached: keep is 0 without map 1
}

// The block pass of the pass's normal axis, map count, sample sizes and
// colour form.
template <bool RGB, bool TWO_MAPS, bool DEPTHS16, bool COLOURS16>
BRLX_INLINE uint32_t stageBlockOf(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu, uint32_t vv,
                                  int16_t* positions, void* colours, uint32_t n, uint32_t pixels) {
  switch (pass.normalAxis) {
    case 0: return stageBlock<0, RGB, TWO_MAPS, DEPTHS16, COLOURS16>(pass, x, y, uu, vv, positions, colours, n, pixels);
    case 1: return stageBlock<1, RGB, TWO_MAPS, DEPTHS16, COLOURS16>(pass, x, y, uu, vv, positions, colours, n, pixels);
    default:
      return stageBlock<2, RGB, TWO_MAPS, DEPTHS16, COLOURS16>(pass, x, y, uu, vv, positions, colours, n, pixels);
  }
}

template <bool TWO_MAPS, bool DEPTHS16>
BRLX_INLINE uint32_t stageBlockOfMaps(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu, uint32_t vv,
                                      int16_t* positions, void* colours, uint32_t n, uint32_t pixels) {
  if (pass.colours16) {
    return stageBlockOf<false, TWO_MAPS, DEPTHS16, true>(pass, x, y, uu, vv, positions, colours, n, pixels);
  }
  return pass.rgbColours
             ? stageBlockOf<true, TWO_MAPS, DEPTHS16, false>(pass, x, y, uu, vv, positions, colours, n, pixels)
             : stageBlockOf<false, TWO_MAPS, DEPTHS16, false>(pass, x, y, uu, vv, positions, colours, n, pixels);
}

BRLX_INLINE uint32_t stageFullBlock(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu, uint32_t vv,
                                    int16_t* positions, void* colours, uint32_t n, uint32_t pixels) {
  if (pass.twoMaps) {
    return pass.depths16 ? stageBlockOfMaps<true, true>(pass, x, y, uu, vv, positions, colours, n, pixels)
                         : stageBlockOfMaps<true, false>(pass, x, y, uu, vv, positions, colours, n, pixels);
  }
  return pass.depths16 ? stageBlockOfMaps<false, true>(pass, x, y, uu, vv, positions, colours, n, pixels)
                       : stageBlockOfMaps<false, false>(pass, x, y, uu, vv, positions, colours, n, pixels);
}

}  // namespace
}  // namespace pcc

#undef BRLX_INLINE
#undef BRLX_INLINE_LAMBDA

// The entry points of ReconPCTwoMapBlocks.h of one kernel family (Sse or
// Avx2), defined by the file of that family.
#define BRLX_TWO_MAP_BLOCK_ENTRY_POINTS(FAMILY)                                                                     \
  uint32_t stageFullTwoMapBlock##FAMILY(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu,          \
                                        uint32_t vv, int16_t* positions, void* colours, uint32_t n,                \
                                        uint32_t pixels) {                                                         \
    return stageFullBlock(pass, x, y, uu, vv, positions, colours, n, pixels);                                      \
  }                                                                                                                \
  void upsample420Squares##FAMILY(const Chroma420Plane& cb, const Chroma420Plane& cr, uint32_t x, uint32_t y,     \
                                  uint8_t cbSquare[16], uint8_t crSquare[16]) {                                    \
    __m128i cbVector;                                                                                              \
    __m128i crVector;                                                                                              \
    upsampledSquares(cb, cr, x, y, cbVector, crVector);                                                            \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cbSquare), cbVector);                                              \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(crSquare), crVector);                                              \
  }                                                                                                                \
  void upsample420Footprints##FAMILY(const Chroma420Plane& cb, const Chroma420Plane& cr,                         \
                                     TwoMapFootprint footprint, uint32_t x, uint32_t y, uint8_t cbOut[16],         \
                                     uint8_t crOut[16]) {                                                          \
    __m128i cbVector;                                                                                              \
    __m128i crVector;                                                                                              \
    upsampledFootprints(cb, cr, footprint, x, y, cbVector, crVector);                                              \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cbOut), cbVector);                                                 \
    _mm_storeu_si128(reinterpret_cast<__m128i*>(crOut), crVector);                                                 \
  }                                                                                                                \
  void convertBlockToRgb##FAMILY(const uint8_t luma[16], const uint8_t cb[16], const uint8_t cr[16],               \
                                 uint8_t rgb[48]) {                                                                \
    __m128i r;                                                                                                     \
    __m128i g;                                                                                                     \
    __m128i b;                                                                                                     \
    toRgb(_mm_loadu_si128(reinterpret_cast<const __m128i*>(luma)),                                                 \
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb)),                                                   \
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr)), r, g, b);                                         \
    storeRgb(r, g, b, rgb);                                                                                        \
  }
