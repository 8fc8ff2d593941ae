// The pixel modes other than the two-map kernel: one point (or a span of
// points) per occupied pixel from its depths, for EOM, point local
// reconstruction, pixel interleaving and two maps with occupancy synthesis,
// and the loop over the blocks each patch owns that visits those pixels.

#include <algorithm>
#include <cassert>
#include <vector>

#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Decoder/PCCSeqParams.h"
#include "Decoder/ReconPC.h"
#include "Decoder/ReconPCOwnedBlocks.h"

namespace pcc {

namespace {

// The point with its normal coordinate replaced (kept to 16 bits).
inline PCCVec3<int16_t> withNormal(const PCCVec3<int16_t>& point, uint8_t normalAxis, int32_t coordinate) {
  PCCVec3<int16_t> moved = point;
  // The cast keeps the low 16 bits, so 40000 becomes -25536. Callers compare the narrowed point
  // with the original, not the 32-bit coordinate.
  moved[normalAxis] = static_cast<int16_t>(coordinate);
  return moved;
}

}  // namespace

// With occupancy synthesis the depth is looked up by patch position, so refinePatch must have run
// for this patch first, as visitPatchPixels does. Otherwise it is the decoded sample at the
// picture index.
uint16_t ReconPC::mapZeroDepth(uint32_t uu, uint32_t vv, size_t sample) const {
  return m_geo.occupancySynthesis ? static_cast<uint16_t>(m_scratch->m_pbfInput.getPbfDepth(uu, vv))
                                  : m_geo.map0[sample];
}

void ReconPC::addSpan(PointSink& sink, const PCCPatch& patch, const PCCVec3<int16_t>& point0, int32_t first,
                      uint16_t firstType, uint16_t fillType, bool fill, uint8_t boundaryType, uint32_t x, uint32_t y) {
  // The created points of one pixel: the point at the first coordinate, then
  // with fill every coordinate strictly between point0's and it. The span is
  // at most the surface thickness or the PLR depth (each below 256).
  const uint8_t normalAxis = patch.getNormalAxis();
  const uint8_t rotationAxis = patch.getRotationAxis();
  const auto patchIndex = static_cast<int32_t>(patch.getPatchIndex());
  const int32_t c0 = point0[normalAxis];
  const bool keepAll = !m_geo.removeDuplicates;
  const PCCVec3<int16_t> created = withNormal(point0, normalAxis, first);
  // A first coordinate equal to point0's would repeat the point the caller has already added, so
  // it is dropped unless duplicates are kept.
  if (keepAll || created != point0) {
    sink.add(inverse45(created, rotationAxis, sink.inverse45Offset), patchIndex, boundaryType, x, y, firstType);
  }
  if (!fill) {
    return;
  }
  // The span may run either way from point0, so the ends are ordered first. With c0 = 10 and first
  // = 13, the point at 13 is already added and the loop adds 11 and 12; with first = 11 it adds
  // nothing.
  const int32_t lo = std::min(c0, first);
  const int32_t hi = std::max(c0, first);
  for (int32_t c = lo + 1; c < hi; ++c) {
    const PCCVec3<int16_t> filled = withNormal(point0, normalAxis, c);
    if (keepAll || filled != point0) {
      sink.add(inverse45(filled, rotationAxis, sink.inverse45Offset), patchIndex, boundaryType, x, y, fillType);
    }
  }
}

// Adds the map-zero point and, with a second map, the map-one point, both with the same boundary
// type. visitPatchPixels comes here only with occupancy synthesis; without it,
// reconstructTwoMapPatch handles the whole patch.
void ReconPC::reconstructTwoMapPixel(PointSink& sink, const PCCPatch& patch, bool nearBorder, uint32_t uu, uint32_t vv,
                                     uint32_t x, uint32_t y, size_t sample) {
  const TileGeometry& g = m_geo;
  const uint16_t normal0 = patch.computeNormalCoordinate(mapZeroDepth(uu, vv, sample));
  PCCVec3<int16_t> point0;
  patch.computePointWithNormal(point0, uu, vv, normal0);
  const uint8_t rotationAxis = patch.getRotationAxis();
  const auto patchIndex = static_cast<int32_t>(patch.getPatchIndex());
  const uint8_t boundaryType = nearBorder ? BOUNDARY_TYPE_BORDER : BOUNDARY_TYPE_INTERIOR;
  sink.add(inverse45(point0, rotationAxis, sink.inverse45Offset), patchIndex, boundaryType, x, y, 0);
  // The second map is read only past this check.
  if (g.mapCount <= 1) {
    return;
  }
  PCCVec3<int16_t> point1;
  // The map-one coordinate starts from normal0, the coordinate already computed for map zero;
  // absoluteD1 selects how the sample is read.
  patch.computePointWithNormal(point1, uu, vv,
                               patch.computeMapOneNormalCoordinate(g.absoluteD1, normal0, g.map1[sample]));
  if (!g.removeDuplicates || point1 != point0) {
    sink.add(inverse45(point1, rotationAxis, sink.inverse45Offset), patchIndex, boundaryType, x, y, 1);
  }
}

// Finds how far the canvas position moves for one step along u and one along v, by mapping the two
// neighbours of the block's first pixel. Both neighbours must lie in the same block, so the block
// must be wider than one pixel.
void ReconPC::pixelSteps(const PCCPatch& patch, uint32_t uu, uint32_t vv, uint32_t x0, uint32_t y0, int32_t& stepXU,
                         int32_t& stepYU, int32_t& stepXV, int32_t& stepYV) const {
  uint32_t x = 0;
  uint32_t y = 0;
  patch.patch2Canvas(uu + 1, vv, m_geo.width, m_geo.height, x, y);
  // The subtraction is unsigned and wraps, and the cast brings the sign back: from x0 = 8 to x = 7
  // gives -1.
  stepXU = int32_t(x - x0);
  stepYU = int32_t(y - y0);
  patch.patch2Canvas(uu, vv + 1, m_geo.width, m_geo.height, x, y);
  stepXV = int32_t(x - x0);
  stepYV = int32_t(y - y0);
}

// Adds the map-zero point, then builds a code word in which bit k stands for a point k + 1 steps
// away along the normal axis. With two maps the word comes from the depth difference and the
// occupancy value, with one map from the occupancy value alone.
void ReconPC::reconstructEomPixel(PointSink& sink, const PCCPatch& patch, size_t patchIndex, uint32_t uu, uint32_t vv,
                                  uint32_t x, uint32_t y, size_t sample, uint8_t occupancy) {
  const TileGeometry& g = m_geo;
  const uint16_t d0 = g.map0[sample];
  PCCVec3<int16_t> point0;
  patch.computePoint(point0, uu, vv, d0);
  const uint8_t rotationAxis = patch.getRotationAxis();
  const auto storedIndex = static_cast<int32_t>(patch.getPatchIndex());
  sink.add(inverse45(point0, rotationAxis, sink.inverse45Offset), storedIndex, BOUNDARY_TYPE_INTERIOR, x, y, 0);
  int32_t code = 0;
  if (g.mapCount > 1) {
    const int32_t diff = PCCPatch::mapOneDepthStep(g.absoluteD1, d0, g.map1[sample]);
    // Only differences a 16-bit code word can carry give EOM points.
    if (diff < 0 || diff > 16) {
      return;
    }
    // The top bit marks the map-one point and the lower bits the points before it. With diff = 4
    // and occupancy = 3, the word is 8 | (8 - 3) = 13, binary 1101, which gives points at steps 1,
    // 3 and 4. The mask keeps a negative difference within 16 bits.
    code = diff <= 1 ? diff : (1 << (diff - 1)) | (((1 << (diff - 1)) - int32_t(occupancy)) & 0xFFFF);
  } else {
    // With eomFixBitCount = 2 and occupancy = 1 the word is 3, giving points at steps 1 and 2. An
    // occupancy value above 1 << eomFixBitCount makes it negative, and the pixel keeps only its
    // first point.
    code = (1 << g.eomFixBitCount) - int32_t(occupancy);
    if (code < 0) {
      return;
    }
  }
  // No bit set means no further position. When duplicates are kept, the second point is still
  // added on top of the first. This return must come before the bit scan below, because
  // __builtin_clz is undefined for 0.
  if (code == 0) {
    if (!g.removeDuplicates) {
      sink.add(inverse45(point0, rotationAxis, sink.inverse45Offset), storedIndex, BOUNDARY_TYPE_INTERIOR, x, y, 1);
    }
    return;
  }
  const uint8_t n = patch.getNormalAxis();
  // Projection mode 0 steps towards larger normal coordinates, the others towards smaller ones.
  const int32_t sign = patch.getProjectionMode() == 0 ? 1 : -1;
  const int32_t highest = 31 - __builtin_clz(uint32_t(code));
  // The index here is the patch's place in the tile's list; the lists must already have an entry
  // for it, as operator[] does not grow them.
  std::vector<PCCVec3<int16_t>>& eomList = m_scratch->m_eomPointsPerPatch[patchIndex];
  for (int32_t k = 0; k <= highest; ++k) {
    if ((code & (1 << k)) == 0) {
      continue;
    }
    const PCCVec3<int16_t> point1 = withNormal(point0, n, point0[n] + sign * (k + 1));
    // With two maps the highest bit is the map-one point, which goes to the sink at once. The
    // other points wait in the patch's EOM list, and with one map all the coded points do.
    if (g.mapCount > 1 && (code == 1 || k == highest)) {
      sink.add(inverse45(point1, rotationAxis, sink.inverse45Offset), storedIndex, BOUNDARY_TYPE_INTERIOR, x, y, 1);
    } else {
      appendPointInverse45(eomList, point1, rotationAxis, sink.inverse45Offset);
    }
  }
}

// Looks around a sample for the neighbour farthest along the projection direction but no more than
// maxDelta away, and returns the signed distance to one step before it. It returns 0 when no
// neighbour qualifies. Positions are those of the whole picture, not the tile.
int32_t ReconPC::plrNeighbourDepthDelta(const uint16_t* plane, uint32_t width, uint32_t height, const PCCPatch& patch,
                                        uint32_t x, uint32_t y, uint32_t window, int32_t maxDelta) {
  const int32_t reference = patch.computeNormalCoordinate(plane[size_t(y) * width + x]);
  // The window is half-open and cut at the picture edges: y = 10 and window = 2 read rows 8 to 11.
  // The test avoids unsigned wrap below 0, and the 64-bit sum avoids it at the upper end.
  const uint32_t rowFirst = y > window ? y - window : 0;
  const uint32_t rowEnd = std::min<uint64_t>(uint64_t(y) + window, height);
  const uint32_t columnFirst = x > window ? x - window : 0;
  const uint32_t columnEnd = std::min<uint64_t>(uint64_t(x) + window, width);
  const bool downwards = patch.getProjectionMode() != 0;
  int32_t best = 0;
  for (uint32_t row = rowFirst; row < rowEnd; ++row) {
    const uint16_t* samples = plane + size_t(row) * width;
    for (uint32_t column = columnFirst; column < columnEnd; ++column) {
      const int32_t d = int32_t(patch.computeNormalCoordinate(samples[column])) - reference;
      if (!downwards) {
        // Steps beyond maxDelta are ignored, not clamped: with differences 2, 5 and 9 and maxDelta
        // = 6, best is 5.
        if (d <= maxDelta && d > best) best = d;
      } else {
        if (d >= -maxDelta && d < best) best = d;
      }
    }
  }
  if (best == 0) {
    return 0;
  }
  // Stops one step short of the neighbour's own coordinate: 5 becomes 4, -5 becomes -4, and a
  // difference of 1 leaves 0.
  return downwards ? best + 1 : best - 1;
}

// Adds the map-zero point, then extends it along the normal axis by a distance taken from the
// neighbours, the mode's minimum depth, or whichever of the two reaches farther.
void ReconPC::reconstructPlrPixel(PointSink& sink, const PCCPatch& patch, bool nearBorder, uint32_t uu, uint32_t vv,
                                  uint32_t x, uint32_t y, size_t sample, const PLRMode& mode) {
  const TileGeometry& g = m_geo;
  const uint16_t d0 = mapZeroDepth(uu, vv, sample);
  PCCVec3<int16_t> point0;
  patch.computePoint(point0, uu, vv, d0);
  const uint8_t boundaryType = nearBorder ? BOUNDARY_TYPE_BORDER : BOUNDARY_TYPE_INTERIOR;
  sink.add(inverse45(point0, patch.getRotationAxis(), sink.inverse45Offset),
           static_cast<int32_t>(patch.getPatchIndex()), boundaryType, x, y, 0);
  int32_t delta = 0;
  if (mode.m_interpolateFlag != 0) {
    // map0 is the plane of the whole picture, so the tile's origin is added to the pixel position.
    delta = plrNeighbourDepthDelta(g.map0, g.pictureWidth, g.pictureHeight, patch, g.tileX + x, g.tileY + y,
                                   mode.m_neighbourMinus1, g.surfaceThickness);
  }
  if (patch.getProjectionMode() == 0) {
    // The minimum depth is a lower bound on the distance, mirrored for the other direction: delta
    // 1 with minimum 3 becomes 3, and -1 becomes -3.
    delta = std::max(delta, int32_t(mode.m_minimumDepth));
  } else {
    delta = std::min(delta, -int32_t(mode.m_minimumDepth));
  }
  if (delta == 0) {
    return;
  }
  const int32_t c0 = point0[patch.getNormalAxis()];
  addSpan(sink, patch, point0, c0 + delta, POINT_TYPE_CREATED, POINT_TYPE_FILLED, mode.m_fillingFlag != 0, boundaryType,
          x, y);
}

// Each pixel carries the depth of only one map, alternating like a chessboard. The other map's
// point is estimated from the occupied pixels of the same patch directly left, right, above and
// below, which all have the opposite parity.
void ReconPC::reconstructInterleavedPixel(PointSink& sink, const PCCPatch& patch, size_t patchIndex, bool nearBorder,
                                          uint32_t uu, uint32_t vv, uint32_t x, uint32_t y, size_t sample) {
  const TileGeometry& g = m_geo;
  const uint16_t d0 = mapZeroDepth(uu, vv, sample);
  PCCVec3<int16_t> point0;
  patch.computePoint(point0, uu, vv, d0);
  const uint8_t boundaryType = nearBorder ? BOUNDARY_TYPE_BORDER : BOUNDARY_TYPE_INTERIOR;
  // Parity is taken from the picture position, so the pattern runs on across tiles whatever their
  // origin.
  const uint32_t parity = (g.tileX + x + g.tileY + y) & 1;
  sink.add(inverse45(point0, patch.getRotationAxis(), sink.inverse45Offset),
           static_cast<int32_t>(patch.getPatchIndex()), boundaryType, x, y, static_cast<uint16_t>(parity));

  const bool downwards = patch.getProjectionMode() != 0;
  const uint32_t d1 = patch.getD1();
  const int32_t c0 = point0[patch.getNormalAxis()];
  const auto owner = static_cast<uint16_t>(patchIndex + 1);
  int32_t count = 0;
  int64_t sum = 0;
  // Both extremes start at the pixel's own coordinate, so minimum <= c0 <= maximum holds whatever
  // the neighbours are.
  int32_t minimum = c0;
  int32_t maximum = c0;
  auto neighbour = [&](uint32_t nx, uint32_t ny) {
    if (g.occupancyMap[size_t(ny) * g.width + nx] == 0) return;
    const uint32_t bx = nx >> g.log2BlockSize;
    const uint32_t by = ny >> g.log2BlockSize;
    // The neighbour may be in a block outside the grid or owned by another patch, whose depths
    // belong to a different surface. The grid test must come before the map is indexed.
    if (bx >= g.widthInBlocks || by >= g.heightInBlocks || m_blockToPatch[size_t(by) * g.widthInBlocks + bx] != owner) {
      return;
    }
    const int32_t depth =
        PCCPatch::signedNormalCoordinate(d1, downwards, g.map0[size_t(g.tileY + ny) * g.pictureWidth + g.tileX + nx]);
    ++count;
    sum += depth;
    minimum = std::min(minimum, depth);
    maximum = std::max(maximum, depth);
  };
  if (x > 0) neighbour(x - 1, y);
  if (x + 1 < g.width) neighbour(x + 1, y);
  if (y > 0) neighbour(x, y - 1);
  if (y + 1 < g.height) neighbour(x, y + 1);
  // This also keeps the division for the average from dividing by zero.
  if (count == 0) {
    return;
  }
  const int32_t thickness = g.surfaceThickness;
  int32_t interpolated = 0;
  // An odd pixel looks back against the projection direction, within the surface thickness. For
  // mode 0 with c0 = 20, thickness 4 and neighbours 18 and 14, the minimum 14 is raised to 16, and
  // the span adds 16, then 17 to 19.
  if (parity == 1) {
    interpolated =
        !downwards ? std::min(std::max(minimum, c0 - thickness), c0) : std::max(std::min(maximum, c0 + thickness), c0);
  } else {
    // An even pixel looks forward using the mean. For mode 0 with c0 = 20, thickness 4 and
    // neighbours 22 and 25, 47 / 2 gives 23, which lies within 20 to 24 and is kept.
    const auto average = static_cast<int32_t>(sum / count);
    interpolated =
        !downwards ? std::max(std::min(average, c0 + thickness), c0) : std::min(std::max(average, c0 - thickness), c0);
  }
  // The estimated point takes the other map's type, hence parity ^ 1.
  addSpan(sink, patch, point0, interpolated, static_cast<uint16_t>(parity ^ 1), POINT_TYPE_CREATED, true, boundaryType,
          x, y);
}

// The pixels of the blocks a patch owns, one loop per pixel mode. A block
// inside the block grid lies inside the tile, so the canvas position of
// each of its pixels follows from its first pixel and one step along u and
// v (the orientations are affine).
size_t ReconPC::patchAtVisit(size_t visit, size_t patchCount) const {
  // Precedence order runs from the last patch to the first: with 5 patches, visit 0 is patch 4.
  // The visit must be below patchCount, or the subtraction wraps.
  return m_pSeqParams->m_patchPrecedenceOrder ? patchCount - 1 - visit : visit;
}

// Compiled once per mode, so the choice of mode costs nothing per pixel. It returns false when a
// PLR block names a mode outside the table; points already added stay in the sink.
template <PixelMode MODE>
bool ReconPC::visitPatchPixels(PointSink& sink, std::vector<PCCPatch>& patches) {
  Scratch& scratch = *m_scratch;
  const PCCSeqParams& S = *m_pSeqParams;
  const TileGeometry& g = m_geo;
  const size_t patchCount = patches.size();
  const uint32_t blockSize = 1u << g.log2BlockSize;
  for (size_t i = 0; i < patchCount; ++i) {
    const size_t p = patchAtVisit(i, patchCount);
    PCCPatch& patch = patches[p];
    // The pixel methods read this index back from the patch for each point they add, so it must be
    // set before any pixel is visited.
    patch.setPatchIndex(static_cast<uint16_t>(p));
    // A patch the block-to-patch map gives no block has no pixel to visit.
    if (g.occupancySynthesis && !scratch.m_pbfInput.refinePatch(p)) {
      continue;
    }
    const auto owner = static_cast<uint16_t>(p + 1);
    if constexpr (MODE == PixelMode::TWO_MAPS) {
      if (!g.occupancySynthesis) {
        reconstructTwoMapPatch(sink, patch, owner);
        continue;
      }
    }
    const bool blocksDone = forEachOwnedBlock(
        patch, owner, [&](uint32_t u0, uint32_t v0, uint32_t uuFirst, uint32_t vvFirst, uint32_t x0, uint32_t y0) {
          const PLRMode* plrMode = nullptr;
          if constexpr (MODE == PixelMode::PLR) {
            const uint8_t modeIndex = patch.getPlrMode(u0, v0);
            // Checked before the table is indexed; one bad index ends the whole pass.
            if (modeIndex >= S.m_plrModeCount) {
              return false;
            }
            plrMode = &S.m_pPlrModes[modeIndex];
          }
          int32_t stepXU = 0;
          int32_t stepYU = 0;
          int32_t stepXV = 0;
          int32_t stepYV = 0;
          // In a block of one pixel the steps are never used, and the neighbours pixelSteps maps
          // would lie outside the block.
          if (blockSize > 1) {
            pixelSteps(patch, uuFirst, vvFirst, x0, y0, stepXU, stepYU, stepXV, stepYV);
          }
          for (uint32_t dv = 0; dv < blockSize; ++dv) {
            const uint32_t vv = vvFirst + dv;
            // Steps can be negative when the patch is turned, so the sums are signed: x0 = 15 with
            // stepXU = -1 reaches x = 12 at du = 3.
            const int32_t rowX = int32_t(x0) + int32_t(dv) * stepXV;
            const int32_t rowY = int32_t(y0) + int32_t(dv) * stepYV;
            for (uint32_t du = 0; du < blockSize; ++du) {
              const uint32_t uu = uuFirst + du;
              const auto x = static_cast<uint32_t>(rowX + int32_t(du) * stepXU);
              const auto y = static_cast<uint32_t>(rowY + int32_t(du) * stepYU);
              assert(x < g.width && y < g.height);
              const size_t pos = size_t(y) * g.width + x;
              const uint8_t occupied = g.occupancyMap[pos];
              bool nearBorder = false;
              if (g.occupancySynthesis) {
                // Synthesised occupancy replaces the decoded map here, and only in this case can a
                // point be marked as near the border.
                if (scratch.m_pbfInput.getPbfOccupancy(uu, vv) == 0) {
                  continue;
                }
                nearBorder = scratch.m_pbfInput.isNearBorder(uu, vv);
              } else if (occupied == 0) {
                continue;
              }
              // Occupancy is indexed within the tile, but depth samples within the whole picture,
              // hence the tile offsets and the different width.
              const size_t sample = size_t(g.tileY + y) * g.pictureWidth + g.tileX + x;
              if constexpr (MODE == PixelMode::EOM) {
                reconstructEomPixel(sink, patch, p, uu, vv, x, y, sample, occupied);
              } else if constexpr (MODE == PixelMode::PLR) {
                reconstructPlrPixel(sink, patch, nearBorder, uu, vv, x, y, sample, *plrMode);
              } else if constexpr (MODE == PixelMode::INTERLEAVED) {
                reconstructInterleavedPixel(sink, patch, p, nearBorder, uu, vv, x, y, sample);
              } else {
                reconstructTwoMapPixel(sink, patch, nearBorder, uu, vv, x, y, sample);
              }
            }
          }
          return true;
        });
    if (!blocksDone) {
      return false;
    }
  }
  return true;
}

bool ReconPC::visitPatchPixels(PixelMode mode, PointSink& sink, std::vector<PCCPatch>& patches) {
  switch (mode) {
    case PixelMode::EOM:
      return visitPatchPixels<PixelMode::EOM>(sink, patches);
    case PixelMode::PLR:
      return visitPatchPixels<PixelMode::PLR>(sink, patches);
    case PixelMode::INTERLEAVED:
      return visitPatchPixels<PixelMode::INTERLEAVED>(sink, patches);
    case PixelMode::TWO_MAPS:
      // The shared pass needs a board and at least two patches. It calls reconstructTwoMapPatch
      // without refining patches, so tiles with occupancy synthesis stay on the single-thread
      // path.
      if (m_board != nullptr && !m_geo.occupancySynthesis && patches.size() > 1) {
        return visitSharedTwoMapPatches(sink, patches);
      }
      return visitPatchPixels<PixelMode::TWO_MAPS>(sink, patches);
  }
  return false;
}

}  // namespace pcc
