/*
 * Keeps the parsed parameter sets, atlas tile layers and video records, and resolves the
 * references between them. The add methods append an element for the caller to fill and return a
 * reference to it. Elements sit in vectors, so a later add to the same list can move them and end
 * references and pointers handed out before. Tile queries follow a chain: the header names a frame
 * parameter set, which names a sequence parameter set. Video records have a side index that must
 * change together with their list.
 */
#include "Bitstream/PCCHighLevelSyntax.h"

#include <algorithm>
#include <cassert>

#include "Bitstream/PCCMessage.h"

namespace pcc {

// Room for three records lets the first three adds run without moving any.
PCCHighLevelSyntax::PCCHighLevelSyntax() { m_videoBitstreams.reserve(3); }

void PCCHighLevelSyntax::clear() {
  m_vpsList.clear();
  m_aspsList.clear();
  m_afpsList.clear();
  m_atlasTileLayers.clear();
  m_videoBitstreams.clear();
  // The index holds positions in the record list, so it has to be emptied with it; an old entry
  // would point past the end of the new list.
  m_firstVideoRecord.fill(0);
}

V3CUnitHeader& PCCHighLevelSyntax::getV3CUnitHeader(int32_t index) {
  assert(index >= 0 && index <= V3C_AVD);
  return m_v3cUnitHeaders[index];
}

V3CParameterSet& PCCHighLevelSyntax::addVps() {
  // The list position is only a starting id. The parser overwrites it with the coded one, which is
  // why getVps searches by id instead of indexing.
  return m_vpsList.emplace_back(static_cast<uint16_t>(m_vpsList.size()));
}

V3CParameterSet* PCCHighLevelSyntax::getVps(uint8_t id) {
  for (auto& vps : m_vpsList) {
    if (vps.getV3CParameterSetId() == id) {
      return &vps;
    }
  }
  printStdout("ERROR: can't get vps with id %d \n", id);
  return m_vpsList.empty() ? nullptr : &m_vpsList.front();
}

AtlasSequenceParameterSetRbsp& PCCHighLevelSyntax::addAtlasSequenceParameterSet() {
  return m_aspsList.emplace_back(static_cast<uint8_t>(m_aspsList.size()));
}

AtlasSequenceParameterSetRbsp* PCCHighLevelSyntax::getAtlasSequenceParameterSet(uint32_t id) {
  return id < m_aspsList.size() ? &m_aspsList[id] : nullptr;
}

const AtlasSequenceParameterSetRbsp* PCCHighLevelSyntax::getAtlasSequenceParameterSet(uint32_t id) const {
  return id < m_aspsList.size() ? &m_aspsList[id] : nullptr;
}

AtlasFrameParameterSetRbsp& PCCHighLevelSyntax::addAtlasFrameParameterSet() {
  return m_afpsList.emplace_back(static_cast<uint8_t>(m_afpsList.size()));
}

AtlasFrameParameterSetRbsp* PCCHighLevelSyntax::getAtlasFrameParameterSet(uint32_t id) {
  return id < m_afpsList.size() ? &m_afpsList[id] : nullptr;
}

const AtlasFrameParameterSetRbsp* PCCHighLevelSyntax::getAtlasFrameParameterSet(uint32_t id) const {
  return id < m_afpsList.size() ? &m_afpsList[id] : nullptr;
}

AtlasTileLayerRbsp& PCCHighLevelSyntax::addAtlasTileLayer() {
  return m_atlasTileLayers.emplace_back(static_cast<uint32_t>(m_atlasTileLayers.size()));
}

AtlasTileLayerRbsp* PCCHighLevelSyntax::getAtlasTileLayer(size_t index) {
  return index < m_atlasTileLayers.size() ? &m_atlasTileLayers[index] : nullptr;
}

VideoBitstream& PCCHighLevelSyntax::addVideoBitstream(int32_t type, uint8_t* data, uint32_t size,
                                                      uint8_t attributeIndex, uint8_t mapIndex) {
  const size_t position = m_videoBitstreams.size();
  VideoBitstream& record = m_videoBitstreams.emplace_back(type, data, size, attributeIndex, mapIndex);
  // Only the first record of a type is indexed, as later ones find the entry set. Positions are
  // stored plus one so that 0 can mean none: a record at position 2 is stored as 3. The UINT32_MAX
  // test keeps that sum from wrapping to 0.
  if (attributeIndex == 0 && type >= 0 && type < NUM_INDEXED_VIDEO_TYPES && m_firstVideoRecord[type] == 0 &&
      position < UINT32_MAX) {
    m_firstVideoRecord[type] = static_cast<uint32_t>(position + 1);
  }
  return record;
}

VideoBitstream* PCCHighLevelSyntax::getVideoBitstream(int32_t type, uint8_t attributeIndex) {
  if (attributeIndex == 0 && type >= 0 && type < NUM_INDEXED_VIDEO_TYPES) {
    const uint32_t entry = m_firstVideoRecord[type];
    // An entry of 0 goes straight to the message without a scan, since addVideoBitstream has
    // indexed such records on arrival.
    if (entry != 0) {
      return &m_videoBitstreams[entry - 1];
    }
  } else {
    for (auto& record : m_videoBitstreams) {
      if (record.getType() == type && record.getAttributeIndex() == attributeIndex) {
        return &record;
      }
    }
  }
  printStdout("ERROR: can't get video bitstream of type %s \n", describeVideoType(type).c_str());
  return nullptr;
}

uint32_t PCCHighLevelSyntax::getNumRefIdxActive(const AtlasTileHeader& header) const {
  const AtlasFrameParameterSetRbsp* afps = getAtlasFrameParameterSet(header.getAtlasFrameParameterSetId());
  if (afps == nullptr || (header.getType() != P_TILE && header.getType() != SKIP_TILE)) {
    return 0;
  }
  if (header.getNumRefIdxActiveOverrideFlag()) {
    return header.getNumRefIdxActive();
  }
  // Starts from the list in the header itself and is redirected when the header refers to one of
  // the sequence parameter set's lists. With 3 entries in the chosen list and a default of 2, the
  // result is 2.
  const RefListStruct* refList = &header.getRefListStruct();
  if (header.getRefAtlasFrameListAspsFlag()) {
    const AtlasSequenceParameterSetRbsp* asps = getAtlasSequenceParameterSet(afps->getAtlasSequenceParameterSetId());
    if (asps == nullptr || header.getRefAtlasFrameListIdx() >= asps->getNumRefAtlasFrameListsInAsps()) {
      return 0;
    }
    refList = &asps->getRefListStruct(header.getRefAtlasFrameListIdx());
  }
  return std::min<uint32_t>(refList->getNumRefEntries(), afps->getNumRefIdxDefaultActive());
}

SEI* PCCHighLevelSyntax::findSei(int32_t nalUnitType, int32_t payloadType, size_t index) const {
  const auto messageOf = [&](size_t layer) -> SEI* {
    if (layer >= m_atlasTileLayers.size()) {
      return nullptr;
    }
    const SEIList& list = m_atlasTileLayers[layer].getSeiList();
    // The presence test comes first because getMessage treats every type that is not prefix as
    // suffix.
    return list.seiIsPresent(nalUnitType, payloadType) ? list.getMessage(nalUnitType, payloadType) : nullptr;
  };
  if (SEI* sei = messageOf(index)) {
    return sei;
  }
  // Tests before it decrements: index 3 tries layers 2 and 1, while indices 0 and 1 try none. An
  // index past the end still reaches the layers that exist.
  for (size_t layer = index; layer-- > 1;) {
    if (SEI* sei = messageOf(layer)) {
      return sei;
    }
  }
  return nullptr;
}

void PCCHighLevelSyntax::setOccupancyPrecision(uint8_t value) {
  m_occupancyPrecision = value;
  switch (value) {
    case 1: m_log2OccupancyPrecision = 0; break;
    case 2: m_log2OccupancyPrecision = 1; break;
    case 4: m_log2OccupancyPrecision = 2; break;
    case 8: m_log2OccupancyPrecision = 3; break;
    default: m_log2OccupancyPrecision = 255; break;  // no usable shift
  }
}

// Leaves the list empty with room for n modes; the count stays 0 until addPlrMode appends them.
void PCCHighLevelSyntax::resetPlrModes(uint32_t n) {
  m_plrModes.clear();
  m_plrModes.reserve(n);
}

}  // namespace pcc
