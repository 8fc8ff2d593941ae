/*
 * Writes HEVC sequence parameter sets from given fields, and reads or edits the ones inside an
 * Annex B byte stream. Every edit takes the same path: forEachSps() finds the sets and strips
 * emulation prevention, spsLayout() walks the bits to locate the fields, and splicedPayload()
 * swaps one span of bits and escapes the result again. Positions in a layout are RBSP bits counted
 * after the NAL unit header, so they fit only the bits they were read from. Sets that end early or
 * use the multi-layer form raise std::runtime_error.
 */
#include "VideoGuardHevc.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <stdexcept>
#include <utility>

#include "BitWriter.h"
#include "HevcFixtureEncoder.h"

namespace pcc::test {
namespace {

constexpr uint32_t SPS_NAL_TYPE = 33;

// The closing 1 is the temporal id plus one. It keeps the second header byte from being zero, so
// no run of zeros reaches from the header into the payload, and escaping the payload alone is
// enough.
void writeNalHeader(BitWriter& w, uint32_t forbiddenZeroBit, uint32_t type, uint32_t layerId) {
  w.u(forbiddenZeroBit, 1).u(type, 6).u(layerId, 6).u(1, 3);
}

// A profile and tier description without the level (88 bits): profile space
// 0, main tier, the profile idc, its compatibility flags, progressive frames
// only and no constraint.
void writeProfile(BitWriter& w, const HevcSpsFields& f) {
  w.u(0, 2).u(0, 1).u(f.profileIdc, 5).u(f.compatibilityFlags, 32);
  w.u(0b1001, 4).u(0, 43).u(0, 1);
}

// The bits of an RBSP, read MSB first.
class RbspBits {
 public:
  explicit RbspBits(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
  size_t size() const { return m_bytes.size() * 8; }
  uint32_t bit(size_t position) const {
    // Every read ends up here, so a truncated set throws instead of reading beyond the buffer.
    if (position >= size()) {
      throw std::runtime_error("sequence parameter set ends early");
    }
    return (m_bytes[position / 8] >> (7 - position % 8)) & 1u;
  }
  uint32_t read(size_t& position, uint32_t count) const {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
      value = (value << 1) | bit(position++);
    }
    return value;
  }
  // Exp-Golomb code: the loop counts leading zeros and also consumes the 1 that ends them, then as
  // many bits follow as there were zeros. For 00101 that is two zeros, then 01, giving 4 - 1 + 1 =
  // 4.
  uint64_t ue(size_t& position) const {
    uint32_t zeros = 0;
    while (bit(position++) == 0) {
      ++zeros;
    }
    return (uint64_t(1) << zeros) - 1 + read(position, zeros);
  }
  // Position of the RBSP stop bit: the last bit set.
  size_t stopBit() const {
    for (size_t p = size(); p-- > 0;) {
      if (bit(p) != 0) {
        return p;
      }
    }
    throw std::runtime_error("sequence parameter set without a stop bit");
  }

