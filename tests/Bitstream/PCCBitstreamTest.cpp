/*
 * Checks the bit reader against codes written by hand, against random sequences from BitWriter,
 * and at the end of its range. Most decoding tests compare the position as well as the value,
 * since a code of the wrong length would shift whatever is read after it. Reading past the end
 * supplies zero bits and sets overrun(), while peeking does not set it; reset() rewinds and clears
 * the flag. Exp-Golomb codes with too many leading zeros give fixed saturated results instead of
 * failing.
 */
#include "Bitstream/PCCBitstream.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BitWriter.h"
#include "ExactBytes.h"

namespace pcc {
namespace {

using test::BitWriter;
using test::ExactBytes;


// Bits consumed so far: 8 * byte index - held bits.
uint64_t consumed(const PCCBitstream& bs, uint32_t totalBits) { return totalBits - bs.getNumBitsLeft(); }

// Selects the read method, because the same bits can decode differently: 00000100000 is 31 for Ue,
// 16 for Se and 32 for UeShort.
enum class Reader { Ue, Se, UeShort, UeLong };

// The value is 64 bits wide to hold both -0x7FFFFFFF from Se and 0xFFFFFFFE from Ue. The length is
// the number of bits the reader takes, which can differ from the length of the bit string.
struct GolombCase {
  Reader reader;
  std::string bits;
  int64_t value;
  uint32_t length;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GolombCase.
void PrintTo(const GolombCase& c, std::ostream* os) { *os << "reader " << int(c.reader) << " bits " << c.bits; }

class ExpGolombTable : public ::testing::TestWithParam<GolombCase> {};

TEST_P(ExpGolombTable, DecodesValueAndLength) {
  const GolombCase& c = GetParam();
  // Followed by ones, so that a reader taking too many bits would see them.
  BitWriter writer;
  // The 64 extra bits also keep each case clear of the end, so the overrun check below cannot trip
  // on short input.
  writer.bits(c.bits).u(0xFFFFFFFF, 32).u(0xFFFFFFFF, 32);
  ExactBytes buffer(writer.data());
  PCCBitstream bs = buffer.reader();
  // Taken before the read, because consumed() subtracts the bits left afterwards from it.
  const uint32_t total = bs.getNumBitsLeft();
  int64_t value = 0;
  switch (c.reader) {
    case Reader::Ue: value = bs.readUe(); break;
    case Reader::Se: value = bs.readSe(); break;
    case Reader::UeShort: value = bs.readUeShort(); break;
    case Reader::UeLong: value = bs.readUeLong(); break;
  }
  EXPECT_EQ(value, c.value) << c.bits;
  EXPECT_EQ(consumed(bs, total), c.length) << c.bits;
  EXPECT_FALSE(bs.overrun());
}

const std::string ZEROS15 = "000000000000000";
// 31 zeros is the longest prefix still decoded exactly; with the one bit and 31 suffix bits the
// code is 63 bits long.
const std::string ZEROS31 = ZEROS15 + ZEROS15 + "0";

// A code with n leading zeros has the value 2^n - 1 plus its n suffix bits, and 2n + 1 bits. For
// 000011111 that is 15 + 15 = 30 in 9 bits. Se maps odd values to positive and even ones to
// negative numbers, so 30 becomes -15 and 15 becomes 8.
INSTANTIATE_TEST_SUITE_P(
    HandWritten, ExpGolombTable,
    ::testing::Values(
        GolombCase{Reader::Ue, "1", 0, 1}, GolombCase{Reader::Se, "1", 0, 1}, GolombCase{Reader::Ue, "010", 1, 3},
        GolombCase{Reader::Se, "010", 1, 3}, GolombCase{Reader::Ue, "011", 2, 3}, GolombCase{Reader::Se, "011", -1, 3},
        GolombCase{Reader::Ue, "00100", 3, 5}, GolombCase{Reader::Se, "00111", -3, 5},
        GolombCase{Reader::Ue, "0001000", 7, 7}, GolombCase{Reader::Ue, "000010000", 15, 9},
        GolombCase{Reader::Ue, "000011111", 30, 9}, GolombCase{Reader::Se, "000010000", 8, 9},
        GolombCase{Reader::Se, "000011111", -15, 9}, GolombCase{Reader::UeShort, "000011111", 30, 9},
        GolombCase{Reader::UeShort, "1", 0, 1}, GolombCase{Reader::UeShort, "0001001", 8, 7},
        // The 11-bit code of 31: the general readers decode it, the table reader
        // consumes 10 bits and returns 32.
        GolombCase{Reader::Ue, "00000100000", 31, 11}, GolombCase{Reader::UeLong, "00000100000", 31, 11},
        GolombCase{Reader::UeShort, "00000100000", 32, 10}, GolombCase{Reader::Se, "00000100000", 16, 11},
        GolombCase{Reader::UeShort, "000000001", 32, 13}, GolombCase{Reader::UeShort, "0000000001", 31, 14},
        // 15 leading zeros: the longest code of the 32-bit window (values 32767..65534).
        GolombCase{Reader::Ue, ZEROS15 + "1" + "000000000000000", 32767, 31},
        GolombCase{Reader::Ue, ZEROS15 + "1" + "111111111111111", 65534, 31},
        GolombCase{Reader::Se, ZEROS15 + "1" + "111111111111111", -32767, 31},
        // Longer codes still decode exactly, through 64-bit arithmetic.
        GolombCase{Reader::Ue, "0000000000000000" "1" "0000000000000001", 65536, 33},
        GolombCase{Reader::UeLong, ZEROS31 + "1" + "1111111111111111111111111111111", 0xFFFFFFFEll, 63},
        GolombCase{Reader::Ue, ZEROS31 + "1" + "1111111111111111111111111111111", 0xFFFFFFFEll, 63},
        GolombCase{Reader::Se, ZEROS31 + "1" + "1111111111111111111111111111111", -0x7FFFFFFFll, 63},
        GolombCase{Reader::Se, ZEROS31 + "1" + "1111111111111111111111111111110", 0x7FFFFFFFll, 63}));

// Codes of 32 or more leading zeros saturate and consume 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Saturated, ExpGolombTable,
    ::testing::Values(GolombCase{Reader::Ue, ZEROS31 + "01", PCCBitstream::UE_SATURATED, 32},
                      GolombCase{Reader::UeLong, ZEROS31 + "0", PCCBitstream::UE_SATURATED, 32},
                      GolombCase{Reader::Se, ZEROS31 + "0", PCCBitstream::SE_SATURATED, 32}));

// The tables are indexed by the next nine bits. An index below 16 has at least five leading zeros,
// so its code needs 11 bits or more and nine bits cannot settle it; the expectations there pin the
// fixed entries. Index 17 is 000010001, value 16, hence -8 in the signed table.
TEST(ExpGolombTables, SpotValuesAndRules) {
  EXPECT_EQ(EXP_GOLOMB_LENGTH_TABLE[0], 14);
  EXPECT_EQ(EXP_GOLOMB_UE_TABLE[0], 31);
  EXPECT_EQ(EXP_GOLOMB_SE_TABLE[0], 16);
  EXPECT_EQ(EXP_GOLOMB_LENGTH_TABLE[1], 13);
  EXPECT_EQ(EXP_GOLOMB_LENGTH_TABLE[3], 12);
  EXPECT_EQ(EXP_GOLOMB_LENGTH_TABLE[7], 11);
  EXPECT_EQ(EXP_GOLOMB_LENGTH_TABLE[8], 10);
  EXPECT_EQ(EXP_GOLOMB_UE_TABLE[15], 32);
  EXPECT_EQ(EXP_GOLOMB_SE_TABLE[15], 17);
  EXPECT_EQ(EXP_GOLOMB_SE_TABLE[16], 8);
  EXPECT_EQ(EXP_GOLOMB_SE_TABLE[17], -8);
  EXPECT_EQ(EXP_GOLOMB_SE_TABLE[31], -15);
  EXPECT_EQ(EXP_GOLOMB_LENGTH_TABLE[256], 1);
  EXPECT_EQ(EXP_GOLOMB_UE_TABLE[511], 0);
  EXPECT_EQ(EXP_GOLOMB_UE_TABLE[128], 1);
  EXPECT_EQ(EXP_GOLOMB_UE_TABLE[192], 2);
  EXPECT_EQ(EXP_GOLOMB_SE_TABLE[192], -1);
  // Entries 16..511 agree with a code written out bit by bit.
  for (uint32_t value = 0; value <= 30; ++value) {
    BitWriter w;
    // The padding guarantees a second byte even for the one-bit code of 0.
    w.ue(value).u(0, 16);
    // Joins the first byte and the top bit of the second into nine bits. For 30 the first byte is
    // 15 and the next bit is 1, giving index 31.
    const uint32_t index = (uint32_t(w.data()[0]) << 1) | (w.data()[1] >> 7);
    EXPECT_EQ(EXP_GOLOMB_UE_TABLE[index], value);
    EXPECT_EQ(EXP_GOLOMB_LENGTH_TABLE[index], test::ueLength(value));
  }
}

TEST(PCCBitstream, RandomisedRoundTripKeepsValuesAndPositions) {
  // A fixed seed makes a failing round and element repeatable.
  std::mt19937_64 rng(20261215);
  // The eight kinds must match the modulus 8 used to draw one below.
  enum Kind { U, I, UE, SE, UE_LONG, FLAG, ALIGN, FLOAT };
  struct Element {
    Kind kind;
    uint32_t width;
    int64_t value;
    // Writer position after this element, which the reader must reach too.
    uint64_t endBit;
  };
  for (int round = 0; round < 20; ++round) {
    BitWriter writer;
    std::vector<Element> elements;
    for (int e = 0; e < 400; ++e) {
      Element el{static_cast<Kind>(rng() % 8), 0, 0, 0};
      switch (el.kind) {
        case U:
          el.width = rng() % 33;
          // Width 0 is handled apart because shifting a 64-bit value by 64 is undefined. Width 5
          // shifts by 59 and leaves the mask 31.
          el.value = static_cast<int64_t>(rng() & ((el.width == 0) ? 0 : (~0ull >> (64 - el.width))));
          writer.u(static_cast<uint64_t>(el.value), el.width);
          break;
        case I: {
          el.width = 1 + rng() % 32;
          // Half the range of the width: for 4 bits it is 8, so values run from -8 to 7.
          const int64_t half = int64_t(1) << (el.width - 1);
          el.value = static_cast<int64_t>(rng() % (2 * half)) - half;
          writer.i(el.value, el.width);
          break;
        }
        case UE:
          // About a third of the draws span 0 to 65534, with codes of up to 31 bits; the rest stay
          // below 40 to exercise short codes.
          el.value = (rng() % 3 == 0) ? rng() % 65535 : rng() % 40;
          writer.ue(static_cast<uint64_t>(el.value));
          break;
        case SE:
          el.value = static_cast<int64_t>(rng() % 65535) - 32767;
          writer.se(el.value);
          break;
        case UE_LONG:
          // The largest draw is 0xFFFFFFFE, the last value with 31 leading zeros, so no element
          // saturates.
          el.value = static_cast<int64_t>(rng() % 0xFFFFFFFFull);
          writer.ue(static_cast<uint64_t>(el.value));
          break;
        case FLAG:
          el.value = static_cast<int64_t>(rng() & 1);
          writer.flag(el.value != 0);
          break;
        case ALIGN:
          writer.byteAlignment();
          break;
        case FLOAT:
          el.value = static_cast<int64_t>(rng() % 100000);
          // Eighths of integers below 100000 are exact in a float, so multiplying by 8 on reading
          // restores the integer: 13 is written as 1.625 and comes back as 13.
          writer.fl(static_cast<float>(el.value) / 8.0f);
          break;
      }
      el.endBit = writer.bitCount();
      elements.push_back(el);
    }
    ExactBytes buffer(writer.data());
    PCCBitstream bs = buffer.reader();
    const uint32_t total = bs.getNumBitsLeft();
    for (size_t e = 0; e < elements.size(); ++e) {
      const Element& el = elements[e];
      int64_t got = 0;
      switch (el.kind) {
        case U: got = bs.read(el.width); break;
        case I: got = bs.readSigned(el.width); break;
        case UE: got = bs.readUe(); break;
        case SE: got = bs.readSe(); break;
        case UE_LONG: got = bs.readUeLong(); break;
        case FLAG: got = bs.readBit(); break;
        // Alignment yields no value, so the comparison is made to pass and the position checks do
        // the work.
        case ALIGN: bs.readByteAlignment(); got = el.value; break;
        case FLOAT: got = static_cast<int64_t>(bs.readFloat() * 8.0f); break;
      }
      // Stops at the first mismatch, since a reader out of step would make the following elements
      // fail as well.
      ASSERT_EQ(got, el.value) << "round " << round << " element " << e << " kind " << el.kind;
      ASSERT_EQ(consumed(bs, total), el.endBit) << "round " << round << " element " << e;
      // Cross-checks the position by a second route: after 5 bits the byte index is 1 with 3 bits
      // held, and 8 - 3 = 5.
      ASSERT_EQ(8ull * bs.getPosition() - bs.getNumBitsUntilByteAligned(), el.endBit);
    }
    EXPECT_FALSE(bs.overrun());
  }
}

TEST(PCCBitstream, FixedWidthReads) {
  std::vector<uint8_t> bytes = {0xA5, 0x12, 0x34, 0x56, 0x78, 0x9A};
  ExactBytes buffer(bytes);
  PCCBitstream bs = buffer.reader();
  // A zero width read must not load a byte, so the position stays 0.
  EXPECT_EQ(bs.read(0), 0u);
  EXPECT_EQ(bs.getPosition(), 0u);
  EXPECT_TRUE(bs.byteAligned());
  EXPECT_EQ(bs.read(5), 0x14u);  // 10100
  // 32 bits after 3 held bits: loads four bytes and holds 3 bits of the last.
  EXPECT_EQ(bs.read(32), 0xA2468ACFu);  // 101 00010010 00110100 01010110 01111
  EXPECT_EQ(bs.getPosition(), 5u);
  EXPECT_EQ(bs.getNumBitsUntilByteAligned(), 3u);
  EXPECT_EQ(bs.read(3), 0u);
  EXPECT_EQ(bs.read(8), 0x9Au);
  EXPECT_FALSE(bs.overrun());

  ExactBytes four({0xDE, 0xAD, 0xBE, 0xEF});
  PCCBitstream word = four.reader();
  // Peeking leaves the position alone, so the read after it returns the same word.
  EXPECT_EQ(word.peek32(), 0xDEADBEEFu);
  EXPECT_EQ(word.read(32), 0xDEADBEEFu);
  EXPECT_EQ(word.getPosition(), 4u);
  EXPECT_TRUE(word.byteAligned());
  EXPECT_FALSE(word.overrun());
}

TEST(PCCBitstream, SignedFloatAndByteReads) {
  BitWriter w;
  // The two groups fill one byte, so the float and the fields after it start on byte boundaries.
  // In 4-bit two's complement 1111 is -1 and 0111 is 7; 0x3F800000 is the IEEE 754 pattern of 1.0.
  w.bits("1111 0111").u(0x3F800000, 32).u(0x1234, 16).bytes({0x41, 0x42, 0x00, 0x43});
  ExactBytes buffer(w.data());
  PCCBitstream bs = buffer.reader();
  EXPECT_EQ(bs.readSigned(4), -1);
  EXPECT_EQ(bs.readSigned(4), 7);
  EXPECT_EQ(bs.readFloat(), 1.0f);
  EXPECT_EQ(bs.readUint16(), 0x1234u);
  // The terminating zero is consumed but not returned: 1 + 4 + 2 + 3 bytes put the position at 10.
  EXPECT_EQ(bs.readString(), "AB");
  EXPECT_EQ(bs.getPosition(), 10u);  // at the 0x43
  EXPECT_EQ(bs.readByte(), 0x43u);
  EXPECT_FALSE(bs.overrun());
}

TEST(PCCBitstream, Alignment) {
  ExactBytes buffer({0x80, 0xC0, 0xFF});
  PCCBitstream bs = buffer.reader();
  bs.readByteAlignment();  // aligned: consumes a whole byte
  EXPECT_EQ(bs.getPosition(), 1u);
  EXPECT_TRUE(bs.byteAligned());
  bs.read(7);  // 1 bit held
  bs.readRbspTrailingBits();
  EXPECT_EQ(bs.getPosition(), 2u);
  EXPECT_TRUE(bs.byteAligned());
  bs.read(3);
  // Drops the five remaining bits of the last byte and lands exactly on the end, which is not an
  // overrun.
  bs.skipToByteAlignment();
  EXPECT_TRUE(bs.byteAligned());
  EXPECT_EQ(bs.getPosition(), 3u);
  EXPECT_EQ(bs.getNumBitsLeft(), 0u);
  EXPECT_FALSE(bs.overrun());
}

TEST(PCCBitstream, SkipAndPeekBits) {
  BitWriter w;
  // The leading 3 bits push the later fields off byte boundaries, so the peek and the skips have
  // to cross bytes.
  w.u(0x5, 3).u(0xABCDE, 20).u(0x3, 2).u(0x1234567, 28).u(1, 1);
  ExactBytes buffer(w.data());
  PCCBitstream bs = buffer.reader();
  bs.skip(3);
  EXPECT_EQ(bs.peekBits(20), 0xABCDEu);
  // The peek consumed nothing, so the 20 bits still have to be skipped.
  bs.skip(20);
  EXPECT_EQ(bs.read(2), 0x3u);
  bs.skip(28);
  EXPECT_EQ(bs.readBit(), 1u);
  EXPECT_FALSE(bs.overrun());
  // Bits past the end come out as low zero bits.
  ExactBytes one({0xFF});
  PCCBitstream small = one.reader();
  small.read(4);
  EXPECT_EQ(small.peekBits(8), 0xF0u);
  EXPECT_FALSE(small.overrun());
}

TEST(PCCBitstream, EndOfRangeReadsZerosAndRemembersIt) {
  ExactBytes buffer({0xFF, 0xFF});
  {
    PCCBitstream bs = buffer.reader();
    EXPECT_EQ(bs.read(12), 0xFFFu);
    EXPECT_FALSE(bs.overrun());
    EXPECT_EQ(bs.read(8), 0xF0u);  // 4 real bits, 4 past the end
    EXPECT_TRUE(bs.overrun());
    EXPECT_EQ(bs.getNumBitsLeft(), 0u);
    EXPECT_EQ(bs.read(32), 0u);
    EXPECT_EQ(bs.peek32(), 0u);
    bs.skip(32);
    EXPECT_EQ(bs.readUe(), PCCBitstream::UE_SATURATED);
    EXPECT_EQ(bs.readSe(), PCCBitstream::SE_SATURATED);
    EXPECT_EQ(bs.readUeLong(), PCCBitstream::UE_SATURATED);
    EXPECT_EQ(bs.readUint16(), 0u);
    EXPECT_EQ(bs.readString(), "");
    // However much was requested, the pointer stops one past the last byte.
    EXPECT_EQ(bs.getCurrentData(), buffer.data() + 2);
    bs.reset();
    EXPECT_FALSE(bs.overrun());
    EXPECT_EQ(bs.read(16), 0xFFFFu);
  }
  {
    // A peek at the end never flags; a code ending on the last bit decodes cleanly.
    BitWriter w;
    w.u(1, 1).ue(200);  // 1 + 15 bits: the code ends on the last bit
    ASSERT_EQ(w.bitCount(), 16u);
    ExactBytes code(w.data());
    PCCBitstream bs = code.reader();
    bs.read(1);
    EXPECT_EQ(bs.readUe(), 200u);
    EXPECT_FALSE(bs.overrun());
    EXPECT_EQ(bs.getNumBitsLeft(), 0u);
  }
  {
    // A string without its zero byte stops at the end of the range.
    ExactBytes text({0x41, 0x42});
    PCCBitstream bs = text.reader();
    EXPECT_EQ(bs.readString(), "AB");
    EXPECT_TRUE(bs.overrun());
  }
  {
    // A huge width consumes bits without wrapping the position.
    PCCBitstream bs = buffer.reader();
    // The result is 0 although the buffer holds only ones, and the position stops at the end.
    EXPECT_EQ(bs.read(int64_t(1) << 40), 0u);
    EXPECT_TRUE(bs.overrun());
    EXPECT_EQ(bs.getNumBitsLeft(), 0u);
    EXPECT_EQ(bs.read(-1), 0u);
    bs.advance(0xFFFFFFFFu);
    EXPECT_EQ(bs.getNumBitsLeft(), 0u);
    EXPECT_EQ(bs.readByte(), 0u);
  }
}

TEST(PCCBitstream, AllZeroInputGivesDefinedExpGolombResults) {
  // 24 zero bits are fewer than the 32 a saturated code consumes, so readUe() also overruns.
  ExactBytes zeros(std::vector<uint8_t>(3, 0));
  PCCBitstream bs = zeros.reader();
  EXPECT_EQ(bs.readUe(), PCCBitstream::UE_SATURATED);
  EXPECT_TRUE(bs.overrun());
  // Each reader must start from the first bit again, with the flag cleared.
  bs.reset();
  EXPECT_EQ(bs.readSe(), PCCBitstream::SE_SATURATED);
  bs.reset();
  EXPECT_EQ(bs.readUeLong(), PCCBitstream::UE_SATURATED);
  bs.reset();
  EXPECT_EQ(bs.readUeShort(), 31u);  // table entry 0: 14 bits
  EXPECT_FALSE(bs.overrun());

  // A default-constructed reader has no data, yet reading from it is defined and behaves like
  // reading at the end.
  PCCBitstream empty;
  EXPECT_EQ(empty.readUe(), PCCBitstream::UE_SATURATED);
  EXPECT_EQ(empty.readBit(), 0u);
  EXPECT_EQ(empty.getNumBitsLeft(), 0u);
  EXPECT_EQ(empty.getCurrentData(), nullptr);
}

TEST(PCCBitstream, CodeDecodesTheSameWhateverFollows) {
  BitWriter w;
  // The codes take 19, 15 and 5 bits, 39 in total, so in the cut buffer the last one ends a single
  // padding bit before the end. A result that depended on bytes beyond a code would differ between
  // the two buffers.
  w.ue(1000).se(-77).ue(3);
  std::vector<uint8_t> cut = w.data();
  std::vector<uint8_t> garbage = cut;
  garbage.insert(garbage.end(), {0xFF, 0x00, 0xAA, 0x55, 0xFF});
  for (const auto& bytes : {cut, garbage}) {
    ExactBytes buffer(bytes);
    PCCBitstream bs = buffer.reader();
    EXPECT_EQ(bs.readUe(), 1000u);
    EXPECT_EQ(bs.readSe(), -77);
    EXPECT_EQ(bs.readUe(), 3u);
    EXPECT_FALSE(bs.overrun());
  }
}

TEST(PCCBitstream, ResetAndAdvanceSeek) {
  ExactBytes buffer({0x10, 0x20, 0x30, 0x40, 0x50});
  PCCBitstream bs = buffer.reader();
  bs.read(3);
  bs.reset();
  EXPECT_EQ(bs.advance(3), 3u);
  EXPECT_TRUE(bs.byteAligned());
  EXPECT_EQ(bs.readByte(), 0x40u);
  // Leaves six bits held; reset() must discard them, or the 8-bit read after advance(1) would not
  // give a clean 0x20.
  bs.read(2);
  bs.reset();
  bs.advance(1);
  EXPECT_EQ(bs.read(8), 0x20u);
  EXPECT_EQ(bs.getCurrentData(), buffer.data() + 2);
  EXPECT_EQ(bs.size(), 5u);
}

TEST(Log2, Table) {
  struct Case {
    uint32_t x;
    int32_t floor;
    int32_t ceil;
  };
  // Zero has no logarithm and gives -1 from both functions. For 5 the floor is 2 and the ceiling
  // 3; for 0xFFFFFFFF the ceiling is 32, one above the highest bit index.
  for (const Case& c : {Case{0, -1, -1}, Case{1, 0, 0}, Case{2, 1, 1}, Case{3, 1, 2}, Case{4, 2, 2}, Case{5, 2, 3},
                        Case{0x80000000u, 31, 31}, Case{0xFFFFFFFFu, 31, 32}}) {
    EXPECT_EQ(floorLog2(c.x), c.floor) << c.x;
    EXPECT_EQ(ceilLog2(c.x), c.ceil) << c.x;
  }
}

}  // namespace
}  // namespace pcc
