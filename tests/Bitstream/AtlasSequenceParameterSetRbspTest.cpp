/*
 * Pins the values that a new sequence parameter set, its PLR information and a reference list hold
 * before anything is set, and the memory layout of a mode record. Defaults are compared through
 * one table helper, so a mismatch is reported by field name and the rest of the table still runs.
 * The other tests fill lists and allocate them again to see that no value survives, and copy mode
 * records out as raw bytes.
 */
#include "Bitstream/AtlasSequenceParameterSetRbsp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace pcc {
namespace {

// Both values are uint32_t, so flags, counts and ids fit in one table whatever their getters
// return.
struct Default {
  const char* name;
  uint32_t actual;
  uint32_t expected;
};

void expectDefaults(const std::vector<Default>& defaults) {
  for (const Default& d : defaults) {
    EXPECT_EQ(d.actual, d.expected) << d.name;
  }
}

// The parsers leave elements that are not coded at these values, and later
// code reads them as the inferred ones.
TEST(AtlasSequenceParameterSetRbsp, Defaults) {
  // The argument 2 is the id that the first row expects back; unlike 0, it can't be mistaken for
  // an unset field.
  const AtlasSequenceParameterSetRbsp asps(2);
  expectDefaults({
      {"id", asps.getAtlasSequenceParameterSetId(), 2},
      {"frame width", asps.getFrameWidth(), 0},
      {"map count", asps.getMapCount(), 1},
      {"projections", asps.getMaxNumberProjections(), 6},
      {"log2 max foc lsb", asps.getLog2MaxAtlasFrameOrderCntLsb(), 4},
      {"max dec buffering", asps.getMaxDecAtlasFrameBuffering(), 1},
      {"normal axis limits quantization", asps.getNormalAxisLimitsQuantizationEnabledFlag(), 1},
      {"normal axis max delta", asps.getNormalAxisMaxDeltaValueEnabledFlag(), 0},
      {"eom fix bit count", asps.getEomFixBitCount(), 0},
      {"auxiliary video", asps.getAuxiliaryVideoEnabledFlag(), 0},
      {"ref lists", asps.getNumRefAtlasFrameListsInAsps(), 0},
      {"map 15 deinterleaving", asps.getMapPixelDeinterleavingFlag(15), 0},
      {"surface thickness", asps.getAspsVpccExtension().getSurfaceThickness(), 1},
      {"remove duplicates", asps.getAspsVpccExtension().getRemoveDuplicatePointEnabledFlag(), 0},
  });
  // The map slots are read up to the maximum although the map count is 1, because uncounted slots
  // have to hold the defaults too.
  for (size_t map = 0; map < AtlasSequenceParameterSetRbsp::MAX_NUM_MAPS; ++map) {
    const PLRInformation& plri = asps.getPlrInformation(map);
    expectDefaults({
        {"map present", plri.getMapPresentFlag(), 0},
        {"modes", plri.getNumberOfModes(), 0},
        {"block threshold", plri.getBlockThresholdPerPatch(), 1},
    });
    for (size_t j = 0; j < PLRInformation::MAX_NUM_MODES; ++j) {
      expectDefaults({
          {"interpolate", plri.getInterpolateFlag(j), 0},
          {"filling", plri.getFillingFlag(j), 0},
          {"minimum depth", plri.getMinimumDepth(j), 0},
          {"neighbour minus1", plri.getNeighbourMinus1(j), 1},
      });
    }
  }
  const RefListStruct list;
  EXPECT_EQ(list.getNumRefEntries(), 0);
  for (size_t i = 0; i < RefListStruct::MAX_NUM_REF_ENTRIES; ++i) {
    expectDefaults({
        {"short-term", list.getStRefAtlasFrameFlag(i), 1},
        {"sign", list.getStrafEntrySignFlag(i), 1},
        {"abs delta", list.getAbsDeltaAfocSt(i), 0},
        {"lsb lt", list.getAfocLsbLt(i), 0},
    });
  }
}

TEST(AtlasSequenceParameterSetRbsp, AllocateRefListStructDiscardsEarlierLists) {
  AtlasSequenceParameterSetRbsp asps(0);
  asps.setNumRefAtlasFrameListsInAsps(3);
  asps.allocateRefListStruct();
  for (size_t i = 0; i < 3; ++i) {
    RefListStruct& list = asps.getRefListStruct(i);
    list.setNumRefEntries(2);
    // The values written (7, 0, 0 and 9) all differ from the defaults (0, 1, 1 and 0), so a
    // leftover shows.
    list.setAbsDeltaAfocSt(0, 7);
    list.setStrafEntrySignFlag(0, 0);
    list.setStRefAtlasFrameFlag(1, 0);
    list.setAfocLsbLt(1, 9);
  }
  // The count has to be set before the allocation, which takes its size from it. Merely shrinking
  // three lists to two would keep the old contents of the first two.
  asps.setNumRefAtlasFrameListsInAsps(2);
  asps.allocateRefListStruct();
  for (size_t i = 0; i < 2; ++i) {
    const RefListStruct& list = asps.getRefListStruct(i);
    EXPECT_EQ(list.getNumRefEntries(), 0) << i;
    EXPECT_EQ(list.getAbsDeltaAfocSt(0), 0) << i;
    EXPECT_EQ(list.getStrafEntrySignFlag(0), 1) << i;
    EXPECT_EQ(list.getStRefAtlasFrameFlag(1), 1) << i;
    EXPECT_EQ(list.getAfocLsbLt(1), 0) << i;
  }
#ifndef NDEBUG
  // With two lists allocated, index 2 is the first one past the end. The check relies on an
  // assertion, which NDEBUG compiles out.
  EXPECT_DEATH(asps.getRefListStruct(2), "");
#endif
}

// The decoder copies mode records into a flat list that reconstruction reads
// through a pointer: four bytes, interpolate, filling, minimum depth, neighbour.
TEST(PLRMode, FourBytesInFieldOrder) {
  const std::array<PLRMode, 2> modes{PLRMode(), PLRMode(1, 2, 3, 4)};
  uint8_t bytes[8];
  // Padding or a wider field would break this equality, and the copy below would then no longer
  // cover both records.
  static_assert(sizeof(bytes) == sizeof(modes));
  std::memcpy(bytes, modes.data(), sizeof(bytes));
  const uint8_t expected[8] = {0, 0, 0, 1, 1, 2, 3, 4};
  EXPECT_EQ(0, std::memcmp(bytes, expected, sizeof(bytes)));
}

}  // namespace
}  // namespace pcc
