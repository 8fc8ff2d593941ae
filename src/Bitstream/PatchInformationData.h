#pragma once

#include <cstdint>
#include <utility>

#include "Bitstream/PLRData.h"
#include "Bitstream/PatchDataUnit.h"
#include "Bitstream/PatchRecords.h"

namespace pcc {

// One patch of an atlas tile data unit: its mode as read and the records its
// patch data unit filled. The parser stores the one record the mode selects,
// with the PLR record of an intra, inter or merge patch when PLR data were
// read, in a single block (setRecords); a skip patch stores nothing and costs
// the entry alone. A const getter of a record the entry does not hold returns
// a record as constructed, which is what every record the mode does not select
// has always held. A non-const getter of a missing record gives the entry
// every record (how writers and tests build entries by hand), so references
// from those getters stay valid while an entry is filled; the records already
// held move then, and earlier references to them end. Copies are deep.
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

  PatchDataUnit& getPatchDataUnit() { return record<PatchDataUnit>(); }
  InterPatchDataUnit& getInterPatchDataUnit() { return record<InterPatchDataUnit>(); }
  MergePatchDataUnit& getMergePatchDataUnit() { return record<MergePatchDataUnit>(); }
  PLRData& getPLRData() { return record<PLRData>(); }
  RawPatchDataUnit& getRawPatchDataUnit() { return record<RawPatchDataUnit>(); }
  EOMPatchDataUnit& getEOMPatchDataUnit() { return record<EOMPatchDataUnit>(); }
  const PatchDataUnit& getPatchDataUnit() const { return record<PatchDataUnit>(); }
  const InterPatchDataUnit& getInterPatchDataUnit() const { return record<InterPatchDataUnit>(); }
  const MergePatchDataUnit& getMergePatchDataUnit() const { return record<MergePatchDataUnit>(); }
  const PLRData& getPLRData() const { return record<PLRData>(); }
  const RawPatchDataUnit& getRawPatchDataUnit() const { return record<RawPatchDataUnit>(); }
  const EOMPatchDataUnit& getEOMPatchDataUnit() const { return record<EOMPatchDataUnit>(); }

  // Replaces the records held by the one given, or by a unit and its PLR
  // data: one allocation.
  template <class Unit>
  void setRecords(Unit&& unit) {
    m_records = PatchRecords::of(std::forward<Unit>(unit));
  }
  template <class Unit>
  void setRecords(Unit&& unit, PLRData&& plrData) {
    m_records = PatchRecords::of(std::forward<Unit>(unit), std::move(plrData));
  }
  // The records held, one bit per kind of PatchRecords::Kinds.
  uint8_t getRecordKinds() const { return m_records.getKinds(); }

 private:
  template <class T>
  static constexpr T EMPTY_RECORD{};

  template <class T>
  const T& record() const {
    const T* held = m_records.find<T>();
    return held != nullptr ? *held : EMPTY_RECORD<T>;
  }
  template <class T>
  T& record() {
    if (T* held = m_records.find<T>()) {
      return *held;
    }
    m_records.addMissingKinds();
    return *m_records.find<T>();
  }

  uint16_t m_tileIndex = 0;
  uint16_t m_patchIndex = 0;
  uint8_t m_patchMode = 0;
  PatchRecords m_records;
};

}  // namespace pcc
