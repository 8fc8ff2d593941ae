#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pcc::test {

// A picture: its planes, each packed at its own width, in FFmpeg's plane order.
using HevcPicture = std::vector<std::vector<uint16_t>>;
using HevcPictures = std::vector<HevcPicture>;

// Known pictures coded losslessly as a raw HEVC byte stream (start codes), made
// in memory through libavcodec's libx265 encoder, so a decode of the stream must
// give back every sample exactly.
//
// Planes are kept in FFmpeg's order for the pixel format: Y, Cb, Cr; G, B, R for
// planar GBR; Y alone for grey. Each is packed at its own width, samples
// right-aligned at the format's bit depth.
struct HevcFixture {
  std::string pixelFormat;  // FFmpeg's name, e.g. "yuv420p10le"
  int width = 0;
  int height = 0;
  int bitDepth = 0;
  int planeCount = 0;
  int chromaShiftX = 0;
  int chromaShiftY = 0;
  // pictures[f][p]: plane p of picture f.
  HevcPictures pictures;
  std::vector<uint8_t> bitstream;
  // For each picture in decoding order, its index in display order (the time
  // stamps of the encoder's packets, one picture a packet).
  std::vector<int64_t> decodingOrder;
  std::string error;  // why the bitstream is empty

  int planeWidth(int plane) const { return plane == 0 ? width : (width + (1 << chromaShiftX) - 1) >> chromaShiftX; }
  int planeHeight(int plane) const { return plane == 0 ? height : (height + (1 << chromaShiftY) - 1) >> chromaShiftY; }
  uint16_t sample(int picture, int plane, int x, int y) const {
    return pictures[picture][plane][size_t(y) * planeWidth(plane) + x];
  }
};

// The sample of a plane at (x, y), in the plane's own resolution.
using PlaneSample = std::function<uint16_t(int plane, uint32_t x, uint32_t y)>;

// A picture of the pixel format at width x height: every plane at its own
// resolution (chroma planes rounded up), each sample sample(plane, x, y).
// Empty for a format FFmpeg does not know.
HevcPicture pictureOf(const std::string& pixelFormat, uint32_t width, uint32_t height, const PlaneSample& sample);

// count pictures of the pixel format whose every sample of plane p is planeValues[p].
HevcPictures flatPictures(const std::string& pixelFormat, uint32_t width, uint32_t height, uint32_t count,
                          const std::vector<uint16_t>& planeValues);

// Fills `count` pictures with a pattern that reaches 0 and the largest value of
// the format's depth and differs between pictures and planes, and encodes them
// losslessly. On failure the bitstream is empty and `error` says why.
//
// x265Params adds libx265 parameters to the fixed ones (lossless, one
// thread), as "key=value:key=value", for instance a random-access structure
// "bframes=7:b-pyramid=1:b-adapt=0:keyint=16:open-gop=0"; the coding stays
// lossless.
HevcFixture encodeHevcFixture(const std::string& pixelFormat, int width, int height, int count,
                              const std::string& x265Params = "");

// The given pictures (pictures[f][p], planes packed at their own width, in
// FFmpeg's plane order) encoded losslessly, with x265Params as above. On
// failure the bitstream is empty and `error` says why.
HevcFixture encodeHevcPictures(const std::string& pixelFormat, int width, int height, HevcPictures pictures,
                               const std::string& x265Params = "");

// Offsets of the NAL units of a start-code byte stream: the byte after each 00 00 01.
std::vector<size_t> nalUnitStarts(const std::vector<uint8_t>& annexB);

// The NAL units of a start-code byte stream, each behind a 4-byte big-endian length.
std::vector<uint8_t> toLengthPrefixed(const std::vector<uint8_t>& annexB);

// The byte stream without its prefix SEI NAL units (start code and trailing
// zeros included): libx265 writes its version and options into one, some two
// thousand bytes a decode never reads.
std::vector<uint8_t> withoutPrefixSei(const std::vector<uint8_t>& annexB);

// Offsets of the length fields in the output of toLengthPrefixed.
std::vector<size_t> lengthFieldOffsets(const std::vector<uint8_t>& lengthPrefixed);

}  // namespace pcc::test
