#pragma once

#include <cstdint>
#include <vector>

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
  // One sei_message() of an SEI NAL unit (types 43 to 46); bitstream holds the
  // unit's bytes after its two-byte header. Reads the payload type and size
  // (each a run of 0xFF bytes and a last byte), then the payload, and nothing
  // after it: one message per NAL unit. The payload parser gets a reader
  // bounded to the payload's bytes. False when the size runs past the unit's
  // data or the NAL unit type is not an SEI type; an undefined payload type is
  // skipped (with its message) and a message its parser drops is taken out of
  // the list again, both with true. On success bitstream stands after the
  // payload.
  bool seiMessage(PCCHighLevelSyntax& syntax, PCCBitstream& bitstream, int32_t nalUnitType, SEIList& seiList);
  // Creates the payload's message in seiList, runs the parser of its type and
  // NAL kind over payload (a reader over the payload's bytes), then reads the
  // payload's closing alignment. Same results as seiMessage.
  bool seiPayload(PCCBitstream& payload, PCCHighLevelSyntax& syntax, int32_t nalUnitType, int32_t payloadType,
                  uint64_t payloadSize, SEIList& seiList);
  // True while a partly read byte is held.
  static bool moreDataInPayload(const PCCBitstream& bitstream) { return !bitstream.byteAligned(); }
  // No payload extension is ever read: traces its name, returns false.
  bool payloadExtensionPresent();

  // ---- SEI payloads: timing, user data, stream structure --------------------
  // Payload parsers take the message SEIList::createMessage made for their
  // payload type and return false when the message must be dropped. The byte
  // loops of user data and filler stop at the payload end and the data's end.
  bool bufferingPeriod(PCCBitstream& bitstream, SEI& sei);
  // The delays are never read: with or without a buffering period the message stays empty.
  bool atlasFrameTiming(PCCBitstream& bitstream, SEI& sei, const SEI* bufferingPeriod, bool delaysPresent);
  // No message: consumes the payload bytes, with one error line per byte other than 0xFF.
  bool fillerPayload(PCCBitstream& bitstream, uint64_t payloadSize);
  bool userDataRegisteredItuTT35(PCCBitstream& bitstream, SEI& sei, uint64_t payloadSize);
  bool userDataUnregistered(PCCBitstream& bitstream, SEI& sei, uint64_t payloadSize);
  bool recoveryPoint(PCCBitstream& bitstream, SEI& sei);
  // Reads nothing.
  bool noReconstruction(PCCBitstream& bitstream, SEI& sei);
  bool timeCode(PCCBitstream& bitstream, SEI& sei);
  bool seiManifest(PCCBitstream& bitstream, SEI& sei);
  bool seiPrefixIndication(PCCBitstream& bitstream, SEI& sei);
  bool activeSubBitstreams(PCCBitstream& bitstream, SEI& sei);

  // ---- SEI payloads: scene objects and object labels ------------------------
  // Payload parsers take the message SEIList::createMessage made for their
  // payload type and return false when the message must be dropped.
  bool sceneObjectInformation(PCCBitstream& bitstream, SEI& sei);
  bool objectLabelInformation(PCCBitstream& bitstream, SEI& sei);

  // ---- SEI payloads: reconstruction control ---------------------------------
  // Payload parsers take the message SEIList::createMessage made for their
  // payload type and return false when the message must be dropped.
  bool componentCodecMapping(PCCBitstream& bitstream, SEI& sei);
  bool attributeTransformationParams(PCCBitstream& bitstream, SEI& sei);
  bool occupancySynthesis(PCCBitstream& bitstream, SEI& sei);
  bool geometrySmoothing(PCCBitstream& bitstream, SEI& sei);
  bool attributeSmoothing(PCCBitstream& bitstream, SEI& sei);
  // Fills a reserved message with the payload bytes, up to the end of the data.
  bool reservedMessage(PCCBitstream& bitstream, SEI& sei, uint64_t payloadSize);

  // Of count payload bytes, those the data still holds at the reader's byte
  // position (held bits do not count).
  static uint64_t payloadBytesAvailable(const PCCBitstream& bitstream, uint64_t count);
  // Reads count whole bytes into bytes (resized to what was read), stopping at
  // the end of the data.
  static void readPayloadBytes(PCCBitstream& bitstream, uint64_t count, std::vector<uint8_t>& bytes);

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
