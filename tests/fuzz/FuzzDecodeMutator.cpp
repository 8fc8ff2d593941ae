// Structure-aware mutation of whole-decode inputs (FuzzDecode.cpp): plain byte
// mutation mostly breaks the HEVC videos, which then fail before anything
// past them runs. This mutator takes the sample stream apart
// (FuzzStreamLayout.h), changes one part with libFuzzer's own byte mutators
// or by moving whole parts, and puts it back together with size fields that
// fit. Parameter sets, atlas NAL units and unit headers are mutated; the
// videos are kept intact but for their first bytes (the HEVC parameter sets,
// which size the pictures). A few mutations still act on the plain bytes, so
// that size fields and truncations are tried too.
//
// Most counts, sizes and positions of the parameter sets and patches are
// Exp-Golomb codes: one mutation finds such a code at a random bit and puts a
// boundary value in its place, shifting the bits after it.
//
// The cross-over keeps the structure as well: it swaps a unit or an atlas NAL
// unit for one of the other input, or joins the head of one input's units to
// the tail of the other's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <vector>

#include "FuzzStreamLayout.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

using pcc::test::FuzzNalUnit;
using pcc::test::FuzzStreamLayout;
using pcc::test::FuzzUnit;

using Random = std::minstd_rand;

// Bytes a byte mutation may add to one part.
constexpr size_t PART_GROWTH = 32;
// Bytes at the start of a video payload that a mutation may change: the HEVC
// parameter sets of the small seeds lie within them.
constexpr size_t VIDEO_HEAD_BYTES = 96;

enum Mutation {
  EXP_GOLOMB_FIELD,
  CONTROL_BYTE,
  UNIT_HEADER,
  PARAMETER_SET,
  ATLAS_NAL_UNIT,
  ATLAS_NAL_ORDER,
  UNIT_ORDER,
  PRECISION,
  VIDEO_HEAD,
  PLAIN_BYTES,
  TRUNCATION,
};

// How often each mutation is picked, out of the sum.
constexpr struct {
  Mutation mutation;
  uint32_t weight;
} WEIGHTS[] = {{EXP_GOLOMB_FIELD, 12}, {CONTROL_BYTE, 2}, {UNIT_HEADER, 3}, {PARAMETER_SET, 8},
               {ATLAS_NAL_UNIT, 16},   {ATLAS_NAL_ORDER, 3}, {UNIT_ORDER, 3}, {PRECISION, 1},
               {VIDEO_HEAD, 2},        {PLAIN_BYTES, 2},    {TRUNCATION, 1}};

// Values an Exp-Golomb field takes: limits of the usual field widths and counts.
constexpr uint32_t BOUNDARY_VALUES[] = {0,    1,     2,     3,      7,      8,      15,        16,        31,
                                        63,   64,    255,   256,    1023,   4095,   16383,     65535,     65536,
                                        1u << 20,   (1u << 24) - 1, (1u << 31) - 1, 0xFFFFFFFEu};

Mutation pickMutation(Random& random) {
  uint32_t total = 0;
  for (const auto& entry : WEIGHTS) {
    total += entry.weight;
  }
  uint32_t pick = static_cast<uint32_t>(random() % total);
  for (const auto& entry : WEIGHTS) {
    if (pick < entry.weight) {
      return entry.mutation;
    }
    pick -= entry.weight;
  }
  return ATLAS_NAL_UNIT;
}

size_t below(Random& random, size_t count) { return count == 0 ? 0 : static_cast<size_t>(random() % count); }

// libFuzzer's byte mutators over one part, which may grow by up to growth bytes.
void mutateBytes(std::vector<uint8_t>& bytes, size_t growth) {
  if (bytes.empty()) {
    bytes.push_back(0);
  }
  const size_t size = bytes.size();
  bytes.resize(size + growth);
  bytes.resize(LLVMFuzzerMutate(bytes.data(), size, size + growth));
}

// Bit i of the bytes, most significant bit first.
bool bitAt(const std::vector<uint8_t>& bytes, size_t i) { return ((bytes[i / 8] >> (7 - i % 8)) & 1u) != 0; }

