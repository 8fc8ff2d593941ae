#include "Bitstream/PCCSeiReconstruction.h"

#include <algorithm>
#include <cassert>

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
  if (k >= m_attributeSmoothingCancelFlag.size()) {
    m_attributeSmoothingCancelFlag.resize(k + 1, false);
  }
  if (k >= m_instancesUpdated.size()) {
    m_instancesUpdated.resize(k + 1, 0);
  }
}

void SEIAttributeSmoothing::allocate(size_t attributeCount, size_t instanceCount) {
  PerAttribute* const byInstance[] = {&m_instanceCancelFlag, &m_methodType, &m_filterEomPointsFlag,
                                      &m_gridSizeMinus2,     &m_threshold,  &m_thresholdVariation,
                                      &m_thresholdDifference};
  if (m_instanceIndex.size() < attributeCount) {
    m_instanceIndex.resize(attributeCount);
    for (PerAttribute* list : byInstance) {
      list->resize(attributeCount);
    }
  }
  assert(attributeCount > 0 && attributeCount <= m_instancesUpdated.size());
  const size_t k = attributeCount - 1;
  if (m_instanceIndex[k].size() < m_instancesUpdated[k]) {
    m_instanceIndex[k].resize(m_instancesUpdated[k], 0);
  }
  for (PerAttribute* list : byInstance) {
    if ((*list)[k].size() < instanceCount) {
      (*list)[k].resize(instanceCount, 0);
    }
  }
}

}  // namespace pcc
