#include "Bitstream/V3CUnit.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AllocationMeter.h"

namespace pcc {
namespace {

// Sample stream of units with the given sizes; unit k starts with the byte (type k % 5) << 3.
std::vector<uint8_t> sampleStream(uint32_t precision, const std::vector<uint32_t>& sizes) {
  std::vector<uint8_t> bytes;
  for (size_t k = 0; k < sizes.size(); ++k) {
    for (uint32_t b = precision; b-- > 0;) {
      bytes.push_back(b < 4 ? static_cast<uint8_t>(sizes[k] >> (8 * b)) : 0);
    }
    for (uint32_t j = 0; j < sizes[k]; ++j) {
      bytes.push_back(j == 0 ? static_cast<uint8_t>((k % 5) << 3 | 0x5) : static_cast<uint8_t>(j));
    }
  }
  return bytes;
}

struct SplitCase {
  const char* name;
  uint32_t precisionMinus1;
  uint32_t count;
  std::vector<uint8_t> bytes;
  bool result;
  std::vector<uint32_t> sizes;  // expected unit sizes when the split succeeds
};

void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class SplitSampleStream : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitSampleStream, Table) {
  const SplitCase& c = GetParam();
  // Exactly sized heap copy: AddressSanitizer sees any read past the end.
  std::unique_ptr<uint8_t[]> data(new uint8_t[c.bytes.size()]);
  std::copy(c.bytes.begin(), c.bytes.end(), data.get());
  V3CUnitList list(c.precisionMinus1, c.count);
  EXPECT_EQ(list.splitSampleStream(data.get(), static_cast<int32_t>(c.bytes.size())), c.result) << c.name;
  EXPECT_EQ(list.getV3CUnitCount(), c.count) << c.name;
  if (!c.result) {
    return;
  }
  ASSERT_EQ(c.sizes.size(), c.count);
  size_t offset = 0;
  for (uint32_t i = 0; i < c.count; ++i) {
    offset += c.precisionMinus1 + 1;
    V3CUnit& unit = list.getV3CUnit(i);
    EXPECT_EQ(unit.getSize(), c.sizes[i]) << c.name << " unit " << i;
    EXPECT_EQ(unit.getType(), int32_t(c.bytes[offset] >> 3)) << c.name << " unit " << i;
    // No copy: the unit reads the caller's bytes in place.
    EXPECT_EQ(unit.resetBitstream().getCurrentData(), data.get() + offset) << c.name << " unit " << i;
    offset += c.sizes[i];
  }
}

std::vector<uint8_t> withZeros(std::vector<uint8_t> bytes, size_t n) {
  bytes.insert(bytes.end(), n, 0);
  return bytes;
}

// A size field as given, then n unit bytes.
std::vector<uint8_t> withUnit(std::vector<uint8_t> sizeField, size_t n) {
  sizeField.push_back(0x08);
  sizeField.insert(sizeField.end(), n - 1, 0);
  return sizeField;
}

std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(bytes.size() - n);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitSampleStream,
    ::testing::Values(
        SplitCase{"five units, precision 4", 3, 5, sampleStream(4, {7, 1, 300, 5, 4}), true, {7, 1, 300, 5, 4}},
        SplitCase{"precision 1", 0, 2, sampleStream(1, {3, 255}), true, {3, 255}},
        SplitCase{"precision 8", 7, 2, sampleStream(8, {16, 2}), true, {16, 2}},
        SplitCase{"zero size at precision 1", 0, 2, {0x01, 0x08, 0x00}, false, {}},
        SplitCase{"precision 0 from the record", 0xFFFFFFFFu, 1, sampleStream(1, {3}), false, {}},
        SplitCase{"precision 9", 8, 1, sampleStream(9, {3}), false, {}},
        SplitCase{"one unit more than announced", 3, 2, sampleStream(4, {4, 4, 4}), false, {}},
        SplitCase{"one unit fewer than announced", 3, 4, sampleStream(4, {4, 4, 4}), false, {}},
        SplitCase{"count 0 with bytes", 3, 0, sampleStream(4, {4}), false, {}},
        SplitCase{"count 0, empty buffer", 3, 0, {}, true, {}},
        SplitCase{"size field cut short", 3, 2, withZeros(sampleStream(4, {4}), 2), false, {}},
        SplitCase{"unit one byte longer than what remains", 3, 2, cut(sampleStream(4, {4, 6}), 1), false, {}},
        SplitCase{"unit size near 2^32", 3, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0x08}, false, {}},
        // 4 GiB + 31 bytes, whose low 32 bits would make a 31-byte unit.
        SplitCase{"8-byte unit size above 32 bits", 7, 1, withUnit({0, 0, 0, 0x01, 0, 0, 0, 0x1F}, 31), false, {}},
        SplitCase{"5-byte unit size of 2^32", 4, 1, withUnit({0x01, 0, 0, 0, 0}, 8), false, {}}),
    [](const ::testing::TestParamInfo<SplitCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST(SplitSampleStream, SizeFieldsAreReadIn64Bits) {
  const uint8_t field[8] = {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10};
  EXPECT_EQ(readUnitSize(field, 8), 0x0000000100000010ull);
  EXPECT_EQ(readUnitSize(field, 0), 0u);
  EXPECT_EQ(readUnitSize(field, 9), 0u);
  EXPECT_EQ(readUnitSize(field + 6, 2), 0x0010u);
}

TEST(SplitSampleStream, SizeOf2Pow31OrMoreHoldsNoUnit) {
  // The byte count is signed: 2^31 and up is negative, so no byte is looked at.
  V3CUnitList none(3, 0);
  EXPECT_TRUE(none.splitSampleStream(nullptr, INT32_MIN));
  V3CUnitList one(3, 1);
  uint8_t byte = 0;
  EXPECT_FALSE(one.splitSampleStream(&byte, static_cast<int32_t>(0x80000000u)));
}

TEST(SplitSampleStream, UnitSizeAbove32BitsRunsPastTheBuffer) {
  std::vector<uint8_t> bytes = withUnit({0, 0, 0, 0x01, 0, 0, 0, 0x1F}, 31);
  V3CUnitList list(7, 1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(list.splitSampleStream(bytes.data(), static_cast<int32_t>(bytes.size())));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(list.getV3CUnit(0).getSize(), 0u);  // the unit stays empty
#ifdef BRLX_DEBUG
  EXPECT_EQ(out, "ERROR3: V3CUnit 1: size 4294967327 runs past the end of the buffer (31 bytes left)\n");
#else
  EXPECT_EQ(out, "");
#endif
}

// The announced count is the caller's word, not the buffer's: a list makes no
// more units than the bytes can hold (a size field and at least one byte
// each), so the largest count against a few bytes costs a few bytes.
struct CountCase {
  const char* name;
  uint32_t precisionMinus1;
  uint32_t count;
  std::vector<uint8_t> bytes;
  bool result;
};

TEST(SplitSampleStream, TheCountAloneAllocatesNothing) {
  const uint32_t most = std::numeric_limits<uint16_t>::max();  // the record's field
  const CountCase cases[] = {
      {"one unit, largest count", 3, most, sampleStream(4, {4}), false},
      {"size field cut short, largest count", 3, most, {0x00, 0x00}, false},
      {"zero size, largest count", 0, most, {0x00, 0x08}, false},
      {"precision 8, largest count", 7, most, sampleStream(8, {1, 1, 1}), false},
      {"precision 0, largest count", 0xFFFFFFFFu, most, sampleStream(1, {3}), false},
      {"units as announced", 0, 40, sampleStream(1, std::vector<uint32_t>(40, 1)), true},
      {"count above the record's field", 3, 0xFFFFFFFFu, sampleStream(4, {4, 4}), false},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = c.bytes;
    bool result = !c.result;
    size_t count = 0;
    size_t peak = 0;
    testing::internal::CaptureStdout();  // the split's trace lines
    {
      test::AllocationMeter meter;
      {
        V3CUnitList list(c.precisionMinus1, c.count);
        result = list.splitSampleStream(bytes.data(), static_cast<int32_t>(bytes.size()));
        count = list.getV3CUnitCount();
      }
      peak = meter.peakBytes();
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(count, c.count);
    // A unit object per byte at most (and a trace line's worth), far below
    // one per announced unit.
    EXPECT_LE(peak, sizeof(V3CUnit) * bytes.size() + 256) << bytes.size() << " bytes";
  }
}

}  // namespace
}  // namespace pcc