// Replaces the Exp-Golomb code that starts at a random bit of bytes (from bit
// first on) with the code of a boundary value, the value one above or below
// the old one, or twice it. False when no code starts there.
bool mutateExpGolomb(std::vector<uint8_t>& bytes, size_t first, Random& random) {
  const size_t bits = bytes.size() * 8;
  if (bits <= first) {
    return false;
  }
  const size_t start = first + below(random, bits - first);
  size_t zeros = 0;
  while (start + zeros < bits && !bitAt(bytes, start + zeros) && zeros < 32) {
    ++zeros;
  }
  if (zeros >= 32 || start + 2 * zeros + 1 > bits) {
    return false;
  }
  uint64_t value = 0;
  for (size_t i = 0; i < zeros; ++i) {
    value = (value << 1) | (bitAt(bytes, start + zeros + 1 + i) ? 1u : 0u);
  }
  value += (uint64_t(1) << zeros) - 1;
  uint64_t next = BOUNDARY_VALUES[below(random, std::size(BOUNDARY_VALUES))];
  switch (random() % 4) {
    case 0: next = value + 1; break;
    case 1: next = value > 0 ? value - 1 : 0; break;
    case 2: next = value * 2 + 1; break;
    default: break;
  }
  next = std::min<uint64_t>(next, 0xFFFFFFFEu);
  // The new code: as many zeros as its value's bits after the first, a one, those bits.
  std::vector<bool> out;
  out.reserve(bits + 64);
  for (size_t i = 0; i < start; ++i) {
    out.push_back(bitAt(bytes, i));
  }
  const uint64_t coded = next + 1;
  int width = 0;
  while ((coded >> (width + 1)) != 0) {
    ++width;
  }
  for (int i = 0; i < width; ++i) {
    out.push_back(false);
  }
  for (int i = width; i >= 0; --i) {
    out.push_back(((coded >> i) & 1u) != 0);
  }
  for (size_t i = start + 2 * zeros + 1; i < bits; ++i) {
    out.push_back(bitAt(bytes, i));
  }
  std::vector<uint8_t> packed((out.size() + 7) / 8, 0);
  for (size_t i = 0; i < out.size(); ++i) {
    if (out[i]) {
      packed[i / 8] |= static_cast<uint8_t>(0x80u >> (i % 8));
    }
  }
  // A shorter code leaves the stop bit a byte or more before the end: no
  // zero bytes behind it.
  while (packed.size() > (first + 7) / 8 + 1 && packed.back() == 0) {
    packed.pop_back();
  }
  bytes = std::move(packed);
  return true;
}

// Indices of the units that pass the test.
template <typename Test>
std::vector<size_t> unitsWhere(const FuzzStreamLayout& layout, Test test) {
  std::vector<size_t> found;
  for (size_t i = 0; i < layout.m_units.size(); ++i) {
    if (test(layout.m_units[i])) {
      found.push_back(i);
    }
  }
  return found;
}

bool isNalStream(const FuzzUnit& unit) { return unit.nalStream && !unit.nalUnits.empty(); }

// Moves, drops or copies one element of a list.
template <typename T>
bool reorder(std::vector<T>& list, Random& random) {
  if (list.empty()) {
    return false;
  }
  const size_t i = below(random, list.size());
  const size_t j = below(random, list.size());
  switch (random() % 4) {
    case 0: list.erase(list.begin() + static_cast<std::ptrdiff_t>(i)); break;
    case 1: list.insert(list.begin() + static_cast<std::ptrdiff_t>(j), T(list[i])); break;
    case 2: std::swap(list[i], list[j]); break;
    default: {
      T moved = std::move(list[i]);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(j, list.size())), std::move(moved));
      break;
    }
  }
  return true;
}

