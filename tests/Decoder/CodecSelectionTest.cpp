// Codec selection: the profile's codec group, or for group 127 the codec table
// filled from component codec mapping SEI messages, which outlives a group and
// takes from each later message only the ids it lists.

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Bitstream/PCCSeiReconstruction.h"
#include "Decoder/PCCDecoder.h"
#include "PCCDecoderTestStream.h"

namespace pcc {
namespace {

using Mappings = std::vector<std::pair<uint8_t, std::string>>;

// A context whose tile layer 0 holds one component codec mapping message.
void mapCodecs(PCCDecoder& decoder, const Mappings& mappings) {
  // The context lives only as long as this call, so what later calls of getCodecId find has to be
  // kept by the decoder itself.
  PCCDecodingContext context;
  SEI* sei = context.addAtlasTileLayer().getSeiList().createMessage(NAL_PREFIX_ESEI, COMPONENT_CODEC_MAPPING);
  ASSERT_NE(sei, nullptr);
  auto& mapping = static_cast<SEIComponentCodecMapping&>(*sei);
  // The count comes before allocate, which is given no size, and the entries are filled after it.
  mapping.setCodecMappingsCount(static_cast<uint32_t>(mappings.size()));
  mapping.allocate();
  for (size_t j = 0; j < mappings.size(); ++j) {
    // The id is stored by its position j in the message, the code by the id itself: for {{4,
    // "vvi1"}} the 4 goes to position 0 and "vvi1" to id 4.
    mapping.setCodecId(j, mappings[j].first);
    mapping.setCodec4cc(mappings[j].first, mappings[j].second);
  }
  decoder.checkCodecMappingSEI(context, 0);
}

V3CParameterSet vpsOfGroup(uint8_t codecGroup) {
  V3CParameterSet vps;
  vps.getProfileTierLevel().setProfileCodecGroupIdc(codecGroup);
  return vps;
}

// One selection. Empty mappings mean that no message reaches the decoder. codecId is wider than a
// mapping's 8-bit id, so a case can ask for 256.
struct CodecCase {
  uint8_t codecGroup;
  Mappings mappings;
  uint32_t codecId;
  int32_t expected;
  const char* trace;  // a line the selection prints (debug configuration)
};

// Codes have to match in full, case and trailing space included: "av1 " selects AV1 while "av1" is
// refused, and "HEV1" is refused where "hev1" gives HEVC Main10. A refusal returns
// VIDEO_CODEC_UNSUPPORTED and prints a line.
TEST(CodecSelection, CodecGroupsAndFourCharacterCodes) {
  const std::vector<CodecCase> cases = {
      {0, {}, 7, VIDEO_CODEC_AVC, "profileCodecGroupIdc = 0 codecCodecId = 7"},
      {1, {}, 0, VIDEO_CODEC_HEVC_MAIN10, "profileCodecGroupIdc = 1"},
      {2, {}, 0, VIDEO_CODEC_HEVC444, "profileCodecGroupIdc = 2"},
      {3, {}, 0, VIDEO_CODEC_UNSUPPORTED, "ERROR: VVC bitstream not supported!\n"},
      {5, {}, 0, VIDEO_CODEC_UNSUPPORTED, "ERROR: ProfileCodecGroupIdc = 5 not supported \n"},
      {127, {}, 0, VIDEO_CODEC_UNSUPPORTED,
       "ERROR: CODEC_GROUP_MP4RA but component codec mapping SEI not present or codec index = 0 not set \n"},
      {127, {{0, "avc3"}}, 0, VIDEO_CODEC_AVC, "=> codecId = 0 => codec4cc = avc3 "},
      {127, {{0, "hev1"}}, 0, VIDEO_CODEC_HEVC_MAIN10, "codec4cc = hev1"},
      {127, {{4, "vvi1"}}, 4, VIDEO_CODEC_UNSUPPORTED, "ERROR: VVC bitstream not supported!\n"},
      {127, {{0, "av1 "}}, 0, VIDEO_CODEC_AV1, "codec4cc = av1 "},
      {127, {{0, "av1"}}, 0, VIDEO_CODEC_UNSUPPORTED, "ERROR: CODEC_GROUP_MP4RA but codec4cc \"av1\" not supported \n"},
      {127, {{0, "HEV1"}}, 0, VIDEO_CODEC_UNSUPPORTED, "codec4cc \"HEV1\" not supported"},
      // An id the message did not give has an empty entry.
      {127, {{1, "hev1"}}, 0, VIDEO_CODEC_UNSUPPORTED, "codec index = 0 not set"},
      {127, {{255, "hev1"}}, 255, VIDEO_CODEC_HEVC_MAIN10, "codecId = 255"},
      // An id beyond the table.
      {127, {{0, "hev1"}}, 256, VIDEO_CODEC_UNSUPPORTED, "codec index = 256 not set"},
  };
  for (const CodecCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "group " << int(c.codecGroup) << " codec id " << c.codecId);
    PCCDecoder decoder;
    if (!c.mappings.empty()) {
      mapCodecs(decoder, c.mappings);
      // One entry for each 8-bit id, however few the message lists.
      EXPECT_EQ(decoder.getCodec4ccTable().size(), 256u);
    }
    int32_t codec = 0;
    const std::string out =
        test::capturedStdout([&] { codec = decoder.getCodecId(vpsOfGroup(c.codecGroup), c.codecId); });
    EXPECT_EQ(codec, c.expected);
    EXPECT_NE(out.find(c.trace), std::string::npos) << out;
  }
}

// Two ways of giving no mapping: a tile layer without the message, and a message whose count is 0.
// Neither may clear the "hev1" already stored at id 3.
TEST(CodecSelection, AMessageWithoutMappingsLeavesTheTableAsItWas) {
  PCCDecoder decoder;
  mapCodecs(decoder, {{3, "hev1"}});
  PCCDecodingContext context;
  context.addAtlasTileLayer();
  decoder.checkCodecMappingSEI(context, 0);
  ASSERT_EQ(decoder.getCodec4ccTable().size(), 256u);
  EXPECT_EQ(decoder.getCodec4ccTable()[3], "hev1");
  mapCodecs(decoder, {});
  EXPECT_EQ(decoder.getCodec4ccTable()[3], "hev1");
}

// What the video stage hands to the video decoders, recorded by kind.
struct CodecRecorder {
  std::mutex mutex;
  std::vector<std::pair<int32_t, int32_t>> keyAndCodec[NUM_VIDEO_JOBS];

