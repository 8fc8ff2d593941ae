// The fixed-size tables of the atlas syntax classes: the last entry of each is
// usable, and in the debug configuration an index past it stops at an
// assertion instead of writing outside the table. (Stream counts never get
// that far: the parsers refuse counts above the table sizes.)

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Bitstream/AtlasFrameParameterSetRbsp.h"
#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Bitstream/AtlasTileLayerRbsp.h"
#include "Bitstream/VUIParameters.h"

namespace pcc {
namespace {

struct TableCase {
  std::string name;
  size_t size;
  // Writes entry index of a fresh object and reads it back.
  std::function<uint32_t(size_t index)> writeRead;
};

std::vector<TableCase> tableCases() {
  return {
      {"ref_list_entries", 16,
       [](size_t i) {
         RefListStruct list;
         list.setAbsDeltaAfocSt(i, 5);
         return uint32_t(list.getAbsDeltaAfocSt(i));
       }},
      // A count may equal its table size.
      {"ref_list_entry_count", 17,
       [](size_t i) {
         RefListStruct list;
         list.setNumRefEntries(static_cast<uint8_t>(i));
         return list.getNumRefEntries() == i ? 5u : 0u;
       }},
      {"plr_mode_count", 17,
       [](size_t i) {
         PLRInformation plri;
         plri.setNumberOfModes(static_cast<uint8_t>(i));
         return plri.getNumberOfModes() == i ? 5u : 0u;
       }},
      {"asps_map_count", 17,
       [](size_t i) {
         AtlasSequenceParameterSetRbsp asps(0);
         asps.setMapCount(static_cast<uint8_t>(i));
         return asps.getMapCount() == i ? 5u : 0u;
       }},
      {"hrd_entries", 32,
       [](size_t i) {
         HrdSubLayerParameters sub;
         sub.setBitRateValue(i, 5);
         sub.setCabSizeValue(i, 5);
         sub.setCbrFlag(i, 5);
         return sub.getBitRateValue(i) == 5 && sub.getCabSizeValue(i) == 5 ? uint32_t(sub.getCbrFlag(i)) : 0u;
       }},
      {"hrd_kinds", 2,
       [](size_t i) {
         HrdParameters hrd;
         hrd.getHrdSubLayerParameters(i).setCbrFlag(0, 5);
         return uint32_t(hrd.getHrdSubLayerParameters(i).getCbrFlag(0));
       }},
      {"asps_maps", 16,
       [](size_t i) {
         AtlasSequenceParameterSetRbsp asps(0);
         asps.setMapPixelDeinterleavingFlag(i, 5);
         asps.getPlrInformation(i).setMapPresentFlag(5);
         const bool plrStored = asps.getPlrInformation(i).getMapPresentFlag() == 5;
         return plrStored ? uint32_t(asps.getMapPixelDeinterleavingFlag(i)) : 0u;
       }},
      {"plr_modes", 16,
       [](size_t i) {
         PLRInformation plri;
         plri.setMinimumDepth(i, 5);
         return uint32_t(plri.getPlrMode(i).m_minimumDepth);
       }},
      {"tile_header_long_term_entries", 16,
       [](size_t i) {
         AtlasTileHeader header;
         header.setAdditionalAfocLsbPresentFlag(i, 5);
         header.setAdditionalAfocLsbVal(i, 5);
         return uint32_t(header.getAdditionalAfocLsbPresentFlag(i));
       }},
      {"vui_axes", 3,
       [](size_t i) {
         VUIParameters vui;
         vui.setAnchorPoint(i, 5);
         vui.setDisplayBoxOrigin(i, 5);
         vui.setDisplayBoxSize(i, 5);
         return vui.getAnchorPoint(i);
       }},
      {"tile_ids", 2,
       [](size_t i) {
         AtlasFrameTileInformation afti;
         afti.allocateTileId(2);
         afti.setTileId(i, 5);
         return uint32_t(afti.getTileId(i));
       }},
  };
}

TEST(SyntaxTableBounds, LastEntryIsUsable) {
  for (const TableCase& c : tableCases()) {
    EXPECT_EQ(c.writeRead(c.size - 1), 5u) << c.name;
  }
}

#ifndef NDEBUG
TEST(SyntaxTableBoundsDeathTest, IndexPastTheTableAsserts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const TableCase& c : tableCases()) {
    EXPECT_DEATH(c.writeRead(c.size), "") << c.name;
  }
}
#endif

}  // namespace
}  // namespace pcc
