#pragma once

// SEI messages that steer reconstruction: the component codec mapping (read by
// the decoder's codec selection), the attribute transformation parameters, the
// occupancy synthesis, geometry smoothing and attribute smoothing settings (read
// per frame by the post-processing), and the reserved message that holds the raw
// bytes of any payload without syntax of its own.
//
// Flags and small values are held as uint8; setters of uint8 fields keep the low
// 8 bits, setters of flags store value != 0. Lists "by instance index" or "by
// attribute index" are indexed by an index the payload carries; the parsers grow
// them before they store there. Accessors do not check their indices, except
// those of the tables that hold only the indices a payload names: there an
// index never named reads as the defaults.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Bitstream/PCCSei.h"
#include "Bitstream/SeiEntriesByIndex.h"

namespace pcc {

// Payload 11: codec id and four-character code of each mapping.
class SEIComponentCodecMapping : public SEI {
 public:
  SEIComponentCodecMapping() = default;
  SeiPayloadType getPayloadType() const override { return COMPONENT_CODEC_MAPPING; }

  // m_codecId to m_codecMappingsCount entries (new ones 0).
  void allocate() { m_codecId.resize(m_codecMappingsCount, 0); }

  uint8_t getComponentCodecCancelFlag() const { return m_componentCodecCancelFlag; }
  // The number of mappings held: 0 for a cancelled message.
  uint8_t getCodecMappingsCount() const { return m_codecMappingsCount; }
  uint8_t getCodecId(size_t i) const { return m_codecId[i]; }
  // The text of codec id c: empty for a codec id no mapping names.
  std::string getCodec4cc(uint8_t codecId) const { return m_codec4cc[codecId]; }
  // Codec ids that hold a text.
  size_t getNumCodec4cc() const { return m_codec4cc.size(); }

  void setComponentCodecCancelFlag(bool value) { m_componentCodecCancelFlag = value; }
  void setCodecMappingsCount(uint32_t value) { m_codecMappingsCount = static_cast<uint8_t>(value); }
  void setCodecId(size_t i, uint32_t value) { m_codecId[i] = static_cast<uint8_t>(value); }
  void setCodec4cc(uint8_t codecId, const std::string& text) { m_codec4cc.at(codecId) = text; }

 private:
  uint8_t m_componentCodecCancelFlag = 0;
  uint8_t m_codecMappingsCount = 1;
  std::vector<uint8_t> m_codecId;               // by position
  EntriesByIndex<std::string> m_codec4cc;       // by codec id, the ids the mappings name
};

// Payload 64: per-attribute, per-component scale and offset.
class SEIAttributeTransformationParams : public SEI {
 public:
  // What one component holds.
  struct Component {
    bool scaleParamsEnabledFlag = false;
    bool offsetParamsEnabledFlag = false;
    uint32_t attributeScale = 0;
    int32_t attributeOffset = 0;
  };
  // What one attribute index the updates name holds.
  struct Attribute {
    uint8_t dimensionMinus1 = 0;
    std::vector<Component> components;
  };
  // Upper bounds of the memory of one component and of one attribute named,
  // the spare capacity of a growing table included.
  static constexpr size_t BYTES_PER_COMPONENT = sizeof(Component);
  static constexpr size_t BYTES_PER_ATTRIBUTE = 2 * sizeof(EntriesByIndex<Attribute>::Slot);

  SEIAttributeTransformationParams() = default;
  SeiPayloadType getPayloadType() const override { return ATTRIBUTE_TRANSFORMATION_PARAMS; }

  // m_attributeIdx to m_numAttributeUpdates entries. The attributes by index
  // hold only the indices the updates name: any other index reads as zero
  // dimensions and no components.
  void allocate();
  // The components of attribute a to m_dimensionMinus1[a] + 1 entries (new
  // ones false and 0).
  void allocate(size_t a);

