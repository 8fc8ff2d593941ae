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
// WITH_POINTS: the two-map kernel gives every point its own pixel's colour as
// it makes the point; the others colour the points after the geometry pass.
enum class ColorWay { INTERLEAVED, SEPARATE_STREAMS, PLR, PLAIN, WITH_POINTS };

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
  // Which pictures the frames may read where the video decoder holds them
  // (8-bit planes with rows of its stride): the depths when only the two-map
  // kernel reads them, the colours when only the plain ways read them. Every
  // other reader takes stored pictures, and a frame that gives it another
  // fails.
  bool m_depthsInPlace = false;
  bool m_coloursInPlace = false;

  // The plan of the group's parameters; the post-processing settings from
  // the SEI messages of atlas tile layer 0 of the syntax store, or all off
  // without one. With coloursWithPoints the points of the two-map kernel take
  // their colours as they are made where the group allows it (its frames
  // then give reconstruction their colour pictures with the depths).
  void make(const PCCSeqParams& seqParams, const PCCHighLevelSyntax* syntax, bool coloursWithPoints = false);
  // The picture of map m of frame f, in the geometry or attribute videos.
  MapPicture mapPicture(uint32_t frame, uint32_t map) const {
    return mapPictureOf(m_multipleMapStreams, m_mapCount, frame, map);
  }

  static PixelMode pixelModeOf(const PCCSeqParams& seqParams);
  // The way of the colour pass after the geometry pass.
  static ColorWay colorWayOf(const PCCSeqParams& seqParams);
  // The most maps the two-map kernel reads.
  static constexpr uint32_t KERNEL_MAPS = 2;
};

}  // namespace pcc
