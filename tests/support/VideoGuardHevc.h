#pragma once

// Test-side writers of HEVC sequence parameter sets, for the tests of the
// picture-size checks the video decoder makes before FFmpeg sees a stream:
// hand-built sets of chosen fields, and the sets of encoded fixtures with
// their picture size rewritten (pictures that cost little and claim much).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pcc::test {

// The fields of a sequence parameter set up to its sub-layer ordering info;
// the rest of the set is restBits, then the rbsp trailing bits.
struct HevcSpsFields {
  uint8_t forbiddenZeroBit = 0;
  uint8_t layerId = 0;
  uint8_t maxSubLayersMinus1 = 0;  // 3 bits
  // Per sub-layer below the highest: profile and level present flags.
  std::vector<bool> subLayerProfilePresent{};
  std::vector<bool> subLayerLevelPresent{};
  uint8_t profileIdc = 1;  // 5 bits; 0 with no compatibility flag leaves runs of zero bytes
  uint32_t compatibilityFlags = 0x60000000;
  uint8_t levelIdc = 90;
  uint64_t spsId = 0;  // ue(v)
  uint64_t chromaFormatIdc = 1;
  bool separateColourPlane = false;  // written with chroma format 3
  uint64_t width = 64;               // pic_width_in_luma_samples
  uint64_t height = 64;
  bool conformanceWindow = false;
  uint64_t windowOffsets[4] = {};  // left, right, top, bottom, in chroma samples
  uint64_t bitDepthLumaMinus8 = 0;
  uint64_t bitDepthChromaMinus8 = 0;
  uint64_t log2MaxPocLsbMinus4 = 4;
  bool subLayerOrderingInfoPresent = true;
  // Per coded sub-layer (every one with the flag, else the highest alone),
  // from the lowest; a sub-layer past the end of a list takes its last value.
  std::vector<uint64_t> maxDecPicBufferingMinus1{4};
  std::vector<uint64_t> maxNumReorderPics{0};
  std::vector<uint64_t> maxLatencyIncreasePlus1{0};
  // What follows the ordering info, as a bit string for BitWriter::bits.
  std::string restBits;
};

// The sub-layer ordering info of a sequence parameter set, per coded sub-layer
// from the lowest.
struct HevcSpsOrdering {
  uint32_t maxSubLayersMinus1 = 0;
  bool subLayerOrderingInfoPresent = false;
  std::vector<uint64_t> maxDecPicBufferingMinus1;
  std::vector<uint64_t> maxNumReorderPics;
  std::vector<uint64_t> maxLatencyIncreasePlus1;
};

// The RBSP bytes with an emulation prevention byte 0x03 after every two zero
// bytes that a byte of 0 to 3 follows.
std::vector<uint8_t> withEmulationPrevention(const std::vector<uint8_t>& rbsp);

// A sequence parameter set NAL unit of the fields: the two-byte NAL unit
// header, then the RBSP with emulation prevention.
std::vector<uint8_t> hevcSpsNalUnit(const HevcSpsFields& fields);

// The NAL unit behind a 4-byte start code.
std::vector<uint8_t> withStartCode(const std::vector<uint8_t>& nal);

// Rewrites pic_width_in_luma_samples, pic_height_in_luma_samples and the
// conformance window of every sequence parameter set of an HEVC byte stream
// (start codes), every other bit kept: with window, its four offsets (left,
// right, top, bottom, in chroma samples), else no window. The number of sets
// rewritten.
size_t rewriteHevcSpsPictureSize(std::vector<uint8_t>& stream, uint32_t width, uint32_t height,
                                 const uint32_t* window = nullptr);

// Raises sps_max_num_reorder_pics of every coded sub-layer of every sequence
// parameter set of an HEVC byte stream to reorder (a larger value stays), and
// sps_max_dec_pic_buffering_minus1 with it where it is smaller, every other
// bit kept: a set as an encoder writes it that signals far more reorder than
// its pictures need. The number of sets rewritten.
size_t raiseHevcSpsReorder(std::vector<uint8_t>& stream, uint32_t reorder);

// Lowers sps_max_num_reorder_pics of every coded sub-layer of every sequence
// parameter set of an HEVC byte stream to reorder (a smaller value stays),
// buffering, latency and every other bit kept: a set that signals less
// reorder than its pictures need. The number of sets rewritten.
size_t lowerHevcSpsReorder(std::vector<uint8_t>& stream, uint32_t reorder);

// The sub-layer ordering info of every sequence parameter set of an HEVC byte
// stream, in stream order.
std::vector<HevcSpsOrdering> readHevcSpsOrdering(const std::vector<uint8_t>& stream);

}  // namespace pcc::test
