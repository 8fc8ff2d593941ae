// Atlas adaptation parameter sets with their camera parameters, access unit
// delimiters and filler data: round trips through the bit writer, a few
// hand-made bit strings, the end-of-data test of extension loops, and how the
// NAL layer and the tile header treat them.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "AtlasWriter.h"
#include "Bitstream/AtlasNalUnitType.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "ExactBytes.h"
#include "ParsedStream.h"
#include "V3CStreamBuilder.h"

namespace pcc {
namespace {

using test::BitWriter;
using test::ExactBytes;

// The bits of an adaptation parameter set, from the object; extension data
// bits (a bit string) go before the trailing bits when its extension bits
// are set.
void writeAaps(BitWriter& w, const AtlasAdaptationParameterSetRbsp& aaps, uint8_t extension7Bits = 0,
               const std::string& extensionData = "") {
  // The fields go out in the order the reader takes them. All of them come from the object except
  // the seven extension bits, which are a parameter, so a caller that compares objects afterwards
  // has to store the same seven bits in its own copy.
  w.ue(aaps.getAtlasAdaptationParameterSetId());
  w.flag(aaps.getExtensionPresentFlag());
  if (aaps.getExtensionPresentFlag()) {
    w.flag(aaps.getVpccExtensionPresentFlag());
    w.u(extension7Bits, 7);
  }
  // Only the V-PCC flag is tested here, so a caller sets the extension flag along with it;
  // otherwise the stream would hold an extension that no earlier bit announces.
  if (aaps.getVpccExtensionPresentFlag()) {
    const AapsVpccExtension& ext = aaps.getAapsVpccExtension();
    w.flag(ext.getCameraParametersPresentFlag());
    if (ext.getCameraParametersPresentFlag()) {
      const AtlasCameraParameters& acp = ext.getAtlasCameraParameters();
      w.u(acp.getCameraModel(), 8);
      // Camera model 1 alone is followed by flags and vectors. With 0, 200 or another value the
      // camera parameters end after the model's eight bits.
      if (acp.getCameraModel() == 1) {
        w.flag(acp.getScaleEnabledFlag()).flag(acp.getOffsetEnabledFlag()).flag(acp.getRotationEnabledFlag());
        // The enable flag is part of the loop condition, so a clear flag writes nothing and a set
        // one writes all three axes, 96 bits, including axes the test left at their defaults.
        for (size_t d = 0; acp.getScaleEnabledFlag() && d < 3; ++d) {
          w.u(acp.getScaleOnAxis(d), 32);
        }
        for (size_t d = 0; acp.getOffsetEnabledFlag() && d < 3; ++d) {
          w.i(acp.getOffsetOnAxis(d), 32);
        }
        // Rotations are signed like the offsets but take 16 bits an axis, 48 in all.
        for (size_t d = 0; acp.getRotationEnabledFlag() && d < 3; ++d) {
          w.i(acp.getRotation(d), 16);
        }
      }
    }
  }
  // With all seven bits zero the extension data string is ignored, since a reader would then have
  // no reason to look for data before the trailing bits.
  if (extension7Bits != 0) {
    w.bits(extensionData);
  }
  w.rbspTrailingBits();
}

// Compares every field, including those the stream does not carry: both objects should then still
// hold their defaults, so a reader that stores a stray value in an absent field can be caught too.
// The checks are not fatal, so one run reports every difference.
void expectSameAaps(const AtlasAdaptationParameterSetRbsp& got, const AtlasAdaptationParameterSetRbsp& want) {
  EXPECT_EQ(got.getAtlasAdaptationParameterSetId(), want.getAtlasAdaptationParameterSetId());
  EXPECT_EQ(got.getExtensionPresentFlag(), want.getExtensionPresentFlag());
  EXPECT_EQ(got.getVpccExtensionPresentFlag(), want.getVpccExtensionPresentFlag());
  EXPECT_EQ(got.getExtension7Bits(), want.getExtension7Bits());
  const AapsVpccExtension& g = got.getAapsVpccExtension();
  const AapsVpccExtension& w = want.getAapsVpccExtension();
  EXPECT_EQ(g.getCameraParametersPresentFlag(), w.getCameraParametersPresentFlag());
  const AtlasCameraParameters& gc = g.getAtlasCameraParameters();
  const AtlasCameraParameters& wc = w.getAtlasCameraParameters();
  EXPECT_EQ(gc.getCameraModel(), wc.getCameraModel());
  EXPECT_EQ(gc.getScaleEnabledFlag(), wc.getScaleEnabledFlag());
  EXPECT_EQ(gc.getOffsetEnabledFlag(), wc.getOffsetEnabledFlag());
  EXPECT_EQ(gc.getRotationEnabledFlag(), wc.getRotationEnabledFlag());
  for (size_t d = 0; d < 3; ++d) {
    EXPECT_EQ(gc.getScaleOnAxis(d), wc.getScaleOnAxis(d)) << d;
    EXPECT_EQ(gc.getOffsetOnAxis(d), wc.getOffsetOnAxis(d)) << d;
    EXPECT_EQ(gc.getRotation(d), wc.getRotation(d)) << d;
  }
}

// An adaptation parameter set whose camera parameters the setup fills.
AtlasAdaptationParameterSetRbsp withCamera(const std::function<void(AtlasCameraParameters&)>& setup) {
  // All three flags are needed before writeAaps writes any camera parameter. Id 9 takes seven bits
  // (0001010), so the model starts at bit 17, one past a byte boundary, and the fields after it
  // are read unaligned. The setup runs last and sees the camera parameters otherwise untouched.
  AtlasAdaptationParameterSetRbsp aaps;
  aaps.setAtlasAdaptationParameterSetId(9);
  aaps.setExtensionPresentFlag(1);
  aaps.setVpccExtensionPresentFlag(1);
  aaps.getAapsVpccExtension().setCameraParametersPresentFlag(1);
  setup(aaps.getAapsVpccExtension().getAtlasCameraParameters());
  return aaps;
}

struct AapsCase {
  const char* name;
  AtlasAdaptationParameterSetRbsp aaps;
  uint8_t extension7Bits;
  std::string extensionData;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// AapsCase; failures then show the case's name instead of a dump of the object.
void PrintTo(const AapsCase& c, std::ostream* os) { *os << c.name; }

class AapsRoundTrip : public testing::TestWithParam<AapsCase> {};

TEST_P(AapsRoundTrip, ReadsBackWhatWasWrittenToTheLastBit) {
  const AapsCase& c = GetParam();
  AtlasAdaptationParameterSetRbsp want = c.aaps;
  // The writer gets these bits as an argument, so they are copied into the expected object as
  // well; without this the comparison would fail for the cases with extension data.
  want.setExtension7Bits(c.extension7Bits);
  BitWriter w;
  writeAaps(w, want, c.extension7Bits, c.extensionData);
  ExactBytes bytes(w.data());
  AtlasAdaptationParameterSetRbsp parsed;
  PCCBitstreamReader reader;
  ASSERT_TRUE(reader.atlasAdaptationParameterSetRbsp(parsed, bytes.bitstream()));
  expectSameAaps(parsed, want);
  // The writer's count includes the trailing bits, so this fails both for a reader that stops
  // early and for one that reads too far, even when all the fields match.
  EXPECT_EQ(bytes.bitsConsumed(), w.bitCount());
  EXPECT_TRUE(bytes.bitstream().byteAligned());
}

// The objects have no one-line form, so each is built by a lambda called on the spot. The case
// names become part of the test names and must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, AapsRoundTrip,
    testing::Values(
        AapsCase{"IdOnly", [] {
                   AtlasAdaptationParameterSetRbsp aaps;
                   // The highest id the reader accepts; 64 is refused in MalformedSetsFail. It is
                   // coded as six zeros and 1000000, 13 bits, so with the extension flag and the
                   // stop bit the set fills 15 bits and is padded to 16.
                   aaps.setAtlasAdaptationParameterSetId(63);
                   return aaps;
                 }(), 0, ""},
        AapsCase{"ExtensionWithoutVpcc", [] {
                   AtlasAdaptationParameterSetRbsp aaps;
                   aaps.setExtensionPresentFlag(1);
                   return aaps;
                 }(), 0, ""},
        AapsCase{"NoCameraParameters", [] {
                   AtlasAdaptationParameterSetRbsp aaps;
                   aaps.setExtensionPresentFlag(1);
                   aaps.setVpccExtensionPresentFlag(1);
                   return aaps;
                 }(), 0, ""},
        AapsCase{"CameraModelZeroEndsAfterItsByte", withCamera([](AtlasCameraParameters& acp) { acp.setCameraModel(0); }),
                 0, ""},
        AapsCase{"OtherCameraModel", withCamera([](AtlasCameraParameters& acp) { acp.setCameraModel(200); }), 0, ""},
        AapsCase{"RotationOnlySignExtended", withCamera([](AtlasCameraParameters& acp) {
                   // The vectors are written for model 1 only; with another model the rotations
                   // below would never reach the stream and the comparison would fail.
                   acp.setCameraModel(1);
                   acp.setRotationEnabledFlag(1);
                   // A small negative value and both ends of the 16-bit range. A reader that
                   // forgot to extend the sign would return 65534 for -2.
                   acp.setRotation(0, -2);
                   acp.setRotation(1, 32767);
                   acp.setRotation(2, -32768);
                 }),
                 0, ""},
        AapsCase{"ScaleAndNegativeOffset", withCamera([](AtlasCameraParameters& acp) {
                   acp.setCameraModel(1);
                   acp.setScaleEnabledFlag(1);
                   acp.setOffsetEnabledFlag(1);
                   acp.setScaleOnAxis(0, 1);
                   // This value and the next have the top bit set, which checks that all 32 bits
                   // of a scale are kept.
                   acp.setScaleOnAxis(1, 0xFFFFFFFFu);
                   acp.setScaleOnAxis(2, 0x80000000u);
                   // Axis 1 is left at its default but still takes its 32 bits, so axis 2 comes
                   // back right only if the reader steps over all of them.
                   acp.setOffsetOnAxis(0, -5);
                   acp.setOffsetOnAxis(2, std::numeric_limits<int32_t>::min());
                 }),
                 0, ""},
        AapsCase{"ExtensionDataReadToTheTrailingBits", [] {
                   AtlasAdaptationParameterSetRbsp aaps;
                   // The V-PCC flag stays clear, so the data follows the eight extension bits
                   // directly. Its 13 bits end in a 1, and the stop bit comes right after: the
                   // reader must take only the very last 1 for the stop bit.
                   aaps.setExtensionPresentFlag(1);
                   return aaps;
                 }(), 0x40, "1011 0110 0000 1"},
        AapsCase{"ExtensionDataAfterCameraParameters", withCamera([](AtlasCameraParameters& acp) {
                   // Here both kinds of extension are present and the data follows the camera
                   // parameters: 124 bits up to the last offset, nine data bits and the stop bit
                   // make 134, padded to 136.
                   acp.setCameraModel(1);
                   acp.setOffsetEnabledFlag(1);
                   acp.setOffsetOnAxis(1, -1);
                 }),
                 0x01, "1111 1111 1"}),
    [](const testing::TestParamInfo<AapsCase>& info) { return std::string(info.param.name); });

// These bytes do not come from BitWriter, so a mistake that the writer and the reader share, which
// a round trip cannot see, fails here.
TEST(AapsParse, HandMadeBitStrings) {
  // ue(5) = 00110, no extension, stop bit: 0011 0010.
  ExactBytes idOnly({0x32});
  AtlasAdaptationParameterSetRbsp aaps;
  PCCBitstreamReader reader;
  ASSERT_TRUE(reader.atlasAdaptationParameterSetRbsp(aaps, idOnly.bitstream()));
  EXPECT_EQ(aaps.getAtlasAdaptationParameterSetId(), 5);
  EXPECT_EQ(aaps.getExtensionPresentFlag(), 0);
  EXPECT_EQ(idOnly.bitsConsumed(), 8u);

  // Id 0, extension and V-PCC extension, 7 bits 0000000, camera present,
  // model 0000 0001, flags 001, qx 1111 1111 1111 1110 (-2), qy 0, qz 1,
  // stop bit: 1110 0000, 0010 0000, 0010 0111, 1111 1111, 1111 1000, three
  // zero bytes, 0000 0110.
  ExactBytes rotation({0xE0, 0x20, 0x27, 0xFF, 0xF8, 0x00, 0x00, 0x00, 0x06});
  AtlasAdaptationParameterSetRbsp parsed;
  ASSERT_TRUE(reader.atlasAdaptationParameterSetRbsp(parsed, rotation.bitstream()));
  const AtlasCameraParameters& acp = parsed.getAapsVpccExtension().getAtlasCameraParameters();
  EXPECT_EQ(acp.getCameraModel(), 1);
  EXPECT_EQ(acp.getScaleEnabledFlag(), 0);
  EXPECT_EQ(acp.getRotationEnabledFlag(), 1);
  EXPECT_EQ(acp.getRotation(0), -2);
  EXPECT_EQ(acp.getRotation(1), 0);
  EXPECT_EQ(acp.getRotation(2), 1);
  // The fields take 70 bits: 11 up to the camera flag, 8 for the model, 3 flags and 48 for the
  // rotation. The stop bit and one zero complete the ninth byte.
  EXPECT_EQ(rotation.bitsConsumed(), 72u);
}

TEST(AapsParse, MalformedSetsFail) {
  PCCBitstreamReader reader;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  BitWriter idTooLarge;
  // Everything but the id is well formed, so only the range check can refuse this set.
  idTooLarge.ue(64).flag(false).rbspTrailingBits();
  BitWriter cutScale;  // the scale of axis 0 stops after 8 of its 32 bits
  cutScale.ue(0).flag(true).flag(true).u(0, 7).flag(true).u(1, 8).bits("100").u(0xAB, 8);
  // An id of 256 cut to eight bits would become 0, a valid id, so the range has to be checked
  // before the value is narrowed.
  for (const Case& c : {Case{"IdAbove63", idTooLarge.data()}, Case{"CutScale", cutScale.data()},
                        Case{"Empty", {}}, Case{"IdTooWideForItsField", BitWriter().ue(256).byteAlignment().data()}}) {
    ExactBytes bytes(c.bytes);
    AtlasAdaptationParameterSetRbsp aaps;
    EXPECT_FALSE(reader.atlasAdaptationParameterSetRbsp(aaps, bytes.bitstream())) << c.name;
  }
}

TEST(AapsParse, ExtensionLoopEndsWhenTheLastByteHoldsNoStopBit) {
  // Extension bits set and data up to a zero last byte: nothing is taken as
  // extension data, and the reader stays inside the range.
  BitWriter w;
  w.ue(0).flag(true).flag(false).u(1, 7).u(0, 8);
  ExactBytes bytes(w.data());
  AtlasAdaptationParameterSetRbsp aaps;
  PCCBitstreamReader reader;
  EXPECT_TRUE(reader.atlasAdaptationParameterSetRbsp(aaps, bytes.bitstream()));
  EXPECT_FALSE(bytes.bitstream().overrun());
  // The fields take ten bits (1 + 1 + 1 + 7) and the trailing bits run to the next byte boundary,
  // so reading ends at 16.
  EXPECT_EQ(bytes.bitsConsumed(), 16u);
}

// ---- The end-of-data test ----------------------------------------------------

struct MoreDataCase {
  std::vector<uint8_t> bytes;
  uint32_t bitsRead;
  bool more;
};

TEST(MoreRbspData, TrueWhileBitsRemainBeforeTheStopBit) {
  // Data remains as long as the position lies before the last 1 of the last byte. In 0xC0 that is
  // bit 1: true at 0, false at 1. In 00 01 it is bit 15: true at 14, false at 15. A last byte of
  // zero gives false even when an earlier byte holds ones, as in 12 00, and so does a position
  // past the end, as in 0x80 after nine bits.
  const std::vector<MoreDataCase> cases = {
      {{0x80}, 0, false},       {{0xC0}, 0, true},        {{0xC0}, 1, false},       {{0x00}, 0, false},
      {{0xFF, 0x80}, 7, true},  {{0xFF, 0x80}, 8, false}, {{0x01}, 6, true},        {{0x01}, 7, false},
      {{0x12, 0x00}, 0, false}, {{}, 0, false},           {{0x80}, 9, false},       {{0x00, 0x01}, 14, true},
      {{0x00, 0x01}, 15, false}, {{0x00, 0x01}, 16, false},
  };
  PCCBitstreamReader reader;
  for (const MoreDataCase& c : cases) {
    ExactBytes bytes(c.bytes);
    bytes.bitstream().skip(c.bitsRead);
    EXPECT_EQ(reader.moreRbspData(bytes.bitstream()), c.more)
        << testing::PrintToString(c.bytes) << " after " << c.bitsRead << " bits";
  }
}

// ---- Access unit delimiter and filler data -----------------------------------

TEST(AccessUnitDelimiter, FrameTypeAndTrailingBitsInOneByte) {
  // Covers every value of the three-bit type. The stop bit and four zeros fill the byte, so type 5
  // gives 1011 0000, the same 0xB0 that is written by hand below.
  for (uint8_t type = 0; type < 8; ++type) {
    BitWriter w;
    w.u(type, 3).rbspTrailingBits();
    ExactBytes bytes(w.data());
    AccessUnitDelimiterRbsp aud;
    PCCHighLevelSyntax syntax;
    PCCBitstreamReader reader;
    ASSERT_TRUE(reader.accessUnitDelimiterRbsp(aud, syntax, bytes.bitstream())) << int(type);
    EXPECT_EQ(aud.getAframeType(), type);
    EXPECT_EQ(bytes.bitsConsumed(), 8u);
  }
  ExactBytes handMade({0xB0});  // 101, stop bit
  AccessUnitDelimiterRbsp aud;
  PCCHighLevelSyntax syntax;
  PCCBitstreamReader reader;
  ASSERT_TRUE(reader.accessUnitDelimiterRbsp(aud, syntax, handMade.bitstream()));
  EXPECT_EQ(aud.getAframeType(), 5);
  ExactBytes empty({});
  EXPECT_FALSE(reader.accessUnitDelimiterRbsp(aud, syntax, empty.bitstream()));
}

TEST(FillerData, ConsumesTheFillerBytesAndTheTrailingByte) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool ok;
    // The position also advances over a read that fails: two filler bytes give 16 bits, and the
    // attempt at the missing trailing byte brings it to 24. An empty unit ends at 8 in the same
    // way.
    uint64_t bitsConsumed;
  };
  const std::vector<Case> cases = {
      {{0xFF, 0xFF, 0xFF, 0x80}, true, 32},
      {{0x80}, true, 8},
      // Filler to the end of the unit: the loop ends there, the missing
      // trailing bits fail the unit.
      {{0xFF, 0xFF}, false, 24},
      {{}, false, 8},
  };
  PCCBitstreamReader reader;
  for (const Case& c : cases) {
    ExactBytes bytes(c.bytes);
    EXPECT_EQ(reader.fillerDataRbsp(bytes.bitstream()), c.ok) << testing::PrintToString(c.bytes);
    EXPECT_EQ(bytes.bitsConsumed(), c.bitsConsumed) << testing::PrintToString(c.bytes);
    if (c.ok) {
      EXPECT_TRUE(bytes.bitstream().byteAligned());
    }
  }
}

