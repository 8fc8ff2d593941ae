#include "FuzzDecodeStreams.h"

#include <functional>
#include <utility>

#include "AtlasWriter.h"
#include "Bitstream/AtlasNalUnitType.h"
#include "Bitstream/PCCSei.h"
#include "HevcFixtureEncoder.h"
#include "SeiWriter.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {

namespace {

constexpr uint32_t UNIT_SIZE_PRECISION = 4;
constexpr int32_t LENGTH_PREFIX_FLAG = 0x200;

using Picture = std::vector<std::vector<uint16_t>>;
using Pictures = std::vector<Picture>;
using SampleOf = std::function<uint16_t(int plane, uint32_t x, uint32_t y)>;

// What a stream's videos and parameter sets hold; the atlas is written apart.
struct Scene {
  uint32_t width = 64;
  uint32_t height = 64;
  uint32_t frames = 2;
  uint32_t maps = 1;
  bool separateMaps = false;
  // Map 1 carries its depth as the difference to map 0 (separate maps only).
  bool deltaMap1 = false;
  uint32_t occupancyPrecision = 1;
  // Occupied samples take values 1 to occupancyLevels - 1 (EOM codes above 1).
  uint32_t occupancyLevels = 2;
  std::string attributeFormat = "gbrp";
  // Auxiliary geometry and attribute videos of this size.
  bool auxiliary = false;
  uint32_t auxiliaryWidth = 64;
  uint32_t auxiliaryHeight = 64;
  int32_t createFlags = 0;
  int32_t workers = 1;
};

int bitDepthOf(const std::string& format) { return format.find("10") != std::string::npos ? 10 : 8; }

Picture picture(const std::string& format, uint32_t width, uint32_t height, const SampleOf& sample) {
  const bool grey = format == "gray";
  const bool subsampled = format.rfind("yuv420p", 0) == 0;
  Picture planes(grey ? 1 : 3);
  for (size_t p = 0; p < planes.size(); ++p) {
    const uint32_t w = p > 0 && subsampled ? (width + 1) / 2 : width;
    const uint32_t h = p > 0 && subsampled ? (height + 1) / 2 : height;
    planes[p].resize(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        planes[p][size_t(y) * w + x] = sample(int(p), x, y);
      }
    }
  }
  return planes;
}

// Smooth pictures: lossless coding keeps the streams small.
uint16_t depthSample(uint32_t frame, uint32_t map, uint32_t x, uint32_t y) {
  const uint32_t d0 = 20 + (x + 2 * y) / 3 + frame;
  return static_cast<uint16_t>(map == 0 ? d0 : d0 + 1 + (x / 8 + y / 8) % 3);
}

uint16_t attributeSample(uint32_t frame, uint32_t map, int plane, uint32_t x, uint32_t y, int bitDepth) {
  const uint32_t value = (20 + x + y + uint32_t(plane) * 40 + frame * 4 + map * 10) % 256;
  return static_cast<uint16_t>(bitDepth > 8 ? value * 4 : value);
}

