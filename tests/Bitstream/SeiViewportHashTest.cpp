// Viewport camera, viewport position and decoded atlas information hash
// payloads: round trips through BitWriter, one hand-written byte string, and
// malformed payloads that must be dropped or survive cleanly.

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "BitWriter.h"
#include "Bitstream/PCCSeiAtlasHash.h"
#include "Bitstream/PCCSeiViewport.h"
#include "SeiParseFixture.h"

namespace pcc {
namespace {

using test::BitWriter;
using test::parseEveryPrefix;
using test::parseSei;

// parseSei, parsePayload and parseEveryPrefix take the parser as an argument, so one shared type
// lets the same helpers run all three.
constexpr test::SeiPayloadParser CAMERA = &PCCBitstreamReader::viewportCameraParameters;
constexpr test::SeiPayloadParser POSITION = &PCCBitstreamReader::viewportPosition;
constexpr test::SeiPayloadParser HASH = &PCCBitstreamReader::decodedAtlasInformationHash;

// Compares representations because == is wrong for this purpose: a NaN is unequal to itself, and
// -0 equals +0.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// ---- Viewport camera parameters ---------------------------------------------

struct CameraCase {
  uint32_t cameraId;
  // Ends the payload after 11 bits. Camera id 0 does the same without this flag, as the first case
  // shows.
  bool cancel;
  uint32_t cameraType;
  // 11 is the camera id plus the cancel flag, and the test also uses it as the mark of a payload
  // that stops there.
  uint64_t expectedBits;
};

class ViewportCameraTable : public ::testing::TestWithParam<CameraCase> {};

TEST_P(ViewportCameraTable, ReadsTheFieldsOfItsCameraType) {
  const CameraCase& c = GetParam();
  BitWriter w;
  // These 15 bits and the six 32-bit words below are written whatever the case; only the reader
  // decides where to stop, which expectedBits checks.
  w.u(c.cameraId, 10).flag(c.cancel).flag(true).u(c.cameraType, 3);
  w.u(1000, 32).u(2000, 32);  // the two fields of the camera type, then the clipping planes
  // For types 0 to 2 the first two floats are the clipping planes and the negative ones stay
  // unread. Other types have no fields of their own, so their planes are the words 1000 and 2000
  // and all four floats stay unread.
  w.fl(0.25f).fl(500.f).fl(-1.f).fl(-2.f);
  SEIViewportCameraParameters sei;
  const auto r = parseSei(CAMERA, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, c.expectedBits);
  EXPECT_EQ(sei.getCameraId(), c.cameraId);
  EXPECT_EQ(sei.getCancelFlag(), c.cancel);
  // The persistence flag was written as 1 and the type as 1, so false and 0 here prove that
  // reading stopped before them.
  if (c.expectedBits == 11) {
    EXPECT_FALSE(sei.getPersistenceFlag());
    EXPECT_EQ(sei.getCameraType(), 0);
    EXPECT_EQ(sei.getClippingNearPlane(), 0.f);
    return;
  }
  EXPECT_TRUE(sei.getPersistenceFlag());
  EXPECT_EQ(sei.getCameraType(), c.cameraType);
  float bitsAsFloat[2];
  const uint32_t raw[2] = {1000, 2000};
  // Views the integer words as the floats a bit-exact reader would produce. Copying the bytes
  // avoids aliasing an integer array through a float pointer.
  std::memcpy(bitsAsFloat, raw, sizeof(raw));
  switch (c.cameraType) {
    case 0:
      EXPECT_EQ(sei.getErpHorizontalFov(), 1000.f);
      EXPECT_EQ(sei.getErpVerticalFov(), 2000.f);
      break;
    case 1:  // a float aspect ratio first, then an integer field of view
      EXPECT_TRUE(sameBits(sei.getPerspectiveAspectRatio(), bitsAsFloat[0]));
      EXPECT_EQ(sei.getPerspectiveHorizontalFov(), 2000.f);
      break;
    case 2:
      EXPECT_TRUE(sameBits(sei.getOrthoAspectRatio(), bitsAsFloat[0]));
      EXPECT_TRUE(sameBits(sei.getOrthoHorizontalSize(), bitsAsFloat[1]));
      break;
    default:  // no type fields: the clipping planes come first
      EXPECT_TRUE(sameBits(sei.getClippingNearPlane(), bitsAsFloat[0]));
      EXPECT_TRUE(sameBits(sei.getClippingFarPlane(), bitsAsFloat[1]));
      // Returns early because 0.25 and 500, which the checks after the switch expect, were never
      // read for these types.
      return;
  }
  EXPECT_EQ(sei.getClippingNearPlane(), 0.25f);
  EXPECT_EQ(sei.getClippingFarPlane(), 500.f);
}

INSTANTIATE_TEST_SUITE_P(Cameras, ViewportCameraTable,
                         ::testing::Values(CameraCase{0, false, 1, 11}, CameraCase{0, true, 1, 11},
                                           CameraCase{9, true, 1, 11}, CameraCase{1023, false, 0, 11 + 4 + 64 + 64},
                                           CameraCase{1, false, 1, 11 + 4 + 64 + 64},
                                           CameraCase{2, false, 2, 11 + 4 + 64 + 64},
                                           CameraCase{3, false, 5, 11 + 4 + 64}, CameraCase{3, false, 7, 11 + 4 + 64}));

TEST(ViewportCameraParameters, IntegersBecomeTheNearestFloat) {
  struct Case {
    uint32_t value;
    float expected;
  };
  // A float has 24 significant bits. 4294967295 rounds up to 2^32, 16777217 lies halfway between
  // two floats and goes to the even one, 16777216, and 0x80000000 is exact.
  for (const Case& c :
       {Case{4294967295u, 4294967296.f}, Case{16777217u, 16777216.f}, Case{0x80000000u, 2147483648.f}}) {
    BitWriter w;
    // The camera id must not be 0, or the payload would end before the fields of view.
    w.u(1, 10).flag(false).flag(false).u(0, 3).u(c.value, 32).u(c.value, 32).fl(0.f).fl(0.f);
    SEIViewportCameraParameters sei;
    parseSei(CAMERA, sei, w);
    EXPECT_EQ(sei.getErpHorizontalFov(), c.expected) << c.value;
    EXPECT_EQ(sei.getErpVerticalFov(), c.expected) << c.value;
  }
}

TEST(ViewportCameraParameters, FloatsAreTakenBitForBit) {
  // A quiet NaN with its own payload bits, so a reader that replaces it with a default NaN fails
  // the test.
  const float nan = std::bit_cast<float>(0x7FC12345u);
  BitWriter w;
  w.u(1, 10).flag(false).flag(false).u(2, 3).fl(-0.f).fl(nan).fl(nan).fl(-0.f);
  SEIViewportCameraParameters sei;
  parseSei(CAMERA, sei, w);
  EXPECT_TRUE(sameBits(sei.getOrthoAspectRatio(), -0.f));
  EXPECT_TRUE(sameBits(sei.getOrthoHorizontalSize(), nan));
  EXPECT_TRUE(sameBits(sei.getClippingNearPlane(), nan));
  EXPECT_TRUE(sameBits(sei.getClippingFarPlane(), -0.f));
}

// ---- Viewport position -------------------------------------------------------

TEST(ViewportPosition, CameraIdIsReadAndNotHeld) {
  BitWriter w;
  // The cancel flag comes after the camera id, so the id has to be read past even though the
  // object has no place for it; the check of the cancel flag depends on that.
  w.ue(6).flag(true).u(1023, 10).flag(true);
  SEIViewportPosition sei;
  const auto r = parseSei(POSITION, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getViewportId(), 6u);
  EXPECT_TRUE(sei.getCameraParametersPresentFlag());
  EXPECT_TRUE(sei.getCancelFlag());
  EXPECT_FALSE(sei.getPersistenceFlag());
}

TEST(ViewportPosition, PositionRotationAndViews) {
  for (bool centre : {true, false}) {
    BitWriter w;
    // With the camera parameters flag at 0 no camera id is written, and the cancel flag follows
    // directly.
    w.ue(2).flag(false).flag(false).flag(true).fl(1.5f).fl(-2.5f).fl(3.25f);
    // The ends of the signed 16-bit range, and -1. The expected values further down show that they
    // become floats without scaling.
    w.i(-32768, 16).i(32767, 16).i(-1, 16).flag(centre);
    if (!centre) {
      w.flag(true);
    }
    // If the reader took a left view flag beside the centre view it would get a 1 from here, and
    // both the flag check and the bit count would fail.
    w.u(0xFF, 8);  // ones after the payload
    SEIViewportPosition sei;
    const auto r = parseSei(POSITION, sei, w);
    EXPECT_TRUE(r.kept);
    // 151 bits with the centre view and 152 without it, where the left view flag is added.
    EXPECT_EQ(r.bitsConsumed, w.bitCount() - 8) << centre;
    EXPECT_TRUE(sei.getPersistenceFlag());
    EXPECT_EQ(sei.getPosition(0), 1.5f);
    EXPECT_EQ(sei.getPosition(1), -2.5f);
    EXPECT_EQ(sei.getPosition(2), 3.25f);
    EXPECT_EQ(sei.getRotationQx(), -32768.f);
    EXPECT_EQ(sei.getRotationQy(), 32767.f);
    EXPECT_EQ(sei.getRotationQz(), -1.f);
    EXPECT_EQ(sei.getCenterViewFlag(), centre);
    EXPECT_EQ(sei.getLeftViewFlag(), !centre);  // not read beside the centre view
  }
}

// ---- Decoded atlas information hash ------------------------------------------

// Cancel flag 0, persistence 1, the hash type and the five present flags
// (high level, atlas, atlas block-to-patch, tiles, tiles block-to-patch),
// then the reserved bit.
BitWriter hashHeader(uint32_t hashType, const char* presentFlags) {
  // Exactly five characters are expected in presentFlags. The header is then 1 + 1 + 8 + 5 + 1 =
  // 16 bits, so whatever follows starts on a byte boundary.
  BitWriter w;
  w.flag(false).flag(true).u(hashType, 8).bits(presentFlags).flag(false);
  return w;
}

TEST(DecodedAtlasInformationHash, CancelKeepsTheConstructionValues) {
  SEIDecodedAtlasInformationHash sei;
  // The bits after the cancel flag are zeros, while the expected hash type is 1 and the high level
  // flag is true. Reading on would overwrite both.
  const auto r = parseSei(HASH, sei, std::vector<uint8_t>{0x80});
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 1u);
  EXPECT_TRUE(sei.getCancelFlag());
  EXPECT_EQ(sei.getHashType(), 1);
  EXPECT_TRUE(sei.getDecodedHighLevelHashPresentFlag());
  EXPECT_EQ(sei.getNumAtlasTilesHashes(), 1u);
}

TEST(DecodedAtlasInformationHash, HandWrittenAtlasCrcsComeAtlasFirst) {
  // 0 1 00000001 0 1 1 0 0 0 -> 0100 0000 0101 1000, then the atlas CRC and
  // the atlas block-to-patch CRC.
  SEIDecodedAtlasInformationHash sei;
  // The high level flag is 0, so no high level CRC is in the data and its getter must still return
  // 0. The two CRCs differ so that swapping them fails.
  const auto r = parseSei(HASH, sei, std::vector<uint8_t>{0x40, 0x58, 0xAB, 0xCD, 0x12, 0x34});
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 48u);
  EXPECT_TRUE(sei.getPersistenceFlag());
  EXPECT_FALSE(sei.getDecodedHighLevelHashPresentFlag());
  EXPECT_EQ(sei.getAtlasCrc(), 0xABCD);
  EXPECT_EQ(sei.getAtlasB2pCrc(), 0x1234);
  EXPECT_EQ(sei.getHighLevelCrc(), 0);
}

