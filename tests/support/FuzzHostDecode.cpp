/*
 * Plays the host's part of a decode. The sample stream is parsed and listed as groups, each group
 * is copied to its own block and decoded, and its frames are fetched, checked and summed before
 * the next group starts. One outcome collects the totals and odd results of the whole run. Two
 * more functions map a control byte to create flags and a worker count and back; the caller
 * applies these itself, as the decode takes a ready handle.
 */
#include "FuzzHostDecode.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "SampleStream.h"

namespace pcc::test {

namespace {

constexpr uint32_t CONTROL_FLAG_BITS = 0x0F;
constexpr uint32_t CONTROL_LENGTH_PREFIX_BIT = 0x10;
constexpr uint32_t CONTROL_WORKER_SHIFT = 5;
// Two bits hold the count minus 1, so 4 is the largest that fits; a larger limit would spill into
// bit 7.
constexpr int32_t MAX_FUZZ_WORKERS = 4;

// A frame record that a host could not read as documented.
bool contradicts(const BRLX_Frame& frame) {
  if (frame.recordSize != sizeof(BRLX_Frame) || frame.positionStride != 6) {
    return true;
  }
  if (frame.colorStride != 0 && frame.colorStride != 3 && frame.colorStride != 6) {
    return true;
  }
  // A null pointer and stride 0 must come together, because the decode loop tests only the pointer
  // before it reads pointCount * colorStride bytes.
  if ((frame.colors == nullptr) != (frame.colorStride == 0)) {
    return true;
  }
  return frame.pointCount != 0 && frame.positions == nullptr;
}

// Reads each byte, so that a sanitizer build notices a buffer shorter than its record claims.
uint64_t sumBytes(const void* data, size_t size) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  uint64_t sum = 0;
  for (size_t i = 0; i < size; ++i) {
    sum += bytes[i];
  }
  return sum;
}

}  // namespace

FuzzDecodeControl fuzzDecodeControl(uint8_t byte) {
  FuzzDecodeControl control;
  control.createFlags = static_cast<int32_t>(byte & CONTROL_FLAG_BITS);
  if ((byte & CONTROL_LENGTH_PREFIX_BIT) != 0) {
    control.createFlags |= BRLX_NAL_LENGTH_PREFIX;
  }
  // For example, 0x65 gives create flags 0x5, no length prefix and 3 + 1 = 4 workers.
  control.workers = static_cast<int32_t>((byte >> CONTROL_WORKER_SHIFT) & 3u) + 1;
  return control;
}

uint8_t fuzzControlByte(int32_t createFlags, int32_t workers) {
  // Clamping comes before the subtraction below: a count of 0 would otherwise wrap to a huge
  // unsigned value and set the wrong bits.
  const int32_t clamped = workers < 1 ? 1 : workers > MAX_FUZZ_WORKERS ? MAX_FUZZ_WORKERS : workers;
  uint32_t byte = uint32_t(createFlags) & CONTROL_FLAG_BITS;
  if ((createFlags & BRLX_NAL_LENGTH_PREFIX) != 0) {
    byte |= CONTROL_LENGTH_PREFIX_BIT;
  }
  byte |= uint32_t(clamped - 1) << CONTROL_WORKER_SHIFT;
  return static_cast<uint8_t>(byte);
}

FuzzHostOutcome decodeLikeHost(BRLX_Handle handle, const uint8_t* stream, size_t size,
                               const std::function<void(const BRLX_Frame&)>& frameSeen) {
  FuzzHostOutcome outcome;
  brellix_example::SampleStream sample;
  if (!brellix_example::parseSampleStream(std::vector<uint8_t>(stream, stream + size), sample)) {
    return outcome;
  }
  for (const brellix_example::SampleStreamGroup& group : brellix_example::listGroups(sample)) {
    // The input record holds the count in 16 bits and the size in 32, so the casts below would cut
    // larger values short.
    if (group.unitCount > UINT16_MAX || group.size > 0x7FFFFFFFu) {
      break;
    }
    // An exactly sized block per call (at least one byte, so that the pointer
    // is never null for a group of units).
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[group.size > 0 ? group.size : 1]);
    std::copy(sample.units.begin() + static_cast<std::ptrdiff_t>(group.offset),
              sample.units.begin() + static_cast<std::ptrdiff_t>(group.offset + group.size), bytes.get());
    BRLX_Bitstream input{};
    input.unitSizePrecision = static_cast<uint16_t>(sample.unitSizePrecision);
    input.unitCount = static_cast<uint16_t>(group.unitCount);
    input.size = static_cast<uint32_t>(group.size);
    input.data = bytes.get();
    const int32_t result = BRLX_DecodeFrames(handle, &input);
    ++outcome.groups;
    outcome.lastDecodeResult = result;
    if (result != BRLX_OK && result != BRLX_ERROR && result != BRLX_BAD_STREAM) {
      ++outcome.unexpected;
    }
    BRLX_Frame frame;
    int32_t got = BRLX_OK;
    // Frames are fetched after a failed decode call too, until a result other than BRLX_OK.
    while ((got = BRLX_GetFrame(handle, &frame)) == BRLX_OK) {
      ++outcome.frames;
      if (contradicts(frame)) {
        ++outcome.unexpected;
        // The frame stays counted, but its buffers are not read, since its strides and pointers
        // cannot be relied on.
        continue;
      }
      outcome.points += frame.pointCount;
      outcome.byteSum += sumBytes(frame.positions, size_t(frame.pointCount) * frame.positionStride);
      if (frame.colors != nullptr) {
        outcome.byteSum += sumBytes(frame.colors, size_t(frame.pointCount) * frame.colorStride);
      }
      if (frameSeen) {
        frameSeen(frame);
      }
    }
    if (got != BRLX_NO_FRAME) {
      ++outcome.unexpected;
    }
  }
  return outcome;
}

}  // namespace pcc::test
