#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Bitstream/PCCSei.h"

namespace pcc {

// Scene object information: updates of scene objects, addressed by object
// index. The per-object lists are indexed by object index (not by update) and
// always have equal lengths: the largest object index seen so far plus 1.
class SEISceneObjectInformation : public SEI {
 public:
  SEISceneObjectInformation() = default;
  SeiPayloadType getPayloadType() const override { return SCENE_OBJECT_INFORMATION; }

  // m_objectIdx gets one entry per update.
  void allocateObjectIdx() { m_objectIdx.resize(m_numObjectUpdates); }
  // Grows every per-object list to n entries; never shrinks them.
  void allocate(size_t n);
  void allocateObjectDependencyIdx(size_t k, size_t n) { m_objectDependencyIdx[k].resize(n); }
  // Entries of the per-object lists.
  size_t getNumObjects() const { return m_objectCancelFlag.size(); }

  // Message-wide fields.
  bool getPersistenceFlag() const { return m_persistenceFlag; }
  bool getResetFlag() const { return m_resetFlag; }
  uint32_t getNumObjectUpdates() const { return m_numObjectUpdates; }
  bool getSimpleObjectsFlag() const { return m_simpleObjectsFlag; }
  bool getObjectLabelPresentFlag() const { return m_objectLabelPresentFlag; }
  bool getPriorityPresentFlag() const { return m_priorityPresentFlag; }
  bool getObjectHiddenPresentFlag() const { return m_objectHiddenPresentFlag; }
  bool getObjectDependencyPresentFlag() const { return m_objectDependencyPresentFlag; }
  bool getVisibilityConesPresentFlag() const { return m_visibilityConesPresentFlag; }
  bool get3dBoundingBoxPresentFlag() const { return m_3dBoundingBoxPresentFlag; }
  bool getCollisionShapePresentFlag() const { return m_collisionShapePresentFlag; }
  bool getPointStylePresentFlag() const { return m_pointStylePresentFlag; }
  bool getMaterialIdPresentFlag() const { return m_materialIdPresentFlag; }
  bool getExtensionPresentFlag() const { return m_extensionPresentFlag; }
  uint8_t get3dBoundingBoxScaleLog2() const { return m_3dBoundingBoxScaleLog2; }
  uint8_t get3dBoundingBoxPrecisionMinus8() const { return m_3dBoundingBoxPrecisionMinus8; }
  uint8_t getLog2MaxObjectIdxUpdated() const { return m_log2MaxObjectIdxUpdated; }
  uint8_t getLog2MaxObjectDependencyIdx() const { return m_log2MaxObjectDependencyIdx; }
  std::vector<uint32_t>& getObjectIdx() { return m_objectIdx; }
  const std::vector<uint32_t>& getObjectIdx() const { return m_objectIdx; }
  uint32_t getObjectIdx(size_t i) const { return m_objectIdx[i]; }

  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  void setResetFlag(bool v) { m_resetFlag = v; }
  void setNumObjectUpdates(uint32_t v) { m_numObjectUpdates = v; }
  void setSimpleObjectsFlag(bool v) { m_simpleObjectsFlag = v; }
  void setObjectLabelPresentFlag(bool v) { m_objectLabelPresentFlag = v; }
  void setPriorityPresentFlag(bool v) { m_priorityPresentFlag = v; }
  void setObjectHiddenPresentFlag(bool v) { m_objectHiddenPresentFlag = v; }
  void setObjectDependencyPresentFlag(bool v) { m_objectDependencyPresentFlag = v; }
  void setVisibilityConesPresentFlag(bool v) { m_visibilityConesPresentFlag = v; }
  void set3dBoundingBoxPresentFlag(bool v) { m_3dBoundingBoxPresentFlag = v; }
  void setCollisionShapePresentFlag(bool v) { m_collisionShapePresentFlag = v; }
  void setPointStylePresentFlag(bool v) { m_pointStylePresentFlag = v; }
  void setMaterialIdPresentFlag(bool v) { m_materialIdPresentFlag = v; }
  void setExtensionPresentFlag(bool v) { m_extensionPresentFlag = v; }
  void set3dBoundingBoxScaleLog2(uint32_t v) { m_3dBoundingBoxScaleLog2 = static_cast<uint8_t>(v); }
  void set3dBoundingBoxPrecisionMinus8(uint32_t v) { m_3dBoundingBoxPrecisionMinus8 = static_cast<uint8_t>(v); }
  void setLog2MaxObjectIdxUpdated(uint32_t v) { m_log2MaxObjectIdxUpdated = static_cast<uint8_t>(v); }
  void setLog2MaxObjectDependencyIdx(uint32_t v) { m_log2MaxObjectDependencyIdx = static_cast<uint8_t>(v); }
  void setObjectIdx(size_t i, uint32_t v) { m_objectIdx[i] = v; }

