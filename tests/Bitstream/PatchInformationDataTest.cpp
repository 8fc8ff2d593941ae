/*
 * Checks how PatchInformationData stores the optional records of a patch: none at first, the ones
 * given to setRecords in a single block, or all of them once a non-const getter asks for a missing
 * one. Const getters never add anything and return constructed values for records not held, so the
 * choice of overload matters throughout these tests. AllocationMeter counts allocations during its
 * lifetime, which is why data is prepared before a meter is created. The lists inside PLRData and
 * EOMPatchDataUnit are also tested alone, for sizes, clearing and independent copies.
 */
#include "Bitstream/PatchInformationData.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "AllocationMeter.h"

namespace pcc {
namespace {

// An entry is its header and one pointer: a patch of one bit (a skip patch)
// must not cost more than that.
static_assert(sizeof(PatchInformationData) <= 16);

// Every record the entry does not hold reads as constructed.
void expectConstructedBut(const PatchInformationData& entry, uint8_t held) {
  // kindsOf gives the mask bit of a record type, so only records absent from held are checked. The
  // entry must stay a const reference: the non-const getters would add the missing records instead
  // of reading defaults.
  if ((held & PatchRecords::kindsOf<PatchDataUnit>()) == 0) {
    EXPECT_EQ(entry.getPatchDataUnit().get2dSizeXMinus1(), 0);
    EXPECT_EQ(entry.getPatchDataUnit().getLodScaleYIdc(), 1);
  }
  if ((held & PatchRecords::kindsOf<InterPatchDataUnit>()) == 0) {
    EXPECT_EQ(entry.getInterPatchDataUnit().getRefPatchIndex(), 0);
    EXPECT_EQ(entry.getInterPatchDataUnit().get2dDeltaSizeX(), 0);
  }
  if ((held & PatchRecords::kindsOf<MergePatchDataUnit>()) == 0) {
    EXPECT_EQ(entry.getMergePatchDataUnit().getOverride2dParamsFlag(), 0);
    EXPECT_EQ(entry.getMergePatchDataUnit().get2dDeltaSizeX(), 0);
  }
  if ((held & PatchRecords::kindsOf<PLRData>()) == 0) {
    EXPECT_TRUE(entry.getPLRData().isDefault());
  }
  if ((held & PatchRecords::kindsOf<RawPatchDataUnit>()) == 0) {
    EXPECT_EQ(entry.getRawPatchDataUnit().getPointsMinus1(), 0u);
  }
  if ((held & PatchRecords::kindsOf<EOMPatchDataUnit>()) == 0) {
    EXPECT_EQ(entry.getEOMPatchDataUnit().getPatchCount(), 0u);
  }
}

// Records a patch mode does not select keep these values, and the decoder
// reads them as such (an LoD scale Y idc of 1 in particular).
TEST(PatchInformationData, RecordDefaults) {
  const uint8_t intraMode = 3;
  // Being const, the entry is read through the const getters, and the zero mask at the end
  // confirms that none of these reads created a record.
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
  EXPECT_EQ(entry.getRecordKinds(), 0);
}

TEST(PatchInformationData, EntriesWithoutRecordsAllocateNothing) {
  std::vector<PatchInformationData> entries;
  // Reserved before the meter starts, so the emplaces below need no memory for the list. Reading
  // entry 999 must not allocate either, which leaves the copied vector's buffer as the one
  // allocation counted.
  entries.reserve(1000);
  test::AllocationMeter meter;
  for (uint16_t i = 0; i < 1000; ++i) {
    entries.emplace_back(0, i, 0);
  }
  expectConstructedBut(entries[999], 0);
  const std::vector<PatchInformationData> copies(entries);
  EXPECT_EQ(meter.allocationCount(), 1u) << "the copy's list alone";
  EXPECT_EQ(copies[999].getPatchIndex(), 999);
}

// What the parser stores: the unit of the mode, with its PLR data where they
// were read, in one allocation (the lists of PLR and EOM data move along);
// the other records read as constructed.
using StoreRecords = std::function<void(PatchInformationData&)>;

// One way of storing records. The records function does all the building, lists included, and
// returns a closure that only moves the result into an entry, so the two steps can be measured
// apart. The kinds mask is what the entry must report afterwards, and check reads the values back
// from the entry and from its copies.
struct StoredCase {
  std::string name;
  // Builds the records (with their lists) and returns what stores them.
  std::function<StoreRecords()> records;
  uint8_t kinds;
  std::function<void(const PatchInformationData&)> check;
};

// A 2 by 1 grid in which only block 1 is filled; block 0 keeps its cleared values.
PLRData plrOfTwoBlocks() {
  PLRData plr;
  plr.allocate(2, 1);
  plr.setPresentBlockFlag(1, true);
  plr.setBlockModeMinus1(1, 3);
  return plr;
}

const StoredCase STORED_CASES[] = {
    {"IntraWithPlr",
     [] {
       PatchDataUnit pdu;
       pdu.set2dSizeXMinus1(1);
       pdu.setLodScaleYIdc(0);
       // Without mutable the captures would be const inside the call, and std::move could not take
       // over their lists. The closure is good for one call, since that call empties it.
       return StoreRecords([pdu, plr = plrOfTwoBlocks()](PatchInformationData& pid) mutable {
         pid.setRecords(std::move(pdu), std::move(plr));
       });
     },
     PatchRecords::kindsOf<PatchDataUnit, PLRData>(),
     [](const PatchInformationData& pid) {
       EXPECT_EQ(pid.getPatchDataUnit().get2dSizeXMinus1(), 1);
       EXPECT_EQ(pid.getPatchDataUnit().getLodScaleYIdc(), 0);
       EXPECT_EQ(pid.getPLRData().getBlockModeMinus1(1), 3);
     }},
    {"InterWithPlr",
     [] {
       InterPatchDataUnit ipdu;
       ipdu.setRefPatchIndex(-4);
       return StoreRecords([ipdu, plr = plrOfTwoBlocks()](PatchInformationData& pid) mutable {
         pid.setRecords(std::move(ipdu), std::move(plr));
       });
     },
     PatchRecords::kindsOf<InterPatchDataUnit, PLRData>(),
     [](const PatchInformationData& pid) {
       EXPECT_EQ(pid.getInterPatchDataUnit().getRefPatchIndex(), -4);
       EXPECT_TRUE(pid.getPLRData().getPresentBlockFlag(1));
     }},
    {"MergeAlone",
     [] {
       MergePatchDataUnit mpdu;
       mpdu.set3dOffsetD(-7);
       return StoreRecords([mpdu](PatchInformationData& pid) mutable { pid.setRecords(std::move(mpdu)); });
     },
     PatchRecords::kindsOf<MergePatchDataUnit>(),
     [](const PatchInformationData& pid) { EXPECT_EQ(pid.getMergePatchDataUnit().get3dOffsetD(), -7); }},
    {"Raw",
     [] {
       RawPatchDataUnit rpdu;
       // 70000 needs more than 16 bits; cut to 16 it would read back as 4464.
       rpdu.setPointsMinus1(70000);
       return StoreRecords([rpdu](PatchInformationData& pid) mutable { pid.setRecords(std::move(rpdu)); });
     },
     PatchRecords::kindsOf<RawPatchDataUnit>(),
     [](const PatchInformationData& pid) { EXPECT_EQ(pid.getRawPatchDataUnit().getPointsMinus1(), 70000u); }},
    {"EomWithItsLists",
     [] {
       EOMPatchDataUnit epdu;
       epdu.setPatchCount(3);
       // Index 2 is the last of the three patches, so reading it back shows that the list arrived
       // at its full length.
       epdu.setPoints(2, 9);
       return StoreRecords([epdu](PatchInformationData& pid) mutable { pid.setRecords(std::move(epdu)); });
     },
     PatchRecords::kindsOf<EOMPatchDataUnit>(),
     [](const PatchInformationData& pid) {
       ASSERT_EQ(pid.getEOMPatchDataUnit().getPatchCount(), 3u);
       EXPECT_EQ(pid.getEOMPatchDataUnit().getPoints(2), 9u);
     }},
};

// gtest finds this by argument-dependent lookup and uses it to show the parameter; without it a
// failure would print the raw bytes of the struct.
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredRecords : public testing::TestWithParam<StoredCase> {};

TEST_P(StoredRecords, OneBlockHoldsWhatTheModeUses) {
  const StoredCase& c = GetParam();
  PatchInformationData entry(1, 2, 3);
  // Built before the meter exists, so the lists' own allocations are not counted. The single
  // allocation allowed below is the entry's block; copying a list instead of moving it would raise
  // the count.
  StoreRecords store = c.records();
  {
    test::AllocationMeter meter;
    store(entry);
    EXPECT_EQ(meter.allocationCount(), 1u);
  }
  EXPECT_EQ(entry.getRecordKinds(), c.kinds);
  c.check(entry);
  expectConstructedBut(entry, c.kinds);

  // A copy is deep and has a block of its own; replacing the entry leaves it.
  PatchInformationData copy(entry);
  entry = PatchInformationData(1, 2, 3);
  EXPECT_EQ(entry.getRecordKinds(), 0);
  EXPECT_EQ(copy.getRecordKinds(), c.kinds);
  c.check(copy);
  expectConstructedBut(copy, c.kinds);
  // Copy assignment into an entry that holds no records must bring them all back. The copy is then
  // moved from and not read again.
  entry = copy;
  c.check(entry);
  PatchInformationData moved(std::move(copy));
  c.check(moved);
}

// The case names become part of the test names, so they have to be unique and made of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Kinds, StoredRecords, testing::ValuesIn(STORED_CASES),
                         [](const testing::TestParamInfo<StoredCase>& info) { return info.param.name; });

TEST(PLRData, AllocateGrid) {
  // The block count is the product of the sides, so one zero side gives no blocks while the other
  // side still reads 5. 65535 x 2 = 131070 needs more than 16 bits; a 16-bit product would wrap to
  // 65534.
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
      // ASSERT rather than EXPECT stops at the first bad block, where the largest grid could
      // otherwise report 131070 failures.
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
  // 1 + 1 * 4 = 5. Block 4 is the neighbour in column 0 of the same row and must stay unset.
  plr.setPresentBlockFlag(column + row * plr.getBlockCountX(), true);
  EXPECT_TRUE(plr.getPresentBlockFlag(5));
  EXPECT_FALSE(plr.getPresentBlockFlag(4));
  for (size_t j = 0; j < plr.getBlockCount(); ++j) {
    plr.setPresentBlockFlag(j, true);
    plr.setBlockModeMinus1(j, 3);
  }
  // All 12 blocks were filled first, so any of the 4 that kept old contents would show. Shrinking
  // is the telling case, as a plain resize would leave the leading elements untouched.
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
  // Going from 5 to 3 must reset the entries that remain too, not just drop the last two.
  eom.setPatchCount(3);
  ASSERT_EQ(eom.getPatchCount(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(eom.getAssociatedPatchIdx(i), 0) << i;
    EXPECT_EQ(eom.getPoints(i), 0u) << i;
  }
}

TEST(PatchInformationData, CopiesOwnTheirLists) {
  PatchInformationData original(0, 1, 3);
  // The entry starts without records, so this non-const getter gives it all of them. That lets one
  // entry hold PLR and EOM data together, so a single copy covers both kinds of list.
  original.getPLRData().allocate(2, 2);
  original.getPLRData().setPresentBlockFlag(3, true);
  original.getPLRData().setBlockModeMinus1(3, 4);
  original.getEOMPatchDataUnit().setPatchCount(2);
  original.getEOMPatchDataUnit().setPoints(1, 10);

  PatchInformationData copy(original);
  copy.getPLRData().setPresentBlockFlag(3, false);
  copy.getPLRData().setBlockModeMinus1(3, 0);
  copy.getEOMPatchDataUnit().setPoints(1, 20);
  // Changing the count of the copy from 2 to 7 replaces its lists, while the original must still
  // report 2 patches with its own points.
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

// How writers and tests fill entries: a non-const getter of a missing record
// gives the entry every record, the ones held keep their values, and
// references from the getters stay valid while the others are filled.
TEST(PatchInformationData, NonConstGetterOfAMissingRecordAddsEveryRecord) {
  PatchInformationData entry(0, 0, 3);
  PatchDataUnit pdu;
  pdu.set2dPosX(5);
  entry.setRecords(std::move(pdu), plrOfTwoBlocks());

  // The entry holds two records here, and asking for a third kind adds all the missing ones. The
  // other references are taken only after this call; from then on no getter has a record left to
  // add, so all three can be used side by side.
  EOMPatchDataUnit& eom = entry.getEOMPatchDataUnit();
  EXPECT_EQ(entry.getRecordKinds(), PatchRecords::ALL_KINDS);
  PatchDataUnit& intra = entry.getPatchDataUnit();
  PLRData& plr = entry.getPLRData();
  EXPECT_EQ(intra.get2dPosX(), 5);
  EXPECT_EQ(plr.getBlockModeMinus1(1), 3);
  eom.setPatchCount(2);
  eom.setPoints(1, 8);
  intra.set2dPosY(9);
  entry.getInterPatchDataUnit().set2dPosX(-1);
  entry.getMergePatchDataUnit().setRefIndex(2);
  entry.getRawPatchDataUnit().setPointsMinus1(4);
  plr.setBlockModeMinus1(0, 1);

  // Read through const, so that the checks cannot add a record themselves.
  const PatchInformationData& read = entry;
  EXPECT_EQ(read.getPatchDataUnit().get2dPosX(), 5);
  EXPECT_EQ(read.getPatchDataUnit().get2dPosY(), 9);
  EXPECT_EQ(read.getInterPatchDataUnit().get2dPosX(), -1);
  EXPECT_EQ(read.getMergePatchDataUnit().getRefIndex(), 2);
  EXPECT_EQ(read.getPLRData().getBlockModeMinus1(0), 1);
  EXPECT_EQ(read.getPLRData().getBlockModeMinus1(1), 3);
  EXPECT_EQ(read.getRawPatchDataUnit().getPointsMinus1(), 4u);
  EXPECT_EQ(read.getEOMPatchDataUnit().getPoints(1), 8u);
}

// A copy that runs out of memory part way frees the block and every list it
// had copied: nothing stays allocated.
TEST(PatchInformationData, CopyThatRunsOutOfMemoryLeavesNothing) {
  PatchInformationData original(0, 0, 3);
  original.getPLRData().allocate(4, 4);
  original.getEOMPatchDataUnit().setPatchCount(100000);  // about 600 KB, the last record copied
  // Starts after the original is built, so its large lists are neither counted nor refused. The
  // limit of 65536 bytes leaves room for the block and the 16-block PLR lists, but a list of
  // 100000 elements exceeds it even at one byte each.
  test::AllocationMeter meter(64 * 1024);
  EXPECT_THROW(PatchInformationData copy(original), std::bad_alloc);
  EXPECT_EQ(meter.refusedCount(), 1u);
  EXPECT_GE(meter.allocationCount(), 3u) << "the block and the PLR lists came first";
  // An object whose constructor throws never has its destructor run, so the freeing cannot be left
  // to PatchInformationData's destructor; zero live bytes shows that the failed copy released what
  // it had taken.
  EXPECT_EQ(meter.liveBytes(), 0u);
}

}  // namespace
}  // namespace pcc
