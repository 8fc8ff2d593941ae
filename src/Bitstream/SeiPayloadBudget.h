#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCSei.h"
#include "Bitstream/PCCTrace.h"

// Helpers shared by the SEI payload parsers: the memory budget of a message,
// the trace of a dropped message and the index growth of lists.

namespace pcc {

// The message created for the payload; the SEI list's factory and the payload
// dispatch agree on its class.
template <class Message>
Message& messageAs(SEI& sei) {
  assert(dynamic_cast<Message*>(&sei) != nullptr);
  return static_cast<Message&>(sei);
}

// Running account of the memory one SEI message asks for while its payload
// is parsed: every list growth the payload's counts and indices ask for, taken
// before the resize. Once the account would pass its limit, the message is
// dropped. Entries of bit lists count as one byte, nested lists as their own
// header plus their entries: the figure is an upper bound of the allocation,
// not its exact size.
class SeiPayloadBudget {
 public:
  explicit SeiPayloadBudget(uint64_t limit = SEI_PAYLOAD_MEMORY_BUDGET) : m_limit(limit) {}

  // True when entries * bytesPerEntry more bytes fit; they are then counted.
  bool take(uint64_t entries, uint64_t bytesPerEntry) {
    const uint64_t left = m_limit - m_used;
    if (bytesPerEntry != 0 && entries > left / bytesPerEntry) {
      return false;
    }
    m_used += entries * bytesPerEntry;
    return true;
  }

  // Growth of a list from its current size to newSize entries (none when it
  // is already as long).
  bool grow(uint64_t currentSize, uint64_t newSize, uint64_t bytesPerEntry) {
    return newSize <= currentSize || take(newSize - currentSize, bytesPerEntry);
  }

  uint64_t used() const { return m_used; }
  uint64_t limit() const { return m_limit; }

 private:
  uint64_t m_limit;
  uint64_t m_used = 0;
};

// The budget of an SEI message whose payload has payloadBytes bytes: a base
// that small well-formed messages fit, plus a share per byte of the payload,
// within SEI_PAYLOAD_MEMORY_BUDGET.
inline uint64_t seiMessageBudgetFor(uint64_t payloadBytes) {
  constexpr uint64_t MAX_BYTES = (SEI_PAYLOAD_MEMORY_BUDGET - SEI_MESSAGE_MEMORY_BASE) / SEI_MEMORY_PER_PAYLOAD_BYTE;
  return payloadBytes < MAX_BYTES ? SEI_MESSAGE_MEMORY_BASE + SEI_MEMORY_PER_PAYLOAD_BYTE * payloadBytes
                                  : SEI_PAYLOAD_MEMORY_BUDGET;
}

// Traces why a payload parser gives up its message and returns false, the
// parser's answer for "drop this message".
inline bool dropSeiMessage([[maybe_unused]] const char* payload, [[maybe_unused]] const char* reason) {
  PCC_TRACE("SEI %s dropped: %s\n", payload, reason);
  return false;
}

// Index growth of SEI lists: each list grows to n entries when shorter (new
// entries 0, false or empty) and never shrinks.
template <typename... Lists>
void growLists(size_t n, Lists&... lists) {
  ((lists.size() < n ? lists.resize(n) : void()), ...);
}

}  // namespace pcc
