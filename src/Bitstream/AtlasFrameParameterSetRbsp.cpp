#include "Bitstream/AtlasFrameParameterSetRbsp.h"

#include <algorithm>

#include "Bitstream/AtlasSequenceParameterSetRbsp.h"

namespace pcc {

namespace {

// Sizes and first-sample positions of the partitions along one axis of
// frameSize samples: every partition but the last has its signalled size (in
// units of 64 samples; sizes64[0] for all of them with uniform spacing), and
// the last one takes the rest. Fails, leaving the outputs in any state, when
// the signalled sizes are missing or 0, or leave the last partition nothing.
// Sums stay below frameSize (at most 65535), so nothing wraps in 16 bits, and
// each partition but the last is at least 64 samples wide, so the loop ends
// after frameSize / 64 partitions at most, whatever the count says.
bool layoutAxis(uint32_t count, uint32_t frameSize, bool uniform, std::span<const uint16_t> sizes64,
                std::vector<uint16_t>& sizes, std::vector<uint16_t>& positions) {
  if (count == 0) {
    return false;
  }
  const size_t needed = uniform ? std::min<size_t>(count - 1, 1) : size_t(count) - 1;
  if (sizes64.size() < needed) {
    return false;
  }
  uint32_t position = 0;
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const uint32_t size = uint32_t(uniform ? sizes64[0] : sizes64[i]) * 64u;
    if (size == 0 || size >= frameSize - position) {
      return false;
    }
    sizes.push_back(static_cast<uint16_t>(size));
    positions.push_back(static_cast<uint16_t>(position));
    position += size;
  }
  if (position >= frameSize) {  // only reachable with a single partition of a 0-sample frame
    return false;
  }
  sizes.push_back(static_cast<uint16_t>(frameSize - position));
  positions.push_back(static_cast<uint16_t>(position));
  return true;
}

}  // namespace

uint32_t AtlasFrameTileInformation::getTileIndexFromId(uint32_t id) const {
  const size_t count = std::min<size_t>(m_tileId.size(), m_numTilesInAtlasFrame);
  for (size_t i = 0; i < count; ++i) {
    if (m_tileId[i] == id) {
      return static_cast<uint32_t>(i);
    }
  }
  return m_numTilesInAtlasFrame;
}

void AtlasFrameTileInformation::allocateTilePartitions(size_t n) {
  m_topLeftPartitionIdx.assign(n, 0);
  m_bottomRightPartitionColumnOffset.assign(n, 0);
  m_bottomRightPartitionRowOffset.assign(n, 0);
}

bool AtlasFrameTileInformation::computePartitionLayout(const AtlasSequenceParameterSetRbsp& asps,
                                                       std::span<const uint16_t> partitionColsWidth64,
                                                       std::span<const uint16_t> partitionRowsHeight64) {
  m_partitionWidths.clear();
  m_partitionHeights.clear();
  m_partitionPosXs.clear();
  m_partitionPosYs.clear();
  const uint32_t columns = m_numPartitionColumns;
  const uint32_t rows = m_numPartitionRows;
  if (columns == 0 || rows == 0) {
    return false;
  }
  if (m_singleTileInAtlasFrameFlag) {
    // The counts stay 1 and 1 for a single tile; whatever they say, entry 0 is the frame.
    m_partitionWidths.assign(columns, 0);
    m_partitionPosXs.assign(columns, 0);
    m_partitionHeights.assign(rows, 0);
    m_partitionPosYs.assign(rows, 0);
    m_partitionWidths[0] = asps.getFrameWidth();
    m_partitionHeights[0] = asps.getFrameHeight();
    return true;
  }
  const bool uniform = m_uniformPartitionSpacingFlag != 0;
  if (layoutAxis(columns, asps.getFrameWidth(), uniform, partitionColsWidth64, m_partitionWidths, m_partitionPosXs) &&
      layoutAxis(rows, asps.getFrameHeight(), uniform, partitionRowsHeight64, m_partitionHeights, m_partitionPosYs)) {
    return true;
  }
  m_partitionWidths.clear();
  m_partitionHeights.clear();
  m_partitionPosXs.clear();
  m_partitionPosYs.clear();
  return false;
}

}  // namespace pcc
