#pragma once

#include <cstdint>

#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCSei.h"
#include "Bitstream/PCCSeiAtlasHash.h"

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
  // Payload parsers take the message SEIList::createMessage made for their
  // payload type and return false when the message must be dropped.
  bool sceneObjectInformation(PCCBitstream& bitstream, SEI& sei);
  bool objectLabelInformation(PCCBitstream& bitstream, SEI& sei);

  // ---- SEI payloads: reconstruction control ---------------------------------

  // ---- SEI payloads: patches, volumes, atlas, viewports ---------------------
  bool patchInformation(PCCBitstream& bitstream, SEI& sei);
  bool volumetricRectangleInformation(PCCBitstream& bitstream, SEI& sei);
  bool atlasInformation(PCCBitstream& bitstream, SEI& sei);
  bool viewportCameraParameters(PCCBitstream& bitstream, SEI& sei);
  bool viewportPosition(PCCBitstream& bitstream, SEI& sei);

  // ---- SEI payloads: decoded atlas information hash -------------------------
  bool decodedAtlasInformationHash(PCCBitstream& bitstream, SEI& sei);
  // One digest each, of the kind the message's hash type names. The tile
  // readers need the per-tile lists grown past tile id j.
  void decodedHighLevelHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei);
  void decodedAtlasHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei);
  void decodedAtlasB2pHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei);
  void decodedAtlasTileHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei, uint64_t j);
  void decodedAtlasTileB2pHash(PCCBitstream& bitstream, SEIDecodedAtlasInformationHash& sei, uint64_t j);

 private:
  // ---- Patch prediction state -----------------------------------------------
};

}  // namespace pcc
