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
// them before they store there. Accessors do not check their indices.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Bitstream/PCCSei.h"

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
  std::string getCodec4cc(uint8_t codecId) const { return m_codec4cc[codecId]; }

  void setComponentCodecCancelFlag(bool value) { m_componentCodecCancelFlag = value; }
  void setCodecMappingsCount(uint32_t value) { m_codecMappingsCount = static_cast<uint8_t>(value); }
  void setCodecId(size_t i, uint32_t value) { m_codecId[i] = static_cast<uint8_t>(value); }
  void setCodec4cc(uint8_t codecId, const std::string& text) { m_codec4cc[codecId] = text; }

 private:
  uint8_t m_componentCodecCancelFlag = 0;
  uint8_t m_codecMappingsCount = 1;
  std::vector<uint8_t> m_codecId;               // by position
  std::array<std::string, 256> m_codec4cc;      // by codec id
};

// Payload 64: per-attribute, per-component scale and offset.
class SEIAttributeTransformationParams : public SEI {
 public:
  static constexpr size_t MAX_NUM_ATTRIBUTES = 256;
  // Upper bound of the memory of one component.
  static constexpr size_t BYTES_PER_COMPONENT = 2 + sizeof(uint32_t) + sizeof(int32_t);

  SEIAttributeTransformationParams() = default;
  SeiPayloadType getPayloadType() const override { return ATTRIBUTE_TRANSFORMATION_PARAMS; }

  // m_attributeIdx to m_numAttributeUpdates entries, the lists by attribute index
  // to 256 entries (zero dimensions, empty component lists).
  void allocate();
  // The four component lists of attribute a to m_dimensionMinus1[a] + 1 entries.
  void allocate(size_t a);

  uint8_t getCancelFlag() const { return m_cancelFlag; }
  int32_t getNumAttributeUpdates() const { return m_numAttributeUpdates; }
  uint8_t getAttributeIdx(size_t j) const { return m_attributeIdx[j]; }
  uint8_t getDimensionMinus1(size_t a) const { return m_dimensionMinus1[a]; }
  bool getScaleParamsEnabledFlag(size_t a, size_t i) const { return m_scaleParamsEnabledFlag[a][i]; }
  bool getOffsetParamsEnabledFlag(size_t a, size_t i) const { return m_offsetParamsEnabledFlag[a][i]; }
  uint32_t getAttributeScale(size_t a, size_t i) const { return m_attributeScale[a][i]; }
  int32_t getAttributeOffset(size_t a, size_t i) const { return m_attributeOffset[a][i]; }
  uint8_t getPersistenceFlag() const { return m_persistenceFlag; }
  // Entries of attribute a's component lists.
  size_t getNumComponents(size_t a) const { return m_attributeScale[a].size(); }

  void setCancelFlag(bool value) { m_cancelFlag = value; }
  void setNumAttributeUpdates(int32_t value) { m_numAttributeUpdates = value; }
  void setAttributeIdx(size_t j, uint32_t value) { m_attributeIdx[j] = static_cast<uint8_t>(value); }
  void setDimensionMinus1(size_t a, uint32_t value) { m_dimensionMinus1[a] = static_cast<uint8_t>(value); }
  void setScaleParamsEnabledFlag(size_t a, size_t i, bool value) { m_scaleParamsEnabledFlag[a][i] = value; }
  void setOffsetParamsEnabledFlag(size_t a, size_t i, bool value) { m_offsetParamsEnabledFlag[a][i] = value; }
  void setAttributeScale(size_t a, size_t i, uint32_t value) { m_attributeScale[a][i] = value; }
  void setAttributeOffset(size_t a, size_t i, int32_t value) { m_attributeOffset[a][i] = value; }
  void setPersistenceFlag(bool value) { m_persistenceFlag = value; }

 private:
  uint8_t m_cancelFlag = 0;
  int32_t m_numAttributeUpdates = 0;
  std::vector<uint8_t> m_attributeIdx;                         // by position
  std::vector<uint8_t> m_dimensionMinus1;                      // by attribute index
  std::vector<std::vector<bool>> m_scaleParamsEnabledFlag;     // by attribute index, then component
  std::vector<std::vector<bool>> m_offsetParamsEnabledFlag;
  std::vector<std::vector<uint32_t>> m_attributeScale;
  std::vector<std::vector<int32_t>> m_attributeOffset;
  uint8_t m_persistenceFlag = 0;
};

// Per-instance settings shared by occupancy synthesis and geometry smoothing:
// instances listed by position, their cancel flag and method by instance index.
class SEIInstanceUpdates : public SEI {
 public:
  uint8_t getPersistenceFlag() const { return m_persistenceFlag; }
  uint8_t getResetFlag() const { return m_resetFlag; }
  uint8_t getInstancesUpdated() const { return m_instancesUpdated; }
  uint8_t getInstanceIndex(size_t i) const { return m_instanceIndex[i]; }
  bool getInstanceCancelFlag(size_t k) const { return m_instanceCancelFlag[k]; }
  uint8_t getMethodType(size_t k) const { return m_methodType[k]; }

