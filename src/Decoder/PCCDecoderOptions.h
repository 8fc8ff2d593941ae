#pragma once

#include <cstdint>

namespace pcc {

// The decoder's options, built from the create flags of the library handle.
//
// Create flag bits: 0 turns occupancy synthesis (patch border filtering) off,
// 1 geometry smoothing, 2 the recolouring after geometry smoothing, 3
// attribute smoothing, whatever the SEI messages say; 9 tells the video
// decoders that NAL units carry 4-byte length prefixes. Other bits are kept
// and do nothing.
struct PCCDecoderOptions {
  bool m_convertOccupancyToStartCodes = true;
  bool m_convertGeometryToStartCodes = true;
  bool m_convertAttributeToStartCodes = true;
  bool keepIntermediateFiles = false;
  uint32_t nbThread = 1;
  uint32_t m_createFlags = 0;

  // Lists the thread count and the dump switch on standard output.
  void print() const;
};

}  // namespace pcc
