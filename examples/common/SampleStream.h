#pragma once

// Reading a V3C sample stream file as the example programs do: one header byte
// whose top three bits give the unit size precision minus one, then V3C
// units, each behind a big-endian size field of that many bytes.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brellix_example {

constexpr uint32_t V3C_UNIT_HEADER_BYTES = 4;
constexpr uint32_t V3C_VPS = 0;
constexpr uint32_t V3C_OVD = 2;
constexpr uint32_t V3C_GVD = 3;
constexpr uint32_t V3C_AVD = 4;

struct SampleStreamUnit {
  size_t offset = 0;  // of its size field, in SampleStream::units
  uint64_t size = 0;  // of the unit, as announced
  uint32_t type = 0;  // first byte >> 3; 0 when the unit has no byte
  bool complete = false;
};

// The units of one group of frames: a V3C parameter set unit and the units up
// to the next one (units before the first parameter set join the first group).
struct SampleStreamGroup {
  size_t firstUnit = 0;
  size_t unitCount = 0;
  size_t offset = 0;  // of the first unit's size field
  size_t size = 0;    // bytes up to the next group
};

struct SampleStream {
  uint32_t unitSizePrecision = 0;
  std::vector<uint8_t> units;  // the bytes after the header byte: what the library takes
  std::vector<SampleStreamUnit> list;
  bool truncated = false;  // the last unit (or its size field) runs past the end, or announces 0 bytes

  // The payload of a complete unit, past its size field.
  const uint8_t* unitBytes(const SampleStreamUnit& unit) const {
    return units.data() + unit.offset + unitSizePrecision;
  }
};

inline uint64_t readBigEndian(const uint8_t* p, uint32_t n) {
  uint64_t value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    value = (value << 8) | p[i];
  }
  return value;
}

// Walks the size fields of a sample stream held in memory (header byte
// first). False when it holds less than a header byte and one byte more.
inline bool parseSampleStream(const std::vector<uint8_t>& bytes, SampleStream& stream) {
  if (bytes.size() < 2) {
    return false;
  }
  stream.unitSizePrecision = (bytes[0] >> 5) + 1u;
  stream.units.assign(bytes.begin() + 1, bytes.end());
  stream.list.clear();
  stream.truncated = false;
  const std::vector<uint8_t>& units = stream.units;
  const uint32_t precision = stream.unitSizePrecision;
  size_t position = 0;
  while (position < units.size()) {
    SampleStreamUnit unit;
    unit.offset = position;
    if (units.size() - position < precision) {
      stream.list.push_back(unit);
      stream.truncated = true;
      break;
    }
    unit.size = readBigEndian(&units[position], precision);
    const size_t first = position + precision;
    unit.complete = unit.size != 0 && unit.size <= units.size() - first;
    if (first < units.size()) {
      unit.type = units[first] >> 3;
    }
    stream.list.push_back(unit);
    if (!unit.complete) {
      stream.truncated = true;
      break;
    }
    position = first + unit.size;
  }
  return true;
}

// Reads the file and walks its size fields. False when the file cannot be
// read or holds less than a header byte and one byte more.
inline bool readSampleStream(const std::string& path, SampleStream& stream) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return false;
  }
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  return parseSampleStream(bytes, stream);
}

inline std::vector<SampleStreamGroup> listGroups(const SampleStream& stream) {
  std::vector<SampleStreamGroup> groups;
  const auto& list = stream.list;
  size_t first = 0;
  while (first < list.size()) {
    size_t end = first + 1;
    while (end < list.size() && !(list[end].type == V3C_VPS && list[end].complete)) {
      ++end;
    }
    SampleStreamGroup group;
    group.firstUnit = first;
    group.unitCount = end - first;
    group.offset = list[first].offset;
    group.size = (end < list.size() ? list[end].offset : stream.units.size()) - group.offset;
    groups.push_back(group);
    first = end;
  }
  return groups;
}

inline bool isVideoUnit(const SampleStreamUnit& unit) {
  return unit.complete && unit.type >= V3C_OVD && unit.type <= V3C_AVD && unit.size > V3C_UNIT_HEADER_BYTES;
}

enum class NalUnitForm { Unknown, StartCodes, LengthPrefixes };

// How the video sub-bitstreams delimit their NAL units: the first whole video
// unit whose payload starts with a start code says start codes, the first that
// starts with a 4-byte length fitting the payload says length prefixes.
// Unknown when no whole video unit tells.
inline NalUnitForm findNalUnitForm(const SampleStream& stream) {
  for (const SampleStreamUnit& unit : stream.list) {
    if (!isVideoUnit(unit) || unit.size < V3C_UNIT_HEADER_BYTES + 4) {
      continue;
    }
    const uint8_t* payload = stream.unitBytes(unit) + V3C_UNIT_HEADER_BYTES;
    const uint64_t payloadSize = unit.size - V3C_UNIT_HEADER_BYTES;
    const bool startCode = (payload[0] == 0 && payload[1] == 0 && payload[2] == 1) ||
                           (payload[0] == 0 && payload[1] == 0 && payload[2] == 0 && payload[3] == 1);
    if (startCode) {
      return NalUnitForm::StartCodes;
    }
    const uint64_t length = readBigEndian(payload, 4);
    if (length >= 2 && length <= payloadSize - 4) {
      return NalUnitForm::LengthPrefixes;
    }
  }
  return NalUnitForm::Unknown;
}

// Whether the video sub-bitstreams carry 4-byte NAL unit length prefixes.
inline bool hasNalLengthPrefixes(const SampleStream& stream) {
  return findNalUnitForm(stream) == NalUnitForm::LengthPrefixes;
}

}  // namespace brellix_example
