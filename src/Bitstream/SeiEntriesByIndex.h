#pragma once

// Tables of SEI messages by an index the payload carries that hold only the
// entries the payload names, so that a message costs what its payload carries
// rather than every index its field can reach. An index never named reads as
// a default entry.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace pcc {

// A table by an 8-bit index, in index order. Lookups are binary searches over
// at most 256 entries, and an insertion moves at most 255.
template <class Entry>
class EntriesByIndex {
 public:
  using Slot = std::pair<uint8_t, Entry>;

  // The entry of index, or the default entry when index was never named.
  const Entry& operator[](size_t index) const {
    const Entry* entry = find(index);
    return entry != nullptr ? *entry : defaultEntry();
  }
  // The entry of index, null when index was never named.
  const Entry* find(size_t index) const {
    const auto it = lowerBound(m_slots, index);
    return it != m_slots.end() && it->first == index ? &it->second : nullptr;
  }
  // The entry of index, made with the defaults first when index was never named.
  Entry& at(size_t index) {
    assert(index <= UINT8_MAX);
    auto it = lowerBound(m_slots, index);
    if (it == m_slots.end() || it->first != index) {
      it = m_slots.insert(it, Slot(static_cast<uint8_t>(index), Entry{}));
    }
    return it->second;
  }
  bool contains(size_t index) const { return find(index) != nullptr; }
  // Entries named so far.
  size_t size() const { return m_slots.size(); }

 private:
  // The first slot of index or above.
  template <class Slots>
  static auto lowerBound(Slots& slots, size_t index) {
    return std::lower_bound(slots.begin(), slots.end(), index,
                            [](const Slot& slot, size_t i) { return slot.first < i; });
  }
  static const Entry& defaultEntry() {
    static const Entry entry{};
    return entry;
  }

  std::vector<Slot> m_slots;  // sorted by index
};

// A table by an index of up to 32 bits (object, label, tile, patch and
// rectangle indices). A payload may name many thousands of such indices in any
// order, so the entries are held in a search tree: each insertion and lookup
// takes logarithmic time and no entry ever moves.
template <class Entry, class Index = uint32_t>
class EntriesByWideIndex {
 public:
  static_assert(std::numeric_limits<Index>::is_integer && !std::numeric_limits<Index>::is_signed);

  // Upper bound of the memory one entry named takes: the entry with its index,
  // the links of its tree node and the allocator's header of the node.
  static constexpr size_t BYTES_PER_ENTRY = sizeof(std::pair<const Index, Entry>) + 6 * sizeof(void*);

  // The entry of index, or the default entry when index was never named.
  const Entry& operator[](size_t index) const {
    const Entry* entry = find(index);
    return entry != nullptr ? *entry : defaultEntry();
  }
  // The entry of index, null when index was never named.
  const Entry* find(size_t index) const {
    if (index > std::numeric_limits<Index>::max()) {
      return nullptr;
    }
    const auto it = m_entries.find(static_cast<Index>(index));
    return it != m_entries.end() ? &it->second : nullptr;
  }
  // The entry of index, made with the defaults first when index was never named.
  Entry& at(size_t index) {
    assert(index <= std::numeric_limits<Index>::max());
    return m_entries.try_emplace(static_cast<Index>(index)).first->second;
  }
  bool contains(size_t index) const { return find(index) != nullptr; }
  // Entries named so far.
  size_t size() const { return m_entries.size(); }
  // How far a list by the index would reach: the largest index named plus 1
  // (0 when none is).
  size_t reach() const { return m_entries.empty() ? 0 : size_t(m_entries.rbegin()->first) + 1; }

 private:
  static const Entry& defaultEntry() {
    static const Entry entry{};
    return entry;
  }

  std::map<Index, Entry> m_entries;
};

}  // namespace pcc
