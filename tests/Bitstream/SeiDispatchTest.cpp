// SEI message framing and dispatch: payload type and size fields, the class
// created per payload type and NAL kind, the parser run for it, the closing
// alignment, and the malformed cases (undefined types, sizes past the end,
// dropped messages). The payloads are built with SeiWriter, with hand-written
// bytes for the writers the decoder tests rely on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "BitWriter.h"
#include "ExactBytes.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCHighLevelSyntax.h"
#include "Bitstream/PCCSeiAtlasHash.h"
#include "Bitstream/PCCSeiPatchVolume.h"
#include "Bitstream/PCCSeiReconstruction.h"
#include "Bitstream/PCCSeiSceneObject.h"
#include "Bitstream/PCCSeiTiming.h"
#include "Bitstream/PCCSeiViewport.h"
#include "SeiWriter.h"

namespace pcc {
namespace {

using test::BitWriter;
using test::ExactBytes;
using test::seiMessage;

// All four SEI NAL types: two prefix kinds and two suffix kinds. The table tests dispatch each
// payload row through every one of them, so a type is seen both where it has its own syntax and
// where it has none.
constexpr int32_t SEI_NAL_TYPES[] = {NAL_PREFIX_NSEI, NAL_SUFFIX_NSEI, NAL_PREFIX_ESEI, NAL_SUFFIX_ESEI};

// These texts are compared with the whole captured stream, so the blank before the newline counts,
// and a second copy of the message or any other output would fail the test. The first two are
// expected on stderr, the filler text on stdout.
const char* const UNDEFINED_TYPE_TEXT = "SEI payload type not supported \n";
const char* const WRONG_NAL_TEXT = "Nal unit type of SEI not correct\n";
const char* const FILLER_ERROR_TEXT = "ERROR: filler must have values equal to 0xFF\n";

// What one call did, with its output on both streams.
struct Outcome {
  bool ok = false;
  uint64_t bitsConsumed = 0;  // the reader's position
  std::string out;
  std::string err;
};

// Runs call(bitstream) over an exactly sized heap copy of bytes, so that
// AddressSanitizer sees any read past them.
Outcome runOver(const std::vector<uint8_t>& bytes, const std::function<bool(PCCBitstream&)>& call) {
  // The block owns both the copied bytes and the bitstream reference taken from it, so it has to
  // live until the position has been read at the end.
  ExactBytes block(bytes);
  PCCBitstream& bitstream = block.bitstream();
  Outcome outcome;
  // Flushed before capturing starts: text still buffered from earlier output would otherwise land
  // in the captured files and break the exact comparisons.
  fflush(stdout);
  fflush(stderr);
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  outcome.ok = call(bitstream);
  // Flushed again while the capture is still in place, so that what the call printed reaches the
  // captured text and not the real streams.
  fflush(stdout);
  fflush(stderr);
  outcome.out = ::testing::internal::GetCapturedStdout();
  outcome.err = ::testing::internal::GetCapturedStderr();
  outcome.bitsConsumed = block.bitsConsumed();
  return outcome;
}

// One SEI NAL unit (the bytes after its header) through seiMessage.
Outcome dispatch(int32_t nalUnitType, const std::vector<uint8_t>& unit, SEIList& seiList) {
  // The reader and the syntax are new for each unit, so between two dispatch calls only seiList
  // carries anything over. Tests that need an earlier message, such as a buffering period, pass
  // the same list twice.
  return runOver(unit, [&](PCCBitstream& bitstream) {
    PCCBitstreamReader reader;
    PCCHighLevelSyntax syntax;
    return reader.seiMessage(syntax, bitstream, nalUnitType, seiList);
  });
}

// One payload (its bytes only) through seiPayload.
Outcome dispatchPayload(int32_t nalUnitType, int32_t payloadType, const std::vector<uint8_t>& payload,
                        SEIList& seiList) {
  // There are no type and size fields here: the payload starts at bit 0 and its size is the whole
  // buffer. The position in the outcome therefore counts payload bits only, unlike that of
  // dispatch, which includes the field bytes.
  return runOver(payload, [&](PCCBitstream& bitstream) {
    PCCBitstreamReader reader;
    PCCHighLevelSyntax syntax;
    return reader.seiPayload(bitstream, syntax, nalUnitType, payloadType, payload.size(), seiList);
  });
}

// Both prefix kinds map to one list. Every other value, even one that is no SEI NAL type, gives
// the suffix list, so callers must pass one of SEI_NAL_TYPES. The result is a reference; a test
// that wants to compare before and after has to copy it.
const SEIMessages& listOfKind(const SEIList& seiList, int32_t nalUnitType) {
  return isPrefixSeiNalUnit(nalUnitType) ? seiList.getSeiPrefix() : seiList.getSeiSuffix();
}

// Bytes the type and size fields of a message take.
size_t fieldBytes(uint64_t value) {
  // Counted by writing the field, not by a formula: 65 takes 1 byte, 255 takes 2 (FF 00) and 512
  // takes 3 (FF FF 02).
  BitWriter writer;
  return test::seiField(writer, value).data().size();
}

// The payload bytes as the message carries them (alignment included).
std::vector<uint8_t> payloadBytesOf(uint64_t payloadType, const BitWriter& payload) {
  // Builds the complete message and cuts the payload out of it, so the alignment bits are exactly
  // those the dispatched unit has. For a type of 65 and a size of 4 the slice is bytes 2 to 5; the
  // trailing 0x80 behind it stays out.
  const std::vector<uint8_t> unit = seiMessage(payloadType, payload);
  const uint64_t size = test::seiPayloadSize(payload);
  const size_t start = fieldBytes(payloadType) + fieldBytes(size);
  return std::vector<uint8_t>(unit.begin() + start, unit.begin() + start + size);
}

// Whole bytes only, so the payload ends on a byte boundary and seiMessage adds no alignment to it.
BitWriter bytesPayload(const std::vector<uint8_t>& bytes) {
  BitWriter writer;
  writer.bytes(bytes);
  return writer;
}

// ---- Framing: payload type and size fields -----------------------------------

TEST(SeiFraming, FieldsAreRunsOfFfBytesAndALastByte) {
  // The value is 255 for each FF byte plus the last byte, which is below FF. 260 is 255 + 5, so FF
  // 05, and 515 is 2 * 255 + 5, so FF FF 05. Exactly 255 still needs a closing 00, because an FF
  // means that the field goes on.
  struct Case {
    uint64_t value;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {0, {0x00}}, {65, {0x41}}, {254, {0xFE}}, {255, {0xFF, 0x00}}, {260, {0xFF, 0x05}},
      {512, {0xFF, 0xFF, 0x02}}, {515, {0xFF, 0xFF, 0x05}},
  };
  for (const Case& c : cases) {
    BitWriter writer;
    EXPECT_EQ(test::seiField(writer, c.value).data(), c.bytes) << c.value;
  }
}

// Occupancy synthesis (0x41), 4 payload bytes: persistence 1, reset 0, one
// instance, index 0, cancel 0, method ue 1 (010), log2 threshold 1, passes 2,
// filter size 3, then the alignment 1 00 and the trailing byte 0x80:
//   10 00000001 00000000 0 010 01 10 011 100
const std::vector<uint8_t> HAND_OCCUPANCY_SYNTHESIS_UNIT = {0x41, 0x04, 0x80, 0x40, 0x09, 0x9C, 0x80};

// Decodes bytes that did not pass through SeiWriter, so a mistake shared by writer and reader
// cannot hide here. The position expected is 6 bytes: one for the type, one for the size and 4 of
// payload.
TEST(SeiFraming, HandWrittenPrefixUnit) {
  SEIList seiList;
  const Outcome r = dispatch(NAL_PREFIX_ESEI, HAND_OCCUPANCY_SYNTHESIS_UNIT, seiList);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.bitsConsumed, 8u * 6);  // the trailing bits are not read
  ASSERT_EQ(seiList.getSeiPrefix().size(), 1u);
  EXPECT_TRUE(seiList.getSeiSuffix().empty());
  const auto* sei = dynamic_cast<const SEIOccupancySynthesis*>(seiList.getSeiPrefix()[0].get());
  ASSERT_NE(sei, nullptr);
  EXPECT_EQ(sei->getPersistenceFlag(), 1);
  EXPECT_EQ(sei->getResetFlag(), 0);
  // Asserted before the getters that take an index, since those only make sense once the one
  // instance is there.
  ASSERT_EQ(sei->getInstancesUpdated(), 1);
  EXPECT_EQ(sei->getInstanceIndex(0), 0);
  EXPECT_FALSE(sei->getInstanceCancelFlag(0));
  EXPECT_EQ(sei->getMethodType(0), 1);
  EXPECT_EQ(sei->getPbfLog2ThresholdMinus1(0), 1);
  EXPECT_EQ(sei->getPbfPassesCountMinus1(0), 2);
  EXPECT_EQ(sei->getPbfFilterSizeMinus1(0), 3);
}

// The suffix counterpart of the test above: the message must appear in the suffix list alone, with
// the class that suffix units have for this type.
TEST(SeiFraming, HandWrittenSuffixUnit) {
  // Decoded atlas information hash (0x13), 4 bytes: cancel 0, persistence 1,
  // hash type 1 (CRC), high-level hash only, reserved 0, CRC 0xBEEF:
  //   0 1 00000001 100000 1011111011101111
  // The payload ends on a byte boundary, so no alignment follows it.
  const std::vector<uint8_t> unit = {0x13, 0x04, 0x40, 0x60, 0xBE, 0xEF, 0x80};
  SEIList seiList;
  const Outcome r = dispatch(NAL_SUFFIX_NSEI, unit, seiList);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bitsConsumed, 8u * 6);
  EXPECT_TRUE(seiList.getSeiPrefix().empty());
  ASSERT_EQ(seiList.getSeiSuffix().size(), 1u);
  const auto* sei = dynamic_cast<const SEIDecodedAtlasInformationHash*>(seiList.getSeiSuffix()[0].get());
  ASSERT_NE(sei, nullptr);
  EXPECT_TRUE(sei->getPersistenceFlag());
  EXPECT_EQ(sei->getHashType(), 1);
  EXPECT_TRUE(sei->getDecodedHighLevelHashPresentFlag());
  EXPECT_EQ(sei->getHighLevelCrc(), 0xBEEF);
}

