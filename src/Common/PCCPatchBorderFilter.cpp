#include "Common/PCCPatchBorderFilter.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <utility>

#include "Bitstream/PCCMessage.h"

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
  // The buffers go back to empty while they still know their patch.
  releasePbfBuffers();
  m_bordered.clear();
  m_borderPoints.clear();
  m_ownsBlocks.clear();
  m_boxNodes.clear();
  m_boxOrder.clear();
  m_neighbourWork = 0;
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
  size_t ownedBlocks = 0;
  for (const uint16_t owner : *m_canvas.blockToPatch) {
    if (owner != 0 && owner <= patches.size()) {
      m_ownsBlocks[owner - 1] = 1;
      ++ownedBlocks;
    }
  }
  // Room for the blocks of any one patch and for a point at every owned
  // pixel, so that the pixel loops do not allocate.
  const size_t pixels = size_t(m_canvas.width) * m_canvas.height;
  const std::vector<uint16_t>& map = *m_canvas.blockToPatch;
  m_ownedBlocks.reserve(ownedBlocks);
  m_borderPoints.reserve(map.empty() ? 0 : std::min(pixels, ownedBlocks * ((pixels + map.size() - 1) / map.size())));
  for (size_t i = 0; i < patches.size(); ++i) {
    if (m_ownsBlocks[i] == 0 || !initPbfBuffers(patches[i], static_cast<uint32_t>(i + 1))) {
      continue;
    }
    BorderedPatch bordered;
    bordered.patchIndex = static_cast<uint32_t>(i);
    bordered.firstPoint = static_cast<uint32_t>(m_borderPoints.size());
    if (!collectBorderPoints(patches[i], bordered.box)) {
      releasePbfBuffers();
      m_bordered.clear();
      m_borderPoints.clear();
      m_ownsBlocks.clear();
      return false;
    }
    bordered.pointCount = static_cast<uint32_t>(m_borderPoints.size() - bordered.firstPoint);
    if (bordered.pointCount != 0) {
      m_bordered.push_back(bordered);
    }
  }
  releasePbfBuffers();
  const auto bordered = static_cast<uint32_t>(m_bordered.size());
  m_boxOrder.resize(bordered);
  for (uint32_t b = 0; b < bordered; ++b) {
    m_boxOrder[b] = b;
  }
  if (bordered != 0) {
    // A median split halves every range: fewer nodes than patches.
    m_boxNodes.reserve(bordered);
    buildBoxTree(0, bordered);
  }
  m_candidates.reserve(bordered);
  if (!countNeighbourWork()) {
    m_bordered.clear();
    m_borderPoints.clear();
    m_ownsBlocks.clear();
    m_boxNodes.clear();
    m_boxOrder.clear();
    return false;
  }
  return true;
}

uint32_t PCCPatchBorderFilter::buildBoxTree(uint32_t first, uint32_t count) {
  // Leaves of a few boxes: below that a node costs more than the tests it saves.
  constexpr uint32_t LEAF_BOXES = 4;
  const auto node = static_cast<uint32_t>(m_boxNodes.size());
  m_boxNodes.emplace_back();
  PCCBox box;
  for (uint32_t k = first; k < first + count; ++k) {
    const PCCBox& other = m_bordered[m_boxOrder[k]].box;
    box.include(other.min);
    box.include(other.max);
  }
  m_boxNodes[node].box = box;
  if (count <= LEAF_BOXES) {
    m_boxNodes[node].first = first;
    m_boxNodes[node].count = count;
    return node;
  }
  // Halves along the longest side of the node's box, by box centre.
  size_t axis = 0;
  for (size_t a = 1; a < 3; ++a) {
    if (int32_t(box.max[a]) - box.min[a] > int32_t(box.max[axis]) - box.min[axis]) {
      axis = a;
    }
  }
  const uint32_t half = count / 2;
  auto centre = [&](uint32_t b) { return int32_t(m_bordered[b].box.min[axis]) + m_bordered[b].box.max[axis]; };
  std::nth_element(m_boxOrder.begin() + first, m_boxOrder.begin() + first + half, m_boxOrder.begin() + first + count,
                   [&](uint32_t a, uint32_t b) { return centre(a) < centre(b) || (centre(a) == centre(b) && a < b); });
  buildBoxTree(first, half);
  const uint32_t second = buildBoxTree(first + half, count - half);
  m_boxNodes[node].second = second;
  return node;
}

