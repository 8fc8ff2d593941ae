#include "VideoDecoder/HevcReorderTrim.h"

#include <algorithm>
#include <cassert>
#include <limits>

#include "VideoDecoder/HevcRbspBitReader.h"
#include "VideoDecoder/HevcSpsReader.h"

namespace pcc {
namespace {

// NAL unit types this pass tells apart.
constexpr uint32_t NAL_RADL_N = 6;
constexpr uint32_t NAL_RADL_R = 7;
constexpr uint32_t NAL_RASL_N = 8;
constexpr uint32_t NAL_RASL_R = 9;
constexpr uint32_t NAL_RESERVED_VCL_N10 = 10;
constexpr uint32_t NAL_RESERVED_VCL_N14 = 14;
constexpr uint32_t NAL_RESERVED_VCL_R15 = 15;
constexpr uint32_t NAL_BLA_W_LP = 16;
constexpr uint32_t NAL_IDR_W_RADL = 19;
constexpr uint32_t NAL_IDR_N_LP = 20;
constexpr uint32_t NAL_CRA = 21;
constexpr uint32_t NAL_LAST_VCL = 31;
constexpr uint32_t NAL_VPS = 32;
constexpr uint32_t NAL_PPS = 34;
constexpr uint32_t NAL_ACCESS_UNIT_DELIMITER = 35;
constexpr uint32_t NAL_END_OF_SEQUENCE = 36;
constexpr uint32_t NAL_END_OF_BITSTREAM = 37;
constexpr uint32_t NAL_PREFIX_SEI = 39;
constexpr uint32_t NAL_RESERVED_41 = 41;
constexpr uint32_t NAL_RESERVED_44 = 44;
constexpr uint32_t NAL_UNSPECIFIED_48 = 48;
constexpr uint32_t NAL_UNSPECIFIED_55 = 55;

constexpr uint32_t SPS_SLOTS = 16;
constexpr uint32_t PPS_SLOTS = 64;
// Sub-layers a sequence parameter set may code (sps_max_sub_layers_minus1 <= 6).
constexpr uint32_t SUB_LAYERS = 7;
constexpr uint32_t MAX_BIT_DEPTH_MINUS8 = 8;
constexpr uint32_t MAX_LOG2_POC_LSB_MINUS4 = 12;
// The largest decoded picture buffer: sps_max_dec_pic_buffering_minus1 <= 15.
constexpr uint32_t MAX_DPB_SIZE = 16;
constexpr uint32_t MAX_SLICE_TYPE = 2;
// No picture takes fewer bytes: a start code, the NAL unit header and a byte
// of slice header.
constexpr size_t MIN_PICTURE_BYTES = 6;

bool isIrap(uint32_t type) { return type >= NAL_BLA_W_LP && type <= NAL_CRA; }
bool isIdr(uint32_t type) { return type == NAL_IDR_W_RADL || type == NAL_IDR_N_LP; }
bool isReservedVcl(uint32_t type) {
  return (type >= NAL_RESERVED_VCL_N10 && type <= NAL_RESERVED_VCL_R15) || (type > NAL_CRA && type <= NAL_LAST_VCL);
}
// Sub-layer non-reference pictures: the even types up to 14.
bool isSubLayerNonReference(uint32_t type) { return type <= NAL_RESERVED_VCL_N14 && type % 2 == 0; }
// Non-VCL units that begin an access unit when they follow a picture's
// slices: video, sequence and picture parameter sets, access unit
// delimiters, prefix SEI and the reserved types 41..44 and 48..55. No slice
// segment of that picture may follow them.
bool startsAccessUnit(uint32_t type) {
  return (type >= NAL_VPS && type <= NAL_ACCESS_UNIT_DELIMITER) || type == NAL_PREFIX_SEI ||
         (type >= NAL_RESERVED_41 && type <= NAL_RESERVED_44) ||
         (type >= NAL_UNSPECIFIED_48 && type <= NAL_UNSPECIFIED_55);
}

// What a sequence parameter set says that this pass needs, and where its
// reorder fields lie (positions in RBSP bits from the payload's first bit).
struct SpsInfo {
  bool valid = false;
  uint32_t spsId = 0;
  uint32_t maxSubLayersMinus1 = 0;
  uint32_t log2MaxPocLsb = 0;
  bool separateColourPlane = false;
  // Sub-layers firstCoded..maxSubLayersMinus1 carry ordering info.
  uint32_t firstCoded = 0;
  uint32_t bufferingMinus1[SUB_LAYERS] = {};
  uint32_t reorder[SUB_LAYERS] = {};
  uint32_t latencyIncreasePlus1[SUB_LAYERS] = {};
  // Where each sub-layer's three ordering fields begin and end.
  uint64_t orderingStart[SUB_LAYERS] = {};
  uint64_t orderingEnd[SUB_LAYERS] = {};
  uint64_t stopBit = 0;
};

struct PpsInfo {
  bool valid = false;
  uint32_t spsId = 0;
  bool outputFlagPresent = false;
  uint32_t numExtraSliceHeaderBits = 0;
};

// The RBSP bit position of the rbsp stop bit of a payload: the last bit set
// before the zero bytes that may trail it. False when there is none, or when
// the last non-zero byte is an emulation prevention byte.
bool findRbspStopBit(const uint8_t* payload, size_t size, uint64_t& stopBit) {
  size_t end = size;
  while (end > 0 && payload[end - 1] == 0) {
    --end;
  }
  if (end == 0) {
    return false;
  }
  // The reader's rule: a 3 after two zero bytes is skipped.
  uint64_t rbspBytes = 0;
  uint32_t zeros = 0;
  bool lastSkipped = false;
  for (size_t i = 0; i < end; ++i) {
    lastSkipped = zeros >= 2 && payload[i] == 3;
    if (lastSkipped) {
      zeros = 0;
      continue;
    }
    ++rbspBytes;
    zeros = payload[i] == 0 ? zeros + 1 : 0;
  }
  if (lastSkipped) {
    return false;
  }
  const auto last = static_cast<uint32_t>(payload[end - 1]);
  stopBit = rbspBytes * 8 - 1 - static_cast<uint64_t>(__builtin_ctz(last));
  return true;
}

// A sequence parameter set payload up to its sub-layer ordering info, with
// every value this pass relies on in range.
bool readSps(const uint8_t* payload, size_t size, SpsInfo& sps) {
  RbspBitReader in(payload, size);
  HevcSpsHead head;
  if (!readHevcSpsHead(in, head) || head.spsId >= SPS_SLOTS) {
    return false;
  }
  SpsInfo read;
  read.spsId = head.spsId;
  read.maxSubLayersMinus1 = head.maxSubLayersMinus1;
  read.separateColourPlane = head.separateColourPlane;
  uint32_t bitDepthLumaMinus8 = 0;
  uint32_t bitDepthChromaMinus8 = 0;
  uint32_t log2MaxPocLsbMinus4 = 0;
  if (!in.ue(bitDepthLumaMinus8) || !in.ue(bitDepthChromaMinus8) || !in.ue(log2MaxPocLsbMinus4) ||
      bitDepthLumaMinus8 > MAX_BIT_DEPTH_MINUS8 || bitDepthChromaMinus8 > MAX_BIT_DEPTH_MINUS8 ||
      log2MaxPocLsbMinus4 > MAX_LOG2_POC_LSB_MINUS4) {
    return false;
  }
  read.log2MaxPocLsb = log2MaxPocLsbMinus4 + 4;
  const bool orderingInfoPresent = in.bit() != 0;
  read.firstCoded = orderingInfoPresent ? 0 : read.maxSubLayersMinus1;
  uint32_t previousBuffering = 0;
  for (uint32_t i = read.firstCoded; i <= read.maxSubLayersMinus1; ++i) {
    read.orderingStart[i] = in.position();
    uint32_t& bufferingMinus1 = read.bufferingMinus1[i];
    if (!in.ue(bufferingMinus1) || !in.ue(read.reorder[i]) || !in.ue(read.latencyIncreasePlus1[i])) {
      return false;
    }
    read.orderingEnd[i] = in.position();
    // A sub-layer buffers and reorders at least what the one below it does,
    // and never reorders more pictures than it buffers.
    if (bufferingMinus1 >= MAX_DPB_SIZE || read.reorder[i] > bufferingMinus1 ||
        (i > read.firstCoded && (bufferingMinus1 < previousBuffering || read.reorder[i] < read.reorder[i - 1]))) {
      return false;
    }
    previousBuffering = bufferingMinus1;
  }
  if (in.overrun() || !findRbspStopBit(payload, size, read.stopBit) || read.stopBit < in.position()) {
    return false;
  }
  read.valid = true;
  sps = read;
  return true;
}

bool readPps(const uint8_t* payload, size_t size, uint32_t& ppsId, PpsInfo& pps) {
  RbspBitReader in(payload, size);
  PpsInfo read;
  if (!in.ue(ppsId) || ppsId >= PPS_SLOTS || !in.ue(read.spsId) || read.spsId >= SPS_SLOTS) {
    return false;
  }
  in.skip(1);  // dependent_slice_segments_enabled_flag: only first slice segments are read
  read.outputFlagPresent = in.bit() != 0;
  read.numExtraSliceHeaderBits = in.bits(3);
  if (in.overrun()) {
    return false;
  }
  read.valid = true;
  pps = read;
  return true;
}

// Appends RBSP bits to a NAL unit payload, with an emulation prevention byte
// before every byte of 0 to 3 that follows two zero bytes.
class EmulationPreventedWriter {
 public:
  explicit EmulationPreventedWriter(std::vector<uint8_t>& out) : m_out(out) {}

