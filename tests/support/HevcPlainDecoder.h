#pragma once

// An HEVC byte stream decoded by libavcodec alone, as a reference for what
// the library's decoder must give: FFmpeg's HEVC parser cuts the stream into
// access units and one decoder thread decodes them, with no picture limit,
// allocator or check of the library's own.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "HevcFixtureEncoder.h"

namespace pcc::test {

struct PlainHevcDecode {
  // The pictures in the order FFmpeg handed them out: planes in FFmpeg's
  // order, each packed at its own width.
  HevcPictures pictures;
  // How many of them came out before the decoder was drained at the end of
  // the stream.
  size_t beforeDrain = 0;
  std::string error;  // set when the stream could not be decoded
};

PlainHevcDecode decodeHevcPlainly(const std::vector<uint8_t>& stream);

}  // namespace pcc::test
