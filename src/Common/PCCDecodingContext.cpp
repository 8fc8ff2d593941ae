/*
 * Derives the frame order of a group's tile layers and gives the group's videos their frame sizes
 * from the parameter sets. Both jobs go from a tile header to its frame parameter set and on to
 * the sequence parameter set, and fail if one they need is absent. allocateVideos sets the stream
 * flags first, because the sub-bitstream check picks its video keys by them, and it changes the
 * videos only after that check has passed. The flags and the two expected picture sizes stay in
 * the context for later accessor calls.
 */
#include "Common/PCCDecodingContext.h"

#include "Bitstream/PCCMessage.h"

namespace pcc {

namespace {

// The order count lsb is at most 16 bits wide.
constexpr uint32_t MAX_LOG2_MAX_ATLAS_FRAME_ORDER_CNT_LSB = 16;
// The auxiliary row width and strip heights are coded in units of 64 samples.
constexpr uint64_t AUX_TILE_UNIT = 64;

// Grows a list of owned videos to count entries, new entries null.
template <typename Video>
void growTo(std::vector<std::unique_ptr<Video>>& videos, size_t count) {
  // Never shrinks a list, so a count of 2 leaves a list of 4 with all its videos.
  if (videos.size() < count) {
    videos.resize(count);
  }
}

// An existing video is returned as it is, which is what lets the next group use its blocks again.
template <typename Video>
Video& createIfNull(std::unique_ptr<Video>& video) {
  if (!video) {
    video = std::make_unique<Video>();
  }
  return *video;
}

}  // namespace

const AtlasSequenceParameterSetRbsp* PCCDecodingContext::findAtlasSequenceParameterSet(
    const AtlasTileHeader& header) const {
  const AtlasFrameParameterSetRbsp* afps = getAtlasFrameParameterSet(header.getAtlasFrameParameterSetId());
  return afps != nullptr ? getAtlasSequenceParameterSet(afps->getAtlasSequenceParameterSetId()) : nullptr;
}

std::optional<int32_t> PCCDecodingContext::calculateAtlasFrmOrderCntVal(std::vector<AtlasTileLayerRbsp>& layers,
                                                                        size_t index) {
  if (index >= layers.size()) {
    return std::nullopt;
  }
  AtlasTileLayerRbsp& layer = layers[index];
  // Signed 64-bit values let the differences below be taken in either direction without wrapping.
  const int64_t lsb = layer.getHeader().getAtlasFrmOrderCntLsb();
  int64_t msb = 0;
  if (index > 0) {
    const AtlasSequenceParameterSetRbsp* asps = findAtlasSequenceParameterSet(layer.getHeader());
    // The width is bounded before it is used as a shift count, as a shift by 64 or more is
    // undefined. Layer 0 needs no parameter set here, its MSB being 0.
    if (asps == nullptr || asps->getLog2MaxAtlasFrameOrderCntLsb() > MAX_LOG2_MAX_ATLAS_FRAME_ORDER_CNT_LSB) {
      return std::nullopt;
    }
    const int64_t maxLsb = int64_t(1) << asps->getLog2MaxAtlasFrameOrderCntLsb();
    const AtlasTileLayerRbsp& previous = layers[index - 1];
    const int64_t prevMsb = previous.getAtlasFrmOrderCntMsb();
    const int64_t prevLsb = previous.getHeader().getAtlasFrmOrderCntLsb();
    msb = prevMsb;
    // A jump of half the lsb range or more is read as a wrap. With maxLsb 16, going from lsb 14
    // (MSB 0) to lsb 2 drops by 12, so the MSB becomes 16 and the value 18; going from lsb 1 (MSB
    // 16) to lsb 15 rises by 14, so the MSB returns to 0 and the value is 15. A difference of
    // exactly 8 counts as forward both ways, hence >= here and > in the other branch.
    if (lsb < prevLsb && prevLsb - lsb >= maxLsb / 2) {
      msb = prevMsb + maxLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxLsb / 2) {
      msb = prevMsb - maxLsb;
    }
  }
  // Stored values stay within (-2^16, MAX_NUM_GOF), so the next call's sum cannot overflow.
  const int64_t value = msb + lsb;
  if (value < 0 || value >= int64_t(MAX_NUM_GOF)) {
    return std::nullopt;
  }
  layer.setAtlasFrmOrderCntMsb(static_cast<int32_t>(msb));
  layer.setAtlasFrmOrderCntVal(static_cast<int32_t>(value));
  return static_cast<int32_t>(value);
}

bool PCCDecodingContext::initAtlasFrameContexts(uint32_t count) {
  if (count > MAX_NUM_GOF) {
    return false;
  }
  // Clearing first makes every entry a new object; resize alone would keep the state of contexts
  // left from an earlier group.
  m_atlasFrameContexts.clear();
  m_atlasFrameContexts.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    m_atlasFrameContexts[k].setFrameIndex(static_cast<uint16_t>(k));
  }
  return true;
}