// A size of 512 is 255 + 255 + 2, so the field is FF FF 02 and the message starts with 4 bytes in
// front of the payload. The payload must come back unchanged, and the position must be 516 of the
// unit's 517 bytes.
TEST(SeiFraming, SizeOf512FromThreeSizeBytes) {
  std::vector<uint8_t> payload(512);
  for (size_t i = 0; i < payload.size(); ++i) {
    // Cut to 8 bits, i * 7 gives neighbouring bytes that differ, so a payload shifted by a byte
    // would not compare equal.
    payload[i] = static_cast<uint8_t>(i * 7);
  }
  const std::vector<uint8_t> unit = seiMessage(RESERVED_SEI_MESSAGE, bytesPayload(payload));
  ASSERT_EQ(std::vector<uint8_t>(unit.begin(), unit.begin() + 4), (std::vector<uint8_t>{0x44, 0xFF, 0xFF, 0x02}));
  SEIList seiList;
  const Outcome r = dispatch(NAL_PREFIX_NSEI, unit, seiList);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(seiList.getSeiPrefix().size(), 1u);
  EXPECT_EQ(static_cast<const SEIReservedSeiMessage&>(*seiList.getSeiPrefix()[0]).getPayload(), payload);
  EXPECT_EQ(r.bitsConsumed, 8u * (4 + 512));
}

// ---- SeiWriter's decoder-facing payloads, against hand-written bits ----------

TEST(SeiWriter, DecoderPayloadsMatchHandWrittenBits) {
  struct Case {
    const char* name;
    BitWriter payload;
    // The length before alignment. The closing 1 and its zeros then fill the last byte: 33 bits
    // become 5 bytes, 29 become 4, 38 become 5 and 63 become 8, which are the size bytes in the
    // expected units.
    uint64_t bits;
    std::vector<uint8_t> unit;  // the whole message with alignment and trailing bits
  };
  // Fields that a case does not name take the defaults of SeiWriter's structs. The occupancy case
  // names three, and its persistence 1, reset 0, index 0, cancel 0 and method 1 come from those
  // defaults; changing a default changes the expected bytes here.
  const Case cases[] = {
      // 0 00000000 00000001 01000001 00000000: one mapping, codec id 1, "A".
      {"codec mapping", test::componentCodecMappingPayload({.mappings = {{.codecId = 1, .codec4cc = "A"}}}), 33,
       {0x0B, 0x05, 0x00, 0x00, 0xA0, 0x80, 0x40, 0x80}},
      {"occupancy synthesis",
       test::occupancySynthesisPayload(
           {.instances = {{.log2ThresholdMinus1 = 1, .passesCountMinus1 = 2, .filterSizeMinus1 = 3}}}),
       29, HAND_OCCUPANCY_SYNTHESIS_UNIT},
      // 10 00000001 00000000 0 010 1 1111111 11001000
      {"geometry smoothing",
       test::geometrySmoothingPayload(
           {.instances = {{.filterEomPoints = true, .gridSizeMinus2 = 127, .threshold = 200}}}),
       38, {0x42, 0x05, 0x80, 0x40, 0x0B, 0xFF, 0x22, 0x80}},
      // 10 010 0000011 0 00000001 00000010 0 010 0 00100 00001010 00010100 00011110
      {"attribute smoothing",
       test::attributeSmoothingPayload({.attributes = {{.index = 3,
                                                        .instances = {{.index = 2,
                                                                       .gridSizeMinus2 = 4,
                                                                       .threshold = 10,
                                                                       .thresholdVariation = 20,
                                                                       .thresholdDifference = 30}}}}}),
       63, {0x43, 0x08, 0x90, 0x30, 0x08, 0x11, 0x08, 0x14, 0x28, 0x3D, 0x80}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.payload.bitCount(), c.bits) << c.name;
    // The payload type is taken from the first byte of the expected unit. That works while the
    // types in this table are below 255 and so fit in a single byte.
    EXPECT_EQ(seiMessage(c.unit[0], c.payload), c.unit) << c.name;
  }
}

