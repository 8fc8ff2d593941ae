#include "Common/PCCPatchBorderFilter.h"

#include <bit>

namespace pcc {

namespace {

// log2 of the occupancy precisions the filter works with (1, 2, 4, 8), -1 for
// any other value.
int log2OccupancyPrecision(int precision) {
  if (precision <= 0 || precision > 8 || !std::has_single_bit(unsigned(precision))) {
    return -1;
  }
  return std::countr_zero(unsigned(precision));
}

// The patch's blocks lie inside the tile canvas, a last partial block of the
// canvas included: its buffers then stay within the canvas plus the margins.
bool patchFitsCanvas(const PCCPatch& patch, uint32_t canvasWidth, uint32_t canvasHeight) {
  const uint32_t s = patch.getLog2PatchPackingBlockSize();
  if (s > PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE) {
    return false;
  }
  const uint64_t block = uint64_t(1) << s;
  const uint64_t widthInBlocks = (canvasWidth + block - 1) >> s;
  const uint64_t heightInBlocks = (canvasHeight + block - 1) >> s;
  // Orientations 1, 2, 4 and 6 lay the patch's v direction across the canvas.
  const uint8_t orientation = patch.getPatchOrientation();
  const bool swapped = orientation == 1 || orientation == 2 || orientation == 4 || orientation == 6;
  const uint64_t across = swapped ? patch.getSizeV0() : patch.getSizeU0();
  const uint64_t down = swapped ? patch.getSizeU0() : patch.getSizeV0();
  return uint64_t(patch.getU0()) + across <= widthInBlocks && uint64_t(patch.getV0()) + down <= heightInBlocks;
}

}  // namespace

bool PCCPatchBorderFilter::prepareCanvas(int canvasWidth, int canvasHeight, int occupancyPrecision,
                                         int occupancyThreshold, uint32_t tileX, uint32_t tileY) {
  const int log2Precision = log2OccupancyPrecision(occupancyPrecision);
  if (m_patches == nullptr || m_canvas.blockToPatch == nullptr || m_canvas.occupancy == nullptr ||
      m_canvas.geometry == nullptr || log2Precision < 0 || canvasWidth < 0 || canvasHeight < 0) {
    return false;
  }
  const auto width = static_cast<uint32_t>(canvasWidth);
  const auto height = static_cast<uint32_t>(canvasHeight);
  if (width != 0 && height != 0) {
    const uint64_t right = uint64_t(tileX) + width;
    const uint64_t bottom = uint64_t(tileY) + height;
    if (right > m_canvas.geometryWidth || bottom > m_canvas.geometryHeight ||
        ((right - 1) >> log2Precision) >= m_canvas.occupancyWidth ||
        ((bottom - 1) >> log2Precision) >= m_canvas.occupancyHeight) {
      return false;
    }
  }
  for (const PCCPatch& patch : *m_patches) {
    if (!patchFitsCanvas(patch, width, height)) {
      return false;
    }
  }
  m_canvas.tileX = tileX;
  m_canvas.tileY = tileY;
  m_canvas.width = width;
  m_canvas.height = height;
  m_canvas.precision = static_cast<uint32_t>(occupancyPrecision);
  m_canvas.log2Precision = static_cast<uint32_t>(log2Precision);
  m_canvas.occupancyThreshold = occupancyThreshold;
  return true;
}

bool PCCPatchBorderFilter::filter(int canvasWidth, int canvasHeight, int occupancyPrecision, int occupancyThreshold,
                                  int8_t passes, int8_t filterSize, int8_t threshold, uint32_t tileX, uint32_t tileY) {
  if (!prepareCanvas(canvasWidth, canvasHeight, occupancyPrecision, occupancyThreshold, tileX, tileY)) {
    return false;
  }
  std::vector<PCCPatch>& patches = *m_patches;
  for (size_t i = 0; i < patches.size(); ++i) {
    patches[i].setListIndex(static_cast<int32_t>(i));
    patches[i].initPbfBuffers(m_canvas);
    patches[i].collectBorderPoints();
  }
  // Neighbour lists come out ascending: both loops run in list order.
  for (size_t a = 0; a < patches.size(); ++a) {
    for (size_t b = 0; b < patches.size(); ++b) {
      if (a != b && patches[a].borderBoxIntersects(patches[b])) {
        patches[a].getNeighbourPatches().push_back(static_cast<uint32_t>(b));
      }
    }
  }
  // A refinement reads the border points of the others and changes only its
  // own patch's occupancy, so the order does not matter.
  for (PCCPatch& patch : patches) {
    patch.refineBorder(passes, filterSize, threshold, patches);
  }
  for (PCCPatch& patch : patches) {
    patch.releasePbfBuffers();
  }
  return true;
}

}  // namespace pcc
