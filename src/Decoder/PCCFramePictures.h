#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Common/PCCVideo.h"
#include "Common/PCCVideoPlaneView.h"

namespace pcc {

struct PCCFramePlan;

using GeometryVideoList = std::vector<std::unique_ptr<PCCVideoGeometry>>;
using AttributeVideoList = std::vector<std::unique_ptr<PCCVideoAttribute>>;

// The decoded pictures one frame's reconstruction reads, as plane views: the
// depth plane of each map and the three planes of attribute 0 of each map.
// The video stage fills it for the frames it decodes, with views of the
// stored frames or of the pictures its decoders hold; a view of a map whose
// picture the videos do not have is empty.
struct PCCFramePictures {
  static constexpr uint32_t MAX_MAPS = 16;
  uint32_t m_frameIndex = UINT32_MAX;
  uint32_t m_depthCount = 0;
  uint32_t m_colourCount = 0;
  PlaneView m_depths[MAX_MAPS];
  PlaneView m_colours[MAX_MAPS][3];

  void clear() { *this = PCCFramePictures(); }
  // Views of the stored pictures of the frame's maps, where the plan puts
  // them in the videos.
  void viewStoredDepths(const PCCFramePlan& plan, uint32_t frameIndex, const GeometryVideoList& videos);
  void viewStoredColours(const PCCFramePlan& plan, uint32_t frameIndex, const AttributeVideoList& videos);
};

}  // namespace pcc
