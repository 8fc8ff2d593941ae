/*
 * Drives PCCHighLevelSyntax as the store of parameter sets, atlas tile layers and video records,
 * checking what its lookups return when the key is absent as well as when it matches. Each test
 * builds its own object, fills the lists through the add methods, then queries them. Failed VPS
 * and video lookups also print an error, so those calls run inside capturedStdout and their text
 * is compared exactly. The later tests cover values worked out from several stored items, such as
 * the SEI search across layers and the active reference count, and what clear keeps.
 */
#include "Bitstream/PCCHighLevelSyntax.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pcc {
namespace {

// The first flush pushes out text buffered earlier, which would otherwise be counted as output of
// run; the second moves everything run printed into the capture before it is read. gtest allows
// one stdout capture at a time, so these calls must not be nested.
std::string capturedStdout(const std::function<void()>& run) {
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  run();
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

TEST(PCCHighLevelSyntax, VpsLookupByIdWithFallback) {
  PCCHighLevelSyntax syntax;
  // A non-null junk pointer that is never dereferenced: the nullptr check below can pass only if
  // the lookup's result was really assigned.
  V3CParameterSet* missing = reinterpret_cast<V3CParameterSet*>(1);
  EXPECT_EQ(capturedStdout([&] { missing = syntax.getActiveVps(); }), "ERROR: can't get vps with id 0 \n");
  EXPECT_EQ(missing, nullptr);

  syntax.addVps();
  syntax.addVps();
  EXPECT_EQ(syntax.getVps(1), &syntax.getVpsList()[1]);
  V3CParameterSet* fallback = nullptr;
  // Two sets are stored, so id 2 matches neither. The error is printed as for the empty list, but
  // the result is the first set instead of null.
  EXPECT_EQ(capturedStdout([&] { fallback = syntax.getVps(2); }), "ERROR: can't get vps with id 2 \n");
  EXPECT_EQ(fallback, &syntax.getVpsList()[0]);
  // 0x101 & 0xFF is 1, so the second set is expected. The fallback would have given the first one,
  // so the two outcomes can be told apart.
  syntax.setActiveVpsId(0x101);  // only the low 8 bits select
  EXPECT_EQ(syntax.getActiveVps(), &syntax.getVpsList()[1]);
}

TEST(PCCHighLevelSyntax, PositionalLookupsStayInsideTheirLists) {
  PCCHighLevelSyntax syntax;
  EXPECT_EQ(syntax.getAtlasSequenceParameterSet(0), nullptr);
  EXPECT_EQ(syntax.getAtlasFrameParameterSet(0), nullptr);
  EXPECT_EQ(syntax.getAtlasTileLayer(0), nullptr);
  // A new layer takes its position as its tile index: 0 for the first, 1 for the second. Index 2
  // then equals the list size and is the first position that must give null.
  EXPECT_EQ(syntax.addAtlasTileLayer().getTileDataUnit().getTileIndex(), 0u);
  syntax.addAtlasTileLayer();
  EXPECT_EQ(syntax.getAtlasTileLayer(1)->getTileDataUnit().getTileIndex(), 1u);
  EXPECT_EQ(syntax.getAtlasTileLayer(2), nullptr);
  EXPECT_EQ(syntax.addAtlasFrameParameterSet().getAtlasFrameParameterSetId(), 0u);
  EXPECT_EQ(syntax.addAtlasFrameParameterSet().getAtlasFrameParameterSetId(), 1u);
  EXPECT_EQ(syntax.getAtlasFrameParameterSet(255), nullptr);
}

TEST(PCCHighLevelSyntax, VideoBitstreamFirstOfKeyOrNull) {
  PCCHighLevelSyntax syntax;
  VideoBitstream* record = reinterpret_cast<VideoBitstream*>(1);
  EXPECT_EQ(capturedStdout([&] { record = syntax.getVideoBitstream(VIDEO_GEOMETRY); }),
            "ERROR: can't get video bitstream of type geometry video  \n");
  EXPECT_EQ(record, nullptr);
  uint8_t bytes[8] = {};
  syntax.addVideoBitstream(VIDEO_OCCUPANCY, bytes, 8);
  EXPECT_EQ(capturedStdout([&] { record = syntax.getVideoBitstream(VIDEO_GEOMETRY); }),
            "ERROR: can't get video bitstream of type geometry video  \n");
  EXPECT_EQ(record, nullptr);  // never the occupancy record in its place
  // Both records have the geometry type, and the start address tells them apart: bytes + 1 for the
  // first added, bytes + 4 for the second.
  syntax.addVideoBitstream(VIDEO_GEOMETRY, bytes + 1, 3);
  syntax.addVideoBitstream(VIDEO_GEOMETRY, bytes + 4, 4);
  record = syntax.getVideoBitstream(VIDEO_GEOMETRY);
  ASSERT_NE(record, nullptr);
  // The record returns the very pointer it was given, so the bytes are not copied and the buffer
  // has to outlive the record.
  EXPECT_EQ(record->getData(), bytes + 1);
  EXPECT_EQ(capturedStdout([&] { syntax.getVideoBitstream(-5); }),
            "ERROR: can't get video bitstream of type not supported \n");
}

// A message type for filling layers' lists.
class Smoothing : public SEI {
 public:
  // The lookups need only the payload type; the test tells the messages apart by address.
  SeiPayloadType getPayloadType() const override { return GEOMETRY_SMOOTHING; }
};

TEST(PCCHighLevelSyntax, FindSeiSearchesBackToLayerOne) {
  // Layers 0..4; layer 0 and layer 2 hold a prefix message, layer 4 a suffix one.
  PCCHighLevelSyntax syntax;
  for (int i = 0; i < 5; ++i) syntax.addAtlasTileLayer();
  auto inLayer0 = std::make_shared<Smoothing>();
  auto inLayer2 = std::make_shared<Smoothing>();
  auto inLayer4 = std::make_shared<Smoothing>();
  syntax.getAtlasTileLayer(0)->getSeiList().getSeiPrefix().push_back(inLayer0);
  syntax.getAtlasTileLayer(2)->getSeiList().getSeiPrefix().push_back(inLayer2);
  syntax.getAtlasTileLayer(4)->getSeiList().getSeiSuffix().push_back(inLayer4);
  struct Case {
    int32_t nal;
    size_t index;
    SEI* expected;
  };
  // The search runs from the given index down to layer 1. Index 3 holds nothing itself and falls
  // back to layer 2, while index 1 gives null because layer 0 is consulted only when index 0 is
  // asked for. The suffix message in layer 4 is not seen from index 3, as the search never goes
  // forward. Index 40 is past the last layer and still ends at layer 2. NAL_AAPS gives null even
  // at layer 4, although SEIList::findMessage alone would search the suffix list for it.
  for (const Case& c : {Case{NAL_PREFIX_ESEI, 0, inLayer0.get()}, Case{NAL_PREFIX_ESEI, 1, nullptr},
                        Case{NAL_PREFIX_ESEI, 2, inLayer2.get()}, Case{NAL_PREFIX_NSEI, 3, inLayer2.get()},
                        Case{NAL_PREFIX_ESEI, 4, inLayer2.get()}, Case{NAL_SUFFIX_ESEI, 4, inLayer4.get()},
                        Case{NAL_SUFFIX_NSEI, 3, nullptr}, Case{NAL_AAPS, 4, nullptr},
                        Case{NAL_PREFIX_ESEI, 40, inLayer2.get()}}) {
    EXPECT_EQ(syntax.findSei(c.nal, GEOMETRY_SMOOTHING, c.index), c.expected) << c.nal << " " << c.index;
    EXPECT_EQ(syntax.seiPresentInLayers(c.nal, GEOMETRY_SMOOTHING, c.index), c.expected != nullptr);
  }
  EXPECT_EQ(syntax.findSei(NAL_PREFIX_ESEI, ATTRIBUTE_SMOOTHING, 4), nullptr);
}

TEST(PCCHighLevelSyntax, NumRefIdxActive) {
  PCCHighLevelSyntax syntax;
  AtlasSequenceParameterSetRbsp& asps = syntax.addAtlasSequenceParameterSet();
  // The possible sources of the count get different sizes: ASPS list 1 has 3 entries, ASPS list 0
  // is left unfilled, and the AFPS default is 2.
  asps.setNumRefAtlasFrameListsInAsps(2);
  asps.allocateRefListStruct();
  asps.getRefListStruct(1).setNumRefEntries(3);
  AtlasFrameParameterSetRbsp& afps = syntax.addAtlasFrameParameterSet();
  afps.setNumRefIdxDefaultActive(2);
  struct Case {
    uint32_t type;
    bool overrideFlag;
    uint8_t overrideCount;
    bool aspsList;
    uint8_t listIdx;
    uint8_t ownEntries;
    uint8_t afpsId;
    uint32_t expected;
  };
  for (const Case& c : {Case{I_TILE, false, 0, false, 0, 4, 0, 0}, Case{P_TILE, true, 5, false, 0, 1, 0, 5},
                        Case{P_TILE, false, 0, false, 0, 1, 0, 1}, Case{P_TILE, false, 0, false, 0, 4, 0, 2},
                        Case{SKIP_TILE, false, 0, true, 1, 0, 0, 2}, Case{P_TILE, false, 0, true, 0, 4, 0, 0},
                        Case{P_TILE, false, 0, true, 2, 4, 0, 0}, Case{P_TILE, true, 5, false, 0, 1, 1, 0}}) {
    AtlasTileHeader header;
    header.setType(c.type);
    header.setNumRefIdxActiveOverrideFlag(c.overrideFlag);
    header.setNumRefIdxActive(c.overrideCount);
    header.setRefAtlasFrameListAspsFlag(c.aspsList);
    header.setRefAtlasFrameListIdx(c.listIdx);
    header.getRefListStruct().setNumRefEntries(c.ownEntries);
    header.setAtlasFrameParameterSetId(c.afpsId);
    EXPECT_EQ(syntax.getNumRefIdxActive(header), c.expected)
        << "type " << c.type << " list " << int(c.listIdx) << " afps " << int(c.afpsId);
  }
}

TEST(PCCHighLevelSyntax, OccupancyPrecisionAndClear) {
  PCCHighLevelSyntax syntax;
  EXPECT_EQ(syntax.getOccupancyPrecision(), 4);
  // A new object already reports precision 4 but has no log2 for it: 255 stands until
  // setOccupancyPrecision is called.
  EXPECT_EQ(syntax.getLog2OccupancyPrecision(), 255);
  // Only 1, 2, 4 and 8 have a log2; values that match one of them in their
  // low four bits (17, 18, 20, 24) have none.
  for (auto [value, log2] : {std::pair<uint8_t, uint8_t>{1, 0}, {2, 1}, {4, 2}, {8, 3}, {0, 255}, {3, 255},
                             {16, 255}, {17, 255}, {18, 255}, {20, 255}, {24, 255}, {255, 255}}) {
    syntax.setOccupancyPrecision(value);
    EXPECT_EQ(syntax.getOccupancyPrecision(), value);
    EXPECT_EQ(syntax.getLog2OccupancyPrecision(), log2) << int(value);
  }
  syntax.setOccupancyPrecision(4);
  // The argument 2 does not count as modes: after one addPlrMode the count read below is 1.
  syntax.resetPlrModes(2);
  syntax.addPlrMode(PLRMode());
  syntax.getV3CUnitHeader(V3C_GVD - 1).setMapIndex(3);
  syntax.setActiveVpsId(7);
  syntax.addVps();
  syntax.addAtlasSequenceParameterSet();
  syntax.addAtlasFrameParameterSet();
  syntax.addAtlasTileLayer();
  uint8_t byte = 0;
  syntax.addVideoBitstream(0, &byte, 1);
  // clear empties the five lists only. The PLR modes, the unit header's map index and the active
  // VPS id survive it, so a caller that wants them reset has to do so itself.
  syntax.clear();
  EXPECT_TRUE(syntax.getVpsList().empty());
  EXPECT_TRUE(syntax.getAtlasSequenceParameterSetList().empty());
  EXPECT_TRUE(syntax.getAtlasFrameParameterSetList().empty());
  EXPECT_TRUE(syntax.getAtlasTileLayerList().empty());
  EXPECT_TRUE(syntax.getVideoBitstreams().empty());
  EXPECT_EQ(syntax.getOccupancyPrecision(), 4);
  EXPECT_EQ(syntax.getPlrModeCount(), 1u);
  EXPECT_NE(syntax.getPlrModes(), nullptr);
  EXPECT_EQ(syntax.getV3CUnitHeader(V3C_GVD - 1).getMapIndex(), 3);
  EXPECT_EQ(syntax.getActiveVpsId(), 7u);
}

}  // namespace
}  // namespace pcc
