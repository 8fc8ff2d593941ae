#include "VideoDecoder/HevcSpsReader.h"

#include <cstring>

#include "VideoDecoder/HevcRbspBitReader.h"

namespace pcc {
namespace {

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
  return size >= HEVC_NAL_HEADER_BYTES ? (nal[0] >> 1) & 0x3Fu : 64;
}

bool readHevcSpsHead(RbspBitReader& in, HevcSpsHead& head) {
  in.skip(4);  // sps_video_parameter_set_id
  const uint32_t maxSubLayersMinus1 = in.bits(3);
  in.skip(1);  // sps_temporal_id_nesting_flag
  if (maxSubLayersMinus1 == MULTI_LAYER_SUB_LAYERS_MINUS1) {
    return false;
  }
  skipProfileTierLevel(in, maxSubLayersMinus1);
  HevcSpsHead read;
  read.maxSubLayersMinus1 = maxSubLayersMinus1;
  if (!in.ue(read.spsId) || !in.ue(read.chromaFormatIdc) || read.chromaFormatIdc > MAX_CHROMA_FORMAT_IDC) {
    return false;
  }
  read.separateColourPlane = read.chromaFormatIdc == 3 && in.bit() != 0;
  if (!in.ue(read.codedWidth) || !in.ue(read.codedHeight)) {
    return false;
  }
  if (in.bit() != 0) {
    for (uint32_t& offset : read.windowOffsets) {
      if (!in.ue(offset)) {
        return false;
      }
    }
  }
  if (in.overrun()) {
    return false;
  }
  head = read;
  return true;
}

bool readHevcSpsPictureSize(const uint8_t* nal, size_t size, HevcSpsPictureSize& out) {
  if (getHevcNalUnitType(nal, size) != HEVC_NAL_SPS) {
    return false;
  }
  RbspBitReader in(nal + HEVC_NAL_HEADER_BYTES, size - HEVC_NAL_HEADER_BYTES);
  HevcSpsHead head;
  if (!readHevcSpsHead(in, head) || head.codedWidth == 0 || head.codedHeight == 0) {
    return false;
  }
  // Conformance window offsets count chroma samples.
  const uint32_t* offsets = head.windowOffsets;
  const uint32_t chromaArrayType = head.separateColourPlane ? 0 : head.chromaFormatIdc;
  const uint64_t subWidth = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
  const uint64_t subHeight = chromaArrayType == 1 ? 2 : 1;
  const uint64_t cropX = subWidth * (uint64_t(offsets[0]) + offsets[1]);
  const uint64_t cropY = subHeight * (uint64_t(offsets[2]) + offsets[3]);
  if (cropX >= head.codedWidth || cropY >= head.codedHeight) {
    return false;
  }
  HevcSpsPictureSize picture;
  picture.codedWidth = head.codedWidth;
  picture.codedHeight = head.codedHeight;
  picture.width = head.codedWidth - static_cast<uint32_t>(cropX);
  picture.height = head.codedHeight - static_cast<uint32_t>(cropY);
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
