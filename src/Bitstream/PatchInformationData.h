#pragma once

#include <cstdint>

#include "Bitstream/PLRData.h"
#include "Bitstream/PatchDataUnit.h"

namespace pcc {

// One patch of an atlas tile data unit: its mode as read and one record of
// every patch kind. The parser fills the record the mode selects (plus the
// PLR record for intra, inter and merge patches when PLR is on); the others
// keep their constructor values. Copies copy every record with its lists.
class PatchInformationData {
 public:
  PatchInformationData(uint16_t tileIndex, uint16_t patchIndex, uint8_t patchMode)
      : m_tileIndex(tileIndex), m_patchIndex(patchIndex), m_patchMode(patchMode) {}

  // Position of the patch's atlas tile layer in the store's list, not the
  // tile index within the atlas frame (which comes from the header's ath_id).
  uint16_t getTileIndex() const { return m_tileIndex; }
  // Position of the entry in its tile's patch list.
  uint16_t getPatchIndex() const { return m_patchIndex; }
  uint8_t getPatchMode() const { return m_patchMode; }

  PatchDataUnit& getPatchDataUnit() { return m_patchDataUnit; }
  InterPatchDataUnit& getInterPatchDataUnit() { return m_interPatchDataUnit; }
  MergePatchDataUnit& getMergePatchDataUnit() { return m_mergePatchDataUnit; }
  PLRData& getPLRData() { return m_plrData; }
  RawPatchDataUnit& getRawPatchDataUnit() { return m_rawPatchDataUnit; }
  EOMPatchDataUnit& getEOMPatchDataUnit() { return m_eomPatchDataUnit; }
  const PatchDataUnit& getPatchDataUnit() const { return m_patchDataUnit; }
  const InterPatchDataUnit& getInterPatchDataUnit() const { return m_interPatchDataUnit; }
  const MergePatchDataUnit& getMergePatchDataUnit() const { return m_mergePatchDataUnit; }
  const PLRData& getPLRData() const { return m_plrData; }
  const RawPatchDataUnit& getRawPatchDataUnit() const { return m_rawPatchDataUnit; }
  const EOMPatchDataUnit& getEOMPatchDataUnit() const { return m_eomPatchDataUnit; }

 private:
  uint16_t m_tileIndex = 0;
  uint16_t m_patchIndex = 0;
  uint8_t m_patchMode = 0;
  PatchDataUnit m_patchDataUnit;
  InterPatchDataUnit m_interPatchDataUnit;
  MergePatchDataUnit m_mergePatchDataUnit;
  PLRData m_plrData;
  RawPatchDataUnit m_rawPatchDataUnit;
  EOMPatchDataUnit m_eomPatchDataUnit;
};

}  // namespace pcc
