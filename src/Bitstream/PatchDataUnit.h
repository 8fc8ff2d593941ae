/*
 * Stores the syntax elements of five patch kinds between the parser, which fills them through
 * setters, and the decoder, which reads them. The classes share no base, so code handles each kind
 * by its own type. Intra, raw and EOM patches use unsigned values, while the inter and merge
 * position, size and 3D fields are signed so that deltas can be negative. Only the EOM patch owns
 * lists, and it needs setPatchCount before any entry is read or written.
 */
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcc {

// The patch records of an atlas tile, one class per patch kind. Each holds its
// syntax elements as read: minus-one values stay minus one and inter and merge
// values stay deltas; the decoder does all prediction. The one exception is
// the EOM patch, which holds its 2D size itself.

// Intra patch (patch_data_unit()).
class PatchDataUnit {
 public:
  uint16_t get2dPosX() const { return m_2dPosX; }
  uint16_t get2dPosY() const { return m_2dPosY; }
  // Add 1 to get the size, so 0 means a size of 1. The sum is formed as an int: 65535 gives 65536,
  // which no longer fits a uint16_t.
  uint16_t get2dSizeXMinus1() const { return m_2dSizeXMinus1; }
  uint16_t get2dSizeYMinus1() const { return m_2dSizeYMinus1; }
  uint32_t get3dOffsetU() const { return m_3dOffsetU; }
  uint32_t get3dOffsetV() const { return m_3dOffsetV; }
  // Still quantised by the tile's ath_pos_min_d_quantizer.
  uint32_t get3dOffsetD() const { return m_3dOffsetD; }
  uint32_t get3dRangeD() const { return m_3dRangeD; }
  uint8_t getProjectionId() const { return m_projectionId; }
  uint8_t getOrientationIndex() const { return m_orientationIndex; }
  uint8_t getLodEnabledFlag() const { return m_lodEnabledFlag; }
  // The X scale is held minus one but the Y scale as an idc, so the two cannot be turned into
  // scales by the same formula.
  uint8_t getLodScaleXMinus1() const { return m_lodScaleXMinus1; }
  // 1 after construction, 0 when the AFPS has the LoD mode off: derive the
  // LoD scales from getLodEnabledFlag, not from this value alone.
  uint8_t getLodScaleYIdc() const { return m_lodScaleYIdc; }

  void set2dPosX(uint16_t value) { m_2dPosX = value; }
  void set2dPosY(uint16_t value) { m_2dPosY = value; }
  void set2dSizeXMinus1(uint16_t value) { m_2dSizeXMinus1 = value; }
  void set2dSizeYMinus1(uint16_t value) { m_2dSizeYMinus1 = value; }
  void set3dOffsetU(uint32_t value) { m_3dOffsetU = value; }
  void set3dOffsetV(uint32_t value) { m_3dOffsetV = value; }
  // Stored exactly as passed. The quantiser is not applied here, so do not pass a value that has
  // already been scaled back.
  void set3dOffsetD(uint32_t value) { m_3dOffsetD = value; }
  void set3dRangeD(uint32_t value) { m_3dRangeD = value; }
  void setProjectionId(uint8_t value) { m_projectionId = value; }
  void setOrientationIndex(uint8_t value) { m_orientationIndex = value; }
  void setLodEnabledFlag(uint8_t value) { m_lodEnabledFlag = value; }
  void setLodScaleXMinus1(uint8_t value) { m_lodScaleXMinus1 = value; }
  void setLodScaleYIdc(uint8_t value) { m_lodScaleYIdc = value; }

 private:
  uint16_t m_2dPosX = 0;
  uint16_t m_2dPosY = 0;
  uint16_t m_2dSizeXMinus1 = 0;
  uint16_t m_2dSizeYMinus1 = 0;
  uint32_t m_3dOffsetU = 0;
  uint32_t m_3dOffsetV = 0;
  uint32_t m_3dOffsetD = 0;
  uint32_t m_3dRangeD = 0;
  uint8_t m_projectionId = 0;
  uint8_t m_orientationIndex = 0;
  uint8_t m_lodEnabledFlag = 0;
  uint8_t m_lodScaleXMinus1 = 0;
  // The only member that does not start at 0. A test for an untouched record must expect 1 here.
  uint8_t m_lodScaleYIdc = 1;
};

// Inter patch (inter_patch_data_unit()): deltas against a reference patch.
class InterPatchDataUnit {
 public:
  // The reference is named by two values: this index and the patch index below, which is signed
  // and so can be negative.
  uint16_t getRefIndex() const { return m_refIndex; }
  int16_t getRefPatchIndex() const { return m_refPatchIndex; }
  // A difference, not a position: against a reference at 10, a stored -3 stands for 7.
  // PatchDataUnit has a getter of the same name that returns an unsigned value read directly.
  int32_t get2dPosX() const { return m_2dPosX; }
  int32_t get2dPosY() const { return m_2dPosY; }
  // A difference between sizes, so no 1 is to be added to it; 0 means no change from the
  // reference.
  int32_t get2dDeltaSizeX() const { return m_2dDeltaSizeX; }
  int32_t get2dDeltaSizeY() const { return m_2dDeltaSizeY; }
  int32_t get3dOffsetU() const { return m_3dOffsetU; }
  int32_t get3dOffsetV() const { return m_3dOffsetV; }
  int32_t get3dOffsetD() const { return m_3dOffsetD; }
  int32_t get3dRangeD() const { return m_3dRangeD; }

  void setRefIndex(uint16_t value) { m_refIndex = value; }
  void setRefPatchIndex(int16_t value) { m_refPatchIndex = value; }
  void set2dPosX(int32_t value) { m_2dPosX = value; }
  void set2dPosY(int32_t value) { m_2dPosY = value; }
  void set2dDeltaSizeX(int32_t value) { m_2dDeltaSizeX = value; }
  void set2dDeltaSizeY(int32_t value) { m_2dDeltaSizeY = value; }
  void set3dOffsetU(int32_t value) { m_3dOffsetU = value; }
  void set3dOffsetV(int32_t value) { m_3dOffsetV = value; }
  void set3dOffsetD(int32_t value) { m_3dOffsetD = value; }
  void set3dRangeD(int32_t value) { m_3dRangeD = value; }

 private:
  uint16_t m_refIndex = 0;
  int16_t m_refPatchIndex = 0;
  int32_t m_2dPosX = 0;
  int32_t m_2dPosY = 0;
  int32_t m_2dDeltaSizeX = 0;
  int32_t m_2dDeltaSizeY = 0;
  int32_t m_3dOffsetU = 0;
  int32_t m_3dOffsetV = 0;
  int32_t m_3dOffsetD = 0;
  // With every delta at 0, a new record describes no change from its reference.
  int32_t m_3dRangeD = 0;
};

// Merge patch (merge_patch_data_unit()). mpdu_override_plr_flag only tells the
// parser whether PLR data follows, so it has no member.
class MergePatchDataUnit {
 public:
  // Tells a delta that was left at its initial 0 from one that was read as 0; the deltas alone
  // look the same in both cases.
  uint8_t getOverride2dParamsFlag() const { return m_override2dParamsFlag; }
  uint8_t getOverride3dParamsFlag() const { return m_override3dParamsFlag; }
  // Unlike an inter patch, a merge patch has no patch index member, so this is all the record
  // holds about its reference.
  uint16_t getRefIndex() const { return m_refIndex; }
  int32_t get2dPosX() const { return m_2dPosX; }
  int32_t get2dPosY() const { return m_2dPosY; }
  int32_t get2dDeltaSizeX() const { return m_2dDeltaSizeX; }
  int32_t get2dDeltaSizeY() const { return m_2dDeltaSizeY; }
  int32_t get3dOffsetU() const { return m_3dOffsetU; }
  int32_t get3dOffsetV() const { return m_3dOffsetV; }
  int32_t get3dOffsetD() const { return m_3dOffsetD; }
  int32_t get3dRangeD() const { return m_3dRangeD; }

  void setOverride2dParamsFlag(uint8_t value) { m_override2dParamsFlag = value; }
  // Independent of the 2D flag. Setting either one neither clears nor fills the deltas, so a
  // reused record keeps its old ones.
  void setOverride3dParamsFlag(uint8_t value) { m_override3dParamsFlag = value; }
  void setRefIndex(uint16_t value) { m_refIndex = value; }
  void set2dPosX(int32_t value) { m_2dPosX = value; }
  void set2dPosY(int32_t value) { m_2dPosY = value; }
  void set2dDeltaSizeX(int32_t value) { m_2dDeltaSizeX = value; }
  void set2dDeltaSizeY(int32_t value) { m_2dDeltaSizeY = value; }
  void set3dOffsetU(int32_t value) { m_3dOffsetU = value; }
  void set3dOffsetV(int32_t value) { m_3dOffsetV = value; }
  void set3dOffsetD(int32_t value) { m_3dOffsetD = value; }
  void set3dRangeD(int32_t value) { m_3dRangeD = value; }

 private:
  uint8_t m_override2dParamsFlag = 0;
  uint8_t m_override3dParamsFlag = 0;
  uint16_t m_refIndex = 0;
  int32_t m_2dPosX = 0;
  int32_t m_2dPosY = 0;
  int32_t m_2dDeltaSizeX = 0;
  int32_t m_2dDeltaSizeY = 0;
  int32_t m_3dOffsetU = 0;
  int32_t m_3dOffsetV = 0;
  int32_t m_3dOffsetD = 0;
  int32_t m_3dRangeD = 0;
};

// Raw patch (raw_patch_data_unit()).
class RawPatchDataUnit {
 public:
  uint8_t getPatchInAuxiliaryVideoFlag() const { return m_patchInAuxiliaryVideoFlag; }
  uint16_t get2dPosX() const { return m_2dPosX; }
  uint16_t get2dPosY() const { return m_2dPosY; }
  // Minus-one form, unlike the EOM patch, whose size getters already include the 1. Code shared
  // between the two kinds has to allow for this.
  uint16_t get2dSizeXMinus1() const { return m_2dSizeXMinus1; }
  uint16_t get2dSizeYMinus1() const { return m_2dSizeYMinus1; }
  uint32_t get3dOffsetU() const { return m_3dOffsetU; }
  uint32_t get3dOffsetV() const { return m_3dOffsetV; }
  uint32_t get3dOffsetD() const { return m_3dOffsetD; }
  // The patch holds this value + 1 points.
  uint32_t getPointsMinus1() const { return m_pointsMinus1; }

  void setPatchInAuxiliaryVideoFlag(uint8_t value) { m_patchInAuxiliaryVideoFlag = value; }
  void set2dPosX(uint16_t value) { m_2dPosX = value; }
  void set2dPosY(uint16_t value) { m_2dPosY = value; }
  void set2dSizeXMinus1(uint16_t value) { m_2dSizeXMinus1 = value; }
  void set2dSizeYMinus1(uint16_t value) { m_2dSizeYMinus1 = value; }
  void set3dOffsetU(uint32_t value) { m_3dOffsetU = value; }
  void set3dOffsetV(uint32_t value) { m_3dOffsetV = value; }
  void set3dOffsetD(uint32_t value) { m_3dOffsetD = value; }
  // The full 32-bit range is kept. 0xFFFFFFFF stands for 2^32 points, so widen to 64 bits before
  // adding 1, or the count wraps to 0.
  void setPointsMinus1(uint32_t value) { m_pointsMinus1 = value; }

 private:
  uint8_t m_patchInAuxiliaryVideoFlag = 0;
  uint16_t m_2dPosX = 0;
  uint16_t m_2dPosY = 0;
  uint16_t m_2dSizeXMinus1 = 0;
  uint16_t m_2dSizeYMinus1 = 0;
  uint32_t m_3dOffsetU = 0;
  uint32_t m_3dOffsetV = 0;
  uint32_t m_3dOffsetD = 0;
  uint32_t m_pointsMinus1 = 0;
};

// EOM patch (eom_patch_data_unit()). The 2D size is held as minus1 + 1.
class EOMPatchDataUnit {
 public:
  uint8_t getPatchInAuxiliaryVideoFlag() const { return m_patchInAuxiliaryVideoFlag; }
  uint16_t get2dPosX() const { return m_2dPosX; }
  uint16_t get2dPosY() const { return m_2dPosY; }
  // Already the size itself, so do not add 1 again. It reads as 0 until it is set.
  uint16_t get2dSizeX() const { return m_2dSizeX; }
  uint16_t get2dSizeY() const { return m_2dSizeY; }
  // epdu_patch_count_minus1 + 1 once parsed.
  size_t getPatchCount() const { return m_associatedPatchIdx.size(); }
  // Index i below getPatchCount(). The associated patch index is as read:
  // check it against the tile's patch count before use.
  uint16_t getAssociatedPatchIdx(size_t i) const { return m_associatedPatchIdx[checked(i)]; }
  // Belongs to the patch that getAssociatedPatchIdx returns for the same i.
  uint32_t getPoints(size_t i) const { return m_points[checked(i)]; }

  void setPatchInAuxiliaryVideoFlag(uint8_t value) { m_patchInAuxiliaryVideoFlag = value; }
  void set2dPosX(uint16_t value) { m_2dPosX = value; }
  void set2dPosY(uint16_t value) { m_2dPosY = value; }
  void set2dSizeX(uint16_t value) { m_2dSizeX = value; }
  void set2dSizeY(uint16_t value) { m_2dSizeY = value; }
  // Replaces both lists by count zero entries.
  void setPatchCount(size_t count) {
    // assign overwrites entries that already exist, where resize would keep them, so a reused
    // record carries nothing over from its earlier patch list.
    m_associatedPatchIdx.assign(count, 0);
    m_points.assign(count, 0);
  }
  // setPatchCount must have run first; this writes into an existing entry and does not extend the
  // list.
  void setAssociatedPatchIdx(size_t i, uint16_t value) { m_associatedPatchIdx[checked(i)] = value; }
  void setPoints(size_t i, uint32_t value) { m_points[checked(i)] = value; }

 private:
  size_t checked(size_t i) const {
    // Testing one list covers both, because setPatchCount is the only place that sizes them and
    // gives them the same count. The assert is gone when NDEBUG is defined, so callers have to
    // keep i in range themselves.
    assert(i < m_associatedPatchIdx.size());
    return i;
  }

  uint8_t m_patchInAuxiliaryVideoFlag = 0;
  uint16_t m_2dPosX = 0;
  uint16_t m_2dPosY = 0;
  uint16_t m_2dSizeX = 0;
  uint16_t m_2dSizeY = 0;
  std::vector<uint16_t> m_associatedPatchIdx;
  std::vector<uint32_t> m_points;
};

}  // namespace pcc
