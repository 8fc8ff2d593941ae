// The two-map block pass, SSE4.1: a block's sixteen pixels of every plane
// are loaded as one vector in output order, their points and colours are
// made as 64-bit words two slots a pixel (map 0, then map 1), and the slots
// that hold points are written out in order.

#include <smmintrin.h>

#include <cstring>

#include "Decoder/ReconPCTwoMapBlocks.h"

namespace pcc {
namespace {

inline int32_t load32(const uint8_t* bytes) {
  int32_t value = 0;
  std::memcpy(&value, bytes, sizeof(value));
  return value;
}

// The block's 4 x 4 square of an 8-bit plane, in output order.
inline __m128i loadSquare(const uint8_t* plane, size_t stride, size_t first, __m128i order) {
  const uint8_t* row = plane + first;
  __m128i square = _mm_cvtsi32_si128(load32(row));
  square = _mm_insert_epi32(square, load32(row + stride), 1);
  square = _mm_insert_epi32(square, load32(row + 2 * stride), 2);
  square = _mm_insert_epi32(square, load32(row + 3 * stride), 3);
  return _mm_shuffle_epi8(square, order);
}

// The normal coordinate of eight depths: d1 + depth modulo 2^16, or d1 -
// depth and 0 where that is not positive (d1 is below 2^16).
inline __m128i normalCoordinates(__m128i depths, __m128i d1, bool towardsPositive) {
  return towardsPositive ? _mm_add_epi16(d1, depths) : _mm_subs_epu16(d1, depths);
}

// The words (x, y, z, 0) of eight pixels: pixels 2i and 2i + 1 in words[i].
inline void makeWords(__m128i x, __m128i y, __m128i z, __m128i words[4]) {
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

// Eight pixels' slots from the words of both maps: pixel j's map-0 word,
// then its map-1 word.
inline void storeSlots(const __m128i map0[4], const __m128i map1[4], uint64_t* slots) {
  for (int i = 0; i < 4; ++i) {
    _mm_store_si128(reinterpret_cast<__m128i*>(slots + 4 * i), _mm_unpacklo_epi64(map0[i], map1[i]));
    _mm_store_si128(reinterpret_cast<__m128i*>(slots + 4 * i + 2), _mm_unpackhi_epi64(map0[i], map1[i]));
  }
}

// The points of eight pixels from their words, 6 bytes each in pixel order:
// 48 bytes at out.
inline void storePacked(const __m128i words[4], void* out) {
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

// Bit i of a 16-bit mask at bit 2i.
inline uint32_t spreadBits(uint32_t mask) {
  mask = (mask | (mask << 8)) & 0x00FF00FFu;
  mask = (mask | (mask << 4)) & 0x0F0F0F0Fu;
  mask = (mask | (mask << 2)) & 0x33333333u;
  return (mask | (mask << 1)) & 0x55555555u;
}

}  // namespace

uint32_t stageFullTwoMapBlockSse(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu, uint32_t vv,
                                 int16_t* positions, uint16_t* colours, uint32_t n, const TwoMapSquare* ahead) {
  // Written here, not in a helper of its own: a function of prefetches
  // alone counts as free of effects, and its calls are dropped.
  if (ahead != nullptr) {
    for (uint32_t r = 0; r < TwoMapBlockPass::BLOCK; ++r) {
      const size_t row = ahead->y + r;
      const size_t depth = row * pass.depthStride + ahead->x;
      const size_t luma = row * pass.lumaStride + ahead->x;
      const size_t chroma = row * pass.chromaStride + ahead->x;
      // Map 1's colours are read in the few blocks it does not repeat.
      _mm_prefetch(reinterpret_cast<const char*>(pass.depths[0] + depth), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(pass.depths[1] + depth), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(pass.luma[0] + luma), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(pass.cb[0] + chroma), _MM_HINT_T0);
      _mm_prefetch(reinterpret_cast<const char*>(pass.cr[0] + chroma), _MM_HINT_T0);
    }
  }
  const __m128i order = _mm_load_si128(reinterpret_cast<const __m128i*>(pass.order));
  const auto squareX = static_cast<size_t>(int64_t(x) + pass.squareX);
  const auto squareY = static_cast<size_t>(int64_t(y) + pass.squareY);
  const __m128i zero = _mm_setzero_si128();

  // Normal coordinates of both maps, pixels 0-7 and 8-15.
  const size_t depthFirst = squareY * pass.depthStride + squareX;
  const __m128i depths0 = loadSquare(pass.depths[0], pass.depthStride, depthFirst, order);
  const __m128i depths1 = loadSquare(pass.depths[1], pass.depthStride, depthFirst, order);
  const __m128i d1 = _mm_set1_epi16(static_cast<int16_t>(pass.d1));
  __m128i normal0[2];
  __m128i normal1[2];
  for (int h = 0; h < 2; ++h) {
    const __m128i depth0 = _mm_cvtepu8_epi16(h == 0 ? depths0 : _mm_srli_si128(depths0, 8));
    const __m128i depth1 = _mm_cvtepu8_epi16(h == 0 ? depths1 : _mm_srli_si128(depths1, 8));
    normal0[h] = normalCoordinates(depth0, d1, pass.towardsPositive);
    if (pass.absoluteD1) {
      normal1[h] = normalCoordinates(depth1, d1, pass.towardsPositive);
    } else {
      normal1[h] = pass.towardsPositive ? _mm_add_epi16(normal0[h], depth1) : _mm_sub_epi16(normal0[h], depth1);
    }
  }
  // A map-1 point that repeats its map-0 point (same normal coordinate) is
  // dropped unless every point is kept.
  uint32_t keep = 0xFFFFu;
  if (!pass.keepAll) {
    const __m128i same =
        _mm_packs_epi16(_mm_cmpeq_epi16(normal0[0], normal1[0]), _mm_cmpeq_epi16(normal0[1], normal1[1]));
    keep = ~static_cast<uint32_t>(_mm_movemask_epi8(same)) & 0xFFFFu;
  }

  // Words of the maps that give points: map 0, and map 1 unless it repeats
  // every pixel (the usual block), whose colours are then not read either.
  const int maps = keep == 0 ? 1 : 2;
  const __m128i tangentBase = _mm_set1_epi16(static_cast<int16_t>(uu * pass.lodScaleX + pass.u1));
  const __m128i bitangentBase = _mm_set1_epi16(static_cast<int16_t>(vv * pass.lodScaleY + pass.v1));
  __m128i positionWords[2][2][4];  // map, half, words
  for (int h = 0; h < 2; ++h) {
    const __m128i tangent = _mm_add_epi16(
        tangentBase, _mm_load_si128(reinterpret_cast<const __m128i*>(pass.tangentSteps + 8 * h)));
    const __m128i bitangent = _mm_add_epi16(
        bitangentBase, _mm_load_si128(reinterpret_cast<const __m128i*>(pass.bitangentSteps + 8 * h)));
    for (int m = 0; m < maps; ++m) {
      const __m128i normal = m == 0 ? normal0[h] : normal1[h];
      switch (pass.normalAxis) {
        case 0:
          makeWords(normal, bitangent, tangent, positionWords[m][h]);
          break;
        case 1:
          makeWords(bitangent, normal, tangent, positionWords[m][h]);
          break;
        default:
          makeWords(tangent, bitangent, normal, positionWords[m][h]);
          break;
      }
    }
  }

  // Colours: each sample 8 bits up, as the stored pictures keep them.
  const size_t lumaFirst = squareY * pass.lumaStride + squareX;
  const size_t chromaFirst = squareY * pass.chromaStride + squareX;
  __m128i colourWords[2][2][4];  // map, half, words
  for (int m = 0; m < maps; ++m) {
    const __m128i luma = loadSquare(pass.luma[m], pass.lumaStride, lumaFirst, order);
    const __m128i cb = loadSquare(pass.cb[m], pass.chromaStride, chromaFirst, order);
    const __m128i cr = loadSquare(pass.cr[m], pass.chromaStride, chromaFirst, order);
    makeWords(_mm_unpacklo_epi8(zero, luma), _mm_unpacklo_epi8(zero, cb), _mm_unpacklo_epi8(zero, cr),
              colourWords[m][0]);
    makeWords(_mm_unpackhi_epi8(zero, luma), _mm_unpackhi_epi8(zero, cb), _mm_unpackhi_epi8(zero, cr),
              colourWords[m][1]);
  }
  int16_t* position = positions + size_t(n) * 3;
  uint16_t* colour = colours + size_t(n) * 3;
  if (maps == 1) {
    // The sixteen map-0 points as they are.
    for (int h = 0; h < 2; ++h) {
      storePacked(positionWords[0][h], position + 24 * h);
      storePacked(colourWords[0][h], colour + 24 * h);
    }
    return n + TwoMapBlockPass::PIXELS;
  }
  alignas(16) uint64_t positionSlots[TwoMapBlockPass::MOST_POINTS];
  alignas(16) uint64_t colourSlots[TwoMapBlockPass::MOST_POINTS];
  for (int h = 0; h < 2; ++h) {
    storeSlots(positionWords[0][h], positionWords[1][h], positionSlots + 16 * h);
    storeSlots(colourWords[0][h], colourWords[1][h], colourSlots + 16 * h);
  }

  // Every map-0 slot holds a point; a map-1 slot where it is kept.
  uint32_t slots = 0x55555555u | (spreadBits(keep) << 1);
  while (slots != 0) {
    const auto slot = static_cast<uint32_t>(__builtin_ctz(slots));
    std::memcpy(position, &positionSlots[slot], 3 * sizeof(int16_t));
    std::memcpy(colour, &colourSlots[slot], 3 * sizeof(uint16_t));
    position += 3;
    colour += 3;
    slots &= slots - 1;
  }
  return static_cast<uint32_t>((position - positions) / 3);
}

}  // namespace pcc