  void setPersistenceFlag(bool value) { m_persistenceFlag = value; }
  void setResetFlag(bool value) { m_resetFlag = value; }
  void setInstancesUpdated(uint32_t value) { m_instancesUpdated = static_cast<uint8_t>(value); }
  void setInstanceIndex(size_t i, uint32_t value) { m_instanceIndex[i] = static_cast<uint8_t>(value); }
  void setInstanceCancelFlag(size_t k, bool value) { m_instanceCancelFlag[k] = value; }
  void setMethodType(size_t k, uint32_t value) { m_methodType[k] = static_cast<uint8_t>(value); }

  // Entries of the lists by instance index.
  size_t getNumInstanceSlots() const { return m_instanceCancelFlag.size(); }

  // Every list to m_instancesUpdated entries (0 or false).
  void allocate() {
    m_instanceIndex.resize(m_instancesUpdated, 0);
    resizeByInstance(m_instancesUpdated);
  }
  // Grows the lists by instance index so that index k is valid (never shrinks).
  void allocateInstance(size_t k) {
    if (k >= getNumInstanceSlots()) {
      resizeByInstance(k + 1);
    }
  }

 protected:
  SEIInstanceUpdates() = default;

  // The lists by instance index to `size` entries; a subclass sizes its own
  // lists alike and calls this.
  virtual void resizeByInstance(size_t size) {
    m_instanceCancelFlag.resize(size, false);
    m_methodType.resize(size, 0);
  }

 private:
  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint8_t m_instancesUpdated = 0;
  std::vector<uint8_t> m_instanceIndex;     // by position
  std::vector<bool> m_instanceCancelFlag;   // by instance index
  std::vector<uint8_t> m_methodType;        // by instance index
};

// Payload 65: patch border filtering (method 1) and its three parameters.
class SEIOccupancySynthesis : public SEIInstanceUpdates {
 public:
  SEIOccupancySynthesis() = default;
  SeiPayloadType getPayloadType() const override { return OCCUPANCY_SYNTHESIS; }

  uint8_t getPbfLog2ThresholdMinus1(size_t k) const { return m_pbfLog2ThresholdMinus1[k]; }
  uint8_t getPbfPassesCountMinus1(size_t k) const { return m_pbfPassesCountMinus1[k]; }
  uint8_t getPbfFilterSizeMinus1(size_t k) const { return m_pbfFilterSizeMinus1[k]; }
  void setPbfLog2ThresholdMinus1(size_t k, uint32_t value) {
    m_pbfLog2ThresholdMinus1[k] = static_cast<uint8_t>(value);
  }
  void setPbfPassesCountMinus1(size_t k, uint32_t value) { m_pbfPassesCountMinus1[k] = static_cast<uint8_t>(value); }
  void setPbfFilterSizeMinus1(size_t k, uint32_t value) { m_pbfFilterSizeMinus1[k] = static_cast<uint8_t>(value); }

 private:
  void resizeByInstance(size_t size) override {
    SEIInstanceUpdates::resizeByInstance(size);
    m_pbfLog2ThresholdMinus1.resize(size, 0);
    m_pbfPassesCountMinus1.resize(size, 0);
    m_pbfFilterSizeMinus1.resize(size, 0);
  }

  std::vector<uint8_t> m_pbfLog2ThresholdMinus1;   // by instance index
  std::vector<uint8_t> m_pbfPassesCountMinus1;
  std::vector<uint8_t> m_pbfFilterSizeMinus1;
};

// Payload 66: grid smoothing (method 1) with its EOM flag, grid size and threshold.
class SEIGeometrySmoothing : public SEIInstanceUpdates {
 public:
  SEIGeometrySmoothing() = default;
  SeiPayloadType getPayloadType() const override { return GEOMETRY_SMOOTHING; }

  bool getFilterEomPointsFlag(size_t k) const { return m_filterEomPointsFlag[k]; }
  uint8_t getGridSizeMinus2(size_t k) const { return m_gridSizeMinus2[k]; }
  uint8_t getThreshold(size_t k) const { return m_threshold[k]; }
  void setFilterEomPointsFlag(size_t k, bool value) { m_filterEomPointsFlag[k] = value; }
  void setGridSizeMinus2(size_t k, uint32_t value) { m_gridSizeMinus2[k] = static_cast<uint8_t>(value); }
  void setThreshold(size_t k, uint32_t value) { m_threshold[k] = static_cast<uint8_t>(value); }

 private:
  void resizeByInstance(size_t size) override {
    SEIInstanceUpdates::resizeByInstance(size);
    m_filterEomPointsFlag.resize(size, false);
    m_gridSizeMinus2.resize(size, 0);
    m_threshold.resize(size, 0);
  }

  std::vector<bool> m_filterEomPointsFlag;   // by instance index
  std::vector<uint8_t> m_gridSizeMinus2;
  std::vector<uint8_t> m_threshold;
};

// Payload 67: per attribute, instances of attribute smoothing with a grid size
// and three thresholds.
class SEIAttributeSmoothing : public SEI {
 public:
  SEIAttributeSmoothing() = default;
  SeiPayloadType getPayloadType() const override { return ATTRIBUTE_SMOOTHING; }

