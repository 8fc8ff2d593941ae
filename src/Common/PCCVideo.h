#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/AlignedMemory.h"

namespace pcc {

// Colour format code of a video's frames. The buffers always hold full
// planes; the 4:2:2 and 4:2:0 codes only name a layout.
enum PCCVideoColorFormat : int32_t {
  COLOR_FORMAT_UNKNOWN = 0,
  COLOR_FORMAT_RGB444 = 1,  // three full planes R, G, B
  COLOR_FORMAT_YUV444 = 2,  // three full planes Y, Cb, Cr
  COLOR_FORMAT_YUV422 = 3,
  COLOR_FORMAT_YUV420 = 4,
  COLOR_FORMAT_YUV400 = 5,  // one plane
};

// One frame of a video: its size and pointers to its planes inside a block
// that the video owns. Each plane holds width x height samples, row after row
// without gaps; planes of one frame follow each other in the block. Planes 1
// and 2 are null in one-plane videos.
template <typename T>
class PCCVideoFrame {
 public:
  PCCVideoFrame() = default;
  PCCVideoFrame(uint16_t width, uint16_t height, T* plane0, T* plane1, T* plane2)
      : m_width(width), m_height(height), m_planes{plane0, plane1, plane2} {}

  uint16_t getWidth() const { return m_width; }
  uint16_t getHeight() const { return m_height; }

 private:
  uint16_t m_width = 0;
  uint16_t m_height = 0;

 public:
  T* m_planes[3] = {nullptr, nullptr, nullptr};
};

// A sequence of equally sized frames of T samples with Planes planes each,
// and one colour format code. Frame i lives in block i; blocks are 32-byte
// aligned, all of one byte size, and are kept across sizing calls: they are
// replaced only when a larger frame is asked for and never given back for
// fewer or smaller frames. Samples are never cleared.
//
// A video is sized with allocateFrames, which gives every frame its block at
// once, or with sizeFrames, which gives none: a frame then stays absent (no
// planes, size 0) until allocateFrame gives it its block, so that the memory
// of a decoded video follows the pictures stored in it.
//
// A frame whose picture nothing reads any more gives its block back with
// releaseFrame: the video keeps it among its spare blocks, and the next frame
// to take a block takes a spare one first, so that frames stored and read one
// after another need as many blocks as are read at once, not one per frame.
//
// While the video holds no frame, its width and height read 0. Frame records
// and plane pointers taken before allocateFrames, sizeFrames or freeFrames
// are not used after it; allocateFrame changes only its own frame's record.
//
// The decoded-frame count says how many frames, from frame 0 on, hold a
// decoded picture (or will once the picture the video decoder holds for them
// is stored): the video decoder sets it picture by picture, the stages that
// read the video check it, and sizing the video or freeing its frames resets
// it.
template <typename T, size_t Planes>
class PCCVideo {
  static_assert(Planes == 1 || Planes == 3, "videos have one or three planes");

 public:
  static constexpr size_t FRAME_ALIGNMENT = 32;
  // Frame records hold 16-bit sizes.
  static constexpr uint32_t MAX_FRAME_SIDE = UINT16_MAX;

  PCCVideo() {
    m_frames.reserve(32);
    m_frameBuffers.reserve(32);
  }
  PCCVideo(const PCCVideo&) = delete;
  PCCVideo& operator=(const PCCVideo&) = delete;
  PCCVideo(PCCVideo&&) = default;
  PCCVideo& operator=(PCCVideo&&) = default;
  ~PCCVideo() { freeFrames(); }

  // Makes the video hold frameCount frames of width x height samples in the
  // given format, each with its block. False, after "ERROR: video memory
  // allocation failure!\n", when a block cannot be allocated or a frame's
  // size cannot be represented; the video then holds no frame, keeps the
  // blocks it has, and a later call resumes after them.
  bool allocateFrames(uint32_t frameCount, uint32_t width, uint32_t height, PCCVideoColorFormat format);
  // Makes the video hold frameCount absent frames of width x height samples
  // in the given format, and room for their blocks: blocks kept from earlier
  // calls wait for the frames that ask for them, none is allocated here.
  // False, after the same message, when a frame's size cannot be
  // represented; the video then holds no frame and keeps its blocks.
  bool sizeFrames(uint32_t frameCount, uint32_t width, uint32_t height, PCCVideoColorFormat format);
  // Gives frame index its block (the one kept for it, else a new one) and
  // its planes and size; nothing happens to a frame that has them. False,
  // after "ERROR: video memory allocation failure!\n", when the block cannot
  // be allocated (the frame stays absent), and for an index past the frames.
  // Calls for different frames may run at the same time, while nothing else
  // changes the video: each touches only its own frame's record and block.
  bool allocateFrame(size_t index);
  // Frame index gives its block back to the video's spare blocks and is
  // absent again (a later allocateFrame gives it a block anew). Calls may run
  // at the same time as allocateFrame and releaseFrame for other frames.
  void releaseFrame(size_t index);
  // Frees every block and frame record; the colour format stays.
  void freeFrames();

