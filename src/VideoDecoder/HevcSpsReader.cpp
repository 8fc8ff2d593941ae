#include "VideoDecoder/HevcSpsReader.h"

#include <cstring>

namespace pcc {
namespace {

constexpr size_t NAL_HEADER_BYTES = 2;
// sps_max_sub_layers_minus1 is at most 6; 7 marks the multi-layer form of the
// set, which takes its picture size from the video parameter set.
constexpr uint32_t MULTI_LAYER_SUB_LAYERS_MINUS1 = 7;
// Sub-layer slots of the profile, tier and level syntax.
constexpr uint32_t SUB_LAYER_SLOTS = 8;
// A profile and tier description without the level: profile space (2), tier
// flag (1), profile idc (5), 32 compatibility flags, 4 source flags and 44
// constraint bits. The level idc follows in 8 bits.
constexpr uint32_t PROFILE_BITS = 88;
constexpr uint32_t LEVEL_BITS = 8;
constexpr uint32_t MAX_CHROMA_FORMAT_IDC = 3;
// The longest Exp-Golomb code read: 31 leading zeros give values up to 2^32 - 2.
constexpr uint32_t MAX_LEADING_ZEROS = 31;

// MSB-first reader over the payload of a NAL unit: a 0x03 that follows two
// zero bytes is an emulation prevention byte and is skipped. Past the end it
// yields zero bits and remembers that it overran.
class RbspBitReader {
 public:
  RbspBitReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  uint32_t bit() {
    if (m_bitsLeft == 0 && !loadByte()) {
      m_overrun = true;
      return 0;
    }
    --m_bitsLeft;
    return (m_byte >> m_bitsLeft) & 1u;
  }
  uint32_t bits(uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      value = (value << 1) | bit();
    }
    return value;
  }
  void skip(uint32_t count) {
    for (uint32_t i = 0; i < count && !m_overrun; ++i) {
      bit();
    }
  }
  // ue(v); false for a code longer than MAX_LEADING_ZEROS zeros and past the end.
  bool ue(uint32_t& value) {
    uint32_t zeros = 0;
    while (bit() == 0) {
      if (m_overrun || ++zeros > MAX_LEADING_ZEROS) {
        return false;
      }
    }
    const uint64_t code = (uint64_t(1) << zeros) - 1 + bits(zeros);
    value = static_cast<uint32_t>(code);
    return !m_overrun;
  }
  bool overrun() const { return m_overrun; }

 private:
  bool loadByte() {
    if (m_position < m_size && m_zeros >= 2 && m_data[m_position] == 3) {
      m_zeros = 0;
      ++m_position;
    }
    if (m_position >= m_size) {
      return false;
    }
    m_byte = m_data[m_position++];
    m_zeros = m_byte == 0 ? m_zeros + 1 : 0;
    m_bitsLeft = 8;
    return true;
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_position = 0;
  uint32_t m_zeros = 0;
  uint32_t m_byte = 0;
  uint32_t m_bitsLeft = 0;
  bool m_overrun = false;
};

// profile_tier_level(1, maxSubLayersMinus1): the general profile, tier and
// level, then per sub-layer below the highest the optional profile and level.
void skipProfileTierLevel(RbspBitReader& in, uint32_t maxSubLayersMinus1) {
  in.skip(PROFILE_BITS + LEVEL_BITS);
  bool profilePresent[SUB_LAYER_SLOTS] = {};
  bool levelPresent[SUB_LAYER_SLOTS] = {};
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent[i] = in.bit() != 0;
    levelPresent[i] = in.bit() != 0;
  }
  if (maxSubLayersMinus1 > 0) {
    // reserved_zero_2bits up to eight slots.
    in.skip(2 * (SUB_LAYER_SLOTS - maxSubLayersMinus1));
  }
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    in.skip((profilePresent[i] ? PROFILE_BITS : 0) + (levelPresent[i] ? LEVEL_BITS : 0));
  }
}

