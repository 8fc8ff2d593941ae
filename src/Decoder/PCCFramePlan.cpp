/*
 * Turns a group's parameters into the fixed choices its frames are reconstructed with. The pixel
 * mode and the colour way are picked first, then the in-place flags are derived from them, and
 * last the colour way may change to colouring points as they are made. The steps of make therefore
 * depend on their order.
 */
#include "Decoder/PCCFramePlan.h"

#include "Bitstream/PCCHighLevelSyntax.h"
#include "Decoder/PCCSeqParams.h"

namespace pcc {

void PCCFramePlan::make(const PCCSeqParams& seqParams, const PCCHighLevelSyntax* syntax, bool coloursWithPoints) {
  m_seqParams = &seqParams;
  if (syntax != nullptr) {
    m_postProcess.set(*syntax, &seqParams, 0);
  } else {
    m_postProcess.reset();
    m_postProcess.m_pSequenceParams = &seqParams;
  }
  m_log2OccupancyPrecision = seqParams.m_log2OccupancyPrecision;
  m_pixelMode = pixelModeOf(seqParams);
  m_colorWay = colorWayOf(seqParams);
  // A group without maps yields no points; its map 0 is frame f's picture.
  m_mapCount = seqParams.m_mapCount > 0 ? seqParams.m_mapCount : 1;
  m_multipleMapStreams = seqParams.m_multipleMapStreams;
  // The border filter of occupancy synthesis and the raw points read the
  // map-0 picture too; separate streams are never held.
  const bool kernelOnly = m_pixelMode == PixelMode::TWO_MAPS && !m_postProcess.m_occupancySynthesisEnabled &&
                          !seqParams.m_rawPatchEnabled;
  // Tests the parameter's own map count, not m_mapCount, which is 1 even for a group without maps.
  const bool fewMaps = seqParams.m_mapCount >= 1 && seqParams.m_mapCount <= KERNEL_MAPS && !m_multipleMapStreams;
  m_depthsInPlace = kernelOnly && fewMaps;
  m_coloursInPlace = m_colorWay == ColorWay::PLAIN && fewMaps;
  // Comes after m_coloursInPlace is set, which tests for PLAIN and so stays true when the way
  // changes here.
  if (coloursWithPoints && m_colorWay == ColorWay::PLAIN && kernelOnly && fewMaps && seqParams.m_attributeCount > 0 &&
      !seqParams.m_auxiliaryVideoEnabled) {
    m_colorWay = ColorWay::WITH_POINTS;
  }
}

// The first match wins: EOM goes before PLR, and PLR before interleaving.
PixelMode PCCFramePlan::pixelModeOf(const PCCSeqParams& seqParams) {
  if (seqParams.m_eomPatchEnabled) {
    return PixelMode::EOM;
  }
  if (seqParams.m_pPlrModes != nullptr) {
    return PixelMode::PLR;
  }
  return seqParams.m_pixelDeinterleaving ? PixelMode::INTERLEAVED : PixelMode::TWO_MAPS;
}

// Interleaving is tested first here, unlike in pixelModeOf: a group with both PLR modes and
// interleaving gets pixel mode PLR but colour way INTERLEAVED.
ColorWay PCCFramePlan::colorWayOf(const PCCSeqParams& seqParams) {
  if (seqParams.m_pixelDeinterleaving) {
    return ColorWay::INTERLEAVED;
  }
  if (seqParams.m_multipleMapStreams) {
    return ColorWay::SEPARATE_STREAMS;
  }
  return seqParams.m_pPlrModes != nullptr ? ColorWay::PLR : ColorWay::PLAIN;
}

}  // namespace pcc