// The byte stream without its prefix SEI NAL units: libx265 writes its
// version and options into one, some two thousand bytes the decode never reads.
std::vector<uint8_t> withoutPrefixSei(const std::vector<uint8_t>& annexB) {
  constexpr uint32_t HEVC_PREFIX_SEI = 39;
  std::vector<size_t> starts;  // of each start code
  for (size_t i = 0; i + 2 < annexB.size(); ++i) {
    if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
      starts.push_back(i);
      i += 2;
    }
  }
  std::vector<uint8_t> out;
  for (size_t n = 0; n < starts.size(); ++n) {
    const size_t end = n + 1 < starts.size() ? starts[n + 1] : annexB.size();
    const size_t header = starts[n] + 3;
    if (header < end && ((annexB[header] >> 1) & 63u) == HEVC_PREFIX_SEI) {
      continue;
    }
    out.insert(out.end(), annexB.begin() + static_cast<std::ptrdiff_t>(starts[n]),
               annexB.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// Encodes the pictures; false, with the error, when libx265 fails.
bool encode(const std::string& format, uint32_t width, uint32_t height, Pictures pictures, bool prefixed,
            std::vector<uint8_t>& out, std::string& error) {
  const HevcFixture fixture = encodeHevcPictures(format, int(width), int(height), std::move(pictures));
  if (fixture.bitstream.empty()) {
    error = fixture.error;
    return false;
  }
  const std::vector<uint8_t> bitstream = withoutPrefixSei(fixture.bitstream);
  out = prefixed ? toLengthPrefixed(bitstream) : bitstream;
  return true;
}

VpsFields vpsOf(const Scene& s) {
  VpsFields vps;
  vps.frameWidth = s.width;
  vps.frameHeight = s.height;
  vps.mapCount = static_cast<uint8_t>(s.maps);
  vps.multipleMapStreamsPresentFlag = s.separateMaps ? 1 : 0;
  vps.mapAbsoluteCodingEnabledFlag = {1, uint8_t(s.deltaMap1 ? 0 : 1)};
  vps.auxiliaryVideoPresentFlag = s.auxiliary ? 1 : 0;
  vps.occupancy.bitDepth = 8;
  vps.geometry.bitDepth2D = 8;
  vps.geometry.bitDepth3D = 10;
  vps.attributes[0].bitDepth = static_cast<uint8_t>(bitDepthOf(s.attributeFormat));
  return vps;
}

// The ASPS every scene starts from: the frame size, 16-sample blocks, 8-bit
// frame order counts, every orientation and projection.
AtlasSequenceParameterSetRbsp aspsOf(const Scene& s) {
  AtlasSequenceParameterSetRbsp asps = makeAsps(static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height));
  asps.setLog2MaxAtlasFrameOrderCntLsb(8);
  asps.setUseEightOrientationsFlag(1);
  asps.setExtendedProjectionEnabledFlag(1);
  asps.setMaxNumberProjections(18);
  asps.setMapCount(static_cast<uint8_t>(s.maps));
  return asps;
}

FuzzDecodeStream build(const Scene& s, const AtlasSubBitstream& atlas) {
  FuzzDecodeStream out;
  out.createFlags = s.createFlags;
  out.workers = s.workers;
  out.frames = s.frames;
  const uint32_t ow = s.width / s.occupancyPrecision;
  const uint32_t oh = s.height / s.occupancyPrecision;
  const int attributeDepth = bitDepthOf(s.attributeFormat);
  const uint32_t streams = s.separateMaps ? s.maps : 1;
  Pictures occupancy;
  std::vector<Pictures> geometry(streams);
  std::vector<Pictures> attribute(streams);
  Pictures auxGeometry;
  Pictures auxAttribute;
  for (uint32_t f = 0; f < s.frames; ++f) {
    occupancy.push_back(picture("gray", ow, oh, [&](int, uint32_t x, uint32_t y) -> uint16_t {
      // A few holes, in a different place each frame.
      if (x % 8 == (3 + f) % 8 && y % 4 == 1) {
        return 0;
      }
      return static_cast<uint16_t>(1 + (x / 4 + y / 4) % (s.occupancyLevels - 1));
    }));
    for (uint32_t m = 0; m < s.maps; ++m) {
      const uint32_t stream = s.separateMaps ? m : 0;
      geometry[stream].push_back(picture("gray", s.width, s.height, [&](int, uint32_t x, uint32_t y) -> uint16_t {
        if (m == 1 && s.deltaMap1) {
          return static_cast<uint16_t>(1 + (x / 8 + y / 8) % 3);
        }
        return depthSample(f, m, x, y);
      }));
      attribute[stream].push_back(picture(s.attributeFormat, s.width, s.height, [&](int p, uint32_t x, uint32_t y) {
        return attributeSample(f, m, p, x, y, attributeDepth);
      }));
    }
    if (s.auxiliary) {
      auxGeometry.push_back(picture("gray", s.auxiliaryWidth, s.auxiliaryHeight, [&](int, uint32_t x, uint32_t y) {
        return static_cast<uint16_t>((x + y + f) % 64);
      }));
      auxAttribute.push_back(picture(s.attributeFormat, s.auxiliaryWidth, s.auxiliaryHeight,
                                     [&](int p, uint32_t x, uint32_t y) {
                                       return attributeSample(f, 0, p, y, x, attributeDepth);
                                     }));
    }
  }
  const bool prefixed = (s.createFlags & LENGTH_PREFIX_FLAG) != 0;
  std::vector<uint8_t> occupancyVideo;
  std::vector<std::vector<uint8_t>> geometryVideos(streams);
  std::vector<std::vector<uint8_t>> attributeVideos(streams);
  std::vector<uint8_t> auxGeometryVideo;
  std::vector<uint8_t> auxAttributeVideo;
  bool ok = encode("gray", ow, oh, occupancy, prefixed, occupancyVideo, out.error);
  for (uint32_t m = 0; ok && m < streams; ++m) {
    ok = encode("gray", s.width, s.height, geometry[m], prefixed, geometryVideos[m], out.error) &&
         encode(s.attributeFormat, s.width, s.height, attribute[m], prefixed, attributeVideos[m], out.error);
  }
  if (ok && s.auxiliary) {
    ok = encode("gray", s.auxiliaryWidth, s.auxiliaryHeight, auxGeometry, prefixed, auxGeometryVideo, out.error) &&
         encode(s.attributeFormat, s.auxiliaryWidth, s.auxiliaryHeight, auxAttribute, prefixed, auxAttributeVideo,
                out.error);
  }
  if (!ok) {
    return out;
  }
  V3CStreamBuilder builder(UNIT_SIZE_PRECISION);
  builder.vps(vpsOf(s)).atlas(atlas).occupancy(occupancyVideo);
  for (uint32_t m = 0; m < streams; ++m) {
    builder.geometry(geometryVideos[m], static_cast<uint8_t>(m));
  }
  if (s.auxiliary) {
    builder.geometry(auxGeometryVideo, 0, 1);
  }
  for (uint32_t m = 0; m < streams; ++m) {
    builder.attribute(attributeVideos[m], 0, static_cast<uint8_t>(m));
  }
  if (s.auxiliary) {
    builder.attribute(auxAttributeVideo, 0, 0, 1);
  }
  out.sampleStream.push_back(static_cast<uint8_t>((UNIT_SIZE_PRECISION - 1) << 5));
  out.sampleStream.insert(out.sampleStream.end(), builder.bytes().begin(), builder.bytes().end());
  return out;
}

std::vector<uint8_t> postProcessingSei(bool occupancySynthesis, bool geometrySmoothing) {
  std::vector<uint8_t> nal;
  // One SEI NAL unit may carry several messages: each message's bytes up to
  // its trailing bits, then one trailing byte.
  auto append = [&nal](uint64_t type, const BitWriter& payload) {
    std::vector<uint8_t> message = seiMessage(type, payload);
    message.pop_back();
    nal.insert(nal.end(), message.begin(), message.end());
  };
  if (occupancySynthesis) {
    append(OCCUPANCY_SYNTHESIS,
           occupancySynthesisPayload({.instances = {{.index = 0, .methodType = 1, .log2ThresholdMinus1 = 1,
                                                     .passesCountMinus1 = 1, .filterSizeMinus1 = 1}}}));
  }
  if (geometrySmoothing) {
    append(GEOMETRY_SMOOTHING, geometrySmoothingPayload({.instances = {{.index = 0, .methodType = 1,
                                                                        .filterEomPoints = true,
                                                                        .gridSizeMinus2 = 2, .threshold = 4}}}));
  }
  append(ATTRIBUTE_SMOOTHING,
         attributeSmoothingPayload({.attributes = {{.index = 0,
                                                    .instances = {{.index = 0, .methodType = 1,
                                                                   .gridSizeMinus2 = 2, .threshold = 8,
                                                                   .thresholdVariation = 2,
                                                                   .thresholdDifference = 4}}}}}));
  nal.push_back(0x80);
  return nal;
}

// Eight orientations, the six axis-aligned views and the 45-degree views, one
// LoD patch; occupancy synthesis and attribute smoothing; Y'CbCr 4:2:0.
FuzzDecodeStream intraViews() {
  Scene s{.frames = 8, .occupancyPrecision = 2,
          .attributeFormat = "yuv420p", .workers = 3};
  AtlasWriter writer;
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(aspsOf(s))).nal(NAL_AFPS, writer.afps(AfpsDesc{.lodModeEnabled = true}));
  for (uint32_t f = 0; f < s.frames; ++f) {
    TileLayerDesc layer{.type = I_TILE, .afocLsb = static_cast<uint16_t>(f)};
    for (uint16_t i = 0; i < 12; ++i) {
      layer.patches.push_back(IntraPatch{.posX = static_cast<uint16_t>(i % 4),
                                         .posY = static_cast<uint16_t>(i / 4),
                                         .offsetU = 10u * i,
                                         .offsetV = 5u * i,
                                         .offsetD = 20u * i,
                                         .projectionId = static_cast<uint8_t>(i < 6 ? i : 6 + (i - 6) * 2),
                                         .orientationIndex = static_cast<uint8_t>(i % 8)});
    }
    layer.patches.push_back(IntraPatch{.posX = 0, .posY = 3, .sizeXMinus1 = 1, .offsetD = 50, .lodEnabled = 1,
                                       .lodScaleXMinus1 = 1, .lodScaleYIdc = 1});
    atlas.nal(NAL_PREFIX_ESEI, postProcessingSei(true, false));
    atlas.nal(NAL_IDR_N_LP, writer.tileLayer(layer, NAL_IDR_N_LP));
  }
  return build(s, atlas);
}

