// The reorder trim over hand-made streams: picture structures whose order
// counts, coded video sequences, need and output order are known, each
// trimmed into exactly the stream the test writer makes with the lowered
// reorder values; a table of streams that must stay untouched, each for its
// own reason; and hostile bytes (cut streams, random bytes, huge codes, runs
// of tiny pictures) that must end in time with an untouched stream or a
// consistent result. Memory is kept from call to call.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "AllocationMeter.h"
#include "ExactBytes.h"
#include "HevcPictureWriter.h"
#include "VideoDecoder/HevcReorderTrim.h"
#include "VideoGuardHevc.h"

namespace pcc {
namespace {

using Units = std::vector<std::vector<uint8_t>>;

// NAL unit types the streams use.
constexpr uint8_t TRAIL_N = 0;
constexpr uint8_t TRAIL_R = 1;
constexpr uint8_t TSA_N = 2;
constexpr uint8_t TSA_R = 3;
constexpr uint8_t RADL_N = 6;
constexpr uint8_t RADL_R = 7;
constexpr uint8_t RASL_N = 8;
constexpr uint8_t RASL_R = 9;
constexpr uint8_t BLA_W_LP = 16;
constexpr uint8_t BLA_W_RADL = 17;
constexpr uint8_t BLA_N_LP = 18;
constexpr uint8_t IDR_W_RADL = 19;
constexpr uint8_t IDR_N_LP = 20;
constexpr uint8_t CRA = 21;
constexpr uint8_t AUD = 35;
constexpr uint8_t EOS = 36;
constexpr uint8_t EOB = 37;
constexpr uint8_t FILLER = 38;
constexpr uint8_t PREFIX_SEI = 39;
constexpr uint8_t SUFFIX_SEI = 40;

// A sequence parameter set as the real encoder writes it: 15 pictures of
// reorder and of buffering, no latency limit, an 8-bit order count lsb.
test::HevcSpsFields encoderSps() {
  test::HevcSpsFields sps;
  sps.maxDecPicBufferingMinus1 = {15};
  sps.maxNumReorderPics = {15};
  sps.maxLatencyIncreasePlus1 = {0};
  return sps;
}

test::HevcSpsFields withCap(test::HevcSpsFields sps, uint32_t cap) {
  for (uint64_t& reorder : sps.maxNumReorderPics) {
    reorder = std::min<uint64_t>(reorder, cap);
  }
  return sps;
}

// A picture of a hand-made stream (or, with an end type, an end unit).
struct Pic {
  uint8_t type;
  int32_t poc;
  uint8_t temporalIdPlus1 = 1;
};

// The slice of a picture under the parameter sets: its order count lsb from
// the order count.
test::HevcSliceFields sliceOf(const test::HevcSpsFields& sps, const test::HevcPpsFields& pps, const Pic& pic) {
  test::HevcSliceFields slice;
  slice.type = pic.type;
  slice.temporalIdPlus1 = pic.temporalIdPlus1;
  slice.ppsId = pps.ppsId;
  slice.numExtraSliceHeaderBits = pps.numExtraSliceHeaderBits;
  slice.outputFlagPresent = pps.outputFlagPresent;
  slice.separateColourPlane = sps.chromaFormatIdc == 3 && sps.separateColourPlane;
  slice.log2MaxPocLsb = static_cast<uint32_t>(sps.log2MaxPocLsbMinus4 + 4);
  slice.pocLsb = static_cast<uint32_t>(pic.poc) & ((1u << slice.log2MaxPocLsb) - 1);
  slice.sliceType = pic.type >= BLA_W_LP ? 2 : 1;
  return slice;
}

// The set (reorder capped), the picture set, then every picture's slice.
Units pictureStream(const test::HevcSpsFields& sps, const test::HevcPpsFields& pps, const std::vector<Pic>& pics,
                    uint32_t cap) {
  Units units = {test::hevcSpsNalUnit(withCap(sps, cap)), test::hevcPpsNalUnit(pps)};
  for (const Pic& pic : pics) {
    if (pic.type == EOS || pic.type == EOB) {
      units.push_back(test::hevcNalUnit(pic.type));
    } else {
      units.push_back(test::hevcSliceNalUnit(sliceOf(sps, pps, pic)));
    }
  }
  return units;
}

// Pictures of the given order counts in decoding order: an IDR picture, then
// trailing pictures.
std::vector<Pic> idrThenTrailing(const std::vector<int32_t>& pocs) {
  std::vector<Pic> pics;
  for (int32_t poc : pocs) {
    pics.push_back({pics.empty() ? IDR_W_RADL : TRAIL_R, poc});
  }
  return pics;
}

// The order counts, in decoding order, of the stream of the real encoder: a
// hierarchy of B pictures in groups of eight after an IDR picture.
const std::vector<int32_t> REAL_ENCODER_ORDER = {0, 8, 4, 2, 1, 3, 6, 5, 7, 12, 10, 9, 11, 14, 13, 15};

bool trim(const std::vector<uint8_t>& stream, size_t maxPictures, std::vector<uint8_t>& out, HevcReorderTrim& result) {
  const test::ExactBytes exact(stream);
  return trimHevcReorderDelay(exact.data(), exact.size(), maxPictures, out, result);
}

// The output order the pictures must come in: sequence after sequence, order
// count order within each.
std::vector<uint32_t> sortedOutputOrder(const std::vector<HevcTrimPicture>& pictures) {
  std::vector<uint32_t> order(pictures.size());
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    if (pictures[a].sequence != pictures[b].sequence) {
      return pictures[a].sequence < pictures[b].sequence;
    }
    return pictures[a].pictureOrderCount < pictures[b].pictureOrderCount;
  });
  return order;
}

// A stream that trims: its units with every reorder value capped at cap.
using StreamOf = std::function<Units(uint32_t cap)>;

struct TrimCase {
  const char* name;
  StreamOf units;
  uint32_t signalled;
  uint32_t need;
  std::vector<int32_t> pocs;          // in decoding order
  std::vector<uint32_t> sequences;    // per picture; empty: all 0
  std::vector<uint32_t> outputOrder;  // hand-computed; empty: order count order within each sequence
};

