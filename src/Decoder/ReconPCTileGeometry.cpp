#include <algorithm>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Bitstream/PCCMessage.h"
#include "Decoder/PCCPostProcessParams.h"
#include "Decoder/PCCSeqParams.h"
#include "Decoder/ReconPC.h"

namespace pcc {

namespace {

// The point with its normal coordinate replaced (kept to 16 bits).
inline PCCVec3<int16_t> withNormal(const PCCVec3<int16_t>& point, uint8_t normalAxis, int32_t coordinate) {
  PCCVec3<int16_t> moved = point;
  moved[normalAxis] = static_cast<int16_t>(coordinate);
  return moved;
}

// The tile's pixel selection and point building are one of these, fixed for
// the tile by the sequence parameters.
enum class PixelMode { EOM, PLR, INTERLEAVED, TWO_MAPS };

}  // namespace

uint16_t ReconPC::mapZeroDepth(uint32_t uu, uint32_t vv, size_t sample) const {
  return m_geo.occupancySynthesis ? static_cast<uint16_t>(m_pbfInput.getPbfDepth(uu, vv)) : m_geo.map0[sample];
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
  if (keepAll || created != point0) {
    sink.add(inverse45(created, rotationAxis, sink.inverse45Offset), patchIndex, boundaryType, x, y, firstType);
  }
  if (!fill) {
    return;
  }
  const int32_t lo = std::min(c0, first);
  const int32_t hi = std::max(c0, first);
  for (int32_t c = lo + 1; c < hi; ++c) {
    const PCCVec3<int16_t> filled = withNormal(point0, normalAxis, c);
    if (keepAll || filled != point0) {
      sink.add(inverse45(filled, rotationAxis, sink.inverse45Offset), patchIndex, boundaryType, x, y, fillType);
    }
  }
}

void ReconPC::reconstructTwoMapPixel(PointSink& sink, const PCCPatch& patch, bool nearBorder, uint32_t uu, uint32_t vv,
                                     uint32_t x, uint32_t y, size_t sample) {
  const TileGeometry& g = m_geo;
  const uint16_t d0 = mapZeroDepth(uu, vv, sample);
  PCCVec3<int16_t> point0;
  patch.computePoint(point0, uu, vv, d0);
  const uint8_t rotationAxis = patch.getRotationAxis();
  const auto patchIndex = static_cast<int32_t>(patch.getPatchIndex());
  const uint8_t boundaryType = nearBorder ? BOUNDARY_TYPE_BORDER : BOUNDARY_TYPE_INTERIOR;
  sink.add(inverse45(point0, rotationAxis, sink.inverse45Offset), patchIndex, boundaryType, x, y, 0);
  if (g.mapCount <= 1) {
    return;
  }
  const uint16_t d1 = g.map1[sample];
  PCCVec3<int16_t> point1;
  if (g.absoluteD1) {
    patch.computePoint(point1, uu, vv, d1);
  } else {
    const uint8_t n = patch.getNormalAxis();
    point1 = withNormal(point0, n, patch.getProjectionMode() == 0 ? point0[n] + d1 : point0[n] - d1);
  }
  if (!g.removeDuplicates || point1 != point0) {
    sink.add(inverse45(point1, rotationAxis, sink.inverse45Offset), patchIndex, boundaryType, x, y, 1);
  }
}

void ReconPC::pixelSteps(const PCCPatch& patch, uint32_t uu, uint32_t vv, uint32_t x0, uint32_t y0, int32_t& stepXU,
                         int32_t& stepYU, int32_t& stepXV, int32_t& stepYV) const {
  uint32_t x = 0;
  uint32_t y = 0;
  patch.patch2Canvas(uu + 1, vv, m_geo.width, m_geo.height, x, y);
  stepXU = int32_t(x - x0);
  stepYU = int32_t(y - y0);
  patch.patch2Canvas(uu, vv + 1, m_geo.width, m_geo.height, x, y);
  stepXV = int32_t(x - x0);
  stepYV = int32_t(y - y0);
}

void ReconPC::PointSink::flush() {
  if (staged == 0) {
    return;
  }
  const SinkStage& s = *stage;
  // Growing by resize, then copying the bytes: a range insert would copy
  // the points one at a time (their default constructor makes them
  // non-trivial to the library).
  auto append = [this](auto& array, const auto* batch) {
    const size_t first = array.size();
    array.resize(first + staged);
    std::memcpy(array.data() + first, batch, staged * sizeof(*batch));
  };
  append(*positions, s.positions);
  tilePatch->insert(tilePatch->end(), s.tilePatch, s.tilePatch + staged);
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

template <typename Fn>
bool ReconPC::forEachOwnedBlock(const PCCPatch& patch, uint16_t owner, Fn&& fn) const {
  for (uint32_t v0 = 0; v0 < patch.getSizeV0(); ++v0) {
    for (uint32_t u0 = 0; u0 < patch.getSizeU0(); ++u0) {
      const int32_t k = patch.getCanvasBlockIndex(u0, v0, m_geo.widthInBlocks, m_geo.heightInBlocks);
      if (k < 0 || m_blockToPatch[size_t(k)] != owner) {
        continue;
      }
      // The block is inside the grid and the patch uses the grid's block
      // size: every pixel of the block lies inside the tile.
      const uint32_t uuFirst = u0 << m_geo.log2BlockSize;
      const uint32_t vvFirst = v0 << m_geo.log2BlockSize;
      uint32_t x0 = 0;
      uint32_t y0 = 0;
      if (patch.patch2Canvas(uuFirst, vvFirst, m_geo.width, m_geo.height, x0, y0) >= 0 &&
          !fn(u0, v0, uuFirst, vvFirst, x0, y0)) {
        return false;
      }
    }
  }
  return true;
}

void ReconPC::reconstructTwoMapPatch(PointSink& sink, const PCCPatch& patch, uint16_t owner) {
  const uint8_t n = patch.getNormalAxis();
  const uint8_t t = patch.getTangentAxis();
  const uint8_t b = patch.getBitangentAxis();
  // The axis triples of the view table, and any other.
  const AxisOrder order = n == 0 && t == 2 && b == 1   ? AxisOrder::NORMAL_X
                          : n == 1 && t == 2 && b == 0 ? AxisOrder::NORMAL_Y
                          : n == 2 && t == 0 && b == 1 ? AxisOrder::NORMAL_Z
                                                       : AxisOrder::ANY;
  const bool twoMaps = m_geo.mapCount > 1;
  const bool rotated = patch.getRotationAxis() != 0;
  const TileGeometry& g = m_geo;
  const bool held = g.heldMap0 != nullptr;
  const bool oneStride =
      held && g.placeColours && g.heldLumaStride == g.heldStride && g.heldChromaStride == g.heldStride;
  auto runWith = [&]<typename Sample, AxisOrder ORDER, bool ONE_STRIDE>() {
    if (twoMaps) {
      rotated ? twoMapPatch<Sample, true, true, ORDER, ONE_STRIDE>(sink, patch, owner)
              : twoMapPatch<Sample, true, false, ORDER, ONE_STRIDE>(sink, patch, owner);
    } else {
      rotated ? twoMapPatch<Sample, false, true, ORDER, ONE_STRIDE>(sink, patch, owner)
              : twoMapPatch<Sample, false, false, ORDER, ONE_STRIDE>(sink, patch, owner);
    }
  };
  auto run = [&]<AxisOrder ORDER>() {
    if (oneStride) {
      runWith.template operator()<uint8_t, ORDER, true>();
    } else if (held) {
      runWith.template operator()<uint8_t, ORDER, false>();
    } else {
      runWith.template operator()<uint16_t, ORDER, false>();
    }
  };
  switch (order) {
    case AxisOrder::NORMAL_X:
      run.template operator()<AxisOrder::NORMAL_X>();
      break;
    case AxisOrder::NORMAL_Y:
      run.template operator()<AxisOrder::NORMAL_Y>();
      break;
    case AxisOrder::NORMAL_Z:
      run.template operator()<AxisOrder::NORMAL_Z>();
      break;
    case AxisOrder::ANY:
      run.template operator()<AxisOrder::ANY>();
      break;
  }
}

template <typename Sample, bool TWO_MAPS, bool ROTATED, ReconPC::AxisOrder ORDER, bool ONE_STRIDE>
void ReconPC::twoMapPatch(PointSink& sink, const PCCPatch& patch, uint16_t owner) {
  const TileGeometry& g = m_geo;
  const uint32_t blockSize = 1u << g.log2BlockSize;
  const auto width = static_cast<ptrdiff_t>(g.width);
  // Depth samples addressed from the tile's first pixel: the stored maps, or
  // the held 8-bit ones with their own row stride.
  constexpr bool HELD = std::is_same_v<Sample, uint8_t>;
  const Sample* plane0 = nullptr;
  const Sample* plane1 = nullptr;
  if constexpr (HELD) {
    plane0 = g.heldMap0;
    plane1 = g.heldMap1;
  } else {
    plane0 = g.map0;
    plane1 = g.map1;
  }
  const auto pictureWidth = static_cast<ptrdiff_t>(HELD ? g.heldStride : g.pictureWidth);
  const size_t tileOrigin = size_t(g.tileY) * size_t(pictureWidth) + g.tileX;
  const Sample* map0 = plane0 + tileOrigin;
  const Sample* map1 = TWO_MAPS ? plane1 + tileOrigin : nullptr;
  const bool absoluteD1 = g.absoluteD1;
  const bool keepAll = !g.removeDuplicates;
  const uint8_t normalAxis = patch.getNormalAxis();
  const uint8_t tangentAxis = patch.getTangentAxis();
  const uint8_t bitangentAxis = patch.getBitangentAxis();
  const uint8_t rotationAxis = patch.getRotationAxis();
  const bool towardsPositive = patch.getProjectionMode() == 0;
  const uint32_t d1 = patch.getD1();
  const uint32_t lodScaleX = patch.getLodScaleX();
  const uint32_t lodScaleY = patch.getLodScaleY();
  const uint32_t u1 = patch.getU1();
  const uint32_t v1 = patch.getV1();
  const PCCPointSet::TilePatchIndex tilePatch{sink.tileIndex, static_cast<int32_t>(patch.getPatchIndex())};
  const uint32_t offset = sink.inverse45Offset;
  // PCCPatch::computeNormalCoordinate, with the patch's fields in registers.
  auto normalCoordinate = [&](uint32_t depth) -> int16_t {
    if (towardsPositive) {
      return static_cast<int16_t>(static_cast<uint16_t>(d1 + depth));
    }
    const auto value = static_cast<int32_t>(d1 - depth);
    return value <= 0 ? int16_t(0) : static_cast<int16_t>(static_cast<uint16_t>(value));
  };
  // Which of the normal, tangent and bitangent coordinates lands on each axis,
  // as masks, so that points are built in registers: computePoint writes the
  // normal, then the tangent, then the bitangent coordinate, and a later axis
  // wins where two coincide.
  int32_t normalMask[3];
  int32_t tangentMask[3];
  int32_t bitangentMask[3];
  for (uint8_t k = 0; k < 3; ++k) {
    const bool bitangentHere = bitangentAxis == k;
    const bool tangentHere = !bitangentHere && tangentAxis == k;
    const bool normalHere = !bitangentHere && !tangentHere && normalAxis == k;
    bitangentMask[k] = bitangentHere ? -1 : 0;
    tangentMask[k] = tangentHere ? -1 : 0;
    normalMask[k] = normalHere ? -1 : 0;
  }
  // Points are kept as three 16-bit values in registers and stored one
  // coordinate at a time: a point assembled in memory and copied whole would
  // be reloaded wider than it was stored.
  struct Coordinates {
    int16_t c[3];
    bool operator!=(const Coordinates& other) const {
      return c[0] != other.c[0] || c[1] != other.c[1] || c[2] != other.c[2];
    }
  };
  // The point of a pixel from its tangent, bitangent and normal coordinates.
  auto build = [&](int32_t tangent, int32_t bitangent, int32_t normal) {
    if constexpr (ORDER == AxisOrder::NORMAL_X) {
      return Coordinates{{int16_t(normal), int16_t(bitangent), int16_t(tangent)}};
    } else if constexpr (ORDER == AxisOrder::NORMAL_Y) {
      return Coordinates{{int16_t(bitangent), int16_t(normal), int16_t(tangent)}};
    } else if constexpr (ORDER == AxisOrder::NORMAL_Z) {
      return Coordinates{{int16_t(tangent), int16_t(bitangent), int16_t(normal)}};
    } else {
      auto axis = [&](int k) {
        return static_cast<int16_t>((bitangent & bitangentMask[k]) | (tangent & tangentMask[k]) |
                                    (normal & normalMask[k]));
      };
      return Coordinates{{axis(0), axis(1), axis(2)}};
    }
  };

  // Points go straight into the stage: a row of the block has room for two
  // points a pixel once the stage is flushed before it when needed. Pixel
  // positions lie inside the tile, whose sides fit 16 bits.
  SinkStage& stage = *sink.stage;
  uint32_t n = sink.staged;
  // Colours of the held pictures, addressed from the tile's first pixel, with
  // their own strides unless ONE_STRIDE (then the depths' index serves).
  const bool placeColours = HELD && g.placeColours;
  const size_t colourOrigin = size_t(g.tileY) * g.heldChromaStride + g.tileX;
  const size_t lumaOrigin = size_t(g.tileY) * g.heldLumaStride + g.tileX;
  const auto colourWidth = static_cast<ptrdiff_t>(g.heldChromaStride);
  const auto lumaStride = static_cast<ptrdiff_t>(g.heldLumaStride);
  static_assert(!ONE_STRIDE || HELD, "one stride is a held layout");
  const uint8_t* luma[MAX_HELD_MAPS] = {};
  const uint8_t* cb[MAX_HELD_MAPS] = {};
  const uint8_t* cr[MAX_HELD_MAPS] = {};
  for (uint32_t m = 0; placeColours && m < (TWO_MAPS ? 2u : 1u); ++m) {
    luma[m] = g.heldLuma[m] + lumaOrigin;
    cb[m] = g.heldCb[m] + colourOrigin;
    cr[m] = g.heldCr[m] + colourOrigin;
  }
  auto colourAt = [&](uint32_t map, ptrdiff_t lumaIndex, ptrdiff_t chromaIndex) {
    return PCCVec3<uint16_t>(static_cast<uint16_t>(luma[map][lumaIndex] << 8),
                             static_cast<uint16_t>(cb[map][chromaIndex] << 8),
                             static_cast<uint16_t>(cr[map][chromaIndex] << 8));
  };
  const bool stagesBoundaryTypes = sink.boundaryTypes != nullptr;
  const bool stagesPixels = sink.pixels != nullptr;
  auto put = [&](Coordinates point, uint32_t x, uint32_t y, uint16_t type) {
    if constexpr (ROTATED) {
      const PCCVec3<int16_t> turned =
          inverse45(PCCVec3<int16_t>(point.c[0], point.c[1], point.c[2]), rotationAxis, offset);
      point = Coordinates{{turned[0], turned[1], turned[2]}};
    }
    PCCVec3<int16_t>& position = stage.positions[n];
    position[0] = point.c[0];
    position[1] = point.c[1];
    position[2] = point.c[2];
    stage.tilePatch[n] = tilePatch;
    // What flush drops is not staged.
    if (stagesBoundaryTypes) {
      stage.boundaryTypes[n] = StagedBoundaryType(BOUNDARY_TYPE_INTERIOR);
    }
    if (stagesPixels) {
      stage.pixels[n] = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), type};
    }
    ++n;
  };
  static_assert(2u << PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE <= SINK_CAPACITY, "a block row fits the stage");
  // The orientations are affine: one step along u and one along v hold for
  // every pixel of the patch, found at its first block inside the tile.
  bool haveSteps = blockSize == 1;
  int32_t stepXU = 0;
  int32_t stepYU = 0;
  int32_t stepXV = 0;
  int32_t stepYV = 0;
  ptrdiff_t occupancyStep = 0;
  ptrdiff_t sampleStep = 0;
  ptrdiff_t lumaStep = 0;
  ptrdiff_t colourStep = 0;
  forEachOwnedBlock(patch, owner,
                    [&](uint32_t, uint32_t, uint32_t uuFirst, uint32_t vvFirst, uint32_t firstX, uint32_t firstY) {
                      if (!haveSteps) {
                        pixelSteps(patch, uuFirst, vvFirst, firstX, firstY, stepXU, stepYU, stepXV, stepYV);
                        occupancyStep = ptrdiff_t(stepYU) * width + stepXU;
                        sampleStep = ptrdiff_t(stepYU) * pictureWidth + stepXU;
                        lumaStep = ptrdiff_t(stepYU) * lumaStride + stepXU;
                        colourStep = ptrdiff_t(stepYU) * colourWidth + stepXU;
                        haveSteps = true;
                      }
                      const auto x0 = int32_t(firstX);
                      const auto y0 = int32_t(firstY);
                      for (uint32_t dv = 0; dv < blockSize; ++dv) {
                        if (n + 2 * blockSize > SINK_CAPACITY) {
                          sink.staged = n;
                          sink.flush();
                          n = 0;
                        }
                        const auto bitangent = static_cast<int32_t>((vvFirst + dv) * lodScaleY + v1);
                        auto x = static_cast<uint32_t>(x0 + int32_t(dv) * stepXV);
                        auto y = static_cast<uint32_t>(y0 + int32_t(dv) * stepYV);
                        assert(g.width <= 65536 && g.height <= 65536);
                        ptrdiff_t occupancyIndex = ptrdiff_t(y) * width + x;
                        ptrdiff_t sample = ptrdiff_t(y) * pictureWidth + x;
                        ptrdiff_t lumaIndex = ptrdiff_t(y) * lumaStride + x;
                        ptrdiff_t colourIndex = ptrdiff_t(y) * colourWidth + x;
                        for (uint32_t du = 0; du < blockSize; ++du, x += stepXU, y += stepYU,
                                      occupancyIndex += occupancyStep, sample += sampleStep, lumaIndex += lumaStep,
                                      colourIndex += colourStep) {
                          assert(x < g.width && y < g.height);
                          if (g.occupancyMap[occupancyIndex] == 0) {
                            continue;
                          }
                          const auto tangent = static_cast<int32_t>((uuFirst + du) * lodScaleX + u1);
                          const int32_t c0 = normalCoordinate(map0[sample]);
                          const Coordinates point0 = build(tangent, bitangent, c0);
                          if (placeColours) {
                            stage.colors[n] =
                                colourAt(0, ONE_STRIDE ? sample : lumaIndex, ONE_STRIDE ? sample : colourIndex);
                          }
                          put(point0, x, y, 0);
                          if constexpr (TWO_MAPS) {
                            const uint16_t depth1 = map1[sample];
                            int32_t c1 = 0;
                            if (absoluteD1) {
                              c1 = normalCoordinate(depth1);
                            } else {
                              // From point0's normal coordinate (the view table's axes are a
                              // permutation, so point0 holds c0 there).
                              c1 = static_cast<int16_t>(towardsPositive ? c0 + depth1 : c0 - depth1);
                            }
                            const Coordinates point1 = build(tangent, bitangent, c1);
                            if (keepAll || point1 != point0) {
                              if (placeColours) {
                                stage.colors[n] =
                                    colourAt(1, ONE_STRIDE ? sample : lumaIndex, ONE_STRIDE ? sample : colourIndex);
                              }
                              put(point1, x, y, 1);
                            }
                          }
                        }
                      }
                      return true;
                    });
  sink.staged = n;
}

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
    const int32_t d1 = g.map1[sample];
    const int32_t diff = g.absoluteD1 ? d1 - int32_t(d0) : d1;
    // Only differences a 16-bit code word can carry give EOM points.
    if (diff < 0 || diff > 16) {
      return;
    }
    code = diff <= 1 ? diff : (1 << (diff - 1)) | (((1 << (diff - 1)) - int32_t(occupancy)) & 0xFFFF);
  } else {
    code = (1 << g.eomFixBitCount) - int32_t(occupancy);
    if (code < 0) {
      return;
    }
  }
  if (code == 0) {
    if (!g.removeDuplicates) {
      sink.add(inverse45(point0, rotationAxis, sink.inverse45Offset), storedIndex, BOUNDARY_TYPE_INTERIOR, x, y, 1);
    }
    return;
  }
  const uint8_t n = patch.getNormalAxis();
  const int32_t sign = patch.getProjectionMode() == 0 ? 1 : -1;
  const int32_t highest = 31 - __builtin_clz(uint32_t(code));
  std::vector<PCCVec3<int16_t>>& eomList = m_eomPointsPerPatch[patchIndex];
  for (int32_t k = 0; k <= highest; ++k) {
    if ((code & (1 << k)) == 0) {
      continue;
    }
    const PCCVec3<int16_t> point1 = withNormal(point0, n, point0[n] + sign * (k + 1));
    if (g.mapCount > 1 && (code == 1 || k == highest)) {
      sink.add(inverse45(point1, rotationAxis, sink.inverse45Offset), storedIndex, BOUNDARY_TYPE_INTERIOR, x, y, 1);
    } else {
      appendPointInverse45(eomList, point1, rotationAxis, sink.inverse45Offset);
    }
  }
}

