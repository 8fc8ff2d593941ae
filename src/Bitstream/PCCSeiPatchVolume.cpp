/*
 * Sizes the lists of the patch, volumetric rectangle and atlas information messages, so that their
 * entries can then be set by index.
 */
#include "Bitstream/PCCSeiPatchVolume.h"

#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

void SEIPatchInformation::allocateTiles(size_t n) {
  growLists(n, m_tileCancelFlag, m_numPatchUpdates, m_patchIdx, m_patchCancelFlag, m_patchNumberOfObjectsMinus1,
            m_patchObjectIdx);
}

// Indexes the outer lists with tile, so they must already reach it.
void SEIPatchInformation::allocatePatches(size_t tile, size_t n) {
  growLists(n, m_patchCancelFlag[tile], m_patchNumberOfObjectsMinus1[tile], m_patchObjectIdx[tile]);
}

void SEIVolumetricRectangleInformation::allocateRectangleCancelFlag(size_t size) {
  growLists(size, m_rectangleCancelFlag);
}

void SEIVolumetricRectangleInformation::allocate(size_t size) {
  growLists(size, m_boundingBoxUpdateFlag, m_boundingBoxTop, m_boundingBoxLeft, m_boundingBoxWidth, m_boundingBoxHeight,
            m_rectangleNumberOfObjectsMinus1, m_rectangleObjectIdx);
}

// Reads m_numUpdates and m_numAtlasesMinus1, which must be set before the call; assign also drops
// values from an earlier call.
void SEIAtlasInformation::allocateObjects() {
  m_objectIdx.assign(m_numUpdates, 0);
  m_objectInAtlasPresentFlag.assign(m_numUpdates, std::vector<bool>(size_t(m_numAtlasesMinus1) + 1, false));
}

}  // namespace pcc