  // Per-object fields, by object index k.
  bool getObjectCancelFlag(size_t k) const { return m_objectCancelFlag[k]; }
  bool getObjectLabelUpdateFlag(size_t k) const { return m_objectLabelUpdateFlag[k]; }
  uint32_t getObjectLabelIdx(size_t k) const { return m_objectLabelIdx[k]; }
  bool getPriorityUpdateFlag(size_t k) const { return m_priorityUpdateFlag[k]; }
  uint8_t getPriorityValue(size_t k) const { return m_priorityValue[k]; }
  bool getObjectHiddenFlag(size_t k) const { return m_objectHiddenFlag[k]; }
  bool getObjectDependencyUpdateFlag(size_t k) const { return m_objectDependencyUpdateFlag[k]; }
  uint8_t getObjectNumDependencies(size_t k) const { return m_objectNumDependencies[k]; }
  const std::vector<uint32_t>& getObjectDependencyIdx(size_t k) const { return m_objectDependencyIdx[k]; }
  uint32_t getObjectDependencyIdx(size_t k, size_t j) const { return m_objectDependencyIdx[k][j]; }
  bool getVisibilityConesUpdateFlag(size_t k) const { return m_visibilityConesUpdateFlag[k]; }
  uint32_t getDirectionX(size_t k) const { return m_directionX[k]; }
  uint32_t getDirectionY(size_t k) const { return m_directionY[k]; }
  uint32_t getDirectionZ(size_t k) const { return m_directionZ[k]; }
  uint16_t getAngle(size_t k) const { return m_angle[k]; }
  bool get3dBoundingBoxUpdateFlag(size_t k) const { return m_3dBoundingBoxUpdateFlag[k]; }
  uint32_t get3dBoundingBoxX(size_t k) const { return m_3dBoundingBoxX[k]; }
  uint32_t get3dBoundingBoxY(size_t k) const { return m_3dBoundingBoxY[k]; }
  uint32_t get3dBoundingBoxZ(size_t k) const { return m_3dBoundingBoxZ[k]; }
  uint32_t get3dBoundingBoxDeltaX(size_t k) const { return m_3dBoundingBoxDeltaX[k]; }
  uint32_t get3dBoundingBoxDeltaY(size_t k) const { return m_3dBoundingBoxDeltaY[k]; }
  uint32_t get3dBoundingBoxDeltaZ(size_t k) const { return m_3dBoundingBoxDeltaZ[k]; }
  bool getCollisionShapeUpdateFlag(size_t k) const { return m_collisionShapeUpdateFlag[k]; }
  uint16_t getCollisionShapeId(size_t k) const { return m_collisionShapeId[k]; }
  bool getPointStyleUpdateFlag(size_t k) const { return m_pointStyleUpdateFlag[k]; }
  uint8_t getPointShapeId(size_t k) const { return m_pointShapeId[k]; }
  uint16_t getPointSize(size_t k) const { return m_pointSize[k]; }
  bool getMaterialIdUpdateFlag(size_t k) const { return m_materialIdUpdateFlag[k]; }
  uint16_t getMaterialId(size_t k) const { return m_materialId[k]; }

