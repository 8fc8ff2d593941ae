// The video stage: which sub-bitstream goes into which video with which codec,
// bit depth and alignment flag; a failing video fails the group with and
// without workers, and every launched worker has finished when decode returns.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Decoder/PCCDecoder.h"
#include "PCCDecoderTestStream.h"

namespace pcc {
namespace {

struct RecordedCall {
  int32_t kind;
  int32_t key;
  int32_t codecId;
  uint8_t bitDepth;
  uint8_t msbAlignFlag;
  const void* destination;
};

// A stand-in for the video decoders: records every call, fails the calls of
// one kind, and makes the others take a while, so that a decode that does not
// wait for its workers returns before they finish.
struct FakeVideos {
  int32_t failingKind = -1;
  std::chrono::milliseconds delay{0};
  std::mutex mutex;
  std::vector<RecordedCall> calls;
  std::atomic<int> started{0};
  std::atomic<int> finished{0};

  static bool decode(void* user, const VideoDecodeCall& call) {
    auto& self = *static_cast<FakeVideos*>(user);
    ++self.started;
    const void* destination = call.occupancy != nullptr ? static_cast<const void*>(call.occupancy)
                              : call.geometry != nullptr ? static_cast<const void*>(call.geometry)
                                                         : static_cast<const void*>(call.attribute);
    {
      std::lock_guard<std::mutex> lock(self.mutex);
      self.calls.push_back({call.kind, call.key, call.codecId, call.bitDepth, call.msbAlignFlag, destination});
    }
    const bool fail = call.kind == self.failingKind;
    if (!fail) {
      std::this_thread::sleep_for(self.delay);
    }
    ++self.finished;
    return !fail;
  }

  std::vector<int32_t> keysOf(int32_t kind) const {
    std::vector<int32_t> keys;
    for (const RecordedCall& call : calls) {
      if (call.kind == kind) {
        keys.push_back(call.key);
      }
    }
    return keys;
  }
  const RecordedCall* callOf(int32_t key) const {
    for (const RecordedCall& call : calls) {
      if (call.key == key) {
        return &call;
      }
    }
    return nullptr;
  }
};

// One group decoded through decode with the fake in place of the videos.
struct StageRun {
  PCCDecodingContext context;
  PCCGroupOfFrames frames;
  PCCDecoder decoder;
  FakeVideos videos;
  int32_t result = -1;
  std::string out;

