// The sample stream layout the whole-decode fuzz mutator and mutation test
// edit streams through: it gives back every byte it took apart, names the
// regions it wrote, and re-frames changed parts so the library still cuts and
// parses the stream.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "AtlasWriter.h"
#include "Bitstream/AtlasNalUnitType.h"
#include "FuzzStreamLayout.h"
#include "ParsedStream.h"
#include "RealStreams.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {

void PrintTo(const FuzzRegion& r, std::ostream* os) {
  *os << "{kind " << int(r.kind) << ", at " << r.offset << ", " << r.size << " bytes}";
}

namespace {

// Precision 1; one atlas unit holding one 2-byte ASPS NAL unit (type 36);
// then a size field announcing 5 bytes with 1 left.
const std::vector<uint8_t> TINY{0x00, 0x08, 0x08, 0x00, 0x00, 0x00, 0x00, 0x02, 0x48, 0x01, 0x05, 0x01};

TEST(FuzzStreamLayout, TakesATinyStreamApartAndNamesItsRegions) {
  FuzzStreamLayout layout;
  ASSERT_TRUE(layout.parse(TINY.data(), TINY.size()));
  EXPECT_EQ(layout.precision(), 1u);
  ASSERT_EQ(layout.m_units.size(), 1u);
  const FuzzUnit& unit = layout.m_units[0];
  EXPECT_EQ(unit.type(), FUZZ_UNIT_ATLAS);
  ASSERT_TRUE(unit.nalStream);
  ASSERT_EQ(unit.nalUnits.size(), 1u);
  EXPECT_EQ(unit.nalUnits[0].type(), uint32_t(NAL_ASPS));
  EXPECT_EQ(layout.m_tail, (std::vector<uint8_t>{0x05, 0x01}));

  std::vector<FuzzRegion> regions;
  EXPECT_EQ(layout.bytes(&regions), TINY);
  const std::vector<FuzzRegion> expected{{FuzzRegionKind::SAMPLE_STREAM_HEADER, 0, 1},
                                         {FuzzRegionKind::UNIT_SIZE, 1, 1},
                                         {FuzzRegionKind::UNIT_HEADER, 2, 4},
                                         {FuzzRegionKind::NAL_STREAM_HEADER, 6, 1},
                                         {FuzzRegionKind::NAL_SIZE, 7, 1},
                                         {FuzzRegionKind::ATLAS_PARAMETER_SET, 8, 2},
                                         {FuzzRegionKind::OTHER, 10, 2}};
  EXPECT_EQ(regions, expected);
}

TEST(FuzzStreamLayout, RaisesThePrecisionsAPartHasOutgrown) {
  FuzzStreamLayout layout;
  ASSERT_TRUE(layout.parse(TINY.data(), TINY.size()));
  layout.m_units[0].nalUnits[0].bytes.resize(300, 0xAB);
  const std::vector<uint8_t> bytes = layout.bytes();
  // Unit of 4 + 1 + 2 + 300 bytes behind a 2-byte size; NAL unit of 300 behind a 2-byte size.
  const std::vector<uint8_t> head{0x20, 0x01, 0x33, 0x08, 0x00, 0x00, 0x00, 0x20, 0x01, 0x2C, 0x48, 0x01};
  ASSERT_EQ(bytes.size(), 1 + 2 + 307 + 2u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 12), head);
  FuzzStreamLayout again;
  ASSERT_TRUE(again.parse(bytes.data(), bytes.size()));
  ASSERT_EQ(again.m_units.size(), 1u);
  EXPECT_EQ(again.m_units[0].nalUnits[0].bytes, layout.m_units[0].nalUnits[0].bytes);
}

