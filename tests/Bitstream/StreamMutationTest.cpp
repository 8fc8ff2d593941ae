// Seeded random mutations of whole streams through the splitter and the unit
// parser: whatever the bytes, parsing ends cleanly (the sanitizers watch).
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "Bitstream/PCCBitstreamReader.h"
#include "AtlasWriter.h"
#include "ParsedStream.h"
#include "RealStreams.h"
#include "SeiWriter.h"
#include "V3CStreamBuilder.h"

namespace pcc {
namespace {

// The unaltered input of a mutation run. Precision and unit count are handed to the parser
// unchanged, so after an edit they may no longer agree with the bytes.
struct Stream {
  std::vector<uint8_t> bytes;
  uint32_t precision;
  uint32_t unitCount;
};

// Every round starts again from a fresh copy of the stream, applies one to eight edits and parses
// the result. The fixed seed makes the edit sequence repeatable, so a failing run can be
// reproduced. Nothing is asserted on the outcome: a mutated stream may parse or be refused.
void mutateAndParse(const Stream& stream, size_t focusBegin, size_t focusEnd, uint32_t seed, int rounds) {
  std::mt19937 rng(seed);
  // Pending text has to reach the real stdout, not the capture that starts next.
  fflush(stdout);
  testing::internal::CaptureStdout();  // parsers print their errors; keep the log short
  testing::internal::CaptureStderr();
  for (int round = 0; round < rounds; ++round) {
    std::vector<uint8_t> bytes = stream.bytes;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // About half of the edits aim at the focus range. The second test keeps an empty range from
      // causing a modulo by zero.
      const bool focused = (rng() & 1) && focusEnd > focusBegin;
      const size_t at = focused ? focusBegin + rng() % (focusEnd - focusBegin) : rng() % bytes.size();
      switch (rng() % 4) {
        case 0: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
        case 1: bytes[at] = static_cast<uint8_t>(rng()); break;
        case 2: bytes[at] = (rng() & 1) ? 0x00 : 0xFF; break;
        case 3: bytes.resize(std::max<size_t>(1, at)); break;
      }
      // Leaves the edit loop, not the round: a stream of one byte is still parsed.
      if (bytes.size() <= 1) break;
    }
    test::ParsedStream(bytes, stream.precision, stream.unitCount, test::ParsedStream::Output::Pass);
  }
  // Both captures must be ended, because gtest allows one capturer per stream and the next test
  // starts its own. The text itself is dropped.
  testing::internal::GetCapturedStderr();
  testing::internal::GetCapturedStdout();
}

TEST(StreamMutation, RealStreamSurvivesRandomMutations) {
  const test::RealStream real = test::readRealStream("bunny9_ai_4f.v3c");
  if (real.units.empty()) {
    GTEST_SKIP() << "real stream not found: " << real.path;
  }
  Stream stream{real.units, real.unitSizePrecision, test::RealStream::UNIT_COUNT};
  // Focus on the first two units (parameter set and atlas data), where the parsing happens.
  V3CUnitList units(4, 5);
  std::vector<uint8_t> copy = stream.bytes;
  ASSERT_TRUE(units.splitSampleStream(copy.data(), static_cast<int32_t>(copy.size())));
  // Unit sizes of 40 and 300 would give a focus end of 5 + 40 + 5 + 300 = 350.
  const size_t focusEnd = 5 + units.getV3CUnit(0).getSize() + 5 + units.getV3CUnit(1).getSize();
  mutateAndParse(stream, 0, focusEnd, 1234, 1000);
}

TEST(StreamMutation, BuilderStreamSurvivesRandomMutations) {
  test::VpsFields vps;
  vps.mapCount = 2;
  test::AtlasWriter writer;
  test::TileLayerDesc intra;
  // One patch of each of three kinds, so that edits can reach different patch branches.
  intra.patches = {test::IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 1}, test::RawPatch{.pointsMinus1 = 3},
                   test::EomPatch{}};
  test::TileLayerDesc inter;
  inter.type = P_TILE;
  inter.refList = {test::RefEntry{}};
  inter.patches = {test::InterPatch{}, test::MergePatch{}, test::SkipPatch{}, test::IntraPatch{}};
  test::AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(test::makeAsps(64, 64)))
      .nal(NAL_AFPS, writer.afps(test::AfpsDesc{}))
      .nal(NAL_PREFIX_ESEI, test::seiMessage(OCCUPANCY_SYNTHESIS, test::occupancySynthesisPayload(
                                                                      {.instances = {{.index = 0, .methodType = 1}}})))
      .nal(NAL_PREFIX_ESEI, test::seiMessage(COMPONENT_CODEC_MAPPING, test::componentCodecMappingPayload({.mappings = {{.codecId = 1, .codec4cc = "hev1"}}})))
      .nal(NAL_IDR_N_LP, writer.tileLayer(intra, NAL_IDR_N_LP))
      .nal(NAL_TRAIL_R, writer.tileLayer(inter, NAL_TRAIL_R))
      .nal(NAL_SUFFIX_ESEI, test::seiMessage(ATTRIBUTE_SMOOTHING, test::attributeSmoothingPayload({})));
  test::V3CStreamBuilder builder;
  builder.vps(vps).atlas(atlas).occupancy({0, 0, 0, 1}).geometry({0, 0, 0, 1}).attribute({0, 0, 0, 1});
  Stream stream{builder.bytes(), builder.getPrecision(), builder.getUnitCount()};
  // The builder stream itself parses.
  test::ParsedStream parsed(builder);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  // One layer for the intra tile and one for the inter tile. Without this check the mutations
  // could be hitting a stream that was refused early anyway.
  ASSERT_EQ(parsed.syntax.getAtlasTileLayerList().size(), 2u);
  mutateAndParse(stream, 0, stream.bytes.size(), 5678, 1000);
}

}  // namespace
}  // namespace pcc
