#pragma once

#include <cstddef>
#include <cstdint>

#include "Common/PCCVideo.h"
#include "Decoder/PCCPostProcessParams.h"

namespace pcc {

class PCCHighLevelSyntax;
struct PCCSeqParams;

// How a tile's pixels become points, fixed for the group by its parameters.
enum class PixelMode { EOM, PLR, INTERLEAVED, TWO_MAPS };
// How a tile's points find their colours, fixed for the group likewise.
enum class ColorWay { INTERLEAVED, SEPARATE_STREAMS, PLR, PLAIN };

// What every frame of a group is reconstructed with, worked out once after
// the video stage: the group's parameters, the post-processing settings, the
// occupancy precision, the pixel mode, the colour way, and where each map's
// picture lies. Frame jobs read it and derive none of it again.
struct PCCFramePlan {
  const PCCSeqParams* m_seqParams = nullptr;
  PCCPostProcessParams m_postProcess;
  // 0 to 3; 255 when the occupancy picture matches no precision.
  uint8_t m_log2OccupancyPrecision = 0;
  PixelMode m_pixelMode = PixelMode::TWO_MAPS;
  ColorWay m_colorWay = ColorWay::PLAIN;
  uint32_t m_mapCount = 0;
  bool m_multipleMapStreams = false;

  // The plan of the group's parameters; the post-processing settings from
  // the SEI messages of atlas tile layer 0 of the syntax store, or all off
  // without one.
  void make(const PCCSeqParams& seqParams, const PCCHighLevelSyntax* syntax);
  // The picture of map m of frame f, in the geometry or attribute videos.
  MapPicture mapPicture(uint32_t frame, uint32_t map) const {
    return mapPictureOf(m_multipleMapStreams, m_mapCount, frame, map);
  }

  static PixelMode pixelModeOf(const PCCSeqParams& seqParams);
  static ColorWay colorWayOf(const PCCSeqParams& seqParams);
};

}  // namespace pcc