  void bits(uint32_t value, uint32_t count) {
    for (uint32_t i = count; i-- > 0;) {
      m_byte = (m_byte << 1) | ((value >> i) & 1u);
      if (++m_bitCount == 8) {
        flush();
      }
    }
  }
  // ue(v) of a value up to 2^32 - 2, the largest a reader takes.
  void ue(uint32_t value) {
    assert(value < UINT32_MAX);
    const uint64_t code = uint64_t(value) + 1;
    const auto length = static_cast<uint32_t>(64 - __builtin_clzll(code));
    bits(0, length - 1);
    bits(static_cast<uint32_t>(code), length);
  }
  // Zero bits up to the next byte.
  void alignWithZeros() {
    while (m_bitCount != 0) {
      bits(0, 1);
    }
  }

 private:
  void flush() {
    if (m_zeros >= 2 && m_byte <= 3) {
      m_out.push_back(3);
      m_zeros = 0;
    }
    m_out.push_back(static_cast<uint8_t>(m_byte));
    m_zeros = m_byte == 0 ? m_zeros + 1 : 0;
    m_byte = 0;
    m_bitCount = 0;
  }

  std::vector<uint8_t>& m_out;
  uint32_t m_byte = 0;
  uint32_t m_bitCount = 0;
  uint32_t m_zeros = 0;
};

void copyBits(RbspBitReader& in, EmulationPreventedWriter& out, uint64_t count) {
  while (count > 0) {
    const auto chunk = static_cast<uint32_t>(std::min<uint64_t>(count, 32));
    out.bits(in.bits(chunk), chunk);
    count -= chunk;
  }
}

// What the copy of the stream signals: every reorder value lowered to the
// need, or, when some picture needs more than its set signals, the reorder
// of the highest sub-layer of every set raised to the need where it is
// below, with the buffering that must hold at least as many pictures and a
// latency limit that still covers the pictures.
struct OrderingRewrite {
  bool raise = false;
  uint32_t need = 0;
  uint32_t latencyNeed = 0;
};

struct SubLayerOrdering {
  uint32_t bufferingMinus1 = 0;
  uint32_t reorder = 0;
  uint32_t latencyIncreasePlus1 = 0;
};

SubLayerOrdering rewrittenOrdering(const SpsInfo& sps, uint32_t i, const OrderingRewrite& rewrite) {
  SubLayerOrdering o{sps.bufferingMinus1[i], sps.reorder[i], sps.latencyIncreasePlus1[i]};
  if (!rewrite.raise) {
    o.reorder = std::min(o.reorder, rewrite.need);
    return o;
  }
  // Lower sub-layers keep theirs: they stay at most the highest one's.
  if (i != sps.maxSubLayersMinus1 || o.reorder >= rewrite.need) {
    return o;
  }
  o.reorder = rewrite.need;
  o.bufferingMinus1 = std::max(o.bufferingMinus1, rewrite.need);
  if (o.latencyIncreasePlus1 != 0 && uint64_t(o.reorder) + o.latencyIncreasePlus1 - 1 < rewrite.latencyNeed) {
    o.latencyIncreasePlus1 = rewrite.latencyNeed - o.reorder + 1;
  }
  return o;
}

// Appends the sequence parameter set NAL unit with the ordering fields of
// each coded sub-layer rewritten: the header, the RBSP bits up to and
// including the stop bit with the new fields, zero bits to a byte, emulation
// prevention applied anew, then the zero bytes that trailed the unit.
void appendRewrittenSps(const uint8_t* nal, size_t size, const SpsInfo& sps, const OrderingRewrite& rewrite,
                        std::vector<uint8_t>& out) {
  out.insert(out.end(), nal, nal + HEVC_NAL_HEADER_BYTES);
  const uint8_t* payload = nal + HEVC_NAL_HEADER_BYTES;
  const size_t payloadSize = size - HEVC_NAL_HEADER_BYTES;
  RbspBitReader in(payload, payloadSize);
  EmulationPreventedWriter writer(out);
  uint64_t position = 0;
  for (uint32_t i = sps.firstCoded; i <= sps.maxSubLayersMinus1; ++i) {
    copyBits(in, writer, sps.orderingStart[i] - position);
    in.skip(static_cast<uint32_t>(sps.orderingEnd[i] - sps.orderingStart[i]));
    const SubLayerOrdering o = rewrittenOrdering(sps, i, rewrite);
    writer.ue(o.bufferingMinus1);
    writer.ue(o.reorder);
    writer.ue(o.latencyIncreasePlus1);
    position = sps.orderingEnd[i];
  }
  copyBits(in, writer, sps.stopBit + 1 - position);
  writer.alignWithZeros();
  size_t trailingZeros = 0;
  while (trailingZeros < payloadSize && payload[payloadSize - 1 - trailingZeros] == 0) {
    ++trailingZeros;
  }
  out.insert(out.end(), trailingZeros, 0);
}

// The pass over the stream: parameter sets in stream order, and each picture
// with its order count.
class PictureOrderReader {
 public:
  PictureOrderReader(size_t maxPictures, HevcReorderTrim& result) : m_maxPictures(maxPictures), m_result(result) {}

