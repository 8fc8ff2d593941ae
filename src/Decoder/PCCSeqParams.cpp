/*
 * Copies the settings that hold for a whole group out of the parameter sets and the syntax store
 * into plain fields, so that frame reconstruction reads them without going back to the syntax. The
 * switches are stored first, then both parameter sets are checked before any value is read from
 * them.
 */
#include "Decoder/PCCSeqParams.h"

#include "Bitstream/PCCHighLevelSyntax.h"

namespace pcc {

bool PCCSeqParams::set(PCCHighLevelSyntax& syntax, bool disableOccupancySynthesis, bool disableGeometrySmoothing,
                       bool disableRecolor, bool disableAttributeSmoothing) {
  // Stored ahead of the check below, so the switches change even when the call returns false.
  m_disableOccupancySynthesis = disableOccupancySynthesis;
  m_disableGeometrySmoothing = disableGeometrySmoothing;
  m_disableRecolor = disableRecolor;
  m_disableAttributeSmoothing = disableAttributeSmoothing;

  const V3CParameterSet* vps = syntax.getActiveVps();
  const AtlasSequenceParameterSetRbsp* asps = syntax.getAtlasSequenceParameterSet(0);
  if (vps == nullptr || asps == nullptr) {
    return false;
  }
  const OccupancyInformation& oi = vps->getOccupancyInformation();
  const GeometryInformation& gi = vps->getGeometryInformation();
  const AttributeInformation& ai = vps->getAttributeInformation();
  const AspsVpccExtension& extension = asps->getAspsVpccExtension();

  m_log2PatchPackingBlockSize = asps->getLog2PatchPackingBlockSize();
  m_patchPrecedenceOrder = asps->getPatchPrecedenceOrderFlag() != 0;
  m_occupancyPrecision = syntax.getOccupancyPrecision();
  m_log2OccupancyPrecision = syntax.getLog2OccupancyPrecision();
  m_patchSizeQuantizerPresent = asps->getPatchSizeQuantizerPresentFlag() != 0;
  m_multipleMapStreams = vps->getMultipleMapStreamsPresentFlag() != 0;
  // A single map counts as absolute, and the flag of map 1 is asked for only when the map count is
  // not 1.
  m_absoluteD1 = vps->getMapCount() == 1 || vps->getMapAbsoluteCodingEnabledFlag(1) != 0;
  m_surfaceThickness = extension.getSurfaceThickness();
  m_eomFixBitCount = asps->getEomFixBitCount();
  m_lossyOccupancyThreshold = oi.getLossyOccupancyCompressionThreshold();
  m_removeDuplicatePoints = extension.getRemoveDuplicatePointEnabledFlag();
  m_mapCount = vps->getMapCount();
  m_pixelDeinterleaving = asps->getPixelDeinterleavingEnabledFlag() != 0;
  m_rawPatchEnabled = asps->getRawPatchEnabledFlag() != 0;
  m_eomPatchEnabled = asps->getEomPatchEnabledFlag() != 0;
  m_auxiliaryVideoEnabled = asps->getAuxiliaryVideoEnabledFlag() != 0;
  m_attributeCount = static_cast<uint8_t>(ai.getAttributeCount());
  // Both the count and the list are tested, so attribute 0 is not read from an empty list.
  m_attributeBitDepth = ai.getAttributeCount() > 0 && !ai.getAttributes().empty() ? ai.getAttribute2DBitDepth(0) : 0;
  m_geometry3dBitDepth = gi.getGeometry3DCoordinatesBitDepth();
  if (asps->getPlrEnabledFlag() != 0) {
    m_pPlrModes = syntax.getPlrModes();
    // A null list forces the count to 0, so the pair never announces modes that cannot be read.
    m_plrModeCount = m_pPlrModes != nullptr ? syntax.getPlrModeCount() : 0;
  } else {
    // The struct is refilled for each group: without this, the pointer of an earlier group would
    // remain.
    m_pPlrModes = nullptr;
    m_plrModeCount = 0;
  }
  return true;
}

}  // namespace pcc
