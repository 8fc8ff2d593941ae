// SEI payload parsers: viewport camera and position, decoded atlas information hash.

#include <cassert>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSeiAtlasHash.h"
#include "Bitstream/PCCSeiViewport.h"
#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

namespace {

// Parses three SEI payloads from the bitstream into message objects: a viewport camera, a viewport
// position and the hashes of a decoded atlas. Each public parser reads its fields in coded order,
// since the flags and types already stored on the message decide which fields follow, and a set
// cancel flag ends the message early. The hash parser hands its digests to helper methods that
// differ only in the setters they pass to one shared digest reader. Tile digests are the one part
// whose size the stream controls, so their storage is charged to the reader's SEI budget before it
// is allocated or grown.
constexpr const char* ATLAS_HASH = "decoded atlas information hash";

// Compared with a 3-bit field, so coded values 3 to 7 match no enumerator.
enum CameraType : uint32_t { CAMERA_EQUIRECTANGULAR = 0, CAMERA_PERSPECTIVE = 1, CAMERA_ORTHOGRAPHIC = 2 };

enum HashType : uint8_t { HASH_MD5 = 0, HASH_CRC = 1, HASH_CHECKSUM = 2 };

// Widest tile id the bit reader can deliver in one read.
constexpr uint32_t MAX_TILE_ID_BITS = 32;

// An integer taken as the nearest float of its value, without unit scaling.
float readUnsignedAsFloat(FieldReader& in) { return static_cast<float>(in.u(32)); }

// The range test relies on the digest kinds being numbered without gaps from 0 to HASH_CHECKSUM; a
// new kind must keep that and get a case in readDigest.
bool hashTypeCarriesDigest(uint8_t hashType) { return hashType <= HASH_CHECKSUM; }

// One digest of the message's kind: 16 MD5 bytes (first byte first), a 16-bit
// CRC or a 32-bit checksum; other hash types carry nothing.
template <typename SetMd5, typename SetCrc, typename SetChecksum>
void readDigest(FieldReader& in, uint8_t hashType, SetMd5 setMd5, SetCrc setCrc, SetChecksum setChecksum) {
  switch (hashType) {
    case HASH_MD5:
      for (size_t i = 0; i < SEIDecodedAtlasInformationHash::MD5_BYTES; ++i) {
        setMd5(i, in.u(8));
      }
      break;
    case HASH_CRC: setCrc(in.u(16)); break;
    case HASH_CHECKSUM: setChecksum(in.u(32)); break;
    default: break;
  }
}

}  // namespace

bool PCCBitstreamReader::viewportCameraParameters(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIViewportCameraParameters>(message);
  sei.setCameraId(in.u(10));
  sei.setCancelFlag(in.flag());
  // Camera id 0 ends the message just as cancellation does; both fields are read before the test,
  // and the later ones keep their previous values.
  if (sei.getCameraId() == 0 || sei.getCancelFlag()) {
    return in.ok();
  }
  sei.setPersistenceFlag(in.flag());
  sei.setCameraType(in.u(3));
  switch (sei.getCameraType()) {
    case CAMERA_EQUIRECTANGULAR:
      sei.setErpHorizontalFov(readUnsignedAsFloat(in));
      sei.setErpVerticalFov(readUnsignedAsFloat(in));
      break;
    case CAMERA_PERSPECTIVE:
      sei.setPerspectiveAspectRatio(in.fl32());
      sei.setPerspectiveHorizontalFov(readUnsignedAsFloat(in));
      break;
    case CAMERA_ORTHOGRAPHIC:
      sei.setOrthoAspectRatio(in.fl32());
      sei.setOrthoHorizontalSize(in.fl32());
      break;
    // Other types read no fields of their own, so the clipping planes follow the type directly.
    default: break;
  }
  sei.setClippingNearPlane(in.fl32());
  sei.setClippingFarPlane(in.fl32());
  return in.ok();
}

