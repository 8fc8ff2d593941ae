/*
 * Packs two settings of a map into one byte: each setter replaces its own bits and carries the
 * other's over, so the two can be called in either order.
 */
#include "Bitstream/V3CParameterSet.h"

namespace pcc {

void VpsAtlasEntry::setMapAbsoluteCodingEnabledFlag(uint32_t map, uint8_t flag) {
  uint8_t& bits = m_mapFlags[checkedMap(map)];
  bits = static_cast<uint8_t>((bits & MAP_PREDICTOR_INDEX_DIFF_MASK) | (flag != 0 ? MAP_ABSOLUTE_CODING_BIT : 0));
}

void VpsAtlasEntry::setMapPredictorIndexDiff(uint32_t map, uint8_t value) {
  assert(value <= MAP_PREDICTOR_INDEX_DIFF_MASK);
  uint8_t& bits = m_mapFlags[checkedMap(map)];
  bits = static_cast<uint8_t>((bits & MAP_ABSOLUTE_CODING_BIT) | (value & MAP_PREDICTOR_INDEX_DIFF_MASK));
}

}  // namespace pcc
