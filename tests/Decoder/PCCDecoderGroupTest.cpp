// Group decoding: the limits that fail a group before any video is decoded,
// the frame count from the frame order counts, the occupancy precision taken
// from the decoded occupancy picture, the absolute-coding table over groups
// and the number of workers a frame stage uses.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Decoder/PCCDecoder.h"
#include "PCCDecoderTestStream.h"

namespace pcc {
namespace {

TEST(PCCDecoderGroup, FrameStageWorkerCount) {
  struct Case {
    uint32_t workers, frames;
    bool streamed;
    uint32_t expected;
  };
  for (const Case& c : {Case{8, 5, false, 7}, Case{8, 20, false, 8}, Case{8, 1, false, 7}, Case{8, 0, false, 0},
                        Case{3, 3, false, 2}, Case{1, 1, false, 0}, Case{2, 64, false, 2}, Case{32, 64, false, 32},
                        Case{32, 32, false, 31},
                        // Streamed: one thread per frame and one more, at least the video jobs' and one more.
                        Case{8, 4, true, 4}, Case{8, 6, true, 6}, Case{8, 8, true, 7}, Case{8, 20, true, 8},
                        Case{8, 1, true, 4}, Case{8, 0, true, 0}, Case{4, 1, true, 3}, Case{3, 3, true, 2},
                        Case{1, 1, true, 0}, Case{32, 8, true, 8}, Case{32, 64, true, 32}}) {
    EXPECT_EQ(getFrameStageWorkerCount(c.workers, c.frames, c.streamed), c.expected)
        << c.workers << " workers, " << c.frames << " frames, streamed " << c.streamed;
  }
}

// Builds a parameter set with per-attribute persistence flags and per-map
// absolute coding flags.
V3CParameterSet vpsWith(const std::vector<uint8_t>& persistence, const std::vector<uint8_t>& mapFlags) {
  V3CParameterSet vps;
  vps.setMapCount(static_cast<uint8_t>(mapFlags.size()));
  for (uint32_t m = 0; m < mapFlags.size(); ++m) {
    vps.setMapAbsoluteCodingEnabledFlag(m, mapFlags[m]);
  }
  AttributeInformation& ai = vps.getAttributeInformation();
  ai.setAttributeCount(static_cast<uint32_t>(persistence.size()));
  ai.allocate();
  for (uint32_t k = 0; k < persistence.size(); ++k) {
    ai.getAttribute(k).setAttributeMapAbsoluteCodingPersistenceFlag(persistence[k]);
  }
  return vps;
}

TEST(PCCDecoderGroup, AbsoluteCodingTableOverTwoGroups) {
  PCCDecoder decoder;
  const auto& table = decoder.getAttributeMapAbsoluteCoding();
  for (const auto& row : table) {
    for (uint8_t flag : row) {
      ASSERT_EQ(flag, 0);
    }
  }
  // Group 1: attribute 0 persistent (every map), attribute 1 by the map flags.
  decoder.updateAttributeMapAbsoluteCoding(vpsWith({1, 0}, {1, 0, 1}));
  EXPECT_EQ((std::vector<uint8_t>(table[0].begin(), table[0].begin() + 4)), (std::vector<uint8_t>{1, 1, 1, 0}));
  EXPECT_EQ((std::vector<uint8_t>(table[1].begin(), table[1].begin() + 4)), (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ(table[2][0], 0);
  // Group 2: one attribute, two maps, not persistent: map 2 of attribute 0 and
  // attribute 1 keep what group 1 left.
  decoder.updateAttributeMapAbsoluteCoding(vpsWith({0}, {1, 0}));
  EXPECT_EQ((std::vector<uint8_t>(table[0].begin(), table[0].begin() + 4)), (std::vector<uint8_t>{1, 0, 1, 0}));
  EXPECT_EQ((std::vector<uint8_t>(table[1].begin(), table[1].begin() + 4)), (std::vector<uint8_t>{1, 0, 1, 0}));
}

// Gives every frame of the video its block, filled with value, and counts
// them decoded; with store false, counts them decoded and gives them nothing,
// as a decoder that lost its pictures would.
template <typename T, size_t Planes>
bool storePictures(PCCVideo<T, Planes>& video, bool store, T value) {
  for (size_t f = 0; store && f < video.getNumFrames(); ++f) {
    if (!video.allocateFrame(f)) {
      return false;
    }
    for (size_t p = 0; p < Planes; ++p) {
      std::fill_n(video.getFrame(f).m_planes[p], size_t(video.getWidth()) * video.getHeight(), value);
    }
  }
  video.setNumDecodedFrames(video.getNumFrames());
  return true;
}

// A stand-in for the video decoders that gives every video the pictures of
// the group, the occupancy video at the size the test chooses.
struct PictureFake {
  uint32_t occupancyWidth = 64;
  uint32_t occupancyHeight = 64;
  uint32_t frames = 1;
  // Nothing occupied by default: frames reconstruct to no point, whatever the
  // other videos hold.
  uint8_t occupancy = 0;
  bool storeGeometry = true;
  bool storeAttribute = true;
  std::mutex mutex;
  int calls = 0;

  static bool decode(void* user, const VideoDecodeCall& call) {
    auto& self = *static_cast<PictureFake*>(user);
    {
      std::lock_guard<std::mutex> lock(self.mutex);
      ++self.calls;
    }
    if (call.occupancy != nullptr) {
      if (!call.occupancy->sizeFrames(self.frames, self.occupancyWidth, self.occupancyHeight, COLOR_FORMAT_YUV400)) {
        return false;
      }
      return storePictures(*call.occupancy, true, self.occupancy);
    }
    if (call.geometry != nullptr) {
      return storePictures(*call.geometry, self.storeGeometry, uint16_t(0));
    }
    return storePictures(*call.attribute, self.storeAttribute, uint16_t(0x8000));
  }
};

struct GroupRun {
  PCCDecodingContext context;
  PCCGroupOfFrames frames;
  PCCDecoder decoder;
  PictureFake videos;
  int32_t result = -1;

  // Parses the group, lets adjust change the context, then decodes it.
  void run(const std::function<void(test::V3CStreamBuilder&)>& build, uint32_t workers = 1,
           const std::function<void(PCCDecodingContext&)>& adjust = {}) {
    test::V3CStreamBuilder builder;
    build(builder);
    test::ParsedGroups groups(builder);
    ASSERT_TRUE(groups.parseNextGroup(context));
    if (adjust) {
      adjust(context);
    }
    decoder.init(PCCDecoderOptions(), workers);
    decoder.setVideoDecodeFunction(&PictureFake::decode, &videos);
    test::capturedStdout([&] { result = decoder.decode(context, frames); });
  }
  ~GroupRun() { decoder.stop(); }
};

std::function<void(test::V3CStreamBuilder&)> groupOf(const test::GroupDesc& desc) {
  return [desc](test::V3CStreamBuilder& builder) { test::appendGroup(builder, desc); };
}

TEST(PCCDecoderGroup, EmptyOrAbsurdGroupsFailBeforeAnyVideo) {
  struct Case {
    const char* name;
    std::function<void(test::V3CStreamBuilder&)> build;
    std::function<void(PCCDecodingContext&)> adjust;
  };
  test::GroupDesc reaching64;
  reaching64.afocLsbs = {0, 64};
  test::GroupDesc negative;
  negative.afocLsbs = {0, 200};  // the lsb wraps backwards past 0
  test::GroupDesc emptyFrame;
  emptyFrame.vps.frameWidth = 0;
  emptyFrame.vps.frameHeight = 0;
  // Auxiliary videos present, but the frame parameter set lays out no strip
  // for them: they have no size.
  test::GroupDesc noStrips;
  noStrips.vps.auxiliaryVideoPresentFlag = 1;
  const std::vector<Case> cases = {
      {"no atlas tile layer", [](test::V3CStreamBuilder& b) { b.vps(test::VpsFields()); }, {}},
      {"no V3C parameter set", groupOf(test::GroupDesc()),
       [](PCCDecodingContext& c) { c.getVpsList().clear(); }},
      {"no maps", groupOf(test::GroupDesc()), [](PCCDecodingContext& c) { c.getActiveVps()->setMapCount(0); }},
      {"a frame of 0 x 0", groupOf(emptyFrame), {}},
      {"65 frames", groupOf(reaching64), {}},
      {"a negative frame order count", groupOf(negative), {}},
      {"auxiliary videos without strips", groupOf(noStrips), {}},
  };
  for (const Case& c : cases) {
    for (uint32_t workers : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
      GroupRun run;
      run.run(c.build, workers, c.adjust);
      EXPECT_EQ(run.result, DECODE_GROUP_NOT_SIZED);
      EXPECT_EQ(run.videos.calls, 0);
    }
  }
}

TEST(PCCDecoderGroup, TheFrameCountIsTheLargestFrameOrderCountPlusOne) {
  GroupRun run;
  test::GroupDesc group;
  group.afocLsbs = {0, 1, 2, 4};
  run.videos.frames = 5;
  run.run(groupOf(group));
  EXPECT_EQ(run.frames.getNumFrames(), 5u);
  ASSERT_EQ(run.context.getNumAtlasFrameContexts(), 5u);
  const std::vector<uint16_t> expected = {0, 1, 2, 4};
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(run.context.getAtlasTileLayer(i)->getHeader().getFrameIndex(), expected[i]);
  }
  EXPECT_EQ(run.context.getGeometryVideo(0)->getNumFrames(), 5u);
  EXPECT_GT(run.videos.calls, 0);
}

// Only attribute 0 colours points: a group that declares three attributes
// sizes, decodes and reads attribute 0's videos (both its partitions) only,
// and reconstructs its frames.
TEST(PCCDecoderGroup, OnlyAttributeZerosVideosAreSizedAndDecoded) {
  test::GroupDesc group;
  group.afocLsbs = {0, 1};
  group.vps.attributes[0].partitionsMinus1 = 1;
  group.vps.attributes[0].channelsMinus1 = {0, 1};
  group.vps.attributes.push_back(test::AttributeFields());
  group.vps.attributes.push_back(test::AttributeFields());
  for (uint32_t workers : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    GroupRun run;
    run.videos.frames = 2;
    run.run(groupOf(group), workers);
    EXPECT_EQ(run.result, DECODE_OK);
    EXPECT_EQ(run.videos.calls, 4);  // occupancy, geometry, attribute 0 partitions 0 and 1
    EXPECT_EQ(run.context.getNumSizedAttributes(), 1u);
    for (size_t p = 0; p < 2; ++p) {
      ASSERT_NE(run.context.getAttributeVideo(0, p, 0), nullptr);
      EXPECT_EQ(run.context.getAttributeVideo(0, p, 0)->getNumFrames(), 2u);
    }
    EXPECT_EQ(run.frames.getNumFrames(), 2u);
  }
}

// The precision is the frame width over the occupancy width, one of 1, 2, 4
// and 8, with an occupancy height that matches; anything else fails the group
// and leaves the store's precision alone.
TEST(PCCDecoderGroup, OccupancyPrecisionFromTheDecodedPicture) {
  constexpr uint8_t UNSET = 3;
  struct Case {
    uint32_t width, height;
    uint8_t expected;
  };
  const std::vector<Case> cases = {{64, 64, 1}, {32, 32, 2}, {16, 16, 4}, {8, 8, 8},
                                   {21, 21, UNSET}, {128, 128, UNSET}, {16, 32, UNSET}, {4, 4, UNSET}};
  for (const Case& c : cases) {
    for (uint32_t workers : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", " << workers << " workers");
      GroupRun run;
      run.videos.occupancyWidth = c.width;
      run.videos.occupancyHeight = c.height;
      run.run(groupOf(test::GroupDesc()), workers,
              [](PCCDecodingContext& context) { context.setOccupancyPrecision(UNSET); });
      EXPECT_EQ(run.context.getOccupancyPrecision(), c.expected);
      if (c.expected == UNSET) {
        EXPECT_EQ(run.result, DECODE_STREAM_FAILED);
      }
    }
  }
}

TEST(PCCDecoderGroup, AGroupWithoutOccupancyPicturesFails) {
  GroupRun run;
  test::GroupDesc group;
  group.afocLsbs = {0, 1};
  run.videos.frames = 1;  // one picture for two frames
  run.run(groupOf(group), 1, [](PCCDecodingContext& context) { context.setOccupancyPrecision(3); });
  EXPECT_EQ(run.result, DECODE_STREAM_FAILED);
  EXPECT_EQ(run.context.getOccupancyPrecision(), 3);
}

// Frames counted decoded whose pictures were never stored read as absent:
// the frames that read them fail, and the group with them, with and without
// workers, whether the frame stage stores held pictures first (one video of
// the kind) or reads the videos as decoded (two map streams, two attribute
// partitions); stored, the same frames reconstruct their points.
TEST(PCCDecoderGroup, FramesWhosePicturesWereNeverStoredFailTheirGroup) {
  test::VpsFields twoOfEach;
  twoOfEach.mapCount = 2;
  twoOfEach.multipleMapStreamsPresentFlag = 1;
  twoOfEach.attributes[0].partitionsMinus1 = 1;
  twoOfEach.attributes[0].channelsMinus1 = {0, 1};
  struct Case {
    const char* name;
    test::VpsFields vps;
    bool storeGeometry, storeAttribute;
    int32_t result;
  };
  const Case cases[] = {
      {"every picture stored", test::VpsFields(), true, true, DECODE_OK},
      {"geometry never stored", test::VpsFields(), false, true, DECODE_STREAM_FAILED},
      {"attribute never stored", test::VpsFields(), true, false, DECODE_STREAM_FAILED},
      {"every picture of two streams stored", twoOfEach, true, true, DECODE_OK},
      {"geometry of two streams never stored", twoOfEach, false, true, DECODE_STREAM_FAILED},
      {"attribute of two partitions never stored", twoOfEach, true, false, DECODE_STREAM_FAILED},
  };
  for (const Case& c : cases) {
    for (uint32_t workers : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
      GroupRun run;
      test::GroupDesc group;
      group.vps = c.vps;
      group.afocLsbs = {0, 1};
      run.videos.frames = 2;
      run.videos.occupancy = 1;
      run.videos.storeGeometry = c.storeGeometry;
      run.videos.storeAttribute = c.storeAttribute;
      run.run(groupOf(group), workers);
      EXPECT_EQ(run.result, c.result);
      if (c.result == DECODE_OK) {
        ASSERT_EQ(run.frames.getNumFrames(), 2u);
        EXPECT_GT(run.frames.getFrame(0)->getPointCount(), 0u);
        EXPECT_GT(run.frames.getFrame(1)->getPointCount(), 0u);
      }
    }
  }
}

}  // namespace
}  // namespace pcc
