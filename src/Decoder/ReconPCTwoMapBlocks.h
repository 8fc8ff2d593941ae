#pragma once

// The two-map kernel's pass over whole segments of 16 pixels, vectorised:
// every pixel of a segment that is occupied all over gives its map-0 point
// and, with two maps unless it repeats it, its map-1 point, each with its own
// pixel's colour, exactly as the per-pixel pass gives them. A segment is 16
// consecutive pixels of the patch's walk: 16 blocks of 1 pixel along u, 4
// blocks of 2 x 2, one block of 4 x 4, two rows of a block of 8 or 16 pixels
// of a row of a larger one; it covers a rectangle of 16 picture pixels (4 x 4,
// 8 x 2, 2 x 8, 16 x 1 or 1 x 16 under the patch's orientation). It serves
// patches of 8-bit or 16-bit depths and of 8-bit colours (luma as decoded,
// 4:2:0 chroma up-sampled segment by segment) or stored 16-bit 4:4:4 ones,
// whose normal lands on one axis of the view table and that are not rotated; the caller sets it up once per patch and
// keeps the segments that are not whole for the per-pixel pass.
//
// This header is shared with the SSE4.1 translation unit: plain data only.

#include <cstddef>
#include <cstdint>

#include "Common/Chroma420Plane.h"

namespace pcc {

// The picture rectangle a segment covers, W x H pixels.
enum class TwoMapFootprint : uint8_t {
  SQUARE,  // 4 x 4
  WIDE,    // 8 x 2
  TALL,    // 2 x 8
  ROW,     // 16 x 1
  COLUMN,  // 1 x 16
};

struct TwoMapBlockPass {
  // The pixels of a segment.
  static constexpr uint32_t PIXELS = 16;
  // The most points one segment stages.
  static constexpr uint32_t MOST_POINTS = 2 * PIXELS;

  // Planes addressed from the tile's first pixel, with their strides.
  const uint8_t* depths[2] = {};
  size_t depthStride = 0;
  const uint8_t* luma[2] = {};
  size_t lumaStride = 0;
  // The 4:2:0 chroma planes of the picture, and where the tile lies in it.
  Chroma420Plane cb[2];
  Chroma420Plane cr[2];
  uint32_t tileX = 0;
  uint32_t tileY = 0;
  // The axis the normal coordinate lands on (0 to 2); the tangent and
  // bitangent coordinates take the others as the view table has them: y and
  // z for a normal along x, x and z along y, x and y along z.
  uint8_t normalAxis = 2;
  // Map 1 is read (else the patch has one map).
  bool twoMaps = true;
  // The rectangle a segment covers, and its pixels in output order: byte k
  // of a segment's samples is byte order[k] of the rectangle read row by row.
  TwoMapFootprint footprint = TwoMapFootprint::SQUARE;
  alignas(16) uint8_t order[PIXELS] = {};
  // The rectangle's top-left pixel from the segment's first pixel.
  int32_t footprintX = 0;
  int32_t footprintY = 0;
  // Rows from a segment's rectangle to the patch's next block row, where
  // the patch's rows step along x (else 0: nothing is asked ahead).
  int32_t aheadRows = 0;
  // The cache line of map 0's depths the segments last asked ahead for:
  // the segments after it ask again only once they reach another line.
  mutable uintptr_t aheadLine = 0;
  // The patch pixel offsets (du, dv) of each output pixel from the
  // segment's first, as du * lodScaleX and dv * lodScaleY modulo 2^16.
  alignas(16) int16_t tangentSteps[PIXELS] = {};
  alignas(16) int16_t bitangentSteps[PIXELS] = {};
  uint32_t lodScaleX = 1;
  uint32_t lodScaleY = 1;
  uint32_t u1 = 0;
  uint32_t v1 = 0;
  // The patch's depth offset, below 2^16.
  uint16_t d1 = 0;
  bool towardsPositive = true;
  bool absoluteD1 = false;
  bool keepAll = false;
  // Colours staged as 8-bit R'G'B' (else as 16-bit Y'CbCr).
  bool rgbColours = false;
  // 16-bit depths of the stored pictures (wideDepths, rows of depthStride
  // samples) in place of depths.
  bool depths16 = false;
  const uint16_t* wideDepths[2] = {};
  // Stored 16-bit 4:4:4 colours (Y', Cb, Cr of each map, addressed from the
  // tile's first pixel, rows of those strides in samples) in place of luma
  // and the 4:2:0 chroma, always staged as Y'CbCr.
  bool colours16 = false;
  const uint16_t* wideColours[2][3] = {};
  size_t wideLumaStride = 0;
  size_t wideChromaStride = 0;
};

// Stages the points of the whole segment whose first pixel is (x, y) in the
// tile and patch pixel (uu, vv), after the n staged ones: positions as three
// 16-bit coordinates, colours as three 16-bit values (Y', Cb, Cr shifted 8
// bits up) or, with rgbColours, as three bytes (8-bit R'G'B', as the colour
// converter gives them); room for MOST_POINTS more, and for 2 bytes past the
// last position and the last colour, must be left. The new count. The
// SSE4.1 form runs where the processor has SSE4.1, the AVX2 one where it has
// AVX2; both give the same.
// With pixels below PIXELS the segment is short: only its first pixels (the
// first pixels / (blockSize * blockSize) blocks of a segment of several)
// give points, though the whole rectangle, which must lie inside the tile,
// is read.
using TwoMapBlockStager = uint32_t (*)(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu, uint32_t vv,
                                       int16_t* positions, void* colours, uint32_t n, uint32_t pixels);
uint32_t stageFullTwoMapBlockSse(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu, uint32_t vv,
                                 int16_t* positions, void* colours, uint32_t n, uint32_t pixels);
uint32_t stageFullTwoMapBlockAvx2(const TwoMapBlockPass& pass, uint32_t x, uint32_t y, uint32_t uu, uint32_t vv,
                                  int16_t* positions, void* colours, uint32_t n, uint32_t pixels);

// The block pass's parts, for tests: the 4 x 4 squares of two 4:2:0 chroma
// planes up-sampled at pixel (x, y) of the picture, row by row (x + 3 and
// y + 3 inside the picture), and the 8-bit R'G'B' of sixteen pixels of 8-bit
// Y', Cb and Cr, packed.
void upsample420SquaresSse(const Chroma420Plane& cb, const Chroma420Plane& cr, uint32_t x, uint32_t y,
                           uint8_t cbSquare[16], uint8_t crSquare[16]);
void upsample420SquaresAvx2(const Chroma420Plane& cb, const Chroma420Plane& cr, uint32_t x, uint32_t y,
                            uint8_t cbSquare[16], uint8_t crSquare[16]);
// The up-sampled chroma of both planes over the rectangle of the footprint
// whose top-left pixel is (x, y) of the picture, row by row (the rectangle
// inside the picture).
void upsample420FootprintsSse(const Chroma420Plane& cb, const Chroma420Plane& cr, TwoMapFootprint footprint,
                              uint32_t x, uint32_t y, uint8_t cbOut[16], uint8_t crOut[16]);
void upsample420FootprintsAvx2(const Chroma420Plane& cb, const Chroma420Plane& cr, TwoMapFootprint footprint,
                               uint32_t x, uint32_t y, uint8_t cbOut[16], uint8_t crOut[16]);
void convertBlockToRgbSse(const uint8_t luma[16], const uint8_t cb[16], const uint8_t cr[16], uint8_t rgb[48]);
void convertBlockToRgbAvx2(const uint8_t luma[16], const uint8_t cb[16], const uint8_t cr[16], uint8_t rgb[48]);

}  // namespace pcc
