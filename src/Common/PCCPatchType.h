#pragma once

#include <cstdint>

namespace pcc {

// How the decoder builds a patch data unit, from its tile type and patch mode.
enum PCCPatchType : int32_t {
  INTRA_PATCH = 0,  // regular patch from a patch data unit
  INTER_PATCH = 1,  // regular patch predicted from a reference patch
  MERGE_PATCH = 2,  // regular patch copied from a reference patch, with optional overrides
  SKIP_PATCH = 3,   // regular patch copied from a reference patch
  RAW_PATCH = 4,    // raw-points patch
  EOM_PATCH = 5,    // EOM patch
  END_PATCH = 6,    // ends a tile's patch list; never a classification result
  ERROR_PATCH = 7,  // a mode or tile type without a meaning
};

// The patch type of a patch mode in a tile of the type (0 P_TILE, 1 I_TILE,
// 2 SKIP_TILE). P_TILE modes count modulo 8 and I_TILE modes modulo 4; every
// patch of a SKIP_TILE is a skip patch.
constexpr int32_t getPatchType(int32_t tileType, uint8_t patchMode) {
  constexpr int32_t P_TYPES[8] = {SKIP_PATCH, MERGE_PATCH, INTER_PATCH, INTRA_PATCH,
                                  RAW_PATCH,  EOM_PATCH,   ERROR_PATCH, ERROR_PATCH};
  constexpr int32_t I_TYPES[4] = {INTRA_PATCH, RAW_PATCH, EOM_PATCH, ERROR_PATCH};
  switch (tileType) {
    case 0:
      return P_TYPES[patchMode % 8];
    case 1:
      return I_TYPES[patchMode % 4];
    case 2:
      return SKIP_PATCH;
    default:
      return ERROR_PATCH;
  }
}

}  // namespace pcc