  // index must be below getNumFrames(); past it the debug configuration stops,
  // and otherwise a frame without planes and of size 0 is returned.
  PCCVideoFrame<T>& getFrame(size_t index) {
    assert(index < m_frames.size());
    return index < m_frames.size() ? m_frames[index] : m_noFrame;
  }
  const PCCVideoFrame<T>& getFrame(size_t index) const {
    assert(index < m_frames.size());
    return index < m_frames.size() ? m_frames[index] : m_noFrame;
  }
  std::vector<PCCVideoFrame<T>>& getFrames() { return m_frames; }
  size_t getNumFrames() const { return m_frames.size(); }
  size_t getNumDecodedFrames() const { return m_numDecodedFrames; }
  // count is at most getNumFrames().
  void setNumDecodedFrames(size_t count) {
    assert(count <= m_frames.size());
    m_numDecodedFrames = count <= m_frames.size() ? count : m_frames.size();
  }
  uint32_t getWidth() const { return m_width; }
  uint32_t getHeight() const { return m_height; }
  PCCVideoColorFormat getColorFormat() const { return m_colorFormat; }
  bool is444() const { return m_colorFormat == COLOR_FORMAT_RGB444 || m_colorFormat == COLOR_FORMAT_YUV444; }
  bool isYuv444Or400() const { return m_colorFormat == COLOR_FORMAT_YUV444 || m_colorFormat == COLOR_FORMAT_YUV400; }
  // Only a 4:4:4 code may be replaced (the decoders switch between the two).
  void setColorFormat(PCCVideoColorFormat format) {
    assert(is444());
    m_colorFormat = format;
  }
  // Byte size of every block (tests and diagnostics).
  uint32_t getFrameBufferSize() const { return m_frameBufferSize; }
  // Blocks allocated (spare ones included), and the block of an entry of the
  // list (null while it has none); the list has an entry for every frame
  // (tests and diagnostics).
  size_t getNumFrameBuffers() const;
  const T* getFrameBuffer(size_t index) const {
    return index < m_frameBuffers.size() ? m_frameBuffers[index].get() : nullptr;
  }

  // Raw dump: frame after frame, each plane's width x height samples as they
  // lie in memory (little-endian on the hosts this library runs on); absent
  // frames are left out. False when the file cannot be written.
  bool writeToFile(const std::string& path) const;

 private:
  void clearFrameRecords();
  void releaseBlocks();
  bool failAllocation();
  // Gives frame index its block and planes, without a message.
  bool attachBlock(size_t index);

  std::vector<PCCVideoFrame<T>> m_frames;
  uint32_t m_width = 0;
  uint32_t m_height = 0;
  PCCVideoColorFormat m_colorFormat = COLOR_FORMAT_UNKNOWN;
  std::vector<AlignedArray<T>> m_frameBuffers;
  // Blocks given back by frames, of the same byte size, and their lock.
  std::vector<AlignedArray<T>> m_spareBuffers;
  std::unique_ptr<std::mutex> m_spareMutex = std::make_unique<std::mutex>();
  uint32_t m_frameBufferSize = 0;
  size_t m_numDecodedFrames = 0;
  PCCVideoFrame<T> m_noFrame;
};

// The occupancy precision at which an occupancy picture of width x height
// covers a frame of frameWidth x frameHeight: the frame width over the picture
// width (integer division), one of 1, 2, 4 and 8, with a picture height that
// covers the frame's rows at it (the last row of blocks may be partial). 0 for
// any other picture.
uint32_t occupancyPrecisionOf(uint32_t frameWidth, uint32_t frameHeight, uint32_t width, uint32_t height);

// The picture sizes a video's sub-bitstream may have, known from the parameter
// sets before the video is decoded: exactly width x height or, when it is not
// 0 x 0, exactly otherWidth x otherHeight; or, for an occupancy video, the
// frame of width x height at any occupancy precision occupancyPrecisionOf
// accepts (no accepted picture is then wider than width or higher than
// height).
struct ExpectedPictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
  bool atOccupancyPrecision = false;
  uint32_t otherWidth = 0;
  uint32_t otherHeight = 0;

  bool accepts(uint32_t pictureWidth, uint32_t pictureHeight) const {
    if (atOccupancyPrecision) {
      return occupancyPrecisionOf(width, height, pictureWidth, pictureHeight) != 0;
    }
    return (pictureWidth == width && pictureHeight == height && width != 0 && height != 0) ||
           (pictureWidth == otherWidth && pictureHeight == otherHeight && otherWidth != 0 && otherHeight != 0);
  }
};

// Where the picture of map m of frame f lies: with one stream per map in
// picture f of video m, else in picture f * mapCount + m of video 0. The one
// rule for geometry and attribute maps alike.
struct MapPicture {
  uint32_t video = 0;
  size_t picture = 0;
};
constexpr MapPicture mapPictureOf(bool multipleMapStreams, uint32_t mapCount, uint32_t frame, uint32_t map) {
  return multipleMapStreams ? MapPicture{map, size_t(frame)} : MapPicture{0, size_t(frame) * mapCount + map};
}
// The pictures each map video holds for frameCount frames.
constexpr size_t picturesPerMapVideo(bool multipleMapStreams, uint32_t mapCount, uint32_t frameCount) {
  return multipleMapStreams ? size_t(frameCount) : size_t(frameCount) * mapCount;
}

extern template class PCCVideo<uint8_t, 1>;
extern template class PCCVideo<uint16_t, 1>;
extern template class PCCVideo<uint16_t, 3>;

using PCCVideoOccupancy = PCCVideo<uint8_t, 1>;
using PCCVideoGeometry = PCCVideo<uint16_t, 1>;
using PCCVideoAttribute = PCCVideo<uint16_t, 3>;

}  // namespace pcc