// Three edges of the message writer. A payload of whole bytes is followed directly by the trailing
// 0x80. An explicit size replaces the real one in the field without adding payload: 300 is 255 +
// 45, so FF 2D, although one byte follows. An empty payload gives a size of 0.
TEST(SeiWriter, AlignedPayloadGetsNoAlignmentAndDeclaredSizeOverrides) {
  EXPECT_EQ(seiMessage(RESERVED_SEI_MESSAGE, bytesPayload({0x12, 0x34})),
            (std::vector<uint8_t>{0x44, 0x02, 0x12, 0x34, 0x80}));
  EXPECT_EQ(seiMessage(RESERVED_SEI_MESSAGE, bytesPayload({0x12}), 300),
            (std::vector<uint8_t>{0x44, 0xFF, 0x2D, 0x12, 0x80}));
  EXPECT_EQ(seiMessage(FILLER_PAYLOAD, BitWriter()), (std::vector<uint8_t>{0x02, 0x00, 0x80}));
  // The example of SeiWriter.h.
  EXPECT_EQ(seiMessage(OCCUPANCY_SYNTHESIS, test::occupancySynthesisPayload({.instances = {{.index = 0}}})),
            (std::vector<uint8_t>{0x41, 0x04, 0x80, 0x40, 0x08, 0x04, 0x80}));
}

// ---- Every payload type in every SEI NAL unit type ---------------------------

struct PayloadRow {
  // Also the suffix of the generated test name, so it has to be unique and made of letters, digits
  // and underscores, as gtest demands.
  const char* name;
  SeiPayloadType type;
  // Written without the closing alignment, which seiMessage adds when the bits end inside a byte.
  BitWriter payload;
  bool prefixSyntax;  // has its own class in prefix units (else a reserved message)
  bool suffixSyntax;  // in suffix units
  // Run only for NAL kinds whose syntax flag is set. A row with both flags false, like the filler,
  // can therefore leave it null.
  std::function<void(const SEI&)> check;  // fields of the payload's own class
};

// gtest finds this overload by argument lookup and prints the row's name with it; otherwise a
// failing parameter would be shown as raw bytes.
void PrintTo(const PayloadRow& row, std::ostream* os) { *os << row.name; }

// Uses dynamic_cast, so a check through it tests the class that was really created and not just
// the payload type the message reports.
template <class Message>
const Message& as(const SEI& sei) {
  const auto* message = dynamic_cast<const Message*>(&sei);
  EXPECT_NE(message, nullptr);
  return *message;
}

