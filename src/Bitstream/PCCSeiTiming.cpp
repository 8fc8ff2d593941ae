/*
 * Sizes the lists of the buffering period message in two steps: by sub-layer first, then by CAB
 * entry once a sub-layer's count is stored.
 */
#include "Bitstream/PCCSeiTiming.h"

namespace pcc {

std::array<SEIBufferingPeriod::PerSubLayer*, 8> SEIBufferingPeriod::perSubLayerLists() {
  return {&m_nalInitialCabRemovalDelay,   &m_nalInitialCabRemovalOffset, &m_nalInitialAltCabRemovalDelay,
          &m_nalInitialAltCabRemovalOffset, &m_aclInitialCabRemovalDelay, &m_aclInitialCabRemovalOffset,
          &m_aclInitialAltCabRemovalDelay, &m_aclInitialAltCabRemovalOffset};
}

void SEIBufferingPeriod::allocate() {
  const size_t subLayers = size_t(m_maxSubLayersMinus1) + 1;
  m_cabCntMinus1.resize(subLayers, 0);
  for (PerSubLayer* list : perSubLayerLists()) {
    list->resize(subLayers);
  }
}

void SEIBufferingPeriod::allocate(size_t i) {
  // A stored count of 2 gives 3 entries; widening before the addition keeps 0xFFFFFFFF from
  // wrapping to 0.
  const size_t entries = size_t(m_cabCntMinus1[i]) + 1;
  for (PerSubLayer* list : perSubLayerLists()) {
    (*list)[i].resize(entries, 0);
  }
}

}  // namespace pcc
