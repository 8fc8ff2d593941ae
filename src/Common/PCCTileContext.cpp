#include "Common/PCCTileContext.h"

#include <algorithm>

#include "Bitstream/AtlasTileLayerRbsp.h"
#include "Bitstream/PCCMessage.h"

namespace pcc {

static_assert(PCCTileContext::MAX_NUM_REF_AFOCS == RefListStruct::MAX_NUM_REF_ENTRIES);

void PCCTileContext::buildRefAfocList(const AtlasSequenceParameterSetRbsp& /*asps*/,
                                      const AtlasFrameParameterSetRbsp& /*afps*/, const AtlasTileHeader& header) {
  // The header holds the list in force whether it was coded in the header or
  // chosen among the sequence parameter set's lists.
  const RefListStruct& refList = header.getRefListStruct();
  const size_t entries = std::min<size_t>(refList.getNumRefEntries(), MAX_NUM_REF_AFOCS);
  m_refAfocList.clear();
  m_refAfocList.reserve(entries);
  int32_t base = m_frameIndex;
  for (size_t i = 0; i < entries; ++i) {
    int32_t delta = 0;
    if (refList.getStRefAtlasFrameFlag(i)) {
      delta = refList.getAbsDeltaAfocSt(i);
      if (!refList.getStrafEntrySignFlag(i)) {
        delta = -delta;
      }
    }
    const int32_t value = base - delta;
    base = value;
    if (value >= 0) {
      m_refAfocList.push_back(value);
    }
  }
}

// ---- Maintenance, off the decoding path ------------------------------------

void PCCTileContext::allocOneLayerData() {
  for (PCCPatch& patch : m_patches) {
    patch.allocOneLayerData();
  }
}

namespace {

// The tile's patch list, each patch's line printed by line.
void printPatchList(const std::vector<PCCPatch>& patches, void (PCCPatch::*line)() const) {
  printStdout("Patch %4zu:", patches.size());
  for (size_t k = 0; k < patches.size(); ++k) {
    printStdout("  Patch[%4zu]: ", k);
    (patches[k].*line)();
  }
  fflush(stdout);
}

}  // namespace

void PCCTileContext::printPatches() const { printPatchList(m_patches, &PCCPatch::print); }

void PCCTileContext::printPatchesWithOrientation() const {
  printPatchList(m_patches, &PCCPatch::printWithOrientation);
}

}  // namespace pcc
