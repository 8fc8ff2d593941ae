/*
 * Rebuilds a frame's tile list, clearing it first so no old tile survives the resize.
 */
#include "Common/PCCAtlasFrameContext.h"

namespace pcc {

void PCCAtlasFrameContext::setNumTilesInAtlasFrame(uint16_t count) {
  m_numTilesInAtlasFrame = count;
  m_tiles.clear();
  m_tiles.resize(count);
}

}  // namespace pcc