// One row per defined payload type, built anew on each call. The order is part of the contract:
// EveryDefinedTypeHasARow compares the types in ascending order, and several tests take
// payloadRows()[0] as the buffering period. A new row belongs at the place of its type's value.
std::vector<PayloadRow> payloadRows() {
  std::vector<PayloadRow> rows;
  // The payload comes in by value, so the row keeps its own copy and the shared writer can be
  // reset for the next row.
  auto add = [&rows](const char* name, SeiPayloadType type, BitWriter payload, bool prefix, bool suffix,
                     std::function<void(const SEI&)> check) {
    rows.push_back({name, type, std::move(payload), prefix, suffix, std::move(check)});
  };
  // Shared by the rows built bit by bit. It is replaced by an empty writer before each of them;
  // without that, the bits of the previous payload would stay in front.
  BitWriter w;

  // NAL 0, ACL 0, lengths 4/7/2, no IRAP, concatenation 1, delta 0x5A (8 bits),
  // two sub-layers with CAB counts 2.
  w = BitWriter();
  w.flag(false).flag(false).u(4, 5).u(7, 5).u(2, 5).flag(false).flag(true).u(0x5A, 8).u(1, 3).u(2, 3).u(2, 3);
  add("buffering_period", BUFFERING_PERIOD, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIBufferingPeriod>(s);
    EXPECT_EQ(sei.getConcatenationFlag(), 1);
    EXPECT_EQ(sei.getAtlasCabRemovalDelayDeltaMinus1(), 0x5Au);
    // A value of 1 means two sub-layers, so index 1 below is the last one. The assertion stops the
    // check before that index is used if the count is wrong.
    ASSERT_EQ(sei.getMaxSubLayersMinus1(), 1u);
    EXPECT_EQ(sei.getCabCntMinus1(1), 2u);
  });
  // In the table test the list holds no buffering period, and the message is expected to come out
  // without any delays. Its payload byte must be passed over all the same, since that test also
  // checks the position after the message.
  add("atlas_frame_timing", ATLAS_FRAME_TIMING, bytesPayload({0xAB}), true, false, [](const SEI& s) {
    EXPECT_TRUE(as<SEIAtlasFrameTiming>(s).getCabRemovalDelayMinus1().empty());
  });
  // Neither kind stores a filler, so both flags are false and there is no check to run; the table
  // test leaves its loop step before it would need one.
  add("filler_payload", FILLER_PAYLOAD, bytesPayload({0xFF, 0xFF}), false, false, nullptr);
  // The first byte is the country code and the remaining three are the data, so the size of the
  // data follows from the payload size and is not written anywhere.
  add("user_data_registered", USER_DATA_REGISTERED_ITUT_T35, bytesPayload({0xB5, 1, 2, 3}), true, true,
      [](const SEI& s) {
        const auto& sei = as<SEIUserDataRegisteredItuTT35>(s);
        EXPECT_EQ(sei.getCountryCode(), 0xB5);
        EXPECT_EQ(sei.getPayloadByte(), (std::vector<uint8_t>{1, 2, 3}));
      });
  w = BitWriter();
  // Each of the 16 UUID bytes holds its own index, so byte 15 must read 15. The 17th byte is the
  // first that counts as user data.
  for (uint8_t i = 0; i < 16; ++i) {
    w.byte(i);
  }
  w.byte(0xEE);
  add("user_data_unregistered", USER_DATA_UNREGISTERED, w, true, true, [](const SEI& s) {
    const auto& sei = as<SEIUserDataUnregistered>(s);
    EXPECT_EQ(sei.getUuidIsoIec11578(15), 15);
    EXPECT_EQ(sei.getPayloadByte(), (std::vector<uint8_t>{0xEE}));
  });
  w = BitWriter();
  // In signed Exp-Golomb code -3 is 00111, so with the two flags the payload has 7 bits and the
  // alignment is the single bit 1. The whole payload is the byte 0x3D.
  w.se(-3).flag(true).flag(false);
  add("recovery_point", RECOVERY_POINT, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIRecoveryPoint>(s);
    EXPECT_EQ(sei.getRecoveryAfocCnt(), -3);
    EXPECT_EQ(sei.getExactMatchFlag(), 1);
  });
  // The class is all there is to check here: the cast inside as is the test, and its result is not
  // used.
  add("no_reconstruction", NO_RECONSTRUCTION, bytesPayload({0x5A}), true, false,
      [](const SEI& s) { as<SEINoDisplay>(s); });
  w = BitWriter();
  // These fields add up to 103 bits, so a single alignment bit completes the 13th byte.
  w.u(1000, 32).u(30000, 32).u(2, 5).flag(true).flag(false).flag(false).u(7, 9).u(12, 6).u(34, 6).u(5, 5).u(0, 5);
  add("time_code", TIME_CODE, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEITimeCode>(s);
    EXPECT_EQ(sei.getTimeScale(), 30000u);
    EXPECT_EQ(sei.getNFrames(), 7);
    EXPECT_EQ(sei.getMinutesValue(), 34);
  });
  w = BitWriter();
  // The count 2 is followed by two pairs of a 16-bit type and an 8-bit description. That makes 64
  // bits, so this payload ends on a byte boundary and gets no alignment.
  w.u(2, 16).u(65, 16).u(1, 8).u(66, 16).u(2, 8);
  add("sei_manifest", SEI_MANIFEST, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIManifest>(s);
    ASSERT_EQ(sei.getNumSeiMsgTypes(), 2);
    EXPECT_EQ(sei.getSeiPayloadType(1), 66);
    EXPECT_EQ(sei.getSeiDescription(1), 2);
  });
  w = BitWriter();
  // The 3 announces four data bits, the length minus one. The zeros that zeroAlign adds after 1010
  // bring 44 bits to 48 and must not show up among the data bits, which is why the check compares
  // the whole vector.
  w.u(65, 16).u(0, 8).u(3, 16).bits("1010").zeroAlign();
  add("sei_prefix_indication", SEI_PREFIX_INDICATION, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIPrefixIndication>(s);
    EXPECT_EQ(sei.getPrefixSeiPayloadType(), 65);
    EXPECT_EQ(sei.getSeiPrefixDataBit(0), (std::vector<bool>{true, false, true, false}));
  });
  w = BitWriter();
  w.flag(false).flag(false).flag(false).flag(true);
  add("active_sub_bitstreams", ACTIVE_SUB_BITSTREAMS, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIActiveSubBitstreams>(s);
    EXPECT_EQ(sei.getActiveSubBitstreamsCancelFlag(), 0);
    EXPECT_EQ(sei.getAuxiliarySubBitstreamsActiveFlag(), 1);
  });
  add("component_codec_mapping", COMPONENT_CODEC_MAPPING,
      test::componentCodecMappingPayload(
          {.mappings = {{.codecId = 1, .codec4cc = "hvc1"}, {.codecId = 7, .codec4cc = "av01"}}}),
      true, false, [](const SEI& s) {
        const auto& sei = as<SEIComponentCodecMapping>(s);
        ASSERT_EQ(sei.getCodecMappingsCount(), 2);
        // Two ways of indexing meet here: getCodecId takes the position in the message, while
        // getCodec4cc takes the codec id. The second mapping is at position 1 and its name is
        // found under 7.
        EXPECT_EQ(sei.getCodecId(1), 7);
        EXPECT_EQ(sei.getCodec4cc(1), "hvc1");
        EXPECT_EQ(sei.getCodec4cc(7), "av01");
      });
  w = BitWriter();
  w.flag(true).flag(false).ue(1).flag(true).u(3, 5).u(5, 3).flag(false);
  add("scene_object_information", SCENE_OBJECT_INFORMATION, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEISceneObjectInformation>(s);
    EXPECT_EQ(sei.getObjectIdx(0), 5u);
    // One object is updated, but it has index 5, and the count covers the indices 0 to 5, hence 6.
    EXPECT_EQ(sei.getNumObjects(), 6u);
  });
  w = BitWriter();
  // The fields in front of the string take 1 + 1 + 3 + 3 + 1 = 9 bits, so zeroAlign adds 7 zeros
  // and the text starts at the third byte. The persistence flag comes after the text and is only
  // right if the string was read to its exact end.
  w.flag(false).flag(false).ue(1).ue(2).flag(false).zeroAlign().st("car").flag(true);
  add("object_label_information", OBJECT_LABEL_INFORMATION, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIObjectLabelInformation>(s);
    // The single label sent has index 2, so the label list reaches from 0 to 2 and has 3 entries.
    ASSERT_EQ(sei.getNumLabels(), 3u);
    EXPECT_EQ(sei.getLabel(2), "car");
    EXPECT_TRUE(sei.getPersistenceFlag());
  });
  w = BitWriter();
  w.flag(true).flag(false).ue(0);
  add("patch_information", PATCH_INFORMATION, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIPatchInformation>(s);
    EXPECT_TRUE(sei.getPersistenceFlag());
    EXPECT_EQ(sei.getNumTileUpdates(), 0u);
  });
  w = BitWriter();
  // Here the second flag is set, where the patch information row sets the first. Between them the
  // two rows would show persistence and reset read in the wrong order.
  w.flag(false).flag(true).ue(0);
  add("volumetric_rectangle_information", VOLUMETRIC_RECTANGLE_INFORMATION, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIVolumetricRectangleInformation>(s);
    EXPECT_TRUE(sei.getResetFlag());
    EXPECT_EQ(sei.getNumRectanglesUpdates(), 0u);
  });
  w = BitWriter();
  w.flag(true).flag(false).u(2, 6).ue(0);
  add("atlas_information", ATLAS_INFORMATION, w, true, false,
      [](const SEI& s) { EXPECT_EQ(as<SEIAtlasInformation>(s).getNumAtlasesMinus1(), 2u); });
  w = BitWriter();
  // The two floats start at bit 15, inside a byte, so they also test reading a float across byte
  // borders. Both values are exact in binary, which makes plain equality a fair comparison.
  w.u(5, 10).flag(false).flag(true).u(5, 3).fl(0.5f).fl(100.0f);
  add("viewport_camera_parameters", VIEWPORT_CAMERA_PARAMETERS, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIViewportCameraParameters>(s);
    EXPECT_EQ(sei.getCameraId(), 5u);
    EXPECT_EQ(sei.getCameraType(), 5);
    EXPECT_EQ(sei.getClippingFarPlane(), 100.0f);
  });
  w = BitWriter();
  w.ue(3).flag(false).flag(false).flag(true).fl(1.0f).fl(2.0f).fl(3.0f).i(-1, 16).i(2, 16).i(3, 16).flag(true);
  add("viewport_position", VIEWPORT_POSITION, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIViewportPosition>(s);
    EXPECT_EQ(sei.getViewportId(), 3u);
    // The rotation is sent as a signed 16-bit integer and comes back as a float of the same value,
    // sign included and without scaling.
    EXPECT_EQ(sei.getRotationQx(), -1.0f);
    EXPECT_TRUE(sei.getCenterViewFlag());
  });
  w = BitWriter();
  // Hash type 2 carries a 32-bit checksum, where the hand-written suffix unit has type 1 with a
  // 16-bit CRC. This is the one row with syntax in suffix units only.
  w.flag(false).flag(true).u(2, 8).bits("100000").u(0xCAFEF00D, 32);
  add("decoded_atlas_information_hash", DECODED_ATLAS_INFORMATION_HASH, w, false, true, [](const SEI& s) {
    const auto& sei = as<SEIDecodedAtlasInformationHash>(s);
    EXPECT_EQ(sei.getHashType(), 2);
    EXPECT_EQ(sei.getHighLevelChecksum(), 0xCAFEF00Du);
  });
  w = BitWriter();
  w.flag(false).ue(1).u(3, 8).u(0, 8).flag(true).flag(false).u(7, 32).flag(true);
  add("attribute_transformation_params", ATTRIBUTE_TRANSFORMATION_PARAMS, w, true, false, [](const SEI& s) {
    const auto& sei = as<SEIAttributeTransformationParams>(s);
    EXPECT_EQ(sei.getAttributeIdx(0), 3);
    // The scale is looked up by attribute index 3 and dimension 0, whereas getAttributeIdx above
    // takes the position in the message.
    EXPECT_EQ(sei.getAttributeScale(3, 0), 7u);
    EXPECT_EQ(sei.getPersistenceFlag(), 1);
  });
  add("occupancy_synthesis", OCCUPANCY_SYNTHESIS,
      test::occupancySynthesisPayload({.instances = {{.index = 5, .passesCountMinus1 = 2, .filterSizeMinus1 = 6}}}),
      true, false, [](const SEI& s) {
        const auto& sei = as<SEIOccupancySynthesis>(s);
        EXPECT_EQ(sei.getInstanceIndex(0), 5);
        // Instances are stored under their index, so a single update of instance 5 makes 6 slots,
        // 0 to 5.
        EXPECT_EQ(sei.getNumInstanceSlots(), 6u);
        EXPECT_EQ(sei.getPbfPassesCountMinus1(5), 2);
        EXPECT_EQ(sei.getPbfFilterSizeMinus1(5), 6);
      });
  // Instance 1 is cancelled before instance 0 is set, so the checks fail if values are stored by
  // order of arrival instead of by index.
  add("geometry_smoothing", GEOMETRY_SMOOTHING,
      test::geometrySmoothingPayload(
          {.instances = {{.index = 1, .cancel = true}, {.index = 0, .gridSizeMinus2 = 6, .threshold = 64}}}),
      true, false, [](const SEI& s) {
        const auto& sei = as<SEIGeometrySmoothing>(s);
        EXPECT_TRUE(sei.getInstanceCancelFlag(1));
        EXPECT_EQ(sei.getGridSizeMinus2(0), 6);
        EXPECT_EQ(sei.getThreshold(0), 64);
      });
  add("attribute_smoothing", ATTRIBUTE_SMOOTHING,
      test::attributeSmoothingPayload(
          {.attributes = {{.index = 1, .instances = {{.index = 0, .methodType = 2, .thresholdDifference = 9}}}}}),
      true, false, [](const SEI& s) {
        const auto& sei = as<SEIAttributeSmoothing>(s);
        EXPECT_EQ(sei.getAttributeIdx(0), 1);
        // Addressed by attribute index 1 and then instance index 0, not by the position of the
        // attribute in the message.
        EXPECT_EQ(sei.getMethodType(1, 0), 2);
        EXPECT_EQ(sei.getThresholdDifference(1, 0), 9);
      });
  add("reserved_sei_message", RESERVED_SEI_MESSAGE, bytesPayload({9, 8, 7}), true, true, [](const SEI& s) {
    EXPECT_EQ(as<SEIReservedSeiMessage>(s).getPayload(), (std::vector<uint8_t>{9, 8, 7}));
  });
  return rows;
}

