#pragma once

// Small whole streams that decode: the seeds of the whole-decode fuzz target,
// and the synthetic streams of the whole-decode mutation test and of the
// worker count test. Each has 2 to 8 frames of 64 x 64 pictures (two tiles
// side by side: 128 x 64) coded losslessly with libx265 and an atlas made by
// the test writers; between
// them they cover every patch mode, intra, predicted and skip tiles, several
// tiles, PLR at patch and block level, raw and EOM patches in the main and the
// auxiliary videos, two maps in one and in separate streams, R'G'B' and Y'CbCr
// attributes at 8 and 10 bits, NAL length prefixes, and the occupancy
// synthesis, geometry smoothing and attribute smoothing SEI messages.
//
// libx265 writes its version and options into each video, so the bytes may
// differ between machines; the streams decode the same.

#include <cstdint>
#include <string>
#include <vector>

namespace pcc::test {

struct FuzzDecodeStream {
  std::string name;
  // A sample stream file: header byte (unit size precision minus 1 in its top
  // three bits), then the units.
  std::vector<uint8_t> sampleStream;
  int32_t createFlags = 0;
  int32_t workers = 1;
  uint32_t frames = 0;  // the frames it decodes to
  std::string error;    // why the stream is empty (a video could not be encoded)
};

// The names of the streams, in a fixed order.
std::vector<std::string> fuzzDecodeStreamNames();

// One of them, built anew; an empty stream with the error set for an unknown name.
FuzzDecodeStream fuzzDecodeStream(const std::string& name);

}  // namespace pcc::test
