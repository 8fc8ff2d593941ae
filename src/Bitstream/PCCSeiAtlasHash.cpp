/*
 * Builds and resizes the digest storage of the decoded atlas hash message. The constructor leaves
 * room for one tile, allocateAtlasTilesHash sets every list for a given tile count, and
 * growAtlasTilesHash extends the per-tile lists alone, for tile ids beyond their end.
 */
#include "Bitstream/PCCSeiAtlasHash.h"

#include <cassert>

#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

namespace {

// An MD5 list gets its 16 entries when it has another length.
template <typename T>
void giveDigestLength(std::vector<T>& md5) {
  if (md5.size() != SEIDecodedAtlasInformationHash::MD5_BYTES) {
    md5.resize(SEIDecodedAtlasInformationHash::MD5_BYTES);
  }
}

}  // namespace

SEIDecodedAtlasInformationHash::SEIDecodedAtlasInformationHash()
    : m_tileId(1, 0),
      m_highLevelMd5(MD5_BYTES, 0),
      m_atlasMd5(MD5_BYTES, 0),
      m_atlasB2pMd5(MD5_BYTES, 0),
      m_atlasTilesCrc(1, 0),
      m_atlasTilesChecksum(1, 0),
      m_atlasTilesMd5(1, std::vector<uint32_t>(MD5_BYTES, 0)),
      m_atlasTilesB2pCrc(1, 0),
      m_atlasTilesB2pChecksum(1, 0),
      m_atlasTilesB2pMd5(1, std::vector<uint32_t>(MD5_BYTES, 0)) {}

void SEIDecodedAtlasInformationHash::allocateAtlasTilesHash(uint32_t numTiles) {
  // Zero would wrap m_numTilesMinus1 to 4294967295.
  assert(numTiles > 0);
  m_numTilesMinus1 = numTiles - 1;
  m_tileId.resize(numTiles);
  giveDigestLength(m_highLevelMd5);
  giveDigestLength(m_atlasMd5);
  giveDigestLength(m_atlasB2pMd5);
  m_atlasTilesCrc.resize(numTiles);
  m_atlasTilesChecksum.resize(numTiles);
  m_atlasTilesMd5.resize(numTiles);
  m_atlasTilesB2pCrc.resize(numTiles);
  m_atlasTilesB2pChecksum.resize(numTiles);
  m_atlasTilesB2pMd5.resize(numTiles);
  // The resize above adds empty inner lists, so a new tile gets its 16 entries here.
  for (auto& md5 : m_atlasTilesMd5) {
    giveDigestLength(md5);
  }
  for (auto& md5 : m_atlasTilesB2pMd5) {
    giveDigestLength(md5);
  }
}

void SEIDecodedAtlasInformationHash::growAtlasTilesHash(size_t n) {
  // The CRC list stands for all six per-tile lists, which are kept equally long. Without this
  // return a smaller n would make the MD5 resizes below cut their lists, say from 5 tiles to 3.
  if (m_atlasTilesCrc.size() >= n) {
    return;
  }
  growLists(n, m_atlasTilesCrc, m_atlasTilesChecksum, m_atlasTilesB2pCrc, m_atlasTilesB2pChecksum);
  m_atlasTilesMd5.resize(n, std::vector<uint32_t>(MD5_BYTES, 0));
  m_atlasTilesB2pMd5.resize(n, std::vector<uint32_t>(MD5_BYTES, 0));
}

}  // namespace pcc