  // False, with the refusal, at the first unit that leaves the stream as it is.
  bool readNalUnit(const uint8_t* nal, size_t size);
  // After the last unit: the need, the output order and whether the copy
  // gains anything (or is needed).
  bool finish();
  // What the copy signals, once finish has passed.
  OrderingRewrite rewrite() const { return {m_result.underSignalled, m_neededReorder, m_latencyNeed}; }

 private:
  bool refuse(HevcTrimRefusal refusal) {
    m_result.refusal = refusal;
    return false;
  }
  bool readSlice(uint32_t type, uint32_t temporalId, const uint8_t* payload, size_t size);
  // Counts the pictures before one of the sequence that follow it in output
  // order, and notes when they are more than the sequence's set signals;
  // false when they are more than any set may signal.
  bool countReorder(int32_t pictureOrderCount, uint32_t signalled);
  // Sorts the output order of the sequence of pictures [begin, end) and
  // takes the latency they need; false when two of them have the same order
  // count.
  bool orderSequence(uint32_t begin, uint32_t end);

  size_t m_maxPictures;
  HevcReorderTrim& m_result;
  SpsInfo m_sps[SPS_SLOTS];
  PpsInfo m_pps[PPS_SLOTS];
  uint32_t m_signalledReorder = 0;
  // The smallest max_latency_increase_plus1 other than 0 of any coded
  // sub-layer of any set; 0 when no set has a latency limit.
  uint32_t m_minLatencyIncreasePlus1 = 0;
  // An end of sequence or bitstream unit came after the last picture.
  bool m_afterEnd = false;
  // Type and picture parameter set of the picture whose slice segments may
  // follow; -1 before the first picture and once a unit has ended it.
  int32_t m_pictureType = -1;
  uint32_t m_picturePps = 0;
  // The current coded video sequence: its index and the values of its set.
  uint32_t m_sequence = 0;
  uint32_t m_sequenceSps = 0;
  uint32_t m_sequenceLog2MaxPocLsb = 0;
  bool m_sequenceSeparateColourPlane = false;
  // prevTid0Pic: its order count lsb and msb.
  uint32_t m_prevTid0Lsb = 0;
  int64_t m_prevTid0Msb = 0;
  // The largest order counts of the current sequence so far, largest first:
  // the pictures before a picture that follow it in output order are those of
  // them above its order count, as long as not all of them are (a need above
  // the largest picture buffer is more than any set may signal).
  int32_t m_largest[MAX_DPB_SIZE] = {};
  uint32_t m_largestCount = 0;
  uint32_t m_neededReorder = 0;
  // The most pictures decoded after a picture up to the last one that
  // precedes it in output order.
  uint32_t m_latencyNeed = 0;
};

bool PictureOrderReader::readNalUnit(const uint8_t* nal, size_t size) {
  if (size < HEVC_NAL_HEADER_BYTES) {
    return refuse(HevcTrimRefusal::NAL_UNIT);
  }
  const uint32_t forbiddenZeroBit = nal[0] >> 7;
  const uint32_t type = getHevcNalUnitType(nal, size);
  const uint32_t layerId = ((nal[0] & 1u) << 5) | (nal[1] >> 3);
  const uint32_t temporalIdPlus1 = nal[1] & 7u;
  if (forbiddenZeroBit != 0 || layerId != 0 || temporalIdPlus1 == 0) {
    return refuse(HevcTrimRefusal::NAL_UNIT);
  }
  const uint8_t* payload = nal + HEVC_NAL_HEADER_BYTES;
  const size_t payloadSize = size - HEVC_NAL_HEADER_BYTES;
  if (type == HEVC_NAL_SPS) {
    SpsInfo sps;
    if (!readSps(payload, payloadSize, sps)) {
      return refuse(HevcTrimRefusal::PARAMETER_SET);
    }
    for (uint32_t i = sps.firstCoded; i <= sps.maxSubLayersMinus1; ++i) {
      const uint32_t latency = sps.latencyIncreasePlus1[i];
      if (latency != 0 && (m_minLatencyIncreasePlus1 == 0 || latency < m_minLatencyIncreasePlus1)) {
        m_minLatencyIncreasePlus1 = latency;
      }
    }
    m_signalledReorder = std::max(m_signalledReorder, sps.reorder[sps.maxSubLayersMinus1]);
    m_sps[sps.spsId] = sps;
    m_pictureType = -1;
    return true;
  }
  if (type == NAL_PPS) {
    uint32_t ppsId = 0;
    PpsInfo pps;
    if (!readPps(payload, payloadSize, ppsId, pps)) {
      return refuse(HevcTrimRefusal::PARAMETER_SET);
    }
    m_pps[ppsId] = pps;
    m_pictureType = -1;
    return true;
  }
  if (type == NAL_END_OF_SEQUENCE || type == NAL_END_OF_BITSTREAM) {
    m_afterEnd = true;
    m_pictureType = -1;
    return true;
  }
  if (type > NAL_LAST_VCL) {
    if (startsAccessUnit(type)) {
      m_pictureType = -1;
    }
    return true;
  }
  if (isReservedVcl(type)) {
    return refuse(HevcTrimRefusal::RESERVED_TYPE);
  }
  if (type == NAL_RASL_N || type == NAL_RASL_R) {
    return refuse(HevcTrimRefusal::SKIPPED_LEADING);
  }
  return readSlice(type, temporalIdPlus1 - 1, payload, payloadSize);
}

bool PictureOrderReader::readSlice(uint32_t type, uint32_t temporalId, const uint8_t* payload, size_t size) {
  RbspBitReader in(payload, size);
  const bool firstSliceSegment = in.bit() != 0;
  const bool irap = isIrap(type);
  const uint32_t noOutputOfPriorPics = irap ? in.bit() : 0;
  uint32_t ppsId = 0;
  if (!in.ue(ppsId) || ppsId >= PPS_SLOTS) {
    return refuse(HevcTrimRefusal::SLICE_HEADER);
  }
  if (!firstSliceSegment) {
    // Every slice segment of a picture has the picture's type and parameter
    // set, and follows its first one in the same access unit.
    if (m_pictureType != static_cast<int32_t>(type) || ppsId != m_picturePps) {
      return refuse(HevcTrimRefusal::SLICE_HEADER);
    }
    return true;
  }
  const PpsInfo& pps = m_pps[ppsId];
  if (!pps.valid || !m_sps[pps.spsId].valid) {
    return refuse(HevcTrimRefusal::MISSING_PARAMETER_SET);
  }
  const SpsInfo& sps = m_sps[pps.spsId];
  in.skip(pps.numExtraSliceHeaderBits);  // slice_reserved_flag
  uint32_t sliceType = 0;
  if (!in.ue(sliceType) || sliceType > MAX_SLICE_TYPE) {
    return refuse(HevcTrimRefusal::SLICE_HEADER);
  }
  const bool output = !pps.outputFlagPresent || in.bit() != 0;
  if (sps.separateColourPlane) {
    in.skip(2);  // colour_plane_id
  }
  const bool idr = isIdr(type);
  const uint32_t pocLsb = idr ? 0 : in.bits(sps.log2MaxPocLsb);
  if (in.overrun()) {
    return refuse(HevcTrimRefusal::SLICE_HEADER);
  }
  if (!output) {
    return refuse(HevcTrimRefusal::NOT_OUTPUT);
  }
  if (irap && temporalId != 0) {
    return refuse(HevcTrimRefusal::NAL_UNIT);
  }

  // IRAP pictures with NoRaslOutputFlag 1 start a coded video sequence: IDR
  // and BLA pictures, and a CRA picture first in the stream. A CRA picture
  // after an end unit would be one too, and has no picture before it.
  const bool firstPicture = m_result.pictures.empty();
  if ((firstPicture || m_afterEnd) && !irap) {
    return refuse(HevcTrimRefusal::NO_IRAP_START);
  }
  if (m_afterEnd && type == NAL_CRA && !firstPicture) {
    return refuse(HevcTrimRefusal::CRA_AFTER_END);
  }
  const bool startsSequence = firstPicture || (irap && type != NAL_CRA);
  if (startsSequence && !firstPicture && noOutputOfPriorPics != 0) {
    return refuse(HevcTrimRefusal::PRIOR_PICTURES_DROPPED);
  }
  if (m_result.pictures.size() >= m_maxPictures) {
    return refuse(HevcTrimRefusal::TOO_MANY_PICTURES);
  }
  if (startsSequence) {
    if (!firstPicture) {
      ++m_sequence;
    }
    m_sequenceSps = pps.spsId;
    m_sequenceLog2MaxPocLsb = sps.log2MaxPocLsb;
    m_sequenceSeparateColourPlane = sps.separateColourPlane;
    m_largestCount = 0;
  } else if (pps.spsId != m_sequenceSps || sps.log2MaxPocLsb != m_sequenceLog2MaxPocLsb ||
             sps.separateColourPlane != m_sequenceSeparateColourPlane) {
    return refuse(HevcTrimRefusal::SEQUENCE_PARAMETERS);
  }
  if (temporalId > sps.maxSubLayersMinus1) {
    return refuse(HevcTrimRefusal::SEQUENCE_PARAMETERS);
  }

  int64_t pocMsb = 0;
  if (!startsSequence) {
    const int64_t maxPocLsb = int64_t(1) << sps.log2MaxPocLsb;
    const int64_t lsb = pocLsb;
    const int64_t prevLsb = m_prevTid0Lsb;
    pocMsb = m_prevTid0Msb;
    if (lsb < prevLsb && prevLsb - lsb >= maxPocLsb / 2) {
      pocMsb += maxPocLsb;
    } else if (lsb > prevLsb && lsb - prevLsb > maxPocLsb / 2) {
      pocMsb -= maxPocLsb;
    }
  }
  const int64_t poc = pocMsb + pocLsb;
  if (poc < std::numeric_limits<int32_t>::min() || poc > std::numeric_limits<int32_t>::max()) {
    return refuse(HevcTrimRefusal::ORDER_COUNT);
  }
  if (!countReorder(static_cast<int32_t>(poc), sps.reorder[sps.maxSubLayersMinus1])) {
    return refuse(HevcTrimRefusal::REORDER_BEYOND_BUFFER);
  }
  const bool leading = type == NAL_RADL_N || type == NAL_RADL_R;
  if (temporalId == 0 && !leading && !isSubLayerNonReference(type)) {
    m_prevTid0Lsb = pocLsb;
    m_prevTid0Msb = pocMsb;
  }
  m_result.pictures.push_back({static_cast<int32_t>(poc), m_sequence});
  m_pictureType = static_cast<int32_t>(type);
  m_picturePps = ppsId;
  m_afterEnd = false;
  return true;
}

bool PictureOrderReader::countReorder(int32_t pictureOrderCount, uint32_t signalled) {
  uint32_t later = 0;
  while (later < m_largestCount && m_largest[later] > pictureOrderCount) {
    ++later;
  }
  if (later > signalled) {
    m_result.underSignalled = true;
  }
  if (later == MAX_DPB_SIZE) {
    return false;
  }
  m_neededReorder = std::max(m_neededReorder, later);
  // Into its place among the largest; the smallest drops out of a full list.
  m_largestCount = std::min(m_largestCount + 1, MAX_DPB_SIZE);
  for (uint32_t i = m_largestCount - 1; i > later; --i) {
    m_largest[i] = m_largest[i - 1];
  }
  m_largest[later] = pictureOrderCount;
  return true;
}

bool PictureOrderReader::orderSequence(uint32_t begin, uint32_t end) {
  const std::vector<HevcTrimPicture>& pictures = m_result.pictures;
  const auto first = m_result.outputOrder.begin() + begin;
  const auto last = m_result.outputOrder.begin() + end;
  for (uint32_t i = begin; i < end; ++i) {
    m_result.outputOrder[i] = i;
  }
  std::sort(first, last, [&pictures](uint32_t a, uint32_t b) {
    return pictures[a].pictureOrderCount < pictures[b].pictureOrderCount;
  });
  // From the largest order count down: the first picture decoded among
  // those with a larger order count waits at least until this one is decoded.
  uint32_t firstDecoded = m_result.outputOrder[end - 1];
  for (uint32_t i = end - 1; i-- > begin;) {
    const uint32_t index = m_result.outputOrder[i];
    if (pictures[index].pictureOrderCount == pictures[m_result.outputOrder[i + 1]].pictureOrderCount) {
      return refuse(HevcTrimRefusal::ORDER_COUNT);
    }
    if (firstDecoded < index) {
      m_latencyNeed = std::max(m_latencyNeed, index - firstDecoded);
    }
    firstDecoded = std::min(firstDecoded, index);
  }
  return true;
}

bool PictureOrderReader::finish() {
  const std::vector<HevcTrimPicture>& pictures = m_result.pictures;
  if (pictures.empty()) {
    return refuse(HevcTrimRefusal::NO_PICTURE);
  }
  const auto count = static_cast<uint32_t>(pictures.size());
  m_result.outputOrder.resize(count);
  uint32_t begin = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    if (i == count || pictures[i].sequence != pictures[begin].sequence) {
      if (!orderSequence(begin, i)) {
        m_result.outputOrder.clear();
        return false;
      }
      begin = i;
    }
  }
  m_result.signalledReorder = m_signalledReorder;
  m_result.neededReorder = m_neededReorder;
  // A picture that needs more than its set signals would leave a decoder
  // before pictures that precede it in output order: the copy must raise it.
  if (m_result.underSignalled) {
    return true;
  }
  if (m_neededReorder >= m_signalledReorder) {
    return refuse(HevcTrimRefusal::NOTHING_TO_GAIN);
  }
  // A latency limit counts from the reorder value, and the lowered value
  // lowers it too: a picture whose count reaches it leaves at once, so the
  // limit must still cover every picture decoded after one up to the last
  // that precedes it in output order.
  if (m_minLatencyIncreasePlus1 != 0 &&
      uint64_t(m_neededReorder) + m_minLatencyIncreasePlus1 - 1 < uint64_t(m_latencyNeed)) {
    return refuse(HevcTrimRefusal::LATENCY);
  }
  return true;
}

}  // namespace

