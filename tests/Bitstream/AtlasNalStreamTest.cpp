#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AtlasParseFixture.h"
#include "AtlasWriter.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSeiReconstruction.h"
#include "Bitstream/PCCSeiSceneObject.h"
#include "Bitstream/SeiPayloadBudget.h"
#include "ParsedStream.h"
#include "SeiWriter.h"
#include "V3CStreamBuilder.h"

namespace pcc {
namespace {

using test::AtlasSubBitstream;
using test::AtlasWriter;
using test::IntraPatch;
using test::RawPatch;
using test::TileLayerDesc;
using test::V3CStreamBuilder;

using Parsed = test::ParsedStream;

// An ASPS, an AFPS and tile layers of a 64 x 64 atlas.
struct Atlas {
  Atlas() {
    aspsRbsp = writer.asps(test::makeAsps(64, 64));
    afpsRbsp = writer.afps(test::AfpsDesc{});
  }
  std::vector<uint8_t> intraLayer(uint16_t patches) const {
    TileLayerDesc desc;
    for (uint16_t p = 0; p < patches; ++p) {
      desc.patches.push_back(IntraPatch{.posX = p, .sizeXMinus1 = 0, .sizeYMinus1 = 1});
    }
    desc.patches.push_back(RawPatch{.pointsMinus1 = 4});
    return writer.tileLayer(desc, NAL_IDR_N_LP);
  }
  AtlasWriter writer;
  std::vector<uint8_t> aspsRbsp;
  std::vector<uint8_t> afpsRbsp;
};

std::vector<uint8_t> occupancySei(uint8_t methodType) {
  return test::seiMessage(OCCUPANCY_SYNTHESIS,
                          test::occupancySynthesisPayload({.instances = {{.index = 0, .methodType = methodType}}}));
}

std::vector<uint8_t> geometrySmoothingSei() {
  return test::seiMessage(GEOMETRY_SMOOTHING, test::geometrySmoothingPayload({}));
}

uint8_t methodOf(const SEI* sei) {
  return static_cast<const SEIOccupancySynthesis*>(sei)->getMethodType(0);
}

TEST(AtlasNalStream, EveryKindOfNalUnitInOneAtlasUnit) {
  Atlas atlas;
  AtlasSubBitstream sub;
  sub.nal(NAL_ASPS, atlas.aspsRbsp)
      .nal(NAL_AAPS, {0x80})
      .nal(NAL_AFPS, atlas.afpsRbsp)
      .nal(NAL_PREFIX_ESEI, occupancySei(1))
      .nal(NAL_PREFIX_NSEI, geometrySmoothingSei())
      .nal(NAL_IDR_N_LP, atlas.intraLayer(3))
      .nal(NAL_AUD, {0x10})
      .nal(NAL_SUFFIX_NSEI, test::seiMessage(USER_DATA_UNREGISTERED, test::BitWriter().bytes(std::vector<uint8_t>(16, 0)).u(7, 8)))
      .nal(NAL_CRA, atlas.intraLayer(2))
      .nal(NAL_FD, {0xFF, 0x80})
      .nal(22, {0x80});
  V3CStreamBuilder builder;
  builder.vps(test::VpsFields()).atlas(sub).occupancy({1, 2}).geometry({3}).attribute({4, 5, 6});
  Parsed parsed(builder);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  PCCHighLevelSyntax& syntax = parsed.syntax;
  EXPECT_EQ(syntax.getAtlasSequenceParameterSetList().size(), 1u);
  EXPECT_EQ(syntax.getAtlasFrameParameterSetList().size(), 1u);
  ASSERT_EQ(syntax.getAtlasTileLayerList().size(), 2u);
  const AtlasTileLayerRbsp& first = syntax.getAtlasTileLayerList()[0];
  const AtlasTileLayerRbsp& second = syntax.getAtlasTileLayerList()[1];
  EXPECT_EQ(first.getTileDataUnit().getPatchCount(), 4u);
  EXPECT_EQ(second.getTileDataUnit().getPatchCount(), 3u);
  // Both prefix messages, in arrival order, went to the first layer; the
  // suffix message to the layer before it; the second layer got no prefix.
  ASSERT_EQ(first.getSeiList().getSeiPrefix().size(), 2u);
  EXPECT_EQ(first.getSeiList().getSeiPrefix()[0]->getPayloadType(), OCCUPANCY_SYNTHESIS);
  EXPECT_EQ(methodOf(first.getSeiList().getSeiPrefix()[0].get()), 1);
  EXPECT_EQ(first.getSeiList().getSeiPrefix()[1]->getPayloadType(), GEOMETRY_SMOOTHING);
  EXPECT_TRUE(first.getSeiList().seiIsPresent(NAL_SUFFIX_ESEI, USER_DATA_UNREGISTERED));
  EXPECT_TRUE(second.getSeiList().getSeiPrefix().empty());
  EXPECT_EQ(syntax.getVideoBitstreams().size(), 3u);
#ifdef BRLX_DEBUG
  // Only the unsupported type warns (type 22); the delimiter and filler data are read.
  EXPECT_EQ(parsed.out.find("type = 38"), std::string::npos);
  EXPECT_EQ(parsed.out.find("type = 42"), std::string::npos);
  EXPECT_NE(parsed.out.find("WARNING: sampleStreamNalUnit type = 22 not supported\n"), std::string::npos);
  EXPECT_EQ(parsed.out.find("type = 47"), std::string::npos);
#endif
}

TEST(AtlasNalStream, SeiAcrossAtlasUnitsAndGroups) {
  Atlas atlas;
  AtlasSubBitstream firstUnit;
  firstUnit.nal(NAL_ASPS, atlas.aspsRbsp).nal(NAL_AFPS, atlas.afpsRbsp).nal(NAL_IDR_N_LP, atlas.intraLayer(1));
  firstUnit.nal(NAL_PREFIX_ESEI, occupancySei(1));  // pending at the end of the unit: lost
  AtlasSubBitstream secondUnit;
  secondUnit.nal(NAL_SUFFIX_ESEI, test::seiMessage(USER_DATA_UNREGISTERED, test::BitWriter().bytes(std::vector<uint8_t>(16, 0))));
  secondUnit.nal(NAL_IDR_N_LP, atlas.intraLayer(1));
  test::VpsFields secondVps;
  secondVps.v3cParameterSetId = 1;
  secondVps.mapCount = 2;
  secondVps.multipleMapStreamsPresentFlag = 1;
  V3CStreamBuilder builder;
  builder.vps(test::VpsFields()).atlas(firstUnit).atlas(secondUnit).geometry({1});
  builder.vps(secondVps).geometry({2}, 1, 0, 1).attribute({3}, 0, 1, 0, 0, 1);
  Parsed parsed(builder);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  const auto& layers = parsed.syntax.getAtlasTileLayerList();
  ASSERT_EQ(layers.size(), 2u);
  // The suffix message joined the last layer stored, from the earlier unit.
  EXPECT_TRUE(layers[0].getSeiList().seiIsPresent(NAL_SUFFIX_NSEI, USER_DATA_UNREGISTERED));
  EXPECT_TRUE(layers[1].getSeiList().getSeiPrefix().empty());
  EXPECT_EQ(parsed.syntax.getVpsList().size(), 2u);
  EXPECT_EQ(parsed.syntax.getActiveVpsId(), 1u);
  const auto& videos = parsed.syntax.getVideoBitstreams();
  ASSERT_EQ(videos.size(), 3u);
  EXPECT_EQ(videos[0].getType(), VIDEO_GEOMETRY);
  EXPECT_EQ(videos[1].getType(), VIDEO_GEOMETRY_D0 + 1);
  EXPECT_EQ(videos[2].getType(), VIDEO_ATTRIBUTE_T0 + 64);
}

TEST(AtlasNalStream, SizeFieldsOfEveryPrecision) {
  Atlas atlas;
  for (uint32_t precision = 1; precision <= 8; ++precision) {
    AtlasSubBitstream sub(precision);
    sub.nal(NAL_ASPS, atlas.aspsRbsp).nal(NAL_AFPS, atlas.afpsRbsp).nal(NAL_IDR_N_LP, atlas.intraLayer(2));
    V3CStreamBuilder builder;
    builder.vps(test::VpsFields()).atlas(sub);
    Parsed parsed(builder);
    EXPECT_TRUE(parsed.ok) << precision;
    EXPECT_EQ(parsed.syntax.getAtlasTileLayerList().size(), 1u) << precision;
  }
}

TEST(AtlasNalStream, SuffixSeiWithoutTileLayerAndUndefinedPayloadAreSkipped) {
  Atlas atlas;
  AtlasSubBitstream sub;
  sub.nal(NAL_SUFFIX_NSEI, test::seiMessage(USER_DATA_UNREGISTERED, test::BitWriter().bytes(std::vector<uint8_t>(16, 0))))
      .nal(NAL_PREFIX_ESEI, test::seiMessage(40, test::BitWriter().u(0xAB, 8)))
      .nal(NAL_ASPS, atlas.aspsRbsp);
  V3CStreamBuilder builder;
  builder.atlas(sub);
  testing::internal::CaptureStderr();
  Parsed parsed(builder);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "SEI payload type not supported \n");
  EXPECT_TRUE(parsed.ok);
  EXPECT_EQ(parsed.syntax.getAtlasSequenceParameterSetList().size(), 1u);
}

// A scene object message of one update of a simple object, whose object
// index k (in indexBits bits) takes the per-object lists' reach to k + 1.
test::BitWriter sceneObjectPayload(uint32_t k, uint32_t indexBits = 16) {
  test::BitWriter payload;
  payload.flag(true).flag(false).ue(1);  // persistence, reset, one update
  payload.flag(true).u(indexBits, 5);    // simple objects, the object index width
  payload.u(k, indexBits).flag(false);   // the index, no updates after it
  return payload;
}

// The last object index of an index field of indexBits bits.
uint32_t lastSceneObjectIndex(uint32_t indexBits) { return uint32_t((uint64_t(1) << indexBits) - 1); }

std::vector<uint8_t> sceneObjectSei(uint32_t k, uint32_t indexBits = 16) {
  return test::seiMessage(SCENE_OBJECT_INFORMATION, sceneObjectPayload(k, indexBits));
}

// A patch information message whose one patch has objects of zero-bit
// indices, as many as the largest budget a message may have could hold twice.
std::vector<uint8_t> patchObjectsBeyondTheBudgetSei() {
  test::BitWriter payload;
  payload.flag(false).flag(false).ue(1).u(0, 5).u(0, 4);  // one tile update, zero-bit indices
  payload.ue(0).flag(false).ue(1);                        // tile 0: one patch update
  payload.flag(false).ue(uint32_t(2 * SEI_PAYLOAD_MEMORY_BUDGET / sizeof(uint32_t)));
  return test::seiMessage(PATCH_INFORMATION, payload);
}

// One update of attribute 0 with three components, each a scale and an offset.
std::vector<uint8_t> attributeTransformationSei() {
  test::BitWriter payload;
  payload.flag(false).ue(1).u(0, 8).u(2, 8);
  for (int i = 0; i < 3; ++i) {
    payload.flag(true).flag(true).u(1024, 32).u(0xFFFFFFF0u, 32);
  }
  payload.flag(true);
  return test::seiMessage(ATTRIBUTE_TRANSFORMATION_PARAMS, payload);
}

// The largest attribute and instance indices the syntax allows.
std::vector<uint8_t> attributeSmoothingSei() {
  return test::seiMessage(ATTRIBUTE_SMOOTHING, test::attributeSmoothingPayload(
                                                   {.attributes = {{.index = 127, .instances = {{.index = 255}}}}}));
}

struct LeadingSei {
  const char* name;
  std::vector<uint8_t> message;
  int count;
};

void PrintTo(const LeadingSei& c, std::ostream* out) { *out << c.name; }

class SeiBudgetOfEachMessage : public testing::TestWithParam<LeadingSei> {};

// Well-formed messages are each held to their own payload's budget: however
// many messages come before one in its unit, and whatever they take, it is
// kept, and so is the occupancy synthesis message after them all.
TEST_P(SeiBudgetOfEachMessage, NoMessageIsDroppedForTheMessagesBeforeIt) {
  Atlas atlas;
  AtlasSubBitstream sub;
  sub.nal(NAL_ASPS, atlas.aspsRbsp).nal(NAL_AFPS, atlas.afpsRbsp);
  for (int i = 0; i < GetParam().count; ++i) {
    sub.nal(NAL_PREFIX_ESEI, GetParam().message);
  }
  sub.nal(NAL_PREFIX_ESEI, occupancySei(1)).nal(NAL_IDR_N_LP, atlas.intraLayer(1));
  V3CStreamBuilder builder;
  builder.vps(test::VpsFields()).atlas(sub);
  Parsed parsed(builder);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  const auto& layers = parsed.syntax.getAtlasTileLayerList();
  ASSERT_EQ(layers.size(), 1u);
  const SEIMessages& kept = layers[0].getSeiList().getSeiPrefix();
  ASSERT_EQ(kept.size(), size_t(GetParam().count) + 1);
  EXPECT_EQ(kept.back()->getPayloadType(), OCCUPANCY_SYNTHESIS);
  EXPECT_EQ(methodOf(kept.back().get()), 1);
  EXPECT_NE(parsed.syntax.findSei(NAL_PREFIX_ESEI, OCCUPANCY_SYNTHESIS, 0), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    AtlasNalStream, SeiBudgetOfEachMessage,
    testing::Values(
        // One update with the last 20-bit object index.
        LeadingSei{"SceneObjectOf20BitIndex", sceneObjectSei(lastSceneObjectIndex(20), 20), 1},
        LeadingSei{"ManySceneObjects", sceneObjectSei(lastSceneObjectIndex(16)), 200},
        // Each holds its 256 attribute slots.
        LeadingSei{"AttributeTransformations", attributeTransformationSei(), 40},
        // Each holds 128 attribute slots and 256 instance slots of attribute 127.
        LeadingSei{"AttributeSmoothings", attributeSmoothingSei(), 40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AtlasNalStream, AnSeiMessageBeyondItsOwnBudgetIsDroppedAlone) {
  // Patch objects beyond what their payload's budget holds: that message is
  // dropped wherever it stands, the unit goes on, and the messages around it
  // are kept with their lists.
  Atlas atlas;
  const uint32_t k = lastSceneObjectIndex(16);
  AtlasSubBitstream sub;
  sub.nal(NAL_ASPS, atlas.aspsRbsp).nal(NAL_AFPS, atlas.afpsRbsp);
  sub.nal(NAL_PREFIX_NSEI, patchObjectsBeyondTheBudgetSei()).nal(NAL_PREFIX_NSEI, sceneObjectSei(k));
  sub.nal(NAL_PREFIX_NSEI, patchObjectsBeyondTheBudgetSei()).nal(NAL_PREFIX_NSEI, sceneObjectSei(k));
  sub.nal(NAL_IDR_N_LP, atlas.intraLayer(1));
  V3CStreamBuilder builder;
  builder.vps(test::VpsFields()).atlas(sub);
  Parsed parsed(builder);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  const auto& layers = parsed.syntax.getAtlasTileLayerList();
  ASSERT_EQ(layers.size(), 1u);
  const SEIMessages& kept = layers[0].getSeiList().getSeiPrefix();
  ASSERT_EQ(kept.size(), 2u);
  for (const auto& message : kept) {
    EXPECT_EQ(static_cast<const SEISceneObjectInformation&>(*message).getNumObjects(), k + 1);
  }
}

TEST(AtlasNalStream, AStructureMayEndShortOfItsUnitButNotPastIt) {
  // Each structure is read within its unit's bytes and checked once, at its
  // end: bytes left after it are skipped; a structure that needs bytes past
  // its unit fails it (an SEI message is dropped instead, and the unit goes on).
  Atlas atlas;
  const auto cut = [](std::vector<uint8_t> bytes) {
    bytes.pop_back();
    return bytes;
  };
  const auto padded = [](std::vector<uint8_t> bytes) {
    bytes.insert(bytes.end(), {0x12, 0x34});
    return bytes;
  };
  struct Case {
    const char* name;
    AtlasSubBitstream atlas;
    bool ok;
    size_t layers;
    size_t prefixMessages;
  };
  const std::vector<uint8_t> sei = occupancySei(1);
  const Case cases[] = {
      {"padded parameter sets and layer",
       AtlasSubBitstream()
           .nal(NAL_ASPS, padded(atlas.aspsRbsp))
           .nal(NAL_AFPS, padded(atlas.afpsRbsp))
           .nal(NAL_PREFIX_ESEI, padded(sei))
           .nal(NAL_IDR_N_LP, padded(atlas.intraLayer(2))),
       true, 1, 1},
      {"cut sequence parameter set", AtlasSubBitstream().nal(NAL_ASPS, cut(atlas.aspsRbsp)), false, 0, 0},
      {"cut frame parameter set",
       AtlasSubBitstream().nal(NAL_ASPS, atlas.aspsRbsp).nal(NAL_AFPS, cut(atlas.afpsRbsp)), false, 0, 0},
      {"cut tile layer",
       AtlasSubBitstream()
           .nal(NAL_ASPS, atlas.aspsRbsp)
           .nal(NAL_AFPS, atlas.afpsRbsp)
           .nal(NAL_IDR_N_LP, cut(atlas.intraLayer(2))),
       false, 1, 0},
      {"cut SEI payload",
       AtlasSubBitstream()
           .nal(NAL_ASPS, atlas.aspsRbsp)
           .nal(NAL_AFPS, atlas.afpsRbsp)
           .nal(NAL_PREFIX_ESEI, test::seiMessage(OCCUPANCY_SYNTHESIS,
                                                  test::occupancySynthesisPayload(
                                                      {.instances = {{.index = 0, .methodType = 1}}}),
                                                  2))
           .nal(NAL_IDR_N_LP, atlas.intraLayer(2)),
       true, 1, 0},
  };
  for (const Case& c : cases) {
    V3CStreamBuilder builder;
    builder.vps(test::VpsFields()).atlas(c.atlas);
    Parsed parsed(builder);
    EXPECT_EQ(parsed.ok, c.ok) << c.name;
    const auto& layers = parsed.syntax.getAtlasTileLayerList();
    ASSERT_EQ(layers.size(), c.layers) << c.name;
    if (c.ok && c.layers > 0) {
      EXPECT_EQ(layers[0].getTileDataUnit().getPatchCount(), 3u) << c.name;
      EXPECT_EQ(layers[0].getSeiList().getSeiPrefix().size(), c.prefixMessages) << c.name;
    }
  }
  // The V3C parameter set: the same within its unit.
  for (const bool cutShort : {false, true}) {
    std::vector<uint8_t> payload = test::v3cParameterSetPayload(test::VpsFields());
    payload = cutShort ? cut(payload) : padded(payload);
    V3CStreamBuilder builder;
    builder.unit(test::UnitHeaderFields{V3C_VPS}, payload);
    EXPECT_EQ(Parsed(builder).ok, !cutShort);
  }
}

struct FramingCase {
  const char* name;
  std::vector<uint8_t> atlasPayload;  // the atlas unit's bytes after the unit header
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

class AtlasFramingFailures : public ::testing::TestWithParam<FramingCase> {};

TEST_P(AtlasFramingFailures, FailTheUnit) {
  V3CStreamBuilder builder;
  builder.unit(test::UnitHeaderFields{V3C_AD}, GetParam().atlasPayload);
  // A size that moved the reader backwards would read for ever.
  test::runWithTimeLimit([&] {
    Parsed parsed(builder);
    EXPECT_FALSE(parsed.ok);
  });
}

std::vector<uint8_t> withNal(std::vector<uint8_t> header, uint64_t size, std::vector<uint8_t> nal) {
  for (uint32_t b = header[0] >> 5; ; --b) {  // size field of (header >> 5) + 1 bytes
    header.push_back(static_cast<uint8_t>(size >> (8 * b)));
    if (b == 0) break;
  }
  header.insert(header.end(), nal.begin(), nal.end());
  return header;
}

INSTANTIATE_TEST_SUITE_P(
    Table, AtlasFramingFailures,
    ::testing::Values(FramingCase{"reserved bits", {0x21}},
                      FramingCase{"size 0", withNal({0x00}, 0, {0x5E, 0x01})},
                      FramingCase{"size 1", withNal({0x00}, 1, {0x5E, 0x01})},
                      FramingCase{"size one past the end", withNal({0x00}, 3, {0x5E, 0x01})},
                      FramingCase{"size field cut short", {0x20, 0x00}},
                      FramingCase{"size beyond 32 bits", withNal({0xE0}, 0x100000002ull, {0x5E, 0x01})},
                      // With 8-byte sizes the position plus the size wraps: to
                      // before the unit, and back to the size field itself
                      // (which would read the same NAL unit for ever).
                      FramingCase{"size wrapping past 2^64", withNal({0xE0}, ~0ull, {0x5E, 0x01})},
                      FramingCase{"size wrapping back to its field", withNal({0xE0}, ~0ull - 7, {0x5E, 0x01})},
                      FramingCase{"second size wrapping back to the first",
                                  [] {
                                    std::vector<uint8_t> bytes = withNal({0xE0}, 2, {0x5E, 0x01});
                                    const std::vector<uint8_t> second = withNal({0xE0}, ~0ull - 17, {0x5E, 0x01});
                                    bytes.insert(bytes.end(), second.begin() + 1, second.end());
                                    return bytes;
                                  }()},
                      FramingCase{"forbidden bit", withNal({0x00}, 2, {0xDE, 0x01})},
                      FramingCase{"malformed parameter set", withNal({0x00}, 3, {0x48, 0x01, 0xFF})}));

TEST(AtlasNalStream, OnlyTheHeaderByteAddsNothing) {
  V3CStreamBuilder builder;
  builder.atlas(AtlasSubBitstream(4));
  Parsed parsed(builder);
  EXPECT_TRUE(parsed.ok);
  EXPECT_TRUE(parsed.syntax.getAtlasTileLayerList().empty());
}

}  // namespace
}  // namespace pcc