std::vector<TrimCase> trimCases() {
  std::vector<TrimCase> cases;
  const test::HevcPpsFields pps;
  cases.push_back(
      {"the real encoder's groups of eight",
       [=](uint32_t cap) { return pictureStream(encoderSps(), pps, idrThenTrailing(REAL_ENCODER_ORDER), cap); },
       15,
       3,
       REAL_ENCODER_ORDER,
       {},
       {0, 4, 3, 5, 2, 7, 6, 8, 1, 11, 10, 12, 9, 14, 13, 15}});
  cases.push_back({"low delay needs no reorder",
                   [=](uint32_t cap) {
                     return pictureStream(encoderSps(), pps, idrThenTrailing({0, 1, 2, 3, 4, 5}), cap);
                   },
                   15,
                   0,
                   {0, 1, 2, 3, 4, 5},
                   {},
                   {0, 1, 2, 3, 4, 5}});

  // A 5-bit lsb wraps every 32 pictures: the msb follows the previous picture.
  std::vector<int32_t> wrapping = {0};
  for (int32_t group = 0; group < 5; ++group) {
    for (int32_t offset : {8, 4, 2, 1, 3, 6, 5, 7}) {
      wrapping.push_back(8 * group + offset);
    }
  }
  test::HevcSpsFields wrappingLsb = encoderSps();
  wrappingLsb.log2MaxPocLsbMinus4 = 1;
  cases.push_back({"order counts past a 5-bit lsb",
                   [=](uint32_t cap) { return pictureStream(wrappingLsb, pps, idrThenTrailing(wrapping), cap); },
                   15,
                   3,
                   wrapping,
                   {},
                   {}});
  // A 4-bit lsb: order counts move less than 8 from one picture of TemporalId 0 to the next.
  test::HevcSpsFields shortLsb = encoderSps();
  shortLsb.log2MaxPocLsbMinus4 = 0;

  // An IDR, a BLA and, after an end of sequence, another IDR start sequences;
  // a BLA picture's order count is its lsb.
  const std::vector<Pic> threeSequences = {{IDR_W_RADL, 0}, {TRAIL_R, 4},  {TRAIL_R, 2},  {TRAIL_N, 1}, {TRAIL_N, 3},
                                           {BLA_W_RADL, 6}, {TRAIL_R, 10}, {TRAIL_R, 8},  {TRAIL_N, 7}, {TRAIL_N, 9},
                                           {EOS, 0},        {IDR_N_LP, 0}, {TRAIL_R, 2},  {TRAIL_N, 1}, {BLA_N_LP, 40},
                                           {TRAIL_R, 41},   {EOB, 0},      {BLA_W_LP, 3}, {TRAIL_R, 4}};
  cases.push_back({"sequences from IDR and BLA pictures and end units",
                   [=](uint32_t cap) { return pictureStream(encoderSps(), pps, threeSequences, cap); },
                   15,
                   2,
                   {0, 4, 2, 1, 3, 6, 10, 8, 7, 9, 0, 2, 1, 40, 41, 3, 4},
                   {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 4},
                   {0, 3, 2, 4, 1, 5, 8, 7, 9, 6, 10, 12, 11, 13, 14, 15, 16}});

  // A CRA picture first keeps its lsb; one later on is a picture of the
  // sequence, with decodable leading pictures after it.
  const std::vector<Pic> craPictures = {{CRA, 16},     {TRAIL_R, 20}, {TRAIL_R, 18}, {TRAIL_N, 17},
                                        {TRAIL_N, 19}, {CRA, 28},     {RADL_R, 26},  {RADL_N, 25},
                                        {RADL_N, 27},  {TRAIL_R, 30}, {TRAIL_N, 29}};
  cases.push_back({"CRA pictures first and inside a sequence",
                   [=](uint32_t cap) { return pictureStream(encoderSps(), pps, craPictures, cap); },
                   15,
                   2,
                   {16, 20, 18, 17, 19, 28, 26, 25, 27, 30, 29},
                   {},
                   {}});

  // Sub-layers: the msb follows the last picture of TemporalId 0 (a wrong
  // previous picture gives order counts of another picture).
  test::HevcSpsFields subLayers = encoderSps();
  subLayers.maxSubLayersMinus1 = 2;
  subLayers.maxDecPicBufferingMinus1 = {13, 14, 15};
  subLayers.maxNumReorderPics = {9, 12, 15};
  subLayers.log2MaxPocLsbMinus4 = 0;
  const std::vector<Pic> layered = {{IDR_W_RADL, 0}, {TRAIL_R, 8},   {TSA_R, 4, 2},  {TSA_N, 2, 3},  {TSA_N, 6, 3},
                                    {TRAIL_R, 16},   {TSA_R, 12, 2}, {TSA_N, 10, 3}, {TSA_N, 14, 3}, {TRAIL_R, 24},
                                    {TSA_R, 20, 2},  {TSA_N, 18, 3}, {TSA_N, 22, 3}};
  cases.push_back({"three sub-layers, each reorder value lowered",
                   [=](uint32_t cap) { return pictureStream(subLayers, pps, layered, cap); },
                   15,
                   2,
                   {0, 8, 4, 2, 6, 16, 12, 10, 14, 24, 20, 18, 22},
                   {},
                   {}});

  // Neither a leading picture nor a sub-layer non-reference picture of
  // TemporalId 0 is the previous picture of the msb.
  const std::vector<Pic> skippedForMsb = {{CRA, 8},      {RADL_R, 6},   {RADL_N, 7},
                                          {TRAIL_R, 16}, {TRAIL_N, 24}, {TRAIL_R, 13}};
  cases.push_back({"leading and non-reference pictures leave the msb alone",
                   [=](uint32_t cap) { return pictureStream(shortLsb, pps, skippedForMsb, cap); },
                   15,
                   2,
                   {8, 6, 7, 16, 24, 13},
                   {},
                   {}});

  // Sets of other ids, extra slice header bits, an output flag, separate
  // colour planes; pictures of three slice segments; both sets sent again
  // before the second IDR picture.
  test::HevcSpsFields planes = encoderSps();
  planes.spsId = 3;
  planes.chromaFormatIdc = 3;
  planes.separateColourPlane = true;
  test::HevcPpsFields flagged;
  flagged.ppsId = 61;
  flagged.spsId = 3;
  flagged.dependentSliceSegmentsEnabled = true;
  flagged.outputFlagPresent = true;
  flagged.numExtraSliceHeaderBits = 5;
  const auto slicedStream = [=](uint32_t cap) {
    Units units;
    for (int32_t sequence = 0; sequence < 2; ++sequence) {
      units.push_back(test::hevcSpsNalUnit(withCap(planes, cap)));
      units.push_back(test::hevcPpsNalUnit(flagged));
      for (const Pic& pic : idrThenTrailing({0, 4, 2, 1, 3})) {
        test::HevcSliceFields slice = sliceOf(planes, flagged, pic);
        slice.colourPlaneId = 2;
        units.push_back(test::hevcSliceNalUnit(slice));
        slice.firstSliceSegment = false;
        units.push_back(test::hevcSliceNalUnit(slice));
        units.push_back(test::hevcNalUnit(SUFFIX_SEI, {0x05, 0x01, 0x00, 0x80}));
        units.push_back(test::hevcSliceNalUnit(slice));
      }
    }
    return units;
  };
  cases.push_back({"slice segments, extra header bits, output flags and colour planes",
                   slicedStream,
                   15,
                   2,
                   {0, 4, 2, 1, 3, 0, 4, 2, 1, 3},
                   {0, 0, 0, 0, 0, 1, 1, 1, 1, 1},
                   {}});

  // Without per sub-layer info only the highest sub-layer is coded; what
  // follows it has runs of zeros that the shorter code moves across bytes,
  // so emulation prevention changes.
  test::HevcSpsFields highestOnly = encoderSps();
  highestOnly.maxSubLayersMinus1 = 1;
  highestOnly.subLayerOrderingInfoPresent = false;
  highestOnly.restBits = "1 00000000 00000000 000000 11 00000000 00000000 0000000 1";
  cases.push_back({"ordering info of the highest sub-layer alone, runs of zeros behind it",
                   [=](uint32_t cap) {
                     return pictureStream(highestOnly, pps, idrThenTrailing({0, 2, 1}), cap);
                   },
                   15,
                   1,
                   {0, 2, 1},
                   {},
                   {}});

  // Two sets: each sequence uses its own; one signals less than the need of
  // the other's pictures and keeps it.
  const auto twoSets = [=](uint32_t cap) {
    test::HevcSpsFields low = encoderSps();
    low.spsId = 1;
    low.maxNumReorderPics = {1};
    test::HevcPpsFields lowPps;
    lowPps.ppsId = 1;
    lowPps.spsId = 1;
    Units units = pictureStream(encoderSps(), pps, idrThenTrailing({0, 4, 2, 1, 3}), cap);
    const Units second = pictureStream(low, lowPps, idrThenTrailing({0, 1, 3, 2}), cap);
    units.insert(units.end(), second.begin(), second.end());
    return units;
  };
  cases.push_back({"two sets, one signalling less than the need",
                   twoSets,
                   15,
                   2,
                   {0, 4, 2, 1, 3, 0, 1, 3, 2},
                   {0, 0, 0, 0, 0, 1, 1, 1, 1},
                   {}});

  // The first picture may drop prior pictures: there are none. Access unit
  // delimiters, SEI, filler data and trailing zero bytes come between
  // pictures.
  const auto otherUnits = [=](uint32_t cap) {
    Units units = {test::hevcNalUnit(AUD, {0x50}), test::hevcSpsNalUnit(withCap(encoderSps(), cap)),
                   test::hevcPpsNalUnit(pps)};
    for (const Pic& pic : idrThenTrailing({0, 4, 2, 1, 3})) {
      test::HevcSliceFields slice = sliceOf(encoderSps(), pps, pic);
      slice.noOutputOfPriorPics = true;
      units.push_back(test::hevcNalUnit(PREFIX_SEI, {0x05, 0x01, 0x00, 0x80}));
      units.push_back(test::hevcSliceNalUnit(slice));
      units.back().insert(units.back().end(), {0, 0});
      units.push_back(test::hevcNalUnit(FILLER, {0xFF, 0xFF, 0x80}));
      units.push_back(test::hevcNalUnit(AUD, {0x50}));
    }
    units[1].insert(units[1].end(), {0, 0, 0});
    return units;
  };
  cases.push_back({"other units and trailing zero bytes between pictures", otherUnits, 15, 2, {0, 4, 2, 1, 3}, {}, {}});

  // A latency limit that covers the pictures at the lowered reorder: picture
  // 8 waits for the seven pictures after it, and 3 + 5 - 1 = 7.
  test::HevcSpsFields latency = encoderSps();
  latency.maxLatencyIncreasePlus1 = {5};
  cases.push_back({"a latency limit that still covers the pictures",
                   [=](uint32_t cap) { return pictureStream(latency, pps, idrThenTrailing(REAL_ENCODER_ORDER), cap); },
                   15,
                   3,
                   REAL_ENCODER_ORDER,
                   {},
                   {}});
  return cases;
}

