#pragma once

#include <cstddef>
#include <cstdint>

#include "Common/Chroma420Plane.h"
#include "Common/PCCVideo.h"

namespace pcc {

// One plane of a decoded picture as reconstruction reads it, wherever it
// lies: a stored frame of the video (16-bit samples, rows as long as the
// picture) or a picture the video decoder holds as decoded (8-bit samples,
// rows of the decoder's stride). The value the stored frame would hold at a
// sample is the sample shifted up by shift.
//
// A held 8-bit 4:2:0 chroma plane is viewed as it was decoded: the view keeps
// the picture's size, its samples are the plane's (half as many each way,
// rows of the decoder's stride), and the value at a pixel is the plane
// up-sampled there (Chroma420Plane.h), which only its readers that work it
// out take.
struct PlaneView {
  const void* m_samples = nullptr;
  size_t m_stride = 0;  // samples from a row to the next
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  uint8_t m_bytesPerSample = 2;  // 1 or 2
  uint8_t m_shift = 0;
  bool m_chroma420 = false;

  bool empty() const { return m_samples == nullptr; }
  bool is8Bit() const { return m_bytesPerSample == 1; }
  bool isChroma420() const { return m_chroma420; }
  // The stored layout: 16-bit samples, rows as long as the picture, no shift.
  bool isStored() const {
    return !empty() && m_bytesPerSample == 2 && m_stride == m_width && m_shift == 0 && !m_chroma420;
  }
  template <typename T>
  const T* samples() const {
    return static_cast<const T*>(m_samples);
  }
  // The plane of a 4:2:0 chroma view.
  Chroma420Plane chroma420() const {
    return {samples<uint8_t>(), m_stride, m_width >> 1, m_height >> 1};
  }
  // The stored frame's value at an index of the view (row * stride + column);
  // not for a 4:2:0 chroma view.
  uint16_t valueAt(size_t index) const {
    return is8Bit() ? static_cast<uint16_t>(samples<uint8_t>()[index] << m_shift)
                    : static_cast<uint16_t>(samples<uint16_t>()[index] << m_shift);
  }
  // Both views hold pictures of the same size and layout, so that one index
  // addresses both.
  bool sameLayout(const PlaneView& other) const {
    return m_stride == other.m_stride && m_width == other.m_width && m_height == other.m_height &&
           m_bytesPerSample == other.m_bytesPerSample && m_shift == other.m_shift && m_chroma420 == other.m_chroma420;
  }

  // A plane of 8-bit samples held as decoded.
  static PlaneView held8(const uint8_t* samples, size_t stride, uint32_t width, uint32_t height, uint8_t shift) {
    return {samples, stride, width, height, 1, shift, false};
  }
  // The 8-bit 4:2:0 chroma plane of a width x height picture held as decoded:
  // (width >> 1) x (height >> 1) samples, rows of stride.
  static PlaneView held420(const uint8_t* samples, size_t stride, uint32_t width, uint32_t height, uint8_t shift) {
    return {samples, stride, width, height, 1, shift, true};
  }
};

// Plane p of a stored frame; empty for an absent frame or plane.
template <typename T>
PlaneView planeViewOf(const PCCVideoFrame<T>& frame, size_t plane) {
  static_assert(sizeof(T) <= 2, "frames hold 8- or 16-bit samples");
  if (plane > 2 || frame.m_planes[plane] == nullptr) {
    return {};
  }
  return {frame.m_planes[plane], frame.getWidth(), frame.getWidth(), frame.getHeight(), uint8_t(sizeof(T)), 0, false};
}

}  // namespace pcc