// Intra, predicted and skip tiles with inter, merge and skip patches over two
// maps in one stream; geometry smoothing with recolouring, attribute smoothing.
FuzzDecodeStream predictedTiles() {
  Scene s{.frames = 4, .maps = 2, .workers = 2};
  AtlasWriter writer;
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(aspsOf(s))).nal(NAL_AFPS, writer.afps(AfpsDesc{}));
  TileLayerDesc intra{.type = I_TILE, .afocLsb = 0};
  for (uint16_t i = 0; i < 4; ++i) {
    intra.patches.push_back(IntraPatch{.posX = static_cast<uint16_t>(2 * (i % 2)),
                                       .posY = static_cast<uint16_t>(2 * (i / 2)),
                                       .sizeXMinus1 = 1,
                                       .sizeYMinus1 = 1,
                                       .offsetU = 8u * i,
                                       .offsetV = 4u * i,
                                       .offsetD = 30u * i,
                                       .projectionId = static_cast<uint8_t>(i)});
  }
  TileLayerDesc predicted{.type = P_TILE,
                          .afocLsb = 1,
                          .refList = {RefEntry{}},
                          .patches = {InterPatch{.refPatch = 0, .offsetU = 2, .offsetV = 1, .offsetD = 3},
                                      MergePatch{.override3d = true, .offsetU = 1, .offsetD = -2}, SkipPatch{},
                                      MergePatch{}}};
  TileLayerDesc skip{.type = SKIP_TILE, .afocLsb = 2, .refList = {RefEntry{}}};
  TileLayerDesc skips{.type = P_TILE,
                      .afocLsb = 3,
                      .refList = {RefEntry{.deltaAfocSt = 3}},
                      .patches = {SkipPatch{}, SkipPatch{}, InterPatch{.refPatch = 3, .offsetD = 1},
                                  IntraPatch{.posX = 2, .posY = 2, .projectionId = 5}}};
  const std::vector<uint8_t> sei = postProcessingSei(false, true);
  atlas.nal(NAL_PREFIX_ESEI, sei).nal(NAL_IDR_N_LP, writer.tileLayer(intra, NAL_IDR_N_LP));
  atlas.nal(NAL_PREFIX_ESEI, sei).nal(NAL_TRAIL_R, writer.tileLayer(predicted, NAL_TRAIL_R));
  atlas.nal(NAL_PREFIX_ESEI, sei).nal(NAL_TRAIL_R, writer.tileLayer(skip, NAL_TRAIL_R));
  atlas.nal(NAL_PREFIX_ESEI, sei).nal(NAL_TRAIL_R, writer.tileLayer(skips, NAL_TRAIL_R));
  return build(s, atlas);
}