  uint8_t getCancelFlag() const { return m_cancelFlag; }
  int32_t getNumAttributeUpdates() const { return m_numAttributeUpdates; }
  uint8_t getAttributeIdx(size_t j) const { return m_attributeIdx[j]; }
  uint8_t getDimensionMinus1(size_t a) const { return m_attributes[a].dimensionMinus1; }
  bool getScaleParamsEnabledFlag(size_t a, size_t i) const { return component(a, i).scaleParamsEnabledFlag; }
  bool getOffsetParamsEnabledFlag(size_t a, size_t i) const { return component(a, i).offsetParamsEnabledFlag; }
  uint32_t getAttributeScale(size_t a, size_t i) const { return component(a, i).attributeScale; }
  int32_t getAttributeOffset(size_t a, size_t i) const { return component(a, i).attributeOffset; }
  uint8_t getPersistenceFlag() const { return m_persistenceFlag; }
  // Entries of attribute a's component lists.
  size_t getNumComponents(size_t a) const { return m_attributes[a].components.size(); }
  // Attribute indices the updates have named.
  size_t getNumAttributesNamed() const { return m_attributes.size(); }
  bool isAttributeNamed(size_t a) const { return m_attributes.contains(a); }

  void setCancelFlag(bool value) { m_cancelFlag = value; }
  void setNumAttributeUpdates(int32_t value) { m_numAttributeUpdates = value; }
  void setAttributeIdx(size_t j, uint32_t value) { m_attributeIdx[j] = static_cast<uint8_t>(value); }
  void setDimensionMinus1(size_t a, uint32_t value) {
    m_attributes.at(a).dimensionMinus1 = static_cast<uint8_t>(value);
  }
  void setScaleParamsEnabledFlag(size_t a, size_t i, bool value) { component(a, i).scaleParamsEnabledFlag = value; }
  void setOffsetParamsEnabledFlag(size_t a, size_t i, bool value) { component(a, i).offsetParamsEnabledFlag = value; }
  void setAttributeScale(size_t a, size_t i, uint32_t value) { component(a, i).attributeScale = value; }
  void setAttributeOffset(size_t a, size_t i, int32_t value) { component(a, i).attributeOffset = value; }
  void setPersistenceFlag(bool value) { m_persistenceFlag = value; }

 private:
  // Component i of attribute a; a component beyond the attribute's list reads
  // as the defaults.
  const Component& component(size_t a, size_t i) const {
    static const Component none{};
    const Attribute* attribute = m_attributes.find(a);
    return attribute != nullptr && i < attribute->components.size() ? attribute->components[i] : none;
  }
  Component& component(size_t a, size_t i) {
    Attribute& attribute = m_attributes.at(a);
    assert(i < attribute.components.size());
    return attribute.components[i];
  }

  uint8_t m_cancelFlag = 0;
  int32_t m_numAttributeUpdates = 0;
  std::vector<uint8_t> m_attributeIdx;         // by position
  EntriesByIndex<Attribute> m_attributes;      // by attribute index, the indices the updates name
  uint8_t m_persistenceFlag = 0;
};

// Per-instance settings shared by occupancy synthesis and geometry smoothing:
// instances listed by position, their cancel flag, method and the three
// parameters of method 1 by instance index. The instances hold only the
// indices the payload names; the slot count says how far the lists by
// instance index reach, as if they held every index below (at least
// m_instancesUpdated, and the largest index named plus 1). An index never
// named reads as zeros and false.
class SEIInstanceUpdates : public SEI {
 public:
  // What one instance index holds; each payload names its three parameters.
  struct Instance {
    bool cancelFlag = false;
    uint8_t methodType = 0;
    uint8_t parameters[3] = {0, 0, 0};
  };
  // Upper bound of the memory of one instance named, the spare capacity of a
  // growing table included.
  static constexpr size_t BYTES_PER_INSTANCE = 2 * sizeof(EntriesByIndex<Instance>::Slot);

