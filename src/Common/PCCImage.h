#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "Common/PCCVideo.h"

namespace pcc {

// A picture of N sample planes (three in both instances, 8-bit and 16-bit
// samples) with a width, a height and a colour format. Plane 0 holds width x
// height samples, row after row without gaps. The chroma planes of 4:2:2 hold
// ceil(width / 2) x height samples and those of 4:2:0 ceil(width / 2) x
// ceil(height / 2), rows of ceil(width / 2) samples: for even sizes that is a
// half or a quarter of plane 0, and for odd sizes every sample position inside
// the picture still has its chroma sample. Other formats have three full
// planes; 4:0:0 leaves planes 1 and 2 as they were.
//
// Nothing on the decoding path uses images: the decoder keeps its pictures in
// PCCVideo.
template <typename T, size_t N>
class PCCImage {
  static_assert(std::is_same_v<T, uint8_t> || std::is_same_v<T, uint16_t>, "8-bit or 16-bit samples");

 public:
  // Sets the size and format and sizes the planes; samples already present
  // keep their values, new ones are 0. Format 0 (unknown) changes nothing and
  // is refused with "ERROR: can't allocated image of unknown format \n".
  bool allocate(uint32_t width, uint32_t height, PCCVideoColorFormat format);
  // Empties the planes; size and format stay.
  void clear();
  void fill(T value);

  uint32_t getWidth() const { return m_width; }
  uint32_t getHeight() const { return m_height; }
  PCCVideoColorFormat getColorFormat() const { return m_colorFormat; }
  static constexpr size_t getChannelCount() { return N; }
  std::vector<T>& getChannel(size_t channelIndex) { return m_channels[channelIndex]; }
  const std::vector<T>& getChannel(size_t channelIndex) const { return m_channels[channelIndex]; }

  // The sample of plane channelIndex at column u, row v of the picture (the
  // chroma planes of 4:2:2 and 4:2:0 are read at their subsampled position).
  // u and v lie inside the picture.
  T getValue(size_t channelIndex, size_t u, size_t v) const { return m_channels[channelIndex][sampleIndex(channelIndex, u, v)]; }
  T& valueAt(size_t channelIndex, size_t u, size_t v) { return m_channels[channelIndex][sampleIndex(channelIndex, u, v)]; }

  // The three samples at (u, v) of three full planes, as U: 16 to 8 bits keeps
  // the low byte, 8 to 16 bits zero-extends.
  template <typename U>
  void getValues(uint32_t u, uint32_t v, U& c0, U& c1, U& c2) const {
    static_assert(std::is_same_v<U, uint8_t> || std::is_same_v<U, uint16_t>, "8-bit or 16-bit outputs");
    const size_t index = size_t(u) + size_t(v) * m_width;
    assert(index < m_channels[0].size() && index < m_channels[1].size() && index < m_channels[2].size());
    c0 = U(m_channels[0][index]);
    c1 = U(m_channels[1][index]);
    c2 = U(m_channels[2][index]);
  }

  // Takes the size and format of a 16-bit image and the low byte of each of
  // its samples (no scaling).
  PCCImage& assignFrom16Bit(const PCCImage<uint16_t, N>& image)
    requires std::is_same_v<T, uint8_t>;

  // MD5 of the bytes of one plane in memory order, as 32 lowercase hex digits.
  std::string computeMd5(size_t channelIndex) const;

  // Raw planes one after the other, least significant byte first, after an
  // "Image write" line on standard output. nbyte is the bytes per sample to
  // write: sizeof(T), or 1 for a 16-bit image (the low bytes). False when the
  // stream is not good before or after writing, or for any other nbyte.
  bool write(std::ostream& stream, size_t nbyte) const;
  // The same into a file, replaced; false also when it cannot be closed.
  bool write(const std::string& fileName, size_t nbyte) const;

 private:
  size_t chromaWidth() const { return (size_t(m_width) + 1) / 2; }
  size_t sampleIndex(size_t channelIndex, size_t u, size_t v) const {
    assert(channelIndex < N && u < m_width && v < m_height);
    if (channelIndex > 0 && m_colorFormat == COLOR_FORMAT_YUV420) {
      return (v / 2) * chromaWidth() + u / 2;
    }
    if (channelIndex > 0 && m_colorFormat == COLOR_FORMAT_YUV422) {
      return v * chromaWidth() + u / 2;
    }
    return u + v * m_width;
  }

  uint32_t m_width = 0;
  uint32_t m_height = 0;
  std::array<std::vector<T>, N> m_channels;
  PCCVideoColorFormat m_colorFormat = COLOR_FORMAT_UNKNOWN;
};

extern template class PCCImage<uint8_t, 3>;
extern template class PCCImage<uint16_t, 3>;

}  // namespace pcc
