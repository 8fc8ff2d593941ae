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

// The up-sampled samples of the picture's columns x0 to x0 + width - 1 on
// its rows y0 to y0 + height - 1, row by row into out (rows of outStride
// samples): chroma420At of each, with each output row's vertical taps run
// once per source column it needs rather than four times per sample.
inline void chroma420Rect(const Chroma420Plane& plane, uint32_t x0, uint32_t y0, uint32_t width, uint32_t height,
                          uint8_t* out, size_t outStride) {
  // A 2 x 2 square on even coordinates with all it reads inside the plane
  // (the blocks of the finest occupancy grids): five source rows, four
  // columns, no clamps but the results'.
  const int64_t k0 = y0 >> 1;
  const int64_t j0 = x0 >> 1;
  if (width == 2 && height == 2 && (x0 & 1) == 0 && (y0 & 1) == 0 && k0 >= 2 && k0 + 2 < int64_t(plane.height) &&
      j0 >= 1 && j0 + 2 < int64_t(plane.width)) {
    const uint8_t* s = plane.samples + size_t(k0 - 2) * plane.stride + size_t(j0 - 1);
    const size_t st = plane.stride;
    int32_t evenRow[4];
    int32_t oddRow[4];
    for (size_t c = 0; c < 4; ++c) {
      const int32_t a = s[c];
      const int32_t b = s[st + c];
      const int32_t m = s[2 * st + c];
      const int32_t d = s[3 * st + c];
      const int32_t e = s[4 * st + c];
      evenRow[c] = -a + 8 * b + 27 * m - 2 * d;
      oddRow[c] = -2 * b + 27 * m + 8 * d - e;
    }
    auto put = [](const int32_t* v, uint8_t* row) {
      row[0] = static_cast<uint8_t>(std::clamp((v[1] + 16) >> 5, 0, 255));
      row[1] = static_cast<uint8_t>(std::clamp((-v[0] + 9 * v[1] + 9 * v[2] - v[3] + 256) >> 9, 0, 255));
    };
    put(evenRow, out);
    put(oddRow, out + outStride);
    return;
  }
  // Columns are done in runs whose vertical sums fit a small array.
  constexpr uint32_t RUN = 128;
  const auto lastRow = static_cast<int64_t>(plane.height) - 1;
  const auto lastColumn = static_cast<int64_t>(plane.width) - 1;
  const uint32_t lastX = 2 * plane.width - 1;
  for (uint32_t r = 0; r < height; ++r) {
    const uint32_t row = std::min(y0 + r, 2 * plane.height - 1);
    const int64_t k = row >> 1;
    const bool even = (row & 1) == 0;
    // The four source rows under the output row and their taps.
    const int64_t first = even ? k - 2 : k - 1;
    const uint8_t* rows[4];
    for (int64_t t = 0; t < 4; ++t) {
      rows[t] = plane.samples + size_t(std::clamp<int64_t>(first + t, 0, lastRow)) * plane.stride;
    }
    const int32_t taps[4] = {even ? -1 : -2, even ? 8 : 27, even ? 27 : 8, even ? -2 : -1};
    uint8_t* outRow = out + size_t(r) * outStride;
    // Most rectangles start on an even column with all the source columns
    // they need inside the plane: a pair of output columns per source column,
    // without clamps on the way.
    if ((x0 & 1) == 0 && width % 2 == 0 && width <= RUN && x0 >= 2 &&
        (x0 + width) / 2 + 2 <= plane.width) {
      const size_t j0 = (x0 >> 1) - 1;
      const uint32_t pairs = width / 2;
      int32_t vertical[RUN / 2 + 3];
      for (uint32_t t = 0; t < pairs + 3; ++t) {
        const size_t c = j0 + t;
        vertical[t] = taps[0] * rows[0][c] + taps[1] * rows[1][c] + taps[2] * rows[2][c] + taps[3] * rows[3][c];
      }
      for (uint32_t p = 0; p < pairs; ++p) {
        const int32_t* v = vertical + p;
        const int32_t evenValue = (v[1] + 16) >> 5;
        const int32_t oddValue = (-v[0] + 9 * v[1] + 9 * v[2] - v[3] + 256) >> 9;
        outRow[2 * p] = static_cast<uint8_t>(std::clamp(evenValue, 0, 255));
        outRow[2 * p + 1] = static_cast<uint8_t>(std::clamp(oddValue, 0, 255));
      }
      continue;
    }
    for (uint32_t runStart = 0; runStart < width; runStart += RUN) {
      const uint32_t runEnd = std::min(width, runStart + RUN);
      // Vertical sums of the source columns from one before the run's first
      // to two after its last.
      const int64_t jFirst = int64_t(std::min(x0 + runStart, lastX) >> 1) - 1;
      const int64_t jLast = int64_t(std::min(x0 + runEnd - 1, lastX) >> 1) + 2;
      int32_t vertical[RUN / 2 + 5];
      for (int64_t j = jFirst; j <= jLast; ++j) {
        const auto c = size_t(std::clamp<int64_t>(j, 0, lastColumn));
        vertical[j - jFirst] = taps[0] * rows[0][c] + taps[1] * rows[1][c] + taps[2] * rows[2][c] + taps[3] * rows[3][c];
      }
      for (uint32_t i = runStart; i < runEnd; ++i) {
        const uint32_t column = std::min(x0 + i, lastX);
        const int32_t* v = vertical + ((int64_t(column) >> 1) - jFirst);
        const int32_t value =
            (column & 1) == 0 ? (v[0] + 16) >> 5 : (-v[-1] + 9 * v[0] + 9 * v[1] - v[2] + 256) >> 9;
        outRow[i] = static_cast<uint8_t>(std::clamp(value, 0, 255));
      }
    }
  }
}

}  // namespace pcc
