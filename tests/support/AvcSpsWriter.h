#pragma once

// Test-side writer of H.264 sequence parameter sets, for the tests of the
// picture-size checks the video decoder makes before FFmpeg sees a stream:
// hand-built sets of chosen fields, and byte streams whose sets are replaced
// by them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pcc::test {

// The fields of a sequence parameter set up to its frame cropping; the rest
// of the set is restBits (no VUI by default), then the rbsp trailing bits.
struct AvcSpsFields {
  uint8_t nalRefIdc = 3;
  uint8_t profileIdc = 100;  // a high profile: the chroma format fields are written
  uint8_t constraintFlags = 0;
  uint8_t levelIdc = 30;
  uint64_t spsId = 0;
  uint64_t chromaFormatIdc = 1;
  bool separateColourPlane = false;  // written with chroma format 3
  uint64_t bitDepthLumaMinus8 = 0;
  uint64_t bitDepthChromaMinus8 = 0;
  bool transformBypass = false;
  bool scalingMatrixPresent = false;
  // Per scaling list (8, or 12 with chroma format 3): the deltas written, in
  // order; an empty list is not present. Writing stops nowhere by itself: a
  // delta that makes the next scale 0 should be the list's last.
  std::vector<std::vector<int64_t>> scalingLists{};
  uint64_t log2MaxFrameNumMinus4 = 0;
  uint64_t picOrderCntType = 0;
  uint64_t log2MaxPocLsbMinus4 = 2;       // order count type 0
  bool deltaPicOrderAlwaysZero = false;   // order count type 1 from here
  int64_t offsetForNonRefPic = 0;
  int64_t offsetForTopToBottomField = 0;
  uint64_t refFramesInPocCycle = 0;       // entries written from offsetsForRefFrame, 0 past its end
  std::vector<int64_t> offsetsForRefFrame{};
  uint64_t maxNumRefFrames = 1;
  bool gapsInFrameNumAllowed = false;
  uint64_t widthInMbsMinus1 = 3;          // 64 samples
  uint64_t heightInMapUnitsMinus1 = 3;    // 64 rows
  bool frameMbsOnly = true;
  bool mbAdaptiveFrameField = false;      // written without frame_mbs_only
  bool direct8x8Inference = true;
  bool cropping = false;
  uint64_t cropOffsets[4] = {};           // left, right, top, bottom, in cropping units
  std::string restBits = "0";             // vui_parameters_present_flag 0
};

// A sequence parameter set NAL unit of the fields: the one-byte NAL unit
// header, then the RBSP with emulation prevention.
std::vector<uint8_t> avcSpsNalUnit(const AvcSpsFields& fields);

// The H.264 byte stream (start codes) with every sequence parameter set
// replaced by sps, and the number of sets replaced.
size_t replaceAvcSps(std::vector<uint8_t>& stream, const std::vector<uint8_t>& sps);

// The sequence parameter sets of an H.264 byte stream, in stream order, each
// from its NAL unit header to its end.
std::vector<std::vector<uint8_t>> avcSpsNalUnits(const std::vector<uint8_t>& stream);

}  // namespace pcc::test
