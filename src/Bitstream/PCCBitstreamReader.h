#pragma once

#include <cstdint>

#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCHighLevelSyntax.h"
#include "Bitstream/PCCSei.h"
#include "Bitstream/PCCSeiAtlasHash.h"
#include "Bitstream/V3CParameterSet.h"
#include "Bitstream/V3CUnit.h"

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

  // Parses one V3C unit into the store and returns its type. False when the
  // unit cannot be used: shorter than its header, an atlas id other than 0, a
  // malformed payload, or a geometry or attribute unit with no parameter set.
  bool decodeV3CUnit(PCCHighLevelSyntax& syntax, V3CUnit& currV3CUnit, uint32_t& v3cUnitType);
  bool v3cUnitHeader(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, uint32_t& v3cUnitType);
  bool v3cUnitPayload(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, uint32_t v3cUnitType, int32_t unitSize);
  // Records an occupancy, geometry or attribute sub-bitstream under its video
  // type key (no copy) and moves the reader past it.
  bool videoSubBitstream(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, uint32_t v3cUnitType,
                         int32_t payloadSize);
  bool moreDataInV3CUnit();
  bool moreRbspTrailingData();

  // ---- V3C parameter set ----------------------------------------------------

  // v3c_parameter_set() for one atlas. False when the set is malformed: a read
  // past the unit's end, a count beyond the bits left (extension bytes
  // included), a frame size above 16 bits or partition channel counts that
  // exceed the attribute's dimension. A set announcing more than one atlas
  // prints its error and stops right after the count with true: it then holds
  // no atlas (map count 0, frame 0 x 0), which the group checks refuse.
  bool v3cParameterSet(V3CParameterSet& vps, PCCBitstream& bitstream);
  bool profileTierLevel(ProfileTierLevel& ptl, PCCBitstream& bitstream);
  bool profileToolsetConstraintsInformation(ProfileToolsetConstraintsInformation& ptci, PCCBitstream& bitstream);
  bool occupancyInformation(OccupancyInformation& oi, PCCBitstream& bitstream);
  // Reads the auxiliary codec id only when the set's auxiliary video is present.
  bool geometryInformation(GeometryInformation& gi, const V3CParameterSet& vps, PCCBitstream& bitstream);
  // Depends on the set's map count and auxiliary video flag, read before it.
  bool attributeInformation(AttributeInformation& ai, const V3CParameterSet& vps, PCCBitstream& bitstream);
  // The V-PCC extension carries nothing: traces its name, reads nothing. Unused.
  bool vpsVpccExtension(VpsVpccExtension& ext, PCCBitstream& bitstream);

  // ---- Atlas NAL sample stream ----------------------------------------------

  // Reads the atlas sub-bitstream of a V3C atlas data unit: its sample stream
  // header, then NAL unit after NAL unit, each delimited by its size field.
  bool atlasSubBitstream(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream);
  // One sample stream NAL unit. Its payload parser reads through a reader
  // bounded to the NAL unit; the outer reader always resumes after the unit.
  bool sampleStreamNalUnit(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, uint32_t precision,
                           SEIList& prefixSEI);
  bool byteAligned(PCCBitstream& bitstream) { return bitstream.byteAligned(); }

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
