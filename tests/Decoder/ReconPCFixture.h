#pragma once

// Hand-built frames for the reconstruction tests: parameters, one atlas frame
// with its tiles and patches, and videos whose pictures the test fills.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Common/PCCAtlasFrameContext.h"
#include "Common/PCCPatch.h"
#include "Common/PCCPointSet.h"
#include "Common/PCCVideo.h"
#include "Decoder/PCCPostProcessParams.h"
#include "Decoder/PCCSeqParams.h"
#include "Decoder/ReconPC.h"

namespace pcc::test {

// A patch of sizeU0 x sizeV0 blocks at block (u0, v0) with the given axes
// (normal, tangent, bitangent), projection mode, orientation and 3-D offsets.
inline PCCPatch makePatch(uint16_t u0, uint16_t v0, uint16_t sizeU0, uint16_t sizeV0, uint8_t log2BlockSize,
                          uint8_t normal, uint8_t tangent, uint8_t bitangent, uint8_t projectionMode = 0,
                          uint8_t orientation = 0, uint32_t u1 = 0, uint32_t v1 = 0, uint32_t d1 = 0,
                          uint8_t rotation = 0) {
  PCCPatch patch;
  patch.setU0(u0);
  patch.setV0(v0);
  patch.setSizeU0(sizeU0);
  patch.setSizeV0(sizeV0);
  patch.setLog2PatchPackingBlockSize(log2BlockSize);
  patch.setAxes(rotation, normal, tangent, bitangent, projectionMode);
  patch.setPatchOrientation(orientation);
  patch.setU1(u1);
  patch.setV1(v1);
  patch.setD1(d1);
  patch.setPatchSize2DXInPixel(static_cast<uint16_t>(sizeU0 << log2BlockSize));
  patch.setPatchSize2DYInPixel(static_cast<uint16_t>(sizeV0 << log2BlockSize));
  patch.allocOneLayerData();
  return patch;
}

// The patch with one PLR mode for all its blocks.
inline PCCPatch withPatchPlrMode(PCCPatch patch, uint8_t mode) {
  patch.getPlrLevel() = 1;
  patch.setPlrMode(mode);
  return patch;
}

// A raw-points patch of sizeU0 x sizeV0 blocks of 4 at block (u0, v0).
inline RawPointsPatch makeRawPatch(uint16_t u0, uint16_t v0, uint16_t sizeU0, uint16_t sizeV0, uint32_t points) {
  RawPointsPatch raw;
  raw.m_u0 = u0;
  raw.m_v0 = v0;
  raw.m_log2PatchPackingBlockSize = 2;
  raw.m_sizeU0 = sizeU0;
  raw.m_sizeV0 = sizeV0;
  raw.setNumberOfRawPoints(points);
  return raw;
}

// One frame of a group: the parameters every reconstruction reads, an atlas
// frame of the given size, and occupancy, geometry and attribute videos of
// that size (precision 1) with every sample 0.
struct ReconFrame {
  PCCSeqParams params;
  PCCPostProcessParams frameParams;
  PCCAtlasFrameContext atlas;
  PCCVideoOccupancy occupancy;
  GeometryVideoList geometry;
  PCCVideoGeometry auxGeometry;
  AttributeVideoList attributes;
  AttributeMapAbsoluteCoding absoluteCoding{};
  std::vector<PLRMode> plrModes;
  ReconPC recon;
  // What the frame's job record lends besides the parameters (null: the
  // object's own plan, stored pictures and scratch).
  const PCCFramePlan* plan = nullptr;
  const PCCFramePictures* pictures = nullptr;
  ReconPC::Scratch* scratch = nullptr;
  bool handOutOnly = false;
  // The record lent to the object while the tile steps run on their own
  // (reconstructGeometry), until the next frame.
  std::optional<ReconPC::FrameScope> scope;
  PCCPointSet points;
  uint32_t width;
  uint32_t height;

