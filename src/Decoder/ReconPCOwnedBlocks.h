#pragma once

// The walk over the blocks a patch owns, shared by the two-map kernel and the
// other pixel modes.

#include <algorithm>
#include <cstdint>

#include "Decoder/ReconPC.h"

namespace pcc {

template <typename Fn>
bool ReconPC::forEachOwnedBlock(const PCCPatch& patch, uint16_t owner, Fn&& fn, uint32_t firstRow,
                                uint32_t endRow) const {
  const uint32_t rows = std::min<uint32_t>(endRow, patch.getSizeV0());
  for (uint32_t v0 = firstRow; v0 < rows; ++v0) {
    for (uint32_t u0 = 0; u0 < patch.getSizeU0(); ++u0) {
      const int32_t k = patch.getCanvasBlockIndex(u0, v0, m_geo.widthInBlocks, m_geo.heightInBlocks);
      if (k < 0 || m_blockToPatch[size_t(k)] != owner) {
        continue;
      }
      // The block is inside the grid and the patch uses the grid's block
      // size: every pixel of the block lies inside the tile.
      const uint32_t uuFirst = u0 << m_geo.log2BlockSize;
      const uint32_t vvFirst = v0 << m_geo.log2BlockSize;
      uint32_t x0 = 0;
      uint32_t y0 = 0;
      if (patch.patch2Canvas(uuFirst, vvFirst, m_geo.width, m_geo.height, x0, y0) >= 0 &&
          !fn(u0, v0, uuFirst, vvFirst, x0, y0)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace pcc
