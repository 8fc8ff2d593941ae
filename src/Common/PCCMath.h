#pragma once

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace pcc {

// Truncates toward zero into 32 bits. Values outside the int32 range and NaN
// give INT32_MIN (whose low 16 bits are 0), so the result is defined and the
// same with every compiler and optimisation level.
inline int32_t truncateToInt32(double value) {
  if (!(value > -2147483649.0 && value < 2147483648.0)) {
    return std::numeric_limits<int32_t>::min();
  }
  return static_cast<int32_t>(value);
}

// One component converted to another element type:
// - floating point to integer: truncated toward zero to 32 bits, the low bits
//   of that integer form the result (200.9 -> 200, 65535.7 -> int16 -1);
// - integer to integer: the value's low bits (zero extension when widening an
//   unsigned type);
// - anything to floating point: the value converted exactly where it fits.
template <typename To, typename From>
constexpr To convertComponent(From value) {
  if constexpr (std::is_integral_v<To> && std::is_floating_point_v<From>) {
    return static_cast<To>(truncateToInt32(static_cast<double>(value)));
  } else {
    return static_cast<To>(value);
  }
}

// True when every value of From is held exactly by To; such conversions are
// implicit, every other conversion has to be spelled out.
template <typename From, typename To>
constexpr bool isExactConversion() {
  if constexpr (std::is_floating_point_v<To>) {
    return std::is_integral_v<From> ? std::numeric_limits<From>::digits <= std::numeric_limits<To>::digits
                                    : sizeof(From) <= sizeof(To);
  } else if constexpr (std::is_integral_v<From>) {
    return std::numeric_limits<From>::min() >= std::numeric_limits<To>::min() &&
           std::numeric_limits<From>::max() <= std::numeric_limits<To>::max();
  } else {
    return false;
  }
}

// Three components x, y, z, stored contiguously and nothing else, so an array
// of vectors is a flat array of components (the position and colour arrays are
// handed to the host and copied as raw bytes).
template <typename T>
class PCCVec3 {
 public:
  constexpr PCCVec3() : m_data{T(0), T(0), T(0)} {}
  constexpr explicit PCCVec3(T value) : m_data{value, value, value} {}
  constexpr PCCVec3(T x, T y, T z) : m_data{x, y, z} {}
  constexpr PCCVec3(const PCCVec3&) = default;
  constexpr PCCVec3& operator=(const PCCVec3&) = default;

  template <typename U>
    requires(!std::same_as<U, T>)
  constexpr explicit(!isExactConversion<U, T>()) PCCVec3(const PCCVec3<U>& other)
      : m_data{convertComponent<T>(other[0]), convertComponent<T>(other[1]), convertComponent<T>(other[2])} {}

  constexpr T& operator[](size_t i) {
    assert(i < 3);
    return m_data[i];
  }
  constexpr const T& operator[](size_t i) const {
    assert(i < 3);
    return m_data[i];
  }

  constexpr T& x() { return m_data[0]; }
  constexpr T& y() { return m_data[1]; }
  constexpr T& z() { return m_data[2]; }
  constexpr const T& x() const { return m_data[0]; }
  constexpr const T& y() const { return m_data[1]; }
  constexpr const T& z() const { return m_data[2]; }

  constexpr PCCVec3& operator+=(const PCCVec3& other) {
    for (size_t i = 0; i < 3; ++i) m_data[i] = static_cast<T>(m_data[i] + other.m_data[i]);
    return *this;
  }
  constexpr PCCVec3& operator-=(const PCCVec3& other) {
    for (size_t i = 0; i < 3; ++i) m_data[i] = static_cast<T>(m_data[i] - other.m_data[i]);
    return *this;
  }
  constexpr PCCVec3& operator/=(T a) {
    assert(a != 0);
    for (size_t i = 0; i < 3; ++i) m_data[i] = static_cast<T>(m_data[i] / a);
    return *this;
  }

  // == and the != derived from it: component-wise.
  constexpr bool operator==(const PCCVec3& other) const = default;

  constexpr T squaredNorm() const
    requires std::is_floating_point_v<T>
  {
    return m_data[0] * m_data[0] + m_data[1] * m_data[1] + m_data[2] * m_data[2];
  }

 private:
  T m_data[3];
};

template <typename T>
constexpr PCCVec3<T> operator*(T s, const PCCVec3<T>& v) {
  return PCCVec3<T>(static_cast<T>(s * v[0]), static_cast<T>(s * v[1]), static_cast<T>(s * v[2]));
}

template <typename T>
constexpr PCCVec3<T> operator+(const PCCVec3<T>& a, const PCCVec3<T>& b) {
  PCCVec3<T> sum(a);
  return sum += b;
}

template <typename T>
constexpr PCCVec3<T> operator-(const PCCVec3<T>& a, const PCCVec3<T>& b) {
  PCCVec3<T> difference(a);
  return difference -= b;
}

#define PCC_CHECK_FLAT_VEC3(T)                                                                            \
  static_assert(sizeof(PCCVec3<T>) == 3 * sizeof(T) && alignof(PCCVec3<T>) == alignof(T), "flat layout"); \
  static_assert(std::is_trivially_copyable_v<PCCVec3<T>>, "raw copies")
PCC_CHECK_FLAT_VEC3(int16_t);
PCC_CHECK_FLAT_VEC3(uint16_t);
PCC_CHECK_FLAT_VEC3(uint8_t);
PCC_CHECK_FLAT_VEC3(int32_t);
PCC_CHECK_FLAT_VEC3(float);
PCC_CHECK_FLAT_VEC3(double);
#undef PCC_CHECK_FLAT_VEC3

// Axis-aligned box with inclusive bounds. A default box is the empty box
// (min 32767, max -32768 on every axis) that bounding-box computations start
// from: it contains no point, and the first include sets both corners.
class PCCBox {
 public:
  PCCVec3<int16_t> min;
  PCCVec3<int16_t> max;

  constexpr PCCBox() : min(std::numeric_limits<int16_t>::max()), max(std::numeric_limits<int16_t>::min()) {}
  constexpr PCCBox(const PCCVec3<int16_t>& lo, const PCCVec3<int16_t>& hi) : min(lo), max(hi) {}
  constexpr PCCBox(const PCCBox&) = default;
  constexpr PCCBox& operator=(const PCCBox&) = default;

  constexpr bool contains(const PCCVec3<int16_t>& p) const {
    for (size_t i = 0; i < 3; ++i) {
      if (p[i] < min[i] || p[i] > max[i]) return false;
    }
    return true;
  }

  // Boxes that touch in a face, an edge or a corner intersect. The empty box
  // meets only a box that spans the whole int16 range on every axis.
  constexpr bool intersects(const PCCBox& b) const {
    for (size_t i = 0; i < 3; ++i) {
      if (max[i] < b.min[i] || b.max[i] < min[i]) return false;
    }
    return true;
  }

  constexpr void include(const PCCVec3<int16_t>& p) {
    for (size_t i = 0; i < 3; ++i) {
      if (p[i] < min[i]) min[i] = p[i];
      if (p[i] > max[i]) max[i] = p[i];
    }
  }
};

// max(low, min(value, high)): low when low > high (unlike std::clamp, which
// leaves that case undefined).
constexpr int clamp(int value, int low, int high) { return std::max(low, std::min(value, high)); }

}  // namespace pcc