bool trimHevcReorderDelay(const uint8_t* data, size_t size, size_t maxPictures, std::vector<uint8_t>& out,
                          HevcReorderTrim& result) {
  result.reset();
  const size_t pictureBound = std::min(maxPictures, size / MIN_PICTURE_BYTES + 1);
  result.pictures.reserve(pictureBound);
  result.outputOrder.reserve(pictureBound);

  PictureOrderReader reader(maxPictures, result);
  HevcNalUnitScanner scanner(data, size);
  const uint8_t* nal = nullptr;
  size_t nalSize = 0;
  while (scanner.next(nal, nalSize)) {
    if (!reader.readNalUnit(nal, nalSize)) {
      return false;
    }
  }
  if (!reader.finish()) {
    return false;
  }

  // The copy: every byte as it was but the sequence parameter sets, read
  // again as the pass above read them.
  out.clear();
  out.reserve(size);
  HevcNalUnitScanner copier(data, size);
  size_t copied = 0;
  while (copier.next(nal, nalSize)) {
    if (getHevcNalUnitType(nal, nalSize) != HEVC_NAL_SPS) {
      continue;
    }
    SpsInfo sps;
    const bool read = readSps(nal + HEVC_NAL_HEADER_BYTES, nalSize - HEVC_NAL_HEADER_BYTES, sps);
    assert(read);
    if (!read) {
      result.refusal = HevcTrimRefusal::PARAMETER_SET;
      return false;
    }
    const auto offset = static_cast<size_t>(nal - data);
    out.insert(out.end(), data + copied, data + offset);
    appendRewrittenSps(nal, nalSize, sps, reader.rewrite(), out);
    copied = offset + nalSize;
  }
  out.insert(out.end(), data + copied, data + size);
  result.trimmed = true;
  return true;
}

}  // namespace pcc
