// The decoder's video stage: codec selection from the profile or the component
// codec mapping SEI, and the decoding of the occupancy, geometry and attribute
// sub-bitstreams into the context's videos.

#include "Bitstream/AtlasNalUnitType.h"
#include "Bitstream/PCCSeiReconstruction.h"
#include "Bitstream/PCCTrace.h"
#include "Decoder/PCCDecoder.h"

namespace pcc {

namespace {

// Entries of the codec table once a mapping SEI is seen: one per 8-bit codec id.
constexpr size_t CODEC_TABLE_SIZE = 256;

// Results of the video operations: the main occupancy and geometry videos, and
// the auxiliary geometry and attribute videos.
constexpr int32_t MAIN_VIDEO_FAILED = 4;
// Both codes are non-zero, so videoJobHook, which tests for 0, reports either as failure, while a
// direct caller of the decode methods can still tell them apart.
constexpr int32_t OTHER_VIDEO_FAILED = 1;

}  // namespace

// Copies the mapping into m_codec4ccTable, which getCodecId reads for CODEC_GROUP_MP4RA, so for
// that group this has to run before any video is decoded. Without the SEI the table stays as it
// was, and entries that a later SEI does not list keep their earlier strings.
void PCCDecoder::checkCodecMappingSEI(PCCDecodingContext& context, size_t layerIndex) {
  SEI* sei = context.findSei(NAL_PREFIX_ESEI, COMPONENT_CODEC_MAPPING, layerIndex);
  if (sei == nullptr) {
    return;
  }
  const auto& mapping = static_cast<const SEIComponentCodecMapping&>(*sei);
  // The table is only ever grown here. With 256 entries every 8-bit id is a valid index, so the
  // loop below needs no bounds check.
  if (m_codec4ccTable.size() < CODEC_TABLE_SIZE) {
    m_codec4ccTable.resize(CODEC_TABLE_SIZE);
  }
  for (uint32_t j = 0; j < mapping.getCodecMappingsCount(); ++j) {
    // The string is looked up by codec id, not by list position j: if entry 0 carries id 5, slot 5
    // is filled and slot 0 is left alone.
    const uint8_t id = mapping.getCodecId(j);
    m_codec4ccTable[id] = mapping.getCodec4cc(id);
    PCC_TRACE("checkCodecMappingSEI: codecId = %3d  fourCCCode = %s \n", id, m_codec4ccTable[id].c_str());
  }
}

// The profile's codec group decides first. For the groups with a fixed codec, codecId is only
// traced, so all videos get the same decoder; it selects a table entry only for CODEC_GROUP_MP4RA.
// The callers turn VIDEO_CODEC_UNSUPPORTED into a failure before any decoding starts.
int32_t PCCDecoder::getCodecId(const V3CParameterSet& vps, uint32_t codecId) const {
  const uint8_t group = vps.getProfileTierLevel().getProfileCodecGroupIdc();
  PCC_TRACE("video => profileCodecGroupIdc = %d codecCodecId = %d \n", group, static_cast<int>(codecId));
  switch (group) {
    case CODEC_GROUP_AVC_PROGRESSIVE_HIGH: return VIDEO_CODEC_AVC;
    case CODEC_GROUP_HEVC_MAIN10: return VIDEO_CODEC_HEVC_MAIN10;
    case CODEC_GROUP_HEVC444: return VIDEO_CODEC_HEVC444;
    case CODEC_GROUP_VVC_MAIN10: PCC_TRACE("ERROR: VVC bitstream not supported!\n"); return VIDEO_CODEC_UNSUPPORTED;
    case CODEC_GROUP_MP4RA: {
      // The size test must come first, because the table may not have been sized yet and codecId
      // is wider than 8 bits. With 256 entries and only id 2 mapped, codecId 300 fails the size
      // test, and codecId 3 is in range but has no string; both are unsupported.
      if (codecId >= m_codec4ccTable.size() || m_codec4ccTable[codecId].empty()) {
        PCC_TRACE(
            "ERROR: CODEC_GROUP_MP4RA but component codec mapping SEI not present or codec index = %u not set \n",
            codecId);
        return VIDEO_CODEC_UNSUPPORTED;
      }
      const std::string& strCodec4cc = m_codec4ccTable[codecId];
      PCC_TRACE("=> codecId = %u => codec4cc = %s ", codecId, strCodec4cc.c_str());
      if (strCodec4cc == "avc3") {
        return VIDEO_CODEC_AVC;
      }
      if (strCodec4cc == "hev1") {
        return VIDEO_CODEC_HEVC_MAIN10;
      }
      if (strCodec4cc == "vvi1") {
        PCC_TRACE("ERROR: VVC bitstream not supported!\n");
        return VIDEO_CODEC_UNSUPPORTED;
      }
      // The code is four characters long, so the trailing space is part of the match; a
      // three-character "av1" would end as unsupported.
      if (strCodec4cc == "av1 ") {
        return VIDEO_CODEC_AV1;
      }
      PCC_TRACE("ERROR: CODEC_GROUP_MP4RA but codec4cc \"%s\" not supported \n", strCodec4cc.c_str());
      return VIDEO_CODEC_UNSUPPORTED;
    }
    default: PCC_TRACE("ERROR: ProfileCodecGroupIdc = %d not supported \n", group); return VIDEO_CODEC_UNSUPPORTED;
  }
}

// Callers pass at most one non-null target among occupancy, geometry and attribute, and the
// built-in path chooses the output by which pointer is set, not by kind. kind only picks between
// the geometry and attribute decoders.
bool PCCDecoder::decodeVideo(int32_t kind, int32_t key, PCCVideoOccupancy* occupancy, PCCVideoGeometry* geometry,
                             PCCVideoAttribute* attribute, PCCDecodingContext& context, int32_t codecId,
                             uint8_t bitDepth, uint8_t msbAlignFlag) {
  // The store prints the message of a missing key (sizing the group has
  // already checked that none is).
  const VideoBitstream* bitstream = context.getVideoBitstream(key);
  if (bitstream == nullptr) {
    return false;
  }
  // An installed function replaces the built-in decoders completely: its result is returned as is,
  // with no fallback. It is also handed the target pointers before any null test, and it is not
  // given the expected picture sizes used below.
  if (m_videoDecodeFunction != nullptr) {
    const VideoDecodeCall call{kind, key, bitstream, codecId, bitDepth, msbAlignFlag, occupancy, geometry, attribute};
    return m_videoDecodeFunction(m_videoDecodeUser, call);
  }
  if (occupancy != nullptr) {
    return m_occupancyDecoder.decodeBitstream(*occupancy, *bitstream, codecId, bitDepth, msbAlignFlag,
                                              context.getOccupancyPictureSize());
  }
  // Every kind other than geometry lands on the attribute decoder here, which is why occupancy has
  // to return before this point.
  PCCVideoDecoder& decoder = kind == VIDEO_JOB_GEOMETRY ? m_geometryDecoder : m_attributeDecoder;
  // The auxiliary videos take the size of their pictures: the frame's or
  // the strips' layout.
  const ExpectedPictureSize* auxiliarySize =
      PCCDecodingContext::isAuxiliaryVideoKey(key) ? &context.getAuxiliaryPictureSize() : nullptr;
  if (geometry != nullptr) {
    return decoder.decodeBitstream(*geometry, *bitstream, codecId, bitDepth, msbAlignFlag, auxiliarySize);
  }
  // When the caller's video lookup gave null, all three targets are null and the result is false
  // rather than a dereference.
  return attribute != nullptr &&
         decoder.decodeBitstream(*attribute, *bitstream, codecId, bitDepth, msbAlignFlag, auxiliarySize);
}

int32_t PCCDecoder::decodeOccupancyVideo(PCCDecodingContext& context) {
  const V3CParameterSet* vps = context.getActiveVps();
  if (vps == nullptr) {
    return MAIN_VIDEO_FAILED;
  }
  const OccupancyInformation& oi = vps->getOccupancyInformation();
  PCC_TRACE("[Video] Occupancy\n");
  const int32_t codecId = getCodecId(*vps, oi.getOccupancyCodecId());
  if (codecId == VIDEO_CODEC_UNSUPPORTED) {
    return MAIN_VIDEO_FAILED;
  }
  // The frame count has to be set before decodeVideo runs the occupancy decoder. It is the number
  // of atlas frame contexts, so those must already exist.
  m_occupancyDecoder.setNumFrames(static_cast<int>(context.getNumAtlasFrameContexts()));
  const bool ok = decodeVideo(VIDEO_JOB_OCCUPANCY, VIDEO_OCCUPANCY, &context.getOccupancyVideo(), nullptr, nullptr,
                              context, codecId, oi.getOccupancy2DBitDepth(), oi.getOccupancyMSBAlignFlag());
  return ok ? 0 : MAIN_VIDEO_FAILED;
}

// Decodes the main streams first, then the auxiliary video if the context has one. The first
// failure ends the method, and videos decoded before it stay in the context.
int32_t PCCDecoder::decodeGeometryVideo(PCCDecodingContext& context) {
  const V3CParameterSet* vps = context.getActiveVps();
  if (vps == nullptr) {
    return MAIN_VIDEO_FAILED;
  }
  const GeometryInformation& gi = vps->getGeometryInformation();
  const uint32_t mapCount = vps->getMapCount();
  const bool multipleStreams = vps->getMultipleMapStreamsPresentFlag() != 0;
  PCC_TRACE("[Video] Geometry (mapCount: %d, multipleMapStreamsFlag: %d)\n", static_cast<int>(mapCount),
            static_cast<int>(multipleStreams));
  const int32_t codecId = getCodecId(*vps, gi.getGeometryCodecId());
  if (codecId == VIDEO_CODEC_UNSUPPORTED) {
    return MAIN_VIDEO_FAILED;
  }
  const uint8_t bitDepth = gi.getGeometry2DBitDepth();
  const uint8_t msbAlign = gi.getGeometryMSBAlignFlag();
  // With separate streams and a mapCount of 2, the loop decodes m = 0 and m = 1. Without them it
  // runs once with m = 0, whatever mapCount is.
  const uint32_t streams = multipleStreams ? mapCount : 1;
  for (uint32_t m = 0; m < streams; ++m) {
    const int32_t key = PCCDecodingContext::getGeometryVideoKey(multipleStreams, m);
    if (!decodeVideo(VIDEO_JOB_GEOMETRY, key, nullptr, context.getGeometryVideo(m), nullptr, context, codecId,
                     bitDepth, msbAlign)) {
      return MAIN_VIDEO_FAILED;
    }
  }
  // The auxiliary video is one stream regardless of mapCount. It has its own codec id but shares
  // the bit depth and alignment flag of the main geometry.
  if (context.getAuxGeometryVideoFlag()) {
    PCC_TRACE("[Video] GeometryAux \n");
    const int32_t auxCodecId = getCodecId(*vps, gi.getAuxiliaryGeometryCodecId());
    if (auxCodecId == VIDEO_CODEC_UNSUPPORTED) {
      return OTHER_VIDEO_FAILED;
    }
    if (!decodeVideo(VIDEO_JOB_GEOMETRY, VIDEO_GEOMETRY_RAW, nullptr, &context.getAuxGeometryVideo(), nullptr,
                     context, auxCodecId, bitDepth, msbAlign)) {
      return OTHER_VIDEO_FAILED;
    }
  }
  return 0;
}

// Only attribute 0 colours points, so only its videos are decoded; the records
// of other attributes are never asked for.
int32_t PCCDecoder::decodeAttributeVideo(PCCDecodingContext& context) {
  const V3CParameterSet* vps = context.getActiveVps();
  if (vps == nullptr) {
    return OTHER_VIDEO_FAILED;
  }
  const AttributeInformation& ai = vps->getAttributeInformation();
  const uint32_t mapCount = vps->getMapCount();
  const bool multipleStreams = vps->getMultipleMapStreamsPresentFlag() != 0;
  PCC_TRACE("[Video] Attribute (count: %d, mapCount: %d, multipleMapStreamsFlag: %d)\n",
            static_cast<int>(ai.getAttributeCount()), static_cast<int>(mapCount), static_cast<int>(multipleStreams));
  // A stream without attributes is a success, and returning here keeps the getters below from
  // being asked for attribute 0 when there is none.
  if (ai.getAttributeCount() == 0) {
    return 0;
  }
  const uint32_t a = 0;
  const uint8_t bitDepth = ai.getAttribute2DBitDepth(a);
  // The type is read only by the trace calls, so it would count as unused wherever PCC_TRACE
  // expands to nothing.
  [[maybe_unused]] const uint8_t typeId = ai.getAttributeTypeId(a);
  // The count is coded minus one: 0 means one partition and 2 means three, so the loop below runs
  // at least once.
  const uint32_t partitions = uint32_t(ai.getAttributeDimensionPartitionsMinus1(a)) + 1;
  const uint8_t msbAlign = ai.getAttributeMSBAlignFlag(a);
  const int32_t codecId = getCodecId(*vps, ai.getAttributeCodecId(a));
  if (codecId == VIDEO_CODEC_UNSUPPORTED) {
    return OTHER_VIDEO_FAILED;
  }
  PCC_TRACE("CodecId attributeCodecId = %d \n", codecId);
  const uint32_t streams = multipleStreams ? mapCount : 1;
  // Each partition's map streams are decoded before its auxiliary video. Two partitions with two
  // streams and auxiliary video give six decodes: p0 m0, p0 m1, p0 auxiliary, then the same for
  // p1.
  for (uint32_t p = 0; p < partitions; ++p) {
    PCC_TRACE("AttrPartIdx = %d, AttrTypeID = %d, ", static_cast<int>(p), static_cast<int>(typeId));
    for (uint32_t m = 0; m < streams; ++m) {
      const int32_t key = PCCDecodingContext::getAttributeVideoKey(multipleStreams, p, m);
      if (multipleStreams) {
        PCC_TRACE("MapIdx = %d, AuxiliaryVideoFlag =  0\n", static_cast<int>(m));
      } else {
        PCC_TRACE("MapIdx = 0 (Single stream), AuxiliaryVideoFlag =  0\n");
      }
      if (!decodeVideo(VIDEO_JOB_ATTRIBUTE, key, nullptr, nullptr, context.getAttributeVideo(a, p, m), context,
                       codecId, bitDepth, msbAlign)) {
        return OTHER_VIDEO_FAILED;
      }
    }
    // This sits inside the partition loop, so an unsupported auxiliary codec is noticed only after
    // the main streams of partition 0 have been decoded.
    if (context.getAuxAttributeVideoFlag()) {
      PCC_TRACE("[Video] AttributeAux \n");
      const int32_t auxCodecId = getCodecId(*vps, ai.getAuxiliaryAttributeCodecId(a));
      if (auxCodecId == VIDEO_CODEC_UNSUPPORTED) {
        return OTHER_VIDEO_FAILED;
      }
      // The auxiliary keys must stay consecutive from VIDEO_ATTRIBUTE_RAW, since partition 1 uses
      // the value right after it.
      const int32_t key = VIDEO_ATTRIBUTE_RAW + static_cast<int32_t>(p);
      PCC_TRACE("AttrPartIdx = %d, AttrTypeID = %d, ", static_cast<int>(key), static_cast<int>(typeId));
      if (!decodeVideo(VIDEO_JOB_ATTRIBUTE, key, nullptr, nullptr, context.getAuxAttributeVideo(a, p), context,
                       auxCodecId, bitDepth, msbAlign)) {
        return OTHER_VIDEO_FAILED;
      }
    }
  }
  return 0;
}

// args.context is dereferenced without a test, so it must be set for each of the three known
// kinds.
int32_t PCCDecoder::decodeVideoJob(const VideoJobArgs& args) {
  switch (args.kind) {
    case VIDEO_JOB_ATTRIBUTE: return decodeAttributeVideo(*args.context);
    case VIDEO_JOB_GEOMETRY: return decodeGeometryVideo(*args.context);
    case VIDEO_JOB_OCCUPANCY: return decodeOccupancyVideo(*args.context);
    default: return DECODE_BAD_JOB;
  }
}

// Entry point for callers that hold only untyped pointers: decoder must point to a PCCDecoder and
// args to a VideoJobArgs. The result convention is reversed, so a decode result of 0 becomes 1,
// while 1 and 4 both become 0 and the distinction is lost.
int32_t videoJobHook(void* decoder, void* args) {
  // Catching everything keeps exceptions from reaching the caller, which sees them as an ordinary
  // failure.
  try {
    return static_cast<PCCDecoder*>(decoder)->decodeVideoJob(*static_cast<const VideoJobArgs*>(args)) == 0 ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // namespace pcc
