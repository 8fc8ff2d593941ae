/*
 * Sizes, fills, hashes and writes planar pictures. allocate settles the size, format and plane
 * lengths that conversion and output rely on. Writing a 16-bit picture at one byte per sample goes
 * through a temporary 8-bit picture filled by assignFrom16Bit, and the file overload of write
 * hands the work to the stream overload.
 */
#include "Common/PCCImage.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "Bitstream/PCCMessage.h"
#include "Common/PCCDigests.h"

namespace pcc {

template <typename T, size_t N>
bool PCCImage<T, N>::allocate(uint32_t width, uint32_t height, PCCVideoColorFormat format) {
  if (format == COLOR_FORMAT_UNKNOWN) {
    printStdout("ERROR: can't allocated image of unknown format \n");
    return false;
  }
  m_width = width;
  m_height = height;
  m_colorFormat = format;
  const size_t size = size_t(width) * height;
  // Rounding up gives an odd last column or row its own chroma sample: 5x3 has 15 samples in plane
  // 0, 3 * 3 = 9 per chroma plane in 4:2:2 and 3 * 2 = 6 in 4:2:0.
  const size_t chromaWidth = (size_t(width) + 1) / 2;
  size_t chromaSize = size;
  if (format == COLOR_FORMAT_YUV422) {
    chromaSize = chromaWidth * height;
  } else if (format == COLOR_FORMAT_YUV420) {
    chromaSize = chromaWidth * ((size_t(height) + 1) / 2);
  }
  // Existing samples keep their linear index, not their column and row, so after a width change
  // old contents no longer line up.
  m_channels[0].resize(size, 0);
  if (format != COLOR_FORMAT_YUV400) {
    for (size_t c = 1; c < N; ++c) {
      m_channels[c].resize(chromaSize, 0);
    }
  }
  return true;
}

template <typename T, size_t N>
void PCCImage<T, N>::clear() {
  for (std::vector<T>& channel : m_channels) {
    channel.clear();
  }
}

template <typename T, size_t N>
void PCCImage<T, N>::fill(T value) {
  for (std::vector<T>& channel : m_channels) {
    std::fill(channel.begin(), channel.end(), value);
  }
}

template <typename T, size_t N>
PCCImage<T, N>& PCCImage<T, N>::assignFrom16Bit(const PCCImage<uint16_t, N>& image)
  requires std::is_same_v<T, uint8_t>
{
  if (!allocate(image.getWidth(), image.getHeight(), image.getColorFormat())) {
    return *this;
  }
  for (size_t c = 0; c < N; ++c) {
    // With 4:0:0, planes 1 and 2 keep their earlier sizes, which the source's
    // may not reach: only the samples both hold are taken.
    const std::vector<uint16_t>& source = image.getChannel(c);
    std::vector<T>& target = m_channels[c];
    const size_t count = std::min(source.size(), target.size());
    for (size_t j = 0; j < count; ++j) {
      target[j] = T(source[j] & 0xFF);
    }
  }
  return *this;
}

template <typename T, size_t N>
std::string PCCImage<T, N>::computeMd5(size_t channelIndex) const {
  const std::vector<T>& channel = m_channels[channelIndex];
  // The pcc:: prefix is needed because the member of the same name hides the free function.
  const std::vector<uint8_t> digest =
      pcc::computeMd5(reinterpret_cast<const uint8_t*>(channel.data()), channel.size() * sizeof(T));
  char text[2 * 16 + 1] = {};
  for (size_t i = 0; i < digest.size(); ++i) {
    snprintf(text + 2 * i, 3, "%02x", digest[i]);
  }
  return std::string(text);
}

template <typename T, size_t N>
bool PCCImage<T, N>::write(std::ostream& stream, size_t nbyte) const {
  printStdout("Image write %dx%d T = %zu nbyte = %zu color format = %d channel size = %zu %zu %zu \n", int(m_width),
         int(m_height), sizeof(T), nbyte, int(m_colorFormat), m_channels[0].size(), m_channels[1].size(),
         m_channels[2].size());
  fflush(stdout);
  if (nbyte == sizeof(T)) {
    if (!stream.good()) {
      return false;
    }
    // Samples lie in memory least significant byte first on the hosts this
    // library runs on, which is the file's order.
    for (const std::vector<T>& channel : m_channels) {
      stream.write(reinterpret_cast<const char*>(channel.data()), std::streamsize(channel.size() * sizeof(T)));
    }
    return stream.good();
  }
  // Compiled only for 16-bit samples, since assignFrom16Bit takes no 8-bit source; the nested
  // write prints a second "Image write" line.
  if constexpr (std::is_same_v<T, uint16_t>) {
    if (nbyte == 1) {
      PCCImage<uint8_t, N> image8;
      image8.assignFrom16Bit(*this);
      return image8.write(stream, 1);
    }
  }
  return false;
}

template <typename T, size_t N>
bool PCCImage<T, N>::write(const std::string& fileName, size_t nbyte) const {
  std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
  // A file that failed to open is caught by the stream check in this call; with an unsupported
  // nbyte the file has already been truncated.
  if (!write(file, nbyte)) {
    return false;
  }
  // Buffered bytes may reach the file only on closing, so a late write error shows up after it.
  file.close();
  return !file.fail();
}

template class PCCImage<uint8_t, 3>;
template class PCCImage<uint16_t, 3>;

}  // namespace pcc