// Ties the rows to the two parameterized tests below; each test runs once per row and loops over
// the four NAL types itself.
class SeiDispatchTable : public ::testing::TestWithParam<PayloadRow> {};

// The message lands in the list of its NAL kind, as the class of its type
// where the type has syntax in that kind, filled by that type's parser; else
// as a reserved message holding the payload bytes. The filler stores nothing.
TEST_P(SeiDispatchTable, CreatesAndParsesTheClassOfItsKind) {
  const PayloadRow& row = GetParam();
  const std::vector<uint8_t> unit = seiMessage(row.type, row.payload);
  for (int32_t nalUnitType : SEI_NAL_TYPES) {
    SCOPED_TRACE(nalUnitType);
    SEIList seiList;
    const Outcome r = dispatch(nalUnitType, unit, seiList);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.err, "");
    // The position must be at the end of the declared payload whichever parser ran, including one
    // that leaves payload bytes unread.
    EXPECT_EQ(r.bitsConsumed, 8 * (unit.size() - 1));  // all but the trailing bits
    const SEIMessages& own = listOfKind(seiList, nalUnitType);
    const SEIMessages& other = isPrefixSeiNalUnit(nalUnitType) ? seiList.getSeiSuffix() : seiList.getSeiPrefix();
    EXPECT_TRUE(other.empty());
    if (row.type == FILLER_PAYLOAD) {
      EXPECT_TRUE(own.empty());
      // Leaves before the check is called, which is null for the filler row.
      continue;
    }
    ASSERT_EQ(own.size(), 1u);
    const bool ownClass = isPrefixSeiNalUnit(nalUnitType) ? row.prefixSyntax : row.suffixSyntax;
    if (ownClass) {
      EXPECT_EQ(own[0]->getPayloadType(), row.type);
      row.check(*own[0]);
    } else {
      EXPECT_EQ(own[0]->getPayloadType(), RESERVED_SEI_MESSAGE);
      // A reserved message keeps the payload as it was sent, alignment bits included. The recovery
      // point row in a suffix unit, for example, has to come back as the one byte 0x3D, not as its
      // 7 written bits.
      EXPECT_EQ(as<SEIReservedSeiMessage>(*own[0]).getPayload(), payloadBytesOf(row.type, row.payload));
    }
  }
}

