#include "Common/PCCVideo.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include "Bitstream/PCCMessage.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

template <typename T, size_t Planes>
void PCCVideo<T, Planes>::clearFrameRecords() {
  m_frames.clear();
  m_width = 0;
  m_height = 0;
  m_numDecodedFrames = 0;
}

template <typename T, size_t Planes>
void PCCVideo<T, Planes>::releaseBlocks() {
  // The records point into the blocks: they go first.
  clearFrameRecords();
  m_frameBuffers.clear();
  m_frameBufferSize = 0;
}

template <typename T, size_t Planes>
bool PCCVideo<T, Planes>::failAllocation() {
  printStdout("ERROR: video memory allocation failure!\n");
  clearFrameRecords();
  return false;
}

template <typename T, size_t Planes>
bool PCCVideo<T, Planes>::allocateFrames(uint32_t frameCount, uint32_t width, uint32_t height,
                                         PCCVideoColorFormat format) {
  const uint64_t frameBytes = uint64_t(width) * height * sizeof(T) * Planes;
  if (width > MAX_FRAME_SIDE || height > MAX_FRAME_SIDE || frameBytes > UINT32_MAX) {
    return failAllocation();
  }
  const auto blockBytes = static_cast<uint32_t>(frameBytes);
  if (m_frameBufferSize < blockBytes) {
    PCC_TRACEW(L"video realloced => old frame size: %u, new frame size: %u\n", m_frameBufferSize, blockBytes);
    releaseBlocks();
    m_frameBufferSize = blockBytes;
  }
  const size_t blockSamples = m_frameBufferSize / sizeof(T);
  while (m_frameBuffers.size() < frameCount) {
    AlignedArray<T> block = allocateAlignedArray<T>(blockSamples, FRAME_ALIGNMENT);
    if (!block) {
      return failAllocation();
    }
    m_frameBuffers.push_back(std::move(block));
  }

  m_frames.clear();
  m_numDecodedFrames = 0;
  const size_t planeSamples = size_t(width) * height;
  for (uint32_t i = 0; i < frameCount; ++i) {
    T* plane0 = m_frameBuffers[i].get();
    T* plane1 = Planes == 3 ? plane0 + planeSamples : nullptr;
    T* plane2 = Planes == 3 ? plane0 + 2 * planeSamples : nullptr;
    m_frames.emplace_back(static_cast<uint16_t>(width), static_cast<uint16_t>(height), plane0, plane1, plane2);
  }
  m_colorFormat = format;
  if (m_frames.empty()) {
    clearFrameRecords();
  } else {
    m_width = width;
    m_height = height;
  }
  return true;
}

template <typename T, size_t Planes>
void PCCVideo<T, Planes>::freeFrames() {
  releaseBlocks();
}

template <typename T, size_t Planes>
bool PCCVideo<T, Planes>::writeToFile(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  const std::streamsize planeBytes = std::streamsize(m_width) * m_height * sizeof(T);
  for (const PCCVideoFrame<T>& frame : m_frames) {
    for (size_t p = 0; p < Planes && file; ++p) {
      file.write(reinterpret_cast<const char*>(frame.m_planes[p]), planeBytes);
    }
  }
  file.close();
  return !file.fail();
}

uint32_t occupancyPrecisionOf(uint32_t frameWidth, uint32_t frameHeight, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) {
    return 0;
  }
  const uint32_t precision = frameWidth / width;
  if (precision != 1 && precision != 2 && precision != 4 && precision != 8) {
    return 0;
  }
  const uint32_t rows = frameHeight / precision;
  const uint32_t rowsCovered = frameHeight / precision + (frameHeight % precision != 0 ? 1 : 0);
  return height == rows || height == rowsCovered ? precision : 0;
}

template class PCCVideo<uint8_t, 1>;
template class PCCVideo<uint16_t, 1>;
template class PCCVideo<uint16_t, 3>;

}  // namespace pcc
