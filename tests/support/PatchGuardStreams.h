#pragma once

// Whole V3C streams for the guard tests of patch building: a parameter set of
// the frame, one atlas sub-bitstream of the ASPS, the AFPS and the tile layers
// given, and, when asked, lossless videos of the frame that every patch can
// be reconstructed from (every occupancy sample set, depth 0, a grey
// attribute). Without videos a decode still builds every patch first: the
// patch pass runs before the video stage's results are looked at.

#include <cstdint>
#include <vector>

#include "AtlasWriter.h"
#include "SmallStreams.h"

namespace pcc::test {

struct PatchGuardStreamDesc {
  // The V3C parameter set's frame, which the videos carry.
  uint16_t frameWidth = 64;
  uint16_t frameHeight = 64;
  AtlasSequenceParameterSetRbsp asps = makeAsps(64, 64);
  AfpsDesc afps{};
  std::vector<TileLayerDesc> layers;
  // Order count lsb of each layer; empty: layer i has lsb i (a frame each).
  std::vector<uint16_t> afocLsbs{};
  // Frames of lossless video to code; 0: no video units at all.
  uint32_t videoFrames = 0;
};

// The stream of the description; no units, and the error, when a video
// cannot be coded.
SmallStream makePatchGuardStream(const PatchGuardStreamDesc& desc);

}  // namespace pcc::test
