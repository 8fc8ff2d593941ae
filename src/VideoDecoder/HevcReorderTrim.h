#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcc {

// Why trimHevcReorderDelay left a stream as it was.
enum class HevcTrimRefusal : uint8_t {
  NONE,                    // the stream was trimmed
  NAL_UNIT,                // a unit shorter than its header, with the forbidden bit, a layer id other than 0,
                           // a TemporalId plus 1 of 0, or an IRAP picture of a TemporalId other than 0
  RESERVED_TYPE,           // a slice of a reserved VCL type (10..15, 22..31)
  PARAMETER_SET,           // a sequence or picture parameter set that ends early or has a value out of range
  MISSING_PARAMETER_SET,   // a slice whose picture or sequence parameter set has not come
  SLICE_HEADER,            // a slice header that ends early or has a value out of range, or a slice that
                           // continues no picture
  SKIPPED_LEADING,         // a RASL picture
  NOT_OUTPUT,              // a picture with pic_output_flag 0
  NO_IRAP_START,           // the first picture, or the first after an end of sequence or bitstream unit, is
                           // no IRAP picture
  PRIOR_PICTURES_DROPPED,  // an IRAP picture that starts a later sequence with no_output_of_prior_pics_flag 1
  CRA_AFTER_END,           // a CRA picture after an end of sequence or bitstream unit
  SEQUENCE_PARAMETERS,     // a picture whose sequence parameter set is not its sequence's, or whose
                           // TemporalId is above that set's highest sub-layer
  ORDER_COUNT,             // two pictures of one sequence with the same order count, or one outside 32 bits
  TOO_MANY_PICTURES,       // more pictures than the caller allows
  NO_PICTURE,              // no picture at all
  NOTHING_TO_GAIN,         // every sequence parameter set signals the pictures' need, and none more
  REORDER_BEYOND_BUFFER,   // a picture needs more reordering than the largest picture buffer holds, more than
                           // any sequence parameter set may signal
  LATENCY,                 // a latency limit (max_latency_increase_plus1 not 0), which counts from the reorder
                           // value, that the lowered value would bring below what the pictures need
};

// A picture of the stream, in decoding order.
struct HevcTrimPicture {
  int32_t pictureOrderCount = 0;  // PicOrderCntVal
  uint32_t sequence = 0;          // coded video sequence, counted from 0
};

// What trimHevcReorderDelay found. Its vectors keep their memory from call to
// call, sized to the largest stream seen.
struct HevcReorderTrim {
  // The copy was written: FFmpeg is to read it instead of the stream.
  bool trimmed = false;
  // A picture read needs more reordering than the set of its sequence
  // signals (up to the refusal, if any): a decoder would output pictures
  // before others that precede them in output order. With trimmed, the copy
  // raises the sets to the need.
  bool underSignalled = false;
  HevcTrimRefusal refusal = HevcTrimRefusal::NONE;
  // The largest max_num_reorder_pics of the highest sub-layer of any sequence
  // parameter set, and the reorder the pictures need: the most pictures of a
  // coded video sequence that precede one of its pictures in decoding order
  // and follow it in output order. Both are 0 until the whole stream has been
  // read.
  uint32_t signalledReorder = 0;
  uint32_t neededReorder = 0;
  // The pictures read, in decoding order (up to the refusal, if any).
  std::vector<HevcTrimPicture> pictures;
  // For each picture in output order, its index in decoding order: sequence
  // after sequence, order count order within each. Empty until the whole
  // stream has been read.
  std::vector<uint32_t> outputOrder;

  // Back to the state of a stream not analysed, the lists keeping their
  // memory for the next analysis.
  void reset() {
    trimmed = false;
    underSignalled = false;
    refusal = HevcTrimRefusal::NONE;
    signalledReorder = 0;
    neededReorder = 0;
    pictures.clear();
    outputOrder.clear();
  }
};

// Sets the output delay that an HEVC byte stream (start codes) asks of a
// decoder to what its pictures need. A decoder holds back pictures until more
// than sps_max_num_reorder_pics wait for output, and encoders signal far more
// than their picture structure needs: with the value lowered to the most
// pictures that precede a picture in decoding order and follow it in output
// order, the output order stays the same (order count order within each coded
// video sequence) and pictures leave the decoder as soon as they can. A
// stream that signals less than its pictures need (against the rule that the
// value bounds them) would have them leave out of order: its copy raises the
// value to the need. The pictures themselves do not change.
//
// Reads every sequence and picture parameter set and the slice header of each
// picture up to its order count, derives every picture's order count, and
// computes that need over at most maxPictures pictures. When the stream is
// usual and some picture needs more than the set of its sequence signals,
// writes into out a copy of the stream whose every sequence parameter set has
// the max_num_reorder_pics of its highest sub-layer raised to the need where
// it is below, with max_dec_pic_buffering_minus1 raised to at least that and
// a max_latency_increase_plus1 other than 0 raised where the limit would no
// longer cover the pictures, and returns true (underSignalled tells). When the
// stream is usual and the need is below what some set signals, writes a copy
// whose every set has each coded max_num_reorder_pics replaced by the smaller
// of its value and the need, and returns true. Every other bit, NAL unit
// header, start code and other unit is kept. Otherwise returns false, with
// result.refusal saying why (anything unusual or unsure leaves the stream as
// it is); out is then not to be used. Reads nothing outside the bytes: one pass over them, and a second
// one that copies them when the stream is trimmed. out, like the result's
// vectors, keeps its memory from call to call, and nothing is allocated per
// NAL unit.
bool trimHevcReorderDelay(const uint8_t* data, size_t size, size_t maxPictures, std::vector<uint8_t>& out,
                          HevcReorderTrim& result);

}  // namespace pcc