  uint8_t getPersistenceFlag() const { return m_persistenceFlag; }
  uint8_t getResetFlag() const { return m_resetFlag; }
  uint8_t getInstancesUpdated() const { return m_instancesUpdated; }
  uint8_t getInstanceIndex(size_t i) const { return m_instanceIndex[i]; }
  bool getInstanceCancelFlag(size_t k) const { return m_instances[k].cancelFlag; }
  uint8_t getMethodType(size_t k) const { return m_instances[k].methodType; }

  void setPersistenceFlag(bool value) { m_persistenceFlag = value; }
  void setResetFlag(bool value) { m_resetFlag = value; }
  void setInstancesUpdated(uint32_t value) { m_instancesUpdated = static_cast<uint8_t>(value); }
  void setInstanceIndex(size_t i, uint32_t value) { m_instanceIndex[i] = static_cast<uint8_t>(value); }
  void setInstanceCancelFlag(size_t k, bool value) { m_instances.at(k).cancelFlag = value; }
  void setMethodType(size_t k, uint32_t value) { m_instances.at(k).methodType = static_cast<uint8_t>(value); }

  // Reach of the lists by instance index.
  size_t getNumInstanceSlots() const { return m_instanceSlots; }
  // Instance indices the payload has named.
  size_t getNumInstancesNamed() const { return m_instances.size(); }
  bool isInstanceNamed(size_t k) const { return m_instances.contains(k); }

  // m_instanceIndex to m_instancesUpdated entries (0), and the lists by
  // instance index reach as far.
  void allocate() {
    m_instanceIndex.resize(m_instancesUpdated, 0);
    m_instanceSlots = m_instancesUpdated;
  }
  // Instance index k gets its entry and the lists by instance index reach it
  // (never shrink).
  void allocateInstance(size_t k) {
    m_instances.at(k);
    m_instanceSlots = std::max(m_instanceSlots, k + 1);
  }

 protected:
  SEIInstanceUpdates() = default;

  uint8_t getParameter(size_t k, size_t p) const { return m_instances[k].parameters[p]; }
  void setParameter(size_t k, size_t p, uint32_t value) {
    m_instances.at(k).parameters[p] = static_cast<uint8_t>(value);
  }

 private:
  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint8_t m_instancesUpdated = 0;
  std::vector<uint8_t> m_instanceIndex;     // by position
  EntriesByIndex<Instance> m_instances;     // by instance index, the indices the payload names
  size_t m_instanceSlots = 0;
};

// Payload 65: patch border filtering (method 1) and its three parameters.
class SEIOccupancySynthesis : public SEIInstanceUpdates {
 public:
  SEIOccupancySynthesis() = default;
  SeiPayloadType getPayloadType() const override { return OCCUPANCY_SYNTHESIS; }

  uint8_t getPbfLog2ThresholdMinus1(size_t k) const { return getParameter(k, 0); }
  uint8_t getPbfPassesCountMinus1(size_t k) const { return getParameter(k, 1); }
  uint8_t getPbfFilterSizeMinus1(size_t k) const { return getParameter(k, 2); }
  void setPbfLog2ThresholdMinus1(size_t k, uint32_t value) { setParameter(k, 0, value); }
  void setPbfPassesCountMinus1(size_t k, uint32_t value) { setParameter(k, 1, value); }
  void setPbfFilterSizeMinus1(size_t k, uint32_t value) { setParameter(k, 2, value); }
};

// Payload 66: grid smoothing (method 1) with its EOM flag, grid size and threshold.
class SEIGeometrySmoothing : public SEIInstanceUpdates {
 public:
  SEIGeometrySmoothing() = default;
  SeiPayloadType getPayloadType() const override { return GEOMETRY_SMOOTHING; }