// Every truncation of the unit: fails cleanly while the payload is not all
// there, and never leaves a message behind when it fails.
TEST_P(SeiDispatchTable, TruncatedUnitsDropTheirMessage) {
  // Whether the type, the size or the payload is cut short, the message is
  // dropped and the NAL unit counts as read.
  const PayloadRow& row = GetParam();
  const std::vector<uint8_t> unit = seiMessage(row.type, row.payload);
  const size_t complete = unit.size() - 1;  // the trailing bits are not needed
  for (int32_t nalUnitType : SEI_NAL_TYPES) {
    // Starts at 0, the empty unit, and stops one byte short of the full payload. A 7-byte unit,
    // for instance, is cut to 0 up to 5 bytes; with 6 the payload is complete and the message
    // would be kept.
    for (size_t n = 0; n < complete; ++n) {
      SEIList seiList;
      const Outcome r = dispatch(nalUnitType, std::vector<uint8_t>(unit.begin(), unit.begin() + n), seiList);
      EXPECT_TRUE(r.ok) << nalUnitType << " " << n;
      EXPECT_TRUE(seiList.getSeiPrefix().empty() && seiList.getSeiSuffix().empty()) << nalUnitType << " " << n;
    }
  }
}

// The row name replaces gtest's running number in the test names, so a failure names its payload
// type and a single type can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(AllPayloadTypes, SeiDispatchTable, ::testing::ValuesIn(payloadRows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Guards the table itself: the defined types are 0 to 19 and 64 to 68, and the comparison is by
// order as well as content. A type without a row, a duplicate or a row in the wrong place fails
// here.
TEST(SeiDispatch, EveryDefinedTypeHasARow) {
  std::vector<int32_t> types;
  for (const PayloadRow& row : payloadRows()) {
    types.push_back(row.type);
  }
  std::vector<int32_t> expected;
  for (int32_t t = 0; t <= 19; ++t) {
    expected.push_back(t);
  }
  for (int32_t t = 64; t <= 68; ++t) {
    expected.push_back(t);
  }
  EXPECT_EQ(types, expected);
}

// ---- Lists and kinds ---------------------------------------------------------

TEST(SeiDispatch, PrefixTypes43And45ShareOneList) {
  SEIList seiList;
  ASSERT_TRUE(dispatch(NAL_PREFIX_ESEI, seiMessage(BUFFERING_PERIOD, payloadRows()[0].payload), seiList).ok);
  // The message came in with the other prefix type; asking with this one must find it too.
  EXPECT_TRUE(seiList.seiIsPresent(NAL_PREFIX_NSEI, BUFFERING_PERIOD));
  ASSERT_TRUE(dispatch(NAL_PREFIX_NSEI, HAND_OCCUPANCY_SYNTHESIS_UNIT, seiList).ok);
  ASSERT_EQ(seiList.getSeiPrefix().size(), 2u);
  EXPECT_EQ(seiList.getSeiPrefix()[0]->getPayloadType(), BUFFERING_PERIOD);
  EXPECT_EQ(seiList.getSeiPrefix()[1]->getPayloadType(), OCCUPANCY_SYNTHESIS);
  EXPECT_NE(seiList.findMessage(NAL_PREFIX_ESEI, OCCUPANCY_SYNTHESIS), nullptr);
  EXPECT_TRUE(seiList.getSeiSuffix().empty());
}

TEST(SeiDispatch, TypesWithoutSyntaxInTheirKindAreReserved) {
  SEIList seiList;
  ASSERT_TRUE(dispatch(NAL_SUFFIX_NSEI, seiMessage(BUFFERING_PERIOD, payloadRows()[0].payload), seiList).ok);
  // The type sent is not the type found: in the suffix list the message is known as a reserved
  // one, so a lookup by the original type fails.
  EXPECT_FALSE(seiList.seiIsPresent(NAL_SUFFIX_NSEI, BUFFERING_PERIOD));
  EXPECT_TRUE(seiList.seiIsPresent(NAL_SUFFIX_NSEI, RESERVED_SEI_MESSAGE));
  // Two arbitrary bytes are enough, because in a prefix unit this type is stored as raw bytes and
  // no hash parser looks at them.
  ASSERT_TRUE(dispatch(NAL_PREFIX_NSEI, seiMessage(DECODED_ATLAS_INFORMATION_HASH, bytesPayload({1, 2})), seiList).ok);
  EXPECT_FALSE(seiList.seiIsPresent(NAL_PREFIX_NSEI, DECODED_ATLAS_INFORMATION_HASH));
  EXPECT_TRUE(seiList.seiIsPresent(NAL_PREFIX_NSEI, RESERVED_SEI_MESSAGE));
}

TEST(SeiDispatch, AtlasFrameTimingIsAppendedWithOrWithoutABufferingPeriod) {
  // A payload of size 0. The message has to be stored all the same, first into an empty list and
  // then behind a buffering period that arrived in a NAL unit of the other prefix type.
  const std::vector<uint8_t> timing = seiMessage(ATLAS_FRAME_TIMING, BitWriter());
  SEIList alone;
  ASSERT_TRUE(dispatch(NAL_PREFIX_NSEI, timing, alone).ok);
  ASSERT_EQ(alone.getSeiPrefix().size(), 1u);
  EXPECT_EQ(alone.getSeiPrefix()[0]->getPayloadType(), ATLAS_FRAME_TIMING);

  SEIList withPeriod;
  ASSERT_TRUE(dispatch(NAL_PREFIX_ESEI, seiMessage(BUFFERING_PERIOD, payloadRows()[0].payload), withPeriod).ok);
  ASSERT_TRUE(dispatch(NAL_PREFIX_NSEI, timing, withPeriod).ok);
  ASSERT_EQ(withPeriod.getSeiPrefix().size(), 2u);
  EXPECT_EQ(withPeriod.getSeiPrefix()[1]->getPayloadType(), ATLAS_FRAME_TIMING);
}