TEST(DecodedAtlasInformationHash, Md5BytesAreStoredFirstByteFirst) {
  // Hash type 0 carries 16 bytes per digest, giving 16 + 128 = 144 bits with the header.
  BitWriter w = hashHeader(0, "10000");
  for (uint32_t i = 0; i < 16; ++i) {
    w.u(0xF0 + i, 8);
  }
  SEIDecodedAtlasInformationHash sei;
  const auto r = parseSei(HASH, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 144u);
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(sei.getHighLevelMd5(i), 0xF0 + i) << i;
  }
}

TEST(DecodedAtlasInformationHash, ChecksumsAreThirtyTwoBits) {
  // Hash type 2 carries one 32-bit value per digest. The three set flags select high level, atlas
  // and atlas block-to-patch, in that stream order.
  BitWriter w = hashHeader(2, "11100");
  w.u(0xDEADBEEF, 32).u(0x01020304, 32).u(0xFFFFFFFF, 32);
  SEIDecodedAtlasInformationHash sei;
  const auto r = parseSei(HASH, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getHighLevelChecksum(), 0xDEADBEEFu);
  EXPECT_EQ(sei.getAtlasChecksum(), 0x01020304u);
  EXPECT_EQ(sei.getAtlasB2pChecksum(), 0xFFFFFFFFu);
}

