#pragma once

#include <string>
#include <vector>

#include "HevcFixtureEncoder.h"

namespace pcc::test {

// Known pictures coded losslessly as a raw H.264 byte stream (start codes),
// made in memory through libavcodec's libx264 encoder at quantiser 0 (which
// takes the High 4:4:4 Predictive profile, lossless for every chroma format),
// so a decode of the stream must give back every sample exactly. Pictures,
// planes and the fixture's fields are as for the HEVC fixtures. Planar GBR
// pictures ("gbrp") go through libx264rgb, which codes them as R'G'B'.
//
// x264Params adds libx264 parameters to the fixed ones (one thread, quantiser
// 0), as "key=value:key=value", for instance "interlaced=1"; a parameter such
// as "qp=20" makes the coding lossy. libx264 codes no B pictures losslessly.
// On failure the bitstream is empty and `error` says why.
HevcFixture encodeAvcPictures(const std::string& pixelFormat, int width, int height, HevcPictures pictures,
                              const std::string& x264Params = "");

// Fills `count` pictures with a pattern that reaches 0 and the largest value
// of the format's depth and differs between pictures and planes, and encodes
// them as encodeAvcPictures does.
HevcFixture encodeAvcFixture(const std::string& pixelFormat, int width, int height, int count,
                             const std::string& x264Params = "");

}  // namespace pcc::test