PlrDesc blockModes(uint16_t countX, uint16_t countY) {
  PlrDesc desc{.countX = countX, .countY = countY, .level = 0};
  for (uint32_t j = 0; j < uint32_t(countX) * countY; ++j) {
    desc.blockModesMinus1.push_back(j % 3 == 2 ? std::nullopt : std::optional<uint8_t>(j % 2));
  }
  return desc;
}

// PLR at patch and block level, in intra and predicted patches; 10-bit Y'CbCr.
FuzzDecodeStream plr() {
  Scene s{.frames = 2, .attributeFormat = "yuv420p10le", .workers = 4};
  AtlasWriter writer;
  AtlasSequenceParameterSetRbsp asps = aspsOf(s);
  asps.setPlrEnabledFlag(1);
  setPlrMap(asps, 0, {PLRMode(1, 0, 1, 1), PLRMode(0, 1, 2, 0)}, 2);
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps)).nal(NAL_AFPS, writer.afps(AfpsDesc{}));
  TileLayerDesc intra{.type = I_TILE,
                      .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 1, .offsetD = 10, .plr = blockModes(2, 2)},
                                  IntraPatch{.posX = 2, .sizeXMinus1 = 1, .offsetU = 4, .projectionId = 1,
                                             .plr = {.presentFlag = 1, .modeMinus1 = 1}},
                                  IntraPatch{.posX = 2, .posY = 2, .projectionId = 2, .plr = {.presentFlag = 0}}}};
  TileLayerDesc predicted{.type = P_TILE,
                          .afocLsb = 1,
                          .refList = {RefEntry{}},
                          .patches = {InterPatch{.refPatch = 0, .plr = blockModes(2, 2)},
                                      MergePatch{.override2d = true, .plr = {.countX = 2, .countY = 1,
                                                                             .presentFlag = 1}},
                                      SkipPatch{}}};
  atlas.nal(NAL_IDR_N_LP, writer.tileLayer(intra, NAL_IDR_N_LP)).nal(NAL_TRAIL_R, writer.tileLayer(predicted, NAL_TRAIL_R));
  return build(s, atlas);
}

