/*
 * Builds V3C streams unit by unit, parses them and checks what lands in the syntax: unit headers,
 * the active parameter set id, and video records filed under numeric keys. V3CStreamBuilder
 * collects the units, and constructing a ParsedStream parses them, so tests read its ok flag,
 * output and syntax straight afterwards. Records are views of the unit bytes, which is why
 * pointers are compared with unitData rather than contents. Streams expected to yield geometry or
 * attribute video put a parameter set first, since those units fail without one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Bitstream/PCCBitstreamReader.h"
#include "ParsedStream.h"
#include "V3CStreamBuilder.h"

namespace pcc {
namespace {

using test::AtlasSubBitstream;
using test::ParsedStream;
using test::UnitHeaderFields;
using test::V3CStreamBuilder;
using test::VpsFields;

// The map count and the separate-streams flag together decide whether a map index becomes part of
// a video key. With attributes = 0 the attribute video flag is cleared too, which gives the case
// where an attribute unit leaves no record.
VpsFields vpsWithMaps(uint8_t maps, uint8_t separateStreams, size_t attributes = 1) {
  VpsFields vps;
  vps.mapCount = maps;
  vps.multipleMapStreamsPresentFlag = separateStreams;
  vps.attributes.resize(attributes);
  vps.attributeVideoPresentFlag = attributes > 0;
  return vps;
}

TEST(V3CUnitDecoding, UnitHeadersFillTheirRecordsAndTheActiveId) {
  V3CStreamBuilder builder;
  builder.vps(vpsWithMaps(2, 1));
  // Fields are positional: the type comes first, and the last four are attribute index, partition
  // index, map index and auxiliary flag.
  UnitHeaderFields geometry{3, 0, 0, 0, 0, 1, 0};
  UnitHeaderFields attribute{4, 0, 0, 5, 2, 1, 0};
  builder.unit(geometry, {1, 2, 3}).unit(attribute, {4, 5}).unit(UnitHeaderFields{7}, {9, 9});
  builder.atlas(AtlasSubBitstream(), 3);
  ParsedStream parsed(builder);
  ASSERT_TRUE(parsed.ok);
  PCCHighLevelSyntax& syntax = parsed.syntax;
  // Types appear in stream order. The parameter set written by vps() is type 0, and the atlas
  // unit, added last, is type 1.
  EXPECT_EQ(parsed.types, (std::vector<uint32_t>{0, 3, 4, 7, 1}));
  // Headers are looked up by type minus one, not by position in the stream: 2 is geometry (type
  // 3), 3 is attribute (type 4) and 0 is atlas (type 1).
  EXPECT_EQ(syntax.getV3CUnitHeader(2).getMapIndex(), 1);
  EXPECT_EQ(syntax.getV3CUnitHeader(3).getAttributeIndex(), 5);
  EXPECT_EQ(syntax.getV3CUnitHeader(3).getAttributePartitionIndex(), 2);
  EXPECT_EQ(syntax.getV3CUnitHeader(3).getMapIndex(), 1);
  EXPECT_EQ(syntax.getV3CUnitHeader(0).getV3CParameterSetId(), 3);
  EXPECT_EQ(syntax.getActiveVpsId(), 3u);  // set by the atlas unit, the last of types 1..4
  ASSERT_EQ(syntax.getVpsList().size(), 1u);
  EXPECT_EQ(syntax.getVpsList()[0].getMapCount(), 2);
}

struct KeyCase {
  const char* name;
  VpsFields vps;
  UnitHeaderFields header;
  int32_t key;  // -1: no record
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of a dump of its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class VideoKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VideoKeys, RecordUnderItsKeyWithoutCopy) {
  const KeyCase& c = GetParam();
  const std::vector<uint8_t> payload = {0, 0, 0, 1, 0x40, 0x01, 0x0C};
  V3CStreamBuilder builder;
  builder.vps(c.vps).unit(c.header, payload);
  ParsedStream parsed(builder);
  ASSERT_TRUE(parsed.ok);
  const auto& records = parsed.syntax.getVideoBitstreams();
  // The unit still decodes successfully here; it just leaves no record. The return matters because
  // the checks below index records[0].
  if (c.key < 0) {
    EXPECT_TRUE(records.empty());
    return;
  }
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].getType(), c.key);
  // Unit 0 is the parameter set, so the video is unit 1. Its first four bytes are the unit header,
  // hence data at +4 and a size smaller by 4.
  EXPECT_EQ(records[0].getData(), parsed.unitData(1) + 4);
  EXPECT_EQ(records[0].getSize(), parsed.units.getV3CUnit(1).getSize() - 4);
  // The header's indices: the attribute index of attribute units, the map
  // index of geometry and attribute units.
  EXPECT_EQ(records[0].getAttributeIndex(), c.header.type == V3C_AVD ? c.header.attributeIndex : 0);
  EXPECT_EQ(records[0].getMapIndex(), c.header.type == V3C_OVD ? 0 : c.header.mapIndex);
}

// Separate streams give geometry 2 + map (map 3: 5) and attributes 20 + partition + 64 * map (p2
// m1: 20 + 2 + 64 = 86). With one stream the map drops out: geometry is 1 and an attribute 19 +
// partition (p2: 21). Auxiliary video ignores the map in both layouts: 18 for geometry, 1044 +
// partition for attributes (p2: 1046). The attribute index never enters the key, so attribute 5
// also gets 86.
INSTANTIATE_TEST_SUITE_P(
    Table, VideoKeys,
    ::testing::Values(KeyCase{"occupancy", vpsWithMaps(1, 0), {2}, 0},
                      KeyCase{"geometry map 3, separate streams", vpsWithMaps(4, 1), {3, 0, 0, 0, 0, 3, 0}, 5},
                      KeyCase{"geometry map 3, one stream", vpsWithMaps(4, 0), {3, 0, 0, 0, 0, 3, 0}, 1},
                      KeyCase{"geometry map 15, separate streams", vpsWithMaps(16, 1), {3, 0, 0, 0, 0, 15, 0}, 17},
                      KeyCase{"auxiliary geometry", vpsWithMaps(4, 1), {3, 0, 0, 0, 0, 3, 1}, 18},
                      KeyCase{"attribute p2 m1, separate", vpsWithMaps(2, 1), {4, 0, 0, 0, 2, 1, 0}, 86},
                      KeyCase{"attribute p2 m1, one stream", vpsWithMaps(2, 0), {4, 0, 0, 0, 2, 1, 0}, 21},
                      KeyCase{"attribute p31 m15", vpsWithMaps(16, 1), {4, 0, 0, 0, 31, 15, 0}, 1011},
                      KeyCase{"attribute, one map", vpsWithMaps(1, 0), {4, 0, 0, 0, 3, 0, 0}, 22},
                      KeyCase{"auxiliary attribute p2", vpsWithMaps(2, 1), {4, 0, 0, 0, 2, 1, 1}, 1046},
                      KeyCase{"auxiliary attribute p31", vpsWithMaps(2, 1), {4, 0, 0, 0, 31, 0, 1}, 1075},
                      KeyCase{"attribute 5 p2 m1, separate", vpsWithMaps(2, 1, 6), {4, 0, 0, 5, 2, 1, 0}, 86},
                      KeyCase{"attribute with no attribute", vpsWithMaps(1, 0, 0), {4, 0, 0, 0, 0, 0, 0}, -1}));

TEST(V3CUnitDecoding, EveryAttributeKeepsItsRecords) {
  // Two attributes of one map each; attribute 1's units come first. Both use
  // the keys of partition 0 and the auxiliary video.
  V3CStreamBuilder builder;
  VpsFields vps = vpsWithMaps(1, 0, 2);
  vps.auxiliaryVideoPresentFlag = 1;
  builder.vps(vps);
  // The last argument is the attribute index and the one before it the auxiliary flag. Attribute 1
  // is sent first so that a lookup returning the first match for a key would be caught below.
  builder.attribute({1, 1}, 0, 0, 0, 1).attribute({1, 2, 3}, 0, 0, 1, 1);
  builder.attribute({0, 0, 0, 0}, 0, 0, 0, 0).attribute({0, 0, 0, 0, 0}, 0, 0, 1, 0);
  builder.geometry({7});
  ParsedStream parsed(builder);
  ASSERT_TRUE(parsed.ok);
  PCCHighLevelSyntax& syntax = parsed.syntax;
  // Five records share only three keys. If a record were identified by key alone, attribute 0's
  // units would collide with attribute 1's.
  ASSERT_EQ(syntax.getVideoBitstreams().size(), 5u);
  struct Expected {
    int32_t key;
    uint8_t attributeIndex;
    uint32_t unit;  // of the builder, the parameter set being unit 0
  };
  for (const Expected& e : {Expected{VIDEO_ATTRIBUTE, 1, 1}, Expected{VIDEO_ATTRIBUTE_RAW, 1, 2},
                            Expected{VIDEO_ATTRIBUTE, 0, 3}, Expected{VIDEO_ATTRIBUTE_RAW, 0, 4},
                            Expected{VIDEO_GEOMETRY, 0, 5}}) {
    const VideoBitstream* record = syntax.getVideoBitstream(e.key, e.attributeIndex);
    ASSERT_NE(record, nullptr) << e.key << " attribute " << int(e.attributeIndex);
    EXPECT_EQ(record->getData(), parsed.unitData(e.unit) + 4) << e.key << " attribute " << int(e.attributeIndex);
    EXPECT_EQ(record->getAttributeIndex(), e.attributeIndex);
  }
  // By key alone, attribute 0's record, not the first one of the key.
  EXPECT_EQ(syntax.getVideoBitstream(VIDEO_ATTRIBUTE), syntax.getVideoBitstream(VIDEO_ATTRIBUTE, 0));
  // Unit 3 is attribute 0's video; unit 1 has the same key but belongs to attribute 1.
  EXPECT_EQ(syntax.getVideoBitstream(VIDEO_ATTRIBUTE)->getData(), parsed.unitData(3) + 4);
  EXPECT_EQ(syntax.getVideoBitstream(VIDEO_ATTRIBUTE_RAW)->getData(), parsed.unitData(4) + 4);
  // An attribute the stream did not carry has no record.
  testing::internal::CaptureStdout();
  // A failed lookup returns null and also prints an error, so stdout is captured around it and the
  // text compared exactly, including both blanks before the newline.
  EXPECT_EQ(syntax.getVideoBitstream(VIDEO_ATTRIBUTE, 2), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: can't get video bitstream of type attribute video  \n");
}

// Each case builds its own stream and parser, so no parameter set or record carries over from one
// to the next.
TEST(V3CUnitDecoding, Failures) {
  {
    // Atlas id 1: false, the payload is not parsed.
    V3CStreamBuilder builder;
    builder.unit(UnitHeaderFields{1, 0, 1}, AtlasSubBitstream().bytes());
    ParsedStream parsed(builder);
    EXPECT_FALSE(parsed.ok);
    EXPECT_NE(parsed.out.find("ERROR: Atlas Id must be equal to zero: 1\n"), std::string::npos);
    EXPECT_TRUE(parsed.syntax.getAtlasTileLayerList().empty());
  }
  for (uint32_t size = 1; size < 4; ++size) {
    // Shorter than the header, for every type.
    for (uint8_t type : {0, 1, 2, 3, 4, 7}) {
      V3CStreamBuilder builder;
      std::vector<uint8_t> bytes(size, 0);
      // The unit type sits in the top five bits of the first byte: type 7 gives 0x38.
      bytes[0] = static_cast<uint8_t>(type << 3);
      builder.rawUnit(bytes);
      ParsedStream parsed(builder);
      // Splitting must succeed even for a one-byte unit, which shows that the failure comes from
      // decoding the unit and not from cutting up the stream.
      ASSERT_TRUE(parsed.split);
      EXPECT_FALSE(parsed.ok) << "size " << size << " type " << int(type);
      EXPECT_TRUE(parsed.syntax.getVideoBitstreams().empty());
    }
  }
  for (uint8_t type : {3, 4}) {
    // Geometry or attribute video with no parameter set in the syntax.
    V3CStreamBuilder builder;
    builder.unit(UnitHeaderFields{type}, {1, 2, 3});
    ParsedStream parsed(builder);
    EXPECT_FALSE(parsed.ok) << int(type);
    EXPECT_TRUE(parsed.syntax.getVideoBitstreams().empty());
  }
  {
    // A malformed parameter set fails its unit.
    V3CStreamBuilder builder;
    std::vector<uint8_t> payload = test::v3cParameterSetPayload(VpsFields());
    // Only the payload is cut, so the unit header is complete and the failure arises while reading
    // the parameter set itself.
    payload.resize(3);
    builder.unit(UnitHeaderFields{0}, payload);
    EXPECT_FALSE(ParsedStream(builder).ok);
  }
}

}  // namespace
}  // namespace pcc
