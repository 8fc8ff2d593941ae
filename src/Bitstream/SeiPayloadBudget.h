#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>

#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCSei.h"
#include "Bitstream/PCCTrace.h"

// Helpers shared by the SEI payload parsers: the memory budget of the messages,
// the trace of a dropped message and the index growth of lists.

namespace pcc {

// The message created for the payload; the SEI list's factory and the payload
// dispatch agree on its class.
template <class Message>
Message& messageAs(SEI& sei) {
  assert(dynamic_cast<Message*>(&sei) != nullptr);
  return static_cast<Message&>(sei);
}

// Running account of the memory the SEI messages of one atlas unit ask for
// while their payloads are parsed: each message object, and every list growth,
// taken before the resize. Once the account would pass its limit, the message
// being parsed is dropped. Entries of bit lists count as one byte, nested
// lists as their own header plus their entries: the figure is an upper bound
// of the allocation, not its exact size.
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

// The budget of the SEI messages of an atlas unit of unitBytes bytes: a base
// that any single well-formed message fits, plus a share per byte of the
// unit, within SEI_PAYLOAD_MEMORY_BUDGET. Memory thus follows the input
// however many messages a unit holds.
inline uint64_t seiMemoryBudgetFor(uint64_t unitBytes) {
  const uint64_t share = SEI_MEMORY_BUDGET_BASE + SEI_MEMORY_PER_UNIT_BYTE * unitBytes;
  return share < SEI_PAYLOAD_MEMORY_BUDGET ? share : SEI_PAYLOAD_MEMORY_BUDGET;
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