// Raw and EOM patches in the main videos, with EOM codes in the occupancy.
FuzzDecodeStream rawAndEom() {
  Scene s{.frames = 2, .occupancyLevels = 4, .workers = 1};
  AtlasWriter writer;
  AtlasSequenceParameterSetRbsp asps = aspsOf(s);
  asps.setRawPatchEnabledFlag(1);
  asps.setEomPatchEnabledFlag(1);
  asps.setEomFixBitCount(2);
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps)).nal(NAL_AFPS, writer.afps(AfpsDesc{}));
  for (uint32_t f = 0; f < s.frames; ++f) {
    TileLayerDesc layer{.type = I_TILE,
                        .afocLsb = static_cast<uint16_t>(f),
                        .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 1, .offsetD = 10},
                                    IntraPatch{.posX = 2, .sizeYMinus1 = 1, .offsetU = 30, .projectionId = 1},
                                    RawPatch{.posX = 3, .sizeYMinus1 = 1, .offsetU = 1, .offsetV = 2, .offsetD = 3,
                                             .pointsMinus1 = 40},
                                    EomPatch{.posX = 0, .posY = 2, .sizeX = 2, .sizeY = 1,
                                             .entries = {{0, 12}, {1, 5}}}}};
    atlas.nal(NAL_IDR_N_LP, writer.tileLayer(layer, NAL_IDR_N_LP));
  }
  return build(s, atlas);
}

