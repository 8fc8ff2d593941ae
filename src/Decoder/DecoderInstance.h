#pragma once

#include <cstddef>
#include <cstdint>

#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCMessage.h"
#include "Bitstream/V3CUnit.h"
#include "Common/PCCDecodingContext.h"
#include "Common/PCCGroupOfFrames.h"
#include "Common/PCCPointSet.h"
#include "Decoder/PCCDecoder.h"
#include "Decoder/PCCDecoderOptions.h"
#include "brellix.h"

namespace pcc {

// The object behind a library handle: the decoder, the unit parser, the point
// sets of the last decoded group of frames, the decoding context, the options
// built from the create flags, and the frame hand-out state.
//
// Hand-out state: m_framesReady is 0 from the start of every group until that
// group has decoded, so after any failed group nothing is handed out;
// m_nextFrameIndex walks the frames of the last group.
class DecoderInstance {
 public:
  // Worker count until init fixes it.
  static constexpr int32_t DEFAULT_WORKER_THREAD_COUNT = 8;
  // Largest buffer the unit cut takes: it counts bytes in a signed 32-bit value.
  static constexpr uint32_t MAX_BUFFER_SIZE = 0x7FFFFFFFu;

  DecoderInstance() = default;
  // Stops the decoder first, so no worker thread outlives the members. A
  // failure there goes no further: the members are destroyed all the same.
  ~DecoderInstance() {
    try {
      stop();
    } catch (...) {
    }
  }
  DecoderInstance(const DecoderInstance&) = delete;
  DecoderInstance& operator=(const DecoderInstance&) = delete;

  // Stores the create flags, fixes the worker count (0 or less: one per
  // logical processor; at most 32) and starts the decoder with both.
  void init(int32_t createFlags, int32_t workerThreadCount);
  // Keeps the whole flags word; BRLX_NAL_LENGTH_PREFIX sets the three
  // start-code options.
  void setCreateFlags(uint32_t createFlags);

  // Decodes the groups of frames of the buffer: BRLX_OK, BRLX_ERROR (a group
  // failed) or BRLX_BAD_STREAM (the buffer cannot be cut, or a unit cannot be
  // parsed). A null record, a null buffer or an empty one changes nothing and
  // gives BRLX_OK.
  int32_t decodeFrames(const BRLX_Bitstream* bitstream);
  // The group loop with its two steps supplied: parseUnit(context, unit,
  // out unit type) -> bool parses one unit into the context,
  // decodeGroup(context, group of frames) -> int32 decodes a group (0 success).
  template <typename ParseUnit, typename DecodeGroup>
  int32_t decodeFrames(const BRLX_Bitstream* bitstream, ParseUnit&& parseUnit, DecodeGroup&& decodeGroup);

  // Fills the record with the next frame of the last decoded group: BRLX_OK,
  // or BRLX_NO_FRAME when none is left.
  int32_t getFrame(BRLX_Frame& frame);
  // Ends the worker threads, closes the video decoders and frees the videos.
  // Harmless when repeated.
  void stop();

  // Writes every field of the record from the point set; the two alignment
  // gaps of the record are not touched.
  static void fillFrame(const PCCPointSet& pointSet, BRLX_Frame& frame);

  const PCCDecoderOptions& getOptions() const { return m_options; }
  int32_t getWorkerThreadCount() const { return m_workerThreadCount; }
  PCCDecoder& getDecoder() { return m_decoder; }
  PCCGroupOfFrames& getGroupOfFrames() { return m_groupOfFrames; }
  PCCDecodingContext& getContext() { return m_context; }
  uint32_t getNextFrameIndex() const { return m_nextFrameIndex; }
  int32_t getFramesReady() const { return m_framesReady; }

 private:
  PCCDecoder m_decoder;
  PCCBitstreamReader m_reader;
  PCCGroupOfFrames m_groupOfFrames;
  PCCDecodingContext m_context;
  PCCDecoderOptions m_options;
  int32_t m_workerThreadCount = DEFAULT_WORKER_THREAD_COUNT;
  uint32_t m_nextFrameIndex = 0;
  int32_t m_framesReady = 0;
};

template <typename ParseUnit, typename DecodeGroup>
int32_t DecoderInstance::decodeFrames(const BRLX_Bitstream* bitstream, ParseUnit&& parseUnit,
                                      DecodeGroup&& decodeGroup) {
  if (bitstream == nullptr || bitstream->data == nullptr || bitstream->size == 0) {
    return BRLX_OK;
  }
  if (bitstream->size > MAX_BUFFER_SIZE) {
    return BRLX_BAD_STREAM;
  }
  // The list takes the size field's width minus one; a width of 0 wraps to a
  // width no buffer holds, and the cut fails.
  V3CUnitList ssvu(uint32_t(bitstream->unitSizePrecision) - 1u, bitstream->unitCount);
  // Each failure prints one line naming what failed, in both configurations
  // (the parsers' own reasons, where they print one, come before it).
  if (!ssvu.splitSampleStream(bitstream->data, static_cast<int32_t>(bitstream->size))) {
    printStdout("ERROR: the buffer of %u bytes cannot be cut into %u V3C units with %u-byte size fields\n",
                bitstream->size, unsigned(bitstream->unitCount), unsigned(bitstream->unitSizePrecision));
    return BRLX_BAD_STREAM;
  }
  // From here on the frames of the previous call are gone.
  m_framesReady = 0;
  m_nextFrameIndex = 0;
  const size_t unitCount = ssvu.getV3CUnitCount();
  size_t unitIndex = 0;
  while (unitIndex < unitCount) {
    const size_t groupFirstUnit = unitIndex;
    m_framesReady = 0;
    // Reconstruction appends to the point sets: empty them first.
    m_groupOfFrames.clearFrames();
    m_context.clearHighLevelSyntax();
    for (; unitIndex < unitCount; ++unitIndex) {
      V3CUnit& unit = ssvu.getV3CUnit(static_cast<uint32_t>(unitIndex));
      // A further parameter set starts the next group; it is parsed there,
      // after the clear, so the loop always moves on.
      if (unit.getType() == V3C_VPS && !m_context.getVpsList().empty()) {
        break;
      }
      uint32_t v3cUnitType = 0;
      if (!parseUnit(m_context, unit, v3cUnitType)) {
        printStdout("ERROR: V3C unit %zu (type %d, %u bytes) cannot be parsed\n", unitIndex, unit.getType(),
                    unit.getSize());
        return BRLX_BAD_STREAM;
      }
    }
    if (decodeGroup(m_context, m_groupOfFrames) != 0) {
      printStdout("ERROR: the group of frames of V3C units %zu to %zu failed to decode\n", groupFirstUnit,
                  unitIndex - 1);
      return BRLX_ERROR;
    }
    m_framesReady = 1;
  }
  return BRLX_OK;
}

}  // namespace pcc