 private:
  std::vector<uint8_t> m_bytes;
};

// Drops each 03 that follows two zero bytes, so 00 00 03 01 becomes 00 00 01. The zero count
// restarts after a dropped byte, as it does in withEmulationPrevention(), which this reverses.
std::vector<uint8_t> withoutEmulationPrevention(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rbsp;
  uint32_t zeros = 0;
  for (size_t i = 0; i < size; ++i) {
    if (zeros >= 2 && data[i] == 3) {
      zeros = 0;
      continue;
    }
    rbsp.push_back(data[i]);
    zeros = data[i] == 0 ? zeros + 1 : 0;
  }
  return rbsp;
}

// Where the fields of a sequence parameter set lie, in RBSP bits, and its
// sub-layer ordering info.
struct SpsLayout {
  size_t sizeStart = 0;  // pic_width_in_luma_samples
  size_t sizeEnd = 0;    // after the conformance window
  // The ordering entries of each coded sub-layer: where each field starts,
  // and where the entries end.
  std::vector<size_t> bufferingStart;
  std::vector<size_t> reorderStart;
  std::vector<size_t> latencyStart;
  size_t orderingEnd = 0;
  HevcSpsOrdering ordering;
  // A splice copies bits only up to here; the stop bit and the alignment after it are written
  // anew, since the length may have changed.
  size_t stopBit = 0;
};

// Fields have to be walked in coding order, because each Exp-Golomb code must be read to know
// where the next field starts. Values that no caller needs are read just to move the position.
SpsLayout spsLayout(const RbspBits& bits) {
  SpsLayout layout;
  size_t position = 4;  // sps_video_parameter_set_id
  const uint32_t maxSubLayersMinus1 = bits.read(position, 3);
  if (maxSubLayersMinus1 == 7) {
    throw std::runtime_error("the multi-layer form of the set is not read");
  }
  layout.ordering.maxSubLayersMinus1 = maxSubLayersMinus1;
  // One bit of nesting flag, 88 bits of profile and tier, 8 bits of level: the position goes from
  // 7 to 104.
  position += 1 + 96;  // temporal id nesting, general profile, tier and level
  // The presence flags of all sub-layers come before the first sub-layer's data, so they are kept
  // until the sizes are added up below.
  std::vector<bool> profilePresent;
  std::vector<bool> levelPresent;
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    profilePresent.push_back(bits.bit(position++) != 0);
    levelPresent.push_back(bits.bit(position++) != 0);
  }
  if (maxSubLayersMinus1 > 0) {
    // Padding fills the flag pairs up to eight: with two sub-layers flagged, 4 bits of flags and
    // 12 of padding make 16.
    position += 2 * (8 - maxSubLayersMinus1);
  }
  for (uint32_t i = 0; i < maxSubLayersMinus1; ++i) {
    position += (profilePresent[i] ? 88 : 0) + (levelPresent[i] ? 8 : 0);
  }
  bits.ue(position);  // sps_seq_parameter_set_id
  if (bits.ue(position) == 3) {
    ++position;  // separate_colour_plane_flag
  }
  layout.sizeStart = position;
  bits.ue(position);
  bits.ue(position);
  if (bits.bit(position++) != 0) {
    for (int i = 0; i < 4; ++i) {
      bits.ue(position);
    }
  }
  layout.sizeEnd = position;
  for (int i = 0; i < 3; ++i) {
    bits.ue(position);  // bit depths, log2_max_pic_order_cnt_lsb_minus4
  }
  layout.ordering.subLayerOrderingInfoPresent = bits.bit(position++) != 0;
  // Without the flag a single entry is coded, the one for the highest sub-layer. Either way the
  // loop runs at least once, so bufferingStart[0] exists for the callers.
  const uint32_t first = layout.ordering.subLayerOrderingInfoPresent ? 0 : maxSubLayersMinus1;
  for (uint32_t i = first; i <= maxSubLayersMinus1; ++i) {
    layout.bufferingStart.push_back(position);
    layout.ordering.maxDecPicBufferingMinus1.push_back(bits.ue(position));
    layout.reorderStart.push_back(position);
    layout.ordering.maxNumReorderPics.push_back(bits.ue(position));
    layout.latencyStart.push_back(position);
    layout.ordering.maxLatencyIncreasePlus1.push_back(bits.ue(position));
  }
  layout.orderingEnd = position;
  layout.stopBit = bits.stopBit();
  return layout;
}

// The payload with the bits from `from` up to `to` replaced by what `middle`
// writes, every other bit up to the stop bit kept, then the trailing bits and
// emulation prevention.
std::vector<uint8_t> splicedPayload(const RbspBits& bits, size_t from, size_t to, size_t stopBit,
                                    const std::function<void(BitWriter&)>& middle) {
  // Copying goes bit by bit because a new value can have another code length and shift all that
  // follows. A width of 1920 takes 21 bits and 640 takes 19, so the tail moves by two bits and
  // loses its byte alignment.
  BitWriter w;
  for (size_t p = 0; p < from; ++p) {
    w.u(bits.bit(p), 1);
  }
  middle(w);
  for (size_t p = to; p < stopBit; ++p) {
    w.u(bits.bit(p), 1);
  }
  w.rbspTrailingBits();
  return withEmulationPrevention(w.data());
}

// Calls visit with the RBSP bits of every sequence parameter set of the
// stream, in stream order; with a result, that payload (after the NAL unit
// header) replaces the set's. The number of sets.
size_t forEachSps(std::vector<uint8_t>& stream, const std::function<std::vector<uint8_t>(const RbspBits&)>& visit) {
  const std::vector<size_t> starts = nalUnitStarts(stream);
  // Whatever precedes the first NAL unit is kept, its start code included. A stream without start
  // codes is copied whole and gives 0 sets.
  std::vector<uint8_t> out(stream.begin(), stream.begin() + std::ptrdiff_t(starts.empty() ? stream.size() : starts[0]));
  size_t sets = 0;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t start = starts[n];
    // Up to the next start code's 00 00 01 (a zero byte before it stays with this unit).
    const size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
    // The type is the six bits below the top bit of the first header byte: 0x42 gives 33. Units
    // without a byte beyond the header are passed through.
    const bool sps = end - start > 2 && ((stream[start] >> 1) & 0x3F) == SPS_NAL_TYPE;
    std::vector<uint8_t> payload;
    if (sps) {
      ++sets;
      payload = visit(RbspBits(withoutEmulationPrevention(&stream[start + 2], end - start - 2)));
    }
    // An empty result means the set is left as it was, which lets a visitor only read.
    if (!payload.empty()) {
      // Zero bytes after the stop bit (the first byte of a four-byte start
      // code) stay as they were.
      size_t zeros = 0;
      while (end - zeros > start + 2 && stream[end - zeros - 1] == 0) {
        ++zeros;
      }
      out.insert(out.end(), stream.begin() + std::ptrdiff_t(start), stream.begin() + std::ptrdiff_t(start + 2));
      out.insert(out.end(), payload.begin(), payload.end());
      out.insert(out.end(), zeros, 0);
    } else {
      out.insert(out.end(), stream.begin() + std::ptrdiff_t(start), stream.begin() + std::ptrdiff_t(end));
    }
    if (n + 1 < starts.size()) {
      // The unit's end was set before these three bytes, so they are put back here.
      out.insert(out.end(), {0, 0, 1});
    }
  }
  // The stream is replaced only after the last unit, so it stays unchanged if a visitor throws.
  stream = std::move(out);
  return sets;
}

}  // namespace

