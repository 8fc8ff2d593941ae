/*
 * Builds atlas tile layers in memory and checks their starting values, their copies and their
 * survival when a vector of them grows. The static assertions settle at compile time which parts
 * can move without throwing, because std::vector copies its elements on growth if their move
 * constructor may throw and a copy is possible. SEI messages sit behind shared pointers while
 * patches are held by value, so a copied layer shares the first and owns the second. The growth
 * test writes numbers derived from the layer index and reads them back once the vector has its
 * final size.
 */
#include "Bitstream/AtlasTileLayerRbsp.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "Bitstream/AtlasFrameParameterSetRbsp.h"

namespace pcc {
namespace {

// The store keeps these by value in vectors: moving them must not copy.
static_assert(std::is_nothrow_move_constructible_v<AtlasSequenceParameterSetRbsp>);
static_assert(std::is_nothrow_move_constructible_v<AtlasFrameParameterSetRbsp>);
static_assert(std::is_nothrow_move_constructible_v<PatchInformationData>);
static_assert(std::is_nothrow_move_constructible_v<AtlasTileDataUnit>);
static_assert(std::is_nothrow_move_constructible_v<AtlasTileHeader>);
// The layer adds nothing that would turn its moves into copies.
static_assert(std::is_nothrow_move_constructible_v<AtlasTileLayerRbsp> ==
              std::is_nothrow_move_constructible_v<SEIList>);

// Carries a number through the SEI list so a test can tell which message came back. Its payload
// type must stay the one seiTag searches for.
class TaggedSei : public SEI {
 public:
  explicit TaggedSei(int tag) : m_tag(tag) {}
  SeiPayloadType getPayloadType() const override { return GEOMETRY_SMOOTHING; }
  int m_tag;
};

// Returns -1 when no prefix message matches; the tests use tags of 0 and up, so the two cannot be
// confused. The cast is unchecked and relies on TaggedSei being the only message type these tests
// store.
int seiTag(const AtlasTileLayerRbsp& layer) {
  const SEI* sei = layer.getSeiList().findMessage(NAL_PREFIX_ESEI, GEOMETRY_SMOOTHING);
  return sei ? static_cast<const TaggedSei*>(sei)->m_tag : -1;
}

TEST(AtlasTileLayerRbsp, NewLayer) {
  const AtlasTileLayerRbsp layer(3);
  EXPECT_EQ(layer.getTileDataUnit().getTileIndex(), 3u);
  EXPECT_EQ(layer.getTileDataUnit().getPatchCount(), 0u);
  EXPECT_EQ(layer.getAtlasFrmOrderCntVal(), 0);
  EXPECT_EQ(layer.getAtlasFrmOrderCntMsb(), 0);
  EXPECT_TRUE(layer.getSeiList().getSeiPrefix().empty());
  EXPECT_TRUE(layer.getSeiList().getSeiSuffix().empty());
  const AtlasTileHeader& h = layer.getHeader();
  // A failure prints the position in this array, counted from 0, so the order here is what
  // identifies the getter.
  const uint32_t fields[] = {h.getNoOutputOfPriorAtlasFramesFlag(), h.getAtlasFrameParameterSetId(),
                             h.getAtlasAdaptationParameterSetId(), h.getAtlasOutputFlag(),
                             h.getId(), h.getType(),
                             h.getAtlasFrmOrderCntLsb(), h.getRefAtlasFrameListAspsFlag(),
                             h.getRefAtlasFrameListIdx(), h.getAdditionalAfocLsbPresentFlag(0),
                             h.getAdditionalAfocLsbVal(15), h.getPosMinDQuantizer(),
                             h.getPosDeltaMaxDQuantizer(), h.getPatchSizeXInfoQuantizer(),
                             h.getPatchSizeYInfoQuantizer(), h.getRaw3dOffsetAxisBitCount(),
                             h.getNumRefIdxActiveOverrideFlag(), h.getNumRefIdxActive(),
                             h.getFrameIndex(), h.getRefListStruct().getNumRefEntries()};
  for (size_t i = 0; i < std::size(fields); ++i) {
    EXPECT_EQ(fields[i], 0u) << "field " << i;
  }
  EXPECT_EQ(h.getRefListStruct().getStRefAtlasFrameFlag(0), 1);  // a default list
}

TEST(AtlasTileDataUnit, ReserveAndAdd) {
  AtlasTileDataUnit unit(9);
  // This patch is there to be dropped: reserve() empties the list, so it has to be called before a
  // tile's patches are added, not between them.
  unit.addPatchInformationData(9, 0, P_INTRA);
  unit.reserve(3);
  EXPECT_EQ(unit.getPatchCount(), 0u);
  const uint8_t modes[] = {P_INTRA, P_RAW, P_EOM};
  for (uint16_t i = 0; i < 3; ++i) {
    PatchInformationData& entry = unit.addPatchInformationData(9, i, modes[i]);
    // Writes through the returned reference land in the stored entry. The raw data unit is set for
    // P_INTRA and P_EOM too, and the three entries read back 100, 101 and 102.
    entry.getRawPatchDataUnit().setPointsMinus1(100 + i);
  }
  ASSERT_EQ(unit.getPatchCount(), 3u);
  EXPECT_EQ(unit.getPatchMode(1), P_RAW);
  for (uint16_t i = 0; i < 3; ++i) {
    const PatchInformationData& entry = unit.getPatchInformationData(i);
    EXPECT_EQ(entry.getTileIndex(), 9);
    EXPECT_EQ(entry.getPatchIndex(), i);
    EXPECT_EQ(entry.getPatchMode(), modes[i]);
    EXPECT_EQ(entry.getRawPatchDataUnit().getPointsMinus1(), 100u + i);
  }
}

TEST(AtlasTileLayerRbsp, CopySharesSeiAndCopiesPatches) {
  AtlasTileLayerRbsp layer(0);
  layer.getSeiList().getSeiPrefix().push_back(std::make_shared<TaggedSei>(5));
  layer.getTileDataUnit().addPatchInformationData(0, 0, I_INTRA).getPLRData().allocate(2, 1);

  AtlasTileLayerRbsp copy(layer);
  EXPECT_EQ(copy.getSeiList().getSeiPrefix()[0].get(), layer.getSeiList().getSeiPrefix()[0].get());
  // Adding to the copy must leave the original at one patch.
  copy.getTileDataUnit().addPatchInformationData(0, 1, I_RAW);
  // Block 1 is the last of the two allocated above. The original's flag staying false shows that
  // the block flags were copied, not shared.
  copy.getTileDataUnit().getPatchInformationData(0).getPLRData().setPresentBlockFlag(1, true);
  EXPECT_EQ(layer.getTileDataUnit().getPatchCount(), 1u);
  EXPECT_FALSE(layer.getTileDataUnit().getPatchInformationData(0).getPLRData().getPresentBlockFlag(1));
}

TEST(AtlasTileLayerRbsp, GrowingListKeepsEveryLayer) {
  std::vector<AtlasTileLayerRbsp> layers;
  for (uint32_t index = 0; index < 300; ++index) {
    // No capacity is reserved, so the vector reallocates several times on the way to 300. The
    // reference is good only until the next emplace_back.
    AtlasTileLayerRbsp& layer = layers.emplace_back(index);
    layer.getHeader().setAtlasFrmOrderCntLsb(static_cast<uint16_t>(index));
    layer.getSeiList().getSeiPrefix().push_back(std::make_shared<TaggedSei>(int(index)));
    AtlasTileDataUnit& unit = layer.getTileDataUnit();
    unit.reserve(4);
    for (uint16_t p = 0; p < 3; ++p) {
      PatchInformationData& entry = unit.addPatchInformationData(static_cast<uint16_t>(index), p, P_INTER);
      // With p below 10 each sum is unique: layer 12, patch 2 stores 122, so a swapped layer or
      // patch would show.
      entry.getInterPatchDataUnit().set2dPosX(int32_t(index) * 10 + p);
      // Patch 0 gets no blocks, which covers an empty allocation as well.
      entry.getPLRData().allocate(p, 1);
    }
  }
  for (uint32_t index = 0; index < 300; ++index) {
    const AtlasTileLayerRbsp& layer = layers[index];
    ASSERT_EQ(layer.getTileDataUnit().getTileIndex(), index);
    EXPECT_EQ(layer.getHeader().getAtlasFrmOrderCntLsb(), index);
    EXPECT_EQ(seiTag(layer), int(index));
    ASSERT_EQ(layer.getTileDataUnit().getPatchCount(), 3u);
    for (uint16_t p = 0; p < 3; ++p) {
      const PatchInformationData& entry = layer.getTileDataUnit().getPatchInformationData(p);
      EXPECT_EQ(entry.getPatchMode(), P_INTER);
      EXPECT_EQ(entry.getInterPatchDataUnit().get2dPosX(), int32_t(index) * 10 + p);
      EXPECT_EQ(entry.getPLRData().getBlockCount(), p);
    }
  }
}

// When the list grows, a layer's patch list moves rather than being copied.
TEST(AtlasTileLayerRbsp, GrowingListMovesPatchLists) {
  if (!std::is_nothrow_move_constructible_v<SEIList>) {
    GTEST_SKIP() << "SEIList declares its destructor, so it has no move operations and a growing list "
                    "of layers copies every patch list";
  }
  std::vector<AtlasTileLayerRbsp> layers;
  layers.emplace_back(0).getTileDataUnit().addPatchInformationData(0, 0, P_INTRA);
  // The address lies in the patch list's own heap buffer. A move hands that buffer over and keeps
  // the address; a copy would allocate another while the old one is still alive.
  const PatchInformationData* before = &layers[0].getTileDataUnit().getPatchInformationData(0);
  // Asking for one more than the current capacity forces a reallocation whatever growth factor the
  // library uses.
  layers.reserve(layers.capacity() + 1);
  EXPECT_EQ(&layers[0].getTileDataUnit().getPatchInformationData(0), before);
}

}  // namespace
}  // namespace pcc