  ReconFrame(uint32_t frameWidth, uint32_t frameHeight, uint8_t mapCount = 1, uint8_t log2BlockSize = 2,
             PCCVideoColorFormat attributeFormat = COLOR_FORMAT_RGB444, uint8_t attributeBitDepth = 8)
      : width(frameWidth), height(frameHeight) {
    params.m_log2PatchPackingBlockSize = log2BlockSize;
    params.m_occupancyPrecision = 1;
    params.m_log2OccupancyPrecision = 0;
    params.m_absoluteD1 = mapCount == 1;
    params.m_surfaceThickness = 4;
    params.m_mapCount = mapCount;
    params.m_attributeCount = 1;
    params.m_attributeBitDepth = attributeBitDepth;
    params.m_geometry3dBitDepth = 10;
    atlas.setNumTilesInAtlasFrame(1);
    atlas.setAtlasFrameWidth(static_cast<uint16_t>(frameWidth));
    atlas.setAtlasFrameHeight(static_cast<uint16_t>(frameHeight));
    EXPECT_TRUE(occupancy.allocateFrames(1, frameWidth, frameHeight, COLOR_FORMAT_YUV400));
    geometry.push_back(std::make_unique<PCCVideoGeometry>());
    EXPECT_TRUE(geometry[0]->allocateFrames(mapCount, frameWidth, frameHeight, COLOR_FORMAT_YUV400));
    attributes.push_back(std::make_unique<PCCVideoAttribute>());
    EXPECT_TRUE(attributes[0]->allocateFrames(mapCount, frameWidth, frameHeight, attributeFormat));
    clearPictures();
  }

  void clearPictures() {
    std::fill_n(occupancy.getFrame(0).m_planes[0], size_t(width) * height, uint8_t(0));
    for (auto& video : geometry) {
      for (size_t f = 0; f < video->getNumFrames(); ++f) {
        std::fill_n(video->getFrame(f).m_planes[0], size_t(video->getWidth()) * video->getHeight(), uint16_t(0));
      }
    }
    for (auto& video : attributes) {
      for (size_t f = 0; f < video->getNumFrames(); ++f) {
        for (auto* plane : video->getFrame(f).m_planes) {
          std::fill_n(plane, size_t(video->getWidth()) * video->getHeight(), uint16_t(0));
        }
      }
    }
  }

  // Room for frameCount frames of every map in the single geometry and
  // attribute videos (depth and setColor then take the picture index).
  void allocateFrames(uint32_t frameCount) {
    const PCCVideoColorFormat format = attributes[0]->getColorFormat();
    EXPECT_TRUE(geometry[0]->allocateFrames(frameCount * params.m_mapCount, width, height, COLOR_FORMAT_YUV400));
    EXPECT_TRUE(attributes[0]->allocateFrames(frameCount * params.m_mapCount, width, height, format));
    clearPictures();
  }

  // Splits the frame into tiles side by side, each tileWidth wide.
  void splitColumns(const std::vector<uint16_t>& tileWidths) {
    atlas.setNumTilesInAtlasFrame(static_cast<uint16_t>(tileWidths.size()));
    uint16_t x = 0;
    for (size_t t = 0; t < tileWidths.size(); ++t) {
      PCCTileContext& tile = atlas.getTile(t);
      tile.setTileIndex(static_cast<uint16_t>(t));
      tile.setLeftTopXInFrame(x);
      tile.setLeftTopYInFrame(0);
      tile.setWidth(tileWidths[t]);
      tile.setHeight(static_cast<uint16_t>(height));
      x = static_cast<uint16_t>(x + tileWidths[t]);
    }
  }

  PCCTileContext& tile(size_t index = 0) { return atlas.getTile(index); }

