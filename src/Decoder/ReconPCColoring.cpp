#include <algorithm>
#include <cstdio>
#include <vector>

#include "Bitstream/PCCMessage.h"
#include "Decoder/PCCSeqParams.h"
#include "Decoder/ReconPC.h"

namespace pcc {

namespace {

// The three samples of a stored picture at one index.
inline PCCVec3<uint16_t> colorAt(const PCCVideoFrame<uint16_t>& picture, size_t index) {
  return {picture.m_planes[0][index], picture.m_planes[1][index], picture.m_planes[2][index]};
}

// The stored values of a picture's three planes at one pixel.
template <typename Sample>
inline PCCVec3<uint16_t> colourOf(const PlaneView* planes, size_t row, size_t column) {
  return {static_cast<uint16_t>(planes[0].samples<Sample>()[row * planes[0].m_stride + column] << planes[0].m_shift),
          static_cast<uint16_t>(planes[1].samples<Sample>()[row * planes[1].m_stride + column] << planes[1].m_shift),
          static_cast<uint16_t>(planes[2].samples<Sample>()[row * planes[2].m_stride + column] << planes[2].m_shift)};
}

// The three planes of a picture at one index of the stored layout.
inline PCCVec3<uint16_t> storedColourOf(const PlaneView* planes, size_t index) {
  return {planes[0].samples<uint16_t>()[index], planes[1].samples<uint16_t>()[index],
          planes[2].samples<uint16_t>()[index]};
}

// What the colour loop of one tile reads: the points' pixels from point
// first on, where the tile lies in the pictures of the way's maps, and the
// colour transfer's sets.
struct ColourLoop {
  const PointToPixel* pixels = nullptr;
  size_t first = 0;
  size_t count = 0;
  uint32_t tileX = 0;
  uint32_t tileY = 0;
  uint32_t pictureWidth = 0;
  size_t pictureSamples = 0;
  const PlaneView* const* pictures = nullptr;
  uint32_t pictureCount = 0;
  // Relative map-1 colours: the offset of the deltas and the largest value.
  int32_t half = 0;
  int32_t top = 0;
  bool map1Absolute = false;
  const PCCPointSet::Positions* positions = nullptr;
  PCCVec3<uint16_t>* colors = nullptr;
  PCCPointSet* sources = nullptr;
  PCCPointSet* targets = nullptr;
  std::vector<uint32_t>* targetIndex = nullptr;
};
struct ColourLoopResult {
  // A point's pixel lay outside the picture.
  bool outside = false;
  // Points of a map without a picture.
  uint32_t missingPictures = 0;
};

// The colours of the tile's points in one way: read from the picture of
// their map, or for points without one of their own (created points, those
// of another parity) left to the colour transfer, with the points coloured
// so far as its sources.
template <ColorWay WAY, typename Sample>
ColourLoopResult colourPoints(const ColourLoop& loop) {
  ColourLoopResult result;
  const PointToPixel* pixels = loop.pixels;
  const size_t s = loop.first;
  const size_t n = loop.count;
  const uint32_t tileX = loop.tileX;
  const uint32_t tileY = loop.tileY;
  const uint32_t pictureWidth = loop.pictureWidth;
  const size_t pictureSamples = loop.pictureSamples;
  const PlaneView* const* pictures = loop.pictures;
  const uint32_t pictureCount = loop.pictureCount;
  const int32_t half = loop.half;
  const int32_t top = loop.top;
  const bool map1Absolute = loop.map1Absolute;
  const PCCPointSet::Positions& positions = *loop.positions;
  PCCVec3<uint16_t>* colors = loop.colors;
  PCCPointSet::Positions& sourcePositions = loop.sources->getPositions();
  std::vector<PCCVec3<uint16_t>>& sourceColors = loop.sources->getColors16bits();
  std::vector<PCCPointSet::TilePatchIndex>& sourcePairs = loop.sources->getTilePatchIndexes();
  PCCPointSet& targets = *loop.targets;
  std::vector<uint32_t>& targetIndex = *loop.targetIndex;
  auto addSource = [&](size_t point, const PCCVec3<uint16_t>& color) {
    sourcePositions.push_back(positions[point]);
    sourceColors.push_back(color);
    sourcePairs.emplace_back();
  };
  auto addTarget = [&](size_t point) {
    targets.getPositions().push_back(positions[point]);
    targets.getTilePatchIndexes().emplace_back();
    targetIndex.push_back(static_cast<uint32_t>(point));
  };
  for (size_t k = 0; k < n; ++k) {
    const PointToPixel& pixel = pixels[k];
    const size_t point = s + k;
    const uint32_t X = tileX + pixel.x;
    const uint32_t Y = tileY + pixel.y;
    // Placed EOM points may lie past the tile's right edge: their samples are
    // read row-major from where the raster put them, inside the picture.
    const size_t i = size_t(Y) * pictureWidth + X;
    if (i >= pictureSamples) {
      result.outside = true;
      continue;
    }
    const uint16_t type = pixel.type;
    if constexpr (WAY == ColorWay::INTERLEAVED) {
      const bool even = ((X + Y) & 1) == 0;
      if ((type == 0 && even) || (type == 1 && !even)) {
        colors[point] = storedColourOf(pictures[0], i);
        addSource(point, colors[point]);
      } else {
        addTarget(point);
      }
    } else if constexpr (WAY == ColorWay::SEPARATE_STREAMS) {
      if (type == 0) {
        colors[point] = storedColourOf(pictures[0], i);
      } else if (type == 1 && pictureCount > 1) {
        if (map1Absolute) {
          colors[point] = storedColourOf(pictures[1], i);
        } else {
          const PCCVec3<uint16_t> base = storedColourOf(pictures[0], i);
          const PCCVec3<uint16_t> delta = storedColourOf(pictures[1], i);
          PCCVec3<uint16_t> color;
          for (size_t c = 0; c < 3; ++c) {
            const int32_t value = clamp(int32_t(delta[c]) - half, -half, half - 1) + int32_t(base[c]);
            color[c] = static_cast<uint16_t>(std::clamp(value, 0, top));
          }
          colors[point] = color;
        }
      } else {
        // Points created from a pixel's depths take the colours around them.
        addTarget(point);
        continue;
      }
      addSource(point, colors[point]);
    } else if constexpr (WAY == ColorWay::PLR) {
      if (type < pictureCount) {
        colors[point] = storedColourOf(pictures[type], i);
        addSource(point, colors[point]);
      } else {
        addTarget(point);
      }
    } else {
      if (type < pictureCount) {
        // Rows of a held picture keep their decoder's stride; a sample read
        // row-major past the right edge lies on a later row.
        const size_t row = X < pictureWidth ? Y : i / pictureWidth;
        const size_t column = X < pictureWidth ? X : i % pictureWidth;
        colors[point] = colourOf<Sample>(pictures[type], row, column);
      } else {
        ++result.missingPictures;
      }
    }
  }
  return result;
}

}  // namespace

bool ReconPC::takeColourPictures(uint32_t frameIndex, const AttributeVideoList& attributeVideos, uint32_t width,
                                 uint32_t height, ColourPictures& out) {
  // Pictures the way reads: map 0 (the geometry's own picture with
  // interleaving), map 1 of the second stream, or every map of the stream.
  const ColorWay way = m_plan->m_colorWay;
  const uint32_t mapCount = std::max<uint32_t>(m_pSeqParams->m_mapCount, 1);
  const uint32_t mostMaps = way == ColorWay::SEPARATE_STREAMS ? 2 : PCCFramePictures::MAX_MAPS;
  const uint32_t maps = way == ColorWay::INTERLEAVED ? 1 : std::min<uint32_t>(mapCount, mostMaps);
  const PCCFramePictures& frameColours = picturesOf(frameIndex, nullptr, &attributeVideos);
  if (frameColours.m_colourCount < maps) {
    return false;
  }
  out.eightBit = frameColours.m_colours[0][0].is8Bit();
  for (uint32_t m = 0; m < maps; ++m) {
    const PlaneView* planes = frameColours.m_colours[m];
    for (uint32_t p = 0; p < 3; ++p) {
      const PlaneView& plane = planes[p];
      if (plane.empty() || plane.m_width != width || plane.m_height != height || plane.m_stride < width ||
          plane.is8Bit() != out.eightBit || plane.isChroma420() || (way != ColorWay::PLAIN && !plane.isStored())) {
        return false;
      }
    }
    out.maps[out.count++] = planes;
  }
  return true;
}

uint32_t ReconPC::colorPointCloud(PCCPointSet& frame, const AttributeVideoList& attributeVideos,
                                  const PCCTileContext& tile, const AttributeMapAbsoluteCodingRow& absoluteCodingRow,
                                  uint32_t firstPointIndex) {
  Scratch& scratch = *m_scratch;
  const uint32_t s = firstPointIndex;
  if (frame.getPointCount() == 0) {
    return s;
  }
  const uint32_t regular = tile.getTotalNumberOfRegularPoints();
  const uint32_t eom = tile.getTotalNumberOfEomPoints();
  const uint32_t raw = tile.getTotalNumberOfRawPoints();
  const uint32_t next = s + regular + eom + raw;
  const bool aux = tile.getUseAuxVideo();
  const size_t pointCount = frame.getPointCount();
  const size_t available = s < pointCount ? pointCount - s : 0;
  if (m_plan->m_colorWay == ColorWay::WITH_POINTS) {
    // The geometry pass gave every point its colour.
    return next;
  }
  const size_t pixels = scratch.m_pointToPixels.size();
  const size_t n = std::min({size_t(aux ? regular : uint64_t(regular) + eom + raw), pixels, available});

  const PCCVideoAttribute* video0 = attributeVideos.empty() ? nullptr : attributeVideos[0].get();
  const uint32_t width = tile.getWidth();
  const uint32_t height = tile.getHeight();
  const uint32_t tileX = tile.getLeftTopXInFrame();
  const uint32_t tileY = tile.getLeftTopYInFrame();
  const uint32_t frameIndex = tile.getFrameIndex();
  if (n > 0) {
    if (video0 == nullptr || uint64_t(tileX) + width > video0->getWidth() ||
        uint64_t(tileY) + height > video0->getHeight()) {
      m_failed = true;
      return next;
    }
  }
  const uint32_t pictureWidth = n > 0 ? video0->getWidth() : 0;
  const uint32_t pictureHeight = n > 0 ? video0->getHeight() : 0;
  const ColorWay way = m_plan->m_colorWay;
  // Only the plain way reads pictures in another layout than the stored one.
  ColourPictures colourPictures;
  if (n > 0 && !takeColourPictures(frameIndex, attributeVideos, pictureWidth, pictureHeight, colourPictures)) {
    m_failed = true;
    return next;
  }
  if (!frame.getWithColors()) {
    frame.enableColors();
  }
  scratch.m_sourcePoints.clear();
  scratch.m_targetPoints.clear();
  scratch.m_targetIndex.clear();
  scratch.m_sourcePoints.enableColors();
  if (way != ColorWay::PLAIN) {
    scratch.m_sourcePoints.reserve(static_cast<uint32_t>(n));
    scratch.m_targetPoints.reserve(static_cast<uint32_t>(n / 16));
    scratch.m_targetIndex.reserve(n / 16);
  }

  ColourLoop loop;
  loop.pixels = scratch.m_pointToPixels.data();
  loop.first = s;
  loop.count = n;
  loop.tileX = tileX;
  loop.tileY = tileY;
  loop.pictureWidth = pictureWidth;
  loop.pictureSamples = size_t(pictureWidth) * pictureHeight;
  loop.pictures = colourPictures.maps;
  loop.pictureCount = colourPictures.count;
  const int32_t depth = video0 != nullptr && video0->getColorFormat() == COLOR_FORMAT_RGB444 ? 8 : 16;
  loop.half = 1 << (depth - 1);
  loop.top = (1 << depth) - 1;
  loop.map1Absolute = absoluteCodingRow[1] != 0;
  loop.positions = &frame.getPositions();
  loop.colors = frame.getColors16bits().data();
  loop.sources = &scratch.m_sourcePoints;
  loop.targets = &scratch.m_targetPoints;
  loop.targetIndex = &scratch.m_targetIndex;
  // One loop per way, so that the choice is not made per point.
  ColourLoopResult result;
  switch (way) {
    case ColorWay::INTERLEAVED:
      result = colourPoints<ColorWay::INTERLEAVED, uint16_t>(loop);
      break;
    case ColorWay::SEPARATE_STREAMS:
      result = colourPoints<ColorWay::SEPARATE_STREAMS, uint16_t>(loop);
      break;
    case ColorWay::PLR:
      result = colourPoints<ColorWay::PLR, uint16_t>(loop);
      break;
    case ColorWay::PLAIN:
      result = colourPictures.eightBit ? colourPoints<ColorWay::PLAIN, uint8_t>(loop)
                                       : colourPoints<ColorWay::PLAIN, uint16_t>(loop);
      break;
    case ColorWay::WITH_POINTS:
      break;
  }
  if (result.missingPictures != 0) {
    printStdout("ERROR: Intermediate points are never existed!\n");
  }
  if (result.outside) {
    m_failed = true;
  }
  PCCVec3<uint16_t>* colors = loop.colors;
  if (!scratch.m_targetIndex.empty() && scratch.m_sourcePoints.interpolateColorsTo(scratch.m_targetPoints)) {
    const std::vector<PCCVec3<uint16_t>>& transferred = scratch.m_targetPoints.getColors16bits();
    for (size_t m = 0; m < scratch.m_targetIndex.size(); ++m) {
      colors[scratch.m_targetIndex[m]] = transferred[m];
    }
  }
  if (aux) {
    copyAuxiliaryColours(colors, pointCount, tile, uint64_t(s) + regular, eom, raw);
  }
  return next;
}

void ReconPC::copyAuxiliaryColours(PCCVec3<uint16_t>* colors, size_t pointCount, const PCCTileContext& tile,
                                   size_t firstPoint, uint32_t eom, uint32_t raw) {
  // EOM then raw points, in the order the geometry added them.
  size_t point = firstPoint;
  for (const std::vector<PCCVec3<uint16_t>>* list : {&tile.getEomPointsColors(), &tile.getRawPointsColors()}) {
    const size_t produced = list == &tile.getEomPointsColors() ? eom : raw;
    const size_t count = std::min(list->size(), produced);
    for (size_t j = 0; j < count && point + j < pointCount; ++j) {
      colors[point + j] = (*list)[j];
    }
    point += produced;
  }
}

bool ReconPC::generateRawPointsAttributefromVideo(PCCAtlasFrameContext& atlasFrame, const PCCVideoAttribute& auxVideo,
                                                  uint32_t frameIndex) {
  try {
    bool fits = frameIndex < auxVideo.getNumFrames();
    const PCCVideoFrame<uint16_t>& picture = auxVideo.getFrame(fits ? frameIndex : 0);
    const std::vector<uint16_t>& stripTops = atlasFrame.getAuxTileLeftTopYs();
    for (uint16_t t = 0; fits && t < atlasFrame.getNumTilesInAtlasFrame(); ++t) {
      PCCTileContext& tile = atlasFrame.getTile(t);
      const uint16_t tileIndex = tile.getTileIndex();
      const uint32_t stripTop = tileIndex < stripTops.size() ? stripTops[tileIndex] : 0;
      fits = generateRawPointsAttributeImage(picture, tile, stripTop);
#ifdef BRLX_DEBUG
      printStdout(
          "generate Aux Attribute Video frame[ %d ] tile[ %d ] : #rawPatches: %d, #rawPoints: %d, #eomPatches: %d, "
          "#eomPoints: %d\n",
          int(frameIndex), int(t), int(tile.getNumberOfRawPointsPatches()), int(tile.getDeclaredRawPoints()),
          int(tile.getEomPatches().size()), int(tile.getDeclaredEomPoints()));
#endif
    }
    if (!fits) {
      m_failed = true;
    }
    return fits;
  } catch (...) {
    m_failed = true;
    return false;
  }
}

bool ReconPC::generateRawPointsAttributeImage(const PCCVideoFrame<uint16_t>& picture, PCCTileContext& tile,
                                              uint32_t stripTop) {
  const uint32_t width = picture.getWidth();
  const uint32_t height = picture.getHeight();
  const bool planes =
      picture.m_planes[0] != nullptr && picture.m_planes[1] != nullptr && picture.m_planes[2] != nullptr;
  std::vector<PCCVec3<uint16_t>>& rawColors = tile.getRawPointsColors();
  std::vector<PCCVec3<uint16_t>>& eomColors = tile.getEomPointsColors();
  rawColors.clear();
  eomColors.clear();
  // Every raw and EOM point takes one pixel of the picture, from the tile's
  // strip down, for its colour: counts beyond those pixels are refused before
  // any list grows.
  // It runs before the tile's geometry: the counts are those declared.
  const bool withRaw = tile.getDeclaredRawPoints() != 0;
  const std::vector<EomPatch>& eomPatches = tile.getEomPatches();
  const bool withEom = tile.getDeclaredEomPoints() != 0 && !eomPatches.empty();
  uint64_t colours = 0;
  for (const RawPointsPatch& patch : tile.getRawPointsPatches()) {
    colours += withRaw ? rawPointsOfPatch(patch) : 0;
  }
  for (const EomPatch& patch : eomPatches) {
    colours += withEom ? patch.m_eomCount : 0;
  }
  const uint64_t pixels = uint64_t(width) * (height > stripTop ? height - stripTop : 0);
  if (colours > pixels) {
    printStdout("ERROR: frame %d, tile %d: %llu raw and EOM colours, more than the %llu pixels that carry them\n",
                int(tile.getFrameIndex()), int(tile.getTileIndex()), static_cast<unsigned long long>(colours),
                static_cast<unsigned long long>(pixels));
    return false;
  }
  // Lists hold the colours the pictures can give: a patch area's pixels at
  // most, each inside the picture.
  if (withRaw) {
    for (const RawPointsPatch& patch : tile.getRawPointsPatches()) {
      const uint32_t b = patch.m_log2PatchPackingBlockSize;
      if (b > PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE) {
        return false;
      }
      const uint32_t u0 = uint32_t(patch.m_u0) << b;
      const uint32_t v0 = uint32_t(patch.m_v0) << b;
      const uint32_t areaWidth = uint32_t(patch.m_sizeU0) << b;
      const uint32_t areaHeight = uint32_t(patch.m_sizeV0) << b;
      printStdout("\tgenerateRawPointsAttributeImage:: (u0,v0) %d,%d, (sizeU,sizeU) %dx%d\n", int(patch.m_u0),
                  int(patch.m_v0), int(areaWidth), int(areaHeight));
      const uint64_t points = rawPointsOfPatch(patch);
      if (points == 0) {
        continue;
      }
      if (!planes || uint64_t(u0) + areaWidth > width || uint64_t(stripTop) + v0 + areaHeight > height) {
        return false;
      }
      const size_t origin = (size_t(stripTop) + v0) * width + u0;
      for (uint64_t j = 0; j < points; ++j) {
        rawColors.push_back(colorAt(picture, origin + (j / areaWidth) * width + (j % areaWidth)));
      }
    }
  }
  if (withEom) {
    const uint32_t b = eomPatches[0].m_log2PatchPackingBlockSize;
    if (b > PCCPatch::MAX_LOG2_PATCH_PACKING_BLOCK_SIZE) {
      return false;
    }
    const uint32_t blockSize = 1u << b;
    const uint32_t blocksPerRow = width >> b;
    for (const EomPatch& patch : eomPatches) {
      if (patch.m_eomCount == 0) {
        continue;
      }
      if (blocksPerRow == 0 || !planes) {
        return false;
      }
      const uint64_t u0 = uint64_t(patch.m_u0) << b;
      const uint64_t v0 = uint64_t(patch.m_v0) << b;
      for (uint64_t i = 0; i < patch.m_eomCount; ++i) {
        const uint64_t block = i >> (2 * b);
        const uint64_t r = i - (block << (2 * b));
        const uint64_t x = u0 + (block % blocksPerRow) * blockSize + (r & (blockSize - 1));
        const uint64_t y = stripTop + v0 + (block / blocksPerRow) * blockSize + (r >> b);
        // Rows of the raster may run past the picture's right edge: the
        // samples are read row-major from there, inside the picture.
        const uint64_t index = y * width + x;
        if (index >= uint64_t(width) * height) {
          return false;
        }
        eomColors.push_back(colorAt(picture, size_t(index)));
      }
    }
  }
  return true;
}

}  // namespace pcc