  void setObjectCancelFlag(size_t k, bool v) { m_objectCancelFlag[k] = v; }
  void setObjectLabelUpdateFlag(size_t k, bool v) { m_objectLabelUpdateFlag[k] = v; }
  void setObjectLabelIdx(size_t k, uint32_t v) { m_objectLabelIdx[k] = v; }
  void setPriorityUpdateFlag(size_t k, bool v) { m_priorityUpdateFlag[k] = v; }
  void setPriorityValue(size_t k, uint32_t v) { m_priorityValue[k] = static_cast<uint8_t>(v); }
  void setObjectHiddenFlag(size_t k, bool v) { m_objectHiddenFlag[k] = v; }
  void setObjectDependencyUpdateFlag(size_t k, bool v) { m_objectDependencyUpdateFlag[k] = v; }
  void setObjectNumDependencies(size_t k, uint32_t v) { m_objectNumDependencies[k] = static_cast<uint8_t>(v); }
  void setObjectDependencyIdx(size_t k, size_t j, uint32_t v) { m_objectDependencyIdx[k][j] = v; }
  void setVisibilityConesUpdateFlag(size_t k, bool v) { m_visibilityConesUpdateFlag[k] = v; }
  void setDirectionX(size_t k, uint32_t v) { m_directionX[k] = v; }
  void setDirectionY(size_t k, uint32_t v) { m_directionY[k] = v; }
  void setDirectionZ(size_t k, uint32_t v) { m_directionZ[k] = v; }
  void setAngle(size_t k, uint32_t v) { m_angle[k] = static_cast<uint16_t>(v); }
  void set3dBoundingBoxUpdateFlag(size_t k, bool v) { m_3dBoundingBoxUpdateFlag[k] = v; }
  void set3dBoundingBoxX(size_t k, uint32_t v) { m_3dBoundingBoxX[k] = v; }
  void set3dBoundingBoxY(size_t k, uint32_t v) { m_3dBoundingBoxY[k] = v; }
  void set3dBoundingBoxZ(size_t k, uint32_t v) { m_3dBoundingBoxZ[k] = v; }
  void set3dBoundingBoxDeltaX(size_t k, uint32_t v) { m_3dBoundingBoxDeltaX[k] = v; }
  void set3dBoundingBoxDeltaY(size_t k, uint32_t v) { m_3dBoundingBoxDeltaY[k] = v; }
  void set3dBoundingBoxDeltaZ(size_t k, uint32_t v) { m_3dBoundingBoxDeltaZ[k] = v; }
  void setCollisionShapeUpdateFlag(size_t k, bool v) { m_collisionShapeUpdateFlag[k] = v; }
  void setCollisionShapeId(size_t k, uint32_t v) { m_collisionShapeId[k] = static_cast<uint16_t>(v); }
  void setPointStyleUpdateFlag(size_t k, bool v) { m_pointStyleUpdateFlag[k] = v; }
  void setPointShapeId(size_t k, uint32_t v) { m_pointShapeId[k] = static_cast<uint8_t>(v); }
  void setPointSize(size_t k, uint32_t v) { m_pointSize[k] = static_cast<uint16_t>(v); }
  void setMaterialIdUpdateFlag(size_t k, bool v) { m_materialIdUpdateFlag[k] = v; }
  void setMaterialId(size_t k, uint32_t v) { m_materialId[k] = static_cast<uint16_t>(v); }

  // Upper bound of the memory one entry of the per-object lists takes (bit
  // lists counted as a byte per entry, dependency indices not included).
  static constexpr size_t BYTES_PER_OBJECT = 10 * sizeof(bool) + 10 * sizeof(uint32_t) + 3 * sizeof(uint8_t) +
                                             4 * sizeof(uint16_t) + sizeof(std::vector<uint32_t>);

 private:
  uint8_t m_persistenceFlag = 1;
  uint8_t m_resetFlag = 1;
  uint32_t m_numObjectUpdates = 0;
  uint8_t m_simpleObjectsFlag = 0;
  uint8_t m_objectLabelPresentFlag = 0;
  uint8_t m_priorityPresentFlag = 0;
  uint8_t m_objectHiddenPresentFlag = 0;
  uint8_t m_objectDependencyPresentFlag = 0;
  uint8_t m_visibilityConesPresentFlag = 0;
  uint8_t m_3dBoundingBoxPresentFlag = 0;
  uint8_t m_collisionShapePresentFlag = 0;
  uint8_t m_pointStylePresentFlag = 0;
  uint8_t m_materialIdPresentFlag = 0;
  uint8_t m_extensionPresentFlag = 0;
  uint8_t m_3dBoundingBoxScaleLog2 = 0;
  uint8_t m_3dBoundingBoxPrecisionMinus8 = 0;
  uint8_t m_log2MaxObjectIdxUpdated = 0;
  uint8_t m_log2MaxObjectDependencyIdx = 0;
  std::vector<uint32_t> m_objectIdx;