TEST(AfpsVpccExtension, ReadsNothing) {
  ExactBytes bytes({0xFF});
  AfpsVpccExtension ext;
  PCCBitstreamReader reader;
  // Text still buffered from earlier output would otherwise be flushed into the capture and break
  // the comparison of the output.
  fflush(stdout);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(reader.afpsVpccExtension(ext, bytes.bitstream()));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(bytes.bitsConsumed(), 0u);
#ifdef BRLX_DEBUG
  EXPECT_EQ(out, "afpsVpccExtension \n");
#else
  EXPECT_EQ(out, "");
#endif
}

// ---- In the atlas NAL stream --------------------------------------------------

// An atlas unit with the parameter sets, one NAL unit of the type and one
// tile layer whose header names the adaptation parameter set id.
test::ParsedStream parseWith(uint32_t nalType, const std::vector<uint8_t>& payload, uint8_t aapsId = 0) {
  test::AtlasWriter writer;
  test::AtlasSubBitstream atlas;
  // The unit under test sits between the parameter sets and the tile layer, so the layer is
  // reached only if that unit was read without failing, and it shows whether parsing carried on
  // afterwards.
  atlas.nal(NAL_ASPS, writer.asps(test::makeAsps(64, 64)))
      .nal(NAL_AFPS, writer.afps(test::AfpsDesc{}))
      .nal(nalType, payload)
      .nal(NAL_IDR_N_LP, writer.tileLayer(test::TileLayerDesc{.type = I_TILE, .aapsId = aapsId,
                                                               .patches = {test::IntraPatch{}}},
                                          NAL_IDR_N_LP));
  test::V3CStreamBuilder builder;
  builder.vps(test::VpsFields()).atlas(atlas);
  return test::ParsedStream(builder);
}

