/*
 * Checks how a decoding context prepares a group of atlas frames: it derives the frame order
 * counts, creates the frame contexts and sizes the videos before their pictures are decoded. Most
 * tests describe a group with AtlasDesc and VpsDesc, let fillGroup put the matching parameter
 * sets, tile layers and video records into a context, then call allocateVideos and inspect its
 * result and the video lists. A context can take one group after another: clearHighLevelSyntax
 * drops the syntax and the records between them, while the videos stay until releaseVideos. A
 * sized video has frames without sample blocks, which allocateFrame supplies later.
 */
#include "Common/PCCDecodingContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "AtlasWriter.h"

namespace pcc {
namespace {

// allocateVideos has one success, SIZED. SUB_BITSTREAM_MISSING means that a video the group
// decodes has no record in the store; NOT_SIZED covers the other failures, such as unusable
// parameter sets or a frame too large.
constexpr auto SIZED = PCCDecodingContext::VideoSizing::SIZED;
constexpr auto NOT_SIZED = PCCDecodingContext::VideoSizing::NOT_SIZED;
constexpr auto SUB_BITSTREAM_MISSING = PCCDecodingContext::VideoSizing::SUB_BITSTREAM_MISSING;

// The atlas side of a group. An auxiliary video is decoded only if auxiliaryVideo is set both here
// and in VpsDesc and raw or EOM patches are enabled as well.
struct AtlasDesc {
  // With 4 bits the lsb runs from 0 to 15 and wraps at 16.
  uint8_t log2MaxAfocLsb = 4;
  bool rawPatches = false;
  bool eomPatches = false;
  bool auxiliaryVideo = false;
  // The strips of the auxiliary videos, in units of 64 samples: 128 x 192.
  uint32_t auxRowWidth = 2;
  std::vector<uint16_t> auxRowHeights{3};
};

// The video side of a group. With multipleMapStreams each map has its own video; without it, all
// maps share one video that holds mapCount pictures per frame.
struct VpsDesc {
  uint16_t width = 64;
  uint16_t height = 32;
  uint8_t mapCount = 1;
  bool multipleMapStreams = false;
  bool auxiliaryVideo = false;
  // An empty list means a group without attributes. Entries must be at least 1, because fillGroup
  // stores each one minus 1 in an unsigned byte.
  std::vector<uint8_t> partitions{};  // per attribute
};

// Every video type key a group of the parameter set could ask for (attribute
// 0 only), whether its layout uses the key or not.
std::vector<int32_t> everyVideoKey(const VpsDesc& vps) {
  // Keys of both map layouts are listed, VIDEO_GEOMETRY for a shared stream and VIDEO_GEOMETRY_D0
  // onwards for separate ones, so a test can take away a key its layout does not use and expect no
  // failure.
  std::vector<int32_t> keys{VIDEO_OCCUPANCY, VIDEO_GEOMETRY, VIDEO_GEOMETRY_RAW};
  for (int32_t m = 0; m < vps.mapCount; ++m) {
    keys.push_back(VIDEO_GEOMETRY_D0 + m);
  }
  const int32_t partitions = vps.partitions.empty() ? 0 : vps.partitions[0];
  for (int32_t p = 0; p < partitions; ++p) {
    keys.push_back(VIDEO_ATTRIBUTE + p);
    keys.push_back(VIDEO_ATTRIBUTE_RAW + p);
    for (int32_t m = 0; m < vps.mapCount; ++m) {
      // Maps are 64 keys apart and partitions one apart: partition 3 of map 2 is
      // VIDEO_ATTRIBUTE_T0 + 3 + 128.
      keys.push_back(VIDEO_ATTRIBUTE_T0 + p + 64 * m);
    }
  }
  return keys;
}

// Puts the parameter sets of a group into the context, one tile layer per
// lsb and a video record of every key but those left out, as the reader
// would leave them.
void fillGroup(PCCDecodingContext& context, const AtlasDesc& atlasDesc, const VpsDesc& vpsDesc,
               const std::vector<uint16_t>& lsbs, const std::vector<int32_t>& withoutKeys = {}) {
  // The store keeps the pointer it is given and does not copy the byte, so the byte has to outlive
  // this function; hence static.
  static uint8_t videoByte = 0;
  for (int32_t key : everyVideoKey(vpsDesc)) {
    if (std::find(withoutKeys.begin(), withoutKeys.end(), key) == withoutKeys.end()) {
      context.addVideoBitstream(key, &videoByte, 1);
    }
  }
  test::AtlasWriter atlas;
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(vpsDesc.width, vpsDesc.height);
  asps.setLog2MaxAtlasFrameOrderCntLsb(atlasDesc.log2MaxAfocLsb);
  asps.setRawPatchEnabledFlag(atlasDesc.rawPatches);
  asps.setEomPatchEnabledFlag(atlasDesc.eomPatches);
  asps.setEomFixBitCount(atlasDesc.eomPatches ? 2 : 0);
  asps.setAuxiliaryVideoEnabledFlag(atlasDesc.auxiliaryVideo);
  atlas.asps(asps);
  atlas.afps(atlas.makeAfps({.tiles = {.auxiliaryVideoTileRowWidth = atlasDesc.auxRowWidth,
                                       .auxiliaryVideoTileRowHeights = atlasDesc.auxRowHeights}}));
  atlas.copyParameterSetsTo(context);
  for (uint16_t lsb : lsbs) {
    // Read before addAtlasTileLayer appends, so the first layer gets index 0, and a second call on
    // the same context would go on from the layers already there.
    const auto index = static_cast<uint32_t>(context.getAtlasTileLayerList().size());
    context.addAtlasTileLayer() = atlas.makeTileLayer({.afocLsb = lsb}, index);
  }

  V3CParameterSet& vps = context.addVps();
  vps.setFrameWidth(vpsDesc.width);
  vps.setFrameHeight(vpsDesc.height);
  vps.setMapCount(vpsDesc.mapCount);
  vps.setMultipleMapStreamsPresentFlag(vpsDesc.multipleMapStreams);
  // Occupancy and geometry are present in every group; the descriptor decides only about the
  // auxiliary and attribute videos.
  uint8_t present = VpsAtlasEntry::OCCUPANCY_VIDEO_PRESENT | VpsAtlasEntry::GEOMETRY_VIDEO_PRESENT;
  if (vpsDesc.auxiliaryVideo) present |= VpsAtlasEntry::AUXILIARY_VIDEO_PRESENT;
  if (!vpsDesc.partitions.empty()) present |= VpsAtlasEntry::ATTRIBUTE_VIDEO_PRESENT;
  vps.setVideoPresentFlags(present);
  AttributeInformation& attributes = vps.getAttributeInformation();
  // The count has to be set before allocate, which makes the entries that getAttribute then
  // reaches.
  attributes.setAttributeCount(static_cast<uint32_t>(vpsDesc.partitions.size()));
  attributes.allocate();
  for (uint32_t i = 0; i < vpsDesc.partitions.size(); ++i) {
    // Partitions {3, 1} are stored as 2 and 0.
    attributes.getAttribute(i).setAttributeDimensionPartitionsMinus1(static_cast<uint8_t>(vpsDesc.partitions[i] - 1));
  }
}

// ---- Atlas frame order counts ------------------------------------------------

struct AfocCase {
  const char* name;
  uint8_t log2MaxLsb;
  std::vector<uint16_t> lsbs;
  // One entry per lsb; nullopt marks a layer whose count must be refused.
  std::vector<std::optional<int32_t>> expected;
};

TEST(PCCDecodingContext, AtlasFrameOrderCounts) {
  // A value is msb + lsb, with the msb taken over from the layer before. A drop of at least half
  // the lsb range moves it one range up, and a rise of more than half moves it one range down.
  // With 4 bits, 14, 0, 6, 13, 2 gives 14, then 16 + 0, 16 + 6, 16 + 13, and 32 + 2 = 34. The
  // result must lie within 0 to 63: 2 followed by 15 would give -16 + 15 = -1, and with 6 bits 63
  // followed by 0 would give 64, so both are refused.
  const AfocCase cases[] = {
      {"lsb wraps", 4, {14, 15, 0, 1}, {14, 15, 16, 17}},
      {"first layer keeps its lsb as frame index", 4, {5}, {5}},
      {"several layers per frame", 4, {3, 3, 4, 4}, {3, 3, 4, 4}},
      {"exactly half going up keeps the msb", 4, {0, 8}, {0, 8}},
      {"exactly half going down wraps", 4, {8, 0}, {8, 16}},
      {"each layer builds on the msb stored before", 4, {14, 0, 6, 13, 2}, {14, 16, 22, 29, 34}},
      {"a frame before the group fails", 4, {2, 15}, {2, std::nullopt}},
      {"the last frame of a group and one past it", 6, {60, 63, 0}, {60, 63, std::nullopt}},
      {"a first layer past the group fails", 8, {64}, {std::nullopt}},
      {"16-bit lsb going up", 16, {10, 20}, {10, 20}},
      {"16-bit lsb going down past 0", 16, {0, 65535}, {0, std::nullopt}},
  };
  for (const AfocCase& c : cases) {
    SCOPED_TRACE(c.name);
    PCCDecodingContext context;
    fillGroup(context, {.log2MaxAfocLsb = c.log2MaxLsb}, {}, c.lsbs);
    std::vector<AtlasTileLayerRbsp>& layers = context.getAtlasTileLayerList();
    // The layers have to be taken in ascending order, since each call uses the msb that the call
    // before it stored in the list.
    for (size_t i = 0; i < c.lsbs.size(); ++i) {
      const std::optional<int32_t> value = context.calculateAtlasFrmOrderCntVal(layers, i);
      EXPECT_EQ(value, c.expected[i]) << "layer " << i;
      if (value) {
        EXPECT_EQ(layers[i].getAtlasFrmOrderCntVal(), *value);
        // The msb is stored as a full amount, not as a number of wraps: after one wrap of a 4-bit
        // lsb it is 16, not 1.
        EXPECT_EQ(layers[i].getAtlasFrmOrderCntMsb(), *value - c.lsbs[i]);
      } else {
        // A refused layer has neither field written, so both still hold their initial 0.
        EXPECT_EQ(layers[i].getAtlasFrmOrderCntVal(), 0);
        EXPECT_EQ(layers[i].getAtlasFrmOrderCntMsb(), 0);
      }
    }
  }
}

TEST(PCCDecodingContext, AtlasFrameOrderCountWithoutItsParameterSetsFails) {
  PCCDecodingContext context;
  fillGroup(context, {}, {}, {3, 4, 5});
  std::vector<AtlasTileLayerRbsp>& layers = context.getAtlasTileLayerList();
  // No parameter set has the id 7, so the first two layers refer to nothing.
  layers[0].getHeader().setAtlasFrameParameterSetId(7);
  layers[1].getHeader().setAtlasFrameParameterSetId(7);
  // The first layer needs no parameter set: its lsb is its value.
  EXPECT_EQ(context.calculateAtlasFrmOrderCntVal(layers, 0), 3);
  // A later layer needs the lsb width to detect a wrap, and the width is reached through its own
  // parameter set id.
  EXPECT_EQ(context.calculateAtlasFrmOrderCntVal(layers, 1), std::nullopt);
  // Index 3 is one past the last of the three layers.
  EXPECT_EQ(context.calculateAtlasFrmOrderCntVal(layers, 3), std::nullopt);
  // An lsb wider than 16 bits cannot be shifted in.
  context.getAtlasSequenceParameterSet(0)->setLog2MaxAtlasFrameOrderCntLsb(32);
  EXPECT_EQ(context.calculateAtlasFrmOrderCntVal(layers, 2), std::nullopt);
  context.getAtlasSequenceParameterSet(0)->setLog2MaxAtlasFrameOrderCntLsb(16);
  // The refusal of layer 1 does not block layer 2. Its msb is still 0 and its lsb is 4, so going
  // up to 5 gives 0 + 5.
  EXPECT_EQ(context.calculateAtlasFrmOrderCntVal(layers, 2), 5);
}

TEST(PCCDecodingContext, AtlasFrameContextsPerGroup) {
  PCCDecodingContext context;
  ASSERT_TRUE(context.initAtlasFrameContexts(3));
  ASSERT_EQ(context.getNumAtlasFrameContexts(), 3u);
  for (uint16_t k = 0; k < 3; ++k) {
    EXPECT_EQ(context.getAtlasFrameContext(k).getFrameIndex(), k);
  }
  // The tile count serves as a mark: it shows below whether a call kept this context or made a new
  // one.
  context.getAtlasFrameContext(2).setNumTilesInAtlasFrame(2);
  // A request past the limit is refused before anything changes, so all three contexts and the
  // mark survive.
  EXPECT_FALSE(context.initAtlasFrameContexts(MAX_NUM_GOF + 1));
  EXPECT_EQ(context.getNumAtlasFrameContexts(), 3u);
  EXPECT_EQ(context.getAtlasFrameContext(2).getNumTilesInAtlasFrame(), 2);

  ASSERT_TRUE(context.initAtlasFrameContexts(MAX_NUM_GOF));
  EXPECT_EQ(context.getNumAtlasFrameContexts(), 64u);
  // A successful call starts every context afresh, even those whose index existed before; the mark
  // is gone.
  EXPECT_EQ(context.getAtlasFrameContext(2).getNumTilesInAtlasFrame(), 0);
  EXPECT_EQ(context.getAtlasFrameContext(63).getFrameIndex(), 63);
  // Zero frames is a valid request and empties the list.
  ASSERT_TRUE(context.initAtlasFrameContexts(0));
  EXPECT_EQ(context.getNumAtlasFrameContexts(), 0u);
}

// ---- Videos ------------------------------------------------------------------

// A sized video whose frames wait for their pictures: none has a block.
template <typename T, size_t Planes>
void expectNoBlocks(const PCCVideo<T, Planes>& video) {
  // A video with no frames at all would pass as well, so the callers check the number of frames
  // first.
  EXPECT_EQ(video.getNumFrameBuffers(), 0u);
  for (size_t i = 0; i < video.getNumFrames(); ++i) {
    EXPECT_EQ(video.getFrame(i).m_planes[0], nullptr) << "frame " << i;
  }
}

struct VideoCase {
  const char* name;
  AtlasDesc atlas;
  VpsDesc vps;
  uint32_t frameCount;
  // The number of geometry videos, and also of videos per partition of attribute 0: one per map
  // with separate streams, otherwise one.
  size_t streams;
  // frameCount times mapCount when the maps share a stream, as in 4 x 2 = 8, and frameCount alone
  // when they are separate.
  uint32_t framesPerVideo;
  // Raw points need both a geometry and an attribute auxiliary video, EOM points only the
  // attribute one.
  bool auxGeometry;
  bool auxAttribute;
};

// Every video the group decodes is sized before it is decoded, and only
// those: the geometry videos and attribute 0's (every partition and map
// stream) at the frame, the auxiliary videos of raw and EOM points at their
// strips' layout. Later attributes colour nothing, so nothing is sized for
// them. The occupancy video is sized by its decoder, at the frame at an
// occupancy precision.
TEST(PCCDecodingContext, VideosSizedForTheGroup) {
  // The last three rows each lack one condition for auxiliary videos: the presence flag of the V3C
  // parameter set, the enable flag of the atlas sequence, or patches that would use them.
  // Partitions {1, 4} show that only the first number counts, since attribute 1 is not sized.
  const VideoCase cases[] = {
      {"one map", {}, {.partitions = {1}}, 4, 1, 4, false, false},
      {"two maps in one stream", {}, {.mapCount = 2, .partitions = {1}}, 4, 1, 8, false, false},
      {"two maps in separate streams", {}, {.mapCount = 2, .multipleMapStreams = true, .partitions = {1}}, 4, 2, 4,
       false, false},
      {"partitions of several attributes", {}, {.mapCount = 2, .multipleMapStreams = true, .partitions = {3, 1}}, 5,
       2, 5, false, false},
      {"a second attribute of more partitions", {}, {.partitions = {1, 4}}, 2, 1, 2, false, false},
      {"no attribute", {}, {.mapCount = 3}, 2, 1, 6, false, false},
      {"auxiliary raw points", {.rawPatches = true, .auxiliaryVideo = true},
       {.auxiliaryVideo = true, .partitions = {1}}, 4, 1, 4, true, true},
      {"auxiliary EOM points only", {.eomPatches = true, .auxiliaryVideo = true},
       {.auxiliaryVideo = true, .partitions = {2, 3}}, 4, 1, 4, false, true},
      {"auxiliary video enabled but not present", {.rawPatches = true, .eomPatches = true, .auxiliaryVideo = true},
       {.partitions = {1}}, 4, 1, 4, false, false},
      {"auxiliary video present but not enabled", {.rawPatches = true, .eomPatches = true},
       {.auxiliaryVideo = true, .partitions = {1}}, 4, 1, 4, false, false},
      {"auxiliary video without raw or EOM patches", {.auxiliaryVideo = true},
       {.auxiliaryVideo = true, .partitions = {1}}, 4, 1, 4, false, false},
  };
  for (const VideoCase& c : cases) {
    SCOPED_TRACE(c.name);
    PCCDecodingContext context;
    fillGroup(context, c.atlas, c.vps, {0});
    // A single tile layer is enough here, because the number of frames comes from the argument and
    // not from the layers.
    ASSERT_EQ(SIZED, context.allocateVideos(c.frameCount));
    EXPECT_EQ(context.getAuxGeometryVideoFlag(), c.auxGeometry);
    EXPECT_EQ(context.getAuxAttributeVideoFlag(), c.auxAttribute);

    // The size is asserted, not just expected, because the loop below indexes the list.
    ASSERT_EQ(context.getGeometryVideos().size(), c.streams);
    for (size_t k = 0; k < c.streams; ++k) {
      PCCVideoGeometry* video = context.getGeometryVideo(k);
      ASSERT_NE(video, nullptr);
      EXPECT_EQ(video, context.getGeometryVideos()[k].get());
      EXPECT_EQ(video->getNumFrames(), c.framesPerVideo);
      EXPECT_EQ(video->getWidth(), c.vps.width);
      EXPECT_EQ(video->getHeight(), c.vps.height);
      EXPECT_EQ(video->getColorFormat(), COLOR_FORMAT_YUV400);
      expectNoBlocks(*video);
    }
    // Stays at 1 for groups with two attributes as well, since attribute 0 is the only one sized.
    EXPECT_EQ(context.getNumSizedAttributes(), c.vps.partitions.empty() ? 0u : 1u);
    const size_t partitions = c.vps.partitions.empty() ? 0 : c.vps.partitions[0];
    for (size_t j = 0; j < partitions; ++j) {
      ASSERT_EQ(context.getAttributeVideos(0, j).size(), c.streams) << j;
      for (size_t k = 0; k < c.streams; ++k) {
        PCCVideoAttribute* video = context.getAttributeVideo(0, j, k);
        ASSERT_NE(video, nullptr);
        EXPECT_EQ(video->getNumFrames(), c.framesPerVideo);
        EXPECT_EQ(video->getWidth(), c.vps.width);
        EXPECT_EQ(video->getHeight(), c.vps.height);
        // Attributes carry three planes of full size, whereas geometry has just one.
        EXPECT_EQ(video->getColorFormat(), COLOR_FORMAT_YUV444);
        expectNoBlocks(*video);
      }
      if (c.auxAttribute) {
        // One picture per frame, at the strips' layout.
        PCCVideoAttribute* aux = context.getAuxAttributeVideo(0, j);
        ASSERT_NE(aux, nullptr);
        EXPECT_EQ(aux->getNumFrames(), c.frameCount);
        EXPECT_EQ(aux->getWidth(), 128u);
        EXPECT_EQ(aux->getHeight(), 192u);
        EXPECT_EQ(aux->getColorFormat(), COLOR_FORMAT_YUV444);
        expectNoBlocks(*aux);
      }
    }
    const PCCVideoGeometry& auxGeometry = context.getAuxGeometryVideo();
    // The auxiliary geometry video is returned by reference, so there is no null to test for when
    // the group does not decode one; it has zero frames instead.
    EXPECT_EQ(auxGeometry.getNumFrames(), c.auxGeometry ? c.frameCount : 0u);
    if (c.auxGeometry) {
      EXPECT_EQ(auxGeometry.getWidth(), 128u);
      EXPECT_EQ(auxGeometry.getHeight(), 192u);
      expectNoBlocks(auxGeometry);
    }
    // The occupancy video is left to its decoder, with the frame it covers.
    EXPECT_EQ(context.getOccupancyVideo().getNumFrames(), 0u);
    const ExpectedPictureSize& occupancy = context.getOccupancyPictureSize();
    EXPECT_EQ(occupancy.width, c.vps.width);
    EXPECT_EQ(occupancy.height, c.vps.height);
    EXPECT_TRUE(occupancy.atOccupancyPrecision);
  }
}

TEST(PCCDecodingContext, SelectingAccessorsFollowTheSeparateStreamsFlag) {
  PCCDecodingContext context;
  fillGroup(context, {}, {.mapCount = 2, .multipleMapStreams = true, .partitions = {1}}, {0});
  ASSERT_EQ(SIZED, context.allocateVideos(2));
  EXPECT_EQ(context.getGeometryVideo(1), context.getGeometryVideos()[1].get());
  // With separate streams every map must have a video of its own, or decoding one map would
  // overwrite the other.
  EXPECT_NE(context.getGeometryVideo(1), context.getGeometryVideo(0));
  EXPECT_EQ(context.getAttributeVideo(0, 0, 1), context.getAttributeVideos(0, 0)[1].get());

  // The old syntax has to go before the second group is filled in, or its parameter sets, layers
  // and records would still be in the context.
  context.clearHighLevelSyntax();
  fillGroup(context, {}, {.mapCount = 2, .partitions = {1}}, {0});
  ASSERT_EQ(SIZED, context.allocateVideos(2));
  // With a shared stream the map index is ignored, even when it is past the map count, as 5 is.
  // Map 1 must not reach the second video that the earlier group left in the list.
  for (size_t map : {0, 1, 5}) {
    EXPECT_EQ(context.getGeometryVideo(map), context.getGeometryVideos()[0].get());
    EXPECT_EQ(context.getAttributeVideo(0, 0, map), context.getAttributeVideos(0, 0)[0].get());
  }
}

TEST(PCCDecodingContext, VideosOfAnEarlierGroupStay) {
  PCCDecodingContext context;
  fillGroup(context, {}, {.mapCount = 2, .multipleMapStreams = true, .partitions = {3, 1}}, {0});
  ASSERT_EQ(SIZED, context.allocateVideos(4));
  // Partition 2, map 1 is a video the next group has no use for. Its address is kept to show later
  // that it was not created again.
  PCCVideoAttribute* third = context.getAttributeVideo(0, 2, 1);
  PCCVideoGeometry* geometry0 = context.getGeometryVideo(0);
  // Frame 0 gets a real block here, and its address is noted so that reuse of the memory can be
  // recognised.
  ASSERT_TRUE(geometry0->allocateFrame(0));
  const uint16_t* plane0 = geometry0->getFrame(0).m_planes[0];

  context.clearHighLevelSyntax();
  // This group has one map and two partitions, so it needs fewer videos, but at the same 64 x 32
  // frame size.
  fillGroup(context, {}, {.mapCount = 1, .partitions = {2}}, {0});
  ASSERT_EQ(SIZED, context.allocateVideos(4));
  // Only grown, never shrunk: the third partition's videos are untouched.
  EXPECT_EQ(context.getAttributeVideos(0, 2)[1].get(), third);
  EXPECT_EQ(third->getNumFrames(), 4u);
  // The list still holds two videos though this group uses one, so its length does not tell how
  // many streams the current group has.
  EXPECT_EQ(context.getGeometryVideos().size(), 2u);
  EXPECT_EQ(context.getGeometryVideos()[1]->getNumFrames(), 4u);
  // Same frame size: the frame waits for its picture again, and then takes
  // the block it had.
  EXPECT_EQ(context.getGeometryVideo(1), geometry0);
  // Sizing takes the blocks away from the frames even when nothing about the size changed, so
  // allocateFrame must be called again before samples are written.
  EXPECT_EQ(geometry0->getFrame(0).m_planes[0], nullptr);
  ASSERT_TRUE(geometry0->allocateFrame(0));
  EXPECT_EQ(geometry0->getFrame(0).m_planes[0], plane0);
}

struct MissingCase {
  const char* name;
  AtlasDesc atlas;
  VpsDesc vps;
  std::vector<int32_t> withoutKeys;
  // A value of -1 marks a case whose absent keys are not needed, so that sizing must succeed.
  int32_t reportedKey;  // the first missing key in the order the video stage asks
};

// A group that decodes a video whose sub-bitstream the store lacks sizes
// nothing, and says which key is missing: the first one the video stage would
// have asked for (attribute 0's videos, the geometry videos, the occupancy
// video). Keys of videos the group does not decode may be missing.
TEST(PCCDecodingContext, AMissingSubBitstreamSizesNothing) {
  // Three maps in separate streams and four partitions make twelve attribute videos, enough to
  // tell the partition offset from the map offset in a key.
  const VpsDesc separate{.mapCount = 3, .multipleMapStreams = true, .partitions = {4}};
  const AtlasDesc raw{.rawPatches = true, .auxiliaryVideo = true};
  // Used with raw, this group decodes auxiliary videos. With a default AtlasDesc it decodes none,
  // although the presence flag is set.
  const VpsDesc withAux{.auxiliaryVideo = true, .partitions = {2}};
  // The rows with two absent keys fix the order of the search. For each partition of attribute 0
  // come its map streams and then its auxiliary video, before the next partition; geometry
  // follows, and occupancy comes last. So without VIDEO_ATTRIBUTE + 1 and VIDEO_ATTRIBUTE_RAW, the
  // auxiliary video of partition 0 is reported.
  const MissingCase cases[] = {
      {"occupancy", {}, {.partitions = {1}}, {VIDEO_OCCUPANCY}, VIDEO_OCCUPANCY},
      {"geometry", {}, {.partitions = {1}}, {VIDEO_GEOMETRY}, VIDEO_GEOMETRY},
      {"attribute", {}, {.partitions = {1}}, {VIDEO_ATTRIBUTE}, VIDEO_ATTRIBUTE},
      {"geometry map 2 of separate streams", {}, separate, {VIDEO_GEOMETRY_D0 + 2}, VIDEO_GEOMETRY_D0 + 2},
      {"attribute partition 3 map 2", {}, separate, {VIDEO_ATTRIBUTE_T0 + 3 + 128}, VIDEO_ATTRIBUTE_T0 + 3 + 128},
      {"auxiliary geometry", raw, withAux, {VIDEO_GEOMETRY_RAW}, VIDEO_GEOMETRY_RAW},
      {"auxiliary attribute of partition 1", raw, withAux, {VIDEO_ATTRIBUTE_RAW + 1}, VIDEO_ATTRIBUTE_RAW + 1},
      {"geometry and attribute: the attribute is asked for first", {}, {.partitions = {1}},
       {VIDEO_GEOMETRY, VIDEO_ATTRIBUTE}, VIDEO_ATTRIBUTE},
      {"occupancy and geometry map 1: geometry first", {}, separate, {VIDEO_OCCUPANCY, VIDEO_GEOMETRY_D0 + 1},
       VIDEO_GEOMETRY_D0 + 1},
      {"a partition's auxiliary video before the next partition", raw, withAux,
       {VIDEO_ATTRIBUTE + 1, VIDEO_ATTRIBUTE_RAW}, VIDEO_ATTRIBUTE_RAW},
      {"the geometry of the other layout", {}, separate, {VIDEO_GEOMETRY, VIDEO_GEOMETRY_RAW}, -1},
      {"auxiliary videos the group does not decode", {}, withAux, {VIDEO_GEOMETRY_RAW, VIDEO_ATTRIBUTE_RAW}, -1},
      {"later partitions' attributes", {}, {.partitions = {1}}, {VIDEO_ATTRIBUTE + 1}, -1},
  };
  for (const MissingCase& c : cases) {
    SCOPED_TRACE(c.name);
    PCCDecodingContext context;
    fillGroup(context, c.atlas, c.vps, {0}, c.withoutKeys);
    testing::internal::CaptureStdout();
    const PCCDecodingContext::VideoSizing sizing = context.allocateVideos(4);
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.reportedKey < 0) {
      EXPECT_EQ(sizing, SIZED);
      // Only error lines are ruled out here, so other output of a successful call would not fail
      // the test.
      EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
      continue;
    }
    EXPECT_EQ(sizing, SUB_BITSTREAM_MISSING);
    // The whole output is compared, so a second absent key must not add a line of its own.
    EXPECT_EQ(out, "ERROR: can't get video bitstream of type " + describeVideoType(c.reportedKey) + " \n");
    // All videos are still empty, which shows that the records are looked up before the first
    // video is sized.
    EXPECT_TRUE(context.getGeometryVideos().empty());
    EXPECT_EQ(context.getNumSizedAttributes(), 0u);
    EXPECT_EQ(context.getAuxGeometryVideo().getNumFrames(), 0u);
    EXPECT_EQ(context.getOccupancyVideo().getNumFrames(), 0u);
  }
}

// The store finds the first record of a key among tens of thousands of
// units, whatever came before it; records of other attributes do not stand
// in for attribute 0's, and a cleared store finds none.
TEST(PCCDecodingContext, SubBitstreamRecordsAmongManyUnits) {
  PCCDecodingContext context;
  // The records are told apart by address: each offset into this array stands for one of them, and
  // the contents do not matter.
  static uint8_t bytes[4] = {};
  for (uint32_t i = 0; i < 60000; ++i) {
    // The 900 keys each get at least 66 records, all added with 1 as the last argument. A lookup
    // has to match that argument too, so these are not found without it.
    context.addVideoBitstream(VIDEO_ATTRIBUTE_T0 + static_cast<int32_t>(i % 900), bytes, 1, 1);
  }
  // The same key as the next two records but with 2 as the last argument. It comes first in the
  // store, yet must not be returned to a lookup without that argument.
  context.addVideoBitstream(VIDEO_ATTRIBUTE, bytes + 1, 1, 2);
  context.addVideoBitstream(VIDEO_ATTRIBUTE, bytes + 2, 1);
  context.addVideoBitstream(VIDEO_ATTRIBUTE, bytes + 3, 1);
  context.addVideoBitstream(VIDEO_ATTRIBUTE_RAW + 63, bytes + 3, 1);
  ASSERT_NE(context.getVideoBitstream(VIDEO_ATTRIBUTE), nullptr);
  // Of the two records that match, the one added first wins, hence bytes + 2 and not bytes + 3.
  EXPECT_EQ(context.getVideoBitstream(VIDEO_ATTRIBUTE)->getData(), bytes + 2);
  EXPECT_EQ(context.getVideoBitstream(VIDEO_ATTRIBUTE, 2)->getData(), bytes + 1);
  EXPECT_EQ(context.getVideoBitstream(VIDEO_ATTRIBUTE_RAW + 63)->getData(), bytes + 3);
  EXPECT_EQ(context.getVideoBitstream(VIDEO_ATTRIBUTE_T0 + 5, 1)->getData(), bytes);
  testing::internal::CaptureStdout();
  // The lookup above found this key with 1 as its second argument; without it the key counts as
  // absent, and a null pointer comes back with a message.
  EXPECT_EQ(context.getVideoBitstream(VIDEO_ATTRIBUTE_T0 + 5), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: can't get video bitstream of type attribute T5 video  \n");

  context.clearHighLevelSyntax();
  // Failed lookups print errors; the capture only keeps them out of the test log, and its text is
  // dropped.
  testing::internal::CaptureStdout();
  EXPECT_EQ(context.getVideoBitstream(VIDEO_ATTRIBUTE), nullptr);
  EXPECT_EQ(context.getVideoBitstream(VIDEO_ATTRIBUTE_RAW + 63), nullptr);
  testing::internal::GetCapturedStdout();
  context.addVideoBitstream(VIDEO_ATTRIBUTE, bytes + 3, 1);
  // Had the clear left the old records in place, this would still give bytes + 2, the first one
  // added before it.
  EXPECT_EQ(context.getVideoBitstream(VIDEO_ATTRIBUTE)->getData(), bytes + 3);
}

TEST(PCCDecodingContext, VideosThatCannotBeSizedFailTheGroup) {
  {
    SCOPED_TRACE("no tile layer");
    PCCDecodingContext context;
    fillGroup(context, {}, {.partitions = {1}}, {});
    EXPECT_EQ(NOT_SIZED, context.allocateVideos(1));
    EXPECT_TRUE(context.getGeometryVideos().empty());
  }
  {
    SCOPED_TRACE("more frames than a group holds");
    PCCDecodingContext context;
    fillGroup(context, {}, {.partitions = {1}}, {0});
    // The limit is checked before any video is created, and the refusal does not stick: the same
    // context accepts exactly MAX_NUM_GOF frames two lines below.
    EXPECT_EQ(NOT_SIZED, context.allocateVideos(MAX_NUM_GOF + 1));
    EXPECT_TRUE(context.getGeometryVideos().empty());
    EXPECT_EQ(SIZED, context.allocateVideos(MAX_NUM_GOF));
  }
  {
    SCOPED_TRACE("parameter sets missing");
    PCCDecodingContext context;
    fillGroup(context, {}, {}, {0});
    context.getVpsList().clear();
    EXPECT_EQ(NOT_SIZED, context.allocateVideos(1));
    // A parameter set that is there but announces no maps is refused just like an absent one.
    context.addVps().setMapCount(0);
    EXPECT_EQ(NOT_SIZED, context.allocateVideos(1));
    context.getVpsList()[0].setMapCount(1);
    // The map count is valid by now, so the refusal moves on to the tile layer, which names an
    // atlas frame parameter set the group does not have.
    context.getAtlasTileLayer(0)->getHeader().setAtlasFrameParameterSetId(3);
    EXPECT_EQ(NOT_SIZED, context.allocateVideos(1));
    EXPECT_TRUE(context.getGeometryVideos().empty());
  }
  {
    SCOPED_TRACE("frame too large, then a group that fits");
    PCCDecodingContext context;
    // The sides still fit 16 bits, but a single plane would need 65535 x 65535 = 4,294,836,225
    // samples.
    fillGroup(context, {}, {.width = 65535, .height = 65535, .partitions = {1}}, {0});
    testing::internal::CaptureStdout();
    EXPECT_EQ(NOT_SIZED, context.allocateVideos(2));
    // The message appears once although geometry and attribute videos are both this large: sizing
    // stops at the first failure.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: video memory allocation failure!\n");
    context.clearHighLevelSyntax();
    fillGroup(context, {}, {.partitions = {1}}, {0});
    // A failed group must not spoil the context, so a normal group has to work in it afterwards.
    EXPECT_EQ(SIZED, context.allocateVideos(2));
    EXPECT_EQ(context.getGeometryVideo(0)->getNumFrames(), 2u);
    EXPECT_EQ(context.getAttributeVideo(0, 0, 0)->getNumFrames(), 2u);
  }
  // Auxiliary strips that give no picture: no height, or a side past 16 bits.
  struct Layout {
    const char* name;
    uint32_t rowWidth;
    std::vector<uint16_t> rowHeights;
  };
  // The sides are counted in units of 64 samples, so 1024 gives 65536, one more than the largest
  // side allowed.
  for (const Layout& layout : {Layout{"no strip height", 2, {0}}, Layout{"no strip at all", 2, {}},
                               Layout{"a row wider than 65535", 1024, {1}},
                               Layout{"strips higher than 65535", 1, {1024}}}) {
    SCOPED_TRACE(layout.name);
    PCCDecodingContext context;
    fillGroup(context,
              {.rawPatches = true, .auxiliaryVideo = true, .auxRowWidth = layout.rowWidth,
               .auxRowHeights = layout.rowHeights},
              {.auxiliaryVideo = true, .partitions = {1}}, {0});
    EXPECT_EQ(NOT_SIZED, context.allocateVideos(2));
    EXPECT_EQ(context.getAuxGeometryVideo().getNumFrames(), 0u);
  }
}

// The auxiliary layout is the row width by the sum of the tiles' strip
// heights, from 64 x 64 to 65535 samples a side.
TEST(PCCDecodingContext, AuxiliaryVideoSizeOfATileLayout) {
  struct Case {
    uint32_t rowWidth;
    std::vector<uint16_t> heights;
    bool singleTile;
    bool fits;
    // Both are 0 in the refused rows: the outputs start at 0 below and must not receive a partial
    // size.
    uint32_t width, height;
  };
  // 1023 x 64 = 65472 is the largest side that fits. Strips {1023, 1} add up to 1024 x 64 = 65536
  // and are refused, while {2, 3, 1} give a height of 6 x 64 = 384.
  const Case cases[] = {
      {1, {1}, true, true, 64, 64},           {3, {2, 3, 1}, false, true, 192, 384},
      {1023, {1023}, true, true, 65472, 65472}, {1, {1023, 1}, false, false, 0, 0},
      {1, {0, 0}, false, false, 0, 0},        {0, {1}, true, false, 0, 0},
      // A single tile counts one strip, whatever the list holds.
      {2, {1, 5}, true, true, 128, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rowWidth << " x " << c.heights.size() << " strips");
    AtlasFrameTileInformation afti;
    afti.setSingleTileInAtlasFrameFlag(c.singleTile);
    afti.setNumTilesInAtlasFrame(static_cast<uint32_t>(c.heights.size()));
    afti.setAuxiliaryVideoTileRowWidth(c.rowWidth);
    // The list of heights needs its length before the setter below can write to an index.
    afti.allocateAuxiliaryVideoTileRowHeight(c.heights.size());
    for (size_t i = 0; i < c.heights.size(); ++i) {
      afti.setAuxiliaryVideoTileRowHeight(i, c.heights[i]);
    }
    uint32_t width = 0;
    uint32_t height = 0;
    // The size depends on the tile information alone, so the function is static and needs no
    // context.
    EXPECT_EQ(PCCDecodingContext::getAuxiliaryVideoSize(afti, width, height), c.fits);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
  }
}

TEST(PCCDecodingContext, ReleaseFreesEveryVideo) {
  PCCDecodingContext context;
  fillGroup(context, {.rawPatches = true, .auxiliaryVideo = true},
            {.mapCount = 2, .multipleMapStreams = true, .auxiliaryVideo = true, .partitions = {2}}, {0});
  ASSERT_EQ(SIZED, context.allocateVideos(3));
  // allocateVideos leaves the occupancy video empty, so it is given frames by hand here; otherwise
  // the check after the release would prove nothing.
  ASSERT_TRUE(context.getOccupancyVideo().allocateFrames(3, 16, 8, COLOR_FORMAT_YUV400));
  ASSERT_EQ(context.getAuxGeometryVideo().getNumFrames(), 3u);

  // Only the videos go. Unlike clearHighLevelSyntax, this keeps the parameter sets and the video
  // records, which is why allocateVideos works again below without another fillGroup.
  context.releaseVideos();
  EXPECT_TRUE(context.getGeometryVideos().empty());
  EXPECT_EQ(context.getOccupancyVideo().getNumFrames(), 0u);
  EXPECT_EQ(context.getAuxGeometryVideo().getNumFrames(), 0u);
  // A second release finds nothing left to free and has to be accepted.
  context.releaseVideos();
  EXPECT_TRUE(context.getGeometryVideos().empty());

  // The lists are created again by the next group.
  ASSERT_EQ(SIZED, context.allocateVideos(3));
  // Partition 1, map 1 is the last of the four attribute videos, so the lists have to be rebuilt
  // to their full extent.
  EXPECT_EQ(context.getAttributeVideo(0, 1, 1)->getNumFrames(), 3u);
  ASSERT_NE(context.getAuxAttributeVideo(0, 1), nullptr);
  EXPECT_EQ(context.getAuxAttributeVideo(0, 1)->getNumFrames(), 3u);
  EXPECT_EQ(context.getAuxGeometryVideo().getNumFrames(), 3u);
}

}  // namespace
}  // namespace pcc
