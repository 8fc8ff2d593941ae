/*
 * Holds the fields of one decoded atlas hash message, with accessors that check no index. Scalars
 * and flags can be set at any time, but a list setter writes into an entry that must already
 * exist: allocateAtlasTilesHash or growAtlasTilesHash makes the room, then setters such as
 * setAtlasTilesCrc fill it. The hash type and the present flags are only stored, and no accessor
 * consults them, so the caller has to decide from them which digests carry meaning.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitstream/PCCSei.h"

namespace pcc {

// Decoded atlas information hash: digests (MD5, 16-bit CRC or 32-bit
// checksum, by hash type) of the decoded high-level syntax, atlas, atlas
// block-to-patch map, and per tile. The per-tile lists are indexed by the tile
// id the payload carries, not by the tile's position in the payload.
class SEIDecodedAtlasInformationHash : public SEI {
 public:
  static constexpr size_t MD5_BYTES = 16;
  // Upper bound of the memory one tile takes in the per-tile lists, for the
  // parser's budget (m_tileId not included).
  static constexpr size_t BYTES_PER_TILE_HASH =
      2 * (sizeof(uint16_t) + sizeof(uint32_t) + sizeof(std::vector<uint32_t>) + MD5_BYTES * sizeof(uint32_t));

  // Starts with one zeroed entry in each list by tile, so tile 0 can be set without an allocate
  // call.
  SEIDecodedAtlasInformationHash();
  SeiPayloadType getPayloadType() const override { return DECODED_ATLAS_INFORMATION_HASH; }

  // numTiles > 0: sizes m_tileId and the per-tile lists to numTiles entries.
  void allocateAtlasTilesHash(uint32_t numTiles);
  // Grows the per-tile lists to n entries (new MD5 lists 16 zeros); never shrinks.
  void growAtlasTilesHash(size_t n);
  // The CRC list gives the length for all six per-tile lists, which are sized together. It can
  // exceed the number of tiles: ids 0 and 9 are two tiles but need 10 entries.
  size_t getNumAtlasTilesHashes() const { return m_atlasTilesCrc.size(); }

  bool getCancelFlag() const { return m_cancelFlag; }
  bool getPersistenceFlag() const { return m_persistenceFlag; }
  uint8_t getHashType() const { return m_hashType; }
  bool getDecodedHighLevelHashPresentFlag() const { return m_decodedHighLevelHashPresentFlag; }
  bool getDecodedAtlasHashPresentFlag() const { return m_decodedAtlasHashPresentFlag; }
  bool getDecodedAtlasB2pHashPresentFlag() const { return m_decodedAtlasB2pHashPresentFlag; }
  bool getDecodedAtlasTilesHashPresentFlag() const { return m_decodedAtlasTilesHashPresentFlag; }
  bool getDecodedAtlasTilesB2pHashPresentFlag() const { return m_decodedAtlasTilesB2pHashPresentFlag; }
  uint32_t getNumTilesMinus1() const { return m_numTilesMinus1; }
  uint32_t getTileIdLenMinus1() const { return m_tileIdLenMinus1; }
  // t is a position in the payload; the id returned is what the per-tile accessors take as j.
  uint32_t getTileId(size_t t) const { return m_tileId[t]; }
  uint8_t getHighLevelMd5(size_t i) const { return m_highLevelMd5[i]; }
  uint16_t getHighLevelCrc() const { return m_highLevelCrc; }
  uint32_t getHighLevelChecksum() const { return m_highLevelChecksum; }
  uint8_t getAtlasMd5(size_t i) const { return m_atlasMd5[i]; }
  uint16_t getAtlasCrc() const { return m_atlasCrc; }
  uint32_t getAtlasChecksum() const { return m_atlasChecksum; }
  uint8_t getAtlasB2pMd5(size_t i) const { return m_atlasB2pMd5[i]; }
  uint16_t getAtlasB2pCrc() const { return m_atlasB2pCrc; }
  uint32_t getAtlasB2pChecksum() const { return m_atlasB2pChecksum; }
  // j must be below getNumAtlasTilesHashes() and i below MD5_BYTES.
  uint32_t getAtlasTilesMd5(size_t j, size_t i) const { return m_atlasTilesMd5[j][i]; }
  uint16_t getAtlasTilesCrc(size_t j) const { return m_atlasTilesCrc[j]; }
  uint32_t getAtlasTilesChecksum(size_t j) const { return m_atlasTilesChecksum[j]; }
  uint32_t getAtlasTilesB2pMd5(size_t j, size_t i) const { return m_atlasTilesB2pMd5[j][i]; }
  uint16_t getAtlasTilesB2pCrc(size_t j) const { return m_atlasTilesB2pCrc[j]; }
  uint32_t getAtlasTilesB2pChecksum(size_t j) const { return m_atlasTilesB2pChecksum[j]; }

  void setCancelFlag(bool v) { m_cancelFlag = v; }
  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  // Keeps the low 8 bits, so 257 is stored as 1.
  void setHashType(uint32_t v) { m_hashType = static_cast<uint8_t>(v); }
  void setDecodedHighLevelHashPresentFlag(bool v) { m_decodedHighLevelHashPresentFlag = v; }
  void setDecodedAtlasHashPresentFlag(bool v) { m_decodedAtlasHashPresentFlag = v; }
  void setDecodedAtlasB2pHashPresentFlag(bool v) { m_decodedAtlasB2pHashPresentFlag = v; }
  void setDecodedAtlasTilesHashPresentFlag(bool v) { m_decodedAtlasTilesHashPresentFlag = v; }
  void setDecodedAtlasTilesB2pHashPresentFlag(bool v) { m_decodedAtlasTilesB2pHashPresentFlag = v; }
  // Changes the count alone and resizes nothing; allocateAtlasTilesHash sets the count and the
  // lists together.
  void setNumTilesMinus1(uint32_t v) { m_numTilesMinus1 = v; }
  void setTileIdLenMinus1(uint32_t v) { m_tileIdLenMinus1 = v; }
  // t must lie within m_tileId, which growAtlasTilesHash does not extend.
  void setTileId(size_t t, uint32_t v) { m_tileId[t] = v; }
  void setHighLevelMd5(size_t i, uint32_t v) { m_highLevelMd5[i] = static_cast<uint8_t>(v); }
  // Keeps the low 16 bits: 0x12345 is stored as 0x2345.
  void setHighLevelCrc(uint32_t v) { m_highLevelCrc = static_cast<uint16_t>(v); }
  void setHighLevelChecksum(uint32_t v) { m_highLevelChecksum = v; }
  void setAtlasMd5(size_t i, uint32_t v) { m_atlasMd5[i] = static_cast<uint8_t>(v); }
  void setAtlasCrc(uint32_t v) { m_atlasCrc = static_cast<uint16_t>(v); }
  void setAtlasChecksum(uint32_t v) { m_atlasChecksum = v; }
  void setAtlasB2pMd5(size_t i, uint32_t v) { m_atlasB2pMd5[i] = static_cast<uint8_t>(v); }
  void setAtlasB2pCrc(uint32_t v) { m_atlasB2pCrc = static_cast<uint16_t>(v); }
  void setAtlasB2pChecksum(uint32_t v) { m_atlasB2pChecksum = v; }
  // Stores v in full, because the per-tile lists have 32-bit elements: 0x1FF stays 0x1FF here but
  // becomes 0xFF in setAtlasMd5.
  void setAtlasTilesMd5(size_t j, size_t i, uint32_t v) { m_atlasTilesMd5[j][i] = v; }
  void setAtlasTilesCrc(size_t j, uint32_t v) { m_atlasTilesCrc[j] = static_cast<uint16_t>(v); }
  void setAtlasTilesChecksum(size_t j, uint32_t v) { m_atlasTilesChecksum[j] = v; }
  void setAtlasTilesB2pMd5(size_t j, size_t i, uint32_t v) { m_atlasTilesB2pMd5[j][i] = v; }
  void setAtlasTilesB2pCrc(size_t j, uint32_t v) { m_atlasTilesB2pCrc[j] = static_cast<uint16_t>(v); }
  void setAtlasTilesB2pChecksum(size_t j, uint32_t v) { m_atlasTilesB2pChecksum[j] = v; }

 private:
  // The flags are held as bytes, but their setters take bool, so they store only 0 or 1.
  uint8_t m_cancelFlag = 0;
  uint8_t m_persistenceFlag = 0;
  uint8_t m_hashType = 1;
  uint8_t m_decodedHighLevelHashPresentFlag = 1;
  uint8_t m_decodedAtlasHashPresentFlag = 0;
  uint8_t m_decodedAtlasB2pHashPresentFlag = 0;
  uint8_t m_decodedAtlasTilesHashPresentFlag = 0;
  uint8_t m_decodedAtlasTilesB2pHashPresentFlag = 0;
  // Held as the count less 1, so the default 0 means one tile and agrees with the lists the
  // constructor makes.
  uint32_t m_numTilesMinus1 = 0;
  uint32_t m_tileIdLenMinus1 = 0;
  // Indexed by position, so its length may differ from that of the lists by tile id.
  std::vector<uint32_t> m_tileId;
  std::vector<uint8_t> m_highLevelMd5;
  uint16_t m_highLevelCrc = 0;
  uint32_t m_highLevelChecksum = 0;
  std::vector<uint8_t> m_atlasMd5;
  uint16_t m_atlasCrc = 0;
  uint32_t m_atlasChecksum = 0;
  std::vector<uint8_t> m_atlasB2pMd5;
  uint16_t m_atlasB2pCrc = 0;
  uint32_t m_atlasB2pChecksum = 0;
  // First of six lists that must share one length, because its size alone decides whether
  // growAtlasTilesHash does anything.
  std::vector<uint16_t> m_atlasTilesCrc;
  std::vector<uint32_t> m_atlasTilesChecksum;
  // Outer index is the tile id, inner index the digest byte. Each byte takes a 32-bit element,
  // hence the sizeof(uint32_t) factor in BYTES_PER_TILE_HASH.
  std::vector<std::vector<uint32_t>> m_atlasTilesMd5;
  std::vector<uint16_t> m_atlasTilesB2pCrc;
  std::vector<uint32_t> m_atlasTilesB2pChecksum;
  std::vector<std::vector<uint32_t>> m_atlasTilesB2pMd5;
};

}  // namespace pcc
