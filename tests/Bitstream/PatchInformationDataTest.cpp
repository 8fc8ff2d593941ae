#include "Bitstream/PatchInformationData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace pcc {
namespace {

// Records a patch mode does not select keep these values, and the decoder
// reads them as such (an LoD scale Y idc of 1 in particular).
TEST(PatchInformationData, RecordDefaults) {
  const uint8_t intraMode = 3;
  const PatchInformationData entry(4, 7, intraMode);
  EXPECT_EQ(entry.getTileIndex(), 4);
  EXPECT_EQ(entry.getPatchIndex(), 7);
  EXPECT_EQ(entry.getPatchMode(), intraMode);
  const PatchDataUnit& pdu = entry.getPatchDataUnit();
  EXPECT_EQ(pdu.getLodScaleYIdc(), 1);
  EXPECT_EQ(pdu.getLodScaleXMinus1(), 0);
  EXPECT_EQ(pdu.getLodEnabledFlag(), 0);
  EXPECT_EQ(pdu.get3dRangeD(), 0u);
  EXPECT_EQ(entry.getInterPatchDataUnit().getRefPatchIndex(), 0);
  EXPECT_EQ(entry.getMergePatchDataUnit().getOverride3dParamsFlag(), 0);
  EXPECT_EQ(entry.getRawPatchDataUnit().getPointsMinus1(), 0u);
  EXPECT_EQ(entry.getEOMPatchDataUnit().getPatchCount(), 0u);
  const PLRData& plr = entry.getPLRData();
  EXPECT_EQ(plr.getLevel(), 0);
  EXPECT_EQ(plr.getBlockCountX(), 0);
  EXPECT_EQ(plr.getBlockCountY(), 0);
  EXPECT_EQ(plr.getBlockCount(), 0u);
}

TEST(PLRData, AllocateGrid) {
  const struct {
    uint16_t countX;
    uint16_t countY;
    size_t blocks;
  } cases[] = {{4, 3, 12}, {0, 0, 0}, {0, 5, 0}, {1, 1, 1}, {65535, 2, 131070}};
  for (const auto& c : cases) {
    PLRData plr;
    plr.allocate(c.countX, c.countY);
    EXPECT_EQ(plr.getBlockCountX(), c.countX);
    EXPECT_EQ(plr.getBlockCountY(), c.countY);
    ASSERT_EQ(plr.getBlockCount(), c.blocks) << c.countX << "x" << c.countY;
    for (size_t j = 0; j < c.blocks; ++j) {
      ASSERT_FALSE(plr.getPresentBlockFlag(j));
      ASSERT_EQ(plr.getBlockModeMinus1(j), 0);
    }
  }
}

TEST(PLRData, ReallocateClearsEveryBlock) {
  PLRData plr;
  plr.allocate(4, 3);
  // Block j is column j % countX of row j / countX: column 1 of row 1 is block 5.
  const size_t column = 1;
  const size_t row = 1;
  plr.setPresentBlockFlag(column + row * plr.getBlockCountX(), true);
  EXPECT_TRUE(plr.getPresentBlockFlag(5));
  EXPECT_FALSE(plr.getPresentBlockFlag(4));
  for (size_t j = 0; j < plr.getBlockCount(); ++j) {
    plr.setPresentBlockFlag(j, true);
    plr.setBlockModeMinus1(j, 3);
  }
  plr.allocate(2, 2);
  ASSERT_EQ(plr.getBlockCount(), 4u);
  for (size_t j = 0; j < 4; ++j) {
    EXPECT_FALSE(plr.getPresentBlockFlag(j)) << j;
    EXPECT_EQ(plr.getBlockModeMinus1(j), 0) << j;
  }
}

TEST(EOMPatchDataUnit, SetPatchCountReplacesBothLists) {
  EOMPatchDataUnit eom;
  eom.setPatchCount(5);
  for (size_t i = 0; i < 5; ++i) {
    eom.setAssociatedPatchIdx(i, 9);
    eom.setPoints(i, 99);
  }
  eom.setPatchCount(3);
  ASSERT_EQ(eom.getPatchCount(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(eom.getAssociatedPatchIdx(i), 0) << i;
    EXPECT_EQ(eom.getPoints(i), 0u) << i;
  }
}

TEST(PatchInformationData, CopiesOwnTheirLists) {
  PatchInformationData original(0, 1, 3);
  original.getPLRData().allocate(2, 2);
  original.getPLRData().setPresentBlockFlag(3, true);
  original.getPLRData().setBlockModeMinus1(3, 4);
  original.getEOMPatchDataUnit().setPatchCount(2);
  original.getEOMPatchDataUnit().setPoints(1, 10);

  PatchInformationData copy(original);
  copy.getPLRData().setPresentBlockFlag(3, false);
  copy.getPLRData().setBlockModeMinus1(3, 0);
  copy.getEOMPatchDataUnit().setPoints(1, 20);
  copy.getEOMPatchDataUnit().setPatchCount(7);

  EXPECT_TRUE(original.getPLRData().getPresentBlockFlag(3));
  EXPECT_EQ(original.getPLRData().getBlockModeMinus1(3), 4);
  ASSERT_EQ(original.getEOMPatchDataUnit().getPatchCount(), 2u);
  EXPECT_EQ(original.getEOMPatchDataUnit().getPoints(1), 10u);

  // Assigning PLR data (as the atlas hash builder does) copies the lists too.
  PLRData assigned;
  assigned = original.getPLRData();
  assigned.setPresentBlockFlag(3, false);
  EXPECT_TRUE(original.getPLRData().getPresentBlockFlag(3));
  EXPECT_EQ(assigned.getBlockModeMinus1(3), 4);
  EXPECT_EQ(assigned.getBlockCountX(), 2);
}

}  // namespace
}  // namespace pcc
