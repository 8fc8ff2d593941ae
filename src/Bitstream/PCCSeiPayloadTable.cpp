/*
 * Maps an SEI payload type and NAL unit type to a pair of function pointers, one that creates the
 * message and one that parses it. Small templates turn a message class and a reader method into
 * such a pair, the constant table holds a prefix and a suffix pair for each type, and
 * findSeiPayloadHandler picks one. A caller creates the message first and then hands that same
 * object to the parse function of the same handler.
 */
#include "Bitstream/PCCSeiPayloadTable.h"

#include <cassert>
#include <iterator>

#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSeiAtlasHash.h"
#include "Bitstream/PCCSeiPatchVolume.h"
#include "Bitstream/PCCSeiReconstruction.h"
#include "Bitstream/PCCSeiSceneObject.h"
#include "Bitstream/PCCSeiTiming.h"
#include "Bitstream/PCCSeiViewport.h"

namespace pcc {

namespace {

using Reader = PCCBitstreamReader;
using PlainParser = bool (Reader::*)(PCCBitstream&, SEI&);
using SizedParser = bool (Reader::*)(PCCBitstream&, SEI&, uint64_t);

// Returns the base pointer so that every instance has the one signature SeiPayloadHandler::create
// needs. The shared_ptr still destroys the object as a Message.
template <class Message>
std::shared_ptr<SEI> makeMessage() {
  return std::make_shared<Message>();
}

// The adapters below carry the class their row creates, so a debug build
// checks that the parser is handed exactly that class.
template <class Message>
SEI& checkedMessage(SEI* sei) {
  // The cast also yields null for a null sei, so the check covers a missing message too. With
  // NDEBUG defined nothing is checked.
  assert(dynamic_cast<Message*>(sei) != nullptr);
  return *sei;
}

// The reader method is a template argument, not a run-time value, so each instance is an ordinary
// function whose address fits SeiPayloadHandler::parse.
template <class Message, PlainParser parser>
bool parsePlain(Reader& reader, PCCBitstream& payload, SEI* sei, const SeiPayloadContext&) {
  return (reader.*parser)(payload, checkedMessage<Message>(sei));
}

// Same as parsePlain, for reader methods that must also be told the payload's length.
template <class Message, SizedParser parser>
bool parseSized(Reader& reader, PCCBitstream& payload, SEI* sei, const SeiPayloadContext& context) {
  return (reader.*parser)(payload, checkedMessage<Message>(sei), context.payloadSize);
}

// Atlas frame timing is given the buffering period of its list, if any, and
// delays-present false.
bool parseAtlasFrameTiming(Reader& reader, PCCBitstream& payload, SEI* sei, const SeiPayloadContext& context) {
  // The search runs while this payload is being parsed, so it can find only a buffering period
  // already in the list by then.
  const SEI* bufferingPeriod = context.seiList.findMessage(NAL_PREFIX_NSEI, BUFFERING_PERIOD);
  return reader.atlasFrameTiming(payload, checkedMessage<SEIAtlasFrameTiming>(sei), bufferingPeriod, false);
}

bool parseFiller(Reader& reader, PCCBitstream& payload, SEI* sei, const SeiPayloadContext& context) {
  // FILLER has no create function, so there is no message to pass. The cast below keeps sei used
  // when the assert is compiled out.
  assert(sei == nullptr);
  static_cast<void>(sei);
  return reader.fillerPayload(payload, context.payloadSize);
}

// Naming the class once for both pointers keeps the created class and the parsed class the same.
template <class Message, PlainParser parser>
constexpr SeiPayloadHandler plain() {
  return {&makeMessage<Message>, &parsePlain<Message, parser>};
}

template <class Message, SizedParser parser>
constexpr SeiPayloadHandler sized() {
  return {&makeMessage<Message>, &parseSized<Message, parser>};
}

constexpr SeiPayloadHandler FILLER = {nullptr, &parseFiller};
// A defined payload without syntax in its NAL kind, and payload 68: the bytes.
constexpr SeiPayloadHandler RESERVED = sized<SEIReservedSeiMessage, &Reader::reservedMessage>();

// Both handlers are set in every row, so a defined type has a parser in either NAL kind.
struct SeiPayloadRow {
  SeiPayloadType type;
  SeiPayloadHandler prefix;  // NAL types 43, 45
  SeiPayloadHandler suffix;  // NAL types 44, 46
};

// Row order carries no meaning, since findRow compares types one by one. The filler and the two
// user data types read the same way in both kinds. The decoded atlas hash is the one type with its
// own syntax in the suffix kind only, so in a prefix NAL unit it is read as a reserved message.
constexpr SeiPayloadRow SEI_PAYLOAD_TABLE[] = {
    {BUFFERING_PERIOD, plain<SEIBufferingPeriod, &Reader::bufferingPeriod>(), RESERVED},
    {ATLAS_FRAME_TIMING, {&makeMessage<SEIAtlasFrameTiming>, &parseAtlasFrameTiming}, RESERVED},
    {FILLER_PAYLOAD, FILLER, FILLER},
    {USER_DATA_REGISTERED_ITUT_T35, sized<SEIUserDataRegisteredItuTT35, &Reader::userDataRegisteredItuTT35>(),
     sized<SEIUserDataRegisteredItuTT35, &Reader::userDataRegisteredItuTT35>()},
    {USER_DATA_UNREGISTERED, sized<SEIUserDataUnregistered, &Reader::userDataUnregistered>(),
     sized<SEIUserDataUnregistered, &Reader::userDataUnregistered>()},
    {RECOVERY_POINT, plain<SEIRecoveryPoint, &Reader::recoveryPoint>(), RESERVED},
    {NO_RECONSTRUCTION, plain<SEINoDisplay, &Reader::noReconstruction>(), RESERVED},
    {TIME_CODE, plain<SEITimeCode, &Reader::timeCode>(), RESERVED},
    {SEI_MANIFEST, plain<SEIManifest, &Reader::seiManifest>(), RESERVED},
    {SEI_PREFIX_INDICATION, plain<SEIPrefixIndication, &Reader::seiPrefixIndication>(), RESERVED},
    {ACTIVE_SUB_BITSTREAMS, plain<SEIActiveSubBitstreams, &Reader::activeSubBitstreams>(), RESERVED},
    {COMPONENT_CODEC_MAPPING, plain<SEIComponentCodecMapping, &Reader::componentCodecMapping>(), RESERVED},
    {SCENE_OBJECT_INFORMATION, plain<SEISceneObjectInformation, &Reader::sceneObjectInformation>(), RESERVED},
    {OBJECT_LABEL_INFORMATION, plain<SEIObjectLabelInformation, &Reader::objectLabelInformation>(), RESERVED},
    {PATCH_INFORMATION, plain<SEIPatchInformation, &Reader::patchInformation>(), RESERVED},
    {VOLUMETRIC_RECTANGLE_INFORMATION,
     plain<SEIVolumetricRectangleInformation, &Reader::volumetricRectangleInformation>(), RESERVED},
    {ATLAS_INFORMATION, plain<SEIAtlasInformation, &Reader::atlasInformation>(), RESERVED},
    {VIEWPORT_CAMERA_PARAMETERS, plain<SEIViewportCameraParameters, &Reader::viewportCameraParameters>(), RESERVED},
    {VIEWPORT_POSITION, plain<SEIViewportPosition, &Reader::viewportPosition>(), RESERVED},
    {DECODED_ATLAS_INFORMATION_HASH, RESERVED,
     plain<SEIDecodedAtlasInformationHash, &Reader::decodedAtlasInformationHash>()},
    {ATTRIBUTE_TRANSFORMATION_PARAMS,
     plain<SEIAttributeTransformationParams, &Reader::attributeTransformationParams>(), RESERVED},
    {OCCUPANCY_SYNTHESIS, plain<SEIOccupancySynthesis, &Reader::occupancySynthesis>(), RESERVED},
    {GEOMETRY_SMOOTHING, plain<SEIGeometrySmoothing, &Reader::geometrySmoothing>(), RESERVED},
    {ATTRIBUTE_SMOOTHING, plain<SEIAttributeSmoothing, &Reader::attributeSmoothing>(), RESERVED},
    {RESERVED_SEI_MESSAGE, RESERVED, RESERVED},
};

// Types 0 to 19 give 20 rows and 64 to 68 give 5. This counts rows only and would not notice one
// type listed twice in place of another.
static_assert(std::size(SEI_PAYLOAD_TABLE) == 25, "one row per defined payload type");

// Takes the raw number, so a value that names no type simply matches no row. The row returned
// lives in the constant table and stays valid for the whole run.
const SeiPayloadRow* findRow(int32_t payloadType) {
  for (const auto& row : SEI_PAYLOAD_TABLE) {
    if (row.type == payloadType) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace

bool isDefinedSeiPayloadType(int32_t payloadType) { return findRow(payloadType) != nullptr; }

// For example, BUFFERING_PERIOD gives the SEIBufferingPeriod handler with NAL type 43, the
// reserved message handler with 44, and null with 42.
const SeiPayloadHandler* findSeiPayloadHandler(int32_t nalUnitType, int32_t payloadType) {
  const SeiPayloadRow* row = findRow(payloadType);
  if (row == nullptr) {
    return nullptr;
  }
  if (isPrefixSeiNalUnit(nalUnitType)) {
    return &row->prefix;
  }
  if (isSuffixSeiNalUnit(nalUnitType)) {
    return &row->suffix;
  }
  return nullptr;
}

}  // namespace pcc
