/*
 * Holds what a parameter set says about its attributes, as a count and a list with one record for
 * each attribute. Filling follows a fixed order: setAttributeCount() stores the number, allocate()
 * builds that many default entries, and after that an entry can be reached and filled. The getters
 * that take an attribute index forward to the entry, so both routes give the same value. Index
 * checks are asserts, which vanish when NDEBUG is defined, so callers must keep indices in range
 * themselves.
 */
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcc {

// One attribute of the parameter set: its type, codecs, bit depth and how its
// channels are split into partitions (each partition is a video of its own).
// The bit depth holds its coded value + 1; the other counts stay minus one.
class AttributeEntry {
 public:
  // ai_attribute_dimension_partitions_minus1 is 6 bits wide.
  static constexpr size_t MAX_NUM_PARTITIONS = 64;

  AttributeEntry() = default;

  uint8_t getAttributeTypeId() const { return m_attributeTypeId; }
  uint8_t getAttributeCodecId() const { return m_attributeCodecId; }
  uint8_t getAuxiliaryAttributeCodecId() const { return m_auxiliaryAttributeCodecId; }
  uint8_t getAttributeMapAbsoluteCodingPersistenceFlag() const { return m_attributeMapAbsoluteCodingPersistenceFlag; }
  uint8_t getAttribute2DBitDepth() const { return m_attribute2DBitDepth; }
  uint8_t getAttributeMSBAlignFlag() const { return m_attributeMSBAlignFlag; }
  uint8_t getAttributeDimensionMinus1() const { return m_attributeDimensionMinus1; }
  uint8_t getAttributeDimensionPartitionsMinus1() const { return m_attributeDimensionPartitionsMinus1; }
  // The index is checked against the fixed capacity, not the current partition count, so a slot
  // that was never set reads as 0.
  uint8_t getAttributePartitionChannelsMinus1(size_t partition) const {
    assert(partition < MAX_NUM_PARTITIONS);
    return m_attributePartitionChannelsMinus1[partition];
  }

  void setAttributeTypeId(uint8_t value) { m_attributeTypeId = value; }
  void setAttributeCodecId(uint8_t value) { m_attributeCodecId = value; }
  void setAuxiliaryAttributeCodecId(uint8_t value) { m_auxiliaryAttributeCodecId = value; }
  void setAttributeMapAbsoluteCodingPersistenceFlag(uint8_t value) {
    m_attributeMapAbsoluteCodingPersistenceFlag = value;
  }
  // The caller adds the one: a coded 7 must arrive here as 8, since the value is stored unchanged.
  void setAttribute2DBitDepth(uint8_t value) { m_attribute2DBitDepth = value; }
  void setAttributeMSBAlignFlag(uint8_t value) { m_attributeMSBAlignFlag = value; }
  void setAttributeDimensionMinus1(uint8_t value) { m_attributeDimensionMinus1 = value; }
  // The value is the count minus one, so 63 is the largest accepted and stands for 64 partitions.
  void setAttributeDimensionPartitionsMinus1(uint8_t value) {
    assert(value < MAX_NUM_PARTITIONS);
    m_attributeDimensionPartitionsMinus1 = value;
  }
  // Leaves the partition count alone. The array has its full size from the start, so channels and
  // count may be set in either order.
  void setAttributePartitionChannelsMinus1(size_t partition, uint8_t value) {
    assert(partition < MAX_NUM_PARTITIONS);
    m_attributePartitionChannelsMinus1[partition] = value;
  }

 private:
  uint8_t m_attributeTypeId = 0;
  uint8_t m_attributeCodecId = 0;
  uint8_t m_auxiliaryAttributeCodecId = 0;
  uint8_t m_attributeMapAbsoluteCodingPersistenceFlag = 1;
  uint8_t m_attribute2DBitDepth = 1;
  uint8_t m_attributeMSBAlignFlag = 0;
  uint8_t m_attributeDimensionMinus1 = 0;
  uint8_t m_attributeDimensionPartitionsMinus1 = 0;
  std::array<uint8_t, MAX_NUM_PARTITIONS> m_attributePartitionChannelsMinus1{};
};

// The attributes of the parameter set, one entry per attribute. The accessors
// that take an attribute index expect it below getAttributeCount() once the
// list is allocated.
class AttributeInformation {
 public:
  AttributeInformation() = default;

  uint32_t getAttributeCount() const { return m_attributeCount; }
  const std::vector<AttributeEntry>& getAttributes() const { return m_attributes; }
  // The reference points into the list and must not be kept across allocate(), which replaces the
  // entries.
  AttributeEntry& getAttribute(uint32_t index) { return m_attributes[checked(index)]; }
  const AttributeEntry& getAttribute(uint32_t index) const { return m_attributes[checked(index)]; }

  uint8_t getAttributeTypeId(uint32_t index) const { return getAttribute(index).getAttributeTypeId(); }
  uint8_t getAttributeCodecId(uint32_t index) const { return getAttribute(index).getAttributeCodecId(); }
  uint8_t getAuxiliaryAttributeCodecId(uint32_t index) const {
    return getAttribute(index).getAuxiliaryAttributeCodecId();
  }
  uint8_t getAttributeMapAbsoluteCodingPersistenceFlag(uint32_t index) const {
    return getAttribute(index).getAttributeMapAbsoluteCodingPersistenceFlag();
  }
  uint8_t getAttribute2DBitDepth(uint32_t index) const { return getAttribute(index).getAttribute2DBitDepth(); }
  uint8_t getAttributeMSBAlignFlag(uint32_t index) const { return getAttribute(index).getAttributeMSBAlignFlag(); }
  uint8_t getAttributeDimensionPartitionsMinus1(uint32_t index) const {
    return getAttribute(index).getAttributeDimensionPartitionsMinus1();
  }

  // Records the number without resizing the list; until allocate() runs, the count and the size of
  // getAttributes() can differ.
  void setAttributeCount(uint32_t value) { m_attributeCount = value; }
  // Empties the list and makes room for getAttributeCount() default entries.
  void allocate() { m_attributes.assign(m_attributeCount, AttributeEntry()); }
  // Overwrites an existing entry with a full copy and never appends, so allocate() must have made
  // the slot first.
  void setAttribute(uint32_t index, const AttributeEntry& entry) { m_attributes[checked(index)] = entry; }

 private:
  // Compares with the real list size rather than m_attributeCount, so a count set without
  // allocate() does not make an index valid.
  size_t checked(uint32_t index) const {
    assert(index < m_attributes.size());
    return index;
  }

  uint32_t m_attributeCount = 0;
  std::vector<AttributeEntry> m_attributes;
};

}  // namespace pcc
