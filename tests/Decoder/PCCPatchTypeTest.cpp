// Patch type classification and the rounding block shift of quantised patch sizes.
#include <gtest/gtest.h>

#include "Common/PCCPatchType.h"
#include "Decoder/PCCPatchFrameData.h"

namespace pcc {
namespace {

// The rows show how the mode is masked. For tile type 0 the low three bits count, so 11 reads as 3
// (intra) and 14 as 6 (error). For tile type 1 the low two bits count, so 4 reads as 0. Type 2
// gives skip whatever the mode, and other tile types give an error.
TEST(PatchType, ClassifiesEveryModeOfEveryTileType) {
  struct Case {
    int32_t tileType;
    uint8_t mode;
    int32_t type;
  };
  const Case cases[] = {
      {0, 0, SKIP_PATCH},  {0, 1, MERGE_PATCH}, {0, 2, INTER_PATCH}, {0, 3, INTRA_PATCH},
      {0, 4, RAW_PATCH},   {0, 5, EOM_PATCH},   {0, 6, ERROR_PATCH}, {0, 7, ERROR_PATCH},
      {0, 8, SKIP_PATCH},  {0, 11, INTRA_PATCH}, {0, 14, ERROR_PATCH}, {0, 255, ERROR_PATCH},
      {1, 0, INTRA_PATCH}, {1, 1, RAW_PATCH},   {1, 2, EOM_PATCH},   {1, 3, ERROR_PATCH},
      {1, 4, INTRA_PATCH}, {1, 5, RAW_PATCH},   {1, 6, EOM_PATCH},   {1, 7, ERROR_PATCH},
      {2, 0, SKIP_PATCH},  {2, 3, SKIP_PATCH},  {2, 200, SKIP_PATCH},
      {3, 0, ERROR_PATCH}, {-1, 3, ERROR_PATCH}, {1000, 1, ERROR_PATCH},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(getPatchType(c.tileType, c.mode), c.type) << "tile type " << c.tileType << " mode " << int(c.mode);
  }
  // The values are fixed: the atlas hashes and the traces print them.
  static_assert(INTRA_PATCH == 0 && INTER_PATCH == 1 && MERGE_PATCH == 2 && SKIP_PATCH == 3 && RAW_PATCH == 4 &&
                EOM_PATCH == 5 && END_PATCH == 6 && ERROR_PATCH == 7);
}

// Each expectation is (value + block - 1) >> shift, with block equal to 1 << shift: 49 + 15 = 64
// gives 4. The last row's sum, 65662, no longer fits 16 bits.
TEST(PatchType, CeilShiftRoundsPartBlocksUp) {
  EXPECT_EQ(ceilShift(40, 4, 16), 3u);
  EXPECT_EQ(ceilShift(48, 4, 16), 3u);
  EXPECT_EQ(ceilShift(49, 4, 16), 4u);
  EXPECT_EQ(ceilShift(0, 4, 16), 0u);
  EXPECT_EQ(ceilShift(7, 0, 1), 7u);
  EXPECT_EQ(ceilShift(65535, 7, 128), 512u);
}

}  // namespace
}  // namespace pcc
