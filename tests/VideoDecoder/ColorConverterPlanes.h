#pragma once

// Test planes for the colour converter: a plane of T samples whose
// allocation ends exactly at the last sample of its last row (AddressSanitizer
// reports any access past it), with canary samples before the first row and
// in every row's stride gap, so a kernel that writes outside its rows is
// caught either way.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "VideoDecoder/ColorConverter.h"

namespace brlx_test {

template <typename T>
class GuardedPlane {
 public:
  static constexpr size_t LEAD = 16;

  GuardedPlane(uint32_t width, uint32_t height, uint32_t stride)
      : m_width(width), m_height(height), m_stride(stride) {
    m_size = LEAD + (height == 0 ? 0 : static_cast<size_t>(height - 1) * stride + width);
    m_block.reset(new T[m_size]);
    for (size_t i = 0; i < m_size; ++i) {
      m_block[i] = canary(i);
    }
  }

  T* data() { return m_block.get() + LEAD; }
  const T* data() const { return m_block.get() + LEAD; }
  T& at(uint32_t x, uint32_t y) { return data()[static_cast<size_t>(y) * m_stride + x]; }
  T at(uint32_t x, uint32_t y) const { return data()[static_cast<size_t>(y) * m_stride + x]; }
  uint32_t width() const { return m_width; }
  uint32_t height() const { return m_height; }
  uint32_t stride() const { return m_stride; }

  // Fills the samples inside the rows (not the gaps) with random values
  // below limit.
  void fillRandom(std::mt19937& rng, uint32_t limit) {
    std::uniform_int_distribution<uint32_t> dist(0, limit - 1);
    for (uint32_t y = 0; y < m_height; ++y) {
      for (uint32_t x = 0; x < m_width; ++x) {
        at(x, y) = static_cast<T>(dist(rng));
      }
    }
  }

  void fill(T value) {
    for (uint32_t y = 0; y < m_height; ++y) {
      for (uint32_t x = 0; x < m_width; ++x) {
        at(x, y) = value;
      }
    }
  }

  // True when every canary sample outside the rows still holds its value.
  bool canariesIntact() const {
    for (size_t i = 0; i < m_size; ++i) {
      if (!insideRows(i) && m_block[i] != canary(i)) {
        return false;
      }
    }
    return true;
  }

  // The samples inside the rows, row by row.
  std::vector<T> rows() const {
    std::vector<T> out;
    for (uint32_t y = 0; y < m_height; ++y) {
      for (uint32_t x = 0; x < m_width; ++x) {
        out.push_back(at(x, y));
      }
    }
    return out;
  }

 private:
  static T canary(size_t i) { return static_cast<T>(0xA5 + 37 * i); }
  bool insideRows(size_t i) const { return i >= LEAD && (i - LEAD) % m_stride < m_width; }

  uint32_t m_width;
  uint32_t m_height;
  uint32_t m_stride;
  size_t m_size = 0;
  std::unique_ptr<T[]> m_block;
};

// Widths, heights and stride extras the plain-versus-vectorised harness runs.
inline const std::vector<uint32_t> HARNESS_WIDTHS = {1, 7, 8, 9, 15, 16, 17, 33};
inline const std::vector<uint32_t> HARNESS_HEIGHTS = {1, 2, 3, 7, 8, 9};
inline const std::vector<uint32_t> HARNESS_STRIDE_EXTRAS = {0, 5};

// True when this processor runs the vectorised kernels (the probe runs at
// the first converter).
inline bool hasSse4() {
  pcc::ColorConverter probe;
  return pcc::isSse4Available();
}

inline bool hasAvx2() {
  pcc::ColorConverter probe;
  return pcc::isAvx2Available();
}

// Widths and heights of the AVX2-versus-plain checks: vector, half-vector
// and scalar tails, a picture-sized row, and heights on both sides of the
// 16-row strips of the 4:2:0 vertical pass.
inline const std::vector<uint32_t> AVX2_WIDTHS = {1, 7, 15, 16, 17, 31, 33, 100, 1281};
inline const std::vector<uint32_t> AVX2_HEIGHTS = {1, 2, 16, 17, 33};

}  // namespace brlx_test