  std::vector<bool> m_objectCancelFlag;
  std::vector<bool> m_objectLabelUpdateFlag;
  std::vector<uint32_t> m_objectLabelIdx;
  std::vector<bool> m_priorityUpdateFlag;
  std::vector<uint8_t> m_priorityValue;
  std::vector<bool> m_objectHiddenFlag;
  std::vector<bool> m_objectDependencyUpdateFlag;
  std::vector<uint8_t> m_objectNumDependencies;
  std::vector<std::vector<uint32_t>> m_objectDependencyIdx;
  std::vector<bool> m_visibilityConesUpdateFlag;
  std::vector<uint32_t> m_directionX;
  std::vector<uint32_t> m_directionY;
  std::vector<uint32_t> m_directionZ;
  std::vector<uint16_t> m_angle;
  std::vector<bool> m_3dBoundingBoxUpdateFlag;
  std::vector<uint32_t> m_3dBoundingBoxX;
  std::vector<uint32_t> m_3dBoundingBoxY;
  std::vector<uint32_t> m_3dBoundingBoxZ;
  std::vector<uint32_t> m_3dBoundingBoxDeltaX;
  std::vector<uint32_t> m_3dBoundingBoxDeltaY;
  std::vector<uint32_t> m_3dBoundingBoxDeltaZ;
  std::vector<bool> m_collisionShapeUpdateFlag;
  std::vector<uint16_t> m_collisionShapeId;
  std::vector<bool> m_pointStyleUpdateFlag;
  std::vector<uint8_t> m_pointShapeId;
  std::vector<uint16_t> m_pointSize;
  std::vector<bool> m_materialIdUpdateFlag;
  std::vector<uint16_t> m_materialId;
};

// Object label information: text labels by label index.
class SEIObjectLabelInformation : public SEI {
 public:
  SEIObjectLabelInformation() = default;
  SeiPayloadType getPayloadType() const override { return OBJECT_LABEL_INFORMATION; }

  // m_labelIdx gets one entry (0) per update.
  void allocate() { m_labelIdx.assign(m_numLabelUpdates, 0); }
  // Grows m_label to index + 1 entries when it has none at the index, then
  // stores the text there.
  void setLabel(size_t index, const std::string& text);

  bool getCancelFlag() const { return m_cancelFlag; }
  bool getLabelLanguagePresentFlag() const { return m_labelLanguagePresentFlag; }
  const std::string& getLabelLanguage() const { return m_labelLanguage; }
  uint32_t getNumLabelUpdates() const { return m_numLabelUpdates; }
  uint32_t getLabelIdx(size_t i) const { return m_labelIdx[i]; }
  bool getLabelCancelFlag() const { return m_labelCancelFlag; }
  const std::vector<std::string>& getLabel() const { return m_label; }
  const std::string& getLabel(size_t index) const { return m_label[index]; }
  bool getPersistenceFlag() const { return m_persistenceFlag; }

  void setCancelFlag(bool v) { m_cancelFlag = v; }
  void setLabelLanguagePresentFlag(bool v) { m_labelLanguagePresentFlag = v; }
  void setLabelLanguage(const std::string& v) { m_labelLanguage = v; }
  void setNumLabelUpdates(uint32_t v) { m_numLabelUpdates = v; }
  void setLabelIdx(size_t i, uint32_t v) { m_labelIdx[i] = v; }
  void setLabelCancelFlag(bool v) { m_labelCancelFlag = v; }
  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }

 private:
  uint8_t m_cancelFlag = 0;
  uint8_t m_labelLanguagePresentFlag = 0;
  std::string m_labelLanguage;
  uint32_t m_numLabelUpdates = 0;
  std::vector<uint32_t> m_labelIdx;
  uint8_t m_labelCancelFlag = 0;
  std::vector<std::string> m_label;
  uint8_t m_persistenceFlag = 0;
};

}  // namespace pcc
