#pragma once

// A V3C sample stream taken apart into its parts, so that the whole-decode fuzz
// mutator and the whole-decode mutation test can change one part (a parameter
// set, one atlas NAL unit, a unit header) and put the stream back together
// with size fields that fit, keeping the video sub-bitstreams intact.
//
// The stream is a sample stream file: the header byte (unit size precision
// minus 1 in its top three bits), then units behind big-endian size fields.
// An atlas unit's payload is taken apart further when it is a NAL sample
// stream whose size fields walk exactly to its end. Bytes that do not make a
// whole unit stay as they are, at the end.
//
// Depends on nothing but the standard library: the fuzz targets compile it
// alone.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcc::test {

// V3C unit types (vuh_unit_type) the layout tells apart.
constexpr uint32_t FUZZ_UNIT_VPS = 0;
constexpr uint32_t FUZZ_UNIT_ATLAS = 1;
constexpr uint32_t FUZZ_UNIT_OCCUPANCY = 2;
constexpr uint32_t FUZZ_UNIT_GEOMETRY = 3;
constexpr uint32_t FUZZ_UNIT_ATTRIBUTE = 4;
constexpr size_t FUZZ_UNIT_HEADER_BYTES = 4;
constexpr size_t FUZZ_NAL_HEADER_BYTES = 2;

// What a byte range of a put-together stream holds.
enum class FuzzRegionKind : uint8_t {
  SAMPLE_STREAM_HEADER,
  UNIT_SIZE,
  UNIT_HEADER,
  PARAMETER_SET,  // the payload of a V3C parameter set unit
  NAL_STREAM_HEADER,
  NAL_SIZE,
  ATLAS_PARAMETER_SET,  // an ASPS, AFPS or AAPS NAL unit
  ATLAS_TILE_LAYER,
  ATLAS_SEI,
  ATLAS_OTHER,  // other NAL units, and atlas payloads that are no NAL sample stream
  VIDEO,        // the payload of a video unit
  OTHER,        // payloads of other unit types, and the bytes after the last whole unit
};

struct FuzzRegion {
  FuzzRegionKind kind;
  size_t offset;
  size_t size;

  bool operator==(const FuzzRegion&) const = default;
};

// One NAL unit of an atlas unit: its 2-byte header and its payload.
struct FuzzNalUnit {
  std::vector<uint8_t> bytes;

  // nal_unit_type; 0 for a unit shorter than its header byte.
  uint32_t type() const { return bytes.empty() ? 0 : (bytes[0] >> 1) & 63u; }
};

struct FuzzUnit {
  // The unit header (4 bytes, fewer for a shorter unit).
  std::vector<uint8_t> header;
  // The bytes after the header, unless the unit is a taken-apart atlas unit.
  std::vector<uint8_t> payload;
  // Atlas units whose payload is a NAL sample stream: its header byte (NAL
  // size precision minus 1 in the top three bits) and its NAL units.
  bool nalStream = false;
  uint8_t nalStreamHeader = 0;
  std::vector<FuzzNalUnit> nalUnits;

  // vuh_unit_type; 31 for a unit without a byte.
  uint32_t type() const { return header.empty() ? 31u : header[0] >> 3u; }
  bool isVideo() const {
    return type() == FUZZ_UNIT_OCCUPANCY || type() == FUZZ_UNIT_GEOMETRY || type() == FUZZ_UNIT_ATTRIBUTE;
  }
};

class FuzzStreamLayout {
 public:
  // Takes the sample stream apart. False when it holds no header byte.
  bool parse(const uint8_t* data, size_t size);

  // The sample stream put back together: every size field the size of what
  // it now announces. A unit or NAL unit too large for its precision raises
  // that precision. The regions of the result, when asked for, in order.
  std::vector<uint8_t> bytes(std::vector<FuzzRegion>* regions = nullptr) const;

  // Unit size precision in bytes, 1 to 8.
  uint32_t precision() const { return (m_headerByte >> 5) + 1u; }

  uint8_t m_headerByte = 0;
  std::vector<FuzzUnit> m_units;
  // Bytes after the last whole unit: a truncated unit or size field.
  std::vector<uint8_t> m_tail;
};

// The region kind of an atlas NAL unit of the type.
FuzzRegionKind fuzzNalRegionKind(uint32_t nalUnitType);

}  // namespace pcc::test
