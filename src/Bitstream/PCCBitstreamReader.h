#pragma once

#include <cstdint>

#include "Bitstream/PCCBitstream.h"

namespace pcc {

// The parser: one per decoder. Every parse function is a member, named after
// the syntax structure it reads; values are stored as read (minus-one values
// stay minus one, deltas stay deltas). Parse steps return false when the
// structure is malformed.
class PCCBitstreamReader {
 public:
  PCCBitstreamReader() = default;
  ~PCCBitstreamReader() = default;

  // ---- V3C units ------------------------------------------------------------

  // ---- V3C parameter set ----------------------------------------------------

  // ---- Atlas NAL sample stream ----------------------------------------------

  // ---- Atlas sequence parameter set -----------------------------------------

  // ---- Atlas frame parameter set --------------------------------------------

  // ---- Atlas tile layer and patch data units --------------------------------

  // ---- SEI messages ---------------------------------------------------------

  // ---- SEI payloads: timing, user data, stream structure --------------------

  // ---- SEI payloads: scene objects and object labels ------------------------

  // ---- SEI payloads: reconstruction control ---------------------------------

  // ---- SEI payloads: patches, volumes, atlas, viewports ---------------------

  // ---- SEI payloads: decoded atlas information hash -------------------------

 private:
  // ---- Patch prediction state -----------------------------------------------
};

}  // namespace pcc