  // m_attributeIdx, m_attributeSmoothingCancelFlag and m_instancesUpdated to
  // m_numAttributesUpdated entries.
  void allocate();
  // Grows m_attributeSmoothingCancelFlag and m_instancesUpdated so that
  // attribute index k is valid (never shrinks).
  void allocateAttribute(size_t k);
  // Prepares attribute (attributeCount - 1) for instance index (instanceCount - 1):
  // the eight per-attribute lists grow to attributeCount entries, its instance
  // list holds at least m_instancesUpdated entries and its seven lists by
  // instance index grow to instanceCount entries. Nothing ever shrinks.
  void allocate(size_t attributeCount, size_t instanceCount);

  uint8_t getPersistenceFlag() const { return m_persistenceFlag; }
  uint8_t getResetFlag() const { return m_resetFlag; }
  uint8_t getNumAttributesUpdated() const { return m_numAttributesUpdated; }
  uint8_t getAttributeIdx(size_t j) const { return m_attributeIdx[j]; }
  bool getAttributeSmoothingCancelFlag(size_t k) const { return m_attributeSmoothingCancelFlag[k]; }
  uint8_t getInstancesUpdated(size_t k) const { return m_instancesUpdated[k]; }
  uint8_t getInstanceIndex(size_t k, size_t i) const { return m_instanceIndex[k][i]; }
  uint8_t getInstanceCancelFlag(size_t k, size_t m) const { return m_instanceCancelFlag[k][m]; }
  uint8_t getMethodType(size_t k, size_t m) const { return m_methodType[k][m]; }
  uint8_t getFilterEomPointsFlag(size_t k, size_t m) const { return m_filterEomPointsFlag[k][m]; }
  uint8_t getGridSizeMinus2(size_t k, size_t m) const { return m_gridSizeMinus2[k][m]; }
  uint8_t getThreshold(size_t k, size_t m) const { return m_threshold[k][m]; }
  uint8_t getThresholdVariation(size_t k, size_t m) const { return m_thresholdVariation[k][m]; }
  uint8_t getThresholdDifference(size_t k, size_t m) const { return m_thresholdDifference[k][m]; }

  // Entries of the per-attribute lists (attribute slots) and of attribute k's
  // lists by instance index.
  size_t getNumAttributeSlots() const { return m_instanceCancelFlag.size(); }
  size_t getNumInstanceSlots(size_t k) const { return m_instanceCancelFlag[k].size(); }

  void setPersistenceFlag(bool value) { m_persistenceFlag = value; }
  void setResetFlag(bool value) { m_resetFlag = value; }
  void setNumAttributesUpdated(uint32_t value) { m_numAttributesUpdated = static_cast<uint8_t>(value); }
  void setAttributeIdx(size_t j, uint32_t value) { m_attributeIdx[j] = static_cast<uint8_t>(value); }
  void setAttributeSmoothingCancelFlag(size_t k, bool value) { m_attributeSmoothingCancelFlag[k] = value; }
  void setInstancesUpdated(size_t k, uint32_t value) { m_instancesUpdated[k] = static_cast<uint8_t>(value); }
  void setInstanceIndex(size_t k, size_t i, uint32_t value) { m_instanceIndex[k][i] = static_cast<uint8_t>(value); }
  void setInstanceCancelFlag(size_t k, size_t m, bool value) { m_instanceCancelFlag[k][m] = value; }
  void setMethodType(size_t k, size_t m, uint32_t value) { m_methodType[k][m] = static_cast<uint8_t>(value); }
  void setFilterEomPointsFlag(size_t k, size_t m, bool value) { m_filterEomPointsFlag[k][m] = value; }
  void setGridSizeMinus2(size_t k, size_t m, uint32_t value) { m_gridSizeMinus2[k][m] = static_cast<uint8_t>(value); }
  void setThreshold(size_t k, size_t m, uint32_t value) { m_threshold[k][m] = static_cast<uint8_t>(value); }
  void setThresholdVariation(size_t k, size_t m, uint32_t value) {
    m_thresholdVariation[k][m] = static_cast<uint8_t>(value);
  }
  void setThresholdDifference(size_t k, size_t m, uint32_t value) {
    m_thresholdDifference[k][m] = static_cast<uint8_t>(value);
  }

 private:
  using PerAttribute = std::vector<std::vector<uint8_t>>;

  uint8_t m_persistenceFlag = 0;
  uint8_t m_resetFlag = 0;
  uint8_t m_numAttributesUpdated = 0;
  std::vector<uint8_t> m_attributeIdx;                // by position
  std::vector<bool> m_attributeSmoothingCancelFlag;   // by attribute index
  std::vector<uint8_t> m_instancesUpdated;            // by attribute index
  PerAttribute m_instanceIndex;                       // by attribute index, then position
  PerAttribute m_instanceCancelFlag;                  // by attribute index, then instance index
  PerAttribute m_methodType;
  PerAttribute m_filterEomPointsFlag;
  PerAttribute m_gridSizeMinus2;
  PerAttribute m_threshold;
  PerAttribute m_thresholdVariation;
  PerAttribute m_thresholdDifference;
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
