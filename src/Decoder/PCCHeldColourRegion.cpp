/*
 * Works out which columns of each band of rows need colour, and holds the chroma blocks for
 * up-sampling. The build turns set occupancy cells into aligned column spans, stored in one list
 * with a start index per band; the view hands out pointers into those lists without copying. A
 * build that fails leaves no region, and the view is then a default one.
 */
#include "Decoder/PCCHeldColourRegion.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace pcc {

bool HeldColourRegion::build(const PCCVideoFrame<uint8_t>& occupancy, uint32_t log2Precision,
                             const PCCAtlasFrameContext& frame, uint32_t width, uint32_t height) {
  m_bandRows = 0;
  m_bandStarts.clear();
  m_spans.clear();
  const uint8_t* samples = occupancy.m_planes[0];
  const uint32_t cellsX = occupancy.getWidth();
  const uint32_t cellsY = occupancy.getHeight();
  // The precision test also refuses 255, the plan's mark for no matching precision, before it is
  // used as a shift.
  if (samples == nullptr || cellsX == 0 || cellsY == 0 || log2Precision > 3) {
    return false;
  }
  const uint32_t cell = 1u << log2Precision;
  // Cells a misaligned tile's pixels may lie next to, and the first row from
  // which EOM or raw points may read any pixel.
  uint32_t reach = 0;
  // The maximum stands for no such tile: no band's bottom can pass it.
  uint64_t wholeRowsFrom = UINT64_MAX;
  for (uint16_t t = 0; t < frame.getNumTilesInAtlasFrame(); ++t) {
    const PCCTileContext& tile = frame.getTile(t);
    if (tile.getLeftTopXInFrame() % cell != 0 || tile.getLeftTopYInFrame() % cell != 0) {
      reach = 1;
    }
    if (!tile.getEomPatches().empty() || !tile.getRawPointsPatches().empty()) {
      wholeRowsFrom = std::min<uint64_t>(wholeRowsFrom, tile.getLeftTopYInFrame());
    }
  }
  // Cells of one pixel give bands of two rows, cells of 4 give bands of 4. The band count rounds
  // up: a height of 10 with bands of 4 gives 3, the last one partly filled.
  m_bandRows = std::max<uint32_t>(cell, 2);
  const uint32_t bandCount = (height + m_bandRows - 1) / m_bandRows;
  try {
    m_bandStarts.reserve(size_t(bandCount) + 1);
    m_setColumns.resize(cellsX);
  } catch (const std::bad_alloc&) {
    m_bandRows = 0;
    return false;
  }
  m_bandStarts.push_back(0);
  for (uint32_t b = 0; b < bandCount; ++b) {
    const uint64_t top = uint64_t(b) * m_bandRows;
    const uint64_t bottom = top + m_bandRows;  // one past the band's last row
    try {
      // A band that merely contains the row is taken whole: with the row at 6, the band of rows 4
      // to 7 has bottom 8 and qualifies.
      if (bottom > wholeRowsFrom) {
        m_spans.push_back({0, width});
      } else {
        // The cell rows of the band, and their neighbours around a
        // misaligned tile.
        const uint64_t firstCell = (top >> log2Precision) >= reach ? (top >> log2Precision) - reach : 0;
        // With cells of 4, band 1 covers rows 4 to 7 and reads cell row 1 alone, or rows 0 to 2
        // when reach is 1. The end is cut to the picture's cell rows.
        const uint64_t endCell = std::min<uint64_t>(((bottom - 1) >> log2Precision) + 1 + reach, cellsY);
        // A band of one cell row reads it as it is.
        const uint8_t* set = firstCell < endCell ? samples + firstCell * cellsX : nullptr;
        if (endCell > firstCell + 1) {
          // The scratch row is shared by the bands, so columns set for the previous one must be
          // cleared first.
          std::memset(m_setColumns.data(), 0, cellsX);
          for (uint64_t cy = firstCell; cy < endCell; ++cy) {
            const uint8_t* row = samples + cy * cellsX;
            for (uint32_t cx = 0; cx < cellsX; ++cx) {
              m_setColumns[cx] |= row[cx];
            }
          }
          set = m_setColumns.data();
        }
        const size_t bandFirst = m_spans.size();
        for (uint32_t cx = 0; set != nullptr && cx < cellsX;) {
          if (set[cx] == 0) {
            ++cx;
            continue;
          }
          uint32_t end = cx + 1;
          while (end < cellsX && set[end] != 0) {
            ++end;
          }
          constexpr uint64_t ALIGN_MASK = ~uint64_t(SPAN_ALIGNMENT - 1);
          // The start is rounded down and the stop up, so no needed column is lost. With cells of
          // 4 and no reach, set cells 5 and 6 cover columns 20 to 27 and give the span 16 to 32.
          const uint64_t begin = (uint64_t(cx >= reach ? cx - reach : 0) << log2Precision) & ALIGN_MASK;
          const uint64_t stop =
              std::min<uint64_t>(((uint64_t(end + reach) << log2Precision) + SPAN_ALIGNMENT - 1) & ALIGN_MASK, width);
          cx = end;
          // Happens when the cells lie to the right of the picture's width, which cuts stop.
          if (begin >= stop) {
            continue;
          }
          // After a span ending at 32, one beginning at 48 is joined and one beginning at 64 is
          // not. The bandFirst test keeps a band from extending the last span of the band before
          // it.
          if (m_spans.size() > bandFirst && begin <= uint64_t(m_spans.back().m_end) + JOIN_GAP) {
            m_spans.back().m_end = static_cast<uint32_t>(std::max<uint64_t>(stop, m_spans.back().m_end));
          } else {
            m_spans.push_back({static_cast<uint32_t>(begin), static_cast<uint32_t>(stop)});
          }
        }
      }
    } catch (const std::bad_alloc&) {
      m_bandRows = 0;
      m_bandStarts.clear();
      m_spans.clear();
      return false;
    }
    // Band b owns the spans from entry b up to entry b + 1; equal entries mean an empty band.
    m_bandStarts.push_back(static_cast<uint32_t>(m_spans.size()));
  }
  return true;
}

UpsampleRegion HeldColourRegion::view() const {
  UpsampleRegion region;
  if (m_bandRows == 0 || m_bandStarts.empty()) {
    return region;
  }
  region.m_bandRows = m_bandRows;
  region.m_bandCount = static_cast<uint32_t>(m_bandStarts.size() - 1);
  region.m_bandStarts = m_bandStarts.data();
  region.m_spans = m_spans.data();
  return region;
}

// Growing drops the old contents, as the old blocks are freed before the new ones are requested.
// m_samples stays 0 until every block exists, so a call after a failure starts over.
bool HeldChromaPlanes::reserve(size_t samples) {
  if (samples <= m_samples) {
    return true;
  }
  // New blocks are left as they come: nothing reads a sample the frame's
  // up-sampling did not write.
  for (auto& planes : m_planes) {
    for (std::unique_ptr<uint8_t[]>& plane : planes) {
      plane.reset();
    }
  }
  m_samples = 0;
  for (auto& planes : m_planes) {
    for (std::unique_ptr<uint8_t[]>& plane : planes) {
      plane.reset(new (std::nothrow) uint8_t[samples]);
      if (!plane) {
        return false;
      }
    }
  }
  m_samples = samples;
  return true;
}

}  // namespace pcc
