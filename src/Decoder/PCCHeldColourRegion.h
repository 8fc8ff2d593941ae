#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Common/PCCAtlasFrameContext.h"
#include "Common/PCCVideo.h"
#include "Decoder/PCCFramePlan.h"
#include "VideoDecoder/ColorConverter.h"

namespace pcc {

// The part of a frame's colour planes that its points can read, worked out
// from the frame's occupancy picture and patch lists before reconstruction.
//
// Points read the colour of the pixel they were made from. A regular point's
// pixel is occupied in its tile's occupancy map, which follows the occupancy
// picture: each map pixel takes the sample of its precision cell (counted
// from the tile's first cell), thresholding and patch margins only clear
// pixels, and occupancy synthesis only takes pixels away from the cells that
// are set. So every regular point lies in a cell that is non-zero in the
// picture, or, in a tile that does not start on a cell boundary, in a
// neighbour of one. EOM points and raw points take pixels of their own
// areas, occupied or not (placed EOM points may run past their tile into
// later rows): every row from the top of a tile with EOM or raw patches down
// belongs to the region whole.
//
// The region is bands of rows one cell high (two rows at least), each with
// the column spans of its non-zero cells, neighbouring cells added around a
// misaligned tile, widened to whole vectors of the kernels, near spans
// joined.
class HeldColourRegion {
 public:
  // Spans closer than this many columns are joined: the filter's reach and a
  // kernel call cost about as much.
  static constexpr uint32_t JOIN_GAP = 16;
  // Spans start and end on multiples of this many columns (or at the
  // picture's right edge): the converter's kernels take 8 chroma samples, 16
  // columns, at a time.
  static constexpr uint32_t SPAN_ALIGNMENT = 16;

  // Builds the region of a width x height picture from plane 0 of the
  // occupancy picture (one sample per cell of 2^log2Precision pixels) and the
  // frame's tiles. False, with no region, when it cannot be worked out (no
  // occupancy samples, a precision other than 1, 2, 4 or 8): the caller then
  // takes the whole planes.
  bool build(const PCCVideoFrame<uint8_t>& occupancy, uint32_t log2Precision, const PCCAtlasFrameContext& frame,
             uint32_t width, uint32_t height);
  // The region as the colour converter reads it; valid until the next build.
  UpsampleRegion view() const;

  uint32_t getBandRows() const { return m_bandRows; }
  const std::vector<uint32_t>& getBandStarts() const { return m_bandStarts; }
  const std::vector<UpsampleSpan>& getSpans() const { return m_spans; }

 private:
  uint32_t m_bandRows = 0;
  std::vector<uint32_t> m_bandStarts;
  std::vector<UpsampleSpan> m_spans;
  // Per cell column: a cell of the band's rows is set.
  std::vector<uint8_t> m_setColumns;
};

// Chroma planes a thread up-samples held pictures into: blocks that only grow
// and are never cleared, so that the pages a region leaves out stay
// untouched.
struct HeldChromaPlanes {
  std::unique_ptr<uint8_t[]> m_planes[PCCFramePlan::KERNEL_MAPS][2];
  size_t m_samples = 0;

  // Makes every plane hold at least samples samples; false when a block
  // cannot be allocated (the planes are then empty).
  bool reserve(size_t samples);
};

}  // namespace pcc