  // The lock lets calls from several threads append without a race. No video is decoded here.
  static bool record(void* user, const VideoDecodeCall& call) {
    auto& self = *static_cast<CodecRecorder*>(user);
    std::lock_guard<std::mutex> lock(self.mutex);
    self.keyAndCodec[call.kind].emplace_back(call.key, call.codecId);
    return true;
  }
  // Takes no lock, so it may run only while no decode is under way.
  void clear() {
    for (auto& calls : keyAndCodec) {
      calls.clear();
    }
  }
};

// Three groups through decode: group 1 maps id 0 to "hev1" and 1 to "avc3",
// group 2 has no message, group 3 maps id 1 to "av1 " only. Occupancy uses
// codec id 0 and geometry id 1 in every group.
TEST(CodecSelection, TheTableOutlivesAGroupAndALaterMessageReplacesOnlyItsIds) {
  for (uint32_t workers : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << workers << " workers");
    test::GroupDesc group;
    group.vps.ptl.codecGroupIdc = 127;
    group.vps.occupancy.codecId = 0;
    group.vps.geometry.codecId = 1;
    // With no attribute video, the recorder's attribute list has to stay empty in every group.
    group.vps.attributes.clear();
    test::V3CStreamBuilder builder;
    group.codecMapping = test::ComponentCodecMappingFields{.mappings = {{0, "hev1"}, {1, "avc3"}}};
    test::appendGroup(builder, group);
    group.codecMapping.reset();
    test::appendGroup(builder, group);
    group.codecMapping = test::ComponentCodecMappingFields{.mappings = {{1, "av1 "}}};
    test::appendGroup(builder, group);

    test::ParsedGroups groups(builder);
    PCCDecodingContext context;
    PCCGroupOfFrames frames;
    // One decoder serves all three groups, since the table under test lives in it; a new decoder
    // per group would lose the "hev1" that group 1 gave to id 0.
    PCCDecoder decoder;
    decoder.init(PCCDecoderOptions(), workers);
    CodecRecorder recorder;
    decoder.setVideoDecodeFunction(&CodecRecorder::record, &recorder);
    // Rows are groups, columns occupancy and geometry; each pair is the call's key and its codec.
    // In row 3 id 0 still gives HEVC from group 1, while id 1 has gone from "avc3" to "av1 ".
    const std::pair<int32_t, int32_t> expected[3][2] = {
        {{0, VIDEO_CODEC_HEVC_MAIN10}, {1, VIDEO_CODEC_AVC}},
        {{0, VIDEO_CODEC_HEVC_MAIN10}, {1, VIDEO_CODEC_AVC}},
        {{0, VIDEO_CODEC_HEVC_MAIN10}, {1, VIDEO_CODEC_AV1}},
    };
    for (int g = 0; g < 3; ++g) {
      SCOPED_TRACE(testing::Message() << "group " << g + 1);
      ASSERT_TRUE(groups.parseNextGroup(context));
      // Emptied for each group, so that the sizes of 1 checked below count this group's calls
      // alone.
      recorder.clear();
      test::capturedStdout([&] { decoder.decode(context, frames); });
      ASSERT_EQ(recorder.keyAndCodec[VIDEO_JOB_OCCUPANCY].size(), 1u);
      ASSERT_EQ(recorder.keyAndCodec[VIDEO_JOB_GEOMETRY].size(), 1u);
      EXPECT_EQ(recorder.keyAndCodec[VIDEO_JOB_OCCUPANCY][0], expected[g][0]);
      EXPECT_EQ(recorder.keyAndCodec[VIDEO_JOB_GEOMETRY][0], expected[g][1]);
      EXPECT_TRUE(recorder.keyAndCodec[VIDEO_JOB_ATTRIBUTE].empty());
    }
    // The recorder was declared after the decoder and is destroyed before it, so the decoder is
    // stopped while the recorder still exists.
    decoder.stop();
  }
}

}  // namespace
}  // namespace pcc
