/*
 * Holds the patch code that runs outside the pixel loops: choosing projection axes from a view id,
 * growing the per-block list of reconstruction modes, and printing. The header's setPlrMode()
 * calls the growth step before it stores a nonzero mode beyond the list, and patch2Canvas() calls
 * the out-of-canvas message before returning -1.
 */
#include "Common/PCCPatch.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "Bitstream/PCCMessage.h"

namespace pcc {

namespace {

struct ViewAxes {
  uint8_t rotationAxis;
  uint8_t normalAxis;
  uint8_t tangentAxis;
  uint8_t bitangentAxis;
  uint8_t projectionMode;
};

// Ids 0..5: the six axis-aligned views (0..2 depth counting up, 3..5 down).
// Ids 6..17: the 45-degree views, rotated about y (1), x (2) or z (3).
constexpr ViewAxes VIEW_TABLE[PCCPatch::MAX_VIEW_ID + 1] = {
    {0, 0, 2, 1, 0}, {0, 1, 2, 0, 0}, {0, 2, 0, 1, 0}, {0, 0, 2, 1, 1}, {0, 1, 2, 0, 1}, {0, 2, 0, 1, 1},
    {1, 0, 2, 1, 0}, {1, 2, 0, 1, 0}, {1, 0, 2, 1, 1}, {1, 2, 0, 1, 1}, {2, 2, 0, 1, 0}, {2, 1, 2, 0, 0},
    {2, 2, 0, 1, 1}, {2, 1, 2, 0, 1}, {3, 1, 2, 0, 0}, {3, 0, 2, 1, 0}, {3, 1, 2, 0, 1}, {3, 0, 2, 1, 1},
};

}  // namespace

bool PCCPatch::setViewId(uint8_t viewId) {
  if (viewId > MAX_VIEW_ID) {
    printStdout("ViewId (%d) not allowed... exiting\n", int(viewId));
    return false;
  }
  m_viewId = viewId;
  // Id 4, for example, reads {0, 1, 2, 0, 1}: no rotation, normal y, tangent z, bitangent x, depth
  // counting down.
  const ViewAxes& view = VIEW_TABLE[viewId];
  setAxes(view.rotationAxis, view.normalAxis, view.tangentAxis, view.bitangentAxis, view.projectionMode);
  return true;
}

void PCCPatch::widenPlrBlockModes(uint32_t u, uint32_t v) {
  assert(u < m_sizeU0 && v < m_sizeV0);
  // Neither dimension ever shrinks. u + 1 fits 16 bits because u is below the 16-bit m_sizeU0.
  const auto columns = static_cast<uint16_t>(std::max<uint32_t>(m_plrBlockColumns, u + 1));
  const auto rows = static_cast<uint16_t>(std::max<uint32_t>(m_plrBlockRows, v + 1));
  std::vector<uint8_t> modes(size_t(columns) * rows, 0);
  // Rows are copied one at a time because a mode's index depends on the column count: growing from
  // 2 to 4 columns moves block (0, 1) from index 2 to 4.
  for (uint32_t row = 0; row < m_plrBlockRows; ++row) {
    std::copy_n(m_plrBlockModes.begin() + ptrdiff_t(row) * m_plrBlockColumns, m_plrBlockColumns,
                modes.begin() + ptrdiff_t(row) * columns);
  }
  // The list and its dimensions change only after the copy, which still needs the old column
  // count.
  m_plrBlockModes = std::move(modes);
  m_plrBlockColumns = columns;
  m_plrBlockRows = rows;
}

void PCCPatch::printOutOfCanvas(uint32_t u, uint32_t v, uint32_t canvasWidth, uint32_t canvasHeight, uint32_t x,
                                uint32_t y) const {
  const uint32_t s = m_log2PatchPackingBlockSize;
  // Block positions and sizes are shifted to pixels: u0 = 3 with s = 4 prints 48. A wrapped x of
  // 0xFFFFFFFF prints as -1.
  printStdout(
      "patch2Canvas (x,y) is out of boundary : frame %d, tile %d canvassize %dx%d : uvstart(%d,%d) size(%d,%d), "
      "uv(%d,%d), xy(%d,%d), orientation(%d)\n",
      int(m_frameIndex), int(m_tileIndex), int(canvasWidth), int(canvasHeight), int(uint32_t(m_u0) << s),
      int(uint32_t(m_v0) << s), int(uint32_t(m_sizeU0) << s), int(uint32_t(m_sizeV0) << s), int(u), int(v), int(x),
      int(y), int(m_patchOrientation));
}

void PCCPatch::print() const {
  printStdout("Patch[%3d] uv0 = %4d %4d / %4d %4d uvd1 = %4d %4d %4d / %4d \n", int(m_patchIndex), int(m_u0), int(m_v0),
         int(m_sizeU0), int(m_sizeV0), int(m_u1), int(m_v1), int(m_d1), int(m_sizeD));
}

void PCCPatch::printWithOrientation() const {
  printStdout("Patch uv0 = %4d %4d / %4d %4d uvd1 = %4d %4d %4d orientation = %4d \n", int(m_u0), int(m_v0), int(m_sizeU0),
         int(m_sizeV0), int(m_u1), int(m_v1), int(m_d1), int(m_patchOrientation));
}

}  // namespace pcc