TEST(DecodedAtlasInformationHash, TileDigestsByTileId) {
  // Two tiles, ids 5 and 0 of 3 bits (coded 2): 6 bits of ids, then the byte
  // boundary, then tile 5's digest and its block-to-patch digest, then tile 0's.
  BitWriter w = hashHeader(1, "00011");
  // Tile count and id length are both coded minus one, in 3 bits each. With the two 3-bit ids this
  // makes 12 bits, so four ones fill up to the byte boundary.
  w.ue(1).ue(2).u(5, 3).u(0, 3);
  while (!w.byteAligned()) {
    w.flag(true);  // dropped unread
  }
  w.u(0x5555, 16).u(0x5B5B, 16).u(0x0A0A, 16).u(0x0B0B, 16);
  SEIDecodedAtlasInformationHash sei;
  const auto r = parseSei(HASH, sei, w);
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getNumTilesMinus1(), 1u);
  EXPECT_EQ(sei.getTileIdLenMinus1(), 2u);
  EXPECT_EQ(sei.getTileId(0), 5u);
  EXPECT_EQ(sei.getTileId(1), 0u);
  // The per-tile lists are indexed by tile id, not by coding order, so they need the highest id
  // plus one: 5 + 1 = 6.
  EXPECT_EQ(sei.getNumAtlasTilesHashes(), 6u);
  EXPECT_EQ(sei.getAtlasTilesCrc(5), 0x5555);
  EXPECT_EQ(sei.getAtlasTilesB2pCrc(5), 0x5B5B);
  EXPECT_EQ(sei.getAtlasTilesCrc(0), 0x0A0A);
  EXPECT_EQ(sei.getAtlasTilesB2pCrc(0), 0x0B0B);
  // No tile has id 3, so its entry exists only as a gap and must hold zero.
  EXPECT_EQ(sei.getAtlasTilesCrc(3), 0);
  EXPECT_EQ(sei.getAtlasTilesMd5(3, 15), 0u);  // new MD5 lists hold 16 zeros
}