// Applies one structural mutation; false when the input has no part of that kind.
bool mutateLayout(FuzzStreamLayout& layout, uint8_t& control, Mutation mutation, Random& random) {
  switch (mutation) {
    case EXP_GOLOMB_FIELD: {
      // A field of a parameter set payload, or of an atlas NAL unit past its header.
      const std::vector<size_t> atlases = unitsWhere(layout, isNalStream);
      const std::vector<size_t> sets =
          unitsWhere(layout, [](const FuzzUnit& u) { return u.type() == pcc::test::FUZZ_UNIT_VPS; });
      std::vector<uint8_t>* bytes = nullptr;
      size_t first = 0;
      if (!atlases.empty() && (sets.empty() || random() % 4 != 0)) {
        FuzzUnit& unit = layout.m_units[atlases[below(random, atlases.size())]];
        bytes = &unit.nalUnits[below(random, unit.nalUnits.size())].bytes;
        first = 8 * pcc::test::FUZZ_NAL_HEADER_BYTES;
      } else if (!sets.empty()) {
        bytes = &layout.m_units[sets[below(random, sets.size())]].payload;
      }
      // A few tries: not every bit starts a code that ends inside the part.
      for (int attempt = 0; bytes != nullptr && attempt < 8; ++attempt) {
        if (mutateExpGolomb(*bytes, first, random)) {
          return true;
        }
      }
      return false;
    }
    case CONTROL_BYTE:
      control = (random() & 1) ? static_cast<uint8_t>(control ^ (1u << below(random, 8)))
                               : static_cast<uint8_t>(random());
      return true;
    case UNIT_HEADER: {
      const std::vector<size_t> units = unitsWhere(layout, [](const FuzzUnit& u) { return !u.header.empty(); });
      if (units.empty()) {
        return false;
      }
      std::vector<uint8_t>& header = layout.m_units[units[below(random, units.size())]].header;
      if (random() % 3 == 0) {
        // Another unit type, mostly one that exists.
        const uint32_t type = random() % 4 != 0 ? below(random, 5) : below(random, 32);
        header[0] = static_cast<uint8_t>((type << 3) | (header[0] & 7u));
      } else {
        const size_t bit = below(random, header.size() * 8);
        header[bit / 8] ^= static_cast<uint8_t>(0x80u >> (bit % 8));
      }
      return true;
    }
    case PARAMETER_SET: {
      const std::vector<size_t> units =
          unitsWhere(layout, [](const FuzzUnit& u) { return u.type() == pcc::test::FUZZ_UNIT_VPS; });
      if (units.empty()) {
        return false;
      }
      mutateBytes(layout.m_units[units[below(random, units.size())]].payload, PART_GROWTH);
      return true;
    }
    case ATLAS_NAL_UNIT: {
      const std::vector<size_t> units = unitsWhere(layout, isNalStream);
      if (units.empty()) {
        // An atlas payload that is no NAL sample stream: its plain bytes.
        const std::vector<size_t> atlases =
            unitsWhere(layout, [](const FuzzUnit& u) { return u.type() == pcc::test::FUZZ_UNIT_ATLAS; });
        if (atlases.empty()) {
          return false;
        }
        mutateBytes(layout.m_units[atlases[below(random, atlases.size())]].payload, PART_GROWTH);
        return true;
      }
      FuzzUnit& unit = layout.m_units[units[below(random, units.size())]];
      FuzzNalUnit& nal = unit.nalUnits[below(random, unit.nalUnits.size())];
      if (random() % 8 == 0 && !nal.bytes.empty()) {
        // Another NAL unit type over the same payload.
        nal.bytes[0] = static_cast<uint8_t>((nal.bytes[0] & 0x81u) | (below(random, 64) << 1));
      } else {
        mutateBytes(nal.bytes, PART_GROWTH);
      }
      return true;
    }
    case ATLAS_NAL_ORDER: {
      const std::vector<size_t> units = unitsWhere(layout, isNalStream);
      return !units.empty() && reorder(layout.m_units[units[below(random, units.size())]].nalUnits, random);
    }
    case UNIT_ORDER:
      return reorder(layout.m_units, random);
    case PRECISION: {
      const std::vector<size_t> units = unitsWhere(layout, isNalStream);
      // The low five bits are reserved; a precision too small for the sizes is raised again.
      const uint8_t value = static_cast<uint8_t>(random());
      if (!units.empty() && (random() & 1)) {
        layout.m_units[units[below(random, units.size())]].nalStreamHeader = value;
      } else {
        layout.m_headerByte = value;
      }
      return true;
    }
    case VIDEO_HEAD: {
      const std::vector<size_t> units = unitsWhere(layout, [](const FuzzUnit& u) { return u.isVideo(); });
      if (units.empty()) {
        return false;
      }
      std::vector<uint8_t>& payload = layout.m_units[units[below(random, units.size())]].payload;
      const size_t head = std::min(payload.size(), VIDEO_HEAD_BYTES);
      if (head == 0) {
        return false;
      }
      LLVMFuzzerMutate(payload.data(), head, head);
      return true;
    }
    default:
      return false;
  }
}

