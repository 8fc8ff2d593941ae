#pragma once

#include <cstddef>
#include <cstdint>

#include "VideoDecoder/HevcSpsReader.h"

namespace pcc {

// NAL unit type of an H.264 sequence parameter set.
constexpr uint32_t AVC_NAL_SPS = 7;
// Bytes of the NAL unit header in front of a sequence parameter set's payload.
constexpr size_t AVC_NAL_HEADER_BYTES = 1;

// What an H.264 sequence parameter set says of its pictures, read up to and
// including its frame cropping: the coded size in whole macroblocks (frames of
// two fields when frame_mbs_only_flag is 0) and the size of the pictures a
// decoder outputs, the coded size less the cropping.
struct AvcSpsPictureFormat {
  uint32_t profileIdc = 0;
  uint32_t spsId = 0;
  uint32_t chromaFormatIdc = 1;
  bool separateColourPlane = false;
  uint32_t bitDepthLuma = 8;
  uint32_t bitDepthChroma = 8;
  bool frameMbsOnly = true;
  uint32_t codedWidth = 0;
  uint32_t codedHeight = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

// The NAL unit type of an H.264 NAL unit (its first byte on); 32, which no
// type has, for an empty unit.
uint32_t getAvcNalUnitType(const uint8_t* nal, size_t size);

// Reads the picture format of one sequence parameter set NAL unit: its bytes
// from the one-byte NAL unit header on, emulation prevention bytes still in.
// Only what comes before the frame cropping's end is parsed (the scaling
// lists of the high profiles and the order count cycle among it), so the rest
// of the unit may be anything. False when the unit is not a sequence
// parameter set or ends before its cropping does, and for values outside
// their ranges: a chroma format above 3, a bit depth above 14, a frame number
// or order count lsb of more than 16 bits, an order count type above 2, more
// than 255 reference frames in the order count cycle, a scaling list delta
// outside -128..127, an Exp-Golomb code longer than 32 bits, a coded size past
// 32 bits or a cropping that covers the whole picture.
bool readAvcSpsPictureFormat(const uint8_t* nal, size_t size, AvcSpsPictureFormat& out);

// The coded and output sizes of readAvcSpsPictureFormat, in the form the
// picture-size checks take for both codecs; false, with out untouched, as
// readAvcSpsPictureFormat is.
bool readAvcSpsPictureSize(const uint8_t* nal, size_t size, HevcSpsPictureSize& out);

}  // namespace pcc