TEST(SeiDispatch, FillerStoresNothingAndReportsNonFfBytes) {
  // One type of each kind is enough to reach both lists. The unit dispatched first becomes an
  // occupancy synthesis message in the prefix case and a reserved one in the suffix case; either
  // way the list is not empty.
  for (int32_t nalUnitType : {NAL_PREFIX_NSEI, NAL_SUFFIX_ESEI}) {
    SEIList seiList;
    ASSERT_TRUE(dispatch(nalUnitType, HAND_OCCUPANCY_SYNTHESIS_UNIT, seiList).ok);
    // A copy, not a reference, so that it keeps the state before the fillers. Its elements are
    // smart pointers and compare by address, so equality later means the very same message objects
    // in the same order.
    const SEIMessages before = listOfKind(seiList, nalUnitType);
    const Outcome clean = dispatch(nalUnitType, seiMessage(FILLER_PAYLOAD, bytesPayload({0xFF, 0xFF, 0xFF})), seiList);
    EXPECT_TRUE(clean.ok);
    EXPECT_EQ(clean.out, "");
    const Outcome dirty = dispatch(nalUnitType, seiMessage(FILLER_PAYLOAD, bytesPayload({0xFF, 0x00, 0xFF})), seiList);
    // A wrong filler byte is reported, but the unit still counts as read.
    EXPECT_TRUE(dirty.ok);
    EXPECT_EQ(dirty.out, FILLER_ERROR_TEXT);
    EXPECT_EQ(listOfKind(seiList, nalUnitType), before);
  }
}

// ---- Malformed units ---------------------------------------------------------

TEST(SeiDispatch, UndefinedTypesAreSkippedAndTheNextUnitIsParsed) {
  // 20 and 63 are the edges of the gap between the two defined ranges, and 69 is the first value
  // after the second. The rest need type fields of several bytes. Cut to 8 bits, 260 would turn
  // into 4 and 515 into 3, both defined types, so these two also show that the full value is
  // compared.
  for (uint64_t type : {20u, 63u, 69u, 255u, 260u, 515u}) {
    SEIList seiList;
    const Outcome skipped = dispatch(NAL_PREFIX_ESEI, seiMessage(type, bytesPayload({1, 2, 3})), seiList);
    EXPECT_TRUE(skipped.ok) << type;
    EXPECT_EQ(skipped.err, UNDEFINED_TYPE_TEXT) << type;
    EXPECT_TRUE(seiList.getSeiPrefix().empty() && seiList.getSeiSuffix().empty()) << type;
    // The same list goes in again, and an empty err shows that the complaint about the skipped
    // unit is not repeated.
    const Outcome next = dispatch(NAL_PREFIX_ESEI, HAND_OCCUPANCY_SYNTHESIS_UNIT, seiList);
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.err, "");
    ASSERT_EQ(seiList.getSeiPrefix().size(), 1u) << type;
    EXPECT_EQ(seiList.getSeiPrefix()[0]->getPayloadType(), OCCUPANCY_SYNTHESIS);
  }
}

TEST(SeiDispatch, NalUnitTypeOtherThanSeiFails) {
  // The list type is spelled out because the literals and the NAL constants differ in type, and a
  // bare braced list would not deduce one.
  for (int32_t nalUnitType : std::initializer_list<int32_t>{0, NAL_FD, NAL_AAPS, -1}) {
    SEIList seiList;
    const Outcome r = dispatch(nalUnitType, HAND_OCCUPANCY_SYNTHESIS_UNIT, seiList);
    EXPECT_FALSE(r.ok) << nalUnitType;
    EXPECT_EQ(r.err, WRONG_NAL_TEXT) << nalUnitType;
    EXPECT_TRUE(seiList.getSeiPrefix().empty() && seiList.getSeiSuffix().empty());
  }
  // Both wrong: the payload type is checked first, and its message is the one written.
  SEIList seiList;
  // Type 20 is undefined and the NAL type is wrong too. The result is the one for an undefined
  // type: true, with only that text on stderr.
  const Outcome both = dispatch(NAL_AAPS, seiMessage(20, bytesPayload({1})), seiList);
  EXPECT_TRUE(both.ok);
  EXPECT_EQ(both.err, UNDEFINED_TYPE_TEXT);
}

TEST(SeiDispatch, PayloadSizePastTheEndDropsTheMessage) {
  SEIList seiList;
  const BitWriter payload = bytesPayload({1, 2, 3});
  // The unit without its trailing byte holds exactly the 3 payload bytes.
  std::vector<uint8_t> exact = seiMessage(RESERVED_SEI_MESSAGE, payload);
  // Removes the trailing 0x80, so the payload ends with the buffer and a size that fits exactly is
  // shown to be accepted.
  exact.pop_back();
  EXPECT_TRUE(dispatch(NAL_PREFIX_NSEI, exact, seiList).ok);
  ASSERT_EQ(seiList.getSeiPrefix().size(), 1u);

  std::vector<uint8_t> oneTooMany = seiMessage(RESERVED_SEI_MESSAGE, payload, 4);
  // Without this, the trailing 0x80 would serve as the fourth payload byte and the declared size
  // of 4 would fit.
  oneTooMany.pop_back();
  EXPECT_TRUE(dispatch(NAL_PREFIX_NSEI, oneTooMany, seiList).ok);
  // A size of 255 * 4000 from a short unit: dropped before anything is allocated.
  EXPECT_TRUE(dispatch(NAL_SUFFIX_NSEI, seiMessage(RESERVED_SEI_MESSAGE, payload, 255 * 4000), seiList).ok);
  // Fields cut short: a type run or a size run that reaches the end.
  for (const std::vector<uint8_t>& unit : std::vector<std::vector<uint8_t>>{{}, {0xFF}, {0x44}, {0x44, 0xFF}}) {
    EXPECT_TRUE(dispatch(NAL_PREFIX_NSEI, unit, seiList).ok) << unit.size();
  }
  // Still the one message from the exact unit: none of the dropped ones added to the list or
  // removed from it.
  EXPECT_EQ(seiList.getSeiPrefix().size(), 1u);
  EXPECT_TRUE(seiList.getSeiSuffix().empty());
}

TEST(SeiDispatch, APayloadReadPastItsSizeIsDropped) {
  // Occupancy synthesis of size 1: persistence 1, reset 0, then the instance
  // count runs past the payload. The bytes that follow in the unit are not
  // read as the payload's; the truncated message is dropped and the unit goes
  // on after the payload.
  SEIList seiList;
  // The one payload byte gives persistence 1, reset 0 and only 6 of the 8 count bits, all zero.
  // Had the reader gone on into the next 0xFF, the count would have come out as 00000011, that is
  // 3.
  const std::vector<uint8_t> unit = {0x41, 0x01, 0x80, 0xFF, 0xFF, 0xFF, 0x80};
  const Outcome r = dispatch(NAL_PREFIX_ESEI, unit, seiList);
  ASSERT_TRUE(r.ok);
  // One byte each for type, size and payload; the position is the payload's declared end, not the
  // place where the parser gave up.
  EXPECT_EQ(r.bitsConsumed, 8u * 3);
  EXPECT_TRUE(seiList.getSeiPrefix().empty());
  // The same payload with its count inside it is kept.
  const std::vector<uint8_t> whole = {0x41, 0x02, 0x80, 0x00, 0xFF, 0x80};
  // Here the 10 bits of flags and count fit into the 2 payload bytes, giving a count of 0. The
  // 0xFF after them lies outside the declared size and plays no part.
  ASSERT_TRUE(dispatch(NAL_PREFIX_ESEI, whole, seiList).ok);
  ASSERT_EQ(seiList.getSeiPrefix().size(), 1u);
  const auto& sei = as<SEIOccupancySynthesis>(*seiList.getSeiPrefix()[0]);
  EXPECT_EQ(sei.getPersistenceFlag(), 1);
  EXPECT_EQ(sei.getInstancesUpdated(), 0);
}