PCCDecodingContext::VideoSizing PCCDecodingContext::allocateVideos(uint32_t frameCount) {
  const AtlasTileLayerRbsp* layer0 = getAtlasTileLayer(0);
  if (frameCount > MAX_NUM_GOF || layer0 == nullptr) {
    return VideoSizing::NOT_SIZED;
  }
  const AtlasFrameParameterSetRbsp* afps = getAtlasFrameParameterSet(layer0->getHeader().getAtlasFrameParameterSetId());
  const AtlasSequenceParameterSetRbsp* asps =
      afps != nullptr ? getAtlasSequenceParameterSet(afps->getAtlasSequenceParameterSetId()) : nullptr;
  // A missing frame or sequence parameter set leaves vps null as well, so the one test below
  // covers the whole chain and afps and asps can be dereferenced after it.
  const V3CParameterSet* vps = asps != nullptr ? getActiveVps() : nullptr;
  if (vps == nullptr || vps->getMapCount() == 0) {
    return VideoSizing::NOT_SIZED;
  }
  const uint32_t width = vps->getFrameWidth();
  const uint32_t height = vps->getFrameHeight();
  const uint32_t mapCount = vps->getMapCount();
  const bool aux = vps->getAuxiliaryVideoPresentFlag() && asps->getAuxiliaryVideoEnabledFlag();
  m_multipleMapStreamsFlag = vps->getMultipleMapStreamsPresentFlag() != 0;
  m_auxGeometryVideoFlag = aux && asps->getRawPatchEnabledFlag();
  // EOM patches alone turn on the auxiliary attribute videos but not the auxiliary geometry video.
  m_auxAttributeVideoFlag = aux && (asps->getRawPatchEnabledFlag() || asps->getEomPatchEnabledFlag());
  m_occupancyPictureSize = ExpectedPictureSize{width, height, true};

  // One stream per map, or one stream that carries every map of every frame.
  const uint32_t streams = m_multipleMapStreamsFlag ? mapCount : 1;
  // With 2 maps and 32 frames, a shared stream holds 64 pictures, while separate streams give two
  // videos of 32 each.
  const auto framesPerVideo =
      static_cast<uint32_t>(picturesPerMapVideo(m_multipleMapStreamsFlag, mapCount, frameCount));
  // The auxiliary videos hold the strips of the tiles, one row width wide and
  // stacked in tile order, as the frame parameter set of tile layer 0 lays
  // them out; their pictures may also have the frame's size, which leaves
  // room below and beside the strips.
  uint32_t auxWidth = 0;
  uint32_t auxHeight = 0;
  // The tile layout is examined only when an auxiliary video is in use, so a group without one is
  // not refused for having no strips.
  if ((m_auxGeometryVideoFlag || m_auxAttributeVideoFlag) &&
      !getAuxiliaryVideoSize(afps->getAtlasFrameTileInformation(), auxWidth, auxHeight)) {
    return VideoSizing::NOT_SIZED;
  }
  m_auxiliaryPictureSize = ExpectedPictureSize{width, height, false, auxWidth, auxHeight};
  // Only attribute 0 colours points, so only its videos are decoded and sized.
  const AttributeInformation& attributes = vps->getAttributeInformation();
  // The syntax codes the partition count minus 1, so 0 is free to mean that the group has no
  // attribute.
  const uint32_t partitions =
      attributes.getAttributeCount() > 0 ? uint32_t(attributes.getAttributeDimensionPartitionsMinus1(0)) + 1 : 0;
  // On failure the flags and expected sizes already describe this group, while the videos are
  // still as the group before left them.
  if (!holdsSubBitstreams(streams, partitions)) {
    return VideoSizing::SUB_BITSTREAM_MISSING;
  }

  growTo(m_geometryVideos, streams);
  for (uint32_t i = 0; i < streams; ++i) {
    if (!createIfNull(m_geometryVideos[i]).sizeFrames(framesPerVideo, width, height, COLOR_FORMAT_YUV400)) {
      return VideoSizing::NOT_SIZED;
    }
  }
  // The auxiliary videos hold one picture per frame whatever the map count, hence frameCount and
  // not framesPerVideo.
  if (m_auxGeometryVideoFlag &&
      !m_auxGeometryVideo.sizeFrames(frameCount, auxWidth, auxHeight, COLOR_FORMAT_YUV400)) {
    return VideoSizing::NOT_SIZED;
  }
  // This also skips the auxiliary attribute videos, so their flag can be true while no such video
  // has been sized.
  if (partitions == 0) {
    return VideoSizing::SIZED;
  }
  if (m_attributeVideos.empty()) {
    m_attributeVideos.resize(1);
  }
  // The guard matters: an unconditional resize to fewer partitions would destroy the videos of the
  // others.
  if (m_attributeVideos[0].size() < partitions) {
    m_attributeVideos[0].resize(partitions);
  }
  for (size_t j = 0; j < partitions; ++j) {
    AttributeVideos& maps = m_attributeVideos[0][j];
    growTo(maps, streams);
    for (uint32_t k = 0; k < streams; ++k) {
      if (!createIfNull(maps[k]).sizeFrames(framesPerVideo, width, height, COLOR_FORMAT_YUV444)) {
        return VideoSizing::NOT_SIZED;
      }
    }
  }
  if (m_auxAttributeVideoFlag) {
    if (m_auxAttributeVideos.empty()) {
      m_auxAttributeVideos.resize(1);
    }
    growTo(m_auxAttributeVideos[0], partitions);
    for (size_t j = 0; j < partitions; ++j) {
      if (!createIfNull(m_auxAttributeVideos[0][j]).sizeFrames(frameCount, auxWidth, auxHeight,
                                                               COLOR_FORMAT_YUV444)) {
        return VideoSizing::NOT_SIZED;
      }
    }
  }
  return VideoSizing::SIZED;
}

