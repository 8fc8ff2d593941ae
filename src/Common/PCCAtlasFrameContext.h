#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Common/PCCTileContext.h"

namespace pcc {

// One atlas frame of the current group of frames: its size, the partition
// grid copied from the atlas frame tile information, the layout of its tiles
// in the auxiliary videos, and its tiles.
//
// A frame of one tile uses a tile of its own, whose size follows the frame
// size; the tile list then still holds one entry, which is never returned.
//
// Index accessors expect an index below the list's size (checked by debug
// assertions only); callers check indices that come from the stream first.
class PCCAtlasFrameContext {
 public:
  uint16_t getFrameIndex() const { return m_frameIndex; }
  void setFrameIndex(uint16_t value) { m_frameIndex = value; }

  uint16_t getAtlasFrameWidth() const { return m_atlasFrameWidth; }
  uint16_t getAtlasFrameHeight() const { return m_atlasFrameHeight; }
  // Also the single tile's size.
  void setAtlasFrameWidth(uint16_t value) {
    m_atlasFrameWidth = value;
    m_singleTile.setWidth(value);
  }
  void setAtlasFrameHeight(uint16_t value) {
    m_atlasFrameHeight = value;
    m_singleTile.setHeight(value);
  }

  uint16_t getNumTilesInAtlasFrame() const { return m_numTilesInAtlasFrame; }
  // Replaces the tile list by count fresh tiles.
  void setNumTilesInAtlasFrame(uint16_t count);
  // The single tile when the frame has one tile (index 0), else tile index.
  const PCCTileContext& getTile(size_t index) const {
    if (m_numTilesInAtlasFrame == 1) {
      assert(index == 0);
      return m_singleTile;
    }
    assert(index < m_tiles.size());
    return m_tiles[index];
  }
  PCCTileContext& getTile(size_t index) {
    return const_cast<PCCTileContext&>(static_cast<const PCCAtlasFrameContext&>(*this).getTile(index));
  }

  // Partition columns and rows, in samples.
  void setPartitionWidths(const std::vector<uint16_t>& values) { m_partitionWidths = values; }
  void setPartitionHeights(const std::vector<uint16_t>& values) { m_partitionHeights = values; }
  void setPartitionPosXs(const std::vector<uint16_t>& values) { m_partitionPosXs = values; }
  void setPartitionPosYs(const std::vector<uint16_t>& values) { m_partitionPosYs = values; }
  uint16_t getPartitionWidth(size_t index) const {
    assert(index < m_partitionWidths.size());
    return m_partitionWidths[index];
  }
  uint16_t getPartitionHeight(size_t index) const {
    assert(index < m_partitionHeights.size());
    return m_partitionHeights[index];
  }
  uint16_t getPartitionPosX(size_t index) const {
    assert(index < m_partitionPosXs.size());
    return m_partitionPosXs[index];
  }
  uint16_t getPartitionPosY(size_t index) const {
    assert(index < m_partitionPosYs.size());
    return m_partitionPosYs[index];
  }

  // Auxiliary videos: width in samples of the tile rows, and per tile index
  // the height of the tile's strip and its first row.
  uint16_t getAuxTileWidth() const { return m_auxTileWidth; }
  void setAuxTileWidth(uint16_t value) { m_auxTileWidth = value; }
  void resizeAuxTileHeights(size_t count, uint16_t value) { m_auxTileHeights.resize(count, value); }
  void resizeAuxTileLeftTopYs(size_t count, uint16_t value) { m_auxTileLeftTopYs.resize(count, value); }
  const std::vector<uint16_t>& getAuxTileHeights() const { return m_auxTileHeights; }
  const std::vector<uint16_t>& getAuxTileLeftTopYs() const { return m_auxTileLeftTopYs; }
  uint16_t getAuxTileHeight(size_t index) const {
    assert(index < m_auxTileHeights.size());
    return m_auxTileHeights[index];
  }
  uint16_t getAuxTileLeftTopY(size_t index) const {
    assert(index < m_auxTileLeftTopYs.size());
    return m_auxTileLeftTopYs[index];
  }
  void setAuxTileHeight(size_t index, uint16_t value) {
    assert(index < m_auxTileHeights.size());
    m_auxTileHeights[index] = value;
  }
  void setAuxTileLeftTopY(size_t index, uint16_t value) {
    assert(index < m_auxTileLeftTopYs.size());
    m_auxTileLeftTopYs[index] = value;
  }

 private:
  uint16_t m_frameIndex = 0;
  uint16_t m_atlasFrameWidth = 0;
  uint16_t m_atlasFrameHeight = 0;
  uint16_t m_numTilesInAtlasFrame = 0;
  uint16_t m_auxTileWidth = 0;
  std::vector<uint16_t> m_partitionWidths;
  std::vector<uint16_t> m_partitionHeights;
  std::vector<uint16_t> m_partitionPosXs;
  std::vector<uint16_t> m_partitionPosYs;
  std::vector<uint16_t> m_auxTileHeights;
  std::vector<uint16_t> m_auxTileLeftTopYs;
  std::vector<PCCTileContext> m_tiles;
  PCCTileContext m_singleTile;
};

}  // namespace pcc