TEST(DecodedAtlasInformationHash, TileMd5OneByteValuePerEntry) {
  BitWriter w = hashHeader(0, "00010");
  // One tile with a 1-bit id of 1: three bits, then five zero bits before the digest.
  w.ue(0).ue(0).u(1, 1).zeroAlign();
  for (uint32_t i = 0; i < 16; ++i) {
    // Yields 0x01, 0x11 up to 0xF1, so each byte shows its own position.
    w.u(i * 16 + 1, 8);
  }
  SEIDecodedAtlasInformationHash sei;
  const auto r = parseSei(HASH, sei, w);
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(sei.getAtlasTilesMd5(1, i), i * 16 + 1) << i;
  }
}

TEST(DecodedAtlasInformationHash, HashTypeWithoutDigestStillReadsTheTiles) {
  BitWriter w = hashHeader(3, "11111");
  // Three tiles with 1-bit ids 1, 0 and 1. The repeated id is accepted, and no digest bytes follow
  // because type 3 defines none here.
  w.ue(2).ue(0).u(1, 1).u(0, 1).u(1, 1);
  SEIDecodedAtlasInformationHash sei;
  const auto r = parseSei(HASH, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 24u);  // 16 + 3 + 1 + 3 bits, then the byte boundary
  EXPECT_EQ(sei.getTileId(0), 1u);
  EXPECT_EQ(sei.getTileId(2), 1u);
}

