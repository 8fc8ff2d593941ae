#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Bitstream/PCCHighLevelSyntax.h"
#include "Common/PCCAtlasFrameContext.h"
#include "Common/PCCDigests.h"
#include "Common/PCCGroupOfFrames.h"
#include "Common/PCCVideo.h"

namespace pcc {

// The object one group of frames is parsed into and decoded from: the syntax
// store, plus one atlas frame context per frame of the group and the decoded
// videos with the three flags that say which of them the group uses.
//
// Videos stay from one group to the next: the pointer lists only grow and the
// videos reuse their blocks, so a stream whose groups keep their sizes
// allocates its video memory once. Entries beyond the current group's counts
// are left as they are. Every video the group decodes, and only those, is
// sized at the picture size the parameter sets give it before anything is
// decoded, once the store is known to hold its sub-bitstream; the occupancy
// video is sized by its video decoder, at the size of the stream's sequence
// parameter set once that is found to be the frame at an occupancy
// precision. Sizing gives a video its frames, not their blocks: a frame takes
// its block when its picture is stored, so video memory follows the pictures
// the stream carries.
//
// Per group: clearHighLevelSyntax, parse, calculateAtlasFrmOrderCntVal for
// every tile layer in order, initAtlasFrameContexts and allocateVideos with the
// frame count, then decode the videos and build the tiles.
//
// Index accessors expect an index below the count sized for the current group
// (checked by debug assertions); past the lists they return no video (or an
// empty list) instead of reaching outside. Callers check indices that come
// from the stream first.
class PCCDecodingContext : public PCCHighLevelSyntax {
 public:
  using GeometryVideos = std::vector<std::unique_ptr<PCCVideoGeometry>>;
  using AttributeVideos = std::vector<std::unique_ptr<PCCVideoAttribute>>;

  // What allocateVideos made of a group.
  enum class VideoSizing {
    SIZED,
    // The group cannot be sized (see allocateVideos).
    NOT_SIZED,
    // A sub-bitstream the group decodes is missing: nothing is sized.
    SUB_BITSTREAM_MISSING,
  };

  // Video type keys of the group's main geometry and attribute videos, by
  // map and partition, with maps in separate streams or in one.
  static int32_t getGeometryVideoKey(bool multipleMapStreams, uint32_t mapIndex) {
    return multipleMapStreams ? VIDEO_GEOMETRY_D0 + static_cast<int32_t>(mapIndex) : VIDEO_GEOMETRY;
  }
  static int32_t getAttributeVideoKey(bool multipleMapStreams, uint32_t partitionIndex, uint32_t mapIndex) {
    return multipleMapStreams ? VIDEO_ATTRIBUTE_T0 + static_cast<int32_t>(partitionIndex + 64 * mapIndex)
                              : VIDEO_ATTRIBUTE + static_cast<int32_t>(partitionIndex);
  }

  PCCDecodingContext() = default;
  PCCDecodingContext(const PCCDecodingContext&) = delete;
  PCCDecodingContext& operator=(const PCCDecodingContext&) = delete;
  ~PCCDecodingContext() { releaseVideos(); }

  // Empties the syntax store's lists (see PCCHighLevelSyntax::clear); the
  // context's own members stay.
  void clearHighLevelSyntax() { clear(); }

  // The atlas sequence parameter set of a tile header, through its frame
  // parameter set; null when the store holds either set under no such id.
  const AtlasSequenceParameterSetRbsp* findAtlasSequenceParameterSet(const AtlasTileHeader& header) const;

  // Derives the atlas frame order count of layer index, where the previous
  // atlas frame is always the layer just before it in the list (layer 0 has
  // MSB 0, so every group starts again), stores the value and its MSB in the
  // layer and returns the value. Layers are processed in increasing order:
  // each call reads the MSB stored by the one before.
  //
  // The value is the frame index of the layer, so it fails, storing nothing,
  // when it is negative or names a frame at or past MAX_NUM_GOF; it fails as
  // well for an index outside the list, a layer whose parameter sets the store
  // does not hold, and an order count lsb of more than 16 bits.
  std::optional<int32_t> calculateAtlasFrmOrderCntVal(std::vector<AtlasTileLayerRbsp>& layers, size_t index);

