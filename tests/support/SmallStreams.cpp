/*
 * Builds small V3C streams in memory and hands them to the bounded test decode. A test derives a
 * parameter set and an atlas from its descriptions and passes both with its pictures to
 * smallStreamOf, which encodes the videos one after another and appends them to a builder. Tile
 * layers are coded against the parameter sets, so the SmallAtlas constructor writes those first.
 * An encoder failure travels in SmallStream::error until decodeWithinInputLimits reports it.
 */
#include "SmallStreams.h"

#include <gtest/gtest.h>

#include "AvcFixtureEncoder.h"
#include "Bitstream/AtlasNalUnitType.h"

namespace pcc::test {

VpsFields vpsOf(const FrameVideosDesc& desc) {
  VpsFields vps;
  vps.frameWidth = desc.width;
  vps.frameHeight = desc.height;
  vps.mapCount = static_cast<uint8_t>(desc.maps);
  vps.multipleMapStreamsPresentFlag = desc.separateMaps ? 1 : 0;
  // Map 0 is absolute in both cases; with deltaMap1 the flags become {1, 0}, so map 1 counts as a
  // difference to map 0.
  vps.mapAbsoluteCodingEnabledFlag = {1, uint8_t(desc.deltaMap1 ? 0 : 1)};
  vps.auxiliaryVideoPresentFlag = desc.auxiliary ? 1 : 0;
  vps.occupancy.bitDepth = 8;
  vps.geometry.bitDepth2D = 8;
  vps.geometry.bitDepth3D = 10;
  // Depth 0 stands for no attribute, so the default entries have to go; otherwise the first
  // default entry is kept and its depth replaced.
  if (desc.attributeBitDepth == 0) {
    vps.attributes.clear();
  } else {
    vps.attributes[0].bitDepth = desc.attributeBitDepth;
  }
  return vps;
}

AtlasSequenceParameterSetRbsp makeEveryViewAsps(uint16_t frameWidth, uint16_t frameHeight, uint8_t maps) {
  AtlasSequenceParameterSetRbsp asps = makeAsps(frameWidth, frameHeight);
  asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  asps.setUseEightOrientationsFlag(1);
  asps.setExtendedProjectionEnabledFlag(1);
  asps.setMaxNumberProjections(18);
  asps.setMapCount(maps);
  return asps;
}

SmallAtlas::SmallAtlas(const AtlasSequenceParameterSetRbsp& asps, const AfpsDesc& afps, uint32_t nalSizePrecision)
    : m_atlas(nalSizePrecision) {
  // C++17 evaluates the first nal call before the arguments of the second, so the writer takes the
  // ASPS before the AFPS.
  m_atlas.nal(NAL_ASPS, m_writer.asps(asps)).nal(NAL_AFPS, m_writer.afps(afps));
}

SmallAtlas& SmallAtlas::essentialSei(const std::vector<uint8_t>& payload) {
  m_atlas.nal(NAL_PREFIX_ESEI, payload);
  return *this;
}

SmallAtlas& SmallAtlas::tileLayer(const TileLayerDesc& layer, uint8_t nalUnitType) {
  // The type goes to the writer as well as to the NAL unit, so the layer is coded for the unit
  // type that carries it.
  m_atlas.nal(nalUnitType, m_writer.tileLayer(layer, nalUnitType));
  return *this;
}

AtlasSubBitstream layeredAtlas(const AtlasSequenceParameterSetRbsp& asps, const AfpsDesc& afps,
                               const std::vector<TileLayerDesc>& layers, const std::vector<uint16_t>& afocLsbs,
                               uint32_t nalSizePrecision) {
  SmallAtlas atlas(asps, afps, nalSizePrecision);
  for (size_t i = 0; i < layers.size(); ++i) {
    TileLayerDesc layer = layers[i];
    // With three layers and afocLsbs {0, 4} the counts are 0, 4 and 2.
    layer.afocLsb = i < afocLsbs.size() ? afocLsbs[i] : static_cast<uint16_t>(i);
    atlas.tileLayer(layer, (i == 0 && layer.type == I_TILE) ? NAL_IDR_N_LP : NAL_TRAIL_R);
  }
  return atlas.bits();
}

AtlasSubBitstream intraAtlas(const AtlasSequenceParameterSetRbsp& asps, const AfpsDesc& afps, uint32_t frames,
                             const TileLayerDesc& layer, const std::vector<std::vector<uint8_t>>& essentialSeis,
                             uint32_t nalSizePrecision) {
  SmallAtlas atlas(asps, afps, nalSizePrecision);
  TileLayerDesc frameLayer = layer;
  for (uint32_t f = 0; f < frames; ++f) {
    for (const std::vector<uint8_t>& sei : essentialSeis) {
      atlas.essentialSei(sei);
    }
    frameLayer.afocLsb = static_cast<uint16_t>(f);
    // The unit type is IDR whatever the layer's own type, so the caller has to pass an intra
    // layer.
    atlas.tileLayer(frameLayer, NAL_IDR_N_LP);
  }
  return atlas.bits();
}

DecodeRequest SmallStream::request() const {
  DecodeRequest request;
  request.stream = units;
  request.unitSizePrecision = static_cast<uint16_t>(unitSizePrecision);
  request.unitCount = static_cast<uint16_t>(unitCount);
  return request;
}

std::vector<uint8_t> SmallStream::sampleStream() const {
  // A precision of 4 gives (4 - 1) << 5 = 0x60.
  std::vector<uint8_t> bytes{static_cast<uint8_t>((unitSizePrecision - 1) << 5)};
  bytes.insert(bytes.end(), units.begin(), units.end());
  return bytes;
}

SmallStream smallStreamOf(const V3CStreamBuilder& builder) {
  SmallStream stream;
  stream.units = builder.bytes();
  stream.unitSizePrecision = builder.getPrecision();
  stream.unitCount = builder.getUnitCount();
  return stream;
}

namespace {

// The video coded losslessly as its unit carries it; false, with the error,
// when the encoder cannot code it.
bool encode(const VideoPictures& video, const VideoCoding& coding, std::vector<uint8_t>& out, std::string& error) {
  const HevcFixture fixture =
      coding.avc ? encodeAvcPictures(video.pixelFormat, int(video.width), int(video.height), video.pictures)
                 : encodeHevcPictures(video.pixelFormat, int(video.width), int(video.height), video.pictures);
  // An empty bitstream is the sign of failure; out then keeps its former content.
  if (fixture.bitstream.empty()) {
    error = fixture.error;
    return false;
  }
  // The SEI is removed while the bytes still have the encoder's layout, before the length prefixes
  // go in.
  out = coding.withoutPrefixSei ? withoutPrefixSei(fixture.bitstream) : fixture.bitstream;
  if (coding.lengthPrefixed) {
    out = toLengthPrefixed(out);
  }
  return true;
}

}  // namespace

SmallStream smallStreamOf(const VpsFields& vps, const AtlasSubBitstream& atlas, const std::vector<VideoUnit>& videos,
                          const VideoCoding& coding) {
  SmallStream stream;
  V3CStreamBuilder builder(4);
  builder.vps(vps).atlas(atlas);
  std::vector<uint8_t> bytes;
  for (const VideoUnit& unit : videos) {
    if (!encode(unit.video, coding, bytes, stream.error)) {
      // What the builder holds so far is dropped: the result has the error and no units.
      return stream;
    }
    const uint8_t auxiliary = unit.auxiliary ? 1 : 0;
    switch (unit.type) {
      case VideoUnit::OCCUPANCY:
        builder.occupancy(bytes);
        break;
      case VideoUnit::GEOMETRY:
        builder.geometry(bytes, unit.map, auxiliary);
        break;
      case VideoUnit::ATTRIBUTE:
        builder.attribute(bytes, 0, unit.map, auxiliary, unit.attributeIndex);
        break;
    }
  }
  return smallStreamOf(builder);
}

DecodeOutcome decodeWithinInputLimits(const SmallStream& stream) {
  // ADD_FAILURE marks the test as failed without leaving it, so the caller goes on with a default
  // outcome.
  if (!stream.error.empty()) {
    ADD_FAILURE() << stream.error;
    return DecodeOutcome{};
  }
  return decodeWithinInputLimits(stream.request());
}

}  // namespace pcc::test
