#pragma once

#include <cstddef>
#include <cstdint>

namespace pcc {

class PCCHighLevelSyntax;
struct PLRMode;

// The reconstruction settings fixed for a whole group of frames: values of the
// active V3C parameter set, of atlas sequence parameter set 0 and of the
// syntax store, and the create-flag switches that turn post-processing off.
// Refilled once per group, after the video stage; read by every frame job.
struct PCCSeqParams {
  uint8_t m_log2PatchPackingBlockSize = 0;
  bool m_patchPrecedenceOrder = false;
  uint8_t m_occupancyPrecision = 0;
  // 0 to 3 for a precision of 1, 2, 4 or 8; 255 for any other precision.
  uint8_t m_log2OccupancyPrecision = 0;
  bool m_patchSizeQuantizerPresent = false;
  bool m_multipleMapStreams = false;
  // Map 1 is coded absolutely, not as a difference to map 0.
  bool m_absoluteD1 = false;
  uint8_t m_surfaceThickness = 0;
  uint8_t m_eomFixBitCount = 0;
  uint8_t m_lossyOccupancyThreshold = 0;
  uint8_t m_removeDuplicatePoints = 0;
  uint8_t m_mapCount = 0;
  bool m_pixelDeinterleaving = false;
  bool m_rawPatchEnabled = false;
  bool m_eomPatchEnabled = false;
  bool m_auxiliaryVideoEnabled = false;
  uint8_t m_attributeCount = 0;
  // Of attribute 0; 0 without attributes.
  uint8_t m_attributeBitDepth = 0;
  uint8_t m_geometry3dBitDepth = 0;
  // The store's point local reconstruction modes and their number when the
  // atlas sequence parameter set enables point local reconstruction; else
  // null and 0. Mode values of the patches index the list.
  const PLRMode* m_pPlrModes = nullptr;
  size_t m_plrModeCount = 0;
  bool m_disableOccupancySynthesis = false;
  bool m_disableGeometrySmoothing = false;
  bool m_disableRecolor = false;
  bool m_disableAttributeSmoothing = false;

  // Fills every field from the store (its active V3C parameter set and atlas
  // sequence parameter set 0) and the four switches. The mode list must be
  // rebuilt for the group before, and left alone while the group decodes.
  // False, with the parameter set fields left as they were, when the store
  // holds no V3C parameter set or no atlas sequence parameter set 0.
  bool set(PCCHighLevelSyntax& syntax, bool disableOccupancySynthesis, bool disableGeometrySmoothing,
           bool disableRecolor, bool disableAttributeSmoothing);
};

}  // namespace pcc
