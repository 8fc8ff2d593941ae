// In-place rewrite of NAL unit length fields into start codes.
#include "VideoDecoder/NalLengthPrefixes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace pcc {
namespace {

// One row of the table that both table tests run: the bytes before and after the in-place rewrite.
// The two vectors must have equal length, because a start code takes exactly the bytes of the
// length field it replaces.
struct RewriteCase {
  const char* name;
  // Bytes per length field, and so per start code: 4 gives 00 00 00 01, 3 gives 00 00 01.
  uint32_t precision;
  std::vector<uint8_t> input;
  std::vector<uint8_t> expected;
};

// Neither 0 nor 1, so a start code byte written into a guard changes it.
constexpr uint8_t CANARY = 0xC5;
constexpr size_t CANARY_BYTES = 4;

const std::vector<RewriteCase>& rewriteCases() {
  static const std::vector<RewriteCase> cases = {
      {"two units fill the size", 4,
       {0, 0, 0, 2, 0xAA, 0xBB, 0, 0, 0, 3, 0x11, 0x22, 0x33},
       {0, 0, 0, 1, 0xAA, 0xBB, 0, 0, 0, 1, 0x11, 0x22, 0x33}},
      {"empty", 4, {}, {}},
      {"last length overruns: its field is rewritten, then the rewrite stops", 4,
       {0, 0, 0, 1, 0xAA, 0, 0, 0, 9, 0xBB, 0, 0, 0, 2},
       {0, 0, 0, 1, 0xAA, 0, 0, 0, 1, 0xBB, 0, 0, 0, 2}},
      {"largest length overruns", 4, {0xFF, 0xFF, 0xFF, 0xFF, 0x42}, {0, 0, 0, 1, 0x42}},
      {"length 0 is followed by the next field", 4,
       {0, 0, 0, 0, 0, 0, 0, 1, 0xAA},
       {0, 0, 0, 1, 0, 0, 0, 1, 0xAA}},
      {"fewer than 4 bytes left stay as they are", 4,
       {0, 0, 0, 1, 0xAA, 0x12, 0x34, 0x56},
       {0, 0, 0, 1, 0xAA, 0x12, 0x34, 0x56}},
      {"only 3 bytes at all", 4, {0x00, 0x00, 0x05}, {0x00, 0x00, 0x05}},
      {"NAL bytes that look like a length field are skipped", 4,
       {0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 1, 0x77},
       {0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 1, 0x77}},
      {"multi-byte length", 4,
       [] {
         // The length is 0x0102 = 258, so the next field starts at offset 4 + 258 = 262. A reader
         // that took only the last byte, 2, would look for it at offset 6 and overwrite the 0xEE
         // filling.
         std::vector<uint8_t> v = {0, 0, 1, 2};
         v.resize(4 + 258, 0xEE);
         v.insert(v.end(), {0, 0, 0, 1, 0x99});
         return v;
       }(),
       [] {
         std::vector<uint8_t> v = {0, 0, 0, 1};
         v.resize(4 + 258, 0xEE);
         v.insert(v.end(), {0, 0, 0, 1, 0x99});
         return v;
       }()},
      {"3-byte fields", 3,
       {0, 0, 2, 0xAA, 0xBB, 0, 0, 3, 0xCC, 0xDD, 0xEE, 0x7F, 0x01},
       {0, 0, 1, 0xAA, 0xBB, 0, 0, 1, 0xCC, 0xDD, 0xEE, 0x7F, 0x01}},
  };
  return cases;
}

TEST(LengthPrefixRewrite, TableOfCasesWithCanaries) {
  for (const RewriteCase& c : rewriteCases()) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.input.size(), c.expected.size());
    const size_t size = c.input.size();
    std::vector<uint8_t> buffer(CANARY_BYTES, CANARY);
    buffer.insert(buffer.end(), c.input.begin(), c.input.end());
    buffer.insert(buffer.end(), CANARY_BYTES, CANARY);

    // The pointer skips the front guard, and the size leaves out both guards, so the function is
    // told only about the row's own bytes.
    convertLengthPrefixesToStartCodes(buffer.data() + CANARY_BYTES, static_cast<int32_t>(size), c.precision);

    const std::vector<uint8_t> body(buffer.begin() + CANARY_BYTES, buffer.end() - CANARY_BYTES);
    EXPECT_EQ(body, c.expected);
    for (size_t i = 0; i < CANARY_BYTES; ++i) {
      EXPECT_EQ(buffer[i], CANARY);
      // The back guard starts right after the input: for the 13-byte first row it is at indices 17
      // to 20.
      EXPECT_EQ(buffer[CANARY_BYTES + size + i], CANARY);
    }
  }
}

// The rewrite reads nothing past the size it is given: a heap block of exactly
// that size lets AddressSanitizer see a stray read or write.
TEST(LengthPrefixRewrite, StaysInsideAnExactBlock) {
  for (const RewriteCase& c : rewriteCases()) {
    SCOPED_TRACE(c.name);
    const size_t size = c.input.size();
    // The empty row gets a block of one byte, while the size passed on stays 0.
    std::unique_ptr<uint8_t[]> block(new uint8_t[size == 0 ? 1 : size]);
    std::copy(c.input.begin(), c.input.end(), block.get());
    convertLengthPrefixesToStartCodes(block.get(), static_cast<int32_t>(size), c.precision);
    EXPECT_EQ(std::vector<uint8_t>(block.get(), block.get() + size), c.expected);
  }
}

// The first length is 2, not 1, so a size of -1 taken as a huge unsigned count would show up as a
// changed fourth byte.
TEST(LengthPrefixRewrite, NegativeSizeTouchesNothing) {
  std::vector<uint8_t> buffer = {0, 0, 0, 2, 0xAA, 0xBB};
  const std::vector<uint8_t> before = buffer;
  convertLengthPrefixesToStartCodes(buffer.data(), -1, 4);
  EXPECT_EQ(buffer, before);
}

}  // namespace
}  // namespace pcc