uint64_t PCCPatchBorderFilter::findNeighbours(const PCCBox& box, uint32_t self, uint64_t limit) {
  m_candidates.clear();
  if (m_boxNodes.empty()) {
    return 0;
  }
  // Median splits keep the tree about log2 of the patches deep (at most 65,535 of them).
  uint32_t stack[64];
  uint32_t depth = 0;
  stack[depth++] = 0;
  uint64_t steps = 0;
  while (depth > 0 && steps <= limit) {
    const BoxNode& node = m_boxNodes[stack[--depth]];
    ++steps;
    if (!node.box.intersects(box)) {
      continue;
    }
    if (node.count == 0) {
      assert(depth + 2 <= std::size(stack));
      stack[depth++] = node.second;
      stack[depth++] = static_cast<uint32_t>(&node - m_boxNodes.data()) + 1;
      continue;
    }
    steps += node.count;
    for (uint32_t k = node.first; k < node.first + node.count; ++k) {
      const uint32_t b = m_boxOrder[k];
      if (b != self && m_bordered[b].box.intersects(box)) {
        m_candidates.push_back(b);
        // The refinement visits each of its points.
        steps += m_bordered[b].pointCount;
      }
    }
  }
  return steps;
}

bool PCCPatchBorderFilter::countNeighbourWork() {
  const uint64_t pixels = uint64_t(m_canvas.width) * m_canvas.height;
  const uint64_t allowance = MAX_NEIGHBOUR_WORK_PER_PIXEL * pixels;
  for (uint32_t b = 0; b < m_bordered.size() && m_neighbourWork <= allowance; ++b) {
    m_neighbourWork += findNeighbours(m_bordered[b].box, b, allowance - m_neighbourWork);
  }
  m_candidates.clear();
  if (m_neighbourWork <= allowance) {
    return true;
  }
  const PCCPatch& patch = (*m_patches)[m_bordered.front().patchIndex];
  printStdout("ERROR: frame %d, tile %d: border filtering of %zu patches would take more than %llu steps, %llu a "
              "pixel of the tile\n",
              int(patch.getFrameIndex()), int(patch.getTileIndex()), m_bordered.size(),
              static_cast<unsigned long long>(allowance),
              static_cast<unsigned long long>(MAX_NEIGHBOUR_WORK_PER_PIXEL));
  return false;
}

