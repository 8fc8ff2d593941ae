/*
 * Runs the two optional smoothing passes over a frame's points, each gated by the frame's
 * parameters. Both set up a smoother kept in m_scratch with init, then run it with apply; the
 * geometry pass also hands back a maximum coordinate, a value the attribute pass needs as input.
 */
#include <cstdio>

#include "Bitstream/PCCMessage.h"
#include "Decoder/PCCPostProcessParams.h"
#include "Decoder/PCCSeqParams.h"
#include "Decoder/ReconPC.h"

namespace pcc {

int32_t ReconPC::smoothGeometry(PCCPointSet& frame, const PCCPostProcessParams& frameParams) {
  const PCCPostProcessParams& F = frameParams;
  // The 0 returned here is no measured maximum: the smoother has not run.
  if (!F.m_geometrySeiPresent) {
    return 0;
  }
  printStdout("start geometry smoothing \n");
  const bool recolor = F.m_geometrySmoothingRecolor && m_pSeqParams->m_attributeCount > 0;
  if (recolor) {
    // Must precede apply, since recolor needs the points as they were before smoothing.
    m_scratch->m_preSmoothingPoints.copyPositionsAndColors(frame);
  }
  // Present but disabled still runs init and apply, with 0 as the flag, so the result comes from
  // the smoother.
  m_scratch->m_geometrySmoother.init(true, F.m_geometrySmoothingEnabled ? 1 : 0, F.m_geometrySmoothingGridSize,
                          F.m_geometrySmoothingThreshold);
  m_scratch->m_geometrySmoother.apply(frame);
  if (recolor) {
    m_scratch->m_geometrySmoother.recolor(frame, m_scratch->m_preSmoothingPoints, 8, 1);
  }
  return m_scratch->m_geometrySmoother.getMaxCoordinate();
}

void ReconPC::smoothAttributes(PCCPointSet& frame, const PCCPostProcessParams& frameParams, int32_t maxCoordinate) {
  const PCCPostProcessParams& F = frameParams;
  // Tests presence only; the enabled flag goes to init.
  if (!F.m_attributeSmoothingPresent) {
    return;
  }
  printStdout("start attribute smoothing \n");
  // Colours are compared as 16-bit samples.
  m_scratch->m_attributeSmoother.init(true, F.m_attributeSmoothingEnabled ? 1 : 0, F.m_attributeSmoothingGridSize,
                           F.m_attributeSmoothingThreshold, F.m_attributeSmoothingThresholdVariation,
                           F.m_attributeSmoothingThresholdDifference, 16);
  m_scratch->m_attributeSmoother.apply(frame, maxCoordinate);
}

}  // namespace pcc
