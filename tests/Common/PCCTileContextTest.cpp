/*
 * Checks how a tile context derives its list of reference frame order counts, along with its
 * starting values, its containers and the resizing of EOM patches. For most reference list cases a
 * tile layer is written as a bitstream and parsed back, and the context then builds the list from
 * the parsed header and the parameter sets in the store. The frame index has to be set before the
 * list is built, because the deltas count from it.
 */
#include "Common/PCCTileContext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AtlasWriter.h"
#include "Bitstream/AtlasNalUnitType.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "ExactBytes.h"

namespace pcc {
namespace {

using test::RefEntry;

// An entry of this kind gives no delta of its own, so in the expected lists it repeats the running
// value.
constexpr RefEntry LONG_TERM{.shortTerm = false};

std::vector<int32_t> refAfocList(const PCCTileContext& tile) {
  std::vector<int32_t> list;
  for (uint32_t i = 0; i < tile.getRefAfocListSize(); ++i) {
    list.push_back(tile.getRefAfoc(i));
  }
  return list;
}

// Writes the parameter sets and a P tile layer of the description, parses the
// layer back into a store holding those sets, and builds the reference list
// of a tile of the frame index from what was parsed.
class RefListRoundTrip {
 public:
  // The long-term flag is switched on for all cases because some of the lists mix short-term and
  // long-term entries.
  explicit RefListRoundTrip(const std::vector<std::vector<RefEntry>>& aspsLists = {}) {
    AtlasSequenceParameterSetRbsp asps = test::makeAsps(64, 64);
    asps.setLongTermRefAtlasFramesFlag(1);
    test::setRefLists(asps, aspsLists);
    m_atlas.asps(asps);
    m_atlas.afps(m_atlas.makeAfps({}));
    // The store must hold both sets before any call of build, which parses against them and looks
    // up set 0 of each kind.
    m_atlas.copyParameterSetsTo(m_store);
  }

  // Can be called repeatedly on one object: each call adds a further layer to the same store and
  // uses a new tile, so no list carries over.
  std::vector<int32_t> build(uint16_t frameIndex, test::TileLayerDesc desc) {
    desc.type = P_TILE;
    const std::vector<uint8_t> bytes = m_atlas.tileLayer(desc, NAL_TRAIL_R);
    test::ExactBytes data(bytes);
    AtlasTileLayerRbsp& atl = m_store.addAtlasTileLayer();
    PCCBitstreamReader reader;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed parse is recorded
    // and the function carries on.
    EXPECT_TRUE(reader.atlasTileLayerRbsp(atl, m_store, NAL_TRAIL_R, data.bitstream()));
    PCCTileContext tile;
    tile.setFrameIndex(frameIndex);
    tile.buildRefAfocList(*m_store.getAtlasSequenceParameterSet(0), *m_store.getAtlasFrameParameterSet(0),
                          atl.getHeader());
    return refAfocList(tile);
  }

