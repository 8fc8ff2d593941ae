#pragma once

// Hand-made HEVC pictures for the tests of the reorder trim: picture parameter
// sets and slice segment headers of chosen fields, and byte streams of NAL
// units. Nothing here is meant for a decoder to reconstruct: a slice ends with
// a few bits after its order count.

#include <cstdint>
#include <string>
#include <vector>

namespace pcc::test {

// The fields of a picture parameter set up to num_extra_slice_header_bits;
// the rest of the set is restBits, then the rbsp trailing bits.
struct HevcPpsFields {
  uint64_t ppsId = 0;  // ue(v)
  uint64_t spsId = 0;  // ue(v)
  bool dependentSliceSegmentsEnabled = false;
  bool outputFlagPresent = false;
  uint8_t numExtraSliceHeaderBits = 0;  // 3 bits
  std::string restBits = "1010";
};

std::vector<uint8_t> hevcPpsNalUnit(const HevcPpsFields& fields);

// A slice segment NAL unit: the header and the slice segment header up to
// slice_pic_order_cnt_lsb, then a few bits and the trailing bits.
struct HevcSliceFields {
  uint8_t type = 1;  // nal_unit_type
  uint8_t layerId = 0;
  uint8_t temporalIdPlus1 = 1;
  bool forbiddenZeroBit = false;
  bool firstSliceSegment = true;
  bool noOutputOfPriorPics = false;  // written for the IRAP types 16..23
  uint64_t ppsId = 0;                // ue(v)
  // What the slice's parameter sets say, which shapes the header.
  uint8_t numExtraSliceHeaderBits = 0;
  bool outputFlagPresent = false;
  bool separateColourPlane = false;
  uint32_t log2MaxPocLsb = 8;
  uint64_t sliceType = 1;  // ue(v)
  bool picOutput = true;
  uint8_t colourPlaneId = 0;
  uint32_t pocLsb = 0;  // written unless the type is IDR (19, 20)
};

std::vector<uint8_t> hevcSliceNalUnit(const HevcSliceFields& fields);

// A NAL unit of the type with an empty payload (an end of sequence or of
// bitstream), or with the payload bytes given.
std::vector<uint8_t> hevcNalUnit(uint8_t type, const std::vector<uint8_t>& payload = {}, uint8_t temporalIdPlus1 = 1);

// The NAL units one after the other, each behind a start code 00 00 00 01.
std::vector<uint8_t> hevcByteStream(const std::vector<std::vector<uint8_t>>& nalUnits);

}  // namespace pcc::test
