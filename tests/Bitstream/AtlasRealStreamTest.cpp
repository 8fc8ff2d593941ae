/*
 * Runs recorded V3C streams through the atlas parser and checks the result against the recorded
 * bytes. The stream is first cut into V3C units and the atlas units into NAL units by framing code
 * local to the test. Each payload then goes to the reader method for its type, with one store and
 * one reader for the whole stream, so a tile layer finds the parameter sets parsed before it.
 * Units must therefore be taken in stream order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AtlasParseFixture.h"
#include "AtlasWriter.h"
#include "Bitstream/AtlasNalUnitType.h"
#include "Bitstream/V3CUnit.h"
#include "RealStreams.h"

namespace pcc {
namespace {

struct AtlasNalUnit {
  uint8_t type = 0;
  std::vector<uint8_t> payload;  // after the 2-byte NAL unit header
};

// The NAL units of the atlas unit of a real stream (unit size precision 5,
// five units), or nothing when the stream is absent.
std::vector<AtlasNalUnit> atlasNalUnits(const std::string& name) {
  test::RealStream stream = test::readRealStream(name);
  std::vector<AtlasNalUnit> nalUnits;
  V3CUnitList units(stream.unitSizePrecision - 1, test::RealStream::UNIT_COUNT);
  if (stream.units.empty() ||
      !units.splitSampleStream(stream.units.data(), static_cast<int32_t>(stream.units.size()))) {
    return nalUnits;
  }
  for (uint32_t u = 0; u < units.getV3CUnitCount(); ++u) {
    V3CUnit& unit = units.getV3CUnit(u);
    if (unit.getType() != V3C_AD) {
      continue;
    }
    PCCBitstream& bitstream = unit.resetBitstream();
    bitstream.read(32);  // unit header
    // The top three bits hold the size field's width minus one: a byte of 0x20 means sizes of two
    // bytes.
    const uint32_t precision = (bitstream.read(8) >> 5) + 1;
    while (bitstream.getNumBitsLeft() >= 8 * (precision + 2)) {
      const uint32_t size = bitstream.read(8 * precision);
      // The size counts the two header bytes, so it can't be below 2. The 8ull widens the product,
      // which could wrap in 32 bits.
      if (size < 2 || 8ull * size > bitstream.getNumBitsLeft()) {
        return {};
      }
      AtlasNalUnit nal;
      // Shifting by 9 drops the low header fields and the mask drops the top bit: header bytes
      // 0x48 0x01 give type 36.
      nal.type = static_cast<uint8_t>((bitstream.read(16) >> 9) & 0x3F);
      for (uint32_t i = 2; i < size; ++i) {
        nal.payload.push_back(static_cast<uint8_t>(bitstream.read(8)));
      }
      nalUnits.push_back(std::move(nal));
    }
  }
  return nalUnits;
}

// Every parameter set and tile layer of the stream parses, ends exactly at the
// end of its NAL unit, and the writer gives its bytes back from the objects.
void parseAndRewrite(const std::string& name) {
  const std::vector<AtlasNalUnit> nalUnits = atlasNalUnits(name);
  if (nalUnits.empty()) {
    // The skip macro also returns from this function, so nothing below runs without a stream.
    GTEST_SKIP() << "no real stream " << name << " in " << BRLX_STREAMS_DIR;
  }
  PCCHighLevelSyntax store;
  PCCBitstreamReader reader;
  test::AtlasWriter writer;
  size_t tileLayers = 0;
  for (const AtlasNalUnit& nal : nalUnits) {
    SCOPED_TRACE("NAL unit type " + std::to_string(nal.type));
    test::ParseOutcome outcome;
    std::vector<uint8_t> rewritten;
    if (nal.type == NAL_ASPS) {
      AtlasSequenceParameterSetRbsp& asps = store.addAtlasSequenceParameterSet();
      outcome = test::parseBytes(nal.payload, [&](PCCBitstream& b) {
        return reader.atlasSequenceParameterSetRbsp(asps, store, b);
      });
      rewritten = writer.asps(asps);
    } else if (nal.type == NAL_AFPS) {
      AtlasFrameParameterSetRbsp& afps = store.addAtlasFrameParameterSet();
      outcome = test::parseBytes(nal.payload, [&](PCCBitstream& b) {
        return reader.atlasFrameParameterSetRbsp(afps, store, b);
      });
      rewritten = writer.afps(afps);
    } else if (nal.type <= 29) {
      AtlasTileLayerRbsp& atl = store.addAtlasTileLayer();
      outcome = test::parseBytes(nal.payload, [&](PCCBitstream& b) {
        return reader.atlasTileLayerRbsp(atl, store, nal.type, b);
      });
      EXPECT_GT(atl.getTileDataUnit().getPatchCount(), 0u);
      rewritten = writer.tileLayer(atl, nal.type);
      ++tileLayers;
    } else {
      // Other types have no rewritten bytes to compare, so they must bypass the checks below.
      continue;
    }
    ASSERT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.bitsConsumed, 8 * nal.payload.size());
    EXPECT_EQ(rewritten, nal.payload);
  }
  // Without this, a stream holding just parameter sets would pass.
  EXPECT_GT(tileLayers, 0u);
}

TEST(AtlasRealStream, AllIntraStream) { parseAndRewrite("bunny9_ai_4f.v3c"); }
TEST(AtlasRealStream, RandomAccessStream) { parseAndRewrite("bunny10_ra_8f.v3c"); }

}  // namespace
}  // namespace pcc
