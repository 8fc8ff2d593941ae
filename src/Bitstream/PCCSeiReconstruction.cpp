#include "Bitstream/PCCSeiReconstruction.h"

#include <algorithm>
#include <cassert>

#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

void SEIAttributeTransformationParams::allocate() {
  m_attributeIdx.resize(static_cast<size_t>(std::max(m_numAttributeUpdates, 0)), 0);
  m_dimensionMinus1.resize(MAX_NUM_ATTRIBUTES, 0);
  m_scaleParamsEnabledFlag.resize(MAX_NUM_ATTRIBUTES);
  m_offsetParamsEnabledFlag.resize(MAX_NUM_ATTRIBUTES);
  m_attributeScale.resize(MAX_NUM_ATTRIBUTES);
  m_attributeOffset.resize(MAX_NUM_ATTRIBUTES);
}

void SEIAttributeTransformationParams::allocate(size_t a) {
  const size_t components = size_t(m_dimensionMinus1[a]) + 1;
  m_scaleParamsEnabledFlag[a].resize(components, false);
  m_offsetParamsEnabledFlag[a].resize(components, false);
  m_attributeScale[a].resize(components, 0);
  m_attributeOffset[a].resize(components, 0);
}

void SEIAttributeSmoothing::allocate() {
  m_attributeIdx.resize(m_numAttributesUpdated, 0);
  m_attributeSmoothingCancelFlag.resize(m_numAttributesUpdated, false);
  m_instancesUpdated.resize(m_numAttributesUpdated, 0);
}

void SEIAttributeSmoothing::allocateAttribute(size_t k) {
  growLists(k + 1, m_attributeSmoothingCancelFlag, m_instancesUpdated);
}

void SEIAttributeSmoothing::allocate(size_t attributeCount, size_t instanceCount) {
  growLists(attributeCount, m_instanceIndex, m_instanceCancelFlag, m_methodType, m_filterEomPointsFlag,
            m_gridSizeMinus2, m_threshold, m_thresholdVariation, m_thresholdDifference);
  assert(attributeCount > 0 && attributeCount <= m_instancesUpdated.size());
  const size_t k = attributeCount - 1;
  growLists(m_instancesUpdated[k], m_instanceIndex[k]);
  growLists(instanceCount, m_instanceCancelFlag[k], m_methodType[k], m_filterEomPointsFlag[k], m_gridSizeMinus2[k],
            m_threshold[k], m_thresholdVariation[k], m_thresholdDifference[k]);
}

}  // namespace pcc
