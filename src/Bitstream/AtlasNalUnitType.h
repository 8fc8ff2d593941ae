/*
 * Names the numeric codes of atlas NAL units; the codes have gaps, and the fixed int32_t type can
 * hold a value without a name, such as 12.
 */
#pragma once

#include <cstdint>

namespace pcc {

// Atlas NAL unit types (nal_unit_type).
enum AtlasNalUnitType : int32_t {
  NAL_TRAIL_N = 0,
  NAL_TRAIL_R = 1,
  NAL_TSA_N = 2,
  NAL_TSA_R = 3,
  NAL_STSA_N = 4,
  NAL_STSA_R = 5,
  NAL_RADL_N = 6,
  NAL_RADL_R = 7,
  NAL_RASL_N = 8,
  NAL_RASL_R = 9,
  NAL_SKIP_N = 10,
  NAL_SKIP_R = 11,
  NAL_IDR_N_LP = 23,
  NAL_CRA = 26,
  NAL_ASPS = 36,
  NAL_AFPS = 37,
  NAL_AUD = 38,
  NAL_FD = 42,
  NAL_PREFIX_NSEI = 43,
  NAL_SUFFIX_NSEI = 44,
  NAL_PREFIX_ESEI = 45,
  NAL_SUFFIX_ESEI = 46,
  NAL_AAPS = 47,
};

}  // namespace pcc
