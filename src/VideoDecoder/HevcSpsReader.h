#pragma once

#include <cstddef>
#include <cstdint>

namespace pcc {

class RbspBitReader;

// NAL unit type of an HEVC sequence parameter set.
constexpr uint32_t HEVC_NAL_SPS = 33;
// Bytes of the NAL unit header in front of every payload.
constexpr size_t HEVC_NAL_HEADER_BYTES = 2;

// The fields a sequence parameter set starts with, up to and including its
// conformance window (offsets in chroma samples, 0 without a window).
struct HevcSpsHead {
  uint32_t maxSubLayersMinus1 = 0;
  uint32_t spsId = 0;
  uint32_t chromaFormatIdc = 0;
  bool separateColourPlane = false;
  uint32_t codedWidth = 0;
  uint32_t codedHeight = 0;
  uint32_t windowOffsets[4] = {};  // left, right, top, bottom
};

// The picture size an HEVC sequence parameter set gives: the coded size
// (pic_width_in_luma_samples x pic_height_in_luma_samples) and the size of the
// pictures a decoder outputs, the coded size less the conformance window.
struct HevcSpsPictureSize {
  uint32_t codedWidth = 0;
  uint32_t codedHeight = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The NAL unit type of a NAL unit (its first byte on); 64, which no type has,
// for a unit shorter than its two-byte header.
uint32_t getHevcNalUnitType(const uint8_t* nal, size_t size);

// Reads the picture size of one sequence parameter set NAL unit: its bytes
// from the two-byte NAL unit header on, emulation prevention bytes still in.
// Only what comes before the size is parsed (the profile, tier and level of
// every sub-layer among it), so the rest of the unit may be anything. False
// when the unit is not a sequence parameter set or ends before its size, and
// for values that leave the size unknown: 8 sub-layers (the multi-layer form,
// whose size lives elsewhere), a chroma format above 3, an Exp-Golomb code
// longer than 32 bits, a coded size of 0 or a conformance window that covers
// the whole picture.
bool readHevcSpsPictureSize(const uint8_t* nal, size_t size, HevcSpsPictureSize& out);

// Reads the head of a sequence parameter set from the reader, which stands at
// the first bit of its payload; the profile, tier and level of every
// sub-layer are skipped. False for 8 sub-layers (the multi-layer form), a
// chroma format above 3, an Exp-Golomb code longer than 32 bits and a payload
// that ends before the head does; the sizes themselves are not checked.
bool readHevcSpsHead(RbspBitReader& in, HevcSpsHead& head);

// The NAL units of an HEVC byte stream in stream order: each follows a start
// code 00 00 01 and runs up to the next one (any zero bytes in front of that
// start code stay with the unit) or to the end of the bytes. Bytes before the
// first start code belong to no unit. Reads nothing outside the bytes.
class HevcNalUnitScanner {
 public:
  HevcNalUnitScanner(const uint8_t* data, size_t size);

  // The next NAL unit: its first byte and its size (0 for a start code right
  // before another). False when no unit is left: a start code at the very
  // end begins none.
  bool next(const uint8_t*& nal, size_t& size);

 private:
  const uint8_t* m_data;
  size_t m_size;
  // First byte of the next unit, or m_size when none is left.
  size_t m_next;
};

}  // namespace pcc
