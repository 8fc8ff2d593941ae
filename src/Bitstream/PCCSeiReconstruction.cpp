/*
 * Makes room in the attribute transformation and attribute smoothing messages before their values
 * are set.
 */
#include "Bitstream/PCCSeiReconstruction.h"

#include <algorithm>
#include <cassert>

#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

void SEIAttributeTransformationParams::allocate() {
  // A negative count gives an empty list; converted directly, -1 would become a huge size.
  m_attributeIdx.resize(static_cast<size_t>(std::max(m_numAttributeUpdates, 0)), 0);
}

// dimensionMinus1 of attribute a must be set first: 2 gives 3 components.
void SEIAttributeTransformationParams::allocate(size_t a) {
  Attribute& attribute = m_attributes.at(a);
  attribute.components.resize(size_t(attribute.dimensionMinus1) + 1);
}

void SEIAttributeSmoothing::allocate() { m_attributeIdx.resize(m_numAttributesUpdated, 0); }

void SEIAttributeSmoothing::allocateAttribute(size_t k) { m_attributes.at(k); }

// Takes counts, not indices: (3, 2) reaches attribute 2 and its instance 1. The slot counts never
// shrink.
void SEIAttributeSmoothing::allocate(size_t attributeCount, size_t instanceCount) {
  assert(attributeCount > 0 && instanceCount > 0);
  m_attributeSlots = std::max(m_attributeSlots, attributeCount);
  Attribute& attribute = m_attributes.at(attributeCount - 1);
  growLists(attribute.instancesUpdated, attribute.instanceIndex);
  attribute.instanceSlots = static_cast<uint16_t>(std::max<size_t>(attribute.instanceSlots, instanceCount));
  attribute.instances.at(instanceCount - 1);
}

}  // namespace pcc