// Stops at the first missing record, so a failed group gives one message. The flags must already
// be those of the current group.
bool PCCDecodingContext::holdsSubBitstreams(uint32_t streams, uint32_t partitions) {
  // Each lookup is one step of the store's index and prints the store's
  // message for a key without a record.
  for (uint32_t p = 0; p < partitions; ++p) {
    for (uint32_t m = 0; m < streams; ++m) {
      // For partition 1 and map 2 the key is VIDEO_ATTRIBUTE_T0 + 129 with separate streams; with
      // a shared stream m is only 0 and the key is VIDEO_ATTRIBUTE + 1.
      if (getVideoBitstream(getAttributeVideoKey(m_multipleMapStreamsFlag, p, m)) == nullptr) {
        return false;
      }
    }
    if (m_auxAttributeVideoFlag && getVideoBitstream(VIDEO_ATTRIBUTE_RAW + static_cast<int32_t>(p)) == nullptr) {
      return false;
    }
  }
  for (uint32_t m = 0; m < streams; ++m) {
    if (getVideoBitstream(getGeometryVideoKey(m_multipleMapStreamsFlag, m)) == nullptr) {
      return false;
    }
  }
  if (m_auxGeometryVideoFlag && getVideoBitstream(VIDEO_GEOMETRY_RAW) == nullptr) {
    return false;
  }
  return getVideoBitstream(VIDEO_OCCUPANCY) != nullptr;
}

bool PCCDecodingContext::getAuxiliaryVideoSize(const AtlasFrameTileInformation& afti, uint32_t& width,
                                               uint32_t& height) {
  // Widened before the multiplication, so a large coded width cannot wrap into the accepted range.
  const uint64_t rowWidth = uint64_t(afti.getAuxiliaryVideoTileRowWidth()) * AUX_TILE_UNIT;
  const uint32_t tiles = afti.getSingleTileInAtlasFrameFlag() ? 1 : afti.getNumTilesInAtlasFrame();
  uint64_t rows = 0;
  // Leaving the loop once the limit is passed bounds both the sum and the time spent on a large
  // tile count. Strip heights 2 and 3 give 320 rows.
  for (uint32_t i = 0; i < tiles && rows <= PCCVideoGeometry::MAX_FRAME_SIDE; ++i) {
    rows += uint64_t(afti.getAuxiliaryVideoTileRowHeight(i)) * AUX_TILE_UNIT;
  }
  // The limits make the casts below lossless, and the outputs are written only on success.
  if (rowWidth == 0 || rowWidth > PCCVideoGeometry::MAX_FRAME_SIDE || rows == 0 ||
      rows > PCCVideoGeometry::MAX_FRAME_SIDE) {
    return false;
  }
  width = static_cast<uint32_t>(rowWidth);
  height = static_cast<uint32_t>(rows);
  return true;
}

void PCCDecodingContext::releaseVideos() {
  // The two member videos can only be emptied, whereas clearing a list destroys the videos it
  // owns.
  m_occupancyVideo.freeFrames();
  m_geometryVideos.clear();
  m_auxGeometryVideo.freeFrames();
  m_attributeVideos.clear();
  m_auxAttributeVideos.clear();
}

// ---- Digests and maintenance, off the decoding path ------------------------

bool PCCDecodingContext::allocateOccupancyVideo(int32_t frameCount, int32_t width, int32_t height) {
  // Tested before the casts, which would turn -1 into 4294967295.
  if (frameCount < 0 || width < 0 || height < 0) {
    return false;
  }
  return m_occupancyVideo.allocateFrames(uint32_t(frameCount), uint32_t(width), uint32_t(height),
                                         COLOR_FORMAT_YUV400);
}

void PCCDecodingContext::allocOneLayerData() {
  printStdout("Alloc One layer data for PLR \n");
  for (PCCAtlasFrameContext& frame : m_atlasFrameContexts) {
    for (size_t t = 0; t < frame.getNumTilesInAtlasFrame(); ++t) {
      frame.getTile(t).allocOneLayerData();
    }
  }
}

}  // namespace pcc