TEST(AtlasNalAdaptation, WellFormedUnitsAreReadAndTheLayerFollows) {
  BitWriter aaps;
  // This set has id 9 while the tile header names id 0, and the stream is still expected to parse.
  writeAaps(aaps, withCamera([](AtlasCameraParameters& acp) { acp.setCameraModel(1); }));
  for (const auto& [type, payload] : std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{
           {NAL_AAPS, aaps.data()}, {NAL_AUD, {0x30}}, {NAL_FD, {0xFF, 0xFF, 0x80}}}) {
    test::ParsedStream parsed = parseWith(type, payload);
    EXPECT_TRUE(parsed.ok) << type << parsed.out;
    EXPECT_EQ(parsed.syntax.getAtlasTileLayerList().size(), 1u) << type;
    // A unit skipped as unsupported could also leave a stream that parses with one layer, so the
    // printed output is checked to tell skipping from reading.
    EXPECT_EQ(parsed.out.find("not supported"), std::string::npos) << type;
  }
}

TEST(AtlasNalAdaptation, MalformedUnitsFailTheAtlasUnit) {
  // In turn: an id out of range, two empty payloads, and filler without its trailing byte. Each
  // has to fail the parse as a whole, not just be passed over.
  for (const auto& [type, payload] : std::vector<std::pair<uint32_t, std::vector<uint8_t>>>{
           {NAL_AAPS, BitWriter().ue(64).flag(false).rbspTrailingBits().data()},
           {NAL_AAPS, {}},
           {NAL_AUD, {}},
           {NAL_FD, {0xFF}}}) {
    EXPECT_FALSE(parseWith(type, payload).ok) << type << " " << testing::PrintToString(payload);
  }
}

TEST(AtlasNalAdaptation, TileHeaderAdaptationIdsRunTo63) {
  // The stream holds only a delimiter (0x10 is type 0 and the stop bit) and no adaptation
  // parameter set, so the header's id is checked for its range and not for a set that matches it.
  test::ParsedStream highest = parseWith(NAL_AUD, {0x10}, 63);
  // Fatal, because the next line takes the first element of the layer list, which may be empty
  // after a failed parse.
  ASSERT_TRUE(highest.ok) << highest.out;
  EXPECT_EQ(highest.syntax.getAtlasTileLayerList()[0].getHeader().getAtlasAdaptationParameterSetId(), 63);
  EXPECT_FALSE(parseWith(NAL_AUD, {0x10}, 64).ok);
}

}  // namespace
}  // namespace pcc