 private:
  test::AtlasWriter m_atlas;
  PCCHighLevelSyntax m_store;
};

struct RefListCase {
  const char* name;
  uint16_t frameIndex;
  std::vector<RefEntry> entries;
  std::vector<int32_t> expected;
};

// Each delta is subtracted from a running value that starts at the frame index, so a negative
// delta leads to a later frame. Negative results are left out of the list but still move the
// running value: from 2, the deltas 3, 1 and -4 give -1, -2 and 2, and only 2 is kept.
TEST(PCCTileContext, ReferenceListFromTheTileHeader) {
  std::vector<RefEntry> sixteenSteps(16, RefEntry{.deltaAfocSt = 1});
  const RefListCase cases[] = {
      {"earlier frames", 5, {{.deltaAfocSt = 1}, {.deltaAfocSt = 2}}, {4, 2}},
      {"later frames", 5, {{.deltaAfocSt = -1}, {.deltaAfocSt = -2}}, {6, 8}},
      {"before the group", 1, {{.deltaAfocSt = 2}, {.deltaAfocSt = 1}}, {}},
      {"dropped values move later entries up", 2, {{.deltaAfocSt = 3}, {.deltaAfocSt = 1}, {.deltaAfocSt = -4}}, {2}},
      {"long-term repeats the value before it", 4, {{.deltaAfocSt = 1}, LONG_TERM}, {3, 3}},
      {"long-term first repeats the frame index", 6, {LONG_TERM, {.deltaAfocSt = 2}}, {6, 4}},
      {"no entry", 3, {}, {}},
      {"sixteen entries", 20, sixteenSteps, {19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4}},
  };
  // No sequence parameter set lists are passed, so the references come from each case's own
  // entries.
  RefListRoundTrip roundTrip;
  for (const RefListCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(roundTrip.build(c.frameIndex, {.refList = c.entries}), c.expected);
  }
}

// The index in the header picks one of three lists. List 1 at frame 10 gives 10 - 2 = 8, then 8 -
// 3 = 5; list 2 has just a long-term entry and gives the frame index, 7.
TEST(PCCTileContext, ReferenceListFromTheSequenceParameterSetList) {
  RefListRoundTrip roundTrip({{{.deltaAfocSt = 1}}, {{.deltaAfocSt = 2}, {.deltaAfocSt = 3}}, {LONG_TERM}});
  EXPECT_EQ(roundTrip.build(10, {.aspsRefListIdx = 1}), (std::vector<int32_t>{8, 5}));
  EXPECT_EQ(roundTrip.build(10, {.aspsRefListIdx = 0}), (std::vector<int32_t>{9}));
  EXPECT_EQ(roundTrip.build(7, {.aspsRefListIdx = 2}), (std::vector<int32_t>{7}));
  // A header that codes its own list ignores the sequence parameter set's.
  EXPECT_EQ(roundTrip.build(10, {.refList = {{.deltaAfocSt = -1}}}), (std::vector<int32_t>{11}));
}

// The second build starts again from frame index 9, giving 9 - 4 = 5. Appending would leave {8, 7,
// 6, 5}, and going on from the last value would give 2.
TEST(PCCTileContext, RebuildingReplacesTheList) {
  AtlasTileHeader header;
  header.setRefListStruct(test::makeRefList({{.deltaAfocSt = 1}, {.deltaAfocSt = 1}, {.deltaAfocSt = 1}}));
  const AtlasSequenceParameterSetRbsp asps(0);
  const AtlasFrameParameterSetRbsp afps(0);
  PCCTileContext tile;
  tile.setFrameIndex(9);
  tile.buildRefAfocList(asps, afps, header);
  EXPECT_EQ(refAfocList(tile), (std::vector<int32_t>{8, 7, 6}));
  header.setRefListStruct(test::makeRefList({{.deltaAfocSt = 4}}));
  tile.buildRefAfocList(asps, afps, header);
  EXPECT_EQ(refAfocList(tile), (std::vector<int32_t>{5}));
}

TEST(PCCTileContext, ConstructorValues) {
  const PCCTileContext tile;
  EXPECT_EQ(tile.getPatchSizeXInfoQuantizer(), 4);
  EXPECT_EQ(tile.getPatchSizeYInfoQuantizer(), 4);
  EXPECT_FALSE(tile.getUseAuxVideo());
  EXPECT_FALSE(tile.getRawPatchEnabledFlag());
  EXPECT_EQ(tile.getAtglOrder(), 0);
  EXPECT_EQ(tile.getAtlasFrmOrderCntVal(), 0);
  EXPECT_EQ(tile.getWidth(), 0);
  // The sum lets one check cover all three counts.
  EXPECT_EQ(tile.getTotalNumberOfRawPoints() + tile.getTotalNumberOfEomPoints() + tile.getTotalNumberOfRegularPoints(),
            0u);
  EXPECT_EQ(tile.getRefAfocListSize(), 0u);
  EXPECT_TRUE(tile.getPatches().empty());
  EXPECT_TRUE(tile.getRawPointsPatches().empty());
  EXPECT_TRUE(tile.getEomPatches().empty());
}

TEST(PCCTileContext, PointCountsAndPatchLists) {
  PCCTileContext tile;
  // On a non-const tile the size getters return references, and the size is set by assigning
  // through them.
  tile.getWidth() = 32;
  tile.getHeight() = 16;
  EXPECT_EQ(tile.getWidth(), 32);
  EXPECT_EQ(tile.getHeight(), 16);

  RawPointsPatch raw;
  raw.setNumberOfRawPoints(10);
  tile.getRawPointsPatches().push_back(raw);
  // The list holds its own copy, so the same object can be changed and pushed again as the second
  // patch.
  raw.setNumberOfRawPoints(6);
  tile.getRawPointsPatches().push_back(raw);
  EXPECT_EQ(tile.getNumberOfRawPointsPatches(), 2u);
  EXPECT_EQ(tile.getRawPointsPatch(1).getNumberOfRawPoints(), 6u);
  tile.setTotalNumberOfRawPoints(16);
  tile.setTotalNumberOfEomPoints(7);
  tile.setTotalNumberOfRegularPoints(1000);
  EXPECT_EQ(tile.getTotalNumberOfRawPoints(), 16u);
  EXPECT_EQ(tile.getTotalNumberOfEomPoints(), 7u);
  EXPECT_EQ(tile.getTotalNumberOfRegularPoints(), 1000u);

  PCCPatch patch;
  patch.setU0(3);
  tile.getPatches().push_back(patch);
  EXPECT_EQ(tile.getPatch(0).getU0(), 3);
}

TEST(PCCTileContext, EomPatchResizeResetsBothLists) {
  // Declared without braces, so the zero count checked below has to come from the type's own
  // initialization.
  EomPatch eom;
  RawPointsPatch raw{};
  EXPECT_EQ(raw.getNumberOfRawPoints(), 0u);
  EXPECT_EQ(eom.m_eomCount, 0u);
  eom.resizeAssociatedPatches(2);
  eom.m_associatedPatches = {4, 9};
  eom.m_eomPointsPerPatch = {3, 4};
  // Growing must clear the old entries too: a plain vector resize would keep them and give {4, 9,
  // 0} and {3, 4, 0}.
  eom.resizeAssociatedPatches(3);
  EXPECT_EQ(eom.m_associatedPatches, (std::vector<uint16_t>{0, 0, 0}));
  EXPECT_EQ(eom.m_eomPointsPerPatch, (std::vector<uint32_t>{0, 0, 0}));
  eom.resizeAssociatedPatches(0);
  EXPECT_TRUE(eom.m_associatedPatches.empty());
  EXPECT_TRUE(eom.m_eomPointsPerPatch.empty());
}

}  // namespace
}  // namespace pcc