// The input again: control byte, then the stream.
size_t write(uint8_t control, const std::vector<uint8_t>& stream, uint8_t* out, size_t maxSize) {
  if (stream.size() + 1 > maxSize) {
    return 0;
  }
  out[0] = control;
  std::memcpy(out + 1, stream.data(), stream.size());
  return stream.size() + 1;
}

}  // namespace

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed) {
  Random random(seed);
  FuzzStreamLayout layout;
  if (size < 2 || !layout.parse(data + 1, size - 1)) {
    return LLVMFuzzerMutate(data, size, maxSize);
  }
  uint8_t control = data[0];
  const Mutation mutation = pickMutation(random);
  if (mutation == PLAIN_BYTES) {
    return LLVMFuzzerMutate(data, size, maxSize);
  }
  if (mutation == TRUNCATION) {
    return 1 + below(random, size - 1);
  }
  // A mutation the input has no part for becomes one of the plain bytes.
  if (!mutateLayout(layout, control, mutation, random)) {
    return LLVMFuzzerMutate(data, size, maxSize);
  }
  const size_t written = write(control, layout.bytes(), data, maxSize);
  return written > 0 ? written : LLVMFuzzerMutate(data, size, maxSize);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* data1, size_t size1, const uint8_t* data2, size_t size2,
                                            uint8_t* out, size_t maxOutSize, unsigned int seed) {
  Random random(seed);
  FuzzStreamLayout first;
  FuzzStreamLayout second;
  if (size1 < 2 || size2 < 2 || !first.parse(data1 + 1, size1 - 1) || !second.parse(data2 + 1, size2 - 1) ||
      first.m_units.empty() || second.m_units.empty()) {
    return 0;
  }
  const uint8_t control = (random() & 1) ? data1[0] : data2[0];
  switch (random() % 3) {
    case 0: {
      // A unit of the second input in place of one of the first, of the same type when there is one.
      const size_t i = below(random, first.m_units.size());
      std::vector<size_t> same = unitsWhere(second, [&](const FuzzUnit& u) { return u.type() == first.m_units[i].type(); });
      const size_t j = same.empty() ? below(random, second.m_units.size()) : same[below(random, same.size())];
      first.m_units[i] = second.m_units[j];
      break;
    }
    case 1: {
      // An atlas NAL unit of the second input in place of one of the first.
      const std::vector<size_t> mine = unitsWhere(first, isNalStream);
      const std::vector<size_t> theirs = unitsWhere(second, isNalStream);
      if (mine.empty() || theirs.empty()) {
        return 0;
      }
      std::vector<FuzzNalUnit>& to = first.m_units[mine[below(random, mine.size())]].nalUnits;
      const std::vector<FuzzNalUnit>& from = second.m_units[theirs[below(random, theirs.size())]].nalUnits;
      const FuzzNalUnit& taken = from[below(random, from.size())];
      size_t at = below(random, to.size());
      for (size_t k = 0; k < to.size(); ++k) {
        if (to[(at + k) % to.size()].type() == taken.type()) {
          at = (at + k) % to.size();
          break;
        }
      }
      to[at] = taken;
      break;
    }
    default: {
      // The first input's units up to a point, then the second's from a point.
      const size_t keep = 1 + below(random, first.m_units.size());
      const size_t from = below(random, second.m_units.size());
      first.m_units.resize(keep);
      first.m_units.insert(first.m_units.end(), second.m_units.begin() + static_cast<std::ptrdiff_t>(from),
                           second.m_units.end());
      first.m_tail = second.m_tail;
      break;
    }
  }
  return write(control, first.bytes(), out, maxOutSize);
}
