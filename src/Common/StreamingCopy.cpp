#include "Common/StreamingCopy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace pcc {

namespace {

// Below this a copy touches too few lines to gain from bypassing the caches.
constexpr size_t SHORTEST_STREAMED = 256;
constexpr size_t VECTOR = 16;

}  // namespace

void copyStreaming(void* destination, const void* source, size_t bytes) {
  if (bytes < SHORTEST_STREAMED) {
    std::memcpy(destination, source, bytes);
    return;
  }
  auto* out = static_cast<uint8_t*>(destination);
  const auto* in = static_cast<const uint8_t*>(source);
  // Up to the first aligned vector of the destination, then whole vectors.
  const size_t head = (VECTOR - (reinterpret_cast<uintptr_t>(out) & (VECTOR - 1))) & (VECTOR - 1);
  std::memcpy(out, in, head);
  out += head;
  in += head;
  bytes -= head;
  for (; bytes >= 4 * VECTOR; bytes -= 4 * VECTOR, out += 4 * VECTOR, in += 4 * VECTOR) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + VECTOR));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * VECTOR));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * VECTOR));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + VECTOR), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 2 * VECTOR), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + 3 * VECTOR), d);
  }
  std::memcpy(out, in, bytes);
  _mm_sfence();
}

}  // namespace pcc
