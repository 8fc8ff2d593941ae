#include "Common/PCCPatchBorderFilter.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

namespace pcc {

namespace {

// Neighbour depth of a position that no neighbour border point reached.
constexpr int16_t UNDEFINED_DEPTH = 32767;
// Border boxes grow by this much on every side before candidates are taken.
constexpr int32_t CANDIDATE_BOX_MARGIN = 8;
// How far the filter reads around an occupied pixel: the comparison window
// (8 along the border direction, 4 across) reaches 12 pixels on a diagonal,
// the border test and the near-border window 2. The buffers of a patch reach
// this far beyond the blocks it owns (never beyond its padded frame): what
// lies farther is never read.
constexpr int32_t READ_REACH = 16;
// Most patches a block-to-patch map can name.
constexpr size_t MAX_MAPPED_PATCHES = UINT16_MAX;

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

int16_t saturateToInt16(int32_t value) {
  return static_cast<int16_t>(
      std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

// The box grown by margin on every side, kept inside the int16 range (a
// wrapped corner would turn the box inside out).
PCCBox grownBox(const PCCBox& box, int32_t margin) {
  PCCBox grown;
  for (size_t i = 0; i < 3; ++i) {
    grown.min[i] = saturateToInt16(int32_t(box.min[i]) - margin);
    grown.max[i] = saturateToInt16(int32_t(box.max[i]) + margin);
  }
  return grown;
}

}  // namespace

bool PCCPatchBorderFilter::prepareCanvas(int canvasWidth, int canvasHeight, int occupancyPrecision,
                                         int occupancyThreshold, uint32_t tileX, uint32_t tileY) {
  const int log2Precision = log2OccupancyPrecision(occupancyPrecision);
  if (m_patches == nullptr || m_canvas.blockToPatch == nullptr || m_canvas.occupancy == nullptr ||
      m_canvas.geometry == nullptr || log2Precision < 0 || canvasWidth < 0 || canvasHeight < 0 ||
      m_patches->size() > MAX_MAPPED_PATCHES) {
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

bool PCCPatchBorderFilter::prepareTile(int canvasWidth, int canvasHeight, int occupancyPrecision,
                                       int occupancyThreshold, int8_t passes, int8_t filterSize, int8_t threshold,
                                       uint32_t tileX, uint32_t tileY) {
  m_bordered.clear();
  m_borderPoints.clear();
  m_ownsBlocks.clear();
  m_pbfWidth = 0;
  m_pbfHeight = 0;
  if (!prepareCanvas(canvasWidth, canvasHeight, occupancyPrecision, occupancyThreshold, tileX, tileY)) {
    return false;
  }
  m_passes = passes;
  m_filterSize = filterSize;
  m_threshold = threshold;
  const std::vector<PCCPatch>& patches = *m_patches;
  // Only the patches the map names have pixels: the others are passed over
  // whatever their size.
  m_ownsBlocks.assign(patches.size(), 0);
  for (const uint16_t owner : *m_canvas.blockToPatch) {
    if (owner != 0 && owner <= patches.size()) {
      m_ownsBlocks[owner - 1] = 1;
    }
  }
  for (size_t i = 0; i < patches.size(); ++i) {
    if (m_ownsBlocks[i] == 0 || !initPbfBuffers(patches[i], static_cast<uint32_t>(i + 1))) {
      continue;
    }
    BorderedPatch bordered;
    bordered.patchIndex = static_cast<uint32_t>(i);
    bordered.firstPoint = static_cast<uint32_t>(m_borderPoints.size());
    if (!collectBorderPoints(patches[i], bordered.box)) {
      m_bordered.clear();
      m_borderPoints.clear();
      return false;
    }
    bordered.pointCount = static_cast<uint32_t>(m_borderPoints.size() - bordered.firstPoint);
    if (bordered.pointCount != 0) {
      m_bordered.push_back(bordered);
    }
  }
  return true;
}

bool PCCPatchBorderFilter::refinePatch(size_t index) {
  if (index >= m_ownsBlocks.size() || m_ownsBlocks[index] == 0) {
    return false;
  }
  const PCCPatch& patch = (*m_patches)[index];
  if (!initPbfBuffers(patch, static_cast<uint32_t>(index + 1))) {
    return false;
  }
  // A patch without border points has no occupied pixel: nothing to refine.
  if (const BorderedPatch* self = findBordered(index)) {
    refineBorder(patch, *self);
  }
  return true;
}

const PCCPatchBorderFilter::BorderedPatch* PCCPatchBorderFilter::findBordered(size_t index) const {
  const auto found = std::lower_bound(m_bordered.begin(), m_bordered.end(), index,
                                      [](const BorderedPatch& b, size_t i) { return b.patchIndex < i; });
  return found != m_bordered.end() && found->patchIndex == index ? &*found : nullptr;
}

std::span<const PCCVec3<int16_t>> PCCPatchBorderFilter::getBorderPoints(size_t index) const {
  const BorderedPatch* bordered = findBordered(index);
  if (bordered == nullptr) {
    return {};
  }
  return {m_borderPoints.data() + bordered->firstPoint, bordered->pointCount};
}

PCCBox PCCPatchBorderFilter::getBorderBox(size_t index) const {
  const BorderedPatch* bordered = findBordered(index);
  return bordered != nullptr ? bordered->box : PCCBox();
}

bool PCCPatchBorderFilter::initPbfBuffers(const PCCPatch& patch, uint32_t key) {
  const uint32_t s = patch.getLog2PatchPackingBlockSize();
  const std::vector<uint16_t>& blockToPatch = *m_canvas.blockToPatch;
  const uint32_t widthInBlocks = m_canvas.width >> s;
  const uint32_t heightInBlocks = m_canvas.height >> s;
  auto owns = [&](uint32_t blockU, uint32_t blockV) {
    const int32_t block = patch.getCanvasBlockIndex(blockU, blockV, widthInBlocks, heightInBlocks);
    return block >= 0 && size_t(block) < blockToPatch.size() && blockToPatch[size_t(block)] == key;
  };
  // The blocks the patch owns, as a rectangle of its own frame.
  uint32_t firstU = UINT32_MAX;
  uint32_t firstV = UINT32_MAX;
  uint32_t lastU = 0;
  uint32_t lastV = 0;
  for (uint32_t i = 0; i < patch.getSizeV0(); ++i) {
    for (uint32_t j = 0; j < patch.getSizeU0(); ++j) {
      if (owns(j, i)) {
        firstU = std::min(firstU, j);
        lastU = std::max(lastU, j);
        firstV = std::min(firstV, i);
        lastV = std::max(lastV, i);
      }
    }
  }
  if (firstU == UINT32_MAX) {
    return false;
  }
  // The padded frame of the patch (margin 8, or 16 from occupancy precision 8
  // on) bounds the buffers; within it they cover the owned blocks and what
  // the filter reads around them.
  const int32_t margin = m_canvas.precision < 8 ? 8 : 16;
  const int32_t sizeU = int32_t(patch.getSizeU0()) << s;
  const int32_t sizeV = int32_t(patch.getSizeV0()) << s;
  m_bufferU0 = std::max(-margin, int32_t(firstU << s) - READ_REACH);
  m_bufferV0 = std::max(-margin, int32_t(firstV << s) - READ_REACH);
  const int32_t endU = std::min(sizeU + margin, int32_t((lastU + 1) << s) + READ_REACH);
  const int32_t endV = std::min(sizeV + margin, int32_t((lastV + 1) << s) + READ_REACH);
  m_pbfWidth = static_cast<uint32_t>(endU - m_bufferU0);
  m_pbfHeight = static_cast<uint32_t>(endV - m_bufferV0);
  const size_t area = size_t(m_pbfWidth) * m_pbfHeight;
  m_pbfDepth.assign(area, 0);
  m_pbfOccupancy.assign(area, 0);

  const uint32_t precision = m_canvas.precision;
  const uint32_t cells = (uint32_t(1) << s) >> m_canvas.log2Precision;
  for (uint32_t i = firstV; i <= lastV; ++i) {
    for (uint32_t j = firstU; j <= lastU; ++j) {
      if (!owns(j, i)) {
        continue;
      }
      for (uint32_t k = 0; k < cells; ++k) {
        for (uint32_t l = 0; l < cells; ++l) {
          const uint32_t v = (i << s) + precision * k;
          const uint32_t u = (j << s) + precision * l;
          uint32_t x = 0;
          uint32_t y = 0;
          if (patch.patch2Canvas(u, v, m_canvas.width, m_canvas.height, x, y) < 0) {
            continue;
          }
          if (int32_t(m_canvas.occupancyAt(x, y)) > m_canvas.occupancyThreshold) {
            copyBlockFromCanvas(patch, u, v, precision);
          }
        }
      }
    }
  }
  return true;
}

void PCCPatchBorderFilter::copyBlockFromCanvas(const PCCPatch& patch, uint32_t u, uint32_t v, uint32_t count) {
  assert(pbfIndex(u, v) >= 0 && pbfIndex(u + count - 1, v + count - 1) >= 0);
  for (uint32_t r = 0; r < count; ++r) {
    const auto rowStart = size_t(pbfIndex(u, v + r));
    int16_t* depths = &m_pbfDepth[rowStart];
    std::fill_n(&m_pbfOccupancy[rowStart], count, uint8_t(1));
    for (uint32_t c = 0; c < count; ++c) {
      uint32_t x = 0;
      uint32_t y = 0;
      if (patch.patch2Canvas(u + c, v + r, m_canvas.width, m_canvas.height, x, y) >= 0) {
        depths[c] = static_cast<int16_t>(m_canvas.depthAt(x, y));
      }
    }
  }
}

bool PCCPatchBorderFilter::collectBorderPoints(const PCCPatch& patch, PCCBox& box) {
  // Each pixel of the tile belongs to the one patch that owns its block.
  const size_t limit = size_t(m_canvas.width) * m_canvas.height;
  const size_t w = m_pbfWidth;
  const uint32_t s = patch.getLog2PatchPackingBlockSize();
  // The patch's pixels inside the buffer (the others are unoccupied).
  const uint32_t firstU = uint32_t(std::max(m_bufferU0, 0));
  const uint32_t firstV = uint32_t(std::max(m_bufferV0, 0));
  const auto endU = std::min<uint32_t>(uint32_t(patch.getSizeU0()) << s, uint32_t(m_bufferU0 + int32_t(m_pbfWidth)));
  const auto endV = std::min<uint32_t>(uint32_t(patch.getSizeV0()) << s, uint32_t(m_bufferV0 + int32_t(m_pbfHeight)));
  const uint8_t* occupancy = m_pbfOccupancy.data();
  for (uint32_t v = firstV; v < endV; ++v) {
    for (uint32_t u = firstU; u < endU; ++u) {
      const auto t = size_t(pbfIndex(u, v));
      if (occupancy[t] == 0) {
        continue;
      }
      // Occupied pixels lie READ_REACH inside the buffer: these reads stay in it.
      const bool interior = occupancy[t - 1] && occupancy[t + 1] && occupancy[t - w] && occupancy[t + w] &&
                            occupancy[t - 2] && occupancy[t + 2] && occupancy[t - 2 * w] && occupancy[t + 2 * w] &&
                            occupancy[t + w - 1] && occupancy[t + w + 1] && occupancy[t - w - 1] &&
                            occupancy[t - w + 1];
      if (interior) {
        continue;
      }
      if (m_borderPoints.size() == limit) {
        return false;
      }
      const PCCVec3<int16_t> point = patch.computePoint(static_cast<uint16_t>(u), static_cast<uint16_t>(v),
                                                        static_cast<uint16_t>(m_pbfDepth[t]));
      m_borderPoints.push_back(point);
      box.include(point);
    }
  }
  return true;
}

void PCCPatchBorderFilter::refineBorder(const PCCPatch& patch, const BorderedPatch& self) {
  const int32_t reach = m_filterSize;
  const int32_t across = m_filterSize >> 1;
  const int32_t maxDepthDifference = int32_t(m_threshold) * m_threshold;
  const PCCBox candidateBox = grownBox(self.box, CANDIDATE_BOX_MARGIN);
  const int64_t width = m_pbfWidth;
  const int64_t height = m_pbfHeight;
  const size_t area = size_t(m_pbfWidth) * m_pbfHeight;
  const uint8_t tangentAxis = patch.getTangentAxis();
  const uint8_t bitangentAxis = patch.getBitangentAxis();
  // Buffer column and row of a point's tangent and bitangent coordinates.
  const int64_t columnOffset = int64_t(patch.getU1()) + m_bufferU0;
  const int64_t rowOffset = int64_t(patch.getV1()) + m_bufferV0;

  // The neighbours' border points in this patch's frame: per position, the
  // depth closest to the patch's own there (the earlier one on a tie). The
  // neighbours are the patches whose border boxes meet this one's, in list
  // order; patches without border points have nothing to give.
  m_neighborDepth.assign(area, UNDEFINED_DEPTH);
  for (const BorderedPatch& other : m_bordered) {
    if (other.patchIndex == self.patchIndex || !self.box.intersects(other.box)) {
      continue;
    }
    const PCCVec3<int16_t>* points = m_borderPoints.data() + other.firstPoint;
    for (uint32_t n = 0; n < other.pointCount; ++n) {
      const PCCVec3<int16_t>& point = points[n];
      if (!candidateBox.contains(point)) {
        continue;
      }
      const int64_t row = point[bitangentAxis] - rowOffset;
      const int64_t col = point[tangentAxis] - columnOffset;
      // Positions beyond the buffer are never read.
      if (row < 0 || row >= height || col < 0 || col >= width) {
        continue;
      }
      const size_t t = size_t(row * width + col);
      const int32_t depth = static_cast<int16_t>(patch.computeDepth(point));
      const int32_t own = m_pbfDepth[t];
      const int32_t difference = std::abs(depth - own);
      if (difference <= maxDepthDifference && difference < std::abs(int32_t(m_neighborDepth[t]) - own)) {
        m_neighborDepth[t] = static_cast<int16_t>(depth);
      }
    }
  }

  // The patch's pixels inside the buffer; the passes leave the others (and
  // the margin) unoccupied.
  const uint32_t s = patch.getLog2PatchPackingBlockSize();
  const int64_t firstU = std::max<int64_t>(m_bufferU0, 0);
  const int64_t firstV = std::max<int64_t>(m_bufferV0, 0);
  const int64_t endU = std::min<int64_t>(int64_t(patch.getSizeU0()) << s, m_bufferU0 + width);
  const int64_t endV = std::min<int64_t>(int64_t(patch.getSizeV0()) << s, m_bufferV0 + height);
  const int16_t* neighborDepth = m_neighborDepth.data();
  m_newOccupancyMap.assign(area, 0);
  for (int32_t pass = 0; pass < m_passes; ++pass) {
    const uint8_t* src = (pass % 2 == 0) ? m_pbfOccupancy.data() : m_newOccupancyMap.data();
    uint8_t* dst = (pass % 2 == 0) ? m_newOccupancyMap.data() : m_pbfOccupancy.data();
    for (int64_t v = firstV; v < endV; ++v) {
      for (int64_t u = firstU; u < endU; ++u) {
        const int64_t rowHere = v - m_bufferV0;
        const int64_t colHere = u - m_bufferU0;
        const size_t t = size_t(rowHere * width + colHere);
        if (src[t] == 0) {
          dst[t] = 0;
          continue;
        }
        const size_t w = m_pbfWidth;
        const int sum4 = src[t - 1] + src[t + 1] + src[t - w] + src[t + w];
        if (sum4 == 0 || sum4 == 4) {
          dst[t] = sum4 == 4 ? 1 : 0;
          continue;
        }
        const int pattern = src[t - w - 1] * 128 + src[t - w] * 64 + src[t - w + 1] * 32 + src[t - 1] * 16 +
                            src[t + 1] * 8 + src[t + w - 1] * 4 + src[t + w] * 2 + src[t + w + 1];
        const uint8_t k = BORDER_DIRECTION_TABLE[size_t(pattern)];
        const int32_t qx = BORDER_DIRECTION_STEPS[k][0];
        const int32_t qy = BORDER_DIRECTION_STEPS[k][1];
        const int32_t rx = BORDER_DIRECTION_STEPS[(k + 2) % 8][0];
        const int32_t ry = BORDER_DIRECTION_STEPS[(k + 2) % 8][1];
        const int64_t depthHere = m_pbfDepth[t];
        const int64_t depthBack = m_pbfDepth[size_t((rowHere - qy) * width + colHere - qx)];
        float sumHere = 0.0f;
        float sumBack = 0.0f;
        int32_t count = 0;
        for (int32_t a = -reach; a <= reach; ++a) {
          for (int32_t c = -across; c <= across; ++c) {
            const int64_t dx = a * qx + c * rx;
            const int64_t dy = a * qy + c * ry;
            const int64_t row = rowHere + dy;
            const int64_t col = colHere + dx;
            // Positions outside the buffer hold no neighbour depth.
            if (row < 0 || row >= height || col < 0 || col >= width) {
              continue;
            }
            const int64_t neighbour = neighborDepth[size_t(row * width + col)];
            if (neighbour == UNDEFINED_DEPTH) {
              continue;
            }
            const int64_t toHere = neighbour - depthHere;
            const int64_t toBack = neighbour - depthBack;
            sumHere = static_cast<float>(double(sumHere) + std::sqrt(double(dx * dx + dy * dy + toHere * toHere)));
            sumBack = static_cast<float>(
                double(sumBack) + std::sqrt(double((dx + qx) * (dx + qx) + (dy + qy) * (dy + qy) + toBack * toBack)));
            ++count;
          }
        }
        dst[t] = (count == 0 || sumBack >= sumHere) ? 1 : 0;
      }
    }
  }
  // An odd number of passes ends in the working buffer.
  if (m_passes > 0 && m_passes % 2 == 1) {
    std::swap(m_pbfOccupancy, m_newOccupancyMap);
  }
}

}  // namespace pcc