// The trimmed stream is exactly the one the test writer makes with every
// reorder value capped at the need: the shorter codes, the bits after them,
// emulation prevention, every other unit and the start codes.
TEST(HevcReorderTrim, HandMadeStructuresTrimToTheirNeed) {
  for (const TrimCase& c : trimCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stream = test::hevcByteStream(c.units(UINT32_MAX));
    std::vector<uint8_t> out;
    HevcReorderTrim result;
    ASSERT_TRUE(trim(stream, 100, out, result)) << int(result.refusal);
    EXPECT_TRUE(result.trimmed);
    EXPECT_EQ(result.refusal, HevcTrimRefusal::NONE);
    EXPECT_EQ(result.signalledReorder, c.signalled);
    EXPECT_EQ(result.neededReorder, c.need);
    std::vector<int32_t> pocs;
    std::vector<uint32_t> sequences;
    for (const HevcTrimPicture& picture : result.pictures) {
      pocs.push_back(picture.pictureOrderCount);
      sequences.push_back(picture.sequence);
    }
    EXPECT_EQ(pocs, c.pocs);
    EXPECT_EQ(sequences, c.sequences.empty() ? std::vector<uint32_t>(c.pocs.size(), 0) : c.sequences);
    EXPECT_EQ(result.outputOrder, sortedOutputOrder(result.pictures));
    if (!c.outputOrder.empty()) {
      EXPECT_EQ(result.outputOrder, c.outputOrder);
    }
    EXPECT_EQ(out, test::hevcByteStream(c.units(c.need)));
    for (const test::HevcSpsOrdering& set : test::readHevcSpsOrdering(out)) {
      for (uint64_t reorder : set.maxNumReorderPics) {
        EXPECT_LE(reorder, c.need);
      }
    }
    // Trimmed again, the stream has nothing left to gain.
    HevcReorderTrim again;
    std::vector<uint8_t> unused;
    EXPECT_FALSE(trim(out, 100, unused, again));
    EXPECT_EQ(again.refusal, HevcTrimRefusal::NOTHING_TO_GAIN);
    EXPECT_EQ(again.neededReorder, c.need);
    EXPECT_EQ(again.outputOrder, result.outputOrder);
  }
}

