#pragma once

#include <cstdint>
#include <vector>

#include "Bitstream/AccessUnitDelimiterRbsp.h"
#include "Bitstream/AtlasAdaptationParameterSetRbsp.h"
#include "Bitstream/AtlasFrameParameterSetRbsp.h"
#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Bitstream/AtlasTileLayerRbsp.h"
#include "Bitstream/PCCBitstream.h"
#include "Bitstream/PCCHighLevelSyntax.h"
#include "Bitstream/PCCSei.h"
#include "Bitstream/PCCSeiAtlasHash.h"
#include "Bitstream/V3CParameterSet.h"
#include "Bitstream/V3CUnit.h"
#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

// The parser: one per decoder. Every parse function is a member, named after
// the syntax structure it reads; values are stored as read (minus-one values
// stay minus one, deltas stay deltas). Parse steps return false when the
// structure is malformed.
class PCCBitstreamReader {
 public:
  PCCBitstreamReader() = default;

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
  // Each returns false when the structure is malformed: a read past the end of
  // the unit, a value its field cannot hold, a count beyond its table or the
  // bits left, or a bit width out of range.

  // atlas_sequence_parameter_set_rbsp(), up to and including the trailing bits.
  // Refuses, besides the faults above, an order count lsb wider than 16 bits
  // and a projection count of 0.
  bool atlasSequenceParameterSetRbsp(AtlasSequenceParameterSetRbsp& asps, PCCHighLevelSyntax& syntax,
                                     PCCBitstream& bitstream);
  // ref_list_struct() under the flags of asps; at most 16 entries. Also read by
  // the atlas tile header for its own list.
  bool refListStruct(RefListStruct& rls, const AtlasSequenceParameterSetRbsp& asps, PCCBitstream& bitstream);
  bool plrInformation(AtlasSequenceParameterSetRbsp& asps, PCCHighLevelSyntax& syntax, PCCBitstream& bitstream);
  bool aspsVpccExtension(PCCBitstream& bitstream, AtlasSequenceParameterSetRbsp& asps, AspsVpccExtension& ext);
  // The anchor point takes the 3D bit depth of asps, the set being parsed.
  bool vuiParameters(PCCBitstream& bitstream, VUIParameters& vui, const AtlasSequenceParameterSetRbsp& asps);
  // HRD parameters as the served streams carry them: nothing after the two
  // scales, hrd_cab_cnt_minus1 entries per kind (at most 32), the low delay
  // flag read unless the within-CAS flag is set.
  bool hrdParameters(PCCBitstream& bitstream, HrdParameters& hrd);
  bool hrdSubLayerParameters(PCCBitstream& bitstream, HrdSubLayerParameters& hlsp, uint32_t count);
  bool maxCodedVideoResolution(PCCBitstream& bitstream, MaxCodedVideoResolution& mcvr);
  bool coordinateSystemParameters(PCCBitstream& bitstream, CoordinateSystemParameters& csp);
  // Whether the RBSP holds more data before its trailing bits: whether bits
  // are left before the stop bit, the last set bit of the range's last byte.
  // False for a range whose last byte is 0 (it has no trailing bits).
  bool moreRbspData(PCCBitstream& bitstream);

  // ---- Atlas frame parameter set --------------------------------------------

  // atlas_frame_parameter_set_rbsp(), up to and including the trailing bits.
  // False as well when the set names an ASPS the store does not hold, or its
  // additional long-term lsb length and the ASPS's order count lsb pass 32 bits.
  bool atlasFrameParameterSetRbsp(AtlasFrameParameterSetRbsp& afps, PCCHighLevelSyntax& syntax,
                                  PCCBitstream& bitstream);
  // atlas_frame_tile_information() and the partition layout. Refuses layouts
  // without a column or row, more than 129 explicit columns or rows, more than
  // 65536 partitions, tiles outside the partition grid, more tiles than
  // partitions, and tile ids longer than 16 bits.
  bool atlasFrameTileInformation(AtlasFrameTileInformation& afti, const AtlasSequenceParameterSetRbsp& asps,
                                 PCCBitstream& bitstream);

  // The V-PCC extension carries nothing: traces its name, reads nothing. Unused.
  bool afpsVpccExtension(AfpsVpccExtension& ext, PCCBitstream& bitstream);

  // ---- Atlas adaptation parameter set, access unit delimiter, filler data ----
  // Each reads up to and including the trailing bits and returns false when
  // the structure is malformed: a read past the end of the unit or a value its
  // field cannot hold.

  // atlas_adaptation_parameter_set_rbsp(); false as well for an id above 63.
  // Extension data are read while moreRbspData answers true.
  bool atlasAdaptationParameterSetRbsp(AtlasAdaptationParameterSetRbsp& aaps, PCCBitstream& bitstream);
  bool aapsVpccExtension(AapsVpccExtension& ext, PCCBitstream& bitstream);
  // Camera model 1 only carries the flags and values; any other model ends
  // the structure after its byte.
  bool atlasCameraParameters(AtlasCameraParameters& acp, PCCBitstream& bitstream);
  bool accessUnitDelimiterRbsp(AccessUnitDelimiterRbsp& aud, PCCHighLevelSyntax& syntax, PCCBitstream& bitstream);
  // Consumes the 0xFF bytes, then the trailing bits. There is no record to fill.
  bool fillerDataRbsp(PCCBitstream& bitstream);

