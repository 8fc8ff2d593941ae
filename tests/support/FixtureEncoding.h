#pragma once

#include <functional>
#include <string>

#include "HevcFixtureEncoder.h"

struct AVCodecContext;

namespace pcc::test {

// What sets one lossless fixture encoder apart from another: the libavcodec
// encoder by name and the options it is opened with. Everything else (the
// fixture's layout, the frames filled from its pictures, the packets
// collected with their time stamps) is the same for every codec.
struct FixtureCodec {
  std::string encoderName;
  // Planar GBR pictures handed to the encoder as packed R'G'B' frames.
  bool packedRgb = false;
  // Sets the encoder's options on the context before it is opened.
  std::function<void(AVCodecContext&)> setOptions;
};

// The given pictures (pictures[f][p], as the fixture holds them) encoded by
// the codec. On failure the bitstream is empty and `error` says why: an
// unknown format, a picture without the format's planes or of the wrong
// size, a missing encoder or a failing libavcodec call.
HevcFixture encodeFixturePictures(const std::string& pixelFormat, int width, int height, HevcPictures pictures,
                                  const FixtureCodec& codec);

// `count` pictures with a pattern that reaches 0 and the largest value of the
// format's depth and differs between pictures and planes, encoded as
// encodeFixturePictures does.
HevcFixture encodeFixturePattern(const std::string& pixelFormat, int width, int height, int count,
                                 const FixtureCodec& codec);

// Sets the fixture's format fields; false, with the error, for an unknown format.
bool setFixtureFormat(HevcFixture& fixture, const std::string& pixelFormat, int width, int height);

}  // namespace pcc::test