// Raw and EOM patches in the auxiliary geometry and attribute videos.
FuzzDecodeStream auxiliaryVideo() {
  Scene s{.frames = 2, .occupancyLevels = 4, .auxiliary = true,
          .createFlags = 0x1, .workers = 3};
  AtlasWriter writer;
  AtlasSequenceParameterSetRbsp asps = aspsOf(s);
  asps.setRawPatchEnabledFlag(1);
  asps.setEomPatchEnabledFlag(1);
  asps.setEomFixBitCount(2);
  asps.setAuxiliaryVideoEnabledFlag(1);
  AfpsDesc afps;
  afps.tiles.auxiliaryVideoTileRowWidth = 1;
  afps.tiles.auxiliaryVideoTileRowHeights = {1};
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps)).nal(NAL_AFPS, writer.afps(afps));
  for (uint32_t f = 0; f < s.frames; ++f) {
    TileLayerDesc layer{.type = I_TILE,
                        .afocLsb = static_cast<uint16_t>(f),
                        .patches = {IntraPatch{.sizeXMinus1 = 2, .sizeYMinus1 = 2, .offsetD = 40},
                                    RawPatch{.inAuxiliaryVideo = 1, .sizeXMinus1 = 1, .offsetU = 1,
                                             .pointsMinus1 = 60},
                                    EomPatch{.inAuxiliaryVideo = 1, .sizeX = 1, .sizeY = 1, .entries = {{0, 20}}}}};
    atlas.nal(NAL_IDR_N_LP, writer.tileLayer(layer, NAL_IDR_N_LP));
  }
  return build(s, atlas);
}

// Two tiles side by side with signalled ids, intra and predicted tile layers.
FuzzDecodeStream twoTiles() {
  Scene s{.width = 128, .frames = 2, .createFlags = 0x2, .workers = 2};
  AtlasWriter writer;
  AfpsDesc afps;
  afps.tiles.singleTile = false;
  afps.tiles.columnWidth64 = 1;
  afps.tiles.rowHeight64 = 1;
  afps.tiles.signalledTileIdLength = 2;
  afps.tiles.tileIds = {2, 1};
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(aspsOf(s))).nal(NAL_AFPS, writer.afps(afps));
  const TileLayerDesc intra0{.type = I_TILE, .id = 2,
                             .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 1, .offsetD = 10},
                                         IntraPatch{.posX = 2, .posY = 2, .sizeXMinus1 = 1, .projectionId = 4}}};
  const TileLayerDesc intra1{.type = I_TILE, .id = 1,
                             .patches = {IntraPatch{.posX = 1, .posY = 1, .sizeXMinus1 = 2, .sizeYMinus1 = 2,
                                                    .offsetU = 64, .projectionId = 2, .orientationIndex = 3}}};
  const TileLayerDesc predicted0{.type = P_TILE, .id = 2, .afocLsb = 1, .refList = {RefEntry{}},
                                 .patches = {SkipPatch{}, InterPatch{.refPatch = 1, .offsetU = 2}}};
  const TileLayerDesc intra1Again{.type = I_TILE, .id = 1, .afocLsb = 1,
                                  .patches = {IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 3, .offsetD = 5}}};
  atlas.nal(NAL_IDR_N_LP, writer.tileLayer(intra0, NAL_IDR_N_LP))
      .nal(NAL_IDR_N_LP, writer.tileLayer(intra1, NAL_IDR_N_LP))
      .nal(NAL_TRAIL_R, writer.tileLayer(predicted0, NAL_TRAIL_R))
      .nal(NAL_TRAIL_R, writer.tileLayer(intra1Again, NAL_TRAIL_R));
  return build(s, atlas);
}

