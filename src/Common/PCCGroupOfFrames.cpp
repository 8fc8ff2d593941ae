/*
 * Manages a group's point sets as a prefix of the slot array: growth appends, clearing keeps them
 * for reuse, destruction frees them.
 */
#include "Common/PCCGroupOfFrames.h"

namespace pcc {

bool PCCGroupOfFrames::setNumFrames(uint32_t frameCount) {
  if (frameCount > MAX_NUM_GOF) {
    return false;
  }
  // From 3 allocated to 5 requested, this creates slots 3 and 4; smaller requests create none.
  for (; m_uiNumAllocatedFrames < frameCount; ++m_uiNumAllocatedFrames) {
    m_pFrames[m_uiNumAllocatedFrames] = std::make_unique<PCCPointSet>();
  }
  m_uiNumFrames = frameCount;
  return true;
}

void PCCGroupOfFrames::clearFrames() {
  for (uint32_t i = 0; i < m_uiNumFrames; ++i) {
    m_pFrames[i]->clear();
  }
  m_uiNumFrames = 0;
}

void PCCGroupOfFrames::destroyFrames() {
  for (auto& frame : m_pFrames) {
    frame.reset();
  }
  m_uiNumFrames = 0;
  m_uiNumAllocatedFrames = 0;
}

}  // namespace pcc
