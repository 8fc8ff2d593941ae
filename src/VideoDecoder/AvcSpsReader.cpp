#include "VideoDecoder/AvcSpsReader.h"

#include "VideoDecoder/HevcRbspBitReader.h"

namespace pcc {
namespace {

constexpr uint32_t MAX_CHROMA_FORMAT_IDC = 3;
// bit_depth_luma_minus8 and bit_depth_chroma_minus8 are at most 6.
constexpr uint32_t MAX_BIT_DEPTH_MINUS8 = 6;
// log2_max_frame_num_minus4 and log2_max_pic_order_cnt_lsb_minus4 are at most 12.
constexpr uint32_t MAX_LOG2_MINUS4 = 12;
constexpr uint32_t MAX_PIC_ORDER_CNT_TYPE = 2;
constexpr uint32_t MAX_REF_FRAMES_IN_POC_CYCLE = 255;
constexpr uint32_t MACROBLOCK_SIZE = 16;
// Scaling lists: six 4x4 lists, then two 8x8 lists (six with 4:4:4 chroma).
constexpr uint32_t SCALING_LISTS_4X4 = 6;
constexpr uint32_t SCALING_LIST_4X4_SIZE = 16;
constexpr uint32_t SCALING_LIST_8X8_SIZE = 64;

// The profiles whose sets carry the chroma format, the bit depths and the
// scaling matrix.
bool hasChromaFormatFields(uint32_t profileIdc) {
  switch (profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135:
      return true;
    default:
      return false;
  }
}

// se(v); false as ue(v) is.
bool se(RbspBitReader& in, int64_t& value) {
  uint32_t code = 0;
  if (!in.ue(code)) {
    return false;
  }
  value = (code & 1u) != 0 ? int64_t((uint64_t(code) + 1) / 2) : -int64_t(code / 2);
  return true;
}

// scaling_list(): the deltas until one makes the next scale 0, which repeats
// the last scale to the end of the list.
bool skipScalingList(RbspBitReader& in, uint32_t size) {
  int64_t lastScale = 8;
  int64_t nextScale = 8;
  for (uint32_t j = 0; j < size && nextScale != 0; ++j) {
    int64_t delta = 0;
    if (!se(in, delta) || delta < -128 || delta > 127) {
      return false;
    }
    nextScale = (lastScale + delta + 256) % 256;
    lastScale = nextScale == 0 ? lastScale : nextScale;
  }
  return true;
}

bool skipScalingMatrix(RbspBitReader& in, uint32_t chromaFormatIdc) {
  const uint32_t lists = chromaFormatIdc != 3 ? 8 : 12;
  for (uint32_t i = 0; i < lists; ++i) {
    if (in.bit() != 0 &&
        !skipScalingList(in, i < SCALING_LISTS_4X4 ? SCALING_LIST_4X4_SIZE : SCALING_LIST_8X8_SIZE)) {
      return false;
    }
  }
  return !in.overrun();
}

// Everything between the bit depths and the picture size that decides
// nothing about it: frame number and order count fields, reference count.
bool skipOrderFields(RbspBitReader& in) {
  uint32_t value = 0;
  uint32_t orderCountType = 0;
  if (!in.ue(value) || value > MAX_LOG2_MINUS4 || !in.ue(orderCountType) ||
      orderCountType > MAX_PIC_ORDER_CNT_TYPE) {
    return false;
  }
  if (orderCountType == 0) {
    if (!in.ue(value) || value > MAX_LOG2_MINUS4) {
      return false;
    }
  } else if (orderCountType == 1) {
    in.skip(1);  // delta_pic_order_always_zero_flag
    int64_t offset = 0;
    uint32_t cycle = 0;
    if (!se(in, offset) || !se(in, offset) || !in.ue(cycle) || cycle > MAX_REF_FRAMES_IN_POC_CYCLE) {
      return false;
    }
    for (uint32_t i = 0; i < cycle; ++i) {
      if (!se(in, offset)) {
        return false;
      }
    }
  }
  // max_num_ref_frames, gaps_in_frame_num_value_allowed_flag.
  if (!in.ue(value)) {
    return false;
  }
  in.skip(1);
  return !in.overrun();
}

}  // namespace

uint32_t getAvcNalUnitType(const uint8_t* nal, size_t size) { return size >= 1 ? nal[0] & 0x1Fu : 32; }

bool readAvcSpsPictureFormat(const uint8_t* nal, size_t size, AvcSpsPictureFormat& out) {
  if (getAvcNalUnitType(nal, size) != AVC_NAL_SPS) {
    return false;
  }
  RbspBitReader in(nal + AVC_NAL_HEADER_BYTES, size - AVC_NAL_HEADER_BYTES);
  AvcSpsPictureFormat read;
  read.profileIdc = in.bits(8);
  in.skip(16);  // constraint flags, level_idc
  if (!in.ue(read.spsId)) {
    return false;
  }
  if (hasChromaFormatFields(read.profileIdc)) {
    uint32_t lumaMinus8 = 0;
    uint32_t chromaMinus8 = 0;
    if (!in.ue(read.chromaFormatIdc) || read.chromaFormatIdc > MAX_CHROMA_FORMAT_IDC) {
      return false;
    }
    read.separateColourPlane = read.chromaFormatIdc == 3 && in.bit() != 0;
    if (!in.ue(lumaMinus8) || !in.ue(chromaMinus8) || lumaMinus8 > MAX_BIT_DEPTH_MINUS8 ||
        chromaMinus8 > MAX_BIT_DEPTH_MINUS8) {
      return false;
    }
    read.bitDepthLuma = 8 + lumaMinus8;
    read.bitDepthChroma = 8 + chromaMinus8;
    in.skip(1);  // qpprime_y_zero_transform_bypass_flag
    if (in.bit() != 0 && !skipScalingMatrix(in, read.chromaFormatIdc)) {
      return false;
    }
  }
  if (!skipOrderFields(in)) {
    return false;
  }
  uint32_t widthInMbsMinus1 = 0;
  uint32_t heightInMapUnitsMinus1 = 0;
  if (!in.ue(widthInMbsMinus1) || !in.ue(heightInMapUnitsMinus1)) {
    return false;
  }
  read.frameMbsOnly = in.bit() != 0;
  if (!read.frameMbsOnly) {
    in.skip(1);  // mb_adaptive_frame_field_flag
  }
  in.skip(1);  // direct_8x8_inference_flag
  uint32_t crop[4] = {};  // left, right, top, bottom
  if (in.bit() != 0) {
    for (uint32_t& offset : crop) {
      if (!in.ue(offset)) {
        return false;
      }
    }
  }
  if (in.overrun()) {
    return false;
  }
  // Field pictures stack two map units in a frame's macroblock column.
  const uint64_t fieldFactor = read.frameMbsOnly ? 1 : 2;
  const uint64_t codedWidth = (uint64_t(widthInMbsMinus1) + 1) * MACROBLOCK_SIZE;
  const uint64_t codedHeight = fieldFactor * (uint64_t(heightInMapUnitsMinus1) + 1) * MACROBLOCK_SIZE;
  if (codedWidth > UINT32_MAX || codedHeight > UINT32_MAX) {
    return false;
  }
  // Cropping offsets count chroma samples (frame rows of both fields).
  const uint32_t chromaArrayType = read.separateColourPlane ? 0 : read.chromaFormatIdc;
  const uint64_t unitX = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
  const uint64_t unitY = (chromaArrayType == 1 ? 2 : 1) * fieldFactor;
  const uint64_t cropX = unitX * (uint64_t(crop[0]) + crop[1]);
  const uint64_t cropY = unitY * (uint64_t(crop[2]) + crop[3]);
  if (cropX >= codedWidth || cropY >= codedHeight) {
    return false;
  }
  read.codedWidth = static_cast<uint32_t>(codedWidth);
  read.codedHeight = static_cast<uint32_t>(codedHeight);
  read.width = static_cast<uint32_t>(codedWidth - cropX);
  read.height = static_cast<uint32_t>(codedHeight - cropY);
  out = read;
  return true;
}

bool readAvcSpsPictureSize(const uint8_t* nal, size_t size, HevcSpsPictureSize& out) {
  AvcSpsPictureFormat format;
  if (!readAvcSpsPictureFormat(nal, size, format)) {
    return false;
  }
  out.codedWidth = format.codedWidth;
  out.codedHeight = format.codedHeight;
  out.width = format.width;
  out.height = format.height;
  return true;
}

}  // namespace pcc
