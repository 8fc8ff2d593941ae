#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <type_traits>
#include <vector>

#include "Common/PCCMath.h"
#include "Platform/AlignedMemory.h"

namespace pcc {

// An allocator whose resize without a value leaves the new elements
// unwritten, for arrays whose new entries are copied in right after: growing
// them costs no fill. Resizing with a value, and every other way in, writes
// the elements as std::allocator does.
template <typename T>
struct UnwrittenGrowthAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UnwrittenGrowthAllocator<U>;
  };
  UnwrittenGrowthAllocator() = default;
  template <typename U>
  explicit UnwrittenGrowthAllocator(const UnwrittenGrowthAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U*) noexcept {
    static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
};

// The points of one decoded frame in parallel per-point arrays, plus the
// packed colour output buffer handed to the host.
//
// Positions always follow the point count; (tile, patch) pairs, colours,
// reflectances, normals and boundary types follow it while their flag is set
// (pairs are flagged unless turned off).
//
// Once a frame's points are final, what the host is handed (positions, the
// colour output buffer, the bit depths) stays and the intermediates go to a
// store of the working storage that made them (trimToHandOut), which lends
// their memory to the next frame made with it (takeIntermediateStorage).
//
// Colour output buffer: three samples per point in point order, one byte per
// sample for a colour bit depth up to 8, one little-endian uint16 per sample
// above 8. It is 16-byte aligned and always has at least COLOR_BUFFER_SPARE_BYTES
// allocated bytes after its used size, so a vector kernel storing whole words
// never writes outside the block. It survives clear() and is reused while it
// is large enough.
class PCCPointSet {
 public:
  using Positions = std::vector<PCCVec3<int16_t>, UnwrittenGrowthAllocator<PCCVec3<int16_t>>>;
  static constexpr uint32_t COLOR_BUFFER_ALIGNMENT = 16;
  static constexpr uint32_t COLOR_BUFFER_SPARE_BYTES = 16;
  // Tile index and patch index of one point. The patch index is 32-bit: a tile
  // may hold up to 65536 patches, which a 16-bit index would alias. A plain
  // (trivially copyable) pair, so that arrays of it copy and grow as bytes.
  struct TilePatchIndex {
    int16_t first;
    int32_t second;
    friend bool operator==(const TilePatchIndex& a, const TilePatchIndex& b) {
      return a.first == b.first && a.second == b.second;
    }
    friend bool operator!=(const TilePatchIndex& a, const TilePatchIndex& b) { return !(a == b); }
  };
  static_assert(std::is_trivially_copyable_v<TilePatchIndex> && std::is_trivial_v<TilePatchIndex>);
  // The memory of the per-point arrays the hand-out does not need, kept
  // between the frames one thread makes (each array empty, its capacity kept).
  struct Intermediates {
    std::vector<PCCVec3<uint16_t>> m_colors16bits;
    std::vector<TilePatchIndex> m_tilePatchIndexes;
    std::vector<uint8_t> m_boundaryPointTypes;
  };

  PCCPointSet() = default;
  PCCPointSet(const PCCPointSet&) = delete;
  PCCPointSet& operator=(const PCCPointSet&) = delete;
  PCCPointSet(PCCPointSet&&) = default;
  PCCPointSet& operator=(PCCPointSet&&) = default;
  ~PCCPointSet() = default;

  // Empties every per-point array, clears the four flags and flags the pairs;
  // the colour output buffer stays allocated (with no used bytes) and both bit
  // depths stay.
  void clear();
  size_t getPointCount() const { return m_positions.size(); }
  // Sizes positions and every flagged optional array; new entries are 0.
  void resize(uint32_t count);
  // Room for count points in positions and every flagged optional array; an
  // array that takes a new block has the pages of its first `resident`
  // points made resident at once (for points about to be written).
  void reserve(uint32_t count, uint32_t resident = 0);
  // Grows every kept array by one point at the given position; returns its index.
  uint32_t appendPoint(const PCCVec3<int16_t>& position);
  // Appends all of other's arrays, whatever the flags, then resizes to the new
  // point count; returns it. An unflagged array that arrives in step with the
  // positions (boundary types of tile sets appended to a frame) stays in step.
  uint32_t appendPointSet(const PCCPointSet& other);
  // Replaces positions, and colours with their flag, by other's; other arrays stay.
  void copyPositionsAndColors(const PCCPointSet& other);
  void enableColors();
  void setWithBoundaryPointTypes(bool withBoundaryPointTypes);
  // Whether (tile, patch) pairs are kept; turning them off empties them.
  void setWithTilePatchIndexes(bool withTilePatchIndexes);
  // For a set without points: each intermediate array takes the store's
  // memory where that is the larger, leaving the store's array without it.
  void takeIntermediateStorage(Intermediates& store);
  // Keeps positions, the colour output buffer and the bit depths; empties
  // the intermediate arrays into the store (the larger memory of each pair
  // stays there, the smaller is freed), empties reflectances and normals and
  // clears the flags of all of them (pairs off).
  void trimToHandOut(Intermediates& store);
  // Colours every point of target from this set's coloured points: the colour
  // of the nearest point when it lies at the target position or is the only
  // one, else the mean of the 5 nearest weighted by 1 / (squared distance)^2,
  // truncated. False, with target unchanged, when either set is empty or this
  // set has no colours.
  bool interpolateColorsTo(PCCPointSet& target) const;

