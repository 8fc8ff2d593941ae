#pragma once

#include <cstdint>

namespace pcc {

// Access unit delimiter (access_unit_delimiter_rbsp()): the atlas frame type
// of the access unit it opens, as read.
class AccessUnitDelimiterRbsp {
 public:
  uint8_t getAframeType() const { return m_aframeType; }
  void setAframeType(uint8_t value) { m_aframeType = value; }

 private:
  uint8_t m_aframeType = 0;
};

}  // namespace pcc