// A set written by hand, bit by bit: Main profile, level 3, sps id 0, 4:2:0,
// 64 x 48 coded with 4 chroma rows of window at the bottom, 8-bit samples, an
// 8-bit order count lsb, then 1 (ordering info for every sub-layer), 00101
// (buffering 4), 00101 (reorder 4), 1 (no latency limit) and the stop bit:
// ... 59 4B 80. Lowered to 1 (010) the last two bytes become 56.
const std::vector<uint8_t> HAND_WRITTEN_SPS = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00,
                                               0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x5A,
                                               0xA0, 0x20, 0x83, 0x1F, 0x2E, 0x59, 0x4B, 0x80};
const std::vector<uint8_t> HAND_LOWERED_SPS = {0x42, 0x01, 0x01, 0x01, 0x60, 0x00, 0x00, 0x03, 0x00,
                                               0x90, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x5A,
                                               0xA0, 0x20, 0x83, 0x1F, 0x2E, 0x59, 0x56};

TEST(HevcReorderTrim, AHandWrittenSetLowered) {
  test::HevcSpsFields sps;
  sps.height = 48;
  sps.conformanceWindow = true;
  sps.windowOffsets[3] = 4;
  sps.maxNumReorderPics = {4};
  ASSERT_EQ(test::hevcSpsNalUnit(sps), HAND_WRITTEN_SPS);
  const test::HevcPpsFields pps;
  const std::vector<uint8_t> stream = test::hevcByteStream(pictureStream(sps, pps, idrThenTrailing({0, 2, 1}), 4));
  std::vector<uint8_t> out;
  HevcReorderTrim result;
  ASSERT_TRUE(trim(stream, 3, out, result)) << int(result.refusal);
  EXPECT_EQ(result.signalledReorder, 4u);
  EXPECT_EQ(result.neededReorder, 1u);
  // The set is the first unit; the rest of the stream follows unchanged.
  const std::vector<uint8_t> expected = test::hevcByteStream({HAND_LOWERED_SPS});
  ASSERT_GT(out.size(), expected.size());
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(expected.size())), expected);
  EXPECT_EQ(
      std::vector<uint8_t>(out.begin() + static_cast<std::ptrdiff_t>(expected.size()), out.end()),
      std::vector<uint8_t>(stream.begin() + static_cast<std::ptrdiff_t>(4 + HAND_WRITTEN_SPS.size()), stream.end()));
}

// The real encoder's structure under the sets, with the slice of picture
// `index` (decoding order) edited.
Units editedPyramid(size_t index, const std::function<void(test::HevcSliceFields&)>& edit,
                    const test::HevcSpsFields& sps = encoderSps(), const test::HevcPpsFields& pps = {}) {
  const std::vector<Pic> pics = idrThenTrailing(REAL_ENCODER_ORDER);
  Units units = pictureStream(sps, pps, pics, UINT32_MAX);
  test::HevcSliceFields slice = sliceOf(sps, pps, pics.at(index));
  edit(slice);
  units.at(2 + index) = test::hevcSliceNalUnit(slice);
  return units;
}
Units pyramidUnits(const test::HevcSpsFields& sps = encoderSps(), const test::HevcPpsFields& pps = {}) {
  return editedPyramid(
      0, [](test::HevcSliceFields&) {}, sps, pps);
}
// The units with more inserted before unit `at`.
Units inserted(Units units, size_t at, const Units& more) {
  units.insert(units.begin() + static_cast<std::ptrdiff_t>(at), more.begin(), more.end());
  return units;
}
test::HevcSliceFields continuing(test::HevcSliceFields slice) {
  slice.firstSliceSegment = false;
  return slice;
}

struct RefusalCase {
  std::string name;
  std::vector<uint8_t> stream;
  HevcTrimRefusal refusal;
  size_t maxPictures = 100;
};

