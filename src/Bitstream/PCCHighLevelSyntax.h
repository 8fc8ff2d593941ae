#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bitstream/AtlasFrameParameterSetRbsp.h"
#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Bitstream/AtlasTileLayerRbsp.h"
#include "Bitstream/PCCSei.h"
#include "Bitstream/V3CParameterSet.h"
#include "Bitstream/V3CUnitHeader.h"
#include "Bitstream/VideoBitstream.h"

namespace pcc {

// Everything parsed from the V3C units of one group of frames: the last unit
// header of each unit type, the parameter sets, the atlas tile layers with
// their SEI messages and the video sub-bitstream records, plus two values the
// decoder sets (occupancy precision, point local reconstruction modes).
//
// Atlas parameter sets and tile layers are identified by their position in
// their list; V3C parameter sets by their id. Lookups with an id or position
// that came from the stream never reach outside their list: they return null.
class PCCHighLevelSyntax {
 public:
  // The keys the reader records units under end with the auxiliary attribute
  // video of partition 63.
  static constexpr int32_t NUM_INDEXED_VIDEO_TYPES = VIDEO_ATTRIBUTE_RAW + 64;

  PCCHighLevelSyntax();

  // Empties the parameter set, tile layer and video record lists; unit headers,
  // the active id, the occupancy precision and the PLR modes stay.
  void clear();

  // Header record of unit type index + 1 (index 0..3 are written).
  V3CUnitHeader& getV3CUnitHeader(int32_t index);

  V3CParameterSet& addVps();
  // The first parameter set with the id; when none has it, the message and the
  // first parameter set; null while the list is empty.
  V3CParameterSet* getVps(uint8_t id);
  void setActiveVpsId(uint16_t id) { m_activeVpsId = id; }
  uint32_t getActiveVpsId() const { return m_activeVpsId; }
  V3CParameterSet* getActiveVps() { return getVps(static_cast<uint8_t>(m_activeVpsId & 0xFF)); }
  std::vector<V3CParameterSet>& getVpsList() { return m_vpsList; }

  AtlasSequenceParameterSetRbsp& addAtlasSequenceParameterSet();
  AtlasSequenceParameterSetRbsp* getAtlasSequenceParameterSet(uint32_t id);
  const AtlasSequenceParameterSetRbsp* getAtlasSequenceParameterSet(uint32_t id) const;
  std::vector<AtlasSequenceParameterSetRbsp>& getAtlasSequenceParameterSetList() { return m_aspsList; }

  AtlasFrameParameterSetRbsp& addAtlasFrameParameterSet();
  AtlasFrameParameterSetRbsp* getAtlasFrameParameterSet(uint32_t id);
  const AtlasFrameParameterSetRbsp* getAtlasFrameParameterSet(uint32_t id) const;
  std::vector<AtlasFrameParameterSetRbsp>& getAtlasFrameParameterSetList() { return m_afpsList; }

  AtlasTileLayerRbsp& addAtlasTileLayer();
  AtlasTileLayerRbsp* getAtlasTileLayer(size_t index);
  std::vector<AtlasTileLayerRbsp>& getAtlasTileLayerList() { return m_atlasTileLayers; }
  const std::vector<AtlasTileLayerRbsp>& getAtlasTileLayerList() const { return m_atlasTileLayers; }

  VideoBitstream& addVideoBitstream(int32_t type, uint8_t* data, uint32_t size, uint8_t attributeIndex = 0,
                                    uint8_t mapIndex = 0);
  // The first record of the key and attribute index, or null (after the
  // message) when no unit carried them; never a record of another key or
  // attribute. With the attribute index left out, an attribute key finds
  // attribute 0's record wherever the other attributes' units came. Records
  // of attribute index 0 under the keys the reader gives (below
  // NUM_INDEXED_VIDEO_TYPES) are found in constant time, whatever the number
  // of units: the store indexes them as they are added.
  VideoBitstream* getVideoBitstream(int32_t type, uint8_t attributeIndex = 0);
  const std::vector<VideoBitstream>& getVideoBitstreams() const { return m_videoBitstreams; }

  // NumRefIdxActive of a tile: 0 for tiles other than P and SKIP tiles, the
  // header's own count when it overrides, else the smaller of the reference
  // list's entry count and the frame parameter set's default. 0 as well when
  // the header names a parameter set or list the store does not hold (the tile
  // header parser refuses such headers before it asks).
  uint32_t getNumRefIdxActive(const AtlasTileHeader& header) const;

  // The first message of the payload type in layer index's list of the NAL
  // kind, else in the nearest layer before it down to layer 1 (layer 0 only for
  // index 0); null when none holds one.
  SEI* findSei(int32_t nalUnitType, int32_t payloadType, size_t index) const;
  bool seiPresentInLayers(int32_t nalUnitType, int32_t payloadType, size_t index) const {
    return findSei(nalUnitType, payloadType, index) != nullptr;
  }

  // Stores the precision; its log2 for 1, 2, 4 and 8, 255 for any other value.
  void setOccupancyPrecision(uint8_t value);
  uint8_t getOccupancyPrecision() const { return m_occupancyPrecision; }
  uint8_t getLog2OccupancyPrecision() const { return m_log2OccupancyPrecision; }

  void resetPlrModes(uint32_t n);
  void addPlrMode(const PLRMode& mode) { m_plrModes.push_back(mode); }
  // The first mode; null while the list has no storage. Valid until the list next changes.
  PLRMode* getPlrModes() { return m_plrModes.empty() ? nullptr : m_plrModes.data(); }
  size_t getPlrModeCount() const { return m_plrModes.size(); }

 private:
  V3CUnitHeader m_v3cUnitHeaders[5];
  std::vector<V3CParameterSet> m_vpsList;
  uint32_t m_activeVpsId = 0;
  uint8_t m_occupancyPrecision = 4;
  uint8_t m_log2OccupancyPrecision = 255;
  std::vector<AtlasSequenceParameterSetRbsp> m_aspsList;
  std::vector<AtlasFrameParameterSetRbsp> m_afpsList;
  std::vector<AtlasTileLayerRbsp> m_atlasTileLayers;
  std::vector<PLRMode> m_plrModes;
  std::vector<VideoBitstream> m_videoBitstreams;
  // Per key below NUM_INDEXED_VIDEO_TYPES: 1 + the position of its first
  // record of attribute index 0, 0 while there is none.
  std::array<uint32_t, NUM_INDEXED_VIDEO_TYPES> m_firstVideoRecord{};
};

}  // namespace pcc
