#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Bitstream/PCCSei.h"
#include "Bitstream/SeiEntriesByIndex.h"

namespace pcc {

// Scene object information: updates of scene objects, addressed by object
// index. The per-object fields are held by object index (not by update), and
// only for the indices the updates name: an object index never named reads as
// false, 0 and no dependencies. The per-object lists reach, as if they held
// every index below, the largest object index named plus 1.
class SEISceneObjectInformation : public SEI {
 public:
  // What one object index the updates name holds.
  struct Object {
    bool cancelFlag = false;
    bool labelUpdateFlag = false;
    bool priorityUpdateFlag = false;
    bool hiddenFlag = false;
    bool dependencyUpdateFlag = false;
    bool visibilityConesUpdateFlag = false;
    bool boundingBoxUpdateFlag = false;
    bool collisionShapeUpdateFlag = false;
    bool pointStyleUpdateFlag = false;
    bool materialIdUpdateFlag = false;
    uint8_t priorityValue = 0;
    uint8_t numDependencies = 0;
    uint8_t pointShapeId = 0;
    uint16_t angle = 0;
    uint16_t collisionShapeId = 0;
    uint16_t pointSize = 0;
    uint16_t materialId = 0;
    uint32_t labelIdx = 0;
    uint32_t direction[3] = {0, 0, 0};
    uint32_t boundingBox[3] = {0, 0, 0};
    uint32_t boundingBoxDelta[3] = {0, 0, 0};
    std::vector<uint32_t> dependencyIdx;
  };
  // Upper bound of the memory of one object named (its dependency indices
  // apart), for the parser's budget.
  static constexpr size_t BYTES_PER_OBJECT = EntriesByWideIndex<Object>::BYTES_PER_ENTRY;

  SEISceneObjectInformation() = default;
  SeiPayloadType getPayloadType() const override { return SCENE_OBJECT_INFORMATION; }

  // m_objectIdx gets one entry per update.
  void allocateObjectIdx() { m_objectIdx.resize(m_numObjectUpdates); }
  // Object index k gets its entry (nothing when it has one); the per-object
  // lists then reach at least k + 1.
  void allocateObject(size_t k) { m_objects.at(k); }
  void allocateObjectDependencyIdx(size_t k, size_t n) { m_objects.at(k).dependencyIdx.resize(n); }
  // Reach of the per-object lists: the largest object index named plus 1.
  size_t getNumObjects() const { return m_objects.reach(); }
  // Object indices the updates have named.
  size_t getNumObjectsNamed() const { return m_objects.size(); }
  bool isObjectNamed(size_t k) const { return m_objects.contains(k); }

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
  bool getObjectCancelFlag(size_t k) const { return m_objects[k].cancelFlag; }
  bool getObjectLabelUpdateFlag(size_t k) const { return m_objects[k].labelUpdateFlag; }
  uint32_t getObjectLabelIdx(size_t k) const { return m_objects[k].labelIdx; }
  bool getPriorityUpdateFlag(size_t k) const { return m_objects[k].priorityUpdateFlag; }
  uint8_t getPriorityValue(size_t k) const { return m_objects[k].priorityValue; }
  bool getObjectHiddenFlag(size_t k) const { return m_objects[k].hiddenFlag; }
  bool getObjectDependencyUpdateFlag(size_t k) const { return m_objects[k].dependencyUpdateFlag; }
  uint8_t getObjectNumDependencies(size_t k) const { return m_objects[k].numDependencies; }
  const std::vector<uint32_t>& getObjectDependencyIdx(size_t k) const { return m_objects[k].dependencyIdx; }
  uint32_t getObjectDependencyIdx(size_t k, size_t j) const { return m_objects[k].dependencyIdx[j]; }
  bool getVisibilityConesUpdateFlag(size_t k) const { return m_objects[k].visibilityConesUpdateFlag; }
  uint32_t getDirectionX(size_t k) const { return m_objects[k].direction[0]; }
  uint32_t getDirectionY(size_t k) const { return m_objects[k].direction[1]; }
  uint32_t getDirectionZ(size_t k) const { return m_objects[k].direction[2]; }
  uint16_t getAngle(size_t k) const { return m_objects[k].angle; }
  bool get3dBoundingBoxUpdateFlag(size_t k) const { return m_objects[k].boundingBoxUpdateFlag; }
  uint32_t get3dBoundingBoxX(size_t k) const { return m_objects[k].boundingBox[0]; }
  uint32_t get3dBoundingBoxY(size_t k) const { return m_objects[k].boundingBox[1]; }
  uint32_t get3dBoundingBoxZ(size_t k) const { return m_objects[k].boundingBox[2]; }
  uint32_t get3dBoundingBoxDeltaX(size_t k) const { return m_objects[k].boundingBoxDelta[0]; }
  uint32_t get3dBoundingBoxDeltaY(size_t k) const { return m_objects[k].boundingBoxDelta[1]; }
  uint32_t get3dBoundingBoxDeltaZ(size_t k) const { return m_objects[k].boundingBoxDelta[2]; }
  bool getCollisionShapeUpdateFlag(size_t k) const { return m_objects[k].collisionShapeUpdateFlag; }
  uint16_t getCollisionShapeId(size_t k) const { return m_objects[k].collisionShapeId; }
  bool getPointStyleUpdateFlag(size_t k) const { return m_objects[k].pointStyleUpdateFlag; }
  uint8_t getPointShapeId(size_t k) const { return m_objects[k].pointShapeId; }
  uint16_t getPointSize(size_t k) const { return m_objects[k].pointSize; }
  bool getMaterialIdUpdateFlag(size_t k) const { return m_objects[k].materialIdUpdateFlag; }
  uint16_t getMaterialId(size_t k) const { return m_objects[k].materialId; }

