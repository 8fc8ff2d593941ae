#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pcc::test {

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
  std::vector<std::vector<std::vector<uint16_t>>> pictures;
  std::vector<uint8_t> bitstream;
  std::string error;  // why the bitstream is empty

  int planeWidth(int plane) const { return plane == 0 ? width : (width + (1 << chromaShiftX) - 1) >> chromaShiftX; }
  int planeHeight(int plane) const { return plane == 0 ? height : (height + (1 << chromaShiftY) - 1) >> chromaShiftY; }
  uint16_t sample(int picture, int plane, int x, int y) const {
    return pictures[picture][plane][size_t(y) * planeWidth(plane) + x];
  }
};

// Fills `count` pictures with a pattern that reaches 0 and the largest value of
// the format's depth and differs between pictures and planes, and encodes them
// losslessly. On failure the bitstream is empty and `error` says why.
HevcFixture encodeHevcFixture(const std::string& pixelFormat, int width, int height, int count);

// The given pictures (pictures[f][p], planes packed at their own width, in
// FFmpeg's plane order) encoded losslessly. On failure the bitstream is empty
// and `error` says why.
HevcFixture encodeHevcPictures(const std::string& pixelFormat, int width, int height,
                               std::vector<std::vector<std::vector<uint16_t>>> pictures);

// The NAL units of a start-code byte stream, each behind a 4-byte big-endian length.
std::vector<uint8_t> toLengthPrefixed(const std::vector<uint8_t>& annexB);

// Offsets of the length fields in the output of toLengthPrefixed.
std::vector<size_t> lengthFieldOffsets(const std::vector<uint8_t>& lengthPrefixed);

}  // namespace pcc::test
