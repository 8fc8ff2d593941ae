/*
 * Turns field structs into parameter set bytes, parses them with PCCBitstreamReader and compares
 * the parsed values, the number of bits read and the success flag with what was written. Most
 * tests go through parseVps, and the round trips then hand the result to expectMatches, which
 * delegates to one helper per group of fields. Those helpers also encode what the parser must
 * infer when a field is not coded. Separate tables drive the channel partition rules, through
 * attributeInformation directly, and the sets that must be refused. Each test builds its own bytes
 * and reader, so the tests do not depend on their order.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BitWriter.h"
#include "ExactBytes.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/V3CParameterSet.h"
#include "Bitstream/V3CUnit.h"
#include "RealStreams.h"
#include "VpsWriter.h"

namespace pcc {
namespace {

using test::AttributeFields;
using test::BitWriter;
using test::ExactBytes;
using test::VpsFields;


// Outcome of one parse. The set and the bit count are kept on failure too, because the malformed
// cases inspect what a failed parse left behind.
struct ParseResult {
  bool ok = false;
  V3CParameterSet vps;
  uint64_t bitsConsumed = 0;
};

// Parses only the first size bytes, which is how the truncation tests cut a set short. The bit
// count is taken after the parse whether or not it succeeded.
ParseResult parseVps(const std::vector<uint8_t>& bytes, size_t size) {
  ExactBytes data(bytes, size);
  ParseResult result;
  PCCBitstreamReader reader;
  result.ok = reader.v3cParameterSet(result.vps, data.bitstream());
  result.bitsConsumed = data.bitsConsumed();
  return result;
}

ParseResult parseVps(const std::vector<uint8_t>& bytes) { return parseVps(bytes, bytes.size()); }

// Channels minus 1 of every partition of the attribute (an empty list: one
// partition holding them all).
std::vector<uint32_t> expectedChannels(const AttributeFields& a) {
  // With dimensionMinus1 = 2 and no list this gives {2}: a single partition of three channels.
  return a.channelsMinus1.empty() ? std::vector<uint32_t>{a.dimensionMinus1} : a.channelsMinus1;
}

// A null f means the structure was not coded. The caller decides that from the present flag, since
// the writer's fields hold a toolset structure either way.
void expectToolsetConstraints(const ProfileToolsetConstraintsInformation& ptci, const test::PtcFields* f) {
  // Without the structure every field keeps its constructor value.
  const test::PtcFields defaults{0, 0, 16, 64, 0, 0, 64, 64, 0, 0, {}};
  const test::PtcFields& e = f ? *f : defaults;
  EXPECT_EQ(ptci.getOneV3CFrameOnlyFlag(), e.oneV3CFrameOnlyFlag);
  EXPECT_EQ(ptci.getEomConstraintFlag(), e.eomConstraintFlag);
  EXPECT_EQ(ptci.getMaxMapCount(), e.maxMapCount);
  EXPECT_EQ(ptci.getMaxAtlasCount(), e.maxAtlasCount);
  EXPECT_EQ(ptci.getMultipleMapStreamsConstraintFlag(), e.multipleMapStreamsConstraintFlag);
  EXPECT_EQ(ptci.getPlrConstraintFlag(), e.plrConstraintFlag);
  EXPECT_EQ(ptci.getAttributeMaxDimension(), e.attributeMaxDimension);
  EXPECT_EQ(ptci.getAttributeMaxDimensionPartitions(), e.attributeMaxDimensionPartitions);
  EXPECT_EQ(ptci.getNoEightOrientationsConstraintFlag(), e.noEightOrientationsConstraintFlag);
  EXPECT_EQ(ptci.getNo45DegreeProjectionPatchConstraintFlag(), e.no45DegreeProjectionPatchConstraintFlag);
  // The count has no field of its own on the writer side; it must equal the length of the byte
  // list.
  EXPECT_EQ(ptci.getNumReservedConstraintBytes(), e.reservedConstraintBytes.size());
  EXPECT_EQ(ptci.getReservedConstraintBytes(), e.reservedConstraintBytes);
}

void expectProfileTierLevel(const ProfileTierLevel& ptl, const test::PtlFields& f) {
  EXPECT_EQ(ptl.getTierFlag(), f.tierFlag);
  EXPECT_EQ(ptl.getProfileCodecGroupIdc(), f.codecGroupIdc);
  EXPECT_EQ(ptl.getProfileToolsetIdc(), f.toolsetIdc);
  EXPECT_EQ(ptl.getProfileReconstructionIdc(), f.reconstructionIdc);
  EXPECT_EQ(ptl.getLevelIdc(), f.levelIdc);
  EXPECT_EQ(ptl.getExtendedSubProfileFlag(), f.extendedSubProfileFlag);
  // The loop below indexes the parsed ids, so the count has to match first. A failing ASSERT
  // leaves only this helper, and expectMatches goes on with the other groups.
  ASSERT_EQ(ptl.getNumSubProfiles(), f.subProfileIdc.size());
  for (size_t i = 0; i < f.subProfileIdc.size(); ++i) {
    EXPECT_EQ(ptl.getSubProfileIdc(i), f.subProfileIdc[i]) << "sub-profile " << i;
  }
  EXPECT_EQ(ptl.getToolsetConstraintsPresentFlag(), f.toolsetConstraintsPresentFlag);
  expectToolsetConstraints(ptl.getProfileToolsetConstraintsInformation(),
                           f.toolsetConstraintsPresentFlag ? &f.toolsetConstraints : nullptr);
}

void expectMaps(const V3CParameterSet& vps, const VpsFields& f) {
  EXPECT_EQ(vps.getMapCount(), f.mapCount);
  // With a single map the flag is not coded and must read as 0, even if the fields ask for 1.
  EXPECT_EQ(vps.getMultipleMapStreamsPresentFlag(), f.mapCount > 1 ? f.multipleMapStreamsPresentFlag : 0);
  for (uint32_t i = 0; i < f.mapCount; ++i) {
    EXPECT_EQ(vps.getMapAbsoluteCodingEnabledFlag(i), test::expectedMapAbsoluteCodingFlag(f, i)) << "map " << i;
    EXPECT_EQ(vps.getMapPredictorIndexDiff(i), test::expectedMapPredictorIndexDiff(f, i)) << "map " << i;
  }
}

void expectOccupancyAndGeometry(const V3CParameterSet& vps, const VpsFields& f) {
  // An absent structure keeps the constructor values.
  const test::OccupancyFields o = f.occupancyVideoPresentFlag ? f.occupancy : test::OccupancyFields{0, 0, 10, 0};
  const OccupancyInformation& oi = vps.getOccupancyInformation();
  EXPECT_EQ(oi.getOccupancyCodecId(), o.codecId);
  EXPECT_EQ(oi.getLossyOccupancyCompressionThreshold(), o.lossyThreshold);
  EXPECT_EQ(oi.getOccupancy2DBitDepth(), o.bitDepth);
  EXPECT_EQ(oi.getOccupancyMSBAlignFlag(), o.msbAlignFlag != 0);

  // The absent case expects a 2D depth of 10 and a 3D depth of 9, so a parser that zeroed the
  // structure would fail here.
  test::GeometryFields g = f.geometryVideoPresentFlag ? f.geometry : test::GeometryFields{0, 10, 0, 9, 0};
  if (!f.auxiliaryVideoPresentFlag) {
    g.auxiliaryCodecId = 0;  // not read
  }
  const GeometryInformation& gi = vps.getGeometryInformation();
  EXPECT_EQ(gi.getGeometryCodecId(), g.codecId);
  EXPECT_EQ(gi.getGeometry2DBitDepth(), g.bitDepth2D);
  EXPECT_EQ(gi.getGeometryMSBAlignFlag(), g.msbAlignFlag != 0);
  EXPECT_EQ(gi.getGeometry3DCoordinatesBitDepth(), g.bitDepth3D);
  EXPECT_EQ(gi.getAuxiliaryGeometryCodecId(), g.auxiliaryCodecId);
}

void expectAttributes(const V3CParameterSet& vps, const VpsFields& f) {
  const AttributeInformation& ai = vps.getAttributeInformation();
  // The fields may list attributes although the attribute video is switched off, as in
  // NoVideoInformation. Nothing is coded then, so the expected count is 0.
  const size_t count = f.attributeVideoPresentFlag ? f.attributes.size() : 0;
  ASSERT_EQ(ai.getAttributeCount(), count);
  // The list length is checked apart from the count, because the loop below reads entries by index
  // and both must agree.
  ASSERT_EQ(ai.getAttributes().size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    SCOPED_TRACE("attribute " + std::to_string(i));
    const AttributeFields& a = f.attributes[i];
    EXPECT_EQ(ai.getAttributeTypeId(i), a.typeId);
    EXPECT_EQ(ai.getAttributeCodecId(i), a.codecId);
    // Without auxiliary video no auxiliary codec id is coded, and the attribute's own codec id is
    // expected in its place. Geometry differs: there the auxiliary id is expected to be 0.
    EXPECT_EQ(ai.getAuxiliaryAttributeCodecId(i), f.auxiliaryVideoPresentFlag ? a.auxiliaryCodecId : a.codecId);
    // The flag is coded only when there is more than one map; otherwise it is inferred as 1, not
    // 0.
    EXPECT_EQ(ai.getAttributeMapAbsoluteCodingPersistenceFlag(i), f.mapCount > 1 ? a.persistenceFlag : 1);
    EXPECT_EQ(ai.getAttribute2DBitDepth(i), a.bitDepth);
    EXPECT_EQ(ai.getAttributeMSBAlignFlag(i), a.msbAlignFlag);
    const AttributeEntry& entry = ai.getAttribute(i);
    EXPECT_EQ(entry.getAttributeDimensionMinus1(), a.dimensionMinus1);
    const std::vector<uint32_t> channels = expectedChannels(a);
    // The getter returns the number of partitions minus one, so three partitions read as 2. The
    // match is required before the channel loop indexes them.
    ASSERT_EQ(ai.getAttributeDimensionPartitionsMinus1(i) + 1u, channels.size());
    for (uint32_t l = 0; l < channels.size(); ++l) {
      EXPECT_EQ(entry.getAttributePartitionChannelsMinus1(l), channels[l]) << "partition " << l;
    }
  }
}

void expectExtension(const V3CParameterSet& vps, const VpsFields& f) {
  // Length and data follow only when the present flag is set and the 8 extension bits are not all
  // zero. Otherwise the length must be 0 and the data empty, whatever the fields hold.
  const bool data = f.extensionPresentFlag && f.extension8Bits != 0;
  EXPECT_EQ(vps.getExtensionPresentFlag(), f.extensionPresentFlag);
  EXPECT_EQ(vps.getExtension8Bits(), f.extensionPresentFlag ? f.extension8Bits : 0);
  EXPECT_EQ(vps.getExtensionLength(), data ? f.extensionData.size() : 0);
  EXPECT_EQ(vps.getExtensionDataBytes(), data ? f.extensionData : std::vector<uint8_t>());
}

// Every field of the parsed set against what the writer was given.
void expectMatches(const V3CParameterSet& vps, const VpsFields& f) {
  expectProfileTierLevel(vps.getProfileTierLevel(), f.ptl);
  EXPECT_EQ(vps.getV3CParameterSetId(), f.v3cParameterSetId);
  // The atlas count is coded minus one but stored as the real count, so a coded 0 is expected back
  // as 1.
  EXPECT_EQ(vps.getAtlasCount(), f.atlasCountMinus1 + 1);
  EXPECT_EQ(vps.getAtlasId(), f.atlasId);
  EXPECT_EQ(vps.getFrameWidth(), f.frameWidth);
  EXPECT_EQ(vps.getFrameHeight(), f.frameHeight);
  expectMaps(vps, f);
  EXPECT_EQ(vps.getAuxiliaryVideoPresentFlag(), f.auxiliaryVideoPresentFlag);
  EXPECT_EQ(vps.getOccupancyVideoPresentFlag(), f.occupancyVideoPresentFlag);
  EXPECT_EQ(vps.getGeometryVideoPresentFlag(), f.geometryVideoPresentFlag);
  EXPECT_EQ(vps.getAttributeVideoPresentFlag(), f.attributeVideoPresentFlag);
  expectOccupancyAndGeometry(vps, f);
  expectAttributes(vps, f);
  expectExtension(vps, f);
}

// A set that takes every optional branch: 64-bit sub-profiles, toolset
// constraints with reserved bytes, three maps in separate streams (one
// predicted), auxiliary video, two attributes with partitions, extension data.
VpsFields fullVps() {
  // Other cases and the truncation test start from this set and switch single branches off.
  // Changing a value here therefore changes what they cover as well.
  VpsFields f;
  f.ptl = {1, 3, 1, 2, 90, 1, {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}, 1, {}};
  f.ptl.toolsetConstraints = {1, 1, 3, 1, 1, 1, 6, 2, 1, 1, {0x11, 0x22, 0x33}};
  f.v3cParameterSetId = 7;
  f.atlasId = 5;
  f.frameWidth = 1280;
  f.frameHeight = 720;
  f.mapCount = 3;
  f.multipleMapStreamsPresentFlag = 1;
  // The middle map is the one that is not absolutely coded, and it has the only non-zero predictor
  // difference, 5. A value stored for the wrong map would show up.
  f.mapAbsoluteCodingEnabledFlag = {1, 0, 1};
  f.mapPredictorIndexDiff = {0, 5, 0};
  f.auxiliaryVideoPresentFlag = 1;
  f.occupancy = {2, 3, 8, 1};
  f.geometry = {4, 10, 1, 11, 6};
  AttributeFields colour{0, 7, 8, 0, 2, 2, {0, 0, 0}, 8, 0};  // three one-channel partitions: none coded
  // Six channels in partitions of 1, 3 and 2, stored minus one as {0, 2, 1}. The first two counts
  // are coded and the last follows from the remainder.
  AttributeFields material{4, 9, 10, 1, 5, 2, {0, 2, 1}, 12, 1};
  f.attributes = {colour, material};
  f.extensionPresentFlag = 1;
  f.extension8Bits = 0x5A;
  f.extensionData = {1, 2, 3, 4, 5};
  return f;
}

struct RoundTripCase {
  const char* name;
  VpsFields fields;
};

// gtest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the object's bytes.
void PrintTo(const RoundTripCase& c, std::ostream* os) { *os << c.name; }

std::vector<RoundTripCase> roundTripCases() {
  std::vector<RoundTripCase> cases;
  cases.push_back({"OneMapOneAttribute", VpsFields()});
  {
    VpsFields f;  // nothing beyond the map count: every information keeps its defaults
    f.occupancyVideoPresentFlag = f.geometryVideoPresentFlag = f.attributeVideoPresentFlag = 0;
    cases.push_back({"NoVideoInformation", f});
  }
  cases.push_back({"EveryOptionalBranch", fullVps()});
  {
    VpsFields f = fullVps();  // maps in one stream: no per-map flags, all absolute
    // The per-map lists from fullVps stay filled in, so this also shows that they have no effect
    // when the maps share a stream.
    f.multipleMapStreamsPresentFlag = 0;
    cases.push_back({"ThreeMapsInOneStream", f});
  }
  {
    VpsFields f = fullVps();  // present flags 0111: no auxiliary codec ids are read
    f.auxiliaryVideoPresentFlag = 0;
    cases.push_back({"NoAuxiliaryVideo", f});
  }
  {
    VpsFields f;
    // The largest 32-bit value and one with just the top bit set would reveal an id that was cut
    // short or sign-extended on its way to 64 bits.
    f.ptl.subProfileIdc = {1, 0xFFFFFFFF, 0x80000000};
    cases.push_back({"ThirtyTwoBitSubProfiles", f});
  }
  {
    VpsFields f;
    f.mapCount = 2;  // the persistence flag is read
    // 0 differs from the inferred value 1, so the test can tell a flag that was read from one that
    // was assumed.
    f.attributes[0].persistenceFlag = 0;
    cases.push_back({"TwoMapsPersistenceFlag", f});
  }
  {
    VpsFields f;
    f.mapCount = 16;
    f.multipleMapStreamsPresentFlag = 1;
    f.mapAbsoluteCodingEnabledFlag.assign(16, 0);
    for (uint32_t i = 0; i < 16; ++i) {
      // Each map gets a different value, from 0 for the first to 2 * 15 = 30 for the last, so
      // swapped entries are noticed.
      f.mapPredictorIndexDiff.push_back(2 * i);  // up to 30
    }
    cases.push_back({"SixteenPredictedMaps", f});
  }
  {
    VpsFields f;
    f.extensionPresentFlag = 1;  // the 8 extension bits are 0: no length, no data
    cases.push_back({"ExtensionWithoutData", f});
  }
  {
    VpsFields f;
    // 65535 is the largest width accepted; FrameWidthAbove16Bits tries the next value. The ids 15
    // and 63 fill their fields of 4 and 6 bits.
    f.frameWidth = 65535;
    f.frameHeight = 1;
    f.v3cParameterSetId = 15;
    f.atlasId = 63;
    cases.push_back({"LargestFrameAndIds", f});
  }
  return cases;
}

// The fixture holds no state; it exists to give the table its own parameterised suite.
class V3CParameterSetRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(V3CParameterSetRoundTrip, FieldsAndBitsConsumed) {
  const VpsFields& f = GetParam().fields;
  std::vector<uint8_t> bytes = test::v3cParameterSetPayload(f);
  // Must be computed before the two extra bytes are appended, or they would count as part of the
  // set.
  const uint64_t payloadBits = 8ull * bytes.size();
  bytes.push_back(0xA5);  // bytes after the set must stay unread
  bytes.push_back(0x5A);
  const ParseResult r = parseVps(bytes);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bitsConsumed, payloadBits);
  expectMatches(r.vps, f);
}

// The case name becomes part of the test name, so gtest requires it to be unique in the table and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Table, V3CParameterSetRoundTrip, ::testing::ValuesIn(roundTripCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The bytes of a small set, computed by hand from the syntax:
//   0 0000001 00000010 00000011   tier 0, codec group 1, toolset 2, reconstruction 3
//   32 x 1                        reserved (not checked)
//   00011110 000001 0             level 30, one 32-bit sub-profile
//   0xCAFEF00D 0                  its id; no toolset constraints
//   0011 10101010 000000 000000   set id 3, reserved 0xAA, one atlas, atlas id 0
//   0000001000001 00000100001     width 64, height 32
//   0001 0 0111                   2 maps in one stream; occupancy, geometry, attribute videos
//   00000000 00000000 00111 0     occupancy: codec 0, threshold 0, 8 bits, no MSB align
//   00000001 00111 0 01001        geometry: codec 1, 8 bits, no MSB align, 3D 10 bits
//   0000001 0000 00000001 1       1 attribute: type 0, codec 1, persistence 1
//   000010 000000 00111 0         3 channels in one partition, 8 bits, no MSB align
//   0 1 00000                     no extension, byte alignment
TEST(V3CParameterSet, HandWrittenBytes) {
  // Fields are not byte-aligned. 0x05 holds the count 000001, the flag 0 and the top bit of the
  // sub-profile id, so 0xCAFEF00D continues one bit shifted as 0x95 0xFD 0xE0 and the upper seven
  // bits of 0x1A.
  const std::vector<uint8_t> bytes = {0x01, 0x02, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0x1E, 0x05, 0x95, 0xFD,
                                      0xE0, 0x1A, 0x3A, 0xA0, 0x00, 0x02, 0x08, 0x21, 0x13, 0x80, 0x00,
                                      0x1C, 0x02, 0x72, 0x40, 0x80, 0x0C, 0x20, 0x0E, 0x40};
  const ParseResult r = parseVps(bytes);
  ASSERT_TRUE(r.ok);
  // All 31 bytes, 248 bits, are consumed, which includes the alignment bits at the end.
  EXPECT_EQ(r.bitsConsumed, 8 * bytes.size());
  const V3CParameterSet& vps = r.vps;
  const ProfileTierLevel& ptl = vps.getProfileTierLevel();
  EXPECT_EQ(ptl.getProfileCodecGroupIdc(), 1);
  EXPECT_EQ(ptl.getProfileToolsetIdc(), 2);
  EXPECT_EQ(ptl.getProfileReconstructionIdc(), 3);
  EXPECT_EQ(ptl.getLevelIdc(), 30);
  EXPECT_EQ(ptl.getNumSubProfiles(), 1);
  EXPECT_EQ(ptl.getSubProfileIdc(0), 0xCAFEF00Du);
  EXPECT_EQ(ptl.getToolsetConstraintsPresentFlag(), 0);
  EXPECT_EQ(vps.getV3CParameterSetId(), 3);
  EXPECT_EQ(vps.getAtlasCount(), 1);
  EXPECT_EQ(vps.getFrameWidth(), 64);
  EXPECT_EQ(vps.getFrameHeight(), 32);
  EXPECT_EQ(vps.getMapCount(), 2);
  EXPECT_EQ(vps.getMultipleMapStreamsPresentFlag(), 0);
  // No per-map flag is in these bytes: maps that share a stream count as absolutely coded.
  EXPECT_EQ(vps.getMapAbsoluteCodingEnabledFlag(1), 1);
  // The four flags are coded as 0111 with the auxiliary flag first, but stored with that flag in
  // the lowest bit, which gives 1110, or 0x0E.
  EXPECT_EQ(vps.getVideoPresentFlags(), 0x0E);
  EXPECT_EQ(vps.getOccupancyInformation().getOccupancy2DBitDepth(), 8);
  EXPECT_EQ(vps.getGeometryInformation().getGeometryCodecId(), 1);
  EXPECT_EQ(vps.getGeometryInformation().getGeometry2DBitDepth(), 8);
  // Bit depths are coded minus one: the bits 01001 are 9, stored as 10.
  EXPECT_EQ(vps.getGeometryInformation().getGeometry3DCoordinatesBitDepth(), 10);
  const AttributeInformation& ai = vps.getAttributeInformation();
  ASSERT_EQ(ai.getAttributeCount(), 1u);
  EXPECT_EQ(ai.getAttributeCodecId(0), 1);
  // Not coded here, as there is no auxiliary video; it is taken from the attribute codec id, 1.
  EXPECT_EQ(ai.getAuxiliaryAttributeCodecId(0), 1);
  EXPECT_EQ(ai.getAttributeMapAbsoluteCodingPersistenceFlag(0), 1);
  EXPECT_EQ(ai.getAttribute(0).getAttributeDimensionMinus1(), 2);
  EXPECT_EQ(ai.getAttributeDimensionPartitionsMinus1(0), 0);
  EXPECT_EQ(ai.getAttribute(0).getAttributePartitionChannelsMinus1(0), 2);
  EXPECT_EQ(ai.getAttribute2DBitDepth(0), 8);
  EXPECT_EQ(vps.getExtensionPresentFlag(), 0);
}

// The parameter set of the stream made by an independent encoder.
TEST(V3CParameterSet, RealStream) {
  test::RealStream stream = test::readRealStream("bunny9_ai_4f.v3c");
  if (stream.units.empty()) {
    GTEST_SKIP() << "no real stream at " << stream.path;
  }
  // Five units; the first is the set.
  V3CUnitList units(stream.unitSizePrecision - 1, test::RealStream::UNIT_COUNT);
  ASSERT_TRUE(units.splitSampleStream(stream.units.data(), static_cast<int32_t>(stream.units.size())));
  V3CUnit& unit = units.getV3CUnit(0);
  ASSERT_EQ(unit.getType(), V3C_VPS);
  PCCBitstream& bitstream = unit.resetBitstream();
  // The parser expects to start at the payload, as in parseVps, so the header bits have to be
  // taken off first.
  bitstream.read(32);  // unit header
  V3CParameterSet vps;
  PCCBitstreamReader reader;
  ASSERT_TRUE(reader.v3cParameterSet(vps, bitstream));
  // The set must fill its unit exactly; bits left over would mean that a field was skipped or read
  // too short.
  EXPECT_EQ(bitstream.getNumBitsLeft(), 0u);
  EXPECT_EQ(vps.getAtlasCount(), 1);
  EXPECT_EQ(vps.getFrameWidth(), 608);
  EXPECT_EQ(vps.getFrameHeight(), 608);
  EXPECT_EQ(vps.getMapCount(), 2);
  EXPECT_EQ(vps.getMultipleMapStreamsPresentFlag(), 0);
  EXPECT_EQ(vps.getAuxiliaryVideoPresentFlag(), 0);
  EXPECT_EQ(vps.getVideoPresentFlags(), 0x0E);
  EXPECT_EQ(vps.getGeometryInformation().getGeometry2DBitDepth(), 8);
  EXPECT_EQ(vps.getGeometryInformation().getGeometry3DCoordinatesBitDepth(), 10);
  const AttributeInformation& ai = vps.getAttributeInformation();
  ASSERT_EQ(ai.getAttributeCount(), 1u);
  EXPECT_EQ(ai.getAttribute(0).getAttributeDimensionMinus1(), 2);
  EXPECT_EQ(ai.getAttribute2DBitDepth(0), 8);
}

// Channel counts per partition, read alone through attributeInformation with
// one map and no auxiliary video. Rows give what is coded after the type and
// codec id; a missing result means the attribute is refused.
struct PartitionCase {
  const char* name;
  uint32_t dimensionMinus1;
  uint32_t partitionsMinus1;    // coded when dimensionMinus1 > 0
  // Can be shorter than the partition list. Six channels in three partitions with a coded 3 leave
  // two channels for two partitions, so both get one and nothing more is coded.
  std::vector<uint32_t> coded;  // the ue(v) channel counts in the stream
  std::optional<std::vector<uint8_t>> channelsMinus1;
  uint64_t bitsConsumed;  // on success
};

void PrintTo(const PartitionCase& c, std::ostream* os) { *os << c.name; }

class AttributePartitionChannels : public ::testing::TestWithParam<PartitionCase> {};

TEST_P(AttributePartitionChannels, Table) {
  const PartitionCase& c = GetParam();
  BitWriter w;
  // One attribute. Neither an auxiliary codec id nor a persistence flag is written, because the
  // default V3CParameterSet passed below has no auxiliary video and not more than one map.
  w.u(1, 7).u(3, 4).u(0x42, 8).u(c.dimensionMinus1, 6);
  if (c.dimensionMinus1 > 0) {
    w.u(c.partitionsMinus1, 6);
  }
  // A ue(v) code takes 1 bit for 0, 3 bits for 1 or 2 and 5 bits for 3. The coded list {0, 2} thus
  // adds 1 + 3 bits to the 37 before it.
  for (uint32_t value : c.coded) {
    w.ue(value);
  }
  // These fields directly follow the channel counts, so reading one count too many or too few also
  // spoils the depth and the flag checked at the end.
  w.u(9, 5).u(1, 1);  // 2D bit depth 10, MSB align
  w.u(0xFF, 8);       // what follows must stay unread
  ExactBytes data(w.data());
  AttributeInformation ai;
  PCCBitstreamReader reader;
  const bool ok = reader.attributeInformation(ai, V3CParameterSet(), data.bitstream());
  // Success and refusal are both decided here. Rows without a result stop after this, since their
  // attribute content is not specified.
  ASSERT_EQ(ok, c.channelsMinus1.has_value());
  if (!ok) {
    return;
  }
  EXPECT_EQ(data.bitsConsumed(), c.bitsConsumed);
  const AttributeEntry& entry = ai.getAttribute(0);
  ASSERT_EQ(entry.getAttributeDimensionPartitionsMinus1() + 1u, c.channelsMinus1->size());
  for (uint32_t l = 0; l < c.channelsMinus1->size(); ++l) {
    EXPECT_EQ(entry.getAttributePartitionChannelsMinus1(l), (*c.channelsMinus1)[l]) << "partition " << l;
  }
  EXPECT_EQ(entry.getAttribute2DBitDepth(), 10);
  EXPECT_EQ(entry.getAttributeMSBAlignFlag(), 1);
}

// Fixed part: count 7, type 4, codec 8, dimension 6, bit depth 5, flag 1 = 31 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, AttributePartitionChannels,
    ::testing::Values(PartitionCase{"OneChannel", 0, 0, {}, std::vector<uint8_t>{0}, 31},
                      PartitionCase{"OneChannelPerPartitionNothingCoded", 2, 2, {}, std::vector<uint8_t>{0, 0, 0}, 37},
                      PartitionCase{"FirstCodedLastTakesTheRest", 3, 1, {1}, std::vector<uint8_t>{1, 1}, 37 + 3},
                      PartitionCase{"TwoCoded", 5, 2, {0, 2}, std::vector<uint8_t>{0, 2, 1}, 37 + 1 + 3},
                      PartitionCase{"FirstCodedRestInferred", 5, 2, {3}, std::vector<uint8_t>{3, 0, 0}, 37 + 5},
                      PartitionCase{"MoreChannelsThanTheDimension", 3, 1, {3}, std::nullopt, 0},
                      PartitionCase{"MorePartitionsThanChannels", 1, 3, {0, 0}, std::nullopt, 0},
                      PartitionCase{"HugeChannelCount", 5, 1, {0xFFFFFFFEu}, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(V3CParameterSet, MoreThanOneAtlasStopsAfterTheCount) {
  VpsFields f;
  f.atlasCountMinus1 = 1;
  f.v3cParameterSetId = 2;
  const std::vector<uint8_t> bytes = test::v3cParameterSetPayload(f);
  // The captured text is compared exactly, so earlier buffered output must not end up in it.
  fflush(stdout);
  ::testing::internal::CaptureStdout();
  const ParseResult r = parseVps(bytes);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERROR: V-PCC supports only one atlas: 2\n");
  // Not malformed: the unit counts as parsed, but the set holds no atlas.
  EXPECT_TRUE(r.ok);
  // The profile part takes 72 bits: 24 for the tier and profile ids, 32 reserved, 8 for the level,
  // 6 for the sub-profile count and 2 flags. With the rest that makes 90.
  EXPECT_EQ(r.bitsConsumed, 72u + 4 + 8 + 6);  // profile, id, reserved, count; no alignment
  EXPECT_EQ(r.vps.getAtlasCount(), 2);
  EXPECT_EQ(r.vps.getV3CParameterSetId(), 2);
  EXPECT_EQ(r.vps.getProfileTierLevel().getLevelIdc(), 30);
  // From here on the fields come after the atlas count in the stream, so they must still hold
  // their initial values.
  EXPECT_EQ(r.vps.getFrameWidth(), 0);
  EXPECT_EQ(r.vps.getFrameHeight(), 0);
  EXPECT_EQ(r.vps.getMapCount(), 0);
  EXPECT_EQ(r.vps.getVideoPresentFlags(), 0);
  EXPECT_EQ(r.vps.getAttributeInformation().getAttributeCount(), 0u);
}

// Tries every shorter length, from no bytes up to one byte less than the full set. The
// full-featured set is used so that the cuts fall inside the optional parts too.
TEST(V3CParameterSet, EveryTruncationFails) {
  const std::vector<uint8_t> bytes = test::v3cParameterSetPayload(fullVps());
  for (size_t size = 0; size < bytes.size(); ++size) {
    EXPECT_FALSE(parseVps(bytes, size).ok) << "cut to " << size << " of " << bytes.size() << " bytes";
  }
}

// Sets whose counts or values the bytes cannot hold: the parser fails before
// it sizes any list from them, and never reads past the end.
struct MalformedCase {
  const char* name;
  VpsFields fields;
  size_t cut;  // bytes kept, 0: all
};

void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

std::vector<MalformedCase> malformedCases() {
  std::vector<MalformedCase> cases;
  {
    VpsFields f;
    f.ptl.extendedSubProfileFlag = 1;
    // 63 is the largest count that fits in 6 bits. The ids alone would need 63 * 8 = 504 bytes,
    // and 20 are kept.
    f.ptl.subProfileIdc.assign(63, 0x1111111111111111ull);
    cases.push_back({"SubProfilesPastTheEnd", f, 20});
  }
  {
    VpsFields f;
    f.ptl.toolsetConstraintsPresentFlag = 1;
    f.ptl.toolsetConstraints.reservedConstraintBytes.assign(255, 0x77);
    cases.push_back({"ReservedConstraintBytesPastTheEnd", f, 40});
  }
  {
    VpsFields f;
    // 127 is the largest count that fits in 7 bits. At 24 bits or more each, the attributes need
    // at least 381 bytes, far more than the 40 kept.
    f.attributes.assign(127, AttributeFields());
    cases.push_back({"AttributesPastTheEnd", f, 40});
  }
  {
    VpsFields f;
    f.extensionPresentFlag = 1;
    f.extension8Bits = 1;
    f.extensionData = {1, 2, 3};
    // The coded length is set independently of the data, so the stream claims 4294967295 bytes and
    // carries three.
    f.extensionLength = 0xFFFFFFFFull;
    cases.push_back({"HugeExtensionLength", f, 0});
  }
  {
    VpsFields f;
    f.extensionPresentFlag = 1;
    f.extension8Bits = 1;
    f.extensionData = {1, 2, 3, 4};
    // A near miss, with six bytes claimed and four written, where the huge length is off by orders
    // of magnitude.
    f.extensionLength = 6;
    cases.push_back({"ExtensionLengthPastTheEnd", f, 0});
  }
  {
    VpsFields f;
    // One above the largest accepted width. The bytes are complete, so the value itself must cause
    // the refusal.
    f.frameWidth = 65536;
    cases.push_back({"FrameWidthAbove16Bits", f, 0});
  }
  {
    VpsFields f;
    f.frameHeight = 0xFFFFFFFFull;  // 32 leading zeros: beyond any ue(v) the reader decodes
    cases.push_back({"FrameHeightSaturated", f, 0});
  }
  {
    VpsFields f;
    f.attributes[0] = AttributeFields{0, 0, 0, 1, 3, 1, {3, 0}, 8, 0};  // 4 + 1 channels for 4
    cases.push_back({"PartitionChannelsAboveTheDimension", f, 0});
  }
  return cases;
}

class V3CParameterSetMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(V3CParameterSetMalformed, FailsWithoutSizingLists) {
  const MalformedCase& c = GetParam();
  const std::vector<uint8_t> bytes = test::v3cParameterSetPayload(c.fields);
  // A cut has to remove something. If a change to the writer made a payload shorter than its cut,
  // the case would no longer test a truncation.
  ASSERT_LT(c.cut, bytes.size());
  const size_t kept = c.cut == 0 ? bytes.size() : c.cut;
  const ParseResult r = parseVps(bytes, kept);
  EXPECT_FALSE(r.ok);
  // No byte list was sized from a count the bytes cannot hold, and no more
  // attributes than the bytes could hold (24 bits at least each).
  const V3CParameterSet& vps = r.vps;
  EXPECT_TRUE(vps.getProfileTierLevel().getProfileToolsetConstraintsInformation().getReservedConstraintBytes().empty());
  EXPECT_TRUE(vps.getExtensionDataBytes().empty());
  // An attribute takes at least 4 + 8 + 6 + 5 + 1 = 24 bits for type, codec, dimension, depth and
  // flag. With 40 bytes kept, 320 bits, at most 13 entries may exist.
  EXPECT_LE(24 * vps.getAttributeInformation().getAttributes().size(), 8ull * kept);
}

INSTANTIATE_TEST_SUITE_P(Table, V3CParameterSetMalformed, ::testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets the predictor difference and the absolute flag of one map in both orders, and checks that
// neither setter disturbs the other's value.
TEST(V3CParameterSet, MapFlagSettersKeepEachOther) {
  VpsAtlasEntry atlas;
  atlas.setMapPredictorIndexDiff(3, 0x55);
  atlas.setMapAbsoluteCodingEnabledFlag(3, 1);
  EXPECT_EQ(atlas.getMapPredictorIndexDiff(3), 0x55);
  EXPECT_EQ(atlas.getMapAbsoluteCodingEnabledFlag(3), 1);
  atlas.setMapAbsoluteCodingEnabledFlag(3, 0);
  // All seven low bits are set right after the flag was cleared, so a difference that spilled into
  // the flag would turn it back to 1.
  atlas.setMapPredictorIndexDiff(3, 0x7F);
  EXPECT_EQ(atlas.getMapAbsoluteCodingEnabledFlag(3), 0);
  EXPECT_EQ(atlas.getMapPredictorIndexDiff(3), 0x7F);
  // The neighbouring map was never written and must still be 0.
  EXPECT_EQ(atlas.getMapPredictorIndexDiff(2), 0);
  // There are four video flags, so the upper half of 0xF5 must be dropped and 0x05 remain.
  atlas.setVideoPresentFlags(0xF5);
  EXPECT_EQ(atlas.getVideoPresentFlags(), 0x05);
}

}  // namespace
}  // namespace pcc