int32_t ReconPC::plrNeighbourDepthDelta(const uint16_t* plane, uint32_t width, uint32_t height, const PCCPatch& patch,
                                        uint32_t x, uint32_t y, uint32_t window, int32_t maxDelta) {
  const int32_t reference = patch.computeNormalCoordinate(plane[size_t(y) * width + x]);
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
        if (d <= maxDelta && d > best) best = d;
      } else {
        if (d >= -maxDelta && d < best) best = d;
      }
    }
  }
  if (best == 0) {
    return 0;
  }
  return downwards ? best + 1 : best - 1;
}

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
    delta = plrNeighbourDepthDelta(g.map0, g.pictureWidth, g.pictureHeight, patch, g.tileX + x, g.tileY + y,
                                   mode.m_neighbourMinus1, g.surfaceThickness);
  }
  if (patch.getProjectionMode() == 0) {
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

void ReconPC::reconstructInterleavedPixel(PointSink& sink, const PCCPatch& patch, size_t patchIndex, bool nearBorder,
                                          uint32_t uu, uint32_t vv, uint32_t x, uint32_t y, size_t sample) {
  const TileGeometry& g = m_geo;
  const uint16_t d0 = mapZeroDepth(uu, vv, sample);
  PCCVec3<int16_t> point0;
  patch.computePoint(point0, uu, vv, d0);
  const uint8_t boundaryType = nearBorder ? BOUNDARY_TYPE_BORDER : BOUNDARY_TYPE_INTERIOR;
  const uint32_t parity = (g.tileX + x + g.tileY + y) & 1;
  sink.add(inverse45(point0, patch.getRotationAxis(), sink.inverse45Offset),
           static_cast<int32_t>(patch.getPatchIndex()), boundaryType, x, y, static_cast<uint16_t>(parity));

  const bool downwards = patch.getProjectionMode() != 0;
  const int64_t d1 = patch.getD1();
  const int32_t c0 = point0[patch.getNormalAxis()];
  const auto owner = static_cast<uint16_t>(patchIndex + 1);
  int32_t count = 0;
  int64_t sum = 0;
  int32_t minimum = c0;
  int32_t maximum = c0;
  auto neighbour = [&](uint32_t nx, uint32_t ny) {
    if (g.occupancyMap[size_t(ny) * g.width + nx] == 0) return;
    const uint32_t bx = nx >> g.log2BlockSize;
    const uint32_t by = ny >> g.log2BlockSize;
    if (bx >= g.widthInBlocks || by >= g.heightInBlocks || m_blockToPatch[size_t(by) * g.widthInBlocks + bx] != owner) {
      return;
    }
    const int64_t s = g.map0[size_t(g.tileY + ny) * g.pictureWidth + g.tileX + nx];
    const auto depth = static_cast<int32_t>(downwards ? d1 - s : d1 + s);
    ++count;
    sum += depth;
    minimum = std::min(minimum, depth);
    maximum = std::max(maximum, depth);
  };
  if (x > 0) neighbour(x - 1, y);
  if (x + 1 < g.width) neighbour(x + 1, y);
  if (y > 0) neighbour(x, y - 1);
  if (y + 1 < g.height) neighbour(x, y + 1);
  if (count == 0) {
    return;
  }
  const int32_t thickness = g.surfaceThickness;
  int32_t interpolated = 0;
  if (parity == 1) {
    interpolated =
        !downwards ? std::min(std::max(minimum, c0 - thickness), c0) : std::max(std::min(maximum, c0 + thickness), c0);
  } else {
    const auto average = static_cast<int32_t>(sum / count);
    interpolated =
        !downwards ? std::max(std::min(average, c0 + thickness), c0) : std::min(std::max(average, c0 - thickness), c0);
  }
  addSpan(sink, patch, point0, interpolated, static_cast<uint16_t>(parity ^ 1), POINT_TYPE_CREATED, true, boundaryType,
          x, y);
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
  m_eomPointsPlaced.assign(patchCount, 0);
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
      const std::vector<PCCVec3<int16_t>>& list = m_eomPointsPerPatch[listIndex];
      size_t& next = m_eomPointsPlaced[listIndex];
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

bool ReconPC::rawPointsFitTheirPixels(const PCCTileContext& tile, const PCCVideoFrame<uint16_t>& rawPicture,
                                      uint32_t stripTop) {
  // Every raw point takes three samples (X, Y and Z) of the pixels of its
  // patch's area: without auxiliary videos pixels of the tile, with them
  // pixels of the auxiliary picture from the tile's strip down. Overlapping
  // areas would make points the picture does not carry.
  uint64_t samples = 0;
  for (const RawPointsPatch& raw : tile.getRawPointsPatches()) {
    samples += 3 * rawPointsOfPatch(raw);
  }
  const uint64_t rows = rawPicture.getHeight() > stripTop ? rawPicture.getHeight() - stripTop : 0;
  const uint64_t pixels = tile.getUseAuxVideo() ? uint64_t(rawPicture.getWidth()) * rows
                                                : uint64_t(tile.getWidth()) * tile.getHeight();
  if (samples <= pixels) {
    return true;
  }
  printStdout("ERROR: frame %d, tile %d: %llu raw points, more than the %llu pixels that carry them\n",
              int(tile.getFrameIndex()), int(tile.getTileIndex()), static_cast<unsigned long long>(samples / 3),
              static_cast<unsigned long long>(pixels));
  return false;
}

void ReconPC::addRawPoints(const PCCTileContext& tile, const PCCVideoFrame<uint16_t>& rawPicture, PointSink& sink,
                           int32_t rawPatchIndex, uint32_t stripTop, bool useAux, uint32_t& produced) {
  const uint16_t* samples = rawPicture.m_planes[0];
  const uint32_t pictureWidth = rawPicture.getWidth();
  const uint32_t pictureHeight = rawPicture.getHeight();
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

void ReconPC::markBoundaryPoints(PCCPointSet& points, size_t firstPoint, size_t pointCount,
                                 const PCCTileContext& tile) {
  const TileGeometry& g = m_geo;
  const uint8_t* map = tile.getOccupancyMap().data();
  std::vector<uint8_t>& types = points.getBoundaryPointTypes();
  assert(types.size() >= firstPoint + pointCount && m_pointToPixels.size() >= pointCount);
  for (size_t j = 0; j < pointCount; ++j) {
    const PointToPixel& pixel = m_pointToPixels[j];
    if (pixel.x < g.width && pixel.y < g.height && map[size_t(pixel.y) * g.width + pixel.x] != 0 &&
        isBoundaryPixel(map, pixel.x, pixel.y, g.width, g.height)) {
      types[firstPoint + j] = BOUNDARY_TYPE_BORDER;
    }
  }
}

bool ReconPC::reconstructTileGeometry(PCCPointSet& recTilePoints, PCCTileContext& tile,
                                      const GeometryVideoList& geometryVideos, const PCCVideoGeometry* auxGeometryVideo,
                                      const PCCVideoFrame<uint8_t>& occupancy, const PCCPostProcessParams& frameParams,
                                      uint32_t auxStripTop) {
  const PCCSeqParams& S = *m_pSeqParams;
  const PCCPostProcessParams& F = frameParams;
  TileGeometry& g = m_geo;
  g = TileGeometry();
  m_coloursPlaced = false;
  g.width = tile.getWidth();
  g.height = tile.getHeight();
  g.tileX = tile.getLeftTopXInFrame();
  g.tileY = tile.getLeftTopYInFrame();
  g.log2BlockSize = S.m_log2PatchPackingBlockSize;
  g.widthInBlocks = g.width >> g.log2BlockSize;
  g.heightInBlocks = g.height >> g.log2BlockSize;
  g.mapCount = S.m_mapCount;
  g.eomFixBitCount = S.m_eomFixBitCount;
  g.surfaceThickness = S.m_surfaceThickness;
  g.absoluteD1 = S.m_absoluteD1;
  g.removeDuplicates = S.m_removeDuplicatePoints != 0;
  g.occupancySynthesis = F.m_occupancySynthesisEnabled;
  const uint32_t frameIndex = tile.getFrameIndex();
  const uint32_t tileIndex = tile.getTileIndex();
  std::vector<PCCPatch>& patches = tile.getPatches();
  const size_t patchCount = patches.size();

  // Pictures of the frame's maps: the tile yields no points without them.
  const PCCVideoGeometry* video0 = geometryVideos.empty() ? nullptr : geometryVideos[0].get();
  const uint64_t picture0 = S.m_multipleMapStreams ? uint64_t(frameIndex) : uint64_t(frameIndex) * g.mapCount;
  const uint64_t needed = S.m_multipleMapStreams ? 1 : g.mapCount;
  if (g.mapCount == 0 || video0 == nullptr || video0->getNumFrames() < picture0 + needed) {
    tile.setTotalNumberOfRegularPoints(0);
    tile.setTotalNumberOfEomPoints(0);
    tile.setTotalNumberOfRawPoints(0);
    return true;
  }
  const PCCVideoFrame<uint16_t>& map0 = video0->getFrame(picture0);
  const PCCVideoFrame<uint16_t>* map1 = nullptr;
  if (g.mapCount > 1) {
    if (S.m_multipleMapStreams) {
      const PCCVideoGeometry* video1 = geometryVideos.size() > 1 ? geometryVideos[1].get() : nullptr;
      if (video1 == nullptr || video1->getNumFrames() <= picture0) {
        return false;
      }
      map1 = &video1->getFrame(picture0);
    } else {
      map1 = &video0->getFrame(picture0 + 1);
    }
  }
  g.map0 = map0.m_planes[0];
  g.pictureWidth = map0.getWidth();
  g.pictureHeight = map0.getHeight();
  const bool fitsMap0 = g.map0 != nullptr && uint64_t(g.tileX) + g.width <= g.pictureWidth &&
                        uint64_t(g.tileY) + g.height <= g.pictureHeight;
  if (!fitsMap0) {
    return false;
  }
  if (map1 != nullptr) {
    if (map1->m_planes[0] == nullptr || map1->getWidth() != g.pictureWidth || map1->getHeight() != g.pictureHeight) {
      return false;
    }
    g.map1 = map1->m_planes[0];
  }
  if (m_heldDepthCount != 0) {
    // Held depths stand in for maps that were not stored: the frame needs
    // one per map it reads.
    const bool fitsHeld = readsDepthsInPlace(F) && m_heldDepthCount >= (map1 != nullptr ? 2u : 1u) &&
                          m_heldDepths[0].stride >= g.pictureWidth &&
                          (map1 == nullptr || m_heldDepths[1].stride == m_heldDepths[0].stride);
    if (!fitsHeld) {
      return false;
    }
    g.heldMap0 = m_heldDepths[0].samples;
    g.heldMap1 = map1 != nullptr ? m_heldDepths[1].samples : nullptr;
    g.heldStride = m_heldDepths[0].stride;
    // Colours held as well: the points are coloured as they are made, when
    // the tile lies inside the attribute pictures (else the colour pass
    // fails the frame as it would).
    g.placeColours = m_heldColourCount >= (map1 != nullptr ? 2u : 1u) && S.m_attributeCount > 0 &&
                     !tile.getUseAuxVideo() && uint64_t(g.tileX) + g.width <= m_heldColourWidth &&
                     uint64_t(g.tileY) + g.height <= m_heldColourHeight;
    for (uint32_t m = 0; g.placeColours && m < m_heldColourCount; ++m) {
      g.heldLuma[m] = m_heldLuma[m].samples;
      g.heldCb[m] = m_heldChroma[m][0].data();
      g.heldCr[m] = m_heldChroma[m][1].data();
      g.placeColours = m_heldLuma[m].stride == m_heldLuma[0].stride && m_heldChromaStride >= m_heldColourWidth &&
                       m_heldChroma[m][0].size() >= m_heldChromaStride * m_heldColourHeight &&
                       m_heldChroma[m][1].size() >= m_heldChromaStride * m_heldColourHeight;
    }
    g.heldLumaStride = m_heldLuma[0].stride;
    g.heldChromaStride = m_heldChromaStride;
  }
  m_coloursPlaced = g.placeColours;
  if (g.placeColours && !recTilePoints.getWithColors()) {
    recTilePoints.enableColors();
    // Room as the other arrays have, reserved for the tile.
    recTilePoints.getColors16bits().reserve(recTilePoints.getPositions().capacity());
  }
  std::vector<uint8_t>& occupancyMap = tile.getOccupancyMap();
  if (occupancyMap.size() != size_t(g.width) * g.height ||
      m_blockToPatch.size() != size_t(g.widthInBlocks) * g.heightInBlocks ||
      (S.m_eomPatchEnabled && g.mapCount == 1 && g.eomFixBitCount > 16)) {
    return false;
  }
  g.occupancyMap = occupancyMap.data();
  PixelMode pixelMode = PixelMode::TWO_MAPS;
  if (S.m_eomPatchEnabled) {
    pixelMode = PixelMode::EOM;
  } else if (S.m_pPlrModes != nullptr) {
    pixelMode = PixelMode::PLR;
  } else if (S.m_pixelDeinterleaving) {
    pixelMode = PixelMode::INTERLEAVED;
  }

  // Raw points come from the map-0 picture, or from the auxiliary geometry
  // video's picture of the frame when the tile's points travel there.
  const bool useAux = tile.getUseAuxVideo();
  const PCCVideoFrame<uint16_t>* rawPicture = &map0;
  if (useAux) {
    rawPicture = auxGeometryVideo != nullptr && frameIndex < auxGeometryVideo->getNumFrames()
                     ? &auxGeometryVideo->getFrame(frameIndex)
                     : nullptr;
  }
  // Point counts of the stream against the pixels that carry the points,
  // before anything is made of them.
  if ((S.m_rawPatchEnabled && rawPicture != nullptr && !rawPointsFitTheirPixels(tile, *rawPicture, auxStripTop)) ||
      (S.m_eomPatchEnabled && !useAux && !eomPointsFitTheTile(tile))) {
    return false;
  }
  // Patches larger than the tile, or packed with another block size than the
  // tile's grid (which would put pixels of a grid block outside the tile),
  // fail the frame before any of their blocks is visited. The block-to-patch
  // map names at most MAX_MAPPED_PATCHES of them.
  if (patchCount > MAX_MAPPED_PATCHES) {
    return false;
  }
  for (const PCCPatch& patch : patches) {
    if (!patchFitsTile(patch, g.width, g.height, g.log2BlockSize) ||
        patch.getLog2PatchPackingBlockSize() != g.log2BlockSize) {
      return false;
    }
  }
  if (F.m_occupancySynthesisEnabled) {
    // The border points of every patch now; each patch is refined when its
    // pixels are visited.
    m_pbfInput.setPatches(&patches);
    m_pbfInput.setBlockToPatchMap(&m_blockToPatch);
    m_pbfInput.setOccupancyMap(occupancy.m_planes[0], occupancy.getWidth(), occupancy.getHeight());
    m_pbfInput.setGeometry(g.map0, g.pictureWidth, g.pictureHeight);
    const int threshold = S.m_eomPatchEnabled ? 0 : S.m_lossyOccupancyThreshold;
    if (!m_pbfInput.prepareTile(int(g.width), int(g.height), S.m_occupancyPrecision, threshold,
                                static_cast<int8_t>(F.m_pbfPassesCount), static_cast<int8_t>(F.m_pbfFilterSize),
                                static_cast<int8_t>(F.m_pbfLog2Threshold), g.tileX, g.tileY)) {
      return false;
    }
    printStdout("PBF done \n");
  }
  if (S.m_patchSizeQuantizerPresent) {
    clearQuantizedPatchMargins(tile, m_blockToPatch, g.widthInBlocks, g.heightInBlocks, S.m_log2PatchPackingBlockSize);
  }
  if (S.m_eomPatchEnabled) {
    if (m_eomPointsPerPatch.size() < patchCount) {
      m_eomPointsPerPatch.resize(patchCount);
    }
    for (size_t i = 0; i < patchCount; ++i) {
      m_eomPointsPerPatch[i].clear();
    }
  }

  if (m_sinkStage == nullptr) {
    m_sinkStage = std::make_unique<SinkStage>();
  }
  PointSink sink;
  sink.stage = m_sinkStage.get();
  sink.positions = &recTilePoints.getPositions();
  sink.tilePatch = &recTilePoints.getTilePatchIndexes();
  sink.boundaryTypes = recTilePoints.getWithBoundaryPointTypes() ? &recTilePoints.getBoundaryPointTypes() : nullptr;
  sink.colors = recTilePoints.getWithColors() ? &recTilePoints.getColors16bits() : nullptr;
  sink.stagedColors = g.placeColours;
  // Boundary marking and the colour pass read the points' pixels; points
  // coloured as they are made need them only for the marking.
  const bool marksBoundaries = (F.m_geometrySeiPresent || F.m_attributeSmoothingPresent) &&
                               !F.m_occupancySynthesisEnabled && recTilePoints.getWithBoundaryPointTypes();
  sink.pixels = g.placeColours && !marksBoundaries ? nullptr : &m_pointToPixels;
  sink.tileIndex = static_cast<int16_t>(tileIndex);
  sink.inverse45Offset = m_inverse45Offset;
  assert(!recTilePoints.getWithReflectances() && !recTilePoints.getWithNormals());
  const size_t firstPoint = recTilePoints.getPointCount();
  m_pointToPixels.clear();

  const uint32_t b = g.log2BlockSize;
  const uint32_t blockSize = 1u << b;
  // The pixels of the blocks a patch owns, one loop per pixel mode. A block
  // inside the block grid lies inside the tile, so the canvas position of
  // each of its pixels follows from its first pixel and one step along u and
  // v (the orientations are affine).
  auto visitPatches = [&]<PixelMode MODE>() -> bool {
    for (size_t i = 0; i < patchCount; ++i) {
      const size_t p = S.m_patchPrecedenceOrder ? patchCount - 1 - i : i;
      PCCPatch& patch = patches[p];
      patch.setPatchIndex(static_cast<uint16_t>(p));
      // A patch the block-to-patch map gives no block has no pixel to visit.
      if (g.occupancySynthesis && !m_pbfInput.refinePatch(p)) {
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
              if (modeIndex >= S.m_plrModeCount) {
                return false;
              }
              plrMode = &S.m_pPlrModes[modeIndex];
            }
            int32_t stepXU = 0;
            int32_t stepYU = 0;
            int32_t stepXV = 0;
            int32_t stepYV = 0;
            if (blockSize > 1) {
              pixelSteps(patch, uuFirst, vvFirst, x0, y0, stepXU, stepYU, stepXV, stepYV);
            }
            for (uint32_t dv = 0; dv < blockSize; ++dv) {
              const uint32_t vv = vvFirst + dv;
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
                  if (m_pbfInput.getPbfOccupancy(uu, vv) == 0) {
                    continue;
                  }
                  nearBorder = m_pbfInput.isNearBorder(uu, vv);
                } else if (occupied == 0) {
                  continue;
                }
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
  };
  bool visited = false;
  switch (pixelMode) {
    case PixelMode::EOM:
      visited = visitPatches.template operator()<PixelMode::EOM>();
      break;
    case PixelMode::PLR:
      visited = visitPatches.template operator()<PixelMode::PLR>();
      break;
    case PixelMode::INTERLEAVED:
      visited = visitPatches.template operator()<PixelMode::INTERLEAVED>();
      break;
    case PixelMode::TWO_MAPS:
      visited = visitPatches.template operator()<PixelMode::TWO_MAPS>();
      break;
  }
  if (!visited) {
    return false;
  }
  sink.flush();
  const auto regularPoints = static_cast<uint32_t>(recTilePoints.getPointCount() - firstPoint);
  tile.setTotalNumberOfRegularPoints(regularPoints);
  printStdout("frame %d, tile %d: regularPoints %d\n", int(frameIndex), int(tileIndex), int(regularPoints));

  uint32_t eomPoints = 0;
  if (S.m_eomPatchEnabled && g.widthInBlocks > 0) {
    placeEomPoints(tile, sink, eomPoints);
    sink.flush();
  }
  tile.setTotalNumberOfEomPoints(eomPoints);
  printStdout("frame %d, tile %d: regularPoints+eomPoints %d\n", int(frameIndex), int(tileIndex),
              int(recTilePoints.getPointCount() - firstPoint));

  uint32_t rawPoints = 0;
  if (S.m_rawPatchEnabled) {
    if (rawPicture == nullptr) {
      if (!tile.getRawPointsPatches().empty()) {
        return false;
      }
    } else {
      addRawPoints(tile, *rawPicture, sink, static_cast<int32_t>(patchCount), auxStripTop, useAux, rawPoints);
      sink.flush();
      if (m_failed) {
        return false;
      }
    }
  }
  tile.setTotalNumberOfRawPoints(rawPoints);
  const size_t tilePoints = recTilePoints.getPointCount() - firstPoint;
  printStdout("frame %d, tile %d: regularPoints+eomPoints+rawPoints %d\n", int(frameIndex), int(tileIndex),
              int(tilePoints));
  assert(m_pointToPixels.size() == (sink.pixels != nullptr ? tilePoints : 0));

  if (marksBoundaries) {
    markBoundaryPoints(recTilePoints, firstPoint, tilePoints - rawPoints, tile);
  }
  return true;
}

}  // namespace pcc
