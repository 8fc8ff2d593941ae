#pragma once

#include <cstddef>
#include <cstdint>

namespace pcc {

class PCCHighLevelSyntax;
struct PCCSeqParams;

// The post-processing settings of one frame: occupancy synthesis (patch border
// filtering), geometry smoothing with recolouring, attribute smoothing. Taken
// from the essential SEI messages of payload types 65, 66 and 67 unless a
// create flag of the group's parameters switches them off. Built on the stack
// of whoever reconstructs the frame.
struct PCCPostProcessParams {
  const PCCSeqParams* m_pSequenceParams = nullptr;
  // The geometry smoothing pass runs: an occupancy synthesis or geometry
  // smoothing instance counted, whatever its method.
  bool m_geometrySeiPresent = false;
  bool m_occupancySynthesisEnabled = false;
  uint8_t m_pbfLog2Threshold = 0;
  uint8_t m_pbfPassesCount = 0;
  uint8_t m_pbfFilterSize = 0;
  bool m_geometrySmoothingEnabled = false;
  uint8_t m_geometrySmoothingGridSize = 0;
  uint8_t m_geometrySmoothingThreshold = 0;
  // Recolour after geometry smoothing: only with geometry smoothing on and
  // occupancy synthesis off, unless the recolouring is switched off.
  bool m_geometrySmoothingRecolor = false;
  bool m_attributeSmoothingPresent = false;
  bool m_attributeSmoothingEnabled = false;
  uint8_t m_attributeSmoothingGridSize = 0;
  uint8_t m_attributeSmoothingThreshold = 0;
  uint8_t m_attributeSmoothingThresholdVariation = 0;
  uint8_t m_attributeSmoothingThresholdDifference = 0;

  // Every setting off, no parameters.
  void reset() { *this = PCCPostProcessParams(); }

  // Resets, keeps the group's parameters and takes the settings of the SEI
  // messages found from layer index down (layer 0 alone for index 0). Only
  // instances that are not cancelled count; of several, the last one's
  // parameters win. Instance and attribute indices the message holds no
  // settings for are passed over.
  void set(const PCCHighLevelSyntax& syntax, const PCCSeqParams* sequenceParams, size_t layerIndex);
};

}  // namespace pcc
