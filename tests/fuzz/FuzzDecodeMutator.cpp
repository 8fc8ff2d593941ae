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
// The cross-over keeps the structure as well: it swaps a unit or an atlas NAL
// unit for one of the other input, or joins the head of one input's units to
// the tail of the other's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
} WEIGHTS[] = {{CONTROL_BYTE, 2},  {UNIT_HEADER, 3}, {PARAMETER_SET, 8}, {ATLAS_NAL_UNIT, 16}, {ATLAS_NAL_ORDER, 3},
               {UNIT_ORDER, 3},    {PRECISION, 1},   {VIDEO_HEAD, 2},    {PLAIN_BYTES, 2},     {TRUNCATION, 1}};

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