  bool getFilterEomPointsFlag(size_t k) const { return getParameter(k, 0) != 0; }
  uint8_t getGridSizeMinus2(size_t k) const { return getParameter(k, 1); }
  uint8_t getThreshold(size_t k) const { return getParameter(k, 2); }
  void setFilterEomPointsFlag(size_t k, bool value) { setParameter(k, 0, value ? 1 : 0); }
  void setGridSizeMinus2(size_t k, uint32_t value) { setParameter(k, 1, value); }
  void setThreshold(size_t k, uint32_t value) { setParameter(k, 2, value); }
};

// Payload 67: per attribute, instances of attribute smoothing with a grid size
// and three thresholds.
//
// The attributes and their instances hold only the indices the payload names;
// the slot counts say how far the lists by index reach, as if they held every
// index below: attribute slots up to the largest attribute index with an
// instance read, plus 1, and instance slots of attribute k up to its largest
// instance index, plus 1. An index never named reads as zeros and false.
class SEIAttributeSmoothing : public SEI {
 public:
  // What one instance index of an attribute holds.
  struct Instance {
    uint8_t cancelFlag = 0;
    uint8_t methodType = 0;
    uint8_t filterEomPointsFlag = 0;
    uint8_t gridSizeMinus2 = 0;
    uint8_t threshold = 0;
    uint8_t thresholdVariation = 0;
    uint8_t thresholdDifference = 0;
  };
  // What one attribute index holds.
  struct Attribute {
    bool cancelFlag = false;
    uint8_t instancesUpdated = 0;
    uint16_t instanceSlots = 0;
    std::vector<uint8_t> instanceIndex;   // by position
    EntriesByIndex<Instance> instances;   // by instance index
  };
  // Upper bounds of the memory of one attribute and one instance named, the
  // spare capacity of a growing table included.
  static constexpr size_t BYTES_PER_ATTRIBUTE = 2 * sizeof(EntriesByIndex<Attribute>::Slot);
  static constexpr size_t BYTES_PER_INSTANCE = 2 * sizeof(EntriesByIndex<Instance>::Slot);

  SEIAttributeSmoothing() = default;
  SeiPayloadType getPayloadType() const override { return ATTRIBUTE_SMOOTHING; }

  // m_attributeIdx to m_numAttributesUpdated entries.
  void allocate();
  // Attribute index k gets its entry (nothing when it has one).
  void allocateAttribute(size_t k);
  // Prepares attribute (attributeCount - 1) for instance index (instanceCount - 1):
  // the attribute slots reach attributeCount, the attribute's instance list by
  // position holds at least its m_instancesUpdated entries, its instance slots
  // reach instanceCount and that instance gets its entry. Nothing ever shrinks.
  void allocate(size_t attributeCount, size_t instanceCount);

  uint8_t getPersistenceFlag() const { return m_persistenceFlag; }
  uint8_t getResetFlag() const { return m_resetFlag; }
  uint8_t getNumAttributesUpdated() const { return m_numAttributesUpdated; }
  uint8_t getAttributeIdx(size_t j) const { return m_attributeIdx[j]; }
  bool getAttributeSmoothingCancelFlag(size_t k) const { return m_attributes[k].cancelFlag; }
  uint8_t getInstancesUpdated(size_t k) const { return m_attributes[k].instancesUpdated; }
  uint8_t getInstanceIndex(size_t k, size_t i) const { return m_attributes[k].instanceIndex[i]; }
  uint8_t getInstanceCancelFlag(size_t k, size_t m) const { return instance(k, m).cancelFlag; }
  uint8_t getMethodType(size_t k, size_t m) const { return instance(k, m).methodType; }
  uint8_t getFilterEomPointsFlag(size_t k, size_t m) const { return instance(k, m).filterEomPointsFlag; }
  uint8_t getGridSizeMinus2(size_t k, size_t m) const { return instance(k, m).gridSizeMinus2; }
  uint8_t getThreshold(size_t k, size_t m) const { return instance(k, m).threshold; }
  uint8_t getThresholdVariation(size_t k, size_t m) const { return instance(k, m).thresholdVariation; }
  uint8_t getThresholdDifference(size_t k, size_t m) const { return instance(k, m).thresholdDifference; }