std::vector<RefusalCase> refusalCases() {
  using R = HevcTrimRefusal;
  std::vector<RefusalCase> cases;
  const auto add = [&](const std::string& name, const Units& units, R refusal, size_t maxPictures = 100) {
    cases.push_back({name, test::hevcByteStream(units), refusal, maxPictures});
  };
  const test::HevcSpsFields sps = encoderSps();
  const test::HevcPpsFields pps;
  const std::vector<Pic> pyramid = idrThenTrailing(REAL_ENCODER_ORDER);
  const auto slice = [&](const Pic& pic) { return sliceOf(sps, pps, pic); };

  add("a slice of layer 1", editedPyramid(3, [](auto& s) { s.layerId = 1; }), R::NAL_UNIT);
  add("a slice with the forbidden bit", editedPyramid(5, [](auto& s) { s.forbiddenZeroBit = true; }), R::NAL_UNIT);
  add("a TemporalId plus 1 of 0", editedPyramid(2, [](auto& s) { s.temporalIdPlus1 = 0; }), R::NAL_UNIT);
  add("an IRAP picture of TemporalId 1", editedPyramid(0, [](auto& s) { s.temporalIdPlus1 = 2; }), R::NAL_UNIT);
  test::HevcSpsFields layerSps = sps;
  layerSps.layerId = 1;
  add("a sequence parameter set of layer 1", inserted(pyramidUnits(), 2, {test::hevcSpsNalUnit(layerSps)}),
      R::NAL_UNIT);
  add("an SEI unit of layer 1", inserted(pyramidUnits(), 4, {{0x4E, 0x09, 0x05, 0x01, 0x00, 0x80}}), R::NAL_UNIT);
  add("a unit shorter than its header", inserted(pyramidUnits(), 4, {{}}), R::NAL_UNIT);

  for (uint8_t type : {10, 11, 12, 13, 14, 15, 22, 23, 24, 27, 31}) {
    add("a slice of reserved type " + std::to_string(type), editedPyramid(6, [type](auto& s) { s.type = type; }),
        R::RESERVED_TYPE);
  }

  const auto withSps = [&](const std::function<void(test::HevcSpsFields&)>& edit) {
    test::HevcSpsFields edited = sps;
    edit(edited);
    return pyramidUnits(edited);
  };
  add("a sequence parameter set id of 16", withSps([](auto& f) { f.spsId = 16; }), R::PARAMETER_SET);
  add("chroma format 4", withSps([](auto& f) { f.chromaFormatIdc = 4; }), R::PARAMETER_SET);
  add("a luma depth of 17 bits", withSps([](auto& f) { f.bitDepthLumaMinus8 = 9; }), R::PARAMETER_SET);
  add("a chroma depth of 17 bits", withSps([](auto& f) { f.bitDepthChromaMinus8 = 9; }), R::PARAMETER_SET);
  add("an order count lsb of 17 bits", withSps([](auto& f) { f.log2MaxPocLsbMinus4 = 13; }), R::PARAMETER_SET);
  add("eight sub-layers, the multi-layer form", withSps([](auto& f) { f.maxSubLayersMinus1 = 7; }), R::PARAMETER_SET);
  add("a picture buffer of 17", withSps([](auto& f) { f.maxDecPicBufferingMinus1 = {16}; }), R::PARAMETER_SET);
  add("more reorder than buffering", withSps([](auto& f) {
        f.maxDecPicBufferingMinus1 = {3};
        f.maxNumReorderPics = {4};
      }),
      R::PARAMETER_SET);
  add("a sub-layer buffering less than the one below", withSps([](auto& f) {
        f.maxSubLayersMinus1 = 1;
        f.maxDecPicBufferingMinus1 = {5, 4};
        f.maxNumReorderPics = {4, 4};
      }),
      R::PARAMETER_SET);
  add("a sub-layer reordering less than the one below", withSps([](auto& f) {
        f.maxSubLayersMinus1 = 1;
        f.maxDecPicBufferingMinus1 = {5, 5};
        f.maxNumReorderPics = {4, 3};
      }),
      R::PARAMETER_SET);
  add("a reorder code of 33 bits", withSps([](auto& f) { f.maxNumReorderPics = {4294967295u}; }), R::PARAMETER_SET);
  add("a width code of 33 bits", withSps([](auto& f) { f.width = 4294967295u; }), R::PARAMETER_SET);
  Units cutSps = pyramidUnits();
  cutSps[0].resize(cutSps[0].size() - 2);
  add("a sequence parameter set cut in its ordering info", cutSps, R::PARAMETER_SET);
  Units noStop = pyramidUnits();
  noStop[0].back() = 0;
  add("a sequence parameter set without its stop bit", noStop, R::PARAMETER_SET);
  Units emulationLast = pyramidUnits();
  emulationLast[0].insert(emulationLast[0].end(), {0x00, 0x00, 0x03});
  add("a sequence parameter set ending in an emulation prevention byte", emulationLast, R::PARAMETER_SET);
  const auto withPps = [&](const test::HevcPpsFields& edited) { return pyramidUnits(sps, edited); };
  test::HevcPpsFields ppsId64;
  ppsId64.ppsId = 64;
  add("a picture parameter set id of 64", withPps(ppsId64), R::PARAMETER_SET);
  test::HevcPpsFields ppsSps16;
  ppsSps16.spsId = 16;
  add("a picture parameter set of sequence set 16", withPps(ppsSps16), R::PARAMETER_SET);
  Units cutPps = pyramidUnits();
  cutPps[1].resize(2);
  add("a picture parameter set of only its header", cutPps, R::PARAMETER_SET);

  add("a slice of an unsent picture parameter set", editedPyramid(4, [](auto& s) { s.ppsId = 1; }),
      R::MISSING_PARAMETER_SET);
  test::HevcPpsFields otherSps;
  otherSps.spsId = 2;
  add("a picture parameter set of an unsent sequence set", withPps(otherSps), R::MISSING_PARAMETER_SET);
  Units slicesFirst = pyramidUnits();
  std::rotate(slicesFirst.begin(), slicesFirst.begin() + 2, slicesFirst.begin() + 3);
  add("a slice before the parameter sets", slicesFirst, R::MISSING_PARAMETER_SET);

  add("a slice of picture parameter set 64", editedPyramid(4, [](auto& s) { s.ppsId = 64; }), R::SLICE_HEADER);
  add("a picture parameter set id code of 33 bits", editedPyramid(4, [](auto& s) { s.ppsId = 4294967295u; }),
      R::SLICE_HEADER);
  add("slice type 3", editedPyramid(4, [](auto& s) { s.sliceType = 3; }), R::SLICE_HEADER);
  // The last unit: no zero byte of a start code follows it.
  Units cutSlice = pyramidUnits();
  cutSlice.back().resize(3);
  add("a slice cut before its order count", cutSlice, R::SLICE_HEADER);
  add("a slice segment that continues no picture",
      inserted(pyramidUnits(), 2, {test::hevcSliceNalUnit(continuing(slice(pyramid[0])))}), R::SLICE_HEADER);
  test::HevcSliceFields otherType = continuing(slice(pyramid[3]));
  otherType.type = TRAIL_N;
  add("a slice segment of another type than its picture",
      inserted(pyramidUnits(), 6, {test::hevcSliceNalUnit(otherType)}), R::SLICE_HEADER);
  test::HevcSliceFields otherPps = continuing(slice(pyramid[3]));
  otherPps.ppsId = 1;
  test::HevcPpsFields pps1;
  pps1.ppsId = 1;
  add("a slice segment of another picture parameter set than its picture",
      inserted(inserted(pyramidUnits(), 6, {test::hevcSliceNalUnit(otherPps)}), 2, {test::hevcPpsNalUnit(pps1)}),
      R::SLICE_HEADER);
  for (uint8_t type : {uint8_t(34), AUD, PREFIX_SEI}) {
    const std::vector<uint8_t> between = type == 34 ? test::hevcPpsNalUnit(pps) : test::hevcNalUnit(type, {0x50});
    add("a slice segment after a unit of type " + std::to_string(type),
        inserted(pyramidUnits(), 6, {between, test::hevcSliceNalUnit(continuing(slice(pyramid[3])))}), R::SLICE_HEADER);
  }

  add("a RASL picture", pictureStream(sps, pps, {{CRA, 8}, {RASL_N, 6}, {TRAIL_R, 9}}, UINT32_MAX), R::SKIPPED_LEADING);
  add("a reference RASL picture", pictureStream(sps, pps, {{CRA, 8}, {TRAIL_R, 12}, {RASL_R, 6}}, UINT32_MAX),
      R::SKIPPED_LEADING);

  test::HevcPpsFields flagged;
  flagged.outputFlagPresent = true;
  add("a picture that is not output",
      editedPyramid(
          7, [](auto& s) { s.picOutput = false; }, sps, flagged),
      R::NOT_OUTPUT);

  add("a trailing picture first", pictureStream(sps, pps, {{TRAIL_R, 0}, {TRAIL_R, 2}, {TRAIL_R, 1}}, UINT32_MAX),
      R::NO_IRAP_START);
  add("a leading picture first", pictureStream(sps, pps, {{RADL_R, 0}, {TRAIL_R, 2}}, UINT32_MAX), R::NO_IRAP_START);
  add("a trailing picture after an end of sequence",
      pictureStream(sps, pps, {{IDR_N_LP, 0}, {TRAIL_R, 2}, {EOS, 0}, {TRAIL_R, 4}}, UINT32_MAX), R::NO_IRAP_START);

  for (uint8_t type : {IDR_W_RADL, IDR_N_LP, BLA_W_LP, BLA_W_RADL, BLA_N_LP}) {
    test::HevcSliceFields dropping = slice({type, 0});
    dropping.noOutputOfPriorPics = true;
    dropping.pocLsb = 20;
    add("a later sequence from type " + std::to_string(type) + " dropping prior pictures",
        inserted(pyramidUnits(), 2 + 16, {test::hevcSliceNalUnit(dropping)}), R::PRIOR_PICTURES_DROPPED);
  }
  test::HevcSliceFields droppingAfterEnd = slice({IDR_N_LP, 0});
  droppingAfterEnd.noOutputOfPriorPics = true;
  add("an IDR picture after an end of sequence dropping prior pictures",
      inserted(pyramidUnits(), 2 + 16, {test::hevcNalUnit(EOS), test::hevcSliceNalUnit(droppingAfterEnd)}),
      R::PRIOR_PICTURES_DROPPED);

  for (uint8_t end : {EOS, EOB}) {
    add(end == EOS ? "a CRA picture after an end of sequence" : "a CRA picture after an end of bitstream",
        pictureStream(sps, pps, {{IDR_N_LP, 0}, {TRAIL_R, 2}, {TRAIL_R, 1}, {end, 0}, {CRA, 16}, {TRAIL_R, 17}},
                      UINT32_MAX),
        R::CRA_AFTER_END);
  }

  test::HevcSpsFields sps1 = sps;
  sps1.spsId = 1;
  test::HevcPpsFields ppsOfSps1;
  ppsOfSps1.ppsId = 1;
  ppsOfSps1.spsId = 1;
  add("a picture of another sequence parameter set inside a sequence",
      inserted(editedPyramid(6, [](auto& s) { s.ppsId = 1; }), 2,
               {test::hevcSpsNalUnit(sps1), test::hevcPpsNalUnit(ppsOfSps1)}),
      R::SEQUENCE_PARAMETERS);
  test::HevcSpsFields longerLsb = sps;
  longerLsb.log2MaxPocLsbMinus4 = 5;
  add("the set replaced inside a sequence by one of a longer lsb",
      inserted(pyramidUnits(), 2 + 4, {test::hevcSpsNalUnit(longerLsb)}), R::SEQUENCE_PARAMETERS);
  add("a TemporalId above the highest sub-layer", editedPyramid(3, [](auto& s) { s.temporalIdPlus1 = 2; }),
      R::SEQUENCE_PARAMETERS);

  add("two pictures of one order count", pictureStream(sps, pps, idrThenTrailing({0, 4, 2, 1, 4}), UINT32_MAX),
      R::ORDER_COUNT);
  add("more pictures than the video has frames", pyramidUnits(), R::TOO_MANY_PICTURES, 15);
  add("no picture allowed at all", pyramidUnits(), R::TOO_MANY_PICTURES, 0);

  add("parameter sets alone", {test::hevcSpsNalUnit(sps), test::hevcPpsNalUnit(pps)}, R::NO_PICTURE);
  cases.push_back({"no bytes", {}, R::NO_PICTURE});
  cases.push_back({"bytes without a start code", {0x42, 0x01, 0x01, 0x00, 0x00, 0x02}, R::NO_PICTURE});

  add("a reorder as large as the need", withSps([](auto& f) { f.maxNumReorderPics = {3}; }), R::NOTHING_TO_GAIN);
  add("low delay without reorder", pictureStream(withCap(sps, 0), pps, idrThenTrailing({0, 1, 2}), UINT32_MAX),
      R::NOTHING_TO_GAIN);
  std::vector<int32_t> falling = {0};
  for (int32_t poc = 20; poc > 0; --poc) {
    falling.push_back(poc);
  }
  add("a need above the largest picture buffer", pictureStream(sps, pps, idrThenTrailing(falling), UINT32_MAX),
      R::REORDER_BEYOND_BUFFER);

  // Picture 8 waits for the 7 pictures after it; 3 + 4 - 1 = 6 is too few.
  add("a latency limit below the pictures' need at the lowered reorder",
      withSps([](auto& f) { f.maxLatencyIncreasePlus1 = {4}; }), R::LATENCY);
  add("a latency limit of a lower sub-layer", withSps([](auto& f) {
        f.maxSubLayersMinus1 = 1;
        f.maxDecPicBufferingMinus1 = {15, 15};
        f.maxNumReorderPics = {15, 15};
        f.maxLatencyIncreasePlus1 = {2, 0};
      }),
      R::LATENCY);
  return cases;
}