// Index of the 0x01 of the first start code 00 00 01 that begins at or after
// from, or size when there is none.
size_t findStartCodeEnd(const uint8_t* data, size_t size, size_t from) {
  size_t i = from + 2;
  while (i < size) {
    const void* one = std::memchr(data + i, 1, size - i);
    if (one == nullptr) {
      return size;
    }
    i = static_cast<size_t>(static_cast<const uint8_t*>(one) - data);
    if (data[i - 1] == 0 && data[i - 2] == 0) {
      return i;
    }
    ++i;
  }
  return size;
}

}  // namespace

uint32_t getHevcNalUnitType(const uint8_t* nal, size_t size) {
  return size >= NAL_HEADER_BYTES ? (nal[0] >> 1) & 0x3Fu : 64;
}

bool readHevcSpsPictureSize(const uint8_t* nal, size_t size, HevcSpsPictureSize& out) {
  if (getHevcNalUnitType(nal, size) != HEVC_NAL_SPS) {
    return false;
  }
  RbspBitReader in(nal + NAL_HEADER_BYTES, size - NAL_HEADER_BYTES);
  in.skip(4);  // sps_video_parameter_set_id
  const uint32_t maxSubLayersMinus1 = in.bits(3);
  in.skip(1);  // sps_temporal_id_nesting_flag
  if (maxSubLayersMinus1 == MULTI_LAYER_SUB_LAYERS_MINUS1) {
    return false;
  }
  skipProfileTierLevel(in, maxSubLayersMinus1);
  uint32_t spsId = 0;
  uint32_t chromaFormatIdc = 0;
  if (!in.ue(spsId) || !in.ue(chromaFormatIdc) || chromaFormatIdc > MAX_CHROMA_FORMAT_IDC) {
    return false;
  }
  const bool separateColourPlanes = chromaFormatIdc == 3 && in.bit() != 0;
  HevcSpsPictureSize picture;
  if (!in.ue(picture.codedWidth) || !in.ue(picture.codedHeight)) {
    return false;
  }
  // Conformance window offsets count chroma samples.
  uint32_t offsets[4] = {};  // left, right, top, bottom
  if (in.bit() != 0) {
    for (uint32_t& offset : offsets) {
      if (!in.ue(offset)) {
        return false;
      }
    }
  }
  if (in.overrun() || picture.codedWidth == 0 || picture.codedHeight == 0) {
    return false;
  }
  const uint32_t chromaArrayType = separateColourPlanes ? 0 : chromaFormatIdc;
  const uint64_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
  const uint64_t subHeight = chromaArrayType == 1 ? 2 : 1;
  const uint64_t cropX = subWidth * (uint64_t(offsets[0]) + offsets[1]);
  const uint64_t cropY = subHeight * (uint64_t(offsets[2]) + offsets[3]);
  if (cropX >= picture.codedWidth || cropY >= picture.codedHeight) {
    return false;
  }
  picture.width = picture.codedWidth - static_cast<uint32_t>(cropX);
  picture.height = picture.codedHeight - static_cast<uint32_t>(cropY);
  out = picture;
  return true;
}

HevcNalUnitScanner::HevcNalUnitScanner(const uint8_t* data, size_t size) : m_data(data), m_size(size) {
  const size_t end = data != nullptr ? findStartCodeEnd(data, size, 0) : size;
  m_next = end < size ? end + 1 : size;
}

bool HevcNalUnitScanner::next(const uint8_t*& nal, size_t& size) {
  if (m_next >= m_size) {
    return false;
  }
  const size_t start = m_next;
  const size_t end = findStartCodeEnd(m_data, m_size, start);
  nal = m_data + start;
  if (end < m_size) {
    size = end - 2 - start;
    m_next = end + 1;
  } else {
    size = m_size - start;
    m_next = m_size;
  }
  return true;
}

}  // namespace pcc
