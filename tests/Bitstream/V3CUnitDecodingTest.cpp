#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Bitstream/PCCBitstreamReader.h"
#include "V3CStreamBuilder.h"

namespace pcc {
namespace {

using test::AtlasSubBitstream;
using test::UnitHeaderFields;
using test::V3CStreamBuilder;
using test::VpsFields;

// A stream split into units the way the decoder does it, over an exactly sized copy.
struct SplitStream {
  explicit SplitStream(const V3CStreamBuilder& builder)
      : data(new uint8_t[builder.bytes().size()]), list(builder.getPrecision() - 1, builder.getUnitCount()) {
    std::copy(builder.bytes().begin(), builder.bytes().end(), data.get());
    split = list.splitSampleStream(data.get(), static_cast<int32_t>(builder.bytes().size()));
  }
  // Parses every unit; false at the first unit that fails.
  bool parseAll(PCCBitstreamReader& reader, PCCHighLevelSyntax& syntax, std::vector<uint32_t>* types = nullptr) {
    for (uint32_t i = 0; i < list.getV3CUnitCount(); ++i) {
      uint32_t type = 99;
      if (!reader.decodeV3CUnit(syntax, list.getV3CUnit(i), type)) {
        return false;
      }
      if (types) types->push_back(type);
    }
    return true;
  }
  std::unique_ptr<uint8_t[]> data;
  V3CUnitList list;
  bool split = false;
};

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
  UnitHeaderFields geometry{3, 0, 0, 0, 0, 1, 0};
  UnitHeaderFields attribute{4, 0, 0, 5, 2, 1, 0};
  builder.unit(geometry, {1, 2, 3}).unit(attribute, {4, 5}).unit(UnitHeaderFields{7}, {9, 9});
  builder.atlas(AtlasSubBitstream(), 3);
  SplitStream stream(builder);
  ASSERT_TRUE(stream.split);
  PCCBitstreamReader reader;
  PCCHighLevelSyntax syntax;
  std::vector<uint32_t> types;
  ASSERT_TRUE(stream.parseAll(reader, syntax, &types));
  EXPECT_EQ(types, (std::vector<uint32_t>{0, 3, 4, 7, 1}));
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

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class VideoKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(VideoKeys, RecordUnderItsKeyWithoutCopy) {
  const KeyCase& c = GetParam();
  const std::vector<uint8_t> payload = {0, 0, 0, 1, 0x40, 0x01, 0x0C};
  V3CStreamBuilder builder;
  builder.vps(c.vps).unit(c.header, payload);
  SplitStream stream(builder);
  ASSERT_TRUE(stream.split);
  PCCBitstreamReader reader;
  PCCHighLevelSyntax syntax;
  ASSERT_TRUE(stream.parseAll(reader, syntax));
  if (c.key < 0) {
    EXPECT_TRUE(syntax.getVideoBitstreams().empty());
    return;
  }
  ASSERT_EQ(syntax.getVideoBitstreams().size(), 1u);
  const VideoBitstream& record = syntax.getVideoBitstreams()[0];
  EXPECT_EQ(record.getType(), c.key);
  V3CUnit& unit = stream.list.getV3CUnit(1);
  EXPECT_EQ(record.getData(), unit.resetBitstream().getCurrentData() + 4);
  EXPECT_EQ(record.getSize(), unit.getSize() - 4);
}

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
                      KeyCase{"attribute with no attribute", vpsWithMaps(1, 0, 0), {4, 0, 0, 0, 0, 0, 0}, -1}));

TEST(V3CUnitDecoding, Failures) {
  PCCBitstreamReader reader;
  {
    // Atlas id 1: false, the payload is not parsed.
    V3CStreamBuilder builder;
    builder.unit(UnitHeaderFields{1, 0, 1}, AtlasSubBitstream().bytes());
    SplitStream stream(builder);
    PCCHighLevelSyntax syntax;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stream.parseAll(reader, syntax));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Atlas Id must be equal to zero: 1\n");
    EXPECT_TRUE(syntax.getAtlasTileLayerList().empty());
  }
  for (uint32_t size = 1; size < 4; ++size) {
    // Shorter than the header, for every type.
    for (uint8_t type : {0, 1, 2, 3, 4, 7}) {
      V3CStreamBuilder builder;
      std::vector<uint8_t> bytes(size, 0);
      bytes[0] = static_cast<uint8_t>(type << 3);
      builder.rawUnit(bytes);
      SplitStream stream(builder);
      ASSERT_TRUE(stream.split);
      PCCHighLevelSyntax syntax;
      EXPECT_FALSE(stream.parseAll(reader, syntax)) << "size " << size << " type " << int(type);
      EXPECT_TRUE(syntax.getVideoBitstreams().empty());
    }
  }
  for (uint8_t type : {3, 4}) {
    // Geometry or attribute video with no parameter set in the store.
    V3CStreamBuilder builder;
    builder.unit(UnitHeaderFields{type}, {1, 2, 3});
    SplitStream stream(builder);
    PCCHighLevelSyntax syntax;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(stream.parseAll(reader, syntax)) << int(type);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(syntax.getVideoBitstreams().empty());
  }
  {
    // A malformed parameter set fails its unit.
    V3CStreamBuilder builder;
    std::vector<uint8_t> payload = test::v3cParameterSetPayload(VpsFields());
    payload.resize(3);
    builder.unit(UnitHeaderFields{0}, payload);
    SplitStream stream(builder);
    PCCHighLevelSyntax syntax;
    EXPECT_FALSE(stream.parseAll(reader, syntax));
  }
}

}  // namespace
}  // namespace pcc