TEST(HevcReorderTrim, UnusualStreamsStayAsTheyAre) {
  for (const RefusalCase& c : refusalCases()) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    HevcReorderTrim result;
    EXPECT_FALSE(trim(c.stream, c.maxPictures, out, result));
    EXPECT_FALSE(result.trimmed);
    EXPECT_EQ(int(result.refusal), int(c.refusal));
  }
}

// Sets that signal less than the pictures need (3 for the real encoder's
// groups of eight, against the rule that the value bounds them) are raised to
// the need, into exactly the stream the test writer makes with the raised
// fields: the highest sub-layer's reorder, its buffering with it where
// smaller, its latency limit where it would no longer cover the pictures
// (picture 8 waits for the 7 after it: 3 + 5 - 1); lower sub-layers stay.
TEST(HevcReorderTrim, UnderSignalledSetsAreRaisedToTheNeed) {
  struct Case {
    const char* name;
    std::function<void(test::HevcSpsFields&)> signalled;
    std::function<void(test::HevcSpsFields&)> raised;
  };
  using F = test::HevcSpsFields;
  const Case cases[] = {
      {"a reorder one below the need", [](F& f) { f.maxNumReorderPics = {2}; },
       [](F& f) { f.maxNumReorderPics = {3}; }},
      {"no reorder and a buffer of two", [](F& f) {
         f.maxDecPicBufferingMinus1 = {1};
         f.maxNumReorderPics = {0};
       },
       [](F& f) {
         f.maxDecPicBufferingMinus1 = {3};
         f.maxNumReorderPics = {3};
       }},
      {"a latency limit that the need outgrows", [](F& f) {
         f.maxNumReorderPics = {0};
         f.maxLatencyIncreasePlus1 = {2};
       },
       [](F& f) {
         f.maxNumReorderPics = {3};
         f.maxLatencyIncreasePlus1 = {5};
       }},
      {"a latency limit that still covers the pictures", [](F& f) {
         f.maxNumReorderPics = {0};
         f.maxLatencyIncreasePlus1 = {6};
       },
       [](F& f) { f.maxNumReorderPics = {3}; }},
      {"two sub-layers", [](F& f) {
         f.maxSubLayersMinus1 = 1;
         f.maxDecPicBufferingMinus1 = {1, 2};
         f.maxNumReorderPics = {0, 1};
       },
       [](F& f) {
         f.maxDecPicBufferingMinus1 = {1, 3};
         f.maxNumReorderPics = {0, 3};
       }},
      {"ordering info of the highest sub-layer only", [](F& f) {
         f.maxSubLayersMinus1 = 2;
         f.subLayerOrderingInfoPresent = false;
         f.maxNumReorderPics = {1};
       },
       [](F& f) { f.maxNumReorderPics = {3}; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::HevcSpsFields signalled = encoderSps();
    c.signalled(signalled);
    test::HevcSpsFields raised = signalled;
    c.raised(raised);
    const std::vector<uint8_t> stream = test::hevcByteStream(pyramidUnits(signalled));
    std::vector<uint8_t> out;
    HevcReorderTrim result;
    ASSERT_TRUE(trim(stream, 100, out, result)) << int(result.refusal);
    EXPECT_TRUE(result.trimmed);
    EXPECT_TRUE(result.underSignalled);
    EXPECT_EQ(result.signalledReorder, signalled.maxNumReorderPics.back());
    EXPECT_EQ(result.neededReorder, 3u);
    EXPECT_EQ(result.outputOrder, sortedOutputOrder(result.pictures));
    EXPECT_EQ(out, test::hevcByteStream(pyramidUnits(raised)));
    // Raised, the stream signals its need.
    HevcReorderTrim again;
    std::vector<uint8_t> unused;
    EXPECT_FALSE(trim(out, 100, unused, again));
    EXPECT_EQ(again.refusal, HevcTrimRefusal::NOTHING_TO_GAIN);
    EXPECT_FALSE(again.underSignalled);
  }
}

// Pictures that need more than their set signals, in a stream the pass
// cannot read to its end, or more than any set may signal: no copy, and the
// result says so. A stream that stops the pass before any picture shows it
// says nothing of the kind.
TEST(HevcReorderTrim, UnderSignalledStreamsWithoutACopySaySo) {
  using R = HevcTrimRefusal;
  const test::HevcSpsFields sps = withCap(encoderSps(), 0);
  const test::HevcPpsFields pps;
  std::vector<int32_t> falling = {0};
  for (int32_t poc = 20; poc > 0; --poc) {
    falling.push_back(poc);
  }
  struct Case {
    const char* name;
    Units units;
    R refusal;
    bool underSignalled;
  };
  const Case cases[] = {
      {"a skipped leading picture after pictures out of order",
       pictureStream(sps, pps, {{IDR_W_RADL, 0}, {TRAIL_R, 4}, {TRAIL_R, 2}, {CRA, 8}, {RASL_N, 6}}, UINT32_MAX),
       R::SKIPPED_LEADING, true},
      {"a unit shorter than its header after pictures out of order",
       inserted(pictureStream(sps, pps, idrThenTrailing({0, 4, 2, 6}), UINT32_MAX), 5, {{}}), R::NAL_UNIT, true},
      {"a need above the largest picture buffer", pictureStream(sps, pps, idrThenTrailing(falling), UINT32_MAX),
       R::REORDER_BEYOND_BUFFER, true},
      {"a skipped leading picture before any picture out of order",
       pictureStream(sps, pps, {{CRA, 8}, {RASL_N, 6}, {TRAIL_R, 12}, {TRAIL_R, 10}}, UINT32_MAX),
       R::SKIPPED_LEADING, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    HevcReorderTrim result;
    EXPECT_FALSE(trim(test::hevcByteStream(c.units), 100, out, result));
    EXPECT_FALSE(result.trimmed);
    EXPECT_EQ(int(result.refusal), int(c.refusal));
    EXPECT_EQ(result.underSignalled, c.underSignalled);
  }
}

// What a trimmed result must hold whatever the stream: a need below what was
// signalled, and every picture once in the output order, sequence after
// sequence, order counts rising within each.
void expectConsistent(const HevcReorderTrim& result, const std::vector<uint8_t>& out) {
  if (!result.trimmed) {
    EXPECT_NE(result.refusal, HevcTrimRefusal::NONE);
    return;
  }
  EXPECT_EQ(result.refusal, HevcTrimRefusal::NONE);
  if (!result.underSignalled) {
    EXPECT_LT(result.neededReorder, result.signalledReorder);
  }
  ASSERT_EQ(result.outputOrder.size(), result.pictures.size());
  EXPECT_EQ(result.outputOrder, sortedOutputOrder(result.pictures));
  for (size_t i = 1; i < result.outputOrder.size(); ++i) {
    const HevcTrimPicture& before = result.pictures[result.outputOrder[i - 1]];
    const HevcTrimPicture& after = result.pictures[result.outputOrder[i]];
    EXPECT_TRUE(before.sequence < after.sequence || before.pictureOrderCount < after.pictureOrderCount) << i;
  }
  EXPECT_FALSE(out.empty());
}

double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Every cut of a stream that trims, at every byte: a cut inside a unit may
// still read as a shorter stream, but never past its bytes (the cut is held
// in a block of exactly its size).
TEST(HevcReorderTrim, EveryCutOfAStreamEndsUntouchedOrConsistent) {
  std::vector<uint8_t> out;
  HevcReorderTrim result;
  size_t trimmedCuts = 0;
  for (const TrimCase& c : trimCases()) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> stream = test::hevcByteStream(c.units(UINT32_MAX));
    for (size_t length = 0; length <= stream.size(); ++length) {
      const std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(length));
      trim(cut, 100, out, result);
      expectConsistent(result, out);
      trimmedCuts += result.trimmed ? 1 : 0;
    }
    EXPECT_TRUE(result.trimmed) << "the whole stream";
  }
  EXPECT_GT(trimmedCuts, 0u);
}

// Random bytes, random units behind start codes, and trimming streams with
// bytes overwritten at random: each call ends at once, and a stream that
// still trims gives a consistent result.
TEST(HevcReorderTrim, RandomBytesEndUntouchedOrConsistent) {
  std::mt19937 random(27);
  std::vector<uint8_t> good;
  for (const TrimCase& c : trimCases()) {
    const std::vector<uint8_t> stream = test::hevcByteStream(c.units(UINT32_MAX));
    good.insert(good.end(), stream.begin(), stream.end());
  }
  std::vector<uint8_t> out;
  HevcReorderTrim result;
  const double seconds = secondsOf([&] {
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> bytes;
      const int kind = round % 3;
      if (kind == 0) {
        bytes.resize(random() % 600);
        for (uint8_t& b : bytes) {
          b = static_cast<uint8_t>(random());
        }
      } else if (kind == 1) {
        for (uint32_t unit = random() % 40; unit-- > 0;) {
          bytes.insert(bytes.end(), {0, 0, 1});
          for (uint32_t n = random() % 24; n-- > 0;) {
            bytes.push_back(static_cast<uint8_t>(random() % 4 == 0 ? 0 : random()));
          }
        }
      } else {
        bytes = good;
        for (uint32_t n = 1 + random() % 6; n-- > 0;) {
          bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
        }
      }
      trim(bytes, 1 + random() % 200, out, result);
      expectConsistent(result, out);
    }
  });
  EXPECT_LT(seconds, 20.0);
}