TEST(DecodedAtlasInformationHash, LargeTileIdInShortPayloadIsKept) {
  BitWriter w = hashHeader(1, "00010");
  w.ue(0).ue(15).u(65535, 16).zeroAlign().u(0x7777, 16);
  SEIDecodedAtlasInformationHash sei;
  EXPECT_TRUE(parseSei(HASH, sei, w).kept);
  // Eight bytes of payload legitimately lead to lists of 65536 entries, so a limit on tile ids
  // must not be tied to the payload size.
  EXPECT_EQ(sei.getNumAtlasTilesHashes(), 65536u);
  EXPECT_EQ(sei.getAtlasTilesCrc(65535), 0x7777);
}

TEST(DecodedAtlasInformationHash, MalformedPayloadsAreDropped) {
  {  // tile ids of 40 bits
    BitWriter w = hashHeader(1, "00010");
    w.ue(0).ue(39).u(0, 40).u(0, 16);
    EXPECT_FALSE(test::parsePayload<SEIDecodedAtlasInformationHash>(w.data(), HASH).kept);
  }
  {  // tile id 2^32 - 1: the per-tile lists would need 2^32 entries
    BitWriter w = hashHeader(2, "00011");
    w.ue(0).ue(31).u(0xFFFFFFFF, 32).u(1, 32).u(2, 32);
    SEIDecodedAtlasInformationHash sei;
    // The object is parsed in place so it can be inspected afterwards: the list still has its one
    // initial entry, which shows that the id was rejected before anything was resized.
    EXPECT_FALSE(parseSei(HASH, sei, w).kept);
    EXPECT_EQ(sei.getNumAtlasTilesHashes(), 1u);
  }
  {  // a million tiles in a few bytes
    BitWriter w = hashHeader(1, "00010");
    // The count is coded minus one. A million ids of one bit each need 125000 bytes, far more than
    // the data holds.
    w.ue(999999).ue(0).u(0, 16);
    EXPECT_FALSE(test::parsePayload<SEIDecodedAtlasInformationHash>(w.data(), HASH).kept);
  }
  {  // tile count and length past the end of the data read as the largest code
    BitWriter w = hashHeader(1, "00010");
    EXPECT_FALSE(test::parsePayload<SEIDecodedAtlasInformationHash>(w.data(), HASH).kept);
  }
}

// ---- Truncation ---------------------------------------------------------------

TEST(SeiViewportHashPayloads, TruncatedPayloadsParseCleanly) {
  BitWriter camera;
  // Type 1 mixes a float aspect ratio with an integer field of view, so the cuts fall inside both
  // kinds of field.
  camera.u(7, 10).flag(false).flag(true).u(1, 3).fl(1.5f).u(90, 32).fl(0.5f).fl(100.f);
  parseEveryPrefix<SEIViewportCameraParameters>(CAMERA, camera.data());

  BitWriter position;
  position.ue(3).flag(true).u(7, 10).flag(false).flag(true).fl(1.f).fl(2.f).fl(3.f).i(-5, 16).i(6, 16).i(7, 16);
  // Centre view 0 makes the left view flag part of the payload, which gives the longest form.
  position.flag(false).flag(true);
  parseEveryPrefix<SEIViewportPosition>(POSITION, position.data());

  // MD5 with all five flags set uses the most digests and the largest ones.
  BitWriter hash = hashHeader(0, "11111");
  for (int digest = 0; digest < 3; ++digest) {
    hash.bytes(std::vector<uint8_t>(16, static_cast<uint8_t>(digest)));
  }
  // Two tiles with 8-bit ids 200 and 3, so the per-tile lists must reach 201 entries.
  hash.ue(1).ue(7).u(200, 8).u(3, 8);
  // 64 bytes are two 16-byte digests for each of the two tiles.
  hash.bytes(std::vector<uint8_t>(64, 0xA5));
  parseEveryPrefix<SEIDecodedAtlasInformationHash>(HASH, hash.data());
}

}  // namespace
}  // namespace pcc
