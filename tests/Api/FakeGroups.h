#pragma once

// The group loop of a decoder instance with its parse and decode steps faked,
// over a buffer of one-byte-type units: what each step saw, and frames whose
// points say which group and frame they come from.

#include <cstdint>
#include <vector>

#include "Bitstream/V3CUnit.h"
#include "Common/PCCDecodingContext.h"
#include "Common/PCCGroupOfFrames.h"
#include "Decoder/DecoderInstance.h"
#include "V3CStreamBuilder.h"
#include "brellix.h"

namespace pcc::test {

// Unit bytes for the fakes: the type in the first byte; a second byte
// FAIL_PARSE makes the fake parse fail.
constexpr uint8_t FAIL_PARSE = 0xEE;
inline std::vector<uint8_t> fakeUnit(uint32_t type, bool failParse = false) {
  std::vector<uint8_t> bytes{static_cast<uint8_t>(type << 3), failParse ? FAIL_PARSE : uint8_t(0)};
  return bytes;
}

struct FakeGroups {
  // Frames the fake decode makes for group g (calls in order), and the group
  // whose decode fails (-1: none).
  std::vector<uint32_t> framesPerGroup;
  int failDecodeOfGroup = -1;
  // What the steps saw.
  std::vector<uint32_t> parsedTypes;
  std::vector<size_t> vpsCountAtDecode;
  uint32_t decodeCalls = 0;

  // Frame f of group g holds f + 1 points at (g, f, point index).
  int32_t decode(PCCDecodingContext& context, PCCGroupOfFrames& frames) {
    const uint32_t group = decodeCalls++;
    vpsCountAtDecode.push_back(context.getVpsList().size());
    const uint32_t count = group < framesPerGroup.size() ? framesPerGroup[group] : 0;
    if (!frames.setNumFrames(count)) {
      return 2;
    }
    for (uint32_t f = 0; f < count; ++f) {
      for (uint32_t p = 0; p <= f; ++p) {
        frames.getFrame(f)->appendPoint(PCCVec3<int16_t>(int16_t(group), int16_t(f), int16_t(p)));
      }
    }
    return static_cast<int>(group) == failDecodeOfGroup ? 1 : 0;
  }

  bool parse(PCCDecodingContext& context, V3CUnit& unit, uint32_t& type) {
    PCCBitstream& bits = unit.resetBitstream();
    const uint8_t* bytes = bits.getCurrentData();
    type = static_cast<uint32_t>(unit.getType());
    parsedTypes.push_back(type);
    if (unit.getSize() > 1 && bytes[1] == FAIL_PARSE) {
      return false;
    }
    if (type == V3C_VPS) {
      context.addVps();
    }
    return true;
  }

  int32_t run(DecoderInstance& instance, const BRLX_Bitstream* bitstream) {
    return instance.decodeFrames(
        bitstream, [this](PCCDecodingContext& c, V3CUnit& u, uint32_t& t) { return parse(c, u, t); },
        [this](PCCDecodingContext& c, PCCGroupOfFrames& g) { return decode(c, g); });
  }
};

// A record over the builder's bytes, with the builder's precision and count
// unless given.
inline BRLX_Bitstream recordOf(V3CStreamBuilder& builder, std::vector<uint8_t>& bytes, int unitCount = -1) {
  bytes = builder.bytes();
  BRLX_Bitstream record{};
  record.unitSizePrecision = static_cast<uint16_t>(builder.getPrecision());
  record.unitCount = static_cast<uint16_t>(unitCount < 0 ? builder.getUnitCount() : uint32_t(unitCount));
  record.size = static_cast<uint32_t>(bytes.size());
  record.data = bytes.data();
  return record;
}

}  // namespace pcc::test
