// One tile's geometry: the checks of the tile's pictures, maps and counts,
// then its regular points in the tile's pixel mode, its EOM points, its raw
// points and the boundary marking.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <memory>

#include "Bitstream/PCCMessage.h"
#include "Decoder/PCCPostProcessParams.h"
#include "Decoder/PCCSeqParams.h"
#include "Decoder/ReconPC.h"

namespace pcc {

bool ReconPC::takeTilePictures(const PCCTileContext& tile, const GeometryVideoList& geometryVideos) {
  TileGeometry& g = m_geo;
  const uint32_t maps = g.mapCount > 1 ? 2 : 1;
  const PCCFramePictures& pictures = picturesOf(tile.getFrameIndex(), &geometryVideos, nullptr);
  if (pictures.m_depthCount < maps) {
    return false;
  }
  g.depth0 = pictures.m_depths[0];
  g.pictureWidth = g.depth0.m_width;
  g.pictureHeight = g.depth0.m_height;
  const bool fitsMap0 = !g.depth0.empty() && g.depth0.m_shift == 0 && g.depth0.m_stride >= g.pictureWidth &&
                        uint64_t(g.tileX) + g.width <= g.pictureWidth &&
                        uint64_t(g.tileY) + g.height <= g.pictureHeight;
  if (!fitsMap0) {
    return false;
  }
  if (maps > 1) {
    g.depth1 = pictures.m_depths[1];
    if (g.depth1.empty() || !g.depth1.sameLayout(g.depth0)) {
      return false;
    }
  }
  const PixelMode pixelMode = m_plan->m_pixelMode;
  const bool useAux = tile.getUseAuxVideo();
  const bool rawFromMap0 = m_pSeqParams->m_rawPatchEnabled && !useAux;
  // Only the two-map kernel reads depths in another layout than the stored
  // one; the other pixel modes, the border filter and the raw points of the
  // map-0 picture read stored samples.
  if (g.depth0.isStored()) {
    g.map0 = g.depth0.samples<uint16_t>();
    g.map1 = maps > 1 ? g.depth1.samples<uint16_t>() : nullptr;
  } else if (pixelMode != PixelMode::TWO_MAPS || g.occupancySynthesis || rawFromMap0) {
    return false;
  }
  if (m_plan->m_colorWay == ColorWay::WITH_POINTS) {
    // The points take their own pixel's colour as they are made: every map's
    // colour planes must cover the tile, luma and chroma each of one layout.
    if (useAux || pictures.m_colourCount < maps) {
      return false;
    }
    for (uint32_t m = 0; m < maps; ++m) {
      const PlaneView* planes = pictures.m_colours[m];
      for (uint32_t p = 0; p < 3; ++p) {
        const PlaneView& plane = planes[p];
        const PlaneView& reference = pictures.m_colours[0][p == 0 ? 0 : 1];
        // A 4:2:0 plane holds half the picture's columns, and a sample at
        // least each way.
        const uint32_t rowSamples = plane.isChroma420() ? plane.m_width >> 1 : plane.m_width;
        if (plane.empty() || !plane.sameLayout(reference) || plane.m_stride < rowSamples || rowSamples == 0 ||
            (plane.isChroma420() && plane.m_height < 2) || uint64_t(g.tileX) + g.width > plane.m_width ||
            uint64_t(g.tileY) + g.height > plane.m_height) {
          return false;
        }
      }
      g.colours[m] = planes;
    }
    // The kernel reads luma and chroma of one sample width, at the shift of
    // that width: 8-bit luma as it lies with 4:2:0 chroma, or 16-bit planes
    // of the stored layout.
    const PlaneView& luma = pictures.m_colours[0][0];
    const PlaneView& chroma = pictures.m_colours[0][1];
    const uint32_t shift = luma.is8Bit() ? colourShiftOf<uint8_t>() : colourShiftOf<uint16_t>();
    if (luma.m_bytesPerSample != chroma.m_bytesPerSample || luma.m_shift != shift || chroma.m_shift != shift ||
        luma.isChroma420() || chroma.isChroma420() != luma.is8Bit()) {
      return false;
    }
    g.placeColours = true;
  }
  return true;
}

void ReconPC::startTileGeometry(const PCCTileContext& tile, const PCCPostProcessParams& frameParams) {
  const PCCSeqParams& S = *m_pSeqParams;
  TileGeometry& g = m_geo;
  g = TileGeometry();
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
  g.occupancySynthesis = frameParams.m_occupancySynthesisEnabled;
}

bool ReconPC::takeTileOccupancy(PCCTileContext& tile, const PCCVideoFrame<uint8_t>& occupancy) {
  const PCCSeqParams& S = *m_pSeqParams;
  TileGeometry& g = m_geo;
  std::vector<uint8_t>& occupancyMap = tile.getOccupancyMap();
  if ((m_occupancyMapsFilled && occupancyMap.size() != size_t(g.width) * g.height) ||
      m_blockToPatch.size() != size_t(g.widthInBlocks) * g.heightInBlocks ||
      (S.m_eomPatchEnabled && g.mapCount == 1 && g.eomFixBitCount > 16)) {
    return false;
  }
  if (m_occupancyMapsFilled) {
    g.occupancyMap = occupancyMap.data();
  } else {
    // buildOccupancyMap found the tile inside the picture at the precision.
    g.log2OccupancyPrecision = m_plan->m_log2OccupancyPrecision;
    g.occupancyPicture = occupancy.m_planes[0];
    g.occupancyStride = occupancy.getWidth();
    g.occupancyCellX = g.tileX >> g.log2OccupancyPrecision;
    g.occupancyCellY = g.tileY >> g.log2OccupancyPrecision;
    g.quantizedMargins = S.m_patchSizeQuantizerPresent;
    g.quantizerX = std::min<uint32_t>(tile.getPatchSizeXInfoQuantizer(), 16);
    g.quantizerY = std::min<uint32_t>(tile.getPatchSizeYInfoQuantizer(), 16);
  }
  // What the block map found whole, for the tile's grid.
  g.blockFull = m_scratch->m_blockFull.size() == m_blockToPatch.size() ? m_scratch->m_blockFull.data() : nullptr;
  return true;
}

bool ReconPC::preparePatchPasses(PCCTileContext& tile, const PCCVideoFrame<uint8_t>& occupancy,
                                 const PCCPostProcessParams& frameParams) {
  const PCCSeqParams& S = *m_pSeqParams;
  const PCCPostProcessParams& F = frameParams;
  const TileGeometry& g = m_geo;
  std::vector<PCCPatch>& patches = tile.getPatches();
  const size_t patchCount = patches.size();
  if (F.m_occupancySynthesisEnabled) {
    // The border points of every patch now; each patch is refined when its
    // pixels are visited.
    m_scratch->m_pbfInput.setPatches(&patches);
    m_scratch->m_pbfInput.setBlockToPatchMap(&m_blockToPatch);
    m_scratch->m_pbfInput.setOccupancyMap(occupancy.m_planes[0], occupancy.getWidth(), occupancy.getHeight());
    m_scratch->m_pbfInput.setGeometry(g.map0, g.pictureWidth, g.pictureHeight);
    const int threshold = S.m_eomPatchEnabled ? 0 : S.m_lossyOccupancyThreshold;
    if (!m_scratch->m_pbfInput.prepareTile(int(g.width), int(g.height), S.m_occupancyPrecision, threshold,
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
    if (m_scratch->m_eomPointsPerPatch.size() < patchCount) {
      m_scratch->m_eomPointsPerPatch.resize(patchCount);
    }
    for (size_t i = 0; i < patchCount; ++i) {
      m_scratch->m_eomPointsPerPatch[i].clear();
    }
  }
  return true;
}

bool ReconPC::reconstructTileGeometry(PCCPointSet& recTilePoints, PCCTileContext& tile,
                                      const GeometryVideoList& geometryVideos, const PCCVideoGeometry* auxGeometryVideo,
                                      const PCCVideoFrame<uint8_t>& occupancy, const PCCPostProcessParams& frameParams,
                                      uint32_t auxStripTop) {
  const PCCSeqParams& S = *m_pSeqParams;
  const PCCPostProcessParams& F = frameParams;
  startTileGeometry(tile, F);
  const TileGeometry& g = m_geo;
  const uint32_t frameIndex = tile.getFrameIndex();
  const uint32_t tileIndex = tile.getTileIndex();
  std::vector<PCCPatch>& patches = tile.getPatches();
  const size_t patchCount = patches.size();

  // Pictures of the frame's maps: the tile yields no points without them.
  const PCCVideoGeometry* video0 = geometryVideos.empty() ? nullptr : geometryVideos[0].get();
  const uint64_t picture0 = m_plan->mapPicture(frameIndex, 0).picture;
  const uint64_t needed = S.m_multipleMapStreams ? 1 : g.mapCount;
  if (g.mapCount == 0 || video0 == nullptr || video0->getNumFrames() < picture0 + needed) {
    tile.setTotalNumberOfRegularPoints(0);
    tile.setTotalNumberOfEomPoints(0);
    tile.setTotalNumberOfRawPoints(0);
    return true;
  }
  const bool useAux = tile.getUseAuxVideo();
  if (!takeTilePictures(tile, geometryVideos)) {
    return false;
  }
  if (g.placeColours && !m_coloursToHandOut && !recTilePoints.getWithColors()) {
    recTilePoints.enableColors();
    // Room as the other arrays have, reserved for the tile.
    recTilePoints.getColors16bits().reserve(recTilePoints.getPositions().capacity());
  }
  if (!takeTileOccupancy(tile, occupancy)) {
    return false;
  }

  // Raw points come from the map-0 picture, or from the auxiliary geometry
  // video's picture of the frame when the tile's points travel there.
  PlaneView rawPicture = g.depth0;
  bool haveRawPicture = true;
  if (useAux) {
    haveRawPicture = auxGeometryVideo != nullptr && frameIndex < auxGeometryVideo->getNumFrames();
    rawPicture = haveRawPicture ? planeViewOf(auxGeometryVideo->getFrame(frameIndex), 0) : PlaneView{};
  }
  // Point counts of the stream against the pixels that carry the points,
  // before anything is made of them.
  if ((S.m_rawPatchEnabled && haveRawPicture && !rawPointsFitTheirPixels(tile, rawPicture, auxStripTop)) ||
      (S.m_eomPatchEnabled && !useAux && !eomPointsFitTheTile(tile))) {
    return false;
  }
  // The frame checked the tile's patches against its grid before any map.
  assert(tilePatchesFit(tile, static_cast<uint8_t>(g.log2BlockSize)));
  if (!preparePatchPasses(tile, occupancy, F)) {
    return false;
  }

  // Boundary marking and the colour pass read the points' pixels; points
  // coloured as they are made need them only for the marking.
  const bool marksBoundaries = (F.m_geometrySeiPresent || F.m_attributeSmoothingPresent) &&
                               !F.m_occupancySynthesisEnabled && recTilePoints.getWithBoundaryPointTypes();
  PointSink sink = makeSink(recTilePoints, static_cast<int16_t>(tileIndex), !g.placeColours || marksBoundaries);
  assert(!recTilePoints.getWithReflectances() && !recTilePoints.getWithNormals());
  const size_t firstPoint = recTilePoints.getPointCount();
  m_scratch->m_pointToPixels.clear();

  const bool visited = visitPatchPixels(m_plan->m_pixelMode, sink, patches);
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
    if (!haveRawPicture) {
      if (!tile.getRawPointsPatches().empty()) {
        return false;
      }
    } else {
      addRawPoints(tile, rawPicture, sink, static_cast<int32_t>(patchCount), auxStripTop, useAux, rawPoints);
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
  assert(m_scratch->m_pointToPixels.size() == (sink.pixels != nullptr ? tilePoints : 0));

  if (marksBoundaries) {
    markBoundaryPoints(recTilePoints, firstPoint, tilePoints - rawPoints, tile);
  }
  // Patch building refused the patches that cannot lie in the range; what
  // the depths and raw samples made of the others is known only now.
  return coordinatesInRange(sink.coordinateBits, S.m_geometry3dBitDepth, frameIndex, int32_t(tileIndex),
                            "its patches give");
}

}  // namespace pcc