  // Replaces the atlas frame contexts by count fresh ones, entry k with frame
  // index k. False, with nothing changed, above MAX_NUM_GOF.
  [[nodiscard]] bool initAtlasFrameContexts(uint32_t count);
  size_t getNumAtlasFrameContexts() const { return m_atlasFrameContexts.size(); }
  PCCAtlasFrameContext& getAtlasFrameContext(size_t index) {
    assert(index < m_atlasFrameContexts.size());
    return m_atlasFrameContexts[index];
  }

  // Sets the three flags from the active V3C parameter set and the atlas
  // sequence parameter set of tile layer 0, and sizes the videos the group
  // decodes for frameCount frames (PCCVideo::sizeFrames: frames without
  // blocks): the geometry videos and the videos of attribute 0 (every
  // partition and map stream; later attributes colour nothing and are
  // neither decoded nor sized) at the parameter set's frame size, with all
  // maps of a frame in one video unless the maps travel in separate streams;
  // the auxiliary geometry video and the auxiliary videos of attribute 0 at
  // the size the frame parameter set of tile layer 0 lays their strips out
  // in. Records the occupancy video's expected size.
  //
  // Before anything is sized, the store must hold a record of attribute
  // index 0 for every sub-bitstream the group decodes, the occupancy video's
  // included: otherwise SUB_BITSTREAM_MISSING, after the store's message for
  // the first key missing in the order the video stage asks for them
  // (attribute 0's videos partition by partition, the geometry videos, the
  // occupancy video). NOT_SIZED when a video's frames cannot be represented
  // (later videos are then not sized), and, with nothing sized, when the
  // auxiliary strips give no picture of 1 to 65535 samples a side, for more
  // than MAX_NUM_GOF frames, without a tile layer, its parameter sets or a
  // V3C parameter set, or for a parameter set without maps.
  [[nodiscard]] VideoSizing allocateVideos(uint32_t frameCount);
  // The size of the auxiliary videos of a tile layout: the row width by the
  // sum of the tiles' strip heights, both coded in units of 64 samples. False
  // when either is 0 or above 65535 samples.
  static bool getAuxiliaryVideoSize(const AtlasFrameTileInformation& afti, uint32_t& width, uint32_t& height);
  // What the occupancy sub-bitstream's pictures may measure: the frame at an
  // occupancy precision (set by allocateVideos).
  const ExpectedPictureSize& getOccupancyPictureSize() const { return m_occupancyPictureSize; }
  // What the auxiliary sub-bitstreams' pictures may measure: the frame, or
  // the strips of the tiles as the tile information lays them out (set by
  // allocateVideos, which sizes the auxiliary videos at the latter).
  const ExpectedPictureSize& getAuxiliaryPictureSize() const { return m_auxiliaryPictureSize; }
  // Whether a video type key is one of an auxiliary video.
  static bool isAuxiliaryVideoKey(int32_t key) { return key == VIDEO_GEOMETRY_RAW || key >= VIDEO_ATTRIBUTE_RAW; }
  // Frees every video and empties the video lists; the member videos stay, empty.
  void releaseVideos();