bool PCCBitstreamReader::viewportPosition(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIViewportPosition>(message);
  sei.setViewportId(in.ue());
  sei.setCameraParametersPresentFlag(in.flag());
  if (sei.getCameraParametersPresentFlag()) {
    // The bits must still be consumed, or the cancel flag would be taken from the first bit of the
    // id.
    in.u(10);  // the camera id of the viewport camera: not held
  }
  sei.setCancelFlag(in.flag());
  if (sei.getCancelFlag()) {
    return in.ok();
  }
  sei.setPersistenceFlag(in.flag());
  for (size_t d = 0; d < 3; ++d) {
    sei.setPosition(d, in.fl32());
  }
  // The signed 16-bit values are kept unscaled: a coded 16384 is stored as 16384.0.
  sei.setRotationQx(static_cast<float>(in.i(16)));
  sei.setRotationQy(static_cast<float>(in.i(16)));
  sei.setRotationQz(static_cast<float>(in.i(16)));
  sei.setCenterViewFlag(in.flag());
  // The left view flag is coded only for a view that is not the center one.
  if (!sei.getCenterViewFlag()) {
    sei.setLeftViewFlag(in.flag());
  }
  return in.ok();
}

bool PCCBitstreamReader::decodedAtlasInformationHash(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIDecodedAtlasInformationHash>(message);
  sei.setCancelFlag(in.flag());
  if (sei.getCancelFlag()) {
    return in.ok();
  }
  sei.setPersistenceFlag(in.flag());
  sei.setHashType(in.u(8));
  sei.setDecodedHighLevelHashPresentFlag(in.flag());
  sei.setDecodedAtlasHashPresentFlag(in.flag());
  sei.setDecodedAtlasB2pHashPresentFlag(in.flag());
  sei.setDecodedAtlasTilesHashPresentFlag(in.flag());
  sei.setDecodedAtlasTilesB2pHashPresentFlag(in.flag());
  // Completes 16 bits of fixed fields (1 + 1 + 8 + 5 + 1), so the digests that follow keep the
  // byte alignment of the message start.
  in.flag();  // reserved
  if (sei.getDecodedHighLevelHashPresentFlag()) {
    decodedHighLevelHash(bitstream, sei);
  }
  if (sei.getDecodedAtlasHashPresentFlag()) {
    decodedAtlasHash(bitstream, sei);
  }
  if (sei.getDecodedAtlasB2pHashPresentFlag()) {
    decodedAtlasB2pHash(bitstream, sei);
  }
  const bool tilesHash = sei.getDecodedAtlasTilesHashPresentFlag();
  const bool tilesB2pHash = sei.getDecodedAtlasTilesB2pHashPresentFlag();
  if (!tilesHash && !tilesB2pHash) {
    return in.ok();
  }

  sei.setNumTilesMinus1(in.ue());
  sei.setTileIdLenMinus1(in.ue());
  // Tested before one is added: 31 gives the widest accepted id, 32 bits, and 32 is dropped.
  if (sei.getTileIdLenMinus1() >= MAX_TILE_ID_BITS) {
    return dropSeiMessage(ATLAS_HASH, "tile id length above 32 bits");
  }
  const uint32_t tileIdBits = sei.getTileIdLenMinus1() + 1;
  // Widened before the addition, so that a coded 4294967295 gives 4294967296 tiles instead of
  // wrapping to 0.
  const uint64_t numTiles = uint64_t(sei.getNumTilesMinus1()) + 1;
  SeiPayloadBudget& budget = m_seiBudget;
  // Both limits come before the allocation. The ids alone must fit the bits left, so 100 tiles
  // with 8-bit ids need 800 bits; the budget is charged only once that holds.
  if (!in.countFits(numTiles, tileIdBits) ||
      !budget.take(numTiles, sizeof(uint32_t) + SEIDecodedAtlasInformationHash::BYTES_PER_TILE_HASH)) {
    return dropSeiMessage(ATLAS_HASH, "more tiles than the payload can hold");
  }
  // numTiles is at most the bits left, so it fits 32 bits.
  sei.allocateAtlasTilesHash(static_cast<uint32_t>(numTiles));
  for (uint64_t t = 0; t < numTiles; ++t) {
    sei.setTileId(t, in.u(tileIdBits));
  }
  // For example, 3 tiles with 5-bit ids take 3 + 5 bits for the two codes and 15 for the ids, 23
  // in all, which leaves one bit to skip.
  bitstream.skipToByteAlignment();  // the digests start at a byte boundary

  const bool storesDigests = hashTypeCarriesDigest(sei.getHashType());
  for (uint64_t t = 0; t < numTiles; ++t) {
    const uint64_t j = sei.getTileId(t);
    if (storesDigests) {
      // Digests are indexed by tile id, not by list position, so the tile count does not bound the
      // storage: a single tile with id 1000 needs 1001 entries.
      if (!budget.grow(sei.getNumAtlasTilesHashes(), j + 1, SEIDecodedAtlasInformationHash::BYTES_PER_TILE_HASH)) {
        return dropSeiMessage(ATLAS_HASH, "tile id exceeds the memory budget");
      }
      sei.growAtlasTilesHash(j + 1);
    }
    // The digests are interleaved by tile: both kinds for one tile come before those of the next.
    if (tilesHash) {
      decodedAtlasTileHash(bitstream, sei, j);
    }
    if (tilesB2pHash) {
      decodedAtlasTileB2pHash(bitstream, sei, j);
    }
  }
  return in.ok();
}

