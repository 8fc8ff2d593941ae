/*
 * Joins the library's C records to the decoder: init turns the flags and the worker count into a
 * running decoder, decodeFrames plugs the real parser and decoder into the header's group loop,
 * and getFrame hands out the resulting point sets in order. A filled record points into the point
 * set's own storage, so its pointers hold only until that set is changed or cleared, as decoding
 * another group does.
 */
#include "Decoder/DecoderInstance.h"

#include <type_traits>

namespace pcc {

// The record hands out the position array as it lies: three int16 a point.
static_assert(sizeof(PCCVec3<int16_t>) == 3 * sizeof(int16_t) && std::is_standard_layout_v<PCCVec3<int16_t>>);

namespace {

constexpr uint32_t POSITION_STRIDE = 3 * sizeof(int16_t);

}  // namespace

void DecoderInstance::init(int32_t createFlags, int32_t workerThreadCount) {
  // The flags are stored first because the decoder is started with the options they set.
  setCreateFlags(static_cast<uint32_t>(createFlags));
  m_workerThreadCount = static_cast<int32_t>(pcc::getWorkerThreadCount(workerThreadCount));
  m_decoder.init(m_options, static_cast<uint32_t>(m_workerThreadCount));
}

void DecoderInstance::setCreateFlags(uint32_t createFlags) {
  m_options.m_createFlags = createFlags;
  const bool lengthPrefixes = (createFlags & BRLX_NAL_LENGTH_PREFIX) != 0;
  m_options.m_convertOccupancyToStartCodes = lengthPrefixes;
  m_options.m_convertGeometryToStartCodes = lengthPrefixes;
  m_options.m_convertAttributeToStartCodes = lengthPrefixes;
}

int32_t DecoderInstance::decodeFrames(const BRLX_Bitstream* bitstream) {
  return decodeFrames(
      bitstream,
      [this](PCCDecodingContext& context, V3CUnit& unit, uint32_t& v3cUnitType) {
        return m_reader.decodeV3CUnit(context, unit, v3cUnitType);
      },
      [this](PCCDecodingContext& context, PCCGroupOfFrames& frames) { return m_decoder.decode(context, frames); });
}

int32_t DecoderInstance::getFrame(BRLX_Frame& frame) {
  if (m_framesReady == 0 || m_groupOfFrames.getNumFrames() == 0 ||
      m_nextFrameIndex >= m_groupOfFrames.getNumFrames()) {
    return BRLX_NO_FRAME;
  }
  // The index moves on only after the record is filled, so successive calls walk the group once.
  fillFrame(*m_groupOfFrames.getFrame(m_nextFrameIndex), frame);
  ++m_nextFrameIndex;
  return BRLX_OK;
}

void DecoderInstance::stop() {
  // The workers end before the videos are released, so none is running while that storage goes
  // away.
  m_decoder.stop();
  m_context.releaseVideos();
}

void DecoderInstance::fillFrame(const PCCPointSet& pointSet, BRLX_Frame& frame) {
  const uint8_t* colors = pointSet.getColorBuffer();
  const uint32_t colorBitDepth = pointSet.getColorBitDepth();
  frame.recordSize = sizeof(BRLX_Frame);
  frame.reserved0 = 0;
  frame.pointCount = static_cast<uint32_t>(pointSet.getPointCount());
  frame.positions = reinterpret_cast<const int16_t*>(pointSet.getPositions().data());
  frame.colors = colors;
  frame.positionStride = POSITION_STRIDE;
  // Three channels take 3 bytes a point up to 8 bits and 6 above, so 10-bit colours use 6.
  frame.colorStride = colors == nullptr ? 0 : (colorBitDepth <= 8 ? 3 : 6);
  frame.geometryBitDepth = pointSet.getGeometryBitDepth();
  frame.colorBitDepth = colorBitDepth;
  for (uint32_t& word : frame.reservedWords) {
    word = 0;
  }
  for (void*& pointer : frame.reservedPointers) {
    pointer = nullptr;
  }
  frame.fixedWords[0] = 1;
  frame.fixedWords[1] = 1;
  frame.fixedWords[2] = 1;
  frame.fixedWords[3] = 2;
}

}  // namespace pcc
