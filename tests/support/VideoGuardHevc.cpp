#include "VideoGuardHevc.h"

#include <cstddef>
#include <stdexcept>
#include <utility>

#include "BitWriter.h"
#include "HevcFixtureEncoder.h"

namespace pcc::test {
namespace {

constexpr uint32_t SPS_NAL_TYPE = 33;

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

// The SPS payload (after the NAL unit header) with another picture size and window.
std::vector<uint8_t> rewrittenSpsPayload(const uint8_t* payload, size_t size, uint32_t width, uint32_t height,
                                         const uint32_t* window) {
  const RbspBits bits(withoutEmulationPrevention(payload, size));
  size_t position = 4;  // sps_video_parameter_set_id
  if (bits.read(position, 3) != 0) {
    throw std::runtime_error("only sets of one temporal layer are rewritten");
  }
  position += 1 + 96;  // temporal id nesting, general profile, tier and level
  bits.ue(position);   // sps_seq_parameter_set_id
  if (bits.ue(position) == 3) {
    ++position;  // separate_colour_plane_flag
  }
  const size_t sizeStart = position;
  bits.ue(position);
  bits.ue(position);
  if (bits.bit(position++) != 0) {
    for (int i = 0; i < 4; ++i) {
      bits.ue(position);
    }
  }
  const size_t sizeEnd = position;
  const size_t stop = bits.stopBit();

  BitWriter w;
  for (size_t p = 0; p < sizeStart; ++p) {
    w.u(bits.bit(p), 1);
  }
  w.ue(width).ue(height).flag(window != nullptr);
  for (int i = 0; window != nullptr && i < 4; ++i) {
    w.ue(window[i]);
  }
  for (size_t p = sizeEnd; p < stop; ++p) {
    w.u(bits.bit(p), 1);
  }
  w.rbspTrailingBits();
  return withEmulationPrevention(w.data());
}

}  // namespace

std::vector<uint8_t> withEmulationPrevention(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  uint32_t zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

std::vector<uint8_t> hevcSpsNalUnit(const HevcSpsFields& f) {
  BitWriter header;
  writeNalHeader(header, f.forbiddenZeroBit, SPS_NAL_TYPE, f.layerId);
  BitWriter w;
  w.u(0, 4).u(f.maxSubLayersMinus1, 3).u(1, 1);
  writeProfile(w, f);
  w.u(f.levelIdc, 8);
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
  // 8-bit samples, 8-bit order count lsb, one sub-layer ordering entry.
  w.ue(0).ue(0).ue(4).flag(true).ue(4).ue(0).ue(0);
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

size_t rewriteHevcSpsPictureSize(std::vector<uint8_t>& stream, uint32_t width, uint32_t height,
                                 const uint32_t* window) {
  const std::vector<size_t> starts = nalUnitStarts(stream);
  std::vector<uint8_t> out(stream.begin(), stream.begin() + std::ptrdiff_t(starts.empty() ? stream.size() : starts[0]));
  size_t rewritten = 0;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t start = starts[n];
    // Up to the next start code's 00 00 01 (a zero byte before it stays with this unit).
    const size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : stream.size();
    const bool sps = end - start > 2 && ((stream[start] >> 1) & 0x3F) == SPS_NAL_TYPE;
    if (sps) {
      // Zero bytes after the stop bit (the first byte of a four-byte start
      // code) stay as they were.
      size_t zeros = 0;
      while (end - zeros > start + 2 && stream[end - zeros - 1] == 0) {
        ++zeros;
      }
      out.insert(out.end(), stream.begin() + std::ptrdiff_t(start), stream.begin() + std::ptrdiff_t(start + 2));
      const std::vector<uint8_t> payload =
          rewrittenSpsPayload(&stream[start + 2], end - start - 2, width, height, window);
      out.insert(out.end(), payload.begin(), payload.end());
      out.insert(out.end(), zeros, 0);
      ++rewritten;
    } else {
      out.insert(out.end(), stream.begin() + std::ptrdiff_t(start), stream.begin() + std::ptrdiff_t(end));
    }
    if (n + 1 < starts.size()) {
      out.insert(out.end(), {0, 0, 1});
    }
  }
  stream = std::move(out);
  return rewritten;
}

}  // namespace pcc::test
