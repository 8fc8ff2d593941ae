/*
 * Feeds hand-built SEI payloads to the readers of PCCBitstreamReader and checks the getters of the
 * filled object against what was written. A test usually writes bits with BitWriter or lists
 * bytes, parses them through parsePayload, and compares both the values and the number of bits
 * consumed, so a field that is skipped or read with the wrong width shows up even when its value
 * looks right. Tables of cases drive the payloads with optional fields, and the same conditions
 * that decide what is written also decide what is expected. The last test compares nothing: it
 * only runs the readers over data cut short.
 */
#include "Bitstream/PCCSeiTiming.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "BitWriter.h"
#include "SeiParseFixture.h"

namespace pcc {
namespace {

using test::BitWriter;
using test::parsePayload;
using test::ParsedPayload;
using test::withPayloadSize;

// Text a call writes to standard output.
template <class Call>
std::string capturedStdout(Call call) {
  // Text still buffered in stdout has to leave before the capture redirects the descriptor;
  // otherwise it would be flushed into the capture and counted as output of the call.
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  call();
  // Pushes the text the call left in the stdio buffer into the capture before it is read back.
  fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Keeps the n lowest bits, so one 32-bit pattern serves fields of any width: lowBits(0xC0000003,
// 4) is 3. Widths of 32 return early because shifting a 32-bit value by 32 is undefined.
uint32_t lowBits(uint32_t value, uint32_t n) { return n >= 32 ? value : value & ((1u << n) - 1); }

// ---- Buffering period (payload 0) -------------------------------------------

struct BufferingCase {
  // Becomes the suffix of the generated test name, so it must be unique within the table and made
  // of letters and digits.
  const char* name;
  // nal and acl each switch on their four lists in INITIAL_VALUES. irap adds the two delay offsets
  // to the header and the alternative lists to whichever half is on.
  bool nal, acl, irap;
  // Each is written in 5 bits as width minus one, so 0 to 31 stand for fields of 1 to 32 bits.
  uint32_t initialLengthMinus1, auLengthMinus1, dabLengthMinus1;
  uint32_t maxSubLayersMinus1, cabCntMinus1;  // the same count for every sub-layer
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct, so it has to stay in the namespace of BufferingCase.
void PrintTo(const BufferingCase& c, std::ostream* os) { *os << c.name; }

using InitialValueGetter = uint32_t (SEIBufferingPeriod::*)(size_t, size_t) const;

// The eight lists in stream order within a CAB entry: NAL delay, offset, alt
// delay, alt offset, then the same four for ACL.
const InitialValueGetter INITIAL_VALUES[8] = {
    &SEIBufferingPeriod::getNalInitialCabRemovalDelay,    &SEIBufferingPeriod::getNalInitialCabRemovalOffset,
    &SEIBufferingPeriod::getNalInitialAltCabRemovalDelay, &SEIBufferingPeriod::getNalInitialAltCabRemovalOffset,
    &SEIBufferingPeriod::getAclInitialCabRemovalDelay,    &SEIBufferingPeriod::getAclInitialCabRemovalOffset,
    &SEIBufferingPeriod::getAclInitialAltCabRemovalDelay, &SEIBufferingPeriod::getAclInitialAltCabRemovalOffset};

// A distinct value per list, sub-layer and entry, top bit set at 32 bits.
uint32_t initialValue(size_t list, size_t i, size_t j, uint32_t bits) {
  // List 2, sub-layer 1, entry 3 gives 0xA5020103 at 32 bits. Narrower fields lose the upper
  // parts: 24 bits still hold list, sub-layer and entry, 16 bits only sub-layer and entry, and 5
  // bits only the entry. Keep one case at 24 bits or more with all lists on, or a mix-up between
  // lists can go unnoticed.
  return lowBits(0xA5000000u | uint32_t(list << 16) | uint32_t(i << 8) | uint32_t(j), bits);
}

// Tells whether a list is present in the stream. The writer loop and the expected values both ask
// it, so the two cannot drift apart. List 6 belongs to ACL and, as 6 % 4 is 2, is an alternative
// list: it needs both acl and irap.
bool listIsRead(const BufferingCase& c, size_t list) {
  const bool hrd = list < 4 ? c.nal : c.acl;
  const bool alt = (list % 4) >= 2;
  return hrd && (!alt || c.irap);
}

class BufferingPeriodTable : public ::testing::TestWithParam<BufferingCase> {};

TEST_P(BufferingPeriodTable, RoundTrip) {
  const BufferingCase& c = GetParam();
  // The coded values are widths minus one; from here on d, au and dab are the real field widths in
  // bits.
  const uint32_t d = c.initialLengthMinus1 + 1;
  const uint32_t au = c.auLengthMinus1 + 1;
  const uint32_t dab = c.dabLengthMinus1 + 1;
  BitWriter writer;
  writer.flag(c.nal).flag(c.acl).u(c.initialLengthMinus1, 5).u(c.auLengthMinus1, 5).u(c.dabLengthMinus1, 5);
  writer.flag(c.irap);
  // Without irap the two offsets take no bits at all, and the checks below then expect 0 for both.
  // The patterns set the top bit of the field at full width, where a signed or short read would
  // change the value.
  if (c.irap) {
    writer.u(lowBits(0xFFFFFFFF, au), au).u(lowBits(0x80000001, dab), dab);
  }
  // The delta shares the AU width with the first offset. Its pattern has the two highest and the
  // two lowest of 32 bits set, so losing bits at either end is visible in the 32-bit case.
  writer.flag(true).u(lowBits(0xC0000003, au), au).u(c.maxSubLayersMinus1, 3);
  for (size_t i = 0; i <= c.maxSubLayersMinus1; ++i) {
    writer.u(c.cabCntMinus1, 3);
    // 0 and 4 are the first lists of the NAL and ACL halves. Neither is an alternative list, so
    // asking about them tests the nal or acl flag alone.
    for (size_t half : {0, 4}) {
      if (!listIsRead(c, half)) {
        continue;
      }
      // Values are interleaved by entry: entry 0 of the lists in this half comes before entry 1 of
      // any of them. Swapping the two loops would produce a different stream as soon as there are
      // two entries.
      for (size_t j = 0; j <= c.cabCntMinus1; ++j) {
        for (size_t list = half; list < half + 4; ++list) {
          if (listIsRead(c, list)) {
            writer.u(initialValue(list, i, j, d), d);
          }
        }
      }
    }
  }
  auto parsed = parsePayload<SEIBufferingPeriod>(writer.data(), &PCCBitstreamReader::bufferingPeriod);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  // For AllLengths32Bits this is 249 bits: 18 for the flags and lengths, 64 for the offsets, 33
  // for the concatenation flag and delta, 3 + 3 for the counts and 4 * 32 for the NAL values.
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  EXPECT_EQ(sei.getInitialCabRemovalDelayLengthMinus1(), c.initialLengthMinus1);
  EXPECT_EQ(sei.getCabDelayOffset(), c.irap ? lowBits(0xFFFFFFFF, au) : 0u);
  EXPECT_EQ(sei.getDabDelayOffset(), c.irap ? lowBits(0x80000001, dab) : 0u);
  EXPECT_EQ(sei.getConcatenationFlag(), 1);
  EXPECT_EQ(sei.getAtlasCabRemovalDelayDeltaMinus1(), lowBits(0xC0000003, au));
  // The counts are asserted, not merely expected, because the loops below use them to index the
  // lists of the parsed object.
  ASSERT_EQ(sei.getMaxSubLayersMinus1(), c.maxSubLayersMinus1);
  for (size_t i = 0; i <= c.maxSubLayersMinus1; ++i) {
    ASSERT_EQ(sei.getCabCntMinus1(i), c.cabCntMinus1);
    ASSERT_EQ(sei.getNumCabEntries(i), c.cabCntMinus1 + 1);
    for (size_t j = 0; j <= c.cabCntMinus1; ++j) {
      for (size_t list = 0; list < 8; ++list) {
        // Lists missing from the stream must still have an element for each sub-layer and entry,
        // holding 0, since the getter is called for all eight lists.
        const uint32_t expected = listIsRead(c, list) ? initialValue(list, i, j, d) : 0;
        const InitialValueGetter get = INITIAL_VALUES[list];
        // The inner parentheses are required: a call binds tighter than .* and would otherwise be
        // applied to the pointer itself.
        EXPECT_EQ((sei.*get)(i, j), expected) << "list " << list << " [" << i << "][" << j << "]";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BufferingPeriodTable,
    ::testing::Values(
        // Lengths 31: every offset, delta and initial value is a 32-bit field.
        BufferingCase{"AllLengths32Bits", true, false, true, 31, 31, 31, 0, 0},
        // No HRD parameters: only the CAB counts; the lists hold zeros.
        BufferingCase{"NoHrdParameters", false, false, true, 9, 3, 4, 3, 2},
        BufferingCase{"NalWithoutIrap", true, false, false, 15, 0, 7, 1, 1},
        BufferingCase{"AclOnly", false, true, true, 4, 6, 2, 2, 3},
        // Eight sub-layers of eight entries in all eight lists: 512 values.
        BufferingCase{"AllSubLayersAndLists", true, true, true, 23, 10, 20, 7, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Time code (payload 7) --------------------------------------------------

struct TimeCodeCase {
  const char* name;
  bool full, seconds, minutes, hours;
  // Width in bits of the signed offset, itself coded in 5 bits. At 0 no offset is written, so
  // expectedOffset must be 0.
  uint32_t offsetLength;
  // Must fit in offsetLength bits as a signed number, as -3 does in 6 bits.
  int32_t offsetValue;
  // The value modulo 65536. For -70000 that is 131072 - 70000 = 61072, or 0xEE90.
  uint16_t expectedOffset;
};

void PrintTo(const TimeCodeCase& c, std::ostream* os) { *os << c.name; }

class TimeCodeTable : public ::testing::TestWithParam<TimeCodeCase> {};

TEST_P(TimeCodeTable, RoundTrip) {
  const TimeCodeCase& c = GetParam();
  BitWriter writer;
  // The fixed part takes 81 bits. The first value needs all 32 bits unsigned, and 300 frames needs
  // the ninth bit, so storing it in a byte would fail. The discontinuity and dropped flags differ
  // so that swapping them is noticed.
  writer.u(0x80000001, 32).u(90000, 32).u(21, 5).flag(c.full).flag(true).flag(false).u(300, 9);
  // The full form holds seconds, minutes and hours back to back with no flags between them, 17
  // bits in all.
  if (c.full) {
    writer.u(59, 6).u(58, 6).u(23, 5);
  } else {
    // In the short form a flag precedes each value, and a 0 flag ends the chain. The flag for
    // minutes therefore exists only after a seconds value, and the flag for hours only after a
    // minutes value.
    writer.flag(c.seconds);
    if (c.seconds) {
      writer.u(59, 6).flag(c.minutes);
      if (c.minutes) {
        writer.u(58, 6).flag(c.hours);
        if (c.hours) {
          writer.u(23, 5);
        }
      }
    }
  }
  writer.u(c.offsetLength, 5);
  // A length of 0 leaves nothing more to write; the offset is then absent rather than coded as
  // zero.
  if (c.offsetLength != 0) {
    writer.i(c.offsetValue, c.offsetLength);
  }
  auto parsed = parsePayload<SEITimeCode>(writer.data(), &PCCBitstreamReader::timeCode);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  // SecondsAndMinutes comes to 104 bits: 81 fixed, 15 for two values and three flags, 5 for the
  // length and 3 for the offset.
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  EXPECT_EQ(sei.getNumUnitsInTick(), 0x80000001u);
  EXPECT_EQ(sei.getTimeScale(), 90000u);
  EXPECT_EQ(sei.getCountingType(), 21);
  EXPECT_EQ(sei.getFullTimestampFlag(), c.full ? 1 : 0);
  EXPECT_EQ(sei.getDiscontinuityFlag(), 1);
  EXPECT_EQ(sei.getCntDroppedFlag(), 0);
  EXPECT_EQ(sei.getNFrames(), 300);
  // These three say whether a value is in the stream, whichever form carried it. The flag checks
  // below are stricter: in the full form the flags are not coded, so they must stay 0 although the
  // values are set.
  const bool seconds = c.full || c.seconds;
  const bool minutes = c.full || (c.seconds && c.minutes);
  const bool hours = c.full || (c.seconds && c.minutes && c.hours);
  EXPECT_EQ(sei.getSecondsFlag(), !c.full && c.seconds ? 1 : 0);
  EXPECT_EQ(sei.getMinutesFlag(), !c.full && c.seconds && c.minutes ? 1 : 0);
  EXPECT_EQ(sei.getHoursFlag(), !c.full && c.seconds && c.minutes && c.hours ? 1 : 0);
  EXPECT_EQ(sei.getSecondsValue(), seconds ? 59 : 0);
  EXPECT_EQ(sei.getMinutesValue(), minutes ? 58 : 0);
  EXPECT_EQ(sei.getHoursValue(), hours ? 23 : 0);
  EXPECT_EQ(sei.getTimeOffsetLength(), c.offsetLength);
  EXPECT_EQ(sei.getTimeOffsetValue(), c.expectedOffset);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeCodeTable,
                         ::testing::Values(TimeCodeCase{"FullTimestamp", true, false, false, false, 6, -3, 0xFFFD},
                                           TimeCodeCase{"NoSeconds", false, false, true, true, 0, 0, 0},
                                           TimeCodeCase{"SecondsAndMinutes", false, true, true, false, 3, 2, 2},
                                           TimeCodeCase{"SecondsMinutesHours", false, true, true, true, 31, -70000,
                                                        uint16_t(-70000)},
                                           // Only the low 16 bits of the signed value are kept.
                                           TimeCodeCase{"Offset20BitsMinusOne", false, false, false, false, 20, -1,
                                                        0xFFFF}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- User data (payloads 3 and 4) -------------------------------------------

struct RegisteredCase {
  std::vector<uint8_t> data;  // the bytes in the reader, country code first
  // Counts from the country code, so the one or two fixed bytes are part of it.
  uint64_t payloadSize;
  // Second fixed byte, present only after country code 0xFF; 0 is expected otherwise.
  uint8_t extension;
  std::vector<uint8_t> payload;
};

// The reader has to stop at whichever comes first, the payload end or the data end. In the first
// case size 6 covers the country code and five bytes, leaving 6 and 7 unread. In the second the
// extension byte takes one of the six, so four remain. The fixed bytes are read even when the size
// is too small to cover them, and UINT64_MAX catches an end position that wraps when the size is
// added.
TEST(UserDataRegisteredItuTT35, PayloadBytesStopAtThePayloadEnd) {
  const RegisteredCase cases[] = {
      {{0xB5, 1, 2, 3, 4, 5, 6, 7}, 6, 0, {1, 2, 3, 4, 5}},
      {{0xFF, 0x26, 1, 2, 3, 4, 5, 6}, 6, 0x26, {1, 2, 3, 4}},
      // Sizes below the fixed part: no payload bytes.
      {{0xFF, 0x26, 1}, 0, 0x26, {}},
      {{0xFF, 0x26, 1}, 1, 0x26, {}},
      {{0xB5, 1}, 0, 0, {}},
      {{0xB5, 1}, 1, 0, {}},
      // A size larger than the data: the bytes there are.
      {{0xB5, 1, 2, 3}, 100, 0, {1, 2, 3}},
      {{0xFF, 0x26, 9}, UINT64_MAX, 0x26, {9}},
  };
  for (const RegisteredCase& c : cases) {
    auto parsed = parsePayload<SEIUserDataRegisteredItuTT35>(
        c.data, withPayloadSize(&PCCBitstreamReader::userDataRegisteredItuTT35, c.payloadSize));
    ASSERT_TRUE(parsed.kept);
    // Country code 0xFF brings the extension byte with it; other codes have a fixed part of one
    // byte.
    const uint64_t fixed = c.data[0] == 0xFF ? 2 : 1;
    EXPECT_EQ(parsed.sei.getCountryCode(), c.data[0]);
    EXPECT_EQ(parsed.sei.getCountryCodeExtensionByte(), c.extension);
    EXPECT_EQ(parsed.sei.getPayloadByte(), c.payload) << c.payloadSize;
    EXPECT_EQ(parsed.bitsConsumed, 8 * (fixed + c.payload.size())) << c.payloadSize;
    // Holds for the oversized cases too: the reader must limit itself to the data, not read past
    // the end and cut the result afterwards.
    EXPECT_FALSE(parsed.overrun);
  }
}

TEST(UserDataUnregistered, UuidThenPayloadBytesUpToThePayloadEnd) {
  std::vector<uint8_t> data;
  for (uint8_t b = 0; b < 20; ++b) {
    // Gives 0xF0 to 0xFF for the 16 UUID bytes and 0xE0 to 0xE3 for the four after them, all
    // distinct, so a shifted or repeated byte is detected.
    data.push_back(static_cast<uint8_t>(0xF0 ^ b));
  }
  const struct {
    // Includes the 16 UUID bytes: 18 leaves two payload bytes. At 15 and 0 the UUID is still read
    // whole and no payload follows, and 1000 is limited by the 20 bytes of data.
    uint64_t payloadSize;
    size_t payloadBytes;
  } cases[] = {{16, 0}, {15, 0}, {0, 0}, {18, 2}, {20, 4}, {1000, 4}};
  for (const auto& c : cases) {
    auto parsed = parsePayload<SEIUserDataUnregistered>(
        data, withPayloadSize(&PCCBitstreamReader::userDataUnregistered, c.payloadSize));
    ASSERT_TRUE(parsed.kept);
    const auto& sei = parsed.sei;
    for (size_t i = 0; i < 16; ++i) {
      EXPECT_EQ(sei.getUuidIsoIec11578(i), data[i]) << i;
    }
    EXPECT_EQ(sei.getPayloadByte(), std::vector<uint8_t>(data.begin() + 16, data.begin() + 16 + c.payloadBytes))
        << c.payloadSize;
    // Size 18 gives 8 * 18 = 144 bits, while size 0 still gives 128 for the UUID.
    EXPECT_EQ(parsed.bitsConsumed, 8 * (16 + c.payloadBytes)) << c.payloadSize;
  }
}

// ---- Filler (payload 2) -----------------------------------------------------

TEST(FillerPayload, OneErrorLinePerByteOtherThanFF) {
  const struct {
    std::vector<uint8_t> data;
    uint64_t payloadSize;
    // Counts only bytes inside the payload: in the second case 0x12 and 0x34 lie beyond size 2 and
    // must cause no message.
    size_t errorLines;
    uint64_t bytesRead;
  } cases[] = {
      {{0xFF, 0x00, 0xFF}, 3, 1, 3},
      {{0xFF, 0xFF, 0x12, 0x34}, 2, 0, 2},
      // Stops at the end of the data, however large the size.
      {{0x00, 0x01}, UINT64_MAX, 2, 2},
      {{}, 5, 0, 0},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> copy = c.data;
    // The copy supplies a non-const pointer, which the const case cannot. The empty case passes
    // null explicitly, because data() of an empty vector may or may not be null.
    PCCBitstream bitstream(copy.empty() ? nullptr : copy.data(), static_cast<uint32_t>(copy.size()));
    PCCBitstreamReader reader;
    bool ok = false;
    const std::string out = capturedStdout([&] { ok = reader.fillerPayload(bitstream, c.payloadSize); });
    // Bytes other than 0xFF are reported but do not make the reader fail.
    EXPECT_TRUE(ok);
    std::string expected;
    for (size_t i = 0; i < c.errorLines; ++i) {
      expected += "ERROR: filler must have values equal to 0xFF\n";
    }
    // Compared as a whole, so any extra text the reader prints also fails the test.
    EXPECT_EQ(out, expected) << c.payloadSize;
    EXPECT_EQ(bitstream.getPosition(), c.bytesRead);
    EXPECT_FALSE(bitstream.overrun());
  }
}

// ---- Scalar payloads: recovery point, no reconstruction, atlas frame timing -

TEST(RecoveryPoint, SignedCountThenTwoFlags) {
  BitWriter writer;
  // A negative count shows that the sign survives, and two different flag values show that the
  // flags are not swapped.
  writer.se(-3).flag(false).flag(true);
  auto parsed = parsePayload<SEIRecoveryPoint>(writer.data(), &PCCBitstreamReader::recoveryPoint);
  ASSERT_TRUE(parsed.kept);
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  EXPECT_EQ(parsed.sei.getRecoveryAfocCnt(), -3);
  EXPECT_EQ(parsed.sei.getExactMatchFlag(), 0);
  EXPECT_EQ(parsed.sei.getBrokenLinkFlag(), 1);
}

TEST(NoReconstruction, ReadsNothingAndTracesItsName) {
  std::string out;
  // Declared outside the lambda so the result outlives the capture. The 0xFF byte in the data
  // gives a stray read something to consume, which bitsConsumed would reveal.
  ParsedPayload<SEINoDisplay> parsed;
  out = capturedStdout(
      [&] { parsed = parsePayload<SEINoDisplay>({0xFF}, &PCCBitstreamReader::noReconstruction); });
  EXPECT_TRUE(parsed.kept);
  EXPECT_EQ(parsed.bitsConsumed, 0u);
  EXPECT_EQ(out, "noReconstruction \n");
}

TEST(AtlasFrameTiming, ReadsNothingWithOrWithoutABufferingPeriod) {
  SEIBufferingPeriod bufferingPeriod;
  // The casts give both pointers one common type, which the braced list needs. A null pointer
  // stands for no buffering period found, and the other points to a default-constructed one.
  for (const SEI* found : {static_cast<const SEI*>(nullptr), static_cast<const SEI*>(&bufferingPeriod)}) {
    auto parsed = parsePayload<SEIAtlasFrameTiming>(
        {0xFF, 0xFF}, [found](PCCBitstreamReader& reader, PCCBitstream& bitstream, SEI& sei) {
          // The lambda adapts a reader that needs the extra found argument to the three-argument
          // form parsePayload calls.
          return reader.atlasFrameTiming(bitstream, sei, found, false);
        });
    EXPECT_TRUE(parsed.kept);
    EXPECT_EQ(parsed.bitsConsumed, 0u);
    EXPECT_TRUE(parsed.sei.getCabRemovalDelayMinus1().empty());
    EXPECT_TRUE(parsed.sei.getDabOutputDelay().empty());
  }
}

// ---- SEI manifest (payload 8) -----------------------------------------------

TEST(SeiManifest, TypesAndDescriptions) {
  BitWriter writer;
  // A 16-bit count, then a 16-bit type and an 8-bit description for each entry: 16 + 3 * 24 = 88
  // bits. 0xFFFF and 0xFE use the top bits of their fields.
  writer.u(3, 16).u(65, 16).u(1, 8).u(0xFFFF, 16).u(0xFE, 8).u(0, 16).u(7, 8);
  auto parsed = parsePayload<SEIManifest>(writer.data(), &PCCBitstreamReader::seiManifest);
  ASSERT_TRUE(parsed.kept);
  const auto& sei = parsed.sei;
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount());
  ASSERT_EQ(sei.getNumSeiMsgTypes(), 3);
  EXPECT_EQ(sei.getSeiPayloadType(0), 65);
  EXPECT_EQ(sei.getSeiDescription(0), 1);
  EXPECT_EQ(sei.getSeiPayloadType(1), 0xFFFF);
  EXPECT_EQ(sei.getSeiDescription(1), 0xFE);
  EXPECT_EQ(sei.getSeiPayloadType(2), 0);
  EXPECT_EQ(sei.getSeiDescription(2), 7);
}

TEST(SeiManifest, CountBeyondTheDataDropsTheMessage) {
  // The count claims 65535 entries of three bytes each, but the data holds exactly one, type 65
  // with description 1. The whole message is dropped instead of keeping the entry that is there.
  auto parsed = parsePayload<SEIManifest>({0xFF, 0xFF, 0x00, 0x41, 0x01}, &PCCBitstreamReader::seiManifest);
  EXPECT_FALSE(parsed.kept);
}

// ---- SEI prefix indication (payload 9) --------------------------------------

TEST(SeiPrefixIndication, BitStringsRealignAfterEachIndication) {
  // Lengths of 1, 3 and 9 bits need 7, 5 and 7 alignment bits, and the last one crosses a byte
  // boundary.
  const std::vector<std::string> indications = {"1", "101", "110010011"};
  BitWriter writer;
  writer.u(66, 16).u(indications.size() - 1, 8);
  for (const std::string& bits : indications) {
    // The length is coded minus one, so an indication always has at least one data bit.
    writer.u(bits.size() - 1, 16).bits(bits);
    while (!writer.byteAligned()) {
      writer.flag(true);  // alignment bits are dropped whatever their value
    }
  }
  writer.u(0xAB, 8);  // the byte after the payload stays unread
  auto parsed = parsePayload<SEIPrefixIndication>(writer.data(), &PCCBitstreamReader::seiPrefixIndication);
  ASSERT_TRUE(parsed.kept);
  auto& sei = parsed.sei;
  // 16 + 8, then per indication 16 bits, its data bits and the alignment.
  EXPECT_EQ(parsed.bitsConsumed, 24u + (16 + 8) + (16 + 8) + (16 + 16));
  EXPECT_EQ(sei.getPrefixSeiPayloadType(), 66);
  ASSERT_EQ(sei.getNumSeiPrefixIndicationsMinus1(), indications.size() - 1);
  ASSERT_EQ(sei.getSeiPrefixDataBit().size(), indications.size());
  for (size_t i = 0; i < indications.size(); ++i) {
    EXPECT_EQ(sei.getNumBitsInPrefixIndicationMinus1(i), indications[i].size() - 1);
    std::string read;
    for (bool bit : sei.getSeiPrefixDataBit(i)) {
      read += bit ? '1' : '0';
    }
    EXPECT_EQ(read, indications[i]);
  }
}

TEST(SeiPrefixIndication, OneBitIndicationConsumes48Bits) {
  BitWriter writer;
  // The space parts the single data bit from the seven alignment bits.
  writer.u(5, 16).u(0, 8).u(0, 16).bits("1 0000000");
  auto parsed = parsePayload<SEIPrefixIndication>(writer.data(), &PCCBitstreamReader::seiPrefixIndication);
  ASSERT_TRUE(parsed.kept);
  EXPECT_EQ(parsed.bitsConsumed, 16u + 8 + 16 + 1 + 7);
  EXPECT_EQ(parsed.sei.getSeiPrefixDataBit(0), std::vector<bool>{true});
}

TEST(SeiPrefixIndication, BitCountBeyondTheDataDropsTheMessage) {
  BitWriter writer;
  // Announces 256 indications, the first of 65536 bits, with only 8 bits left in the data.
  writer.u(5, 16).u(255, 8).u(0xFFFF, 16).u(0, 8);
  auto parsed = parsePayload<SEIPrefixIndication>(writer.data(), &PCCBitstreamReader::seiPrefixIndication);
  EXPECT_FALSE(parsed.kept);
}

// ---- Active sub-bitstreams (payload 10) -------------------------------------

struct ActiveCase {
  const char* name;
  // The checks compare these fields directly with the getters, so a flag that is not written has
  // to be false in the table: allAttributes without attributesChange, or anything else in a
  // cancelled case.
  bool cancel, attributesChange, mapsChange, auxiliary, allAttributes, allMaps;
  // A list that gets written must not be empty, because its size is coded minus one and would
  // wrap. Attribute indices have 7 bits, map indices 4.
  std::vector<uint8_t> attributeIdx, mapIdx;  // written when not all active
};

void PrintTo(const ActiveCase& c, std::ostream* os) { *os << c.name; }

class ActiveSubBitstreamsTable : public ::testing::TestWithParam<ActiveCase> {};

TEST_P(ActiveSubBitstreamsTable, RoundTrip) {
  const ActiveCase& c = GetParam();
  BitWriter writer;
  writer.flag(c.cancel);
  if (!c.cancel) {
    writer.flag(c.attributesChange).flag(c.mapsChange).flag(c.auxiliary);
    if (c.attributesChange) {
      writer.flag(c.allAttributes);
      if (!c.allAttributes) {
        writer.u(c.attributeIdx.size() - 1, 7);
        for (uint8_t idx : c.attributeIdx) {
          writer.u(idx, 7);
        }
      }
    }
    if (c.mapsChange) {
      writer.flag(c.allMaps);
      if (!c.allMaps) {
        writer.u(c.mapIdx.size() - 1, 4);
        for (uint8_t idx : c.mapIdx) {
          writer.u(idx, 4);
        }
      }
    }
  }
  writer.u(0xFFFF, 16);  // what follows the payload stays unread
  auto parsed = parsePayload<SEIActiveSubBitstreams>(writer.data(), &PCCBitstreamReader::activeSubBitstreams);
  ASSERT_TRUE(parsed.kept);
  auto& sei = parsed.sei;
  // The 16 trailing ones are subtracted. AttributeList consumes 33 bits: four flags, the
  // all-attributes flag, a 7-bit count and three 7-bit indices.
  EXPECT_EQ(parsed.bitsConsumed, writer.bitCount() - 16);
  EXPECT_EQ(sei.getActiveSubBitstreamsCancelFlag(), c.cancel ? 1 : 0);
  EXPECT_EQ(sei.getActiveAttributesChangesFlag(), c.attributesChange ? 1 : 0);
  EXPECT_EQ(sei.getActiveMapsChangesFlag(), c.mapsChange ? 1 : 0);
  EXPECT_EQ(sei.getAuxiliarySubBitstreamsActiveFlag(), c.auxiliary ? 1 : 0);
  EXPECT_EQ(sei.getAllAttributesActiveFlag(), c.allAttributes ? 1 : 0);
  EXPECT_EQ(sei.getAllMapsActiveFlag(), c.allMaps ? 1 : 0);
  EXPECT_EQ(sei.getActiveAttributeIdx(), c.attributeIdx);
  EXPECT_EQ(sei.getActiveMapIdx(), c.mapIdx);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ActiveSubBitstreamsTable,
    ::testing::Values(ActiveCase{"Cancelled", true, false, false, false, false, false, {}, {}},
                      // Maps changes flag 0 ends the payload after the attributes.
                      ActiveCase{"AttributeList", false, true, false, true, false, false, {3, 127, 0}, {}},
                      ActiveCase{"AllAttributesAndMapList", false, true, true, false, true, false, {}, {15, 1}},
                      ActiveCase{"AllMaps", false, false, true, false, false, true, {}, {}},
                      ActiveCase{"NoChanges", false, false, false, true, false, false, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Truncation ---------------------------------------------------------------

// Every proper prefix of a payload of each kind parses without a sanitizer
// report, whatever the parser answers.
TEST(TimingSeiPayloads, EveryTruncationParsesSafely) {
  BitWriter buffering;
  // Both halves are on with irap set. The coded lengths 7, 31 and 3 give 8-bit initial values,
  // 32-bit AU fields and a 4-bit DAB offset, and the final 1 announces two sub-layers.
  buffering.bits("11").u(7, 5).u(31, 5).u(3, 5).flag(true).u(0xFFFFFFFF, 32).u(5, 4).flag(false).u(1, 32).u(1, 3);
  for (int i = 0; i < 2; ++i) {
    buffering.u(1, 3).u(0xABCDEF, 24).u(0x12, 8).u(0x34, 8).u(0x56, 8);  // CAB entry 0, NAL
    buffering.u(0x1234, 16).u(0x5678, 16).u(0x9ABC, 16).u(0xDEF0, 16);   // the rest
  }
  test::parseEveryPrefix<SEIBufferingPeriod>(&PCCBitstreamReader::bufferingPeriod, buffering.data());

  BitWriter timeCode;
  // Takes the short form with all three flags set, the most deeply nested path, so the cuts fall
  // after each flag and inside each value.
  timeCode.u(1, 32).u(2, 32).u(3, 5).bits("000").u(4, 9).bits("1").u(5, 6).bits("1").u(6, 6).bits("1").u(7, 5);
  timeCode.u(12, 5).i(-9, 12);
  test::parseEveryPrefix<SEITimeCode>(&PCCBitstreamReader::timeCode, timeCode.data());

  test::parseEveryPrefix<SEIRecoveryPoint>(&PCCBitstreamReader::recoveryPoint, {0x00, 0x5A, 0xC0});
  test::parseEveryPrefix<SEIManifest>(&PCCBitstreamReader::seiManifest,
                                      {0x00, 0x02, 0x00, 0x41, 0x01, 0x00, 0x42, 0x02});
  test::parseEveryPrefix<SEIPrefixIndication>(&PCCBitstreamReader::seiPrefixIndication,
                                              {0x00, 0x41, 0x01, 0x00, 0x02, 0xA0, 0x00, 0x08, 0xFF, 0x80});
  test::parseEveryPrefix<SEIActiveSubBitstreams>(&PCCBitstreamReader::activeSubBitstreams, {0x64, 0x8F, 0xFF, 0xF0});
  // The size stays at 20 while the data has 0 to 19 bytes, so the payload end always lies beyond
  // the data. At n = 0 even the country code is missing.
  for (size_t n = 0; n < 20; ++n) {
    const std::vector<uint8_t> bytes(n, 0xEE);
    parsePayload<SEIUserDataUnregistered>(bytes, withPayloadSize(&PCCBitstreamReader::userDataUnregistered, 20));
    parsePayload<SEIUserDataRegisteredItuTT35>(bytes,
                                              withPayloadSize(&PCCBitstreamReader::userDataRegisteredItuTT35, 20));
  }
}

}  // namespace
}  // namespace pcc
