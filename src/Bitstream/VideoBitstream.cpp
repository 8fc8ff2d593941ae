/*
 * Turns video type keys into text, once as a phrase for messages and once as a short name, and
 * dumps a sub-bitstream's bytes to a file.
 */
#include "Bitstream/VideoBitstream.h"

#include <fstream>

namespace pcc {

std::string describeVideoType(int32_t type) {
  if (type == VIDEO_OCCUPANCY) return "occupancy map video ";
  if (type == VIDEO_GEOMETRY) return "geometry video ";
  // Keys 2..17 are geometry streams of one map each, and the number printed is the offset from the
  // first: key 3 gives "geometry D1 video ".
  if (type >= VIDEO_GEOMETRY_D0 && type <= VIDEO_GEOMETRY_D0 + 15)
    return "geometry D" + std::to_string(type - VIDEO_GEOMETRY_D0) + " video ";
  if (type == VIDEO_GEOMETRY_RAW) return "raw points geometry video ";
  if (type == VIDEO_ATTRIBUTE) return "attribute video ";
  if (type >= VIDEO_ATTRIBUTE_T0 && type <= 980)
    return "attribute T" + std::to_string(type - VIDEO_ATTRIBUTE_T0) + " video ";
  if (type == VIDEO_ATTRIBUTE_RAW) return "raw points attribute video ";
  return "not supported";
}

std::string VideoBitstream::getTypeName() const {
  if (m_type == VIDEO_OCCUPANCY) return "occupancy";
  if (m_type == VIDEO_GEOMETRY) return "geometry";
  if (m_type >= VIDEO_GEOMETRY_D0 && m_type <= VIDEO_GEOMETRY_D0 + 15)
    return "geometryD" + std::to_string(m_type - VIDEO_GEOMETRY_D0);
  if (m_type == VIDEO_GEOMETRY_RAW) return "geomteryRaw";
  if (m_type == VIDEO_ATTRIBUTE) return "attribute";
  if (m_type >= VIDEO_ATTRIBUTE_T0 && m_type <= 980) return "attributeT" + std::to_string(m_type - VIDEO_ATTRIBUTE_T0);
  if (m_type == VIDEO_ATTRIBUTE_RAW) return "attributeRaw";
  return "unknown";
}

bool VideoBitstream::writeToFile(const std::string& path) const {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    return false;
  }
  // An empty sub-bitstream leaves an empty file and counts as success, and its data pointer is not
  // used.
  if (m_size > 0) {
    file.write(reinterpret_cast<const char*>(m_data), m_size);
  }
  // Also false when the write itself has failed by this point.
  return static_cast<bool>(file);
}

}  // namespace pcc