  // ---- Atlas tile layer and patch data units --------------------------------
  // bitstream is bounded to the NAL unit's payload: the patch-mode loop ends at
  // the end mode or fails when the payload's bits run out.

  // atlas_tile_layer_rbsp(): header, data unit, trailing bits.
  bool atlasTileLayerRbsp(AtlasTileLayerRbsp& atl, PCCHighLevelSyntax& syntax, uint8_t nalUnitType,
                          PCCBitstream& bitstream);
  // False as well for an adaptation parameter set id above 63, an AFPS or
  // ASPS the store does not hold, a tile id that names no tile, a reference list index beyond the ASPS's lists, and depth
  // quantizers larger than the depth bit counts they divide.
  bool atlasTileHeader(AtlasTileHeader& ath, PCCHighLevelSyntax& syntax, uint8_t nalUnitType,
                       PCCBitstream& bitstream);
  // The patch-mode loop. Resets the patch size and predictor values at the
  // start of every non-skip unit and records the layer index at its end.
  bool atlasTileDataUnit(AtlasTileDataUnit& atdu, const AtlasTileHeader& ath, PCCHighLevelSyntax& syntax,
                         PCCBitstream& bitstream);
  // One patch of the given mode into the record the tile type and mode select;
  // false for a mode the tile type does not define.
  bool patchInformationData(PatchInformationData& pid, size_t patchMode, const AtlasTileHeader& ath,
                            PCCHighLevelSyntax& syntax, PCCBitstream& bitstream);
  bool patchDataUnit(PatchDataUnit& pdu, const AtlasTileHeader& ath, PCCHighLevelSyntax& syntax, PLRData& plrd,
                     PCCBitstream& bitstream);
  // With PLR on, the grid comes from the entry ipdu_ref_patch_index plus the
  // running predictor of the last non-skip layer parsed; false when that layer
  // or entry does not exist. Moves the predictor past that entry.
  bool interPatchDataUnit(InterPatchDataUnit& ipdu, const AtlasTileHeader& ath, PCCHighLevelSyntax& syntax,
                          PLRData& plrd, PCCBitstream& bitstream);
  bool mergePatchDataUnit(MergePatchDataUnit& mpdu, const AtlasTileHeader& ath, PCCHighLevelSyntax& syntax,
                          PLRData& plrd, PCCBitstream& bitstream);
  // skip_patch_data_unit() has no elements: traces its name, reads nothing.
  static void skipPatchDataUnit(PCCBitstream& bitstream);
  static bool rawPatchDataUnit(RawPatchDataUnit& rpdu, const AtlasTileHeader& ath, PCCHighLevelSyntax& syntax,
                               PCCBitstream& bitstream);
  static bool eomPatchDataUnit(EOMPatchDataUnit& epdu, const AtlasTileHeader& ath, PCCHighLevelSyntax& syntax,
                               PCCBitstream& bitstream);
  // plr_data() over the grid plrd already holds, once per present map (the
  // last present map's values win).
  static bool plrData(PLRData& plrd, PCCHighLevelSyntax& syntax, const AtlasSequenceParameterSetRbsp& asps,
                      PCCBitstream& bitstream);

  // ---- SEI messages ---------------------------------------------------------
  // One sei_message() of an SEI NAL unit (types 43 to 46); bitstream holds the
  // unit's bytes after its two-byte header. Reads the payload type and size
  // (each a run of 0xFF bytes and a last byte), then the payload, and nothing
  // after it: one message per NAL unit. The payload parser gets a reader
  // bounded to the payload's bytes. False only when the NAL unit type is not
  // an SEI type. An undefined payload type is skipped (with its message); a
  // message whose fields or payload run past the unit, whose parser reads past
  // its payload or refuses it, or whose lists pass the memory budget of its
  // own payload is dropped: all with true. On success bitstream stands after the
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
  // What inter and merge patches need to predict the size of their PLR block
  // grid. Zero for a new reader; carried across layers and groups of frames.

  // Grid width and height of the last inter or merge patch with PLR data of
  // the current data unit, before any cut to 16 bits.
  int32_t m_prevPatchSizeU = 0;
  int32_t m_prevPatchSizeV = 0;
  // Running reference patch predictor: an inter patch's reference (whose grid
  // its own builds on) is entry ipdu_ref_patch_index + this value, after
  // which it moves past that entry. Merge and skip patches leave it as it is.
  uint32_t m_predPatchIndex = 0;
  // Store index of the last non-skip atlas tile layer parsed.
  int32_t m_prevTileLayerIndex = 0;

  // Memory account of the SEI message being parsed, started afresh for every
  // message from its payload's size (a parser called on its own has the
  // budget of the largest message).
  SeiPayloadBudget m_seiBudget;
};

}  // namespace pcc
