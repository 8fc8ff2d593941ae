// Where a tile's points go: the point sink that stages them and appends them
// to the point set, and the boundary marking that reads their pixels after.

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Bitstream/PCCMessage.h"
#include "Common/StreamingCopy.h"
#include "Decoder/ReconPC.h"

namespace pcc {

// Sets up the path from reconstructed points to the point set: points are staged in batches, and
// flush writes each batch's colours, then appends its positions and the optional per-point arrays.
// The point set's attributes decide which arrays are filled; a null pointer marks an absent one.
// The OR of all appended coordinates is kept on the way, so one range check can cover them. For a
// shared pass, the arrays are grown once and finished parts copied into their places. Boundary
// marking runs afterwards, on the pixels recorded with the points.
ReconPC::PointSink ReconPC::makeSink(PCCPointSet& points, int16_t tileIndex, bool withPixels) {
  // The stage is made once and reused by later sinks of the same scratch, so two of these sinks
  // must not hold staged points at the same time.
  if (m_scratch->m_sinkStage == nullptr) {
    m_scratch->m_sinkStage = std::make_unique<SinkStage>();
  }
  PointSink sink;
  sink.stage = m_scratch->m_sinkStage.get();
  sink.positions = &points.getPositions();
  sink.tilePatch = points.getWithTilePatchIndexes() ? &points.getTilePatchIndexes() : nullptr;
  sink.boundaryTypes = points.getWithBoundaryPointTypes() ? &points.getBoundaryPointTypes() : nullptr;
  sink.colors = points.getWithColors() ? &points.getColors16bits() : nullptr;
  sink.stagedColors = m_geo.placeColours;
  sink.pixels = withPixels ? &m_scratch->m_pointToPixels : nullptr;
  if (m_coloursToHandOut && m_geo.placeColours) {
    sink.colourOutput = &points;
    sink.converter = &m_colorConverter;
    // A point set without 16-bit colours gets RGB straight from the stage; otherwise the staged
    // colours are converted in writeColourOutput.
    sink.rgbColours = sink.colors == nullptr;
    // Streaming copies are used only when positions and RGB colours are the sole outputs.
    sink.streamsOut = sink.rgbColours && sink.tilePatch == nullptr && sink.boundaryTypes == nullptr && !withPixels;
  }
  sink.tileIndex = tileIndex;
  sink.inverse45Offset = m_inverse45Offset;
  return sink;
}

void ReconPC::PointSink::flush() {
  if (staged == 0) {
    return;
  }
  const SinkStage& s = *stage;
  // Colours must go out before appendPoints: their place is found from positions->size(), which
  // still has to be the index of the batch's first point.
  if (colourOutput != nullptr) {
    if (rgbColours) {
      copyOut(colourOutputFor(staged), s.rgb, size_t(staged) * 3);
    } else {
      writeColourOutput();
    }
  }
  appendPoints(s.positions, s.tilePatch, reinterpret_cast<const uint8_t*>(s.boundaryTypes), s.colors, s.pixels,
               staged);
  staged = 0;
}

// Makes room for total points from finished parts and records where each array's new range starts.
// Afterwards no array needs to grow, so copyPart calls for different parts can write their
// separate ranges in parallel.
void ReconPC::PointSink::growForParts(size_t total, PartBases& bases) {
  // The sink's own staged points must come first, or the bases would point at the places they
  // need.
  flush();
  bases.positions = positions->size();
  // The colour output holds a colour per point, at the point's index.
  if (colourOutput != nullptr) {
    // Called for the room alone, and before positions grows, since it counts from
    // positions->size().
    colourOutputFor(total);
  }
  positions->resize(bases.positions + total);
  auto grow = [total](auto* array, size_t& base) {
    if (array != nullptr) {
      base = array->size();
      array->resize(base + total);
    }
  };
  grow(tilePatch, bases.tilePatch);
  grow(boundaryTypes, bases.boundaryTypes);
  grow(colors, bases.colors);
  grow(pixels, bases.pixels);
}

// Copies one part to its place, at points past each base, where at is the number of points in the
// parts before it: parts of 5 and 3 points go to 0 and 5. growForParts must have filled bases
// first.
void ReconPC::PointSink::copyPart(const SharedPatchPoints& part, const PartBases& bases, size_t at) const {
  const PCCPointSet& points = part.points;
  const size_t count = points.getPointCount();
  if (count == 0) {
    return;
  }
  if (colourOutput != nullptr) {
    copyOut(colourOutput->getColorBufferBlock() + (bases.positions + at) * 3, points.getColorBufferBlock(),
            count * 3);
  }
  copyOut(positions->data() + bases.positions + at, points.getPositions().data(),
          count * sizeof(PCCVec3<int16_t>));
  if (tilePatch != nullptr) {
    std::memcpy(tilePatch->data() + bases.tilePatch + at, points.getTilePatchIndexes().data(),
                count * sizeof(PCCPointSet::TilePatchIndex));
  }
  if (boundaryTypes != nullptr) {
    copyOut(boundaryTypes->data() + bases.boundaryTypes + at, points.getBoundaryPointTypes().data(), count);
  }
  // Colours not staged stay as the growth left them: 0.
  if (colors != nullptr && stagedColors) {
    copyOut(colors->data() + bases.colors + at, points.getColors16bits().data(),
            count * sizeof(PCCVec3<uint16_t>));
  }
  if (pixels != nullptr) {
    std::memcpy(pixels->data() + bases.pixels + at, part.pixels.data(), count * sizeof(PointToPixel));
  }
}

// Appends one batch to each array the point set has, so they all grow by the same count and stay
// matched by index.
void ReconPC::PointSink::appendPoints(const PCCVec3<int16_t>* batchPositions,
                                      const PCCPointSet::TilePatchIndex* batchTilePatch,
                                      const uint8_t* batchBoundaryTypes, const PCCVec3<uint16_t>* batchColours,
                                      const PointToPixel* batchPixels, size_t count) {
  // Growing by resize, then copying the bytes: a range insert would copy
  // the points one at a time (their default constructor makes them
  // non-trivial to the library). Positions grow unwritten.
  auto append = [this, count](auto& array, const auto* batch) {
    const size_t first = array.size();
    array.resize(first + count);
    copyOut(array.data() + first, batch, count * sizeof(*batch));
  };
  // Every point of a tile passes here once, its batch still in the cache:
  // the OR of its coordinates is taken on the way.
  const size_t firstPosition = positions->size();
  positions->resize(firstPosition + count);
  static_assert(sizeof(PCCVec3<int16_t>) == 6, "positions are packed 16-bit triples");
  const size_t positionBytes = count * sizeof(*batchPositions);
  auto* positionsOut = positions->data() + firstPosition;
  // The copy returns the OR of the 16-bit words it moves, which is gathered over all batches for
  // coordinatesInRange.
  coordinateBits |= streamsOut ? copyStreamingOr16(positionsOut, batchPositions, positionBytes)
                               : copyOr16(positionsOut, batchPositions, positionBytes);
  if (tilePatch != nullptr) {
    tilePatch->insert(tilePatch->end(), batchTilePatch, batchTilePatch + count);
  }
  if (boundaryTypes != nullptr) {
    append(*boundaryTypes, batchBoundaryTypes);
  }
  if (colors != nullptr) {
    if (stagedColors) {
      append(*colors, batchColours);
    } else {
      colors->resize(colors->size() + count);
    }
  }
  if (pixels != nullptr) {
    pixels->insert(pixels->end(), batchPixels, batchPixels + count);
  }
}

bool ReconPC::coordinatesInRange(uint32_t bits, uint32_t bitDepth, uint32_t frameIndex, int32_t tileIndex,
                                 const char* what) {
  // A bit at or above bitDepth in the OR means some coordinate had it: with 10 bits, 1023 passes
  // and 1024 fails. Negative coordinates fail too, as their sign bit is set. From 16 bits up
  // everything passes, which also keeps the shift in range.
  if (bitDepth >= 16 || (bits >> bitDepth) == 0) {
    return true;
  }
  if (tileIndex < 0) {
    printStdout("ERROR: frame %u: %s points outside the %u-bit geometry range\n", frameIndex, what, bitDepth);
  } else {
    printStdout("ERROR: frame %u, tile %d: %s points outside the %u-bit geometry range\n", frameIndex,
                int(tileIndex), what, bitDepth);
  }
  return false;
}

void ReconPC::PointSink::copyOut(void* destination, const void* source, size_t bytes) const {
  if (streamsOut) {
    copyStreaming(destination, source, bytes);
  } else {
    std::memcpy(destination, source, bytes);
  }
}

// Returns where the colours of the next count points go, three bytes each, after growing the block
// if needed. The pointer holds only until the block next grows.
uint8_t* ReconPC::PointSink::colourOutputFor(size_t count) {
  const size_t first = positions->size();
  const uint64_t total = uint64_t(first) + count;
  // Outputs name colours by 32-bit counts; the block grows by half again as
  // much as it lacks, keeping what was written.
  constexpr uint64_t MOST_POINTS = INT32_MAX;
  const uint64_t neededBytes = total * 3 + PCCPointSet::COLOR_BUFFER_SPARE_BYTES;
  if (colourOutput->getColorBufferBlock() == nullptr || colourOutput->getColorBufferCapacity() < neededBytes) {
    const uint64_t grown = std::min(total + total / 2, MOST_POINTS);
    // The limit is tested before the call, so the narrowing casts cannot lose bits. A need of 1000
    // points reserves room for 1500.
    if (total > MOST_POINTS ||
        !colourOutput->reserveColorBuffer(static_cast<uint32_t>(grown), 8, static_cast<uint32_t>(first))) {
      throw std::bad_alloc();
    }
  }
  return colourOutput->getColorBufferBlock() + first * 3;
}

void ReconPC::PointSink::writeColourOutput() {
  const auto* colours = reinterpret_cast<const uint16_t*>(stage->colors);
  converter->convertYCbCrToRgb(colours, static_cast<int32_t>(staged), colourOutputFor(staged), 16, 8, 0);
}

// Tells whether the 5 x 5 square around a pixel touches an empty pixel or leaves the map.
bool ReconPC::isBoundaryPixel(const uint8_t* map, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  // Pixels in the two outermost rows and columns count as boundary: with width 10, only x from 2
  // to 7 goes on. This also keeps y - 2 and x - 2 from wrapping.
  if (y <= 1 || x <= 1 || y + 2 >= height || x + 2 >= width) {
    return true;
  }
  for (uint32_t row = y - 2; row <= y + 2; ++row) {
    const uint8_t* samples = map + size_t(row) * width;
    for (uint32_t column = x - 2; column <= x + 2; ++column) {
      if (samples[column] == 0) {
        return true;
      }
    }
  }
  return false;
}

// Raises points to border type where their pixel lies near the edge of the occupied area; other
// types are left alone. The sink must have recorded pixels and been flushed first, and those
// pixels count from 0 while the types start at firstPoint.
void ReconPC::markBoundaryPoints(PCCPointSet& points, size_t firstPoint, size_t pointCount,
                                 const PCCTileContext& tile) {
  Scratch& scratch = *m_scratch;
  const TileGeometry& g = m_geo;
  const uint8_t* map = tile.getOccupancyMap().data();
  std::vector<uint8_t>& types = points.getBoundaryPointTypes();
  assert(types.size() >= firstPoint + pointCount && scratch.m_pointToPixels.size() >= pointCount);
  for (size_t j = 0; j < pointCount; ++j) {
    const PointToPixel& pixel = scratch.m_pointToPixels[j];
    // The bounds are tested before the map is read, and points whose own pixel is empty keep their
    // type.
    if (pixel.x < g.width && pixel.y < g.height && map[size_t(pixel.y) * g.width + pixel.x] != 0 &&
        isBoundaryPixel(map, pixel.x, pixel.y, g.width, g.height)) {
      types[firstPoint + j] = BOUNDARY_TYPE_BORDER;
    }
  }
}

}  // namespace pcc