  // Reach of the lists by attribute index (attribute slots) and of attribute
  // k's lists by instance index.
  size_t getNumAttributeSlots() const { return m_attributeSlots; }
  size_t getNumInstanceSlots(size_t k) const { return m_attributes[k].instanceSlots; }
  // Attribute indices, and instance indices of attribute k, the payload has
  // named; entries of attribute k's instance list by position.
  size_t getNumAttributesNamed() const { return m_attributes.size(); }
  size_t getNumInstancesNamed(size_t k) const { return m_attributes[k].instances.size(); }
  bool isAttributeNamed(size_t k) const { return m_attributes.contains(k); }
  bool isInstanceNamed(size_t k, size_t m) const {
    const Attribute* attribute = m_attributes.find(k);
    return attribute != nullptr && attribute->instances.contains(m);
  }
  size_t getNumInstancePositions(size_t k) const { return m_attributes[k].instanceIndex.size(); }

  void setPersistenceFlag(bool value) { m_persistenceFlag = value; }
  void setResetFlag(bool value) { m_resetFlag = value; }
  void setNumAttributesUpdated(uint32_t value) { m_numAttributesUpdated = static_cast<uint8_t>(value); }
  void setAttributeIdx(size_t j, uint32_t value) { m_attributeIdx[j] = static_cast<uint8_t>(value); }
  void setAttributeSmoothingCancelFlag(size_t k, bool value) { m_attributes.at(k).cancelFlag = value; }
  void setInstancesUpdated(size_t k, uint32_t value) {
    m_attributes.at(k).instancesUpdated = static_cast<uint8_t>(value);
  }
  void setInstanceIndex(size_t k, size_t i, uint32_t value) {
    std::vector<uint8_t>& positions = m_attributes.at(k).instanceIndex;
    assert(i < positions.size());
    positions[i] = static_cast<uint8_t>(value);
  }
  void setInstanceCancelFlag(size_t k, size_t m, bool value) { instance(k, m).cancelFlag = value; }
  void setMethodType(size_t k, size_t m, uint32_t value) { instance(k, m).methodType = static_cast<uint8_t>(value); }
  void setFilterEomPointsFlag(size_t k, size_t m, bool value) { instance(k, m).filterEomPointsFlag = value; }
  void setGridSizeMinus2(size_t k, size_t m, uint32_t value) {
    instance(k, m).gridSizeMinus2 = static_cast<uint8_t>(value);
  }
  void setThreshold(size_t k, size_t m, uint32_t value) { instance(k, m).threshold = static_cast<uint8_t>(value); }
  void setThresholdVariation(size_t k, size_t m, uint32_t value) {
    instance(k, m).thresholdVariation = static_cast<uint8_t>(value);
  }
  void setThresholdDifference(size_t k, size_t m, uint32_t value) {
    instance(k, m).thresholdDifference = static_cast<uint8_t>(value);
  }

 private:
  const Instance& instance(size_t k, size_t m) const { return m_attributes[k].instances[m]; }
  Instance& instance(size_t k, size_t m) { return m_attributes.at(k).instances.at(m); }

  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint8_t m_numAttributesUpdated = 0;
  std::vector<uint8_t> m_attributeIdx;      // by position
  EntriesByIndex<Attribute> m_attributes;   // by attribute index, the indices the payload names
  size_t m_attributeSlots = 0;
};

// Payload 68, and any defined payload without syntax in its NAL kind: the
// payload bytes as read.
class SEIReservedSeiMessage : public SEI {
 public:
  SEIReservedSeiMessage() = default;
  SeiPayloadType getPayloadType() const override { return RESERVED_SEI_MESSAGE; }

  std::vector<uint8_t>& getPayload() { return m_payload; }
  const std::vector<uint8_t>& getPayload() const { return m_payload; }
  void setPayload(size_t i, uint8_t value) { m_payload[i] = value; }

 private:
  std::vector<uint8_t> m_payload;
};

}  // namespace pcc
