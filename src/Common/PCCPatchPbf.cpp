// Border filtering steps of PCCPatch; the filter itself is PCCPatchBorderFilter.

#include "Common/PCCPatch.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Common/PCCPatchBorderFilter.h"

namespace pcc {

namespace {

// Neighbour depth of a position that no neighbour border point reached.
constexpr int16_t UNDEFINED_DEPTH = 32767;
// Border boxes grow by this much on every side before candidates are taken.
constexpr int32_t CANDIDATE_BOX_MARGIN = 8;

// Clamps where a plain cast would wrap: 32770 becomes 32767, not -32766.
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

// Lays out the patch's depth and occupancy buffers inside an empty border and fills them from the
// canvas. Must run before collectBorderPoints and refineBorder, which read them, and before
// m_neighbourPatches is filled, as it empties that list.
void PCCPatch::initPbfBuffers(const PCCPbfCanvas& canvas) {
  const uint32_t s = m_log2PatchPackingBlockSize;
  // The border lets later steps look past the patch edge and store neighbour points lying just
  // outside it. With a block shift of 4, m_sizeU0 2 and precision 4, the width is 32 + 2 * 8 = 48.
  m_pbfBorder = canvas.precision < 8 ? 8 : 16;
  m_pbfWidth = (uint32_t(m_sizeU0) << s) + 2 * m_pbfBorder;
  m_pbfHeight = (uint32_t(m_sizeV0) << s) + 2 * m_pbfBorder;
  const size_t area = size_t(m_pbfWidth) * m_pbfHeight;
  m_pbfDepth.assign(area, 0);
  m_pbfOccupancy.assign(area, 0);
  m_borderPoints.clear();
  m_neighbourPatches.clear();
  m_borderBox = PCCBox();

  const uint32_t precision = canvas.precision;
  const uint32_t cells = (uint32_t(1) << s) >> canvas.log2Precision;
  // Block entries hold the list index plus one, so an entry of 0 matches no patch with index 0 or
  // above.
  const auto key = static_cast<uint32_t>(m_listIndex) + 1;
  const std::vector<uint16_t>& blockToPatch = *canvas.blockToPatch;
  const uint32_t widthInBlocks = canvas.width >> s;
  const uint32_t heightInBlocks = canvas.height >> s;
  for (uint32_t i = 0; i < m_sizeV0; ++i) {
    for (uint32_t j = 0; j < m_sizeU0; ++j) {
      const int32_t block = getCanvasBlockIndex(j, i, widthInBlocks, heightInBlocks);
      if (block < 0 || size_t(block) >= blockToPatch.size() || blockToPatch[size_t(block)] != key) {
        continue;
      }
      for (uint32_t k = 0; k < cells; ++k) {
        for (uint32_t l = 0; l < cells; ++l) {
          const uint32_t v = (i << s) + precision * k;
          const uint32_t u = (j << s) + precision * l;
          uint32_t x = 0;
          uint32_t y = 0;
          if (patch2Canvas(u, v, canvas.width, canvas.height, x, y) < 0) {
            continue;
          }
          // One occupancy sample at the cell's first corner decides for the whole cell; a cell not
          // above the threshold keeps depth 0 and occupancy 0.
          if (int32_t(canvas.occupancyAt(x, y)) > canvas.occupancyThreshold) {
            copyBlockFromCanvas(canvas, u, v, precision);
            fillOccupancyBlock(u, v, precision);
          }
        }
      }
    }
  }
}

// Maps every sample through patch2Canvas on its own, so samples adjacent in the patch need not be
// adjacent on the canvas. A sample without a canvas position keeps depth 0.
void PCCPatch::copyBlockFromCanvas(const PCCPbfCanvas& canvas, uint32_t u, uint32_t v, uint32_t count) {
  assert(u + count + 2 * m_pbfBorder <= m_pbfWidth && v + count + 2 * m_pbfBorder <= m_pbfHeight);
  for (uint32_t r = 0; r < count; ++r) {
    int16_t* row = &m_pbfDepth[(size_t(v) + r + m_pbfBorder) * m_pbfWidth + m_pbfBorder];
    for (uint32_t c = 0; c < count; ++c) {
      uint32_t x = 0;
      uint32_t y = 0;
      if (patch2Canvas(u + c, v + r, canvas.width, canvas.height, x, y) >= 0) {
        row[u + c] = static_cast<int16_t>(canvas.depthAt(x, y));
      }
    }
  }
}

// The value must be exactly 1: refineBorder adds these entries up and builds a bit pattern from
// them.
void PCCPatch::fillOccupancyBlock(uint32_t u, uint32_t v, uint32_t count) {
  for (uint32_t r = 0; r < count; ++r) {
    uint8_t* row = &m_pbfOccupancy[(size_t(v) + r + m_pbfBorder) * m_pbfWidth + m_pbfBorder + u];
    std::fill(row, row + count, uint8_t(1));
  }
}

// Must have run for every neighbour before a patch goes through refineBorder, which reads the
// neighbours' points. As refineBorder leaves m_borderPoints alone, the order in which patches are
// then refined does not change the result.
void PCCPatch::collectBorderPoints() {
  m_borderPoints.clear();
  m_borderBox = PCCBox();
  const size_t w = m_pbfWidth;
  const uint32_t sizeU = m_pbfWidth - 2 * m_pbfBorder;
  const uint32_t sizeV = m_pbfHeight - 2 * m_pbfBorder;
  const uint8_t* occupancy = m_pbfOccupancy.data();
  for (uint32_t v = 0; v < sizeV; ++v) {
    for (uint32_t u = 0; u < sizeU; ++u) {
      const size_t t = (size_t(v) + m_pbfBorder) * w + m_pbfBorder + u;
      if (occupancy[t] == 0) {
        continue;
      }
      // Interior also needs the samples two steps away along both axes, so the border is up to two
      // samples thick: in a lone 5 x 5 square only the centre is interior. The buffer border of at
      // least 8 keeps these reads inside.
      const bool interior = occupancy[t - 1] && occupancy[t + 1] && occupancy[t - w] && occupancy[t + w] &&
                            occupancy[t - 2] && occupancy[t + 2] && occupancy[t - 2 * w] && occupancy[t + 2 * w] &&
                            occupancy[t + w - 1] && occupancy[t + w + 1] && occupancy[t - w - 1] &&
                            occupancy[t - w + 1];
      if (interior) {
        continue;
      }
      const PCCVec3<int16_t> point =
          computePoint(static_cast<uint16_t>(u), static_cast<uint16_t>(v), static_cast<uint16_t>(m_pbfDepth[t]));
      m_borderPoints.push_back(point);
      m_borderBox.include(point);
    }
  }
}

// Maps the neighbours' border points to depths in this patch's buffer, then in each pass clears
// edge samples that lie further from those points than the sample one step behind them. Samples
// are cleared but never set, so a patch can only shrink.
void PCCPatch::refineBorder(int8_t passes, int8_t filterSize, int8_t threshold, const std::vector<PCCPatch>& patches) {
  const int32_t reach = filterSize;
  const int32_t across = filterSize >> 1;
  // Compared with the plain depth difference below: a threshold of 4 accepts differences up to 16.
  const int32_t maxDepthDifference = int32_t(threshold) * threshold;
  const PCCBox candidateBox = grownBox(m_borderBox, CANDIDATE_BOX_MARGIN);
  const int64_t border = m_pbfBorder;
  const int64_t width = m_pbfWidth;
  const int64_t height = m_pbfHeight;
  const size_t area = size_t(m_pbfWidth) * m_pbfHeight;

  // The neighbours' border points in this patch's frame: per position, the
  // depth closest to the patch's own there (the earlier one on a tie).
  std::vector<int16_t> neighborDepth(area, UNDEFINED_DEPTH);
  for (const uint32_t q : m_neighbourPatches) {
    for (const PCCVec3<int16_t>& point : patches[q].m_borderPoints) {
      if (!candidateBox.contains(point)) {
        continue;
      }
      const int64_t row = border + point[m_bitangentAxis] - int64_t(m_v1);
      const int64_t col = border + point[m_tangentAxis] - int64_t(m_u1);
      if (row < 0 || row >= height || col < 0 || col >= width) {
        continue;
      }
      const size_t t = size_t(row * width + col);
      const int32_t depth = static_cast<int16_t>(computeDepth(point));
      const int32_t own = m_pbfDepth[t];
      const int32_t difference = std::abs(depth - own);
      // With own depth 100 and threshold 4, a depth of 110 is stored first, 95 replaces it (5 <
      // 10) and a later 105 does not (5 < 5 fails). A real depth of 32767 fails the strict test
      // too, so that value stays free to mean no point.
      if (difference <= maxDepthDifference && difference < std::abs(int32_t(neighborDepth[t]) - own)) {
        neighborDepth[t] = static_cast<int16_t>(depth);
      }
    }
  }

  const uint32_t sizeU = m_pbfWidth - 2 * m_pbfBorder;
  const uint32_t sizeV = m_pbfHeight - 2 * m_pbfBorder;
  std::vector<uint8_t> newOccupancyMap(area, 0);
  for (int32_t pass = 0; pass < passes; ++pass) {
    // The passes alternate between two buffers, so each decision sees the state before the pass
    // and not samples already changed in it. The border stays 0 in both.
    const uint8_t* src = (pass % 2 == 0) ? m_pbfOccupancy.data() : newOccupancyMap.data();
    uint8_t* dst = (pass % 2 == 0) ? newOccupancyMap.data() : m_pbfOccupancy.data();
    for (uint32_t v = 0; v < sizeV; ++v) {
      for (uint32_t u = 0; u < sizeU; ++u) {
        const int64_t rowHere = border + v;
        const int64_t colHere = border + u;
        const size_t t = size_t(rowHere * width + colHere);
        if (src[t] == 0) {
          dst[t] = 0;
          continue;
        }
        const size_t w = m_pbfWidth;
        const int sum4 = src[t - 1] + src[t + 1] + src[t - w] + src[t + w];
        // A sample without direct neighbours is dropped, one with all four is kept; the rest go
        // through the distance test.
        if (sum4 == 0 || sum4 == 4) {
          dst[t] = sum4 == 4 ? 1 : 0;
          continue;
        }
        // One bit per adjacent sample, 0 to 255. With just the left column empty it is 64 + 32 + 8
        // + 2 + 1 = 107.
        const int pattern = src[t - w - 1] * 128 + src[t - w] * 64 + src[t - w + 1] * 32 + src[t - 1] * 16 +
                            src[t + 1] * 8 + src[t + w - 1] * 4 + src[t + w] * 2 + src[t + w + 1];
        const uint8_t k = PCCPatchBorderFilter::BORDER_DIRECTION_TABLE[size_t(pattern)];
        const int32_t qx = PCCPatchBorderFilter::BORDER_DIRECTION_STEPS[k][0];
        const int32_t qy = PCCPatchBorderFilter::BORDER_DIRECTION_STEPS[k][1];
        const int32_t rx = PCCPatchBorderFilter::BORDER_DIRECTION_STEPS[(k + 2) % 8][0];
        const int32_t ry = PCCPatchBorderFilter::BORDER_DIRECTION_STEPS[(k + 2) % 8][1];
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
            // Positions outside the padded buffer hold no neighbour depth.
            if (row < 0 || row >= height || col < 0 || col >= width) {
              continue;
            }
            const int64_t neighbour = neighborDepth[size_t(row * width + col)];
            if (neighbour == UNDEFINED_DEPTH) {
              continue;
            }
            // Needs 64 bits: depths can differ by 65535, and the square of that exceeds the int32
            // range.
            const int64_t toHere = neighbour - depthHere;
            const int64_t toBack = neighbour - depthBack;
            // The sum is rounded to float after every addition; keeping it in double could decide
            // near ties differently.
            sumHere = static_cast<float>(double(sumHere) + std::sqrt(double(dx * dx + dy * dy + toHere * toHere)));
            sumBack = static_cast<float>(
                double(sumBack) + std::sqrt(double((dx + qx) * (dx + qx) + (dy + qy) * (dy + qy) + toBack * toBack)));
            ++count;
          }
        }
        // Without neighbour depths in the window the sample stays. With q = (1, 0) and equal
        // depths, a neighbour at dx = 2 is 2 away from here and 3 from behind, so the sample is
        // kept; at dx = -2 it is 2 against 1 and the sample is cleared.
        dst[t] = (count == 0 || sumBack >= sumHere) ? 1 : 0;
      }
    }
  }
  // An odd number of passes ends in the working buffer.
  if (passes > 0 && passes % 2 == 1) {
    m_pbfOccupancy = newOccupancyMap;
  }
}

// Assigns new vectors because clear() would keep the capacity. Must wait until every patch that
// lists this one as a neighbour has been refined; the depth and occupancy buffers stay.
void PCCPatch::releasePbfBuffers() {
  m_borderPoints = std::vector<PCCVec3<int16_t>>();
  m_neighbourPatches = std::vector<uint32_t>();
}

}  // namespace pcc
