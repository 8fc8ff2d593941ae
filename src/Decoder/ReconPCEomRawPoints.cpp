// The points of a tile beyond its pixel modes: EOM points placed after the
// regular ones, raw points read from the pictures that carry them, and the
// checks of their counts against those pixels.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Bitstream/PCCMessage.h"
#include "Decoder/PCCSeqParams.h"
#include "Decoder/ReconPC.h"

namespace pcc {

void ReconPC::placeEomPoints(PCCTileContext& tile, PointSink& sink, uint32_t& placed) {
  const TileGeometry& g = m_geo;
  const size_t patchCount = tile.getPatches().size();
  const bool precedence = m_pSeqParams->m_patchPrecedenceOrder;
  const uint32_t b = g.log2BlockSize;
  const uint32_t blockSize = 1u << b;
  const auto storedIndex = static_cast<int32_t>(patchCount);
  const bool markOccupancy = !m_pSeqParams->m_auxiliaryVideoEnabled;
  std::vector<uint8_t>& map = tile.getOccupancyMap();
  // Per patch, the listed EOM points placed so far: an association places the
  // next points of its patch's list, as many as it counts, so that no listed
  // point is placed twice however often a patch is named.
  m_scratch->m_eomPointsPlaced.assign(patchCount, 0);
  for (const EomPatch& eomPatch : tile.getEomPatches()) {
    const bool aux = tile.getUseAuxVideo();
    const uint32_t u0 = aux ? 0 : uint32_t(eomPatch.m_u0) * blockSize;
    const uint32_t v0 = aux ? 0 : uint32_t(eomPatch.m_v0) * blockSize;
    uint64_t q = 0;
    const size_t associations = std::min(eomPatch.m_associatedPatches.size(), eomPatch.m_eomPointsPerPatch.size());
    for (size_t k = 0; k < associations; ++k) {
      const uint16_t associated = eomPatch.m_associatedPatches[k];
      if (associated >= patchCount) {
        continue;
      }
      const size_t listIndex = precedence ? patchCount - 1 - associated : associated;
      const std::vector<PCCVec3<int16_t>>& list = m_scratch->m_eomPointsPerPatch[listIndex];
      size_t& next = m_scratch->m_eomPointsPlaced[listIndex];
      const size_t end = next + std::min<size_t>(eomPatch.m_eomPointsPerPatch[k], list.size() - next);
      for (; next < end; ++next) {
        const uint64_t block = q >> (2 * b);
        const uint64_t r = q - (block << (2 * b));
        const uint64_t px = u0 + (block % g.widthInBlocks) * blockSize + (r & (blockSize - 1));
        const uint64_t py = v0 + (block / g.widthInBlocks) * blockSize + (r >> b);
        const uint32_t x = static_cast<uint32_t>(std::min<uint64_t>(px, UINT32_MAX));
        const uint32_t y = static_cast<uint32_t>(std::min<uint64_t>(py, UINT32_MAX));
        sink.add(list[next], storedIndex, BOUNDARY_TYPE_INTERIOR, x, y, 0);
        ++q;
        ++placed;
        if (markOccupancy && x < g.width && y < g.height) {
          map[size_t(y) * g.width + x] = 1;
        }
      }
    }
  }
}

bool ReconPC::eomPointsFitTheTile(const PCCTileContext& tile) {
  // Each EOM point of a tile without auxiliary videos takes a pixel of the
  // tile's area, where its colour is read.
  uint64_t points = 0;
  for (const EomPatch& eomPatch : tile.getEomPatches()) {
    for (const uint32_t count : eomPatch.m_eomPointsPerPatch) {
      points += count;
    }
  }
  const uint64_t pixels = uint64_t(tile.getWidth()) * tile.getHeight();
  if (points <= pixels) {
    return true;
  }
  printStdout("ERROR: frame %d, tile %d: %llu EOM points, more than the %llu pixels that carry them\n",
              int(tile.getFrameIndex()), int(tile.getTileIndex()), static_cast<unsigned long long>(points),
              static_cast<unsigned long long>(pixels));
  return false;
}

uint64_t ReconPC::rawPointsOfPatch(const RawPointsPatch& raw) {
  const uint32_t s = raw.m_log2PatchPackingBlockSize;
  if (s > PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE) {
    return 0;
  }
  const uint64_t area = (uint64_t(raw.m_sizeU0) << s) * (uint64_t(raw.m_sizeV0) << s);
  return std::min<uint64_t>(raw.getNumberOfRawPoints(), area);
}

bool ReconPC::rawPointsFitTheirPixels(const PCCTileContext& tile, const PlaneView& rawPicture,
                                      uint32_t stripTop) {
  // Every raw point takes three samples (X, Y and Z) of the pixels of its
  // patch's area: without auxiliary videos pixels of the tile, with them
  // pixels of the auxiliary picture from the tile's strip down. Overlapping
  // areas would make points the picture does not carry.
  uint64_t samples = 0;
  for (const RawPointsPatch& raw : tile.getRawPointsPatches()) {
    samples += 3 * rawPointsOfPatch(raw);
  }
  const uint64_t rows = rawPicture.m_height > stripTop ? rawPicture.m_height - stripTop : 0;
  const uint64_t pixels = tile.getUseAuxVideo() ? uint64_t(rawPicture.m_width) * rows
                                                : uint64_t(tile.getWidth()) * tile.getHeight();
  if (samples <= pixels) {
    return true;
  }
  printStdout("ERROR: frame %d, tile %d: %llu raw points, more than the %llu pixels that carry them\n",
              int(tile.getFrameIndex()), int(tile.getTileIndex()), static_cast<unsigned long long>(samples / 3),
              static_cast<unsigned long long>(pixels));
  return false;
}

void ReconPC::addRawPoints(const PCCTileContext& tile, const PlaneView& rawPicture, PointSink& sink,
                           int32_t rawPatchIndex, uint32_t stripTop, bool useAux, uint32_t& produced) {
  const uint16_t* samples = rawPicture.isStored() ? rawPicture.samples<uint16_t>() : nullptr;
  const uint32_t pictureWidth = rawPicture.m_width;
  const uint32_t pictureHeight = rawPicture.m_height;
  for (const RawPointsPatch& raw : tile.getRawPointsPatches()) {
    if (raw.m_log2PatchPackingBlockSize > PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE) {
      m_failed = true;
      continue;
    }
    const uint32_t s = raw.m_log2PatchPackingBlockSize;
    const uint32_t u0 = uint32_t(raw.m_u0) << s;
    const uint32_t v0 = uint32_t(raw.m_v0) << s;
    const uint32_t areaWidth = uint32_t(raw.m_sizeU0) << s;
    const uint32_t areaHeight = uint32_t(raw.m_sizeV0) << s;
    const uint64_t originX = useAux ? uint64_t(u0) : uint64_t(tile.getLeftTopXInFrame()) + u0;
    const uint64_t originY = useAux ? uint64_t(stripTop) + v0 : uint64_t(tile.getLeftTopYInFrame()) + v0;
    const uint64_t area = uint64_t(areaWidth) * areaHeight;
    const uint64_t n = raw.getNumberOfRawPoints();
    if (area == 0 || n == 0) {
      continue;
    }
    if (samples == nullptr || originX + areaWidth > pictureWidth || originY + areaHeight > pictureHeight) {
      // The area lies outside the picture that carries it.
      m_failed = true;
      continue;
    }
    const uint16_t* origin = samples + originY * pictureWidth + originX;
    auto sampleAt = [&](uint64_t j) -> int64_t { return origin[(j / areaWidth) * pictureWidth + (j % areaWidth)]; };
    const uint64_t points = std::min(n, area);
    for (uint64_t m = 0; m < points; ++m) {
      PCCVec3<int16_t> point;
      point[0] = static_cast<int16_t>(sampleAt(m) + raw.m_u1);
      point[1] = n + m < area ? static_cast<int16_t>(sampleAt(n + m) + raw.m_v1) : int16_t(0);
      point[2] = 2 * n + m < area ? static_cast<int16_t>(sampleAt(2 * n + m) + raw.m_d1) : int16_t(0);
      sink.add(point, rawPatchIndex, BOUNDARY_TYPE_INTERIOR, u0 + static_cast<uint32_t>(m % areaWidth),
               v0 + static_cast<uint32_t>(m / areaWidth), 0);
    }
    produced += static_cast<uint32_t>(points);
  }
}

}  // namespace pcc
