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
  // Only the unsupported types warn (the delimiter, filler data and type 22).
  EXPECT_NE(parsed.out.find("WARNING: sampleStreamNalUnit type = 38 not supported\n"), std::string::npos);
  EXPECT_NE(parsed.out.find("WARNING: sampleStreamNalUnit type = 42 not supported\n"), std::string::npos);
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

// A scene object message with one update of object index k: its lists grow
// to k + 1 objects.
std::vector<uint8_t> sceneObjectSei(uint32_t k) {
  test::BitWriter payload;
  payload.flag(true).flag(false).ue(1);  // persistence, reset, one update
  payload.flag(true).u(16, 5);           // simple objects, 16-bit object indices
  payload.u(k, 16).flag(false);          // the index, no updates after it
  return test::seiMessage(SCENE_OBJECT_INFORMATION, payload);
}

TEST(AtlasNalStream, SeiMessagesOfAUnitShareOneMemoryBudget) {
  // 200 messages of about 20 KB of lists each, from 9 bytes each: far more
  // than the unit's budget. The messages past it are dropped, the unit goes
  // on, and the next unit has a budget of its own.
  Atlas atlas;
  const uint32_t k = 20000 / SEISceneObjectInformation::BYTES_PER_OBJECT;
  AtlasSubBitstream sub;
  sub.nal(NAL_ASPS, atlas.aspsRbsp).nal(NAL_AFPS, atlas.afpsRbsp);
  for (int i = 0; i < 200; ++i) {
    sub.nal(NAL_PREFIX_NSEI, sceneObjectSei(k));
  }
  sub.nal(NAL_IDR_N_LP, atlas.intraLayer(1));
  AtlasSubBitstream next;
  next.nal(NAL_PREFIX_NSEI, sceneObjectSei(k)).nal(NAL_IDR_N_LP, atlas.intraLayer(1));
  V3CStreamBuilder builder;
  builder.vps(test::VpsFields()).atlas(sub).atlas(next);
  Parsed parsed(builder);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  const auto& layers = parsed.syntax.getAtlasTileLayerList();
  ASSERT_EQ(layers.size(), 2u);
  const SEIMessages& kept = layers[0].getSeiList().getSeiPrefix();
  const uint64_t perMessage =
      sizeof(SEISceneObjectInformation) + sizeof(uint32_t) + uint64_t(k + 1) * SEISceneObjectInformation::BYTES_PER_OBJECT;
  const uint64_t budget = seiMemoryBudgetFor(parsed.units.getV3CUnit(1).getSize());
  EXPECT_LT(budget, 200 * perMessage);
  EXPECT_EQ(kept.size(), budget / perMessage);
  for (const auto& message : kept) {
    EXPECT_EQ(static_cast<const SEISceneObjectInformation&>(*message).getNumObjects(), k + 1);
  }
  EXPECT_EQ(layers[1].getSeiList().getSeiPrefix().size(), 1u);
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