// The hash type must already be set on the message, as it selects both the bits read and the
// setter called.
void PCCBitstreamReader::decodedHighLevelHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei) {
  FieldReader in(bitstream);
  readDigest(
      in, sei.getHashType(), [&](size_t i, uint32_t v) { sei.setHighLevelMd5(i, v); },
      [&](uint32_t v) { sei.setHighLevelCrc(v); }, [&](uint32_t v) { sei.setHighLevelChecksum(v); });
}

void PCCBitstreamReader::decodedAtlasHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei) {
  FieldReader in(bitstream);
  readDigest(
      in, sei.getHashType(), [&](size_t i, uint32_t v) { sei.setAtlasMd5(i, v); },
      [&](uint32_t v) { sei.setAtlasCrc(v); }, [&](uint32_t v) { sei.setAtlasChecksum(v); });
}

void PCCBitstreamReader::decodedAtlasB2pHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei) {
  FieldReader in(bitstream);
  readDigest(
      in, sei.getHashType(), [&](size_t i, uint32_t v) { sei.setAtlasB2pMd5(i, v); },
      [&](uint32_t v) { sei.setAtlasB2pCrc(v); }, [&](uint32_t v) { sei.setAtlasB2pChecksum(v); });
}

void PCCBitstreamReader::decodedAtlasTileHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei,
                                              uint64_t j) {
  FieldReader in(bitstream);
  // The caller grows the lists to j + 1 first; hash types without a digest skip that growth, and
  // no setter runs for them.
  assert(!hashTypeCarriesDigest(sei.getHashType()) || j < sei.getNumAtlasTilesHashes());
  readDigest(
      in, sei.getHashType(), [&](size_t i, uint32_t v) { sei.setAtlasTilesMd5(j, i, v); },
      [&](uint32_t v) { sei.setAtlasTilesCrc(j, v); }, [&](uint32_t v) { sei.setAtlasTilesChecksum(j, v); });
}

void PCCBitstreamReader::decodedAtlasTileB2pHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei,
                                                 uint64_t j) {
  FieldReader in(bitstream);
  assert(!hashTypeCarriesDigest(sei.getHashType()) || j < sei.getNumAtlasTilesHashes());
  readDigest(
      in, sei.getHashType(), [&](size_t i, uint32_t v) { sei.setAtlasTilesB2pMd5(j, i, v); },
      [&](uint32_t v) { sei.setAtlasTilesB2pCrc(j, v); }, [&](uint32_t v) { sei.setAtlasTilesB2pChecksum(j, v); });
}

}  // namespace pcc
