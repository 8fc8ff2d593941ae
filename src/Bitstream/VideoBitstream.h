#pragma once

#include <cstdint>
#include <string>

namespace pcc {

// Video type keys: the reader records each video unit under one, the decoder
// asks for each video by it. A key of a row is its enumerator plus the offsets
// noted (m: map index 0..15, p: attribute partition index 0..31). The rows
// overlap (19 + p for p >= 1 equals 20 + (p - 1)); the parameter set's
// multiple-map-streams flag tells which row a unit belongs to.
enum PCCVideoType : int32_t {
  VIDEO_OCCUPANCY = 0,         // occupancy video
  VIDEO_GEOMETRY = 1,          // geometry, all maps in one stream
  VIDEO_GEOMETRY_D0 = 2,       // + m: geometry map m in its own stream
  VIDEO_GEOMETRY_RAW = 18,     // auxiliary geometry video (raw and EOM points)
  VIDEO_ATTRIBUTE = 19,        // + p: attribute partition p, all maps in one stream
  VIDEO_ATTRIBUTE_T0 = 20,     // + p + 64 m: map m of partition p in its own stream
  VIDEO_ATTRIBUTE_RAW = 1044,  // + p: auxiliary attribute video of partition p
};

// Phrase naming a video type key in messages ("geometry D1 video "); every
// phrase but "not supported" ends in a blank.
std::string describeVideoType(int32_t type);

// One video sub-bitstream: its key, the attribute and map indices of its
// unit header, and its bytes inside the caller's buffer. No key carries the
// attribute index, so the units of different attributes share keys and the
// attribute index tells their records apart (0 for occupancy and geometry).
// The pointer is writable: the video decoders may rewrite NAL unit length
// fields in place, so the host must hand over writable memory.
class VideoBitstream {
 public:
  VideoBitstream(int32_t type, uint8_t* data, uint32_t size, uint8_t attributeIndex = 0, uint8_t mapIndex = 0)
      : m_data(data), m_size(size), m_type(type), m_attributeIndex(attributeIndex), m_mapIndex(mapIndex) {}

  int32_t getType() const { return m_type; }
  uint8_t* getData() const { return m_data; }
  uint32_t getSize() const { return m_size; }
  // vuh_attribute_index of an attribute unit, else 0.
  uint8_t getAttributeIndex() const { return m_attributeIndex; }
  // vuh_map_index of a geometry or attribute unit, else 0.
  uint8_t getMapIndex() const { return m_mapIndex; }

  // Short name of the key, used in the file names of raw dumps ("geometryD0").
  std::string getTypeName() const;
  // Writes the sub-bitstream's bytes to a binary file; false when it cannot be opened.
  bool writeToFile(const std::string& path) const;

 private:
  uint8_t* m_data;
  uint32_t m_size;
  int32_t m_type;
  uint8_t m_attributeIndex;
  uint8_t m_mapIndex;
};

}  // namespace pcc