  PCCVec3<int16_t>& getPosition(size_t index) {
    assert(index < m_positions.size());
    return m_positions[index];
  }
  PCCVec3<int16_t> getPosition(size_t index) const {
    assert(index < m_positions.size());
    return m_positions[index];
  }
  PCCVec3<uint16_t>& getColor16bits(size_t index) {
    assert(index < m_colors16bits.size() && m_withColors);
    return m_colors16bits[index];
  }
  PCCVec3<uint16_t> getColor16bits(size_t index) const {
    assert(index < m_colors16bits.size() && m_withColors);
    return m_colors16bits[index];
  }
  void setColor16bits(size_t index, const PCCVec3<uint16_t>& color) {
    assert(index < m_colors16bits.size() && m_withColors);
    m_colors16bits[index] = color;
  }
  uint8_t getBoundaryType(size_t index) const {
    assert(index < m_boundaryPointTypes.size());
    return m_boundaryPointTypes[index];
  }
  void setBoundaryType(size_t index, uint8_t type) {
    assert(index < m_boundaryPointTypes.size());
    m_boundaryPointTypes[index] = type;
  }
  void setTilePatchIndex(size_t index, int16_t tileIndex, int32_t patchIndex) {
    assert(index < m_point2TilePatchIdxs.size());
    m_point2TilePatchIdxs[index] = {tileIndex, patchIndex};
  }
  int32_t getPatchIndex(size_t index) const {
    assert(index < m_point2TilePatchIdxs.size());
    return m_point2TilePatchIdxs[index].second;
  }

  Positions& getPositions() { return m_positions; }
  const Positions& getPositions() const { return m_positions; }
  std::vector<PCCVec3<uint16_t>>& getColors16bits() { return m_colors16bits; }
  const std::vector<PCCVec3<uint16_t>>& getColors16bits() const { return m_colors16bits; }
  std::vector<uint16_t>& getReflectances() { return m_reflectances; }
  const std::vector<uint16_t>& getReflectances() const { return m_reflectances; }
  std::vector<PCCVec3<double>>& getNormals() { return m_normals; }
  const std::vector<PCCVec3<double>>& getNormals() const { return m_normals; }
  std::vector<TilePatchIndex>& getTilePatchIndexes() { return m_point2TilePatchIdxs; }
  const std::vector<TilePatchIndex>& getTilePatchIndexes() const { return m_point2TilePatchIdxs; }
  std::vector<uint8_t>& getBoundaryPointTypes() { return m_boundaryPointTypes; }
  const std::vector<uint8_t>& getBoundaryPointTypes() const { return m_boundaryPointTypes; }

  bool getWithColors() const { return m_withColors; }
  bool getWithReflectances() const { return m_withReflectances; }
  bool getWithNormals() const { return m_withNormals; }
  bool getWithBoundaryPointTypes() const { return m_withBoundaryPointTypes; }
  bool getWithTilePatchIndexes() const { return m_withTilePatchIndexes; }
  uint32_t getGeometryBitDepth() const { return m_geometryBitDepth; }
  void setGeometryBitDepth(uint32_t bitDepth) { m_geometryBitDepth = bitDepth; }
  uint32_t getColorBitDepth() const { return m_colorBitDepth; }

  // Makes the colour output buffer hold pointCount colours of the given bit
  // depth (used size pointCount x 3 or x 6 bytes). A count of 0 leaves no
  // colours to hand out (bit depth 0) and keeps the block. False when the
  // block cannot be allocated; the set then has no colour output.
  bool allocateColorBuffer(uint32_t pointCount, uint32_t bitDepth);
  // Gives the block of the colour output buffer room for pointCount colours
  // of the bit depth and the spare bytes after them, keeping the bytes of the
  // first keptPoints colours; the used size and bit depth stay. A new block
  // has the pages of its first residentPoints colours made resident at once.
  // False when the block cannot be allocated (the buffer is then as it was).
  bool reserveColorBuffer(uint32_t pointCount, uint32_t bitDepth, uint32_t keptPoints,
                          uint32_t residentPoints = 0);
  // Fills the used bytes from the 16-bit colours: the low byte of each sample
  // up to 8 bits, the samples as little-endian uint16 above.
  void copyColorsToBuffer();
  // The buffer, or null while no bytes are in use.
  uint8_t* getColorBuffer() const { return m_colorBufferSize != 0 ? m_colorBuffer.get() : nullptr; }
  // The block itself, its used bytes or not (null without a block): colours
  // are written into it before allocateColorBuffer names them used.
  uint8_t* getColorBufferBlock() const { return m_colorBuffer.get(); }
  uint32_t getColorBufferSize() const { return m_colorBufferSize; }
  uint32_t getColorBufferCapacity() const { return m_colorBufferCapacity; }

 private:
  // Optional arrays that arrive in step with the positions stay in step.
  template <typename Array>
  bool inStep(const Array& array, const Array& appended) const {
    return appended.empty() || array.size() == m_positions.size();
  }
  void releaseColorBuffer();

  Positions m_positions;
  uint32_t m_geometryBitDepth = 10;
  AlignedArray<uint8_t> m_colorBuffer;
  uint32_t m_colorBufferCapacity = 0;
  uint32_t m_colorBufferSize = 0;
  uint32_t m_colorBitDepth = 0;
  std::vector<PCCVec3<uint16_t>> m_colors16bits;
  std::vector<uint16_t> m_reflectances;
  std::vector<PCCVec3<double>> m_normals;
  std::vector<TilePatchIndex> m_point2TilePatchIdxs;
  std::vector<uint8_t> m_boundaryPointTypes;
  bool m_withColors = false;
  bool m_withReflectances = false;
  bool m_withNormals = false;
  bool m_withBoundaryPointTypes = false;
  bool m_withTilePatchIndexes = true;
};

}  // namespace pcc
