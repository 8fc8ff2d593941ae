#pragma once

// A whole decode through the four exported functions the way the example
// host makes it, for the whole-decode fuzz target and the whole-decode
// mutation test: the sample stream is cut into groups of frames as the host
// cuts it, each group goes to one decode call, and every frame is fetched and
// every byte of its positions and colours read.
//
// Depends only on the public header and the example host's sample stream
// reader: the fuzz targets compile it alone.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "brellix.h"

namespace pcc::test {

// What the first byte of a decode fuzz input chooses: bits 0 to 3 are create
// flags 0x1 to 0x8, bit 4 create flag 0x200, bits 5 and 6 the worker count
// minus 1 (1 to 4); bit 7 is kept and does nothing.
struct FuzzDecodeControl {
  int32_t createFlags = 0;
  int32_t workers = 1;
};

FuzzDecodeControl fuzzDecodeControl(uint8_t byte);
// The byte that chooses the flags (0x1 to 0x8 and 0x200 kept, others dropped)
// and the worker count (clamped to 1 to 4).
uint8_t fuzzControlByte(int32_t createFlags, int32_t workers);

struct FuzzHostOutcome {
  uint32_t groups = 0;  // decode calls made
  uint32_t frames = 0;
  uint64_t points = 0;
  // Sum of every position and colour byte read.
  uint64_t byteSum = 0;
  int32_t lastDecodeResult = BRLX_OK;
  // Results outside the documented ones (0, 1 and 4 from BRLX_DecodeFrames, 0
  // and 6 from BRLX_GetFrame), and frame records whose strides and pointers
  // contradict each other: each is a finding.
  uint32_t unexpected = 0;
};

// Decodes a sample stream (its header byte first) on the handle: the units
// are cut into groups as the example host cuts them, and each group's bytes
// go to one decode call from a heap block of exactly their size, so that the
// sanitizers see a read past them (the library may also rewrite them in
// place). A failed group does not end the decode: the next group goes to the
// same handle. Groups too large for one call end it, as with the host.
// frameSeen, when given, sees every frame fetched.
FuzzHostOutcome decodeLikeHost(BRLX_Handle handle, const uint8_t* stream, size_t size,
                               const std::function<void(const BRLX_Frame&)>& frameSeen = {});

}  // namespace pcc::test