  // adjust, when given, changes the parsed group before it is decoded.
  void run(const test::GroupDesc& group, uint32_t workers,
           const std::function<void(PCCDecodingContext&)>& adjust = {}) {
    test::V3CStreamBuilder builder;
    test::appendGroup(builder, group);
    test::ParsedGroups groups(builder);
    ASSERT_TRUE(groups.parseNextGroup(context));
    if (adjust) {
      adjust(context);
    }
    decoder.init(PCCDecoderOptions(), workers);
    decoder.setVideoDecodeFunction(&FakeVideos::decode, &videos);
    out = test::capturedStdout([&] { result = decoder.decode(context, frames); });
  }
  // No worker holds a job any more.
  void expectWorkersIdle() {
    for (uint32_t i = 0; decoder.getWorkers() != nullptr && i < decoder.getNumWorkers(); ++i) {
      EXPECT_EQ(decoder.getWorkers()[i].status, WS_OK) << "worker " << i;
    }
  }
  ~StageRun() { decoder.stop(); }
};

// The test groups' frame parameter set lays out no auxiliary strips, which
// the auxiliary videos are sized by: one strip of 64 x 64 samples.
void layOutAuxiliaryStrips(PCCDecodingContext& context) {
  AtlasFrameTileInformation& afti = context.getAtlasFrameParameterSet(0)->getAtlasFrameTileInformation();
  afti.setAuxiliaryVideoTileRowWidth(1);
  afti.allocateAuxiliaryVideoTileRowHeight(1);
  afti.setAuxiliaryVideoTileRowHeight(0, 1);
}

test::VpsFields baseVps() {
  test::VpsFields vps;
  vps.occupancy.bitDepth = 8;
  vps.geometry.bitDepth2D = 10;
  vps.geometry.msbAlignFlag = 1;
  vps.attributes[0].bitDepth = 10;
  vps.attributes[0].msbAlignFlag = 0;
  return vps;
}

struct KeyCase {
  const char* name;
  test::VpsFields vps;
  std::vector<int32_t> geometryKeys;
  std::vector<int32_t> attributeKeys;
};

std::vector<KeyCase> keyCases() {
  std::vector<KeyCase> cases;
  cases.push_back({"single stream", baseVps(), {1}, {19}});

  test::VpsFields separate = baseVps();
  separate.mapCount = 2;
  separate.multipleMapStreamsPresentFlag = 1;
  cases.push_back({"two maps in separate streams", separate, {2, 3}, {20, 84}});

  test::VpsFields oneStream = baseVps();
  oneStream.mapCount = 2;
  cases.push_back({"two maps in one stream", oneStream, {1}, {19}});

  test::VpsFields aux = baseVps();
  aux.auxiliaryVideoPresentFlag = 1;
  cases.push_back({"auxiliary videos", aux, {1, 18}, {19, 1044}});

  test::VpsFields partitions = baseVps();
  partitions.attributes[0].partitionsMinus1 = 1;
  partitions.attributes[0].channelsMinus1 = {0, 1};
  cases.push_back({"two attribute partitions", partitions, {1}, {19, 20}});

  test::VpsFields twoAttributes = baseVps();
  twoAttributes.attributes.push_back(test::AttributeFields());
  cases.push_back({"attribute 0 only", twoAttributes, {1}, {19}});

  test::VpsFields noAttributes = baseVps();
  noAttributes.attributes.clear();
  cases.push_back({"no attribute", noAttributes, {1}, {}});
  return cases;
}

TEST(VideoStage, EachKeyGoesToItsVideoWithItsDepthAndFlag) {
  for (const KeyCase& c : keyCases()) {
    for (uint32_t workers : {1u, 2u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
      StageRun stage;
      test::GroupDesc group;
      group.vps = c.vps;
      stage.run(group, workers, layOutAuxiliaryStrips);
      EXPECT_EQ(stage.videos.keysOf(VIDEO_JOB_OCCUPANCY), std::vector<int32_t>{0});
      EXPECT_EQ(stage.videos.keysOf(VIDEO_JOB_GEOMETRY), c.geometryKeys);
      EXPECT_EQ(stage.videos.keysOf(VIDEO_JOB_ATTRIBUTE), c.attributeKeys);
      for (const RecordedCall& call : stage.videos.calls) {
        EXPECT_EQ(call.codecId, VIDEO_CODEC_HEVC_MAIN10);
        const uint8_t depth = call.kind == VIDEO_JOB_OCCUPANCY ? 8 : 10;
        const uint8_t flag = call.kind == VIDEO_JOB_GEOMETRY ? 1 : 0;
        EXPECT_EQ(call.bitDepth, depth) << "key " << call.key;
        EXPECT_EQ(call.msbAlignFlag, flag) << "key " << call.key;
      }
      // Destinations.
      PCCDecodingContext& ctx = stage.context;
      EXPECT_EQ(stage.videos.callOf(0)->destination, &ctx.getOccupancyVideo());
      if (const RecordedCall* call = stage.videos.callOf(3)) {
        EXPECT_EQ(call->destination, ctx.getGeometryVideo(1));
        EXPECT_NE(ctx.getGeometryVideo(1), ctx.getGeometryVideo(0));
      }
      if (const RecordedCall* call = stage.videos.callOf(84)) {
        EXPECT_EQ(call->destination, ctx.getAttributeVideo(0, 0, 1));
      }
      if (const RecordedCall* call = stage.videos.callOf(18)) {
        EXPECT_EQ(call->destination, &ctx.getAuxGeometryVideo());
      }
      if (const RecordedCall* call = stage.videos.callOf(1044)) {
        EXPECT_EQ(call->destination, ctx.getAuxAttributeVideo(0, 0));
      }
      if (const RecordedCall* call = stage.videos.callOf(20); call != nullptr && c.attributeKeys.size() == 2 &&
                                                               c.attributeKeys[1] == 20) {
        EXPECT_EQ(call->destination, ctx.getAttributeVideo(0, 1, 0));
      }
    }
  }
}

// A group without one of the sub-bitstreams it decodes fails as a failing
// video fails it, with the store's message for the key, but before any video
// is sized or decoded, with and without workers.
TEST(VideoStage, AMissingSubBitstreamFailsTheGroupWithItsMessage) {
  test::VpsFields separate = baseVps();
  separate.mapCount = 2;
  separate.multipleMapStreamsPresentFlag = 1;
  separate.attributes[0].partitionsMinus1 = 1;
  separate.attributes[0].channelsMinus1 = {0, 1};
  test::VpsFields aux = baseVps();
  aux.auxiliaryVideoPresentFlag = 1;
  struct Case {
    const char* name;
    test::VpsFields vps;
    int32_t missingKey;
    const char* message;
  };
  const Case cases[] = {
      {"geometry", baseVps(), 1, "geometry video "},
      {"occupancy", baseVps(), 0, "occupancy map video "},
      {"attribute", baseVps(), 19, "attribute video "},
      {"geometry map 1 of two streams", separate, 3, "geometry D1 video "},
      {"attribute partition 1 of map 1", separate, 85, "attribute T65 video "},
      {"auxiliary geometry", aux, 18, "raw points geometry video "},
      {"auxiliary attribute", aux, 1044, "raw points attribute video "},
  };
  for (const Case& c : cases) {
    for (uint32_t workers : {1u, 3u}) {
      SCOPED_TRACE(testing::Message() << c.name << ", " << workers << " workers");
      StageRun stage;
      test::GroupDesc group;
      group.vps = c.vps;
      group.withoutKeys = {c.missingKey};
      stage.run(group, workers, layOutAuxiliaryStrips);
      EXPECT_EQ(stage.result, DECODE_STREAM_FAILED);
      const std::string message = std::string("ERROR: can't get video bitstream of type ") + c.message + " \n";
      const size_t at = stage.out.find(message);
      EXPECT_NE(at, std::string::npos) << stage.out;
      EXPECT_EQ(stage.out.find("ERROR: can't get video bitstream", at + 1), std::string::npos) << stage.out;
      EXPECT_TRUE(stage.videos.calls.empty());
      EXPECT_TRUE(stage.context.getGeometryVideos().empty());
      EXPECT_EQ(stage.context.getNumSizedAttributes(), 0u);
      stage.expectWorkersIdle();
    }
  }
}

// Each kind fails in turn while the other two take their time: decode fails,
// and no job is still running when it returns.
TEST(VideoStage, AFailingVideoFailsTheGroupAfterEveryJobHasFinished) {
  for (uint32_t workers : {1u, 2u, 3u, 8u}) {
    for (int32_t failing : {VIDEO_JOB_ATTRIBUTE, VIDEO_JOB_GEOMETRY, VIDEO_JOB_OCCUPANCY}) {
      SCOPED_TRACE(testing::Message() << workers << " workers, kind " << failing << " fails");
      StageRun stage;
      stage.videos.failingKind = failing;
      stage.videos.delay = std::chrono::milliseconds(30);
      test::GroupDesc group;
      group.vps = baseVps();
      stage.run(group, workers);
      EXPECT_EQ(stage.result, DECODE_STREAM_FAILED);
      EXPECT_EQ(stage.videos.started.load(), stage.videos.finished.load());
      stage.expectWorkersIdle();
      // Without workers the stage stops at the first failure (attribute,
      // geometry, occupancy order); with workers every kind runs.
      // Jobs run in kind order 0, 1, 2, so failing kind k stops after k + 1 calls.
      const int expectedCalls = workers > 1 ? 3 : failing + 1;
      EXPECT_EQ(stage.videos.started.load(), expectedCalls);
    }
  }
}

// Patch lists that cannot be built (a layer naming a tile its frame lacks):
// no video is decoded on the calling thread after them; workers' jobs finish.
TEST(VideoStage, FailedPatchListsFailTheGroup) {
  for (uint32_t workers : {1u, 2u, 3u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    StageRun stage;
    stage.videos.delay = std::chrono::milliseconds(20);
    test::GroupDesc group;
    group.vps = baseVps();
    stage.run(group, workers,
              [](PCCDecodingContext& context) { context.getAtlasTileLayer(0)->getHeader().setId(5); });
    EXPECT_EQ(stage.result, DECODE_STREAM_FAILED);
    EXPECT_EQ(stage.videos.started.load(), workers == 1 ? 0 : 2 + int(workers > 2));
    EXPECT_EQ(stage.videos.started.load(), stage.videos.finished.load());
    stage.expectWorkersIdle();
  }
}

TEST(VideoStage, AnUnsupportedAuxiliaryGeometryCodecFailsTheGroup) {
  for (uint32_t workers : {1u, 3u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    StageRun stage;
    test::GroupDesc group;
    group.vps = baseVps();
    group.vps.auxiliaryVideoPresentFlag = 1;
    group.vps.ptl.codecGroupIdc = 127;
    group.vps.geometry.auxiliaryCodecId = 5;
    group.vps.attributes[0].auxiliaryCodecId = 0;
    group.codecMapping = test::ComponentCodecMappingFields{.mappings = {{0, "hev1"}}};
    stage.run(group, workers, layOutAuxiliaryStrips);
    EXPECT_EQ(stage.result, DECODE_STREAM_FAILED);
    EXPECT_EQ(stage.videos.keysOf(VIDEO_JOB_GEOMETRY), std::vector<int32_t>{1});
    EXPECT_EQ(stage.videos.keysOf(VIDEO_JOB_OCCUPANCY).size(), workers > 1 ? 1u : 0u);
    stage.expectWorkersIdle();
  }
}

// Without the fake: the video decoders refuse a codec other than HEVC or AVC
// with their message, and the group fails.
TEST(VideoStage, ACodecTheVideoDecoderRefusesFailsTheGroup) {
  PCCDecodingContext context;
  PCCGroupOfFrames frames;
  PCCDecoder decoder;
  test::GroupDesc group;
  group.vps = baseVps();
  group.vps.ptl.codecGroupIdc = 127;
  group.codecMapping = test::ComponentCodecMappingFields{.mappings = {{0, "av1 "}}};
  test::V3CStreamBuilder builder;
  test::appendGroup(builder, group);
  test::ParsedGroups groups(builder);
  ASSERT_TRUE(groups.parseNextGroup(context));
  decoder.init(PCCDecoderOptions(), 1);
  int32_t result = -1;
  const std::string out = test::capturedStdout([&] { result = decoder.decode(context, frames); });
  EXPECT_EQ(result, DECODE_STREAM_FAILED);
  EXPECT_NE(out.find("ERROR: video codec id 126 not supported\n"), std::string::npos) << out;
  decoder.stop();
}

}  // namespace
}  // namespace pcc