  void setObjectCancelFlag(size_t k, bool v) { m_objects.at(k).cancelFlag = v; }
  void setObjectLabelUpdateFlag(size_t k, bool v) { m_objects.at(k).labelUpdateFlag = v; }
  void setObjectLabelIdx(size_t k, uint32_t v) { m_objects.at(k).labelIdx = v; }
  void setPriorityUpdateFlag(size_t k, bool v) { m_objects.at(k).priorityUpdateFlag = v; }
  void setPriorityValue(size_t k, uint32_t v) { m_objects.at(k).priorityValue = static_cast<uint8_t>(v); }
  void setObjectHiddenFlag(size_t k, bool v) { m_objects.at(k).hiddenFlag = v; }
  void setObjectDependencyUpdateFlag(size_t k, bool v) { m_objects.at(k).dependencyUpdateFlag = v; }
  void setObjectNumDependencies(size_t k, uint32_t v) { m_objects.at(k).numDependencies = static_cast<uint8_t>(v); }
  void setObjectDependencyIdx(size_t k, size_t j, uint32_t v) { m_objects.at(k).dependencyIdx[j] = v; }
  void setVisibilityConesUpdateFlag(size_t k, bool v) { m_objects.at(k).visibilityConesUpdateFlag = v; }
  void setDirectionX(size_t k, uint32_t v) { m_objects.at(k).direction[0] = v; }
  void setDirectionY(size_t k, uint32_t v) { m_objects.at(k).direction[1] = v; }
  void setDirectionZ(size_t k, uint32_t v) { m_objects.at(k).direction[2] = v; }
  void setAngle(size_t k, uint32_t v) { m_objects.at(k).angle = static_cast<uint16_t>(v); }
  void set3dBoundingBoxUpdateFlag(size_t k, bool v) { m_objects.at(k).boundingBoxUpdateFlag = v; }
  void set3dBoundingBoxX(size_t k, uint32_t v) { m_objects.at(k).boundingBox[0] = v; }
  void set3dBoundingBoxY(size_t k, uint32_t v) { m_objects.at(k).boundingBox[1] = v; }
  void set3dBoundingBoxZ(size_t k, uint32_t v) { m_objects.at(k).boundingBox[2] = v; }
  void set3dBoundingBoxDeltaX(size_t k, uint32_t v) { m_objects.at(k).boundingBoxDelta[0] = v; }
  void set3dBoundingBoxDeltaY(size_t k, uint32_t v) { m_objects.at(k).boundingBoxDelta[1] = v; }
  void set3dBoundingBoxDeltaZ(size_t k, uint32_t v) { m_objects.at(k).boundingBoxDelta[2] = v; }
  void setCollisionShapeUpdateFlag(size_t k, bool v) { m_objects.at(k).collisionShapeUpdateFlag = v; }
  void setCollisionShapeId(size_t k, uint32_t v) { m_objects.at(k).collisionShapeId = static_cast<uint16_t>(v); }
  void setPointStyleUpdateFlag(size_t k, bool v) { m_objects.at(k).pointStyleUpdateFlag = v; }
  void setPointShapeId(size_t k, uint32_t v) { m_objects.at(k).pointShapeId = static_cast<uint8_t>(v); }
  void setPointSize(size_t k, uint32_t v) { m_objects.at(k).pointSize = static_cast<uint16_t>(v); }
  void setMaterialIdUpdateFlag(size_t k, bool v) { m_objects.at(k).materialIdUpdateFlag = v; }
  void setMaterialId(size_t k, uint32_t v) { m_objects.at(k).materialId = static_cast<uint16_t>(v); }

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
  std::vector<uint32_t> m_objectIdx;  // by update
  EntriesByWideIndex<Object> m_objects;  // by object index, the indices the updates name
};

// Object label information: text labels by label index. The labels are held
// only for the label indices the updates give a text: any other index reads
// as an empty text. The label list reaches, as if it held every index below,
// the largest label index given a text plus 1.
class SEIObjectLabelInformation : public SEI {
 public:
  // Upper bound of the memory of one label named (a text longer than the
  // string's own buffer apart), for the parser's budget.
  static constexpr size_t BYTES_PER_LABEL = EntriesByWideIndex<std::string>::BYTES_PER_ENTRY;

  SEIObjectLabelInformation() = default;
  SeiPayloadType getPayloadType() const override { return OBJECT_LABEL_INFORMATION; }

  // m_labelIdx gets one entry (0) per update.
  void allocate() { m_labelIdx.assign(m_numLabelUpdates, 0); }
  // Stores the text at the label index (replacing an earlier one there).
  void setLabel(size_t index, const std::string& text) { m_label.at(index) = text; }
  // Reach of the label list: the largest label index given a text plus 1.
  size_t getNumLabels() const { return m_label.reach(); }
  // Label indices given a text.
  size_t getNumLabelsNamed() const { return m_label.size(); }
  bool isLabelNamed(size_t index) const { return m_label.contains(index); }

  bool getCancelFlag() const { return m_cancelFlag; }
  bool getLabelLanguagePresentFlag() const { return m_labelLanguagePresentFlag; }
  const std::string& getLabelLanguage() const { return m_labelLanguage; }
  uint32_t getNumLabelUpdates() const { return m_numLabelUpdates; }
  uint32_t getLabelIdx(size_t i) const { return m_labelIdx[i]; }
  bool getLabelCancelFlag() const { return m_labelCancelFlag; }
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
  std::vector<uint32_t> m_labelIdx;  // by update
  uint8_t m_labelCancelFlag = 0;
  EntriesByWideIndex<std::string> m_label;  // by label index, the indices given a text
  uint8_t m_persistenceFlag = 0;
};

}  // namespace pcc
