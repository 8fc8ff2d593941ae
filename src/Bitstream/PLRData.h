#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pcc {

// Point local reconstruction data of one patch (plr_data()): one mode for the
// whole patch (level 1) or one per block of its grid (level 0). Block j of
// the grid is column j % countX of row j / countX. A mode value of 0 is the
// default mode; the decoder reads minus1 + 1 where the present flag is set.
// The per-block lists exist only when a map coded one mode per block
// (hasBlockLists): a patch-level record holds its grid size and no lists.
class PLRData {
 public:
  uint16_t getBlockCountX() const { return m_blockCountX; }
  uint16_t getBlockCountY() const { return m_blockCountY; }
  // Number of blocks of the grid: countX * countY.
  size_t getBlockCount() const { return size_t(m_blockCountX) * size_t(m_blockCountY); }
  // Whether the per-block lists are sized (getBlockCount entries each).
  bool hasBlockLists() const { return !m_blockModeMinus1.empty(); }
  // Whether every value is still its constructor value: such data read the
  // same as none, so the parser stores them with no patch.
  bool isDefault() const {
    return m_blockCountX == 0 && m_blockCountY == 0 && m_level == 0 && m_presentFlag == 0 && m_modeMinus1 == 0 &&
           !hasBlockLists();
  }
  uint8_t getLevel() const { return m_level; }
  uint8_t getPresentFlag() const { return m_presentFlag; }
  uint8_t getModeMinus1() const { return m_modeMinus1; }
  bool getPresentBlockFlag(size_t j) const { return m_presentBlockFlags[checked(j)]; }
  uint8_t getBlockModeMinus1(size_t j) const { return m_blockModeMinus1[checked(j)]; }

  void setLevel(uint8_t value) { m_level = value; }
  void setPresentFlag(uint8_t value) { m_presentFlag = value; }
  void setModeMinus1(uint8_t value) { m_modeMinus1 = value; }
  void setPresentBlockFlag(size_t j, bool value) { m_presentBlockFlags[checked(j)] = value; }
  void setBlockModeMinus1(size_t j, uint8_t value) { m_blockModeMinus1[checked(j)] = value; }

  // Stores the grid size and replaces both block lists by countX * countY
  // cleared entries. The product can reach 2^32 - 2^17 + 1 blocks: the parser
  // bounds it before it calls this.
  void allocate(uint16_t countX, uint16_t countY) {
    setBlockGrid(countX, countY);
    allocateBlockLists();
  }

  // Stores the grid size and empties both block lists: what the parser does
  // before it knows whether any map codes one mode per block.
  void setBlockGrid(uint16_t countX, uint16_t countY) {
    m_blockCountX = countX;
    m_blockCountY = countY;
    m_presentBlockFlags.clear();
    m_blockModeMinus1.clear();
  }

  // Sizes both block lists to the grid (flags false, modes 0) unless they
  // already are: a second map that codes blocks overwrites the first one's.
  void allocateBlockLists() {
    if (hasBlockLists()) {
      return;
    }
    m_presentBlockFlags.assign(getBlockCount(), false);
    m_blockModeMinus1.assign(getBlockCount(), 0);
  }

 private:
  size_t checked(size_t j) const {
    assert(j < m_blockModeMinus1.size());
    return j;
  }

  uint16_t m_blockCountY = 0;
  uint16_t m_blockCountX = 0;
  uint8_t m_level = 0;
  uint8_t m_presentFlag = 0;
  uint8_t m_modeMinus1 = 0;
  std::vector<bool> m_presentBlockFlags;
  std::vector<uint8_t> m_blockModeMinus1;
};

}  // namespace pcc