TEST(FuzzStreamLayout, GivesBackTheRealStreamsByteForByte) {
  for (const char* name : {"bunny9_ai_4f.v3c", "bunny10_ra_8f.v3c"}) {
    SCOPED_TRACE(name);
    const RealStream real = readRealStream(name);
    ASSERT_FALSE(real.units.empty()) << real.path;
    std::vector<uint8_t> stream{static_cast<uint8_t>((real.unitSizePrecision - 1) << 5)};
    stream.insert(stream.end(), real.units.begin(), real.units.end());
    FuzzStreamLayout layout;
    ASSERT_TRUE(layout.parse(stream.data(), stream.size()));
    ASSERT_EQ(layout.m_units.size(), RealStream::UNIT_COUNT);
    EXPECT_TRUE(layout.m_tail.empty());
    const std::vector<uint32_t> types{FUZZ_UNIT_VPS, FUZZ_UNIT_ATLAS, FUZZ_UNIT_OCCUPANCY, FUZZ_UNIT_GEOMETRY,
                                      FUZZ_UNIT_ATTRIBUTE};
    for (size_t i = 0; i < types.size(); ++i) {
      EXPECT_EQ(layout.m_units[i].type(), types[i]) << "unit " << i;
    }
    const FuzzUnit& atlas = layout.m_units[1];
    ASSERT_TRUE(atlas.nalStream);
    ASSERT_GE(atlas.nalUnits.size(), 3u);
    EXPECT_EQ(atlas.nalUnits[0].type(), uint32_t(NAL_ASPS));
    EXPECT_EQ(atlas.nalUnits[1].type(), uint32_t(NAL_AFPS));

    // The regions tile the stream from its first byte to its last.
    std::vector<FuzzRegion> regions;
    EXPECT_EQ(layout.bytes(&regions), stream);
    size_t end = 0;
    size_t video = 0;
    for (const FuzzRegion& region : regions) {
      EXPECT_EQ(region.offset, end);
      end = region.offset + region.size;
      video += region.kind == FuzzRegionKind::VIDEO ? region.size : 0;
    }
    EXPECT_EQ(end, stream.size());
    size_t videoPayloads = 0;
    for (const FuzzUnit& unit : layout.m_units) {
      videoPayloads += unit.isVideo() ? unit.payload.size() : 0;
    }
    EXPECT_EQ(video, videoPayloads);
  }
}

// Parts grown, dropped and duplicated still make a stream the library cuts
// and parses, with the atlas NAL units in their new order.
TEST(FuzzStreamLayout, ReframedStreamsStillCutAndParse) {
  AtlasWriter writer;
  AtlasSubBitstream atlas(1);
  atlas.nal(NAL_ASPS, writer.asps(makeAsps(64, 64)))
      .nal(NAL_AFPS, writer.afps(AfpsDesc{}))
      .nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE, .patches = {IntraPatch{}}}, NAL_IDR_N_LP));
  V3CStreamBuilder builder(1);
  builder.vps(VpsFields{}).atlas(atlas).occupancy({0, 0, 0, 1});
  std::vector<uint8_t> stream{0x00};
  stream.insert(stream.end(), builder.bytes().begin(), builder.bytes().end());
  FuzzStreamLayout layout;
  ASSERT_TRUE(layout.parse(stream.data(), stream.size()));
  ASSERT_EQ(layout.m_units.size(), 3u);
  std::vector<FuzzNalUnit>& nals = layout.m_units[1].nalUnits;
  ASSERT_EQ(nals.size(), 3u);
  // Filler data past what a 1-byte size holds, and a second tile layer.
  FuzzNalUnit filler;
  filler.bytes = {0x54, 0x01};
  filler.bytes.resize(2 + 400, 0xFF);
  filler.bytes.push_back(0x80);
  nals.insert(nals.begin() + 2, filler);
  nals.push_back(nals.back());
  layout.m_units.push_back(layout.m_units[2]);
  const std::vector<uint8_t> bytes = layout.bytes();
  EXPECT_EQ(bytes[0] >> 5, 1) << "unit sizes of 2 bytes";
  ParsedStream parsed(std::vector<uint8_t>(bytes.begin() + 1, bytes.end()), 2, 4);
  ASSERT_TRUE(parsed.ok) << parsed.out;
  EXPECT_EQ(parsed.types, (std::vector<uint32_t>{0, 1, 2, 2}));
  EXPECT_EQ(parsed.syntax.getAtlasTileLayerList().size(), 2u) << parsed.out;
}

}  // namespace
}  // namespace pcc::test
