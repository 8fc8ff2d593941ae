#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Bitstream/PLRData.h"
#include "Bitstream/PatchDataUnit.h"

namespace pcc {

// The records of one patch entry, in a single heap block sized to the records
// it holds: a header that names the kinds present, then each present record in
// the order of Kinds. A patch of one bit (a skip patch) holds no record and so
// no block: the set is one null pointer. A record's place follows from the
// kinds before it, so a set built kind by kind in that order is consistent at
// every step (what copies rely on when one of them throws). Moves hand the
// block over; a copy builds a block of its own.
class PatchRecords {
 public:
  // The record kinds in storage order: kind k is bit k of getKinds.
  using Kinds =
      std::tuple<PatchDataUnit, InterPatchDataUnit, MergePatchDataUnit, PLRData, RawPatchDataUnit, EOMPatchDataUnit>;
  static constexpr size_t KIND_COUNT = std::tuple_size_v<Kinds>;
  static constexpr uint8_t ALL_KINDS = uint8_t((1u << KIND_COUNT) - 1);

  PatchRecords() = default;
  PatchRecords(const PatchRecords& other);
  PatchRecords(PatchRecords&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
  // Copy and move assignment at once: other is already the copy, or took the block.
  PatchRecords& operator=(PatchRecords other) noexcept {
    std::swap(m_block, other.m_block);
    return *this;
  }
  ~PatchRecords() { release(); }

  // The kinds present, one bit per kind of Kinds.
  uint8_t getKinds() const { return m_block != nullptr ? header().kinds : 0; }
  // The bits of the record types given.
  template <class... T>
  static constexpr uint8_t kindsOf() {
    return uint8_t((0u | ... | bitOf(kindOf<T>())));
  }

  // The record of type T, or null when the set holds none.
  template <class T>
  const T* find() const {
    constexpr size_t KIND = kindOf<T>();
    const uint8_t kinds = getKinds();
    if ((kinds & bitOf(KIND)) == 0) {
      return nullptr;
    }
    return std::launder(reinterpret_cast<const T*>(m_block + recordOffset(kinds, KIND)));
  }
  template <class T>
  T* find() {
    return const_cast<T*>(std::as_const(*this).find<T>());
  }

  // A set of the records given, moved (or copied) into one block. The types
  // come in the order of Kinds, each at most once.
  template <class... T>
  static PatchRecords of(T&&... records) {
    constexpr size_t KINDS[] = {kindOf<std::remove_cvref_t<T>>()...};
    static_assert(inKindOrder(KINDS), "records in the order of Kinds, each once");
    constexpr uint8_t SET = kindsOf<std::remove_cvref_t<T>...>();
    PatchRecords set;
    set.allocate(SET);
    (set.construct<std::remove_cvref_t<T>>(SET, std::forward<T>(records)), ...);
    return set;
  }

  // Gives the set every kind it lacks, as constructed. The records it holds
  // keep their values but move to the new block: references to them end here.
  void addMissingKinds();

 private:
  struct Header {
    uint8_t kinds = 0;
  };

  // Every record starts on this alignment, and the header takes one slot.
  static constexpr size_t SLOT_ALIGNMENT = 8;
  static constexpr size_t HEADER_BYTES = SLOT_ALIGNMENT;
  static constexpr std::array<size_t, KIND_COUNT> SLOT_BYTES = []<size_t... K>(std::index_sequence<K...>) {
    return std::array<size_t, KIND_COUNT>{
        (sizeof(std::tuple_element_t<K, Kinds>) + SLOT_ALIGNMENT - 1) / SLOT_ALIGNMENT * SLOT_ALIGNMENT...};
  }(std::make_index_sequence<KIND_COUNT>{});

  static constexpr uint8_t bitOf(size_t kind) { return uint8_t(1u << kind); }

  template <class T>
  static constexpr size_t kindOf() {
    constexpr size_t KIND = []<size_t... K>(std::index_sequence<K...>) {
      size_t kind = KIND_COUNT;
      ((kind = std::is_same_v<T, std::tuple_element_t<K, Kinds>> ? K : kind), ...);
      return kind;
    }(std::make_index_sequence<KIND_COUNT>{});
    static_assert(KIND < KIND_COUNT, "not a patch record");
    return KIND;
  }

  template <size_t N>
  static constexpr bool inKindOrder(const size_t (&kinds)[N]) {
    for (size_t i = 1; i < N; ++i) {
      if (kinds[i] <= kinds[i - 1]) {
        return false;
      }
    }
    return true;
  }

  // Where kind sits in a block of the kinds given; of KIND_COUNT, the block's size.
  static constexpr size_t recordOffset(uint8_t kinds, size_t kind) {
    size_t offset = HEADER_BYTES;
    for (size_t k = 0; k < kind; ++k) {
      offset += (kinds & bitOf(k)) != 0 ? SLOT_BYTES[k] : 0;
    }
    return offset;
  }

  const Header& header() const { return *std::launder(reinterpret_cast<const Header*>(m_block)); }
  Header& header() { return *std::launder(reinterpret_cast<Header*>(m_block)); }

  // Gives an empty set a block with room for the kinds given and none present yet.
  void allocate(uint8_t kinds) {
    m_block = static_cast<std::byte*>(::operator new(recordOffset(kinds, KIND_COUNT)));
    new (m_block) Header{};
  }

  // Constructs the record T in its place of a block allocated for kinds, after
  // every record of an earlier kind, and marks it present.
  template <class T, class... Args>
  void construct(uint8_t kinds, Args&&... args) {
    constexpr size_t KIND = kindOf<T>();
    new (m_block + recordOffset(kinds, KIND)) T(std::forward<Args>(args)...);
    header().kinds |= bitOf(KIND);
  }

  void release();

  std::byte* m_block = nullptr;
};

}  // namespace pcc
