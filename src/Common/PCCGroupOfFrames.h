#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Common/PCCPointSet.h"

namespace pcc {

// The largest number of frames in one group of frames.
constexpr uint32_t MAX_NUM_GOF = 64;

// The reconstructed point clouds of the current group of frames, one point set
// per frame. Point sets are created on demand and kept for the object's life,
// so their arrays and colour buffers are reused from group to group: slots
// below the allocated count hold point sets, the others are empty, and the
// frame count never exceeds the allocated count.
class PCCGroupOfFrames {
 public:
  PCCGroupOfFrames() = default;
  PCCGroupOfFrames(const PCCGroupOfFrames&) = delete;
  PCCGroupOfFrames& operator=(const PCCGroupOfFrames&) = delete;
  ~PCCGroupOfFrames() { destroyFrames(); }

  // Makes the group hold frameCount frames, creating the point sets it lacks;
  // extra point sets are kept with their contents. False, with nothing
  // changed, above MAX_NUM_GOF frames.
  [[nodiscard]] bool setNumFrames(uint32_t frameCount);
  uint32_t getNumFrames() const { return m_uiNumFrames; }
  // The point set of frame index, or null at or beyond the frame count.
  PCCPointSet* getFrame(size_t index) const { return index < m_uiNumFrames ? m_pFrames[index].get() : nullptr; }
  // Empties the point sets of the current frames and sets the frame count to
  // 0; the point sets stay.
  void clearFrames();
  // Deletes every point set; both counts become 0.
  void destroyFrames();

 private:
  std::array<std::unique_ptr<PCCPointSet>, MAX_NUM_GOF> m_pFrames;
  uint32_t m_uiNumFrames = 0;
  uint32_t m_uiNumAllocatedFrames = 0;
};

}  // namespace pcc