std::vector<uint8_t> withEmulationPrevention(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  uint32_t zeros = 0;
  for (uint8_t b : rbsp) {
    // After two zeros, a byte of 0 to 3 could look like a start code or an escape, so a 03 goes
    // before it: 00 00 00 becomes 00 00 03 00. The last zero then counts as the first of a new
    // run.
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Field order and conditions mirror what spsLayout() reads, so a change to one needs the same
// change in the other.
std::vector<uint8_t> hevcSpsNalUnit(const HevcSpsFields& f) {
  BitWriter header;
  writeNalHeader(header, f.forbiddenZeroBit, SPS_NAL_TYPE, f.layerId);
  BitWriter w;
  w.u(0, 4).u(f.maxSubLayersMinus1, 3).u(1, 1);
  writeProfile(w, f);
  w.u(f.levelIdc, 8);
  // Flag lists may be shorter than the number of sub-layers; missing flags count as unset.
  const auto present = [](const std::vector<bool>& flags, size_t i) { return i < flags.size() && flags[i]; };
  for (uint32_t i = 0; i < f.maxSubLayersMinus1; ++i) {
    w.flag(present(f.subLayerProfilePresent, i)).flag(present(f.subLayerLevelPresent, i));
  }
  if (f.maxSubLayersMinus1 > 0) {
    for (uint32_t i = f.maxSubLayersMinus1; i < 8; ++i) {
      w.u(0, 2);
    }
  }
  for (uint32_t i = 0; i < f.maxSubLayersMinus1; ++i) {
    if (present(f.subLayerProfilePresent, i)) {
      writeProfile(w, f);
    }
    if (present(f.subLayerLevelPresent, i)) {
      w.u(f.levelIdc, 8);
    }
  }
  w.ue(f.spsId).ue(f.chromaFormatIdc);
  if (f.chromaFormatIdc == 3) {
    w.flag(f.separateColourPlane);
  }
  w.ue(f.width).ue(f.height).flag(f.conformanceWindow);
  if (f.conformanceWindow) {
    for (uint64_t offset : f.windowOffsets) {
      w.ue(offset);
    }
  }
  w.ue(f.bitDepthLumaMinus8).ue(f.bitDepthChromaMinus8).ue(f.log2MaxPocLsbMinus4);
  w.flag(f.subLayerOrderingInfoPresent);
  // The last value repeats for further sub-layers: {4, 5} over three entries gives 4, 5, 5. An
  // empty list gives 0.
  const auto entry = [](const std::vector<uint64_t>& values, size_t i) {
    return values.empty() ? 0 : values[std::min(i, values.size() - 1)];
  };
  const size_t coded = f.subLayerOrderingInfoPresent ? size_t(f.maxSubLayersMinus1) + 1 : 1;
  for (size_t i = 0; i < coded; ++i) {
    w.ue(entry(f.maxDecPicBufferingMinus1, i)).ue(entry(f.maxNumReorderPics, i));
    w.ue(entry(f.maxLatencyIncreasePlus1, i));
  }
  w.bits(f.restBits);
  w.rbspTrailingBits();
  std::vector<uint8_t> nal = header.take();
  const std::vector<uint8_t> payload = withEmulationPrevention(w.data());
  nal.insert(nal.end(), payload.begin(), payload.end());
  return nal;
}

std::vector<uint8_t> withStartCode(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> out{0, 0, 0, 1};
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

// A null window clears the conformance flag and removes any offsets the set had. Otherwise window
// must point to four values, which are written unscaled.
size_t rewriteHevcSpsPictureSize(std::vector<uint8_t>& stream, uint32_t width, uint32_t height,
                                 const uint32_t* window) {
  return forEachSps(stream, [&](const RbspBits& bits) {
    const SpsLayout layout = spsLayout(bits);
    return splicedPayload(bits, layout.sizeStart, layout.sizeEnd, layout.stopBit, [&](BitWriter& w) {
      w.ue(width).ue(height).flag(window != nullptr);
      for (int i = 0; window != nullptr && i < 4; ++i) {
        w.ue(window[i]);
      }
    });
  });
}

// Values already above the request stay. Buffering is lifted along with reordering, since HEVC
// does not allow more reordered pictures than max_dec_pic_buffering_minus1: buffering 4 and
// reorder 2 raised to 5 become 5 and 5, raised to 3 they become 4 and 3.
size_t raiseHevcSpsReorder(std::vector<uint8_t>& stream, uint32_t reorder) {
  return forEachSps(stream, [&](const RbspBits& bits) {
    const SpsLayout layout = spsLayout(bits);
    const HevcSpsOrdering& ordering = layout.ordering;
    return splicedPayload(bits, layout.bufferingStart[0], layout.orderingEnd, layout.stopBit, [&](BitWriter& w) {
      for (size_t i = 0; i < ordering.maxNumReorderPics.size(); ++i) {
        const uint64_t raised = std::max<uint64_t>(ordering.maxNumReorderPics[i], reorder);
        w.ue(std::max(ordering.maxDecPicBufferingMinus1[i], raised)).ue(raised);
        w.ue(ordering.maxLatencyIncreasePlus1[i]);
      }
    });
  });
}

// Only the reorder count is capped. Buffering can stay, as a smaller count cannot break the limit
// it sets. The presence flag lies before the replaced span, so as many entries must be written as
// were read.
size_t lowerHevcSpsReorder(std::vector<uint8_t>& stream, uint32_t reorder) {
  return forEachSps(stream, [&](const RbspBits& bits) {
    const SpsLayout layout = spsLayout(bits);
    const HevcSpsOrdering& ordering = layout.ordering;
    return splicedPayload(bits, layout.bufferingStart[0], layout.orderingEnd, layout.stopBit, [&](BitWriter& w) {
      for (size_t i = 0; i < ordering.maxNumReorderPics.size(); ++i) {
        w.ue(ordering.maxDecPicBufferingMinus1[i]).ue(std::min<uint64_t>(ordering.maxNumReorderPics[i], reorder));
        w.ue(ordering.maxLatencyIncreasePlus1[i]);
      }
    });
  });
}

std::vector<HevcSpsOrdering> readHevcSpsOrdering(const std::vector<uint8_t>& stream) {
  std::vector<HevcSpsOrdering> sets;
  // forEachSps() rebuilds the stream it is given, so it works on a copy.
  std::vector<uint8_t> copy = stream;
  forEachSps(copy, [&](const RbspBits& bits) {
    sets.push_back(spsLayout(bits).ordering);
    return std::vector<uint8_t>();
  });
  return sets;
}

}  // namespace pcc::test
