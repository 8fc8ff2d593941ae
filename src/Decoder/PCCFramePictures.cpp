/*
 * Points a frame's plane views at pictures the decoded videos already hold. For each map the plan
 * tells which video and picture to take; a picture that is absent gives empty views instead of an
 * error, so a reader has to allow for them.
 */
#include "Decoder/PCCFramePictures.h"

#include <algorithm>

#include "Decoder/PCCFramePlan.h"

namespace pcc {

namespace {

// The stored picture of map m of the frame, null when the videos lack it.
template <typename Video>
const auto* storedPicture(const PCCFramePlan& plan, uint32_t frameIndex, uint32_t map,
                          const std::vector<std::unique_ptr<Video>>& videos) {
  // Both indices are checked because the plan works them out from the group's parameters, not from
  // what the videos hold; a null video counts as a missing one.
  const MapPicture at = plan.mapPicture(frameIndex, map);
  const Video* video = at.video < videos.size() ? videos[at.video].get() : nullptr;
  return video != nullptr && at.picture < video->getNumFrames() ? &video->getFrame(at.picture) : nullptr;
}

}  // namespace

void PCCFramePictures::viewStoredDepths(const PCCFramePlan& plan, uint32_t frameIndex,
                                        const GeometryVideoList& videos) {
  m_frameIndex = frameIndex;
  // The clamp keeps the loop inside the fixed array; entries past the count keep their earlier
  // views.
  m_depthCount = std::min(plan.m_mapCount, MAX_MAPS);
  for (uint32_t m = 0; m < m_depthCount; ++m) {
    const PCCVideoFrame<uint16_t>* picture = storedPicture(plan, frameIndex, m, videos);
    m_depths[m] = picture != nullptr ? planeViewOf(*picture, 0) : PlaneView{};
  }
}

void PCCFramePictures::viewStoredColours(const PCCFramePlan& plan, uint32_t frameIndex,
                                         const AttributeVideoList& videos) {
  m_frameIndex = frameIndex;
  m_colourCount = std::min(plan.m_mapCount, MAX_MAPS);
  for (uint32_t m = 0; m < m_colourCount; ++m) {
    const PCCVideoFrame<uint16_t>* picture = storedPicture(plan, frameIndex, m, videos);
    for (size_t p = 0; p < 3; ++p) {
      m_colours[m][p] = picture != nullptr ? planeViewOf(*picture, p) : PlaneView{};
    }
  }
}

}  // namespace pcc