TEST(SeiDispatch, ADroppedMessageLeavesTheListAsItWas) {
  struct Case {
    int32_t nalUnitType;
    SeiPayloadType type;
    BitWriter payload;
  };
  BitWriter manifest;  // 65535 entries announced in 3 bytes
  // After the 16-bit count just 8 bits are left, too few for even the first entry's 16-bit type,
  // so the announced 65535 entries cannot be read.
  manifest.u(0xFFFF, 16).u(0x41, 8);
  BitWriter hash;  // tile id length of 41 bits
  hash.flag(false).flag(true).u(1, 8).bits("000100").ue(0).ue(40);
  const Case cases[] = {{NAL_PREFIX_NSEI, SEI_MANIFEST, manifest},
                        {NAL_SUFFIX_ESEI, DECODED_ATLAS_INFORMATION_HASH, hash}};
  for (const Case& c : cases) {
    SEIList seiList;
    // Puts a message into the list first, so the test can tell removing the failed message from
    // emptying the list or taking out the wrong entry.
    ASSERT_TRUE(dispatch(c.nalUnitType, seiMessage(RESERVED_SEI_MESSAGE, bytesPayload({4})), seiList).ok);
    const SEIMessages before = listOfKind(seiList, c.nalUnitType);
    const Outcome r = dispatch(c.nalUnitType, seiMessage(c.type, c.payload), seiList);
    EXPECT_TRUE(r.ok) << c.type;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listOfKind(seiList, c.nalUnitType), before) << c.type;
  }
}

// ---- Closing alignment -------------------------------------------------------

TEST(SeiDispatch, ClosingAlignmentReadsTheRestOfAPartlyReadByteOnly) {
  struct Case {
    const char* name;
    SeiPayloadType type;
    std::vector<uint8_t> payload;  // followed here by a 0xFF byte the alignment must not touch
    // Each payload has 24 bits, but seiPayload is expected to stop at 16. Calling it directly
    // makes that visible, whereas seiMessage moves on to the end of the declared payload.
    uint64_t bitsConsumed;
    // The text expected on stdout. It is printed when there is a partly read byte to finish and is
    // absent when the parser stops on a boundary.
    const char* trace;
  };
  const Case cases[] = {
      // Geometry smoothing without instances stops after 10 bits: 1 0 00000000,
      // then the alignment 1 00000.
      {"mid-byte", GEOMETRY_SMOOTHING, {0x80, 0x20, 0xFF}, 16, "payloadExtensionPresent \n"},
      // Alignment bits of another value are read all the same.
      {"odd alignment bits", GEOMETRY_SMOOTHING, {0x80, 0x05, 0xFF}, 16, "payloadExtensionPresent \n"},
      // A manifest without entries stops on the byte boundary after 16 bits.
      {"on a boundary", SEI_MANIFEST, {0x00, 0x00, 0xFF}, 16, ""},
  };
  for (const Case& c : cases) {
    SEIList seiList;
    const Outcome r = dispatchPayload(NAL_PREFIX_ESEI, c.type, c.payload, seiList);
    EXPECT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.bitsConsumed, c.bitsConsumed) << c.name;
    EXPECT_EQ(r.out, c.trace) << c.name;
    EXPECT_EQ(seiList.getSeiPrefix().size(), 1u) << c.name;
  }
}

// ---- The list's side: createMessage and removeMessage ------------------------

TEST(SeiList, CreateMessageAppendsToTheListOfTheKind) {
  SEIList seiList;
  // The returned pointer is the object the list holds at its end; the list owns it, and the caller
  // only fills it in.
  SEI* prefix = seiList.createMessage(NAL_PREFIX_ESEI, GEOMETRY_SMOOTHING);
  ASSERT_NE(prefix, nullptr);
  EXPECT_EQ(prefix, seiList.getSeiPrefix().back().get());
  EXPECT_NE(dynamic_cast<SEIGeometrySmoothing*>(prefix), nullptr);
  // The same type in a suffix unit has no syntax of its own, so a reserved message is created in
  // its place and not a null result.
  SEI* suffix = seiList.createMessage(NAL_SUFFIX_NSEI, GEOMETRY_SMOOTHING);
  ASSERT_NE(suffix, nullptr);
  EXPECT_EQ(suffix, seiList.getSeiSuffix().back().get());
  EXPECT_NE(dynamic_cast<SEIReservedSeiMessage*>(suffix), nullptr);
  // The filler is the case where null is returned, and the sizes below confirm that nothing was
  // appended for it.
  EXPECT_EQ(seiList.createMessage(NAL_PREFIX_NSEI, FILLER_PAYLOAD), nullptr);
  EXPECT_EQ(seiList.getSeiPrefix().size(), 1u);
  EXPECT_EQ(seiList.getSeiSuffix().size(), 1u);
}

TEST(SeiList, RemoveMessageTakesOutOnlyThatMessageOfItsKind) {
  SEIList seiList;
  SEI* first = seiList.createMessage(NAL_PREFIX_NSEI, RECOVERY_POINT);
  SEI* second = seiList.createMessage(NAL_PREFIX_NSEI, TIME_CODE);
  SEI* suffix = seiList.createMessage(NAL_SUFFIX_NSEI, USER_DATA_UNREGISTERED);
  EXPECT_FALSE(seiList.removeMessage(NAL_SUFFIX_NSEI, first));  // not in the suffix list
  EXPECT_FALSE(seiList.removeMessage(NAL_AAPS, first));
  // The message was created with the other prefix type. Removal works through either, because both
  // name the same list.
  EXPECT_TRUE(seiList.removeMessage(NAL_PREFIX_ESEI, first));
  ASSERT_EQ(seiList.getSeiPrefix().size(), 1u);
  // The remaining message keeps its address, so pointers obtained from createMessage stay usable
  // when another message is removed.
  EXPECT_EQ(seiList.getSeiPrefix()[0].get(), second);
  // A message that is no longer in the list gives false, the same answer as for one in the other
  // list.
  EXPECT_FALSE(seiList.removeMessage(NAL_PREFIX_NSEI, first));  // gone already
  EXPECT_EQ(seiList.getSeiSuffix()[0].get(), suffix);
}

}  // namespace
}  // namespace pcc
