#include "Bitstream/PatchRecords.h"

#include <memory>

namespace pcc {

namespace {

// Calls f with every kind index of PatchRecords::Kinds, in storage order.
template <class F>
constexpr void forEachKind(F&& f) {
  [&]<size_t... K>(std::index_sequence<K...>) {
    (f(std::integral_constant<size_t, K>{}), ...);
  }(std::make_index_sequence<PatchRecords::KIND_COUNT>{});
}

template <size_t K>
using KindType = std::tuple_element_t<K, PatchRecords::Kinds>;

// Growing a set moves its records and constructs the others: neither may
// throw once the new block is there.
constexpr bool movesWithoutThrowing() {
  bool all = true;
  forEachKind([&](auto kind) {
    all = all && std::is_nothrow_move_constructible_v<KindType<kind>> &&
          std::is_nothrow_default_constructible_v<KindType<kind>>;
  });
  return all;
}
static_assert(movesWithoutThrowing());

constexpr bool fitsTheSlots() {
  bool all = true;
  forEachKind([&](auto kind) { all = all && alignof(KindType<kind>) <= 8; });
  return all && __STDCPP_DEFAULT_NEW_ALIGNMENT__ >= 8;
}
static_assert(fitsTheSlots());

}  // namespace

// Delegates first, so that a record copy that throws finds a whole set, which
// its destructor frees with the records copied so far.
PatchRecords::PatchRecords(const PatchRecords& other) : PatchRecords() {
  const uint8_t kinds = other.getKinds();
  if (kinds == 0) {
    return;
  }
  allocate(kinds);
  forEachKind([&](auto kind) {
    using T = KindType<kind>;
    if (const T* record = other.find<T>()) {
      construct<T>(kinds, *record);
    }
  });
}

void PatchRecords::addMissingKinds() {
  if (getKinds() == ALL_KINDS) {
    return;
  }
  PatchRecords all;
  all.allocate(ALL_KINDS);
  forEachKind([&](auto kind) {
    using T = KindType<kind>;
    if (T* record = find<T>()) {
      all.construct<T>(ALL_KINDS, std::move(*record));
    } else {
      all.construct<T>(ALL_KINDS);
    }
  });
  *this = std::move(all);
}

void PatchRecords::release() {
  if (m_block == nullptr) {
    return;
  }
  forEachKind([&](auto kind) {
    using T = KindType<kind>;
    if (T* record = find<T>()) {
      std::destroy_at(record);
    }
  });
  std::destroy_at(&header());
  ::operator delete(m_block);
  m_block = nullptr;
}

}  // namespace pcc