  PCCVideoOccupancy& getOccupancyVideo() { return m_occupancyVideo; }
  GeometryVideos& getGeometryVideos() { return m_geometryVideos; }
  // The video of the map when maps travel in separate streams, else the one
  // video that holds every map.
  PCCVideoGeometry* getGeometryVideo(size_t mapIndex) {
    const size_t entry = m_multipleMapStreamsFlag ? mapIndex : 0;
    assert(entry < m_geometryVideos.size());
    return entry < m_geometryVideos.size() ? m_geometryVideos[entry].get() : nullptr;
  }
  PCCVideoGeometry& getAuxGeometryVideo() { return m_auxGeometryVideo; }
  // The per-map list of an attribute partition. Lists of an earlier group may
  // outlive it: a caller whose group has no attribute builds its empty list
  // itself.
  AttributeVideos& getAttributeVideos(size_t attributeIndex, size_t partitionIndex) {
    const bool inside =
        attributeIndex < m_attributeVideos.size() && partitionIndex < m_attributeVideos[attributeIndex].size();
    assert(inside);
    if (!inside) {
      m_noAttributeVideos.clear();
      return m_noAttributeVideos;
    }
    return m_attributeVideos[attributeIndex][partitionIndex];
  }
  PCCVideoAttribute* getAttributeVideo(size_t attributeIndex, size_t partitionIndex, size_t mapIndex) {
    AttributeVideos& videos = getAttributeVideos(attributeIndex, partitionIndex);
    const size_t entry = m_multipleMapStreamsFlag ? mapIndex : 0;
    assert(entry < videos.size());
    return entry < videos.size() ? videos[entry].get() : nullptr;
  }
  PCCVideoAttribute* getAuxAttributeVideo(size_t attributeIndex, size_t partitionIndex) {
    const bool inside =
        attributeIndex < m_auxAttributeVideos.size() && partitionIndex < m_auxAttributeVideos[attributeIndex].size();
    assert(inside);
    return inside ? m_auxAttributeVideos[attributeIndex][partitionIndex].get() : nullptr;
  }
  // Attributes that have video lists (tests and diagnostics): at most 1.
  size_t getNumSizedAttributes() const { return m_attributeVideos.size(); }
  bool getAuxGeometryVideoFlag() const { return m_auxGeometryVideoFlag; }
  bool getAuxAttributeVideoFlag() const { return m_auxAttributeVideoFlag; }

  // ---- Digests and maintenance, off the decoding path --------------------

  // The three digests of the decoded atlas information hash over a byte
  // string; they read nothing of the context.
  std::vector<uint8_t> computeMd5(const uint8_t* data, size_t length) const { return pcc::computeMd5(data, length); }
  uint16_t computeCrc16(const uint8_t* data, size_t length) const { return pcc::computeCrc16(data, length); }
  uint32_t computeChecksum(const uint8_t* data, size_t length) const { return pcc::computeChecksum(data, length); }

  // Sizes the occupancy video alone: frameCount frames of width x height in
  // the one-plane format. The video's allocation result; false, with nothing
  // changed, for a negative argument.
  [[nodiscard]] bool allocateOccupancyVideo(int32_t frameCount, int32_t width, int32_t height);
  // Prints "Alloc One layer data for PLR \n", then gives every regular patch
  // of every tile of every atlas frame its one-layer PLR data (level 0, every
  // mode 0).
  void allocOneLayerData();

 private:
  // Every sub-bitstream the group decodes has its record (see allocateVideos).
  bool holdsSubBitstreams(uint32_t streams, uint32_t partitions);

  std::vector<PCCAtlasFrameContext> m_atlasFrameContexts;
  PCCVideoOccupancy m_occupancyVideo;
  GeometryVideos m_geometryVideos;
  PCCVideoGeometry m_auxGeometryVideo;
  // [attribute][partition][map stream]
  std::vector<std::vector<AttributeVideos>> m_attributeVideos;
  // [attribute][partition]
  std::vector<AttributeVideos> m_auxAttributeVideos;
  // Handed out for an attribute or partition past the lists; always empty.
  AttributeVideos m_noAttributeVideos;
  ExpectedPictureSize m_occupancyPictureSize;
  ExpectedPictureSize m_auxiliaryPictureSize;
  bool m_multipleMapStreamsFlag = false;
  bool m_auxGeometryVideoFlag = false;
  bool m_auxAttributeVideoFlag = false;
};

}  // namespace pcc
