/*
 * Sizes the per-object lists of scene object information with one shared count, and stores label
 * texts by label index, in whatever order the indices come.
 */
#include "Bitstream/PCCSeiSceneObject.h"

#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

void SEISceneObjectInformation::allocate(size_t n) {
  growLists(n, m_objectCancelFlag, m_objectLabelUpdateFlag, m_objectLabelIdx, m_priorityUpdateFlag, m_priorityValue,
            m_objectHiddenFlag, m_objectDependencyUpdateFlag, m_objectNumDependencies, m_objectDependencyIdx,
            m_visibilityConesUpdateFlag, m_directionX, m_directionY, m_directionZ, m_angle, m_3dBoundingBoxUpdateFlag,
            m_3dBoundingBoxX, m_3dBoundingBoxY, m_3dBoundingBoxZ, m_3dBoundingBoxDeltaX, m_3dBoundingBoxDeltaY,
            m_3dBoundingBoxDeltaZ, m_collisionShapeUpdateFlag, m_collisionShapeId, m_pointStyleUpdateFlag,
            m_pointShapeId, m_pointSize, m_materialIdUpdateFlag, m_materialId);
}

void SEIObjectLabelInformation::setLabel(size_t index, const std::string& text) {
  // Grows only, so a lower index keeps the later labels; with 2 labels held, index 5 gives 6
  // entries, and 2 to 4 stay empty texts until set.
  if (m_label.size() <= index) {
    m_label.resize(index + 1);
  }
  m_label[index] = text;
}

}  // namespace pcc
