// Where a tile's points go: the point sink that stages them and appends them
// to the point set, and the boundary marking that reads their pixels after.

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Decoder/ReconPC.h"

namespace pcc {

ReconPC::PointSink ReconPC::makeSink(PCCPointSet& points, int16_t tileIndex, bool withPixels) {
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
  if (colourOutput != nullptr) {
    writeColourOutput();
  }
  // Growing by resize, then copying the bytes: a range insert would copy
  // the points one at a time (their default constructor makes them
  // non-trivial to the library).
  auto append = [this](auto& array, const auto* batch) {
    const size_t first = array.size();
    array.resize(first + staged);
    std::memcpy(array.data() + first, batch, staged * sizeof(*batch));
  };
  append(*positions, s.positions);
  if (tilePatch != nullptr) {
    tilePatch->insert(tilePatch->end(), s.tilePatch, s.tilePatch + staged);
  }
  if (boundaryTypes != nullptr) {
    const size_t first = boundaryTypes->size();
    boundaryTypes->resize(first + staged);
    std::memcpy(boundaryTypes->data() + first, s.boundaryTypes, staged);
  }
  if (colors != nullptr) {
    if (stagedColors) {
      append(*colors, s.colors);
    } else {
      colors->resize(colors->size() + staged);
    }
  }
  if (pixels != nullptr) {
    pixels->insert(pixels->end(), s.pixels, s.pixels + staged);
  }
  staged = 0;
}

void ReconPC::PointSink::writeColourOutput() {
  const size_t first = positions->size();
  const uint64_t count = uint64_t(first) + staged;
  // Outputs name colours by 32-bit counts; the block grows by half again as
  // much as it lacks, keeping what was written.
  constexpr uint64_t MOST_POINTS = INT32_MAX;
  const uint64_t neededBytes = count * 3 + PCCPointSet::COLOR_BUFFER_SPARE_BYTES;
  if (colourOutput->getColorBufferBlock() == nullptr || colourOutput->getColorBufferCapacity() < neededBytes) {
    const uint64_t grown = std::min(count + count / 2, MOST_POINTS);
    if (count > MOST_POINTS ||
        !colourOutput->reserveColorBuffer(static_cast<uint32_t>(grown), 8, static_cast<uint32_t>(first))) {
      throw std::bad_alloc();
    }
  }
  const auto* colours = reinterpret_cast<const uint16_t*>(stage->colors);
  converter->convertYCbCrToRgb(colours, static_cast<int32_t>(staged), colourOutput->getColorBufferBlock() + first * 3,
                               16, 8, 0);
}

bool ReconPC::isBoundaryPixel(const uint8_t* map, uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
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

void ReconPC::markBoundaryPoints(PCCPointSet& points, size_t firstPoint, size_t pointCount,
                                 const PCCTileContext& tile) {
  Scratch& scratch = *m_scratch;
  const TileGeometry& g = m_geo;
  const uint8_t* map = tile.getOccupancyMap().data();
  std::vector<uint8_t>& types = points.getBoundaryPointTypes();
  assert(types.size() >= firstPoint + pointCount && scratch.m_pointToPixels.size() >= pointCount);
  for (size_t j = 0; j < pointCount; ++j) {
    const PointToPixel& pixel = scratch.m_pointToPixels[j];
    if (pixel.x < g.width && pixel.y < g.height && map[size_t(pixel.y) * g.width + pixel.x] != 0 &&
        isBoundaryPixel(map, pixel.x, pixel.y, g.width, g.height)) {
      types[firstPoint + j] = BOUNDARY_TYPE_BORDER;
    }
  }
}

}  // namespace pcc