// Two maps in separate streams, map 1 coded as the difference to map 0,
// 10-bit R'G'B' attributes, videos with NAL length prefixes.
FuzzDecodeStream separateMaps() {
  Scene s{.frames = 2, .maps = 2, .separateMaps = true,
          .deltaMap1 = true, .occupancyPrecision = 4, .attributeFormat = "gbrp10le",
          .createFlags = LENGTH_PREFIX_FLAG | 0x8, .workers = 4};
  AtlasWriter writer;
  AtlasSequenceParameterSetRbsp asps = aspsOf(s);
  asps.setExtensionPresentFlag(1);
  asps.setVpccExtensionPresentFlag(1);
  asps.getAspsVpccExtension().setRemoveDuplicatePointEnabledFlag(1);
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps)).nal(NAL_AFPS, writer.afps(AfpsDesc{}));
  for (uint32_t f = 0; f < s.frames; ++f) {
    TileLayerDesc layer{.type = I_TILE,
                        .afocLsb = static_cast<uint16_t>(f),
                        .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 3, .offsetD = 100, .projectionId = 7,
                                               .orientationIndex = 2},
                                    IntraPatch{.posX = 2, .sizeXMinus1 = 1, .sizeYMinus1 = 3, .offsetU = 20,
                                               .projectionId = 3, .orientationIndex = 5}}};
    atlas.nal(NAL_PREFIX_ESEI, postProcessingSei(false, true));
    atlas.nal(NAL_IDR_N_LP, writer.tileLayer(layer, NAL_IDR_N_LP));
  }
  return build(s, atlas);
}

struct NamedStream {
  const char* name;
  FuzzDecodeStream (*make)();
};

const NamedStream STREAMS[] = {
    {"intra-views-occupancy-synthesis", intraViews},
    {"inter-merge-skip-geometry-smoothing", predictedTiles},
    {"plr-patch-and-block-level", plr},
    {"raw-eom-main-video", rawAndEom},
    {"raw-eom-auxiliary-video", auxiliaryVideo},
    {"two-tiles", twoTiles},
    {"separate-maps-ten-bit-length-prefixed", separateMaps},
};

}  // namespace

std::vector<std::string> fuzzDecodeStreamNames() {
  std::vector<std::string> names;
  for (const NamedStream& stream : STREAMS) {
    names.push_back(stream.name);
  }
  return names;
}

FuzzDecodeStream fuzzDecodeStream(const std::string& name) {
  for (const NamedStream& stream : STREAMS) {
    if (name == stream.name) {
      FuzzDecodeStream built = stream.make();
      built.name = name;
      return built;
    }
  }
  FuzzDecodeStream none;
  none.name = name;
  none.error = "no stream named " + name;
  return none;
}

FuzzDecodeBuffer decodeBufferOf(const std::vector<uint8_t>& sampleStream) {
  FuzzDecodeBuffer buffer;
  if (sampleStream.empty()) {
    return buffer;
  }
  buffer.precision = (sampleStream[0] >> 5) + 1u;
  buffer.units.assign(sampleStream.begin() + 1, sampleStream.end());
  size_t position = 0;
  while (buffer.units.size() - position >= buffer.precision) {
    uint64_t size = 0;
    for (uint32_t i = 0; i < buffer.precision; ++i) {
      size = (size << 8) | buffer.units[position + i];
    }
    position += buffer.precision;
    if (size == 0 || size > buffer.units.size() - position) {
      break;
    }
    position += size;
    ++buffer.unitCount;
  }
  return buffer;
}

}  // namespace pcc::test
