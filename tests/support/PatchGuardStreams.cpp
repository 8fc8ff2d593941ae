#include "PatchGuardStreams.h"

namespace pcc::test {

SmallStream makePatchGuardStream(const PatchGuardStreamDesc& desc) {
  // Size fields of 4 bytes: layers of many patches pass 64 KB.
  const AtlasSubBitstream atlas = layeredAtlas(desc.asps, desc.afps, desc.layers, desc.afocLsbs, 4);
  const VpsFields vps = vpsOf(FrameVideosDesc{.width = desc.frameWidth, .height = desc.frameHeight});
  std::vector<VideoUnit> videos;
  if (desc.videoFrames > 0) {
    // Occupancy at precision 1, every sample occupied; depth 0; grey attribute.
    const auto flat = [&desc](uint16_t luma) {
      return VideoPictures{"yuv420p", desc.frameWidth, desc.frameHeight,
                           flatPictures("yuv420p", desc.frameWidth, desc.frameHeight, desc.videoFrames,
                                        {luma, 128, 128})};
    };
    videos = {VideoUnit{.type = VideoUnit::OCCUPANCY, .video = flat(1)},
              VideoUnit{.type = VideoUnit::GEOMETRY, .video = flat(0)},
              VideoUnit{.type = VideoUnit::ATTRIBUTE, .video = flat(128)}};
  }
  return smallStreamOf(vps, atlas, videos);
}

}  // namespace pcc::test
