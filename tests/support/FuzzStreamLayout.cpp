/*
 * Cuts a sample stream into units, and atlas units further into NAL units, then writes it back
 * with size fields computed from the current contents. Parsing fills the header byte, the units
 * and the tail; a caller may edit these before asking for the bytes, which leaves them unchanged.
 * A non-empty stream that nobody edits comes back byte for byte, because declared precisions and
 * the low five bits of both kinds of header byte are kept.
 */
#include "FuzzStreamLayout.h"

#include <algorithm>

#include "SampleStream.h"

namespace pcc::test {

namespace {

// Atlas NAL unit types of the parameter sets and SEI messages.
constexpr uint32_t NAL_TYPE_ASPS = 36;
constexpr uint32_t NAL_TYPE_AFPS = 37;
constexpr uint32_t NAL_TYPE_AAPS = 47;
constexpr uint32_t NAL_TYPE_FIRST_SEI = 43;
constexpr uint32_t NAL_TYPE_LAST_SEI = 46;
constexpr uint32_t NAL_TYPE_LAST_TILE_LAYER = 29;

// Bytes a size field needs for the value.
uint32_t bytesFor(uint64_t value) {
  uint32_t bytes = 1;
  while (bytes < 8 && (value >> (8 * bytes)) != 0) {
    ++bytes;
  }
  return bytes;
}

// Value 0x0102 in 3 bytes becomes 00 01 02. High bytes that do not fit are dropped, so callers
// first widen the field with bytesFor.
void appendBigEndian(std::vector<uint8_t>& out, uint64_t value, uint32_t bytes) {
  for (uint32_t i = bytes; i-- > 0;) {
    out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// Takes the payload of an atlas unit apart into NAL units; false, leaving the
// unit as it is, unless the size fields walk exactly to its end.
bool splitNalStream(const std::vector<uint8_t>& payload, FuzzUnit& unit) {
  if (payload.empty()) {
    return false;
  }
  // A header byte of 0x40 has 2 in its top three bits, so each size field is 3 bytes wide.
  const size_t precision = (payload[0] >> 5) + 1u;
  std::vector<FuzzNalUnit> nalUnits;
  size_t position = 1;
  while (position < payload.size()) {
    if (payload.size() - position < precision) {
      return false;
    }
    const uint64_t size = brellix_example::readBigEndian(&payload[position], static_cast<uint32_t>(precision));
    position += precision;
    // Compared with the bytes left rather than added to position, because a size field of 8 bytes
    // could make that sum overflow.
    if (size > payload.size() - position) {
      return false;
    }
    FuzzNalUnit nal;
    nal.bytes.assign(payload.begin() + static_cast<std::ptrdiff_t>(position),
                     payload.begin() + static_cast<std::ptrdiff_t>(position + size));
    nalUnits.push_back(std::move(nal));
    position += size;
  }
  // Reached also by a payload of just the header byte, which becomes a NAL stream without units.
  // From here on the NAL units, not the payload, are what gets written back.
  unit.nalStream = true;
  unit.nalStreamHeader = payload[0];
  unit.nalUnits = std::move(nalUnits);
  return true;
}

// The bytes after the unit header, with the regions they hold at offset base.
std::vector<uint8_t> payloadOf(const FuzzUnit& unit, size_t base, std::vector<FuzzRegion>* regions) {
  // Offsets are relative to the payload and base is the length of the unit header, so the regions
  // count from the unit's first byte. Empty ranges are not recorded.
  auto region = [&](FuzzRegionKind kind, size_t offset, size_t size) {
    if (regions != nullptr && size > 0) {
      regions->push_back({kind, base + offset, size});
    }
  };
  if (!unit.nalStream) {
    const uint32_t type = unit.type();
    const FuzzRegionKind kind = type == FUZZ_UNIT_VPS     ? FuzzRegionKind::PARAMETER_SET
                                : type == FUZZ_UNIT_ATLAS ? FuzzRegionKind::ATLAS_OTHER
                                : unit.isVideo()          ? FuzzRegionKind::VIDEO
                                                          : FuzzRegionKind::OTHER;
    region(kind, 0, unit.payload.size());
    return unit.payload;
  }
  uint64_t largest = 0;
  for (const FuzzNalUnit& nal : unit.nalUnits) {
    largest = std::max<uint64_t>(largest, nal.bytes.size());
  }
  const uint32_t declared = (unit.nalStreamHeader >> 5) + 1u;
  // The declared width is a minimum. If it is 1 and a NAL unit has grown to 300 bytes, all size
  // fields of this unit become 2 bytes wide and the header byte written below says so.
  const uint32_t precision = std::max(declared, bytesFor(largest));
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(((precision - 1) << 5) | (unit.nalStreamHeader & 31u)));
  region(FuzzRegionKind::NAL_STREAM_HEADER, 0, 1);
  for (const FuzzNalUnit& nal : unit.nalUnits) {
    // Each region is recorded before its bytes are appended, while out.size() is still its offset.
    region(FuzzRegionKind::NAL_SIZE, out.size(), precision);
    appendBigEndian(out, nal.bytes.size(), precision);
    region(fuzzNalRegionKind(nal.type()), out.size(), nal.bytes.size());
    out.insert(out.end(), nal.bytes.begin(), nal.bytes.end());
  }
  return out;
}

}  // namespace

FuzzRegionKind fuzzNalRegionKind(uint32_t nalUnitType) {
  if (nalUnitType == NAL_TYPE_ASPS || nalUnitType == NAL_TYPE_AFPS || nalUnitType == NAL_TYPE_AAPS) {
    return FuzzRegionKind::ATLAS_PARAMETER_SET;
  }
  if (nalUnitType >= NAL_TYPE_FIRST_SEI && nalUnitType <= NAL_TYPE_LAST_SEI) {
    return FuzzRegionKind::ATLAS_SEI;
  }
  // Types 30 to 35, 38 to 42 and those from 48 up end as ATLAS_OTHER.
  return nalUnitType <= NAL_TYPE_LAST_TILE_LAYER ? FuzzRegionKind::ATLAS_TILE_LAYER : FuzzRegionKind::ATLAS_OTHER;
}

bool FuzzStreamLayout::parse(const uint8_t* data, size_t size) {
  m_units.clear();
  m_tail.clear();
  if (size == 0) {
    return false;
  }
  m_headerByte = data[0];
  const size_t unitPrecision = precision();
  size_t position = 1;
  while (position < size) {
    const size_t left = size - position;
    // Reads the size field only if all of it is there; otherwise the 0 sends the rest to the tail.
    const uint64_t unitSize = left >= unitPrecision ? brellix_example::readBigEndian(data + position, static_cast<uint32_t>(unitPrecision)) : 0;
    // The tail starts at the size field, not after it, so nothing is lost. The first test also
    // keeps the subtraction in the last one from wrapping.
    if (left < unitPrecision || unitSize == 0 || unitSize > left - unitPrecision) {
      m_tail.assign(data + position, data + size);
      break;
    }
    const uint8_t* first = data + position + unitPrecision;
    const size_t headerBytes = std::min<size_t>(FUZZ_UNIT_HEADER_BYTES, unitSize);
    FuzzUnit unit;
    unit.header.assign(first, first + headerBytes);
    const std::vector<uint8_t> payload(first + headerBytes, first + unitSize);
    // An atlas unit with a short header or an unsplittable payload is kept whole, like the other
    // unit types.
    if (unit.type() != FUZZ_UNIT_ATLAS || headerBytes < FUZZ_UNIT_HEADER_BYTES || !splitNalStream(payload, unit)) {
      unit.payload = payload;
    }
    m_units.push_back(std::move(unit));
    position += unitPrecision + unitSize;
  }
  return true;
}

std::vector<uint8_t> FuzzStreamLayout::bytes(std::vector<FuzzRegion>* regions) const {
  // Each unit's bytes first: their sizes decide the size field width.
  std::vector<std::vector<uint8_t>> units;
  // Kept relative to their unit for now: final offsets depend on the size field width, which is
  // known only once the largest unit is.
  std::vector<std::vector<FuzzRegion>> unitRegions(m_units.size());
  uint64_t largest = 0;
  for (size_t i = 0; i < m_units.size(); ++i) {
    const FuzzUnit& unit = m_units[i];
    std::vector<uint8_t> bytes = unit.header;
    if (regions != nullptr) {
      unitRegions[i].push_back({FuzzRegionKind::UNIT_HEADER, 0, unit.header.size()});
    }
    const std::vector<uint8_t> payload = payloadOf(unit, bytes.size(), regions != nullptr ? &unitRegions[i] : nullptr);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    largest = std::max<uint64_t>(largest, bytes.size());
    units.push_back(std::move(bytes));
  }
  // One width serves the whole stream: with 2 declared, a single unit of 70000 bytes makes each
  // unit size field 3 bytes.
  const uint32_t unitPrecision = std::max(precision(), bytesFor(largest));
  std::vector<uint8_t> out;
  out.push_back(static_cast<uint8_t>(((unitPrecision - 1) << 5) | (m_headerByte & 31u)));
  if (regions != nullptr) {
    regions->clear();
    regions->push_back({FuzzRegionKind::SAMPLE_STREAM_HEADER, 0, 1});
  }
  for (size_t i = 0; i < units.size(); ++i) {
    if (regions != nullptr) {
      regions->push_back({FuzzRegionKind::UNIT_SIZE, out.size(), unitPrecision});
    }
    appendBigEndian(out, units[i].size(), unitPrecision);
    if (regions != nullptr) {
      for (FuzzRegion region : unitRegions[i]) {
        if (region.size > 0) {
          // At this point out ends just after the size field, which is where the unit's first byte
          // will go.
          region.offset += out.size();
          regions->push_back(region);
        }
      }
    }
    out.insert(out.end(), units[i].begin(), units[i].end());
  }
  // The tail gets no size field, so it can still end in the middle of a unit, as it did in the
  // input.
  if (regions != nullptr && !m_tail.empty()) {
    regions->push_back({FuzzRegionKind::OTHER, out.size(), m_tail.size()});
  }
  out.insert(out.end(), m_tail.begin(), m_tail.end());
  return out;
}

}  // namespace pcc::test