  // Frame-coordinate samples; map is the picture index in a single stream.
  uint8_t& occ(uint32_t x, uint32_t y) { return occupancy.getFrame(0).m_planes[0][size_t(y) * width + x]; }
  uint16_t& depth(uint32_t map, uint32_t x, uint32_t y) {
    PCCVideoGeometry& video = params.m_multipleMapStreams ? *geometry[map] : *geometry[0];
    const size_t picture = params.m_multipleMapStreams ? 0 : map;
    return video.getFrame(picture).m_planes[0][size_t(y) * width + x];
  }
  void setColor(uint32_t map, uint32_t x, uint32_t y, uint16_t c0, uint16_t c1, uint16_t c2) {
    PCCVideoAttribute& video = params.m_multipleMapStreams ? *attributes[map] : *attributes[0];
    const size_t picture = params.m_multipleMapStreams ? 0 : map;
    const size_t i = size_t(y) * width + x;
    video.getFrame(picture).m_planes[0][i] = c0;
    video.getFrame(picture).m_planes[1][i] = c1;
    video.getFrame(picture).m_planes[2][i] = c2;
  }
  // Maps in separate streams: one single-picture video per map.
  void useSeparateStreams() {
    params.m_multipleMapStreams = true;
    const PCCVideoColorFormat format = attributes[0]->getColorFormat();
    geometry.clear();
    attributes.clear();
    for (uint32_t m = 0; m < params.m_mapCount; ++m) {
      geometry.push_back(std::make_unique<PCCVideoGeometry>());
      EXPECT_TRUE(geometry.back()->allocateFrames(1, width, height, COLOR_FORMAT_YUV400));
      attributes.push_back(std::make_unique<PCCVideoAttribute>());
      EXPECT_TRUE(attributes.back()->allocateFrames(1, width, height, format));
    }
    clearPictures();
  }
  void setPlrModes(const std::vector<PLRMode>& modes) {
    plrModes = modes;
    params.m_pPlrModes = plrModes.data();
    params.m_plrModeCount = plrModes.size();
  }

  // The frame's job record.
  ReconFrameJob job() {
    ReconFrameJob record;
    record.seqParams = &params;
    record.plan = plan;
    record.pictures = pictures;
    record.scratch = scratch;
    record.handOutOnly = handOutOnly;
    return record;
  }

  // The whole frame through the object; its result code.
  int32_t reconstruct() {
    scope.reset();
    frameParams.m_pSequenceParams = &params;
    return recon.reconstructFrame(job(), points, atlas, occupancy.getFrame(0), geometry, &auxGeometry, attributes,
                                  absoluteCoding, frameParams);
  }

  // Only the maps and the geometry of tile t, as the frame driver runs them,
  // with the job record lent until the next frame (the tile's colours may
  // follow).
  bool reconstructGeometry(size_t t = 0, uint32_t stripTop = 0) {
    scope.reset();
    scope.emplace(recon, job());
    recon.setInverse45Offset((1u << (params.m_geometry3dBitDepth - 1)) - 1);
    frameParams.m_pSequenceParams = &params;
    PCCTileContext& tileContext = tile(t);
    if (!ReconPC::tilePatchesFit(tileContext, params.m_log2PatchPackingBlockSize)) {
      return false;
    }
    const uint8_t threshold = frameParams.m_occupancySynthesisEnabled ? 0 : params.m_lossyOccupancyThreshold;
    if (!recon.buildOccupancyMap(tileContext, occupancy.getFrame(0), params.m_log2OccupancyPrecision, threshold,
                                 params.m_eomPatchEnabled)) {
      return false;
    }
    recon.buildBlockToPatchMap(tileContext, occupancy.getFrame(0), params.m_log2PatchPackingBlockSize,
                               params.m_log2OccupancyPrecision);
    points.setWithBoundaryPointTypes(frameParams.m_occupancySynthesisEnabled || frameParams.m_geometrySeiPresent ||
                                     frameParams.m_attributeSmoothingPresent);
    return recon.reconstructTileGeometry(points, tileContext, geometry, &auxGeometry, occupancy.getFrame(0),
                                         frameParams, stripTop);
  }
};

}  // namespace pcc::test
