/*
 * Keeps the profile, tier and level fields of a V3C parameter set as plain values, with the
 * optional toolset constraints nested by value inside them. The setters store what they are given,
 * and the asserts cover only indices and the sub-profile count. Counts, presence flags and the
 * data they describe are stored separately, so whoever fills the records keeps them in agreement.
 * For the reserved bytes the order matters: set their number, allocate them, then write each one.
 */
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcc {

// Toolset constraints a profile may announce. Counts hold their coded value + 1.
class ProfileToolsetConstraintsInformation {
 public:
  ProfileToolsetConstraintsInformation() = default;

  uint8_t getOneV3CFrameOnlyFlag() const { return m_oneV3CFrameOnlyFlag; }
  uint8_t getEomConstraintFlag() const { return m_eomConstraintFlag; }
  uint8_t getMaxMapCount() const { return m_maxMapCount; }
  uint8_t getMaxAtlasCount() const { return m_maxAtlasCount; }
  uint8_t getMultipleMapStreamsConstraintFlag() const { return m_multipleMapStreamsConstraintFlag; }
  uint8_t getPlrConstraintFlag() const { return m_plrConstraintFlag; }
  uint8_t getAttributeMaxDimension() const { return m_attributeMaxDimension; }
  uint8_t getAttributeMaxDimensionPartitions() const { return m_attributeMaxDimensionPartitions; }
  uint8_t getNoEightOrientationsConstraintFlag() const { return m_noEightOrientationsConstraintFlag; }
  uint8_t getNo45DegreeProjectionPatchConstraintFlag() const { return m_no45DegreeProjectionPatchConstraintFlag; }
  uint8_t getNumReservedConstraintBytes() const { return m_numReservedConstraintBytes; }
  // The list has the length of the last allocation, which differs from
  // getNumReservedConstraintBytes() when the number was set afterwards.
  const std::vector<uint8_t>& getReservedConstraintBytes() const { return m_reservedConstraintBytes; }

  void setOneV3CFrameOnlyFlag(uint8_t value) { m_oneV3CFrameOnlyFlag = value; }
  void setEomConstraintFlag(uint8_t value) { m_eomConstraintFlag = value; }
  void setMaxMapCount(uint8_t value) { m_maxMapCount = value; }
  void setMaxAtlasCount(uint8_t value) { m_maxAtlasCount = value; }
  void setMultipleMapStreamsConstraintFlag(uint8_t value) { m_multipleMapStreamsConstraintFlag = value; }
  void setPlrConstraintFlag(uint8_t value) { m_plrConstraintFlag = value; }
  void setAttributeMaxDimension(uint8_t value) { m_attributeMaxDimension = value; }
  void setAttributeMaxDimensionPartitions(uint8_t value) { m_attributeMaxDimensionPartitions = value; }
  void setNoEightOrientationsConstraintFlag(uint8_t value) { m_noEightOrientationsConstraintFlag = value; }
  void setNo45DegreeProjectionPatchConstraintFlag(uint8_t value) { m_no45DegreeProjectionPatchConstraintFlag = value; }
  // Changes the number alone; the byte list keeps its old size and content until
  // allocateReservedConstraintBytes() runs.
  void setNumReservedConstraintBytes(uint8_t value) { m_numReservedConstraintBytes = value; }
  // Empties the reserved bytes and makes room for getNumReservedConstraintBytes() zeros.
  void allocateReservedConstraintBytes() { m_reservedConstraintBytes.assign(m_numReservedConstraintBytes, 0); }
  // Never grows the list, so index must lie below the size last allocated: after a number of 3 and
  // an allocation, 0 to 2 are valid, and before any allocation no index is.
  void setReservedConstraintByte(size_t index, uint8_t value) {
    assert(index < m_reservedConstraintBytes.size());
    m_reservedConstraintBytes[index] = value;
  }

 private:
  uint8_t m_oneV3CFrameOnlyFlag = 0;
  uint8_t m_eomConstraintFlag = 0;
  // The defaults are counts too, already one above the coded value: 16 here matches a coded 15,
  // and the 64s below match a coded 63.
  uint8_t m_maxMapCount = 16;
  uint8_t m_maxAtlasCount = 64;
  uint8_t m_multipleMapStreamsConstraintFlag = 0;
  uint8_t m_plrConstraintFlag = 0;
  uint8_t m_attributeMaxDimension = 64;
  uint8_t m_attributeMaxDimensionPartitions = 64;
  uint8_t m_noEightOrientationsConstraintFlag = 0;
  uint8_t m_no45DegreeProjectionPatchConstraintFlag = 0;
  uint8_t m_numReservedConstraintBytes = 0;
  std::vector<uint8_t> m_reservedConstraintBytes;
};

// Profile, tier and level of a V3C parameter set. The codec group tells the
// decoder which video codec the sub-bitstreams use.
class ProfileTierLevel {
 public:
  // ptl_num_sub_profiles is 6 bits wide.
  static constexpr size_t MAX_NUM_SUB_PROFILES = 64;

  ProfileTierLevel() = default;

  uint8_t getTierFlag() const { return m_tierFlag; }
  uint8_t getProfileCodecGroupIdc() const { return m_profileCodecGroupIdc; }
  uint8_t getProfileToolsetIdc() const { return m_profileToolsetIdc; }
  uint8_t getProfileReconstructionIdc() const { return m_profileReconstructionIdc; }
  uint8_t getLevelIdc() const { return m_levelIdc; }
  uint8_t getNumSubProfiles() const { return m_numSubProfiles; }
  uint8_t getExtendedSubProfileFlag() const { return m_extendedSubProfileFlag; }
  uint8_t getToolsetConstraintsPresentFlag() const { return m_toolsetConstraintsPresentFlag; }
  // The bound is the array's capacity, not getNumSubProfiles(): a slot at or past that count can
  // be read and gives 0 unless it was set.
  uint64_t getSubProfileIdc(size_t index) const {
    assert(index < MAX_NUM_SUB_PROFILES);
    return m_subProfileIdc[index];
  }
  // Gives access to the nested record so that it can be filled in place. Writing through it leaves
  // the toolset constraints present flag as it was, so that flag needs its own setter call.
  ProfileToolsetConstraintsInformation& getProfileToolsetConstraintsInformation() {
    return m_profileToolsetConstraintsInformation;
  }
  const ProfileToolsetConstraintsInformation& getProfileToolsetConstraintsInformation() const {
    return m_profileToolsetConstraintsInformation;
  }

  void setTierFlag(uint8_t value) { m_tierFlag = value; }
  void setProfileCodecGroupIdc(uint8_t value) { m_profileCodecGroupIdc = value; }
  void setProfileToolsetIdc(uint8_t value) { m_profileToolsetIdc = value; }
  void setProfileReconstructionIdc(uint8_t value) { m_profileReconstructionIdc = value; }
  void setLevelIdc(uint8_t value) { m_levelIdc = value; }
  // The limit keeps a loop over the count inside the array. Lowering the count does not clear the
  // slots above it.
  void setNumSubProfiles(uint8_t value) {
    assert(value <= MAX_NUM_SUB_PROFILES);
    m_numSubProfiles = value;
  }
  void setExtendedSubProfileFlag(uint8_t value) { m_extendedSubProfileFlag = value; }
  void setToolsetConstraintsPresentFlag(uint8_t value) { m_toolsetConstraintsPresentFlag = value; }
  // Does not raise the sub-profile count, so the count and the slots can be set in either order.
  void setSubProfileIdc(size_t index, uint64_t value) {
    assert(index < MAX_NUM_SUB_PROFILES);
    m_subProfileIdc[index] = value;
  }

 private:
  uint8_t m_tierFlag = 0;
  uint8_t m_profileCodecGroupIdc = 0;
  uint8_t m_profileToolsetIdc = 0;
  uint8_t m_profileReconstructionIdc = 0;
  uint8_t m_levelIdc = 0;
  uint8_t m_numSubProfiles = 0;
  uint8_t m_extendedSubProfileFlag = 0;
  uint8_t m_toolsetConstraintsPresentFlag = 0;
  // A fixed array held inside the object, 64 * 8 = 512 bytes whatever the count, which spares it a
  // heap allocation.
  std::array<uint64_t, MAX_NUM_SUB_PROFILES> m_subProfileIdc{};
  // Exists even while the present flag is 0, and then reads as its defaults unless something was
  // written to it.
  ProfileToolsetConstraintsInformation m_profileToolsetConstraintsInformation;
};

}  // namespace pcc
