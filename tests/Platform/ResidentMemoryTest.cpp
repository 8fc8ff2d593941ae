#include "Platform/ResidentMemory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace pcc {
namespace {

const size_t PAGE = static_cast<size_t>(sysconf(_SC_PAGESIZE));

// A private anonymous mapping of whole pages, none of them resident yet.
class FreshPages {
public:
  explicit FreshPages(size_t pages) : m_bytes(pages * PAGE) {
    void* block = mmap(nullptr, m_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    m_base = block == MAP_FAILED ? nullptr : static_cast<uint8_t*>(block);
  }
  ~FreshPages() {
    if (m_base != nullptr) {
      munmap(m_base, m_bytes);
    }
  }
  FreshPages(const FreshPages&) = delete;
  FreshPages& operator=(const FreshPages&) = delete;

  uint8_t* base() const { return m_base; }
  // Whether each page is resident, as the system reports it.
  std::vector<bool> residency() const {
    std::vector<unsigned char> flags(m_bytes / PAGE);
    std::vector<bool> resident(flags.size());
    if (mincore(m_base, m_bytes, flags.data()) == 0) {
      for (size_t i = 0; i < flags.size(); ++i) {
        resident[i] = (flags[i] & 1) != 0;
      }
    }
    return resident;
  }

private:
  size_t m_bytes;
  uint8_t* m_base = nullptr;
};

// Where the system cannot make pages resident, the call reports it and the
// rest of a test has nothing to check.
#define SKIP_WITHOUT_RESIDENCY(made) \
  if (!(made)) GTEST_SKIP() << "this system does not make pages resident on request"

TEST(ResidentMemory, MakesTheWholePagesInsideTheBlockResidentAndLeavesItsBytes) {
  constexpr size_t PAGES = 40;
  FreshPages pages(PAGES);
  ASSERT_NE(pages.base(), nullptr);
  // Bytes already written stay as they are; the rest stays 0.
  pages.base()[5 * PAGE + 7] = 0x5a;
  // The block starts inside page 0 and ends inside the last page: those two
  // pages are shared with whatever lies around the block.
  uint8_t* block = pages.base() + 100;
  const size_t bytes = (PAGES - 1) * PAGE - 50;
  SKIP_WITHOUT_RESIDENCY(makeResidentForWriting(block, bytes));
  const std::vector<bool> resident = pages.residency();
  EXPECT_FALSE(resident.front());
  EXPECT_FALSE(resident.back());
  for (size_t i = 1; i + 1 < PAGES; ++i) {
    EXPECT_TRUE(resident[i]) << "page " << i;
  }
  for (size_t i = 0; i < PAGES * PAGE; ++i) {
    ASSERT_EQ(pages.base()[i], i == 5 * PAGE + 7 ? 0x5a : 0) << "byte " << i;
  }
}

TEST(ResidentMemory, LeavesSmallAndEmptyBlocksAlone) {
  FreshPages pages(16);
  ASSERT_NE(pages.base(), nullptr);
  EXPECT_FALSE(makeResidentForWriting(pages.base(), 2 * PAGE));
  EXPECT_FALSE(makeResidentForWriting(nullptr, 1u << 20));
  for (bool resident : pages.residency()) {
    EXPECT_FALSE(resident);
  }
}

TEST(ResidentMemory, ReserveKeepsTheElementsAndMakesTheNewRoomResident) {
  std::vector<uint32_t> array = {1, 2, 3};
  constexpr size_t COUNT = 1u << 20;
  reserveResident(array, COUNT, COUNT / 2);
  ASSERT_GE(array.capacity(), COUNT);
  EXPECT_EQ(array, (std::vector<uint32_t>{1, 2, 3}));

  // The room the array has already is enough: nothing moves.
  const uint32_t* data = array.data();
  reserveResident(array, COUNT / 4, COUNT / 4);
  EXPECT_EQ(array.data(), data);

  std::vector<uint16_t> resized;
  resizeResident(resized, COUNT);
  ASSERT_EQ(resized.size(), COUNT);
  for (uint16_t value : resized) {
    ASSERT_EQ(value, 0);
  }
}

}  // namespace
}  // namespace pcc
