/*
 * Sizes videos, gives their frames memory and writes them out raw. Sizing checks the dimensions,
 * drops the old frame records and makes one block entry per frame. Attaching then fills an entry
 * from the block already in it, else from a spare one, else from a new allocation, and points the
 * frame's planes into that block. Releasing moves the block to the spare list, which frames
 * working in parallel all change, so a mutex guards it. Records can be dropped while blocks stay
 * for reuse. A separate function at the end matches occupancy picture sizes to a frame.
 */
#include "Common/PCCVideo.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include "Bitstream/PCCMessage.h"
#include "Bitstream/PCCTrace.h"
#include "Platform/ResidentMemory.h"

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
  m_spareBuffers.clear();
  m_frameBufferSize = 0;
}

template <typename T, size_t Planes>
bool PCCVideo<T, Planes>::failAllocation() {
  printStdout("ERROR: video memory allocation failure!\n");
  clearFrameRecords();
  return false;
}

template <typename T, size_t Planes>
bool PCCVideo<T, Planes>::sizeFrames(uint32_t frameCount, uint32_t width, uint32_t height,
                                     PCCVideoColorFormat format) {
  // With both sides at most 65535 the product fits easily in 64 bits; for larger sides its value
  // does not matter, as the side tests reject them first.
  const uint64_t frameBytes = uint64_t(width) * height * sizeof(T) * Planes;
  if (width > MAX_FRAME_SIDE || height > MAX_FRAME_SIDE || frameBytes > UINT32_MAX) {
    return failAllocation();
  }
  const auto blockBytes = static_cast<uint32_t>(frameBytes);
  // Blocks only grow, and all go together, because a spare one must fit whichever frame takes it.
  if (m_frameBufferSize < blockBytes) {
    PCC_TRACEW(L"video realloced => old frame size: %u, new frame size: %u\n", m_frameBufferSize, blockBytes);
    releaseBlocks();
    m_frameBufferSize = blockBytes;
  }
  // One entry per frame before any frame takes its block, so that frames
  // may take theirs from several threads at once.
  if (m_frameBuffers.size() < frameCount) {
    m_frameBuffers.resize(frameCount);
  }
  // A new block is allocated only for an empty entry while no spare is left, so blocks never
  // outnumber entries and this room is enough.
  m_spareBuffers.reserve(m_frameBuffers.size());
  m_frames.assign(frameCount, PCCVideoFrame<T>());
  m_numDecodedFrames = 0;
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
bool PCCVideo<T, Planes>::attachBlock(size_t index) {
  AlignedArray<T>& block = m_frameBuffers[index];
  if (!block) {
    {
      const std::lock_guard<std::mutex> lock(*m_spareMutex);
      if (!m_spareBuffers.empty()) {
        block = std::move(m_spareBuffers.back());
        m_spareBuffers.pop_back();
      }
    }
    if (!block) {
      // Takes the full block size even when the current frames are smaller, so the block still
      // fits after a later sizing up to that size.
      block = allocateAlignedArray<T>(m_frameBufferSize / sizeof(T), FRAME_ALIGNMENT);
      // A fresh block's planes are written whole by the picture stored in it.
      makeResidentForWriting(block.get(), size_t(m_width) * m_height * Planes * sizeof(T));
    }
    if (!block) {
      return false;
    }
  }
  // Planes are packed by the current frame size, not the block's capacity: at 4 x 2 samples,
  // planes 1 and 2 start at samples 8 and 16.
  const size_t planeSamples = size_t(m_width) * m_height;
  T* plane0 = block.get();
  T* plane1 = Planes == 3 ? plane0 + planeSamples : nullptr;
  T* plane2 = Planes == 3 ? plane0 + 2 * planeSamples : nullptr;
  m_frames[index] =
      PCCVideoFrame<T>(static_cast<uint16_t>(m_width), static_cast<uint16_t>(m_height), plane0, plane1, plane2);
  return true;
}

template <typename T, size_t Planes>
bool PCCVideo<T, Planes>::allocateFrame(size_t index) {
  if (index >= m_frames.size()) {
    return false;
  }
  if (m_frames[index].m_planes[0] != nullptr) {
    return true;
  }
  if (!attachBlock(index)) {
    printStdout("ERROR: video memory allocation failure!\n");
    return false;
  }
  return true;
}

template <typename T, size_t Planes>
bool PCCVideo<T, Planes>::allocateFrames(uint32_t frameCount, uint32_t width, uint32_t height,
                                         PCCVideoColorFormat format) {
  if (!sizeFrames(frameCount, width, height, format)) {
    return false;
  }
  for (uint32_t i = 0; i < frameCount; ++i) {
    if (!attachBlock(i)) {
      return failAllocation();
    }
  }
  return true;
}

template <typename T, size_t Planes>
void PCCVideo<T, Planes>::releaseFrame(size_t index) {
  // An absent frame may still have a block kept from an earlier sizing; that one becomes spare
  // too.
  if (index >= m_frames.size() || index >= m_frameBuffers.size() || !m_frameBuffers[index]) {
    return;
  }
  m_frames[index] = PCCVideoFrame<T>();
  AlignedArray<T> block = std::move(m_frameBuffers[index]);
  m_frameBuffers[index] = AlignedArray<T>();
  const std::lock_guard<std::mutex> lock(*m_spareMutex);
  // Room was made when the list of blocks was: giving back never throws.
  m_spareBuffers.push_back(std::move(block));
}

template <typename T, size_t Planes>
size_t PCCVideo<T, Planes>::getNumFrameBuffers() const {
  size_t count = m_spareBuffers.size();
  for (const AlignedArray<T>& block : m_frameBuffers) {
    count += block ? 1 : 0;
  }
  return count;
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
    for (size_t p = 0; p < Planes && file && frame.m_planes[0] != nullptr; ++p) {
      file.write(reinterpret_cast<const char*>(frame.m_planes[p]), planeBytes);
    }
  }
  // Closing flushes what is still buffered, so a late write error also shows in the result.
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
  // For a 1280 x 1290 frame and a picture 320 wide, precision is 4 and heights 322 and 323 both
  // pass.
  const uint32_t rows = frameHeight / precision;
  const uint32_t rowsCovered = frameHeight / precision + (frameHeight % precision != 0 ? 1 : 0);
  return height == rows || height == rowsCovered ? precision : 0;
}

// The member definitions are visible only here, so another sample type or plane count needs its
// own instantiation.
template class PCCVideo<uint8_t, 1>;
template class PCCVideo<uint16_t, 1>;
template class PCCVideo<uint16_t, 3>;

}  // namespace pcc
