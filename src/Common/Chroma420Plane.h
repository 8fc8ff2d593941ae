#pragma once

// One sample of an 8-bit 4:2:0 chroma plane up-sampled to its picture's
// full size, worked out where it is read instead of for the whole plane: the
// same filter, edges and clamp as the colour converter's 8-bit 4:2:0
// up-sampling.
//
// The plane holds (W >> 1) x (H >> 1) samples for a W x H picture. Source
// row k gives output rows 2k (taps -1, 8, 27, -2 on rows k - 2 to k + 1) and
// 2k + 1 (taps -2, 27, 8, -1 on rows k - 1 to k + 2); column j of such a row
// gives output columns 2j (the value itself) and 2j + 1 (taps -1, 9, 9, -1 on
// columns j - 1 to j + 2). Rows and columns past the plane's edges repeat the
// edge; an odd picture's last row and column repeat the ones before them.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace pcc {

struct Chroma420Plane {
  const uint8_t* samples = nullptr;
  size_t stride = 0;
  // The plane's own size: half the picture's, rounded down (both at least 1).
  uint32_t width = 0;
  uint32_t height = 0;
};

// The up-sampled sample at (x, y) of the picture, x below 2 * width + 1 and
// y below 2 * height + 1.
inline uint8_t chroma420At(const Chroma420Plane& plane, uint32_t x, uint32_t y) {
  const uint32_t column = std::min(x, 2 * plane.width - 1);
  const uint32_t row = std::min(y, 2 * plane.height - 1);
  const auto lastRow = static_cast<int64_t>(plane.height) - 1;
  const auto lastColumn = static_cast<int64_t>(plane.width) - 1;
  const int64_t k = row >> 1;
  auto sample = [&](int64_t r, int64_t c) -> int32_t {
    return plane.samples[size_t(std::clamp<int64_t>(r, 0, lastRow)) * plane.stride +
                         size_t(std::clamp<int64_t>(c, 0, lastColumn))];
  };
  auto vertical = [&](int64_t c) {
    if ((row & 1) == 0) {
      return -sample(k - 2, c) + 8 * sample(k - 1, c) + 27 * sample(k, c) - 2 * sample(k + 1, c);
    }
    return -2 * sample(k - 1, c) + 27 * sample(k, c) + 8 * sample(k + 1, c) - sample(k + 2, c);
  };
  const int64_t j = column >> 1;
  const int32_t value = (column & 1) == 0
                            ? (vertical(j) + 16) >> 5
                            : (-vertical(j - 1) + 9 * vertical(j) + 9 * vertical(j + 1) - vertical(j + 2) + 256) >> 9;
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace pcc
