/*
 * Grows, appends, recolours and hands out the parallel per-point arrays of a frame. Most changes
 * end in resize, which brings the flagged arrays up to the point count. For output,
 * allocateColorBuffer sets the used size and bit depth that copyColorsToBuffer then reads to pack
 * the 16-bit colours, so they run in that order and before trimToHandOut takes those colours away.
 * Between frames, trimToHandOut and takeIntermediateStorage pass array memory on through an
 * Intermediates store.
 */
#include "Common/PCCPointSet.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "Common/PCCKdTree.h"
#include "Platform/ResidentMemory.h"

namespace pcc {

namespace {

// The two arrays must be different objects, as a vector cannot insert a range of itself; so a
// point set cannot be appended to itself.
template <typename Array>
void appendArray(Array& array, const Array& appended) {
  array.insert(array.end(), appended.begin(), appended.end());
}

// Leaves array empty and store with the larger memory of the two, freeing
// the smaller.
template <typename T>
void keepLargerStorage(std::vector<T>& array, std::vector<T>& store) {
  array.clear();
  store.clear();
  // With capacities of 1000 in array and 600 in store, the swap leaves 1000 in the store and the
  // 600 are freed below.
  if (array.capacity() > store.capacity()) {
    array.swap(store);
  }
  std::vector<T>().swap(array);
}

// For an empty array: takes the store's memory when that is the larger.
template <typename T>
void borrowStorage(std::vector<T>& array, std::vector<T>& store) {
  assert(array.empty());
  if (store.capacity() > array.capacity()) {
    // Emptied before the swap, so that array gains capacity but no old entries.
    store.clear();
    array.swap(store);
  }
}

// Adds 15 and drops the low four bits: 25 becomes 32, and 32 stays 32.
constexpr uint64_t roundUpTo16(uint64_t bytes) { return (bytes + 15) & ~uint64_t(15); }

}  // namespace

// Turns the pairs back on, so a set that went through trimToHandOut keeps them again when
// refilled.
void PCCPointSet::clear() {
  m_positions.clear();
  m_colors16bits.clear();
  m_reflectances.clear();
  m_normals.clear();
  m_point2TilePatchIdxs.clear();
  m_boundaryPointTypes.clear();
  m_colorBufferSize = 0;
  m_withColors = false;
  m_withReflectances = false;
  m_withNormals = false;
  m_withBoundaryPointTypes = false;
  m_withTilePatchIndexes = true;
}

// Positions get an explicit value because their allocator would otherwise leave new entries
// unwritten. Unflagged arrays are not touched, so entries brought in by appendPointSet survive.
void PCCPointSet::resize(uint32_t count) {
  m_positions.resize(count, PCCVec3<int16_t>());
  if (m_withTilePatchIndexes) m_point2TilePatchIdxs.resize(count);
  if (m_withColors) m_colors16bits.resize(count);
  if (m_withReflectances) m_reflectances.resize(count);
  if (m_withNormals) m_normals.resize(count);
  if (m_withBoundaryPointTypes) m_boundaryPointTypes.resize(count);
}

void PCCPointSet::reserve(uint32_t count, uint32_t resident) {
  reserveResident(m_positions, count, resident);
  if (m_withTilePatchIndexes) reserveResident(m_point2TilePatchIdxs, count, resident);
  if (m_withColors) reserveResident(m_colors16bits, count, resident);
  if (m_withReflectances) reserveResident(m_reflectances, count, resident);
  if (m_withNormals) reserveResident(m_normals, count, resident);
  if (m_withBoundaryPointTypes) reserveResident(m_boundaryPointTypes, count, resident);
}

uint32_t PCCPointSet::appendPoint(const PCCVec3<int16_t>& position) {
  const auto index = static_cast<uint32_t>(m_positions.size());
  resize(index + 1);
  m_positions[index] = position;
  return index;
}

// The step checks come first because they compare with the point count before the append. The
// closing resize pads flagged arrays that other lacks: 100 coloured points plus 50 uncoloured ones
// end with 150 colours, the last 50 being 0.
uint32_t PCCPointSet::appendPointSet(const PCCPointSet& other) {
  // An optional array of this set that lags behind its positions would take
  // other's entries at the wrong indices.
  assert(inStep(m_colors16bits, other.m_colors16bits));
  assert(inStep(m_boundaryPointTypes, other.m_boundaryPointTypes));
  assert(inStep(m_reflectances, other.m_reflectances));
  assert(inStep(m_normals, other.m_normals));
  assert(inStep(m_point2TilePatchIdxs, other.m_point2TilePatchIdxs));
  appendArray(m_positions, other.m_positions);
  appendArray(m_colors16bits, other.m_colors16bits);
  appendArray(m_boundaryPointTypes, other.m_boundaryPointTypes);
  appendArray(m_point2TilePatchIdxs, other.m_point2TilePatchIdxs);
  appendArray(m_reflectances, other.m_reflectances);
  appendArray(m_normals, other.m_normals);
  const auto count = static_cast<uint32_t>(m_positions.size());
  resize(count);
  return count;
}

// Does not call resize: when the point count changes, the other arrays keep their old length until
// a later resize brings the flagged ones into step.
void PCCPointSet::copyPositionsAndColors(const PCCPointSet& other) {
  m_positions = other.m_positions;
  m_withColors = other.m_withColors;
  if (m_withColors) {
    m_colors16bits = other.m_colors16bits;
  } else {
    m_colors16bits.clear();
  }
}

void PCCPointSet::enableColors() {
  m_withColors = true;
  resize(static_cast<uint32_t>(m_positions.size()));
}

// Turning the flag off leaves the existing entries in place, unlike setWithTilePatchIndexes, which
// empties its array.
void PCCPointSet::setWithBoundaryPointTypes(bool withBoundaryPointTypes) {
  m_withBoundaryPointTypes = withBoundaryPointTypes;
  resize(static_cast<uint32_t>(m_positions.size()));
}

void PCCPointSet::setWithTilePatchIndexes(bool withTilePatchIndexes) {
  m_withTilePatchIndexes = withTilePatchIndexes;
  if (!withTilePatchIndexes) {
    m_point2TilePatchIdxs.clear();
  }
  resize(static_cast<uint32_t>(m_positions.size()));
}

void PCCPointSet::takeIntermediateStorage(Intermediates& store) {
  assert(m_positions.empty());
  borrowStorage(m_colors16bits, store.m_colors16bits);
  borrowStorage(m_point2TilePatchIdxs, store.m_tilePatchIndexes);
  borrowStorage(m_boundaryPointTypes, store.m_boundaryPointTypes);
}

void PCCPointSet::trimToHandOut(Intermediates& store) {
  keepLargerStorage(m_colors16bits, store.m_colors16bits);
  keepLargerStorage(m_point2TilePatchIdxs, store.m_tilePatchIndexes);
  keepLargerStorage(m_boundaryPointTypes, store.m_boundaryPointTypes);
  std::vector<uint16_t>().swap(m_reflectances);
  std::vector<PCCVec3<double>>().swap(m_normals);
  m_withColors = false;
  m_withReflectances = false;
  m_withNormals = false;
  m_withBoundaryPointTypes = false;
  m_withTilePatchIndexes = false;
}

bool PCCPointSet::interpolateColorsTo(PCCPointSet& target) const {
  if (m_positions.empty() || target.m_positions.empty() || !m_withColors) {
    return false;
  }
  // Comes after the checks, so a refused call leaves target as it was.
  target.enableColors();
  PCCKdTree kdtreeSource(*this);
  PCCKdTreeResult result;
  constexpr uint32_t NEIGHBOUR_COUNT = 5;
  const size_t targetCount = target.getPointCount();
  for (size_t i = 0; i < targetCount; ++i) {
    const size_t found = kdtreeSource.findNearest(target.m_positions[i], NEIGHBOUR_COUNT, result);
    // Distances are whole numbers: the test holds from 1 on, so a source
    // point at the target position passes its colour on unchanged.
    if (found > 1 && double(result.getDist(0)) > 0.0001) {
      PCCVec3<double> color16bit(0.0);
      double weightSum = 0.0;
      for (uint32_t j = 0; j < found; ++j) {
        const float dist = result.getDist(j);
        const float distSquared = dist * dist;
        // The distances are already squared. Squared distances 1 and 4 give weights 1 and 1/16, so
        // samples 100 and 200 mix to 112.5 / 1.0625 = 105.88, stored as 105.
        const double weight = 1.0 / double(distSquared);
        color16bit += weight * PCCVec3<double>(m_colors16bits[result.getIndex(j)]);
        weightSum += weight;
      }
      color16bit /= weightSum;
      target.m_colors16bits[i] = PCCVec3<uint16_t>(color16bit);
    } else {
      target.m_colors16bits[i] = m_colors16bits[result.getIndex(0)];
    }
  }
  return true;
}

void PCCPointSet::releaseColorBuffer() {
  m_colorBuffer.reset();
  m_colorBufferCapacity = 0;
  m_colorBufferSize = 0;
  m_colorBitDepth = 0;
}

// To keep colours already written through getColorBufferBlock, reserveColorBuffer must have made
// enough room beforehand: a block that is too small is dropped here with its contents. 1000 points
// need 3016 bytes at 8 bits and 6016 at 10.
bool PCCPointSet::allocateColorBuffer(uint32_t pointCount, uint32_t bitDepth) {
  if (pointCount == 0) {
    m_colorBufferSize = 0;
    m_colorBitDepth = 0;
    return true;
  }
  const uint64_t sampleBytes = bitDepth <= 8 ? 1 : 2;
  const uint64_t used = uint64_t(pointCount) * 3 * sampleBytes;
  // Reuse keeps the spare bytes too: a block that has them for a smaller
  // frame may lack them for this one. A block too small goes before the new
  // one is made, keeping nothing.
  if (!m_colorBuffer || uint64_t(m_colorBufferCapacity) < used + COLOR_BUFFER_SPARE_BYTES) {
    releaseColorBuffer();
    if (!reserveColorBuffer(pointCount, bitDepth, 0)) {
      return false;
    }
  }
  // Fits 32 bits, since used plus the spare bytes is within a capacity that is itself a uint32.
  m_colorBufferSize = static_cast<uint32_t>(used);
  m_colorBitDepth = bitDepth;
  return true;
}

bool PCCPointSet::reserveColorBuffer(uint32_t pointCount, uint32_t bitDepth, uint32_t keptPoints,
                                     uint32_t residentPoints) {
  const uint64_t sampleBytes = bitDepth <= 8 ? 1 : 2;
  const uint64_t needed = uint64_t(pointCount) * 3 * sampleBytes + COLOR_BUFFER_SPARE_BYTES;
  if (m_colorBuffer && uint64_t(m_colorBufferCapacity) >= needed) {
    return true;
  }
  const uint64_t capacity = roundUpTo16(needed);
  // The capacity is kept in 32 bits, which limits two-byte samples to about 715 million points.
  if (capacity > UINT32_MAX) {
    return false;
  }
  AlignedArray<uint8_t> block = allocateAlignedArray<uint8_t>(static_cast<size_t>(capacity), COLOR_BUFFER_ALIGNMENT);
  if (!block) {
    return false;
  }
  // The bytes in use stay as well.
  const uint64_t keptBytes = std::max<uint64_t>(uint64_t(keptPoints) * 3 * sampleBytes, m_colorBufferSize);
  // Getting here with a block means its capacity is below needed, so a copy capped by that
  // capacity also fits the new block.
  const uint64_t kept = m_colorBuffer ? std::min<uint64_t>(keptBytes, m_colorBufferCapacity) : 0;
  if (kept != 0) {
    std::memcpy(block.get(), m_colorBuffer.get(), static_cast<size_t>(kept));
  }
  const uint64_t residentBytes = std::min<uint64_t>(uint64_t(residentPoints) * 3 * sampleBytes, capacity);
  // The copy has already written the first kept bytes, so only the pages after them are left to
  // prepare.
  if (residentBytes > kept) {
    makeResidentForWriting(block.get() + kept, static_cast<size_t>(residentBytes - kept));
  }
  // Frees the old block, so pointers taken from it earlier become invalid. Doing this last leaves
  // the buffer intact on the failure returns above.
  m_colorBuffer = std::move(block);
  m_colorBufferCapacity = static_cast<uint32_t>(capacity);
  return true;
}

void PCCPointSet::copyColorsToBuffer() {
  uint8_t* out = getColorBuffer();
  if (out == nullptr) {
    return;
  }
  const bool oneByte = m_colorBitDepth <= 8;
  const size_t bufferPoints = m_colorBufferSize / (oneByte ? 3 : 6);
  assert(m_withColors && m_colors16bits.size() >= bufferPoints);
  // Where the assertion is compiled out, this stops reads past a short colour array; the rest of
  // the buffer is then left unwritten.
  const size_t count = std::min(bufferPoints, m_colors16bits.size());
  if (oneByte) {
    for (size_t i = 0; i < count; ++i) {
      const PCCVec3<uint16_t>& color = m_colors16bits[i];
      *out++ = static_cast<uint8_t>(color[0]);
      *out++ = static_cast<uint8_t>(color[1]);
      *out++ = static_cast<uint8_t>(color[2]);
    }
  } else if constexpr (std::endian::native == std::endian::little) {
    // Copies whole elements, which relies on PCCVec3<uint16_t> being three samples without
    // padding, 6 bytes per point.
    std::memcpy(out, m_colors16bits.data(), count * sizeof(PCCVec3<uint16_t>));
  } else {
    // Writes the low byte first whatever the byte order of the machine: 0x0123 goes out as 0x23,
    // 0x01.
    for (size_t i = 0; i < count; ++i) {
      for (size_t c = 0; c < 3; ++c) {
        const uint16_t sample = m_colors16bits[i][c];
        *out++ = static_cast<uint8_t>(sample);
        *out++ = static_cast<uint8_t>(sample >> 8);
      }
    }
  }
}

}  // namespace pcc