bool PCCPatchBorderFilter::refinePatch(size_t index) {
  if (index >= m_ownsBlocks.size() || m_ownsBlocks[index] == 0) {
    releasePbfBuffers();
    return false;
  }
  const PCCPatch& patch = (*m_patches)[index];
  if (!initPbfBuffers(patch, static_cast<uint32_t>(index + 1))) {
    return false;
  }
  // A patch without border points has no occupied pixel: nothing to refine.
  if (const BorderedPatch* self = findBordered(index)) {
    // prepareTile counted these steps for the tile. The neighbours' points
    // are taken in list order.
    findNeighbours(self->box, static_cast<uint32_t>(self - m_bordered.data()), UINT64_MAX);
    std::sort(m_candidates.begin(), m_candidates.end());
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
  releasePbfBuffers();
  const uint32_t s = patch.getLog2PatchPackingBlockSize();
  const std::vector<uint16_t>& blockToPatch = *m_canvas.blockToPatch;
  const uint32_t widthInBlocks = m_canvas.width >> s;
  const uint32_t heightInBlocks = m_canvas.height >> s;
  // The blocks the patch owns, in block order, and the rectangle of its own
  // frame they span.
  uint32_t firstU = UINT32_MAX;
  uint32_t firstV = UINT32_MAX;
  uint32_t lastU = 0;
  uint32_t lastV = 0;
  for (uint32_t i = 0; i < patch.getSizeV0(); ++i) {
    for (uint32_t j = 0; j < patch.getSizeU0(); ++j) {
      const int32_t block = patch.getCanvasBlockIndex(j, i, widthInBlocks, heightInBlocks);
      if (block >= 0 && size_t(block) < blockToPatch.size() && blockToPatch[size_t(block)] == key) {
        m_ownedBlocks.push_back({j, i});
        firstU = std::min(firstU, j);
        lastU = std::max(lastU, j);
        firstV = std::min(firstV, i);
        lastV = std::max(lastV, i);
      }
    }
  }
  if (m_ownedBlocks.empty()) {
    return false;
  }
  // The padded frame of the patch (margin 8, or 16 from occupancy precision 8
  // on) bounds the buffers; within it they cover the owned blocks and what
  // the filter reads around them.
  const int32_t margin = m_canvas.precision < 8 ? 8 : 16;
  const int32_t sizeU = int32_t(patch.getSizeU0()) << s;
  const int32_t sizeV = int32_t(patch.getSizeV0()) << s;
  const int32_t bufferU0 = std::max(-margin, int32_t(firstU << s) - READ_REACH);
  const int32_t bufferV0 = std::max(-margin, int32_t(firstV << s) - READ_REACH);
  const int32_t endU = std::min(sizeU + margin, int32_t((lastU + 1) << s) + READ_REACH);
  const int32_t endV = std::min(sizeV + margin, int32_t((lastV + 1) << s) + READ_REACH);
  const auto bufferWidth = static_cast<uint32_t>(endU - bufferU0);
  const auto bufferHeight = static_cast<uint32_t>(endV - bufferV0);
  // The buffers only ever grow, with empty entries; what a patch writes it
  // gives back, so no patch pays for the size of its buffer. (Each is grown
  // on its own: memory may run out between two.)
  const size_t area = size_t(bufferWidth) * bufferHeight;
  auto grow = [area](auto& buffer, auto empty) {
    if (buffer.size() < area) {
      buffer.resize(area, empty);
    }
  };
  grow(m_pbfDepth, int16_t(0));
  grow(m_pbfOccupancy, uint8_t(0));
  grow(m_neighborDepth, UNDEFINED_DEPTH);
  grow(m_newOccupancyMap, uint8_t(0));
  // From here on the buffers hold this patch.
  m_log2BlockSize = s;
  m_bufferU0 = bufferU0;
  m_bufferV0 = bufferV0;
  m_pbfWidth = bufferWidth;
  m_pbfHeight = bufferHeight;

  const uint32_t precision = m_canvas.precision;
  const uint32_t cells = (uint32_t(1) << s) >> m_canvas.log2Precision;
  for (const OwnedBlock& block : m_ownedBlocks) {
    for (uint32_t k = 0; k < cells; ++k) {
      for (uint32_t l = 0; l < cells; ++l) {
        const uint32_t v = (block.v << s) + precision * k;
        const uint32_t u = (block.u << s) + precision * l;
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
  return true;
}

template <typename Fn>
void PCCPatchBorderFilter::forEachNeighbourPoint(Fn&& fn) const {
  const NeighbourFrame& frame = m_neighbourFrame;
  const int64_t width = m_pbfWidth;
  const int64_t height = m_pbfHeight;
  for (const uint32_t candidate : m_candidates) {
    const BorderedPatch& other = m_bordered[candidate];
    const PCCVec3<int16_t>* points = m_borderPoints.data() + other.firstPoint;
    for (uint32_t n = 0; n < other.pointCount; ++n) {
      const PCCVec3<int16_t>& point = points[n];
      if (!frame.candidateBox.contains(point)) {
        continue;
      }
      const int64_t row = point[frame.bitangentAxis] - frame.rowOffset;
      const int64_t col = point[frame.tangentAxis] - frame.columnOffset;
      // Positions beyond the buffer are never read.
      if (row < 0 || row >= height || col < 0 || col >= width) {
        continue;
      }
      fn(size_t(row * width + col), point);
    }
  }
}

void PCCPatchBorderFilter::releasePbfBuffers() {
  if (m_neighbourDepthsSet) {
    forEachNeighbourPoint([&](size_t t, const PCCVec3<int16_t>&) { m_neighborDepth[t] = UNDEFINED_DEPTH; });
    m_neighbourDepthsSet = false;
  }
  const uint32_t blockSize = uint32_t(1) << m_log2BlockSize;
  // Without a buffer (none owned, or memory ran out on the way) nothing was written.
  for (size_t b = 0; m_pbfWidth != 0 && b < m_ownedBlocks.size(); ++b) {
    const OwnedBlock& block = m_ownedBlocks[b];
    const uint32_t u = block.u << m_log2BlockSize;
    const uint32_t v = block.v << m_log2BlockSize;
    for (uint32_t r = 0; r < blockSize; ++r) {
      const auto rowStart = size_t(pbfIndex(u, v + r));
      std::fill_n(&m_pbfDepth[rowStart], blockSize, int16_t(0));
      std::fill_n(&m_pbfOccupancy[rowStart], blockSize, uint8_t(0));
      std::fill_n(&m_newOccupancyMap[rowStart], blockSize, uint8_t(0));
    }
  }
  m_ownedBlocks.clear();
  m_candidates.clear();
  m_pbfWidth = 0;
  m_pbfHeight = 0;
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

template <typename Fn>
void PCCPatchBorderFilter::forEachOwnedPixel(Fn&& fn) const {
  // Blocks are listed row by row, so the pixels of one row of blocks come
  // row by row, each row from left to right.
  const uint32_t s = m_log2BlockSize;
  const uint32_t blockSize = uint32_t(1) << s;
  for (size_t first = 0; first < m_ownedBlocks.size();) {
    size_t end = first + 1;
    while (end < m_ownedBlocks.size() && m_ownedBlocks[end].v == m_ownedBlocks[first].v) {
      ++end;
    }
    for (uint32_t r = 0; r < blockSize; ++r) {
      const uint32_t v = (m_ownedBlocks[first].v << s) + r;
      for (size_t b = first; b < end; ++b) {
        const uint32_t u = m_ownedBlocks[b].u << s;
        const auto rowStart = size_t(pbfIndex(u, v));
        for (uint32_t c = 0; c < blockSize; ++c) {
          fn(u + c, v, rowStart + c);
        }
      }
    }
    first = end;
  }
}

bool PCCPatchBorderFilter::collectBorderPoints(const PCCPatch& patch, PCCBox& box) {
  // Each pixel of the tile belongs to the one patch that owns its block.
  const size_t limit = size_t(m_canvas.width) * m_canvas.height;
  const size_t w = m_pbfWidth;
  const uint8_t* occupancy = m_pbfOccupancy.data();
  bool fits = true;
  // In pixel order: the order of a patch's points decides between equally
  // close neighbour depths.
  forEachOwnedPixel([&](uint32_t u, uint32_t v, size_t t) {
    if (occupancy[t] == 0 || !fits) {
      return;
    }
    // Occupied pixels lie READ_REACH inside the buffer: these reads stay in it.
    const bool interior = occupancy[t - 1] && occupancy[t + 1] && occupancy[t - w] && occupancy[t + w] &&
                          occupancy[t - 2] && occupancy[t + 2] && occupancy[t - 2 * w] && occupancy[t + 2 * w] &&
                          occupancy[t + w - 1] && occupancy[t + w + 1] && occupancy[t - w - 1] && occupancy[t - w + 1];
    if (interior) {
      return;
    }
    if (m_borderPoints.size() == limit) {
      fits = false;
      return;
    }
    const PCCVec3<int16_t> point =
        patch.computePoint(static_cast<uint16_t>(u), static_cast<uint16_t>(v), static_cast<uint16_t>(m_pbfDepth[t]));
    m_borderPoints.push_back(point);
    box.include(point);
  });
  return fits;
}

void PCCPatchBorderFilter::refineBorder(const PCCPatch& patch, const BorderedPatch& self) {
  const int32_t reach = m_filterSize;
  const int32_t across = m_filterSize >> 1;
  const int32_t maxDepthDifference = int32_t(m_threshold) * m_threshold;
  const int64_t width = m_pbfWidth;
  const int64_t height = m_pbfHeight;

  // The neighbours' border points in this patch's frame: per position, the
  // depth closest to the patch's own there (the earlier one on a tie). The
  // neighbours are the patches whose border boxes meet this one's, in list
  // order; patches without border points have nothing to give.
  m_neighbourFrame.candidateBox = grownBox(self.box, CANDIDATE_BOX_MARGIN);
  m_neighbourFrame.tangentAxis = patch.getTangentAxis();
  m_neighbourFrame.bitangentAxis = patch.getBitangentAxis();
  m_neighbourFrame.columnOffset = int64_t(patch.getU1()) + m_bufferU0;
  m_neighbourFrame.rowOffset = int64_t(patch.getV1()) + m_bufferV0;
  m_neighbourDepthsSet = true;
  forEachNeighbourPoint([&](size_t t, const PCCVec3<int16_t>& point) {
    const int32_t depth = static_cast<int16_t>(patch.computeDepth(point));
    const int32_t own = m_pbfDepth[t];
    const int32_t difference = std::abs(depth - own);
    if (difference <= maxDepthDifference && difference < std::abs(int32_t(m_neighborDepth[t]) - own)) {
      m_neighborDepth[t] = static_cast<int16_t>(depth);
    }
  });

  // The passes visit the pixels of the owned blocks: the others (and the
  // margin) stay unoccupied.
  const int16_t* neighborDepth = m_neighborDepth.data();
  for (int32_t pass = 0; pass < m_passes; ++pass) {
    const uint8_t* src = (pass % 2 == 0) ? m_pbfOccupancy.data() : m_newOccupancyMap.data();
    uint8_t* dst = (pass % 2 == 0) ? m_newOccupancyMap.data() : m_pbfOccupancy.data();
    forEachOwnedPixel([&](uint32_t u, uint32_t v, size_t t) {
      if (src[t] == 0) {
        dst[t] = 0;
        return;
      }
      const size_t w = m_pbfWidth;
      const int sum4 = src[t - 1] + src[t + 1] + src[t - w] + src[t + w];
      if (sum4 == 0 || sum4 == 4) {
        dst[t] = sum4 == 4 ? 1 : 0;
        return;
      }
      const int64_t rowHere = int64_t(v) - m_bufferV0;
      const int64_t colHere = int64_t(u) - m_bufferU0;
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
    });
  }
  // An odd number of passes ends in the working buffer.
  if (m_passes > 0 && m_passes % 2 == 1) {
    std::swap(m_pbfOccupancy, m_newOccupancyMap);
  }
}

}  // namespace pcc