// Codes of more zeros than any value has, in every place a count or an id is read.
TEST(HevcReorderTrim, HugeCodesAreRefused) {
  const std::vector<uint8_t> zeros = {0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x00,
                                      0x00, 0x03, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x80};
  const auto withPayload = [&](uint8_t type, std::vector<uint8_t> head) {
    head.insert(head.end(), zeros.begin(), zeros.end());
    return test::hevcNalUnit(type, head);
  };
  const Units good = pyramidUnits();
  struct Case {
    const char* name;
    Units units;
    HevcTrimRefusal refusal;
  };
  const std::vector<Case> cases = {
      {"a sequence parameter set of zero bits", inserted(good, 0, {withPayload(33, {})}),
       HevcTrimRefusal::PARAMETER_SET},
      {"a picture parameter set of zero bits", inserted(good, 2, {withPayload(34, {})}),
       HevcTrimRefusal::PARAMETER_SET},
      {"a slice whose parameter set id never ends", inserted(good, 4, {withPayload(TRAIL_R, {0x80})}),
       HevcTrimRefusal::SLICE_HEADER},
      {"a slice whose slice type never ends", inserted(good, 4, {withPayload(TRAIL_R, {0xC0})}),
       HevcTrimRefusal::SLICE_HEADER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out;
    HevcReorderTrim result;
    EXPECT_FALSE(trim(test::hevcByteStream(c.units), 100, out, result));
    EXPECT_EQ(int(result.refusal), int(c.refusal));
  }
}

// A run of tiny pictures, as many as a stream of their bytes holds: each
// picture costs the pass a few bytes of memory and constant time, however
// many there are, and a small limit ends the pass early.
TEST(HevcReorderTrim, RunsOfTinyPicturesCostWhatTheirBytesCost) {
  test::HevcSpsFields sps = encoderSps();
  sps.log2MaxPocLsbMinus4 = 12;
  const test::HevcPpsFields pps;
  struct Case {
    const char* name;
    uint32_t pictures;
    size_t maxPictures;
    bool idrEach;  // every picture an IDR picture of its own sequence
    int32_t step;  // between order counts
    HevcTrimRefusal refusal;
  };
  const Case cases[] = {
      {"one sequence of low delay pictures", 100000, 100000, false, 1, HevcTrimRefusal::NONE},
      {"a sequence each", 100000, 100000, true, 0, HevcTrimRefusal::NONE},
      {"more than the limit", 100000, 10, false, 1, HevcTrimRefusal::TOO_MANY_PICTURES},
      {"order counts past 32 bits", 70000, 100000, false, 32767, HevcTrimRefusal::ORDER_COUNT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pic> pics;
    for (uint32_t i = 0; i < c.pictures; ++i) {
      // Only the lsb is written: the order count may wrap here.
      const auto poc = static_cast<int32_t>(i * static_cast<uint32_t>(c.step));
      pics.push_back({i == 0 || c.idrEach ? IDR_N_LP : TRAIL_R, poc});
    }
    const std::vector<uint8_t> stream = test::hevcByteStream(pictureStream(sps, pps, pics, UINT32_MAX));
    std::vector<uint8_t> out;
    HevcReorderTrim result;
    bool trimmed = false;
    test::AllocationMeter meter;
    const double seconds = secondsOf([&] { trimmed = trim(stream, c.maxPictures, out, result); });
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(trimmed, c.refusal == HevcTrimRefusal::NONE);
    EXPECT_EQ(int(result.refusal), int(c.refusal));
    // The copy of the stream, its exact copy for the test, and a few bytes a picture.
    EXPECT_LE(meter.peakBytes(), 3 * stream.size() + 16 * size_t(c.pictures) + 4096);
    if (trimmed) {
      EXPECT_EQ(result.neededReorder, 0u);
      EXPECT_EQ(result.pictures.size(), c.pictures);
      expectConsistent(result, out);
    }
  }
}

// Repeated calls on the same result and copy allocate nothing: the memory of
// the largest stream seen is kept.
TEST(HevcReorderTrim, MemoryIsKeptFromCallToCall) {
  const std::vector<uint8_t> stream = test::hevcByteStream(pyramidUnits());
  const test::ExactBytes exact(stream);
  std::vector<uint8_t> out;
  HevcReorderTrim result;
  ASSERT_TRUE(trimHevcReorderDelay(exact.data(), exact.size(), 16, out, result));
  const std::vector<uint8_t> first = out;
  test::AllocationMeter meter;
  for (int call = 0; call < 3; ++call) {
    ASSERT_TRUE(trimHevcReorderDelay(exact.data(), exact.size(), 16, out, result));
  }
  EXPECT_EQ(meter.allocationCount(), 0u);
  EXPECT_EQ(out, first);
}

}  // namespace
}  // namespace pcc
