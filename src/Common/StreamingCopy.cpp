#include "Common/StreamingCopy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace pcc {

namespace {

// Below this a copy touches too few lines to gain from bypassing the caches.
constexpr size_t SHORTEST_STREAMED = 256;
constexpr size_t VECTOR = 16;

// Copies as copyStreaming does (with STREAM) or with plain stores; with
// OR_WORDS, returns the OR of the 16-bit words copied (0 without).
template <bool OR_WORDS, bool STREAM = true>
uint32_t copyStreamingOf(void* destination, const void* source, size_t bytes) {
  auto* out = static_cast<uint8_t*>(destination);
  const auto* in = static_cast<const uint8_t*>(source);
  if (bytes < SHORTEST_STREAMED) {
    std::memcpy(out, in, bytes);
    return OR_WORDS ? orWords16(in, bytes) : 0;
  }
  // Up to the first aligned vector of the destination, then whole vectors.
  // With words, the destination is 2-byte aligned like the source, so the
  // head is whole words and every vector's lanes are words of the source.
  const size_t head = (VECTOR - (reinterpret_cast<uintptr_t>(out) & (VECTOR - 1))) & (VECTOR - 1);
  std::memcpy(out, in, head);
  uint32_t bits = OR_WORDS ? orWords16(in, head) : 0;
  out += head;
  in += head;
  bytes -= head;
  __m128i lanes = _mm_setzero_si128();
  for (; bytes >= 4 * VECTOR; bytes -= 4 * VECTOR, out += 4 * VECTOR, in += 4 * VECTOR) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + VECTOR));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * VECTOR));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * VECTOR));
    if constexpr (STREAM) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(out), a);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + VECTOR), b);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + 2 * VECTOR), c);
      _mm_stream_si128(reinterpret_cast<__m128i*>(out + 3 * VECTOR), d);
    } else {
      _mm_store_si128(reinterpret_cast<__m128i*>(out), a);
      _mm_store_si128(reinterpret_cast<__m128i*>(out + VECTOR), b);
      _mm_store_si128(reinterpret_cast<__m128i*>(out + 2 * VECTOR), c);
      _mm_store_si128(reinterpret_cast<__m128i*>(out + 3 * VECTOR), d);
    }
    if constexpr (OR_WORDS) {
      lanes = _mm_or_si128(lanes, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    }
  }
  std::memcpy(out, in, bytes);
  if constexpr (STREAM) {
    _mm_sfence();
  }
  if constexpr (OR_WORDS) {
    bits |= orWords16(in, bytes);
    lanes = _mm_or_si128(lanes, _mm_srli_si128(lanes, 8));
    lanes = _mm_or_si128(lanes, _mm_srli_si128(lanes, 4));
    const auto word = static_cast<uint32_t>(_mm_cvtsi128_si32(lanes));
    bits |= (word | word >> 16) & 0xFFFF;
  }
  return bits;
}

}  // namespace

void copyStreaming(void* destination, const void* source, size_t bytes) {
  copyStreamingOf<false>(destination, source, bytes);
}

uint32_t copyStreamingOr16(void* destination, const void* source, size_t bytes) {
  return copyStreamingOf<true>(destination, source, bytes);
}

uint32_t copyOr16(void* destination, const void* source, size_t bytes) {
  return copyStreamingOf<true, false>(destination, source, bytes);
}

uint32_t orWords16(const void* words, size_t bytes) {
  // Eight bytes at a time: four words in each 64-bit word's lanes.
  const auto* in = static_cast<const uint8_t*>(words);
  uint64_t lanes = 0;
  size_t i = 0;
  for (; i + 32 <= bytes; i += 32) {
    uint64_t w[4];
    std::memcpy(w, in + i, sizeof(w));
    lanes |= w[0] | w[1] | w[2] | w[3];
  }
  for (; i + 8 <= bytes; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, sizeof(w));
    lanes |= w;
  }
  for (; i < bytes; i += 2) {
    uint16_t w;
    std::memcpy(&w, in + i, sizeof(w));
    lanes |= w;
  }
  return uint32_t((lanes | lanes >> 16 | lanes >> 32 | lanes >> 48) & 0xFFFF);
}

}  // namespace pcc
