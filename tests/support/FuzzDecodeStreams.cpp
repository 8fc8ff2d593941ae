/*
 * Builds small synthetic streams by name, each covering a different set of decoding features. A
 * builder fills a scene with sizes, maps, formats and flags, writes an atlas to match and hands
 * both to build, which paints the pictures, derives the video parameter set from the same scene
 * and joins everything into a sample stream. Scene and atlas have to agree on size, map count,
 * frame count and occupancy codes, since they are written apart. The table at the end ties names
 * to builders, and failures are reported in the error field.
 */
#include "FuzzDecodeStreams.h"

#include "Bitstream/AtlasNalUnitType.h"
#include "Bitstream/PCCSei.h"
#include "SeiWriter.h"
#include "SmallStreams.h"

namespace pcc::test {

namespace {

constexpr int32_t LENGTH_PREFIX_FLAG = 0x200;

// What a stream's videos and parameter sets hold; the atlas is written apart.
struct Scene {
  uint32_t width = 64;
  uint32_t height = 64;
  uint32_t frames = 2;
  uint32_t maps = 1;
  bool separateMaps = false;
  // Map 1 carries its depth as the difference to map 0 (separate maps only).
  bool deltaMap1 = false;
  // Divides the picture size to give the occupancy video's size, so it has to divide width and
  // height evenly: 64 with precision 2 gives 32.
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

// Goes by the digits 10 in the format's name: yuv420p10le and gbrp10le give 10, names without them
// 8.
int bitDepthOf(const std::string& format) { return format.find("10") != std::string::npos ? 10 : 8; }

// Smooth pictures: lossless coding keeps the streams small.
uint16_t depthSample(uint32_t frame, uint32_t map, uint32_t x, uint32_t y) {
  const uint32_t d0 = 20 + (x + 2 * y) / 3 + frame;
  // Map 1 lies 1 to 3 above map 0. At frame 0, x = 6, y = 3, map 0 has 20 + 12 / 3 = 24 and map 1
  // has 25.
  return static_cast<uint16_t>(map == 0 ? d0 : d0 + 1 + (x / 8 + y / 8) % 3);
}

// The value stays below 256 and is scaled by 4 for deeper formats, so it reaches at most 1020 of
// 1023. Frame 1, map 1, plane 2, x = 10, y = 5 gives 20 + 15 + 80 + 4 + 10 = 129, or 516 at 10
// bits.
uint16_t attributeSample(uint32_t frame, uint32_t map, int plane, uint32_t x, uint32_t y, int bitDepth) {
  const uint32_t value = (20 + x + y + uint32_t(plane) * 40 + frame * 4 + map * 10) % 256;
  return static_cast<uint16_t>(bitDepth > 8 ? value * 4 : value);
}

// The ASPS every scene starts from.
AtlasSequenceParameterSetRbsp aspsOf(const Scene& s) {
  return makeEveryViewAsps(static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height),
                           static_cast<uint8_t>(s.maps));
}

FuzzDecodeStream build(const Scene& s, const AtlasSubBitstream& atlas) {
  FuzzDecodeStream out;
  out.createFlags = s.createFlags;
  out.workers = s.workers;
  out.frames = s.frames;
  const uint32_t ow = s.width / s.occupancyPrecision;
  const uint32_t oh = s.height / s.occupancyPrecision;
  const int attributeDepth = bitDepthOf(s.attributeFormat);
  // One list of pictures for each video stream. With two maps in one stream, the loop below
  // appends frame 0 map 0, frame 0 map 1, frame 1 map 0 and so on.
  const uint32_t streams = s.separateMaps ? s.maps : 1;
  VideoPictures occupancy{"gray", ow, oh};
  std::vector<VideoPictures> geometry(streams, VideoPictures{"gray", s.width, s.height});
  std::vector<VideoPictures> attribute(streams, VideoPictures{s.attributeFormat, s.width, s.height});
  VideoPictures auxGeometry{"gray", s.auxiliaryWidth, s.auxiliaryHeight};
  VideoPictures auxAttribute{s.attributeFormat, s.auxiliaryWidth, s.auxiliaryHeight};
  for (uint32_t f = 0; f < s.frames; ++f) {
    occupancy.pictures.push_back(pictureOf("gray", ow, oh, [&](int, uint32_t x, uint32_t y) -> uint16_t {
      // A few holes, in a different place each frame.
      if (x % 8 == (3 + f) % 8 && y % 4 == 1) {
        return 0;
      }
      // The code changes in 4 by 4 blocks: with 2 levels the remainder by 1 is 0 and each occupied
      // sample is 1, with 4 levels it takes 1, 2 and 3. At least 2 levels are needed, or the
      // remainder would be taken by zero.
      return static_cast<uint16_t>(1 + (x / 4 + y / 4) % (s.occupancyLevels - 1));
    }));
    for (uint32_t m = 0; m < s.maps; ++m) {
      const uint32_t stream = s.separateMaps ? m : 0;
      geometry[stream].pictures.push_back(
          pictureOf("gray", s.width, s.height, [&](int, uint32_t x, uint32_t y) -> uint16_t {
            if (m == 1 && s.deltaMap1) {
              // The same 1 to 3 that depthSample adds for map 1, so map 0 plus this difference
              // gives the depth that is coded when the maps are absolute.
              return static_cast<uint16_t>(1 + (x / 8 + y / 8) % 3);
            }
            return depthSample(f, m, x, y);
          }));
      attribute[stream].pictures.push_back(
          pictureOf(s.attributeFormat, s.width, s.height,
                    [&](int p, uint32_t x, uint32_t y) { return attributeSample(f, m, p, x, y, attributeDepth); }));
    }
    if (s.auxiliary) {
      auxGeometry.pictures.push_back(
          pictureOf("gray", s.auxiliaryWidth, s.auxiliaryHeight,
                    [&](int, uint32_t x, uint32_t y) { return static_cast<uint16_t>((x + y + f) % 64); }));
      auxAttribute.pictures.push_back(
          pictureOf(s.attributeFormat, s.auxiliaryWidth, s.auxiliaryHeight,
                    [&](int p, uint32_t x, uint32_t y) { return attributeSample(f, 0, p, y, x, attributeDepth); }));
    }
  }
  std::vector<VideoUnit> videos{{.type = VideoUnit::OCCUPANCY, .video = occupancy}};
  for (uint32_t m = 0; m < streams; ++m) {
    videos.push_back({.type = VideoUnit::GEOMETRY, .map = uint8_t(m), .video = geometry[m]});
  }
  if (s.auxiliary) {
    videos.push_back({.type = VideoUnit::GEOMETRY, .auxiliary = true, .video = auxGeometry});
  }
  for (uint32_t m = 0; m < streams; ++m) {
    videos.push_back({.type = VideoUnit::ATTRIBUTE, .map = uint8_t(m), .video = attribute[m]});
  }
  if (s.auxiliary) {
    videos.push_back({.type = VideoUnit::ATTRIBUTE, .auxiliary = true, .video = auxAttribute});
  }
  const VpsFields vps = vpsOf(FrameVideosDesc{.width = s.width,
                                              .height = s.height,
                                              .maps = s.maps,
                                              .separateMaps = s.separateMaps,
                                              .deltaMap1 = s.deltaMap1,
                                              .auxiliary = s.auxiliary,
                                              .attributeBitDepth = static_cast<uint8_t>(attributeDepth)});
  // The length prefixes follow the create flag, so the bytes have the form that the handle is told
  // to expect.
  const SmallStream stream = smallStreamOf(
      vps, atlas, videos,
      VideoCoding{.withoutPrefixSei = true, .lengthPrefixed = (s.createFlags & LENGTH_PREFIX_FLAG) != 0});
  out.error = stream.error;
  if (out.error.empty()) {
    out.sampleStream = stream.sampleStream();
  }
  return out;
}

// Attribute smoothing goes into each NAL unit; the two arguments only add occupancy synthesis or
// geometry smoothing in front of it.
std::vector<uint8_t> postProcessingSei(bool occupancySynthesis, bool geometrySmoothing) {
  std::vector<uint8_t> nal;
  // One SEI NAL unit may carry several messages: each message's bytes up to
  // its trailing bits, then one trailing byte.
  auto append = [&nal](uint64_t type, const BitWriter& payload) {
    std::vector<uint8_t> message = seiMessage(type, payload);
    // Drops the message's own trailing byte; left in, it would end the payload before the next
    // message.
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
  // The stop bit, a one followed by seven zeros, closes the unit once after the last message.
  nal.push_back(0x80);
  return nal;
}

// Eight orientations, the six axis-aligned views and the 45-degree views, one
// LoD patch; occupancy synthesis and attribute smoothing; Y'CbCr 4:2:0.
FuzzDecodeStream intraViews() {
  Scene s{.frames = 8, .occupancyPrecision = 2,
          .attributeFormat = "yuv420p", .workers = 3};
  TileLayerDesc layer{.type = I_TILE};
  for (uint16_t i = 0; i < 12; ++i) {
    // The 45-degree views (from patch 6 on) lie away from the axes, so that
    // their points turn back into the 10-bit range.
    const uint32_t turned = i < 6 ? 0 : 300;
    // Patches fill a grid of four columns and three rows: patch 6 sits at column 2, row 1, with
    // offsets 360, 330 and 420 and projectionId 6; patch 11 gets projectionId 6 + 5 * 2 = 16.
    // Orientations wrap, so patches 8 to 11 use 0 to 3 again.
    layer.patches.push_back(IntraPatch{.posX = static_cast<uint16_t>(i % 4),
                                       .posY = static_cast<uint16_t>(i / 4),
                                       .offsetU = turned + 10u * i,
                                       .offsetV = turned + 5u * i,
                                       .offsetD = turned + 20u * i,
                                       .projectionId = static_cast<uint8_t>(i < 6 ? i : 6 + (i - 6) * 2),
                                       .orientationIndex = static_cast<uint8_t>(i % 8)});
  }
  // Takes the free row under the grid, two blocks wide. Its LoD fields go with lodModeEnabled in
  // the frame parameter set below.
  layer.patches.push_back(IntraPatch{.posX = 0, .posY = 3, .sizeXMinus1 = 1, .offsetD = 50, .lodEnabled = 1,
                                     .lodScaleXMinus1 = 1, .lodScaleYIdc = 1});
  return build(s, intraAtlas(aspsOf(s), AfpsDesc{.lodModeEnabled = true}, s.frames, layer,
                             {postProcessingSei(true, false)}));
}

// Intra, predicted and skip tiles with inter, merge and skip patches over two
// maps in one stream; geometry smoothing with recolouring, attribute smoothing.
FuzzDecodeStream predictedTiles() {
  Scene s{.frames = 4, .maps = 2, .workers = 2};
  // The four tile layers carry afocLsb 0 to 3, one for each of the scene's four frames.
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
  // With afocLsb 3 the distance of 3 reaches back to the intra tile layer at 0, past the nearer
  // frames. Its four patches make index 3 valid for the inter patch.
  TileLayerDesc skips{.type = P_TILE,
                      .afocLsb = 3,
                      .refList = {RefEntry{.deltaAfocSt = 3}},
                      .patches = {SkipPatch{}, SkipPatch{}, InterPatch{.refPatch = 3, .offsetD = 1},
                                  IntraPatch{.posX = 2, .posY = 2, .projectionId = 5}}};
  const std::vector<uint8_t> sei = postProcessingSei(false, true);
  SmallAtlas atlas(aspsOf(s), AfpsDesc{});
  // The calls add NAL units in order, so each SEI unit stands before the tile layer it goes with.
  // The IDR comes first because the later layers predict from it.
  atlas.essentialSei(sei).tileLayer(intra, NAL_IDR_N_LP);
  atlas.essentialSei(sei).tileLayer(predicted, NAL_TRAIL_R);
  atlas.essentialSei(sei).tileLayer(skip, NAL_TRAIL_R);
  atlas.essentialSei(sei).tileLayer(skips, NAL_TRAIL_R);
  return build(s, atlas.bits());
}

// Each third block has no mode, the others take j % 2: a 2 by 2 patch gets 0, 1, none, 1.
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
  AtlasSequenceParameterSetRbsp asps = aspsOf(s);
  asps.setPlrEnabledFlag(1);
  // Map 0 gets two modes, so a mode index of 0 or 1, as blockModes and modeMinus1 use, stays in
  // the list.
  setPlrMap(asps, 0, {PLRMode(1, 0, 1, 1), PLRMode(0, 1, 2, 0)}, 2);
  // One patch for each case: modes by block, one mode for the whole patch, and no mode at all. The
  // 2 by 2 modes match the first patch's two by two blocks.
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
  return build(s, layeredAtlas(asps, AfpsDesc{}, {intra, predicted}));
}

// Raw and EOM patches in the main videos, with EOM codes in the occupancy.
FuzzDecodeStream rawAndEom() {
  Scene s{.frames = 2, .occupancyLevels = 4, .workers = 1};
  AtlasSequenceParameterSetRbsp asps = aspsOf(s);
  asps.setRawPatchEnabledFlag(1);
  asps.setEomPatchEnabledFlag(1);
  // Two bits hold codes up to 3, the largest that four occupancy levels produce in build.
  asps.setEomFixBitCount(2);
  // The patches are laid out apart in one picture: the first takes columns 0 and 1, the second
  // starts at column 2 and the raw patch at column 3, all from row 0, and the EOM patch starts at
  // row 2. pointsMinus1 = 40 means 41 points.
  const TileLayerDesc layer{.type = I_TILE,
                            .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 1, .offsetD = 10},
                                        IntraPatch{.posX = 2, .sizeYMinus1 = 1, .offsetU = 30, .projectionId = 1},
                                        RawPatch{.posX = 3, .sizeYMinus1 = 1, .offsetU = 1, .offsetV = 2, .offsetD = 3,
                                                 .pointsMinus1 = 40},
                                        EomPatch{.posX = 0, .posY = 2, .sizeX = 2, .sizeY = 1,
                                                 .entries = {{0, 12}, {1, 5}}}}};
  return build(s, intraAtlas(asps, AfpsDesc{}, s.frames, layer));
}

// Raw and EOM patches in the auxiliary geometry and attribute videos.
FuzzDecodeStream auxiliaryVideo() {
  Scene s{.frames = 2, .occupancyLevels = 4, .auxiliary = true,
          .createFlags = 0x1, .workers = 3};
  AtlasSequenceParameterSetRbsp asps = aspsOf(s);
  asps.setRawPatchEnabledFlag(1);
  asps.setEomPatchEnabledFlag(1);
  asps.setEomFixBitCount(2);
  // Goes together with the scene's auxiliary switch, which makes build add the two auxiliary
  // videos, and with the tile row below.
  asps.setAuxiliaryVideoEnabledFlag(1);
  AfpsDesc afps;
  afps.tiles.auxiliaryVideoTileRowWidth = 1;
  afps.tiles.auxiliaryVideoTileRowHeights = {1};
  const TileLayerDesc layer{.type = I_TILE,
                            .patches = {IntraPatch{.sizeXMinus1 = 2, .sizeYMinus1 = 2, .offsetD = 40},
                                        RawPatch{.inAuxiliaryVideo = 1, .sizeXMinus1 = 1, .offsetU = 1,
                                                 .pointsMinus1 = 60},
                                        EomPatch{.inAuxiliaryVideo = 1, .sizeX = 1, .sizeY = 1, .entries = {{0, 20}}}}};
  return build(s, intraAtlas(asps, afps, s.frames, layer));
}

// Two tiles side by side with signalled ids, intra and predicted tile layers.
FuzzDecodeStream twoTiles() {
  Scene s{.width = 128, .frames = 2, .createFlags = 0x2, .workers = 2};
  AfpsDesc afps;
  afps.tiles.singleTile = false;
  // A width of 128 with 64-sample columns gives two tiles, and a height of 64 one row.
  afps.tiles.columnWidth64 = 1;
  afps.tiles.rowHeight64 = 1;
  // Two bits, since id 2 does not fit in one. The ids run against the tile positions: the first
  // tile is 2, the second 1.
  afps.tiles.signalledTileIdLength = 2;
  afps.tiles.tileIds = {2, 1};
  const TileLayerDesc intra0{.type = I_TILE, .id = 2,
                             .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 1, .offsetD = 10},
                                         IntraPatch{.posX = 2, .posY = 2, .sizeXMinus1 = 1, .projectionId = 4}}};
  const TileLayerDesc intra1{.type = I_TILE, .id = 1,
                             .patches = {IntraPatch{.posX = 1, .posY = 1, .sizeXMinus1 = 2, .sizeYMinus1 = 2,
                                                    .offsetU = 64, .projectionId = 2, .orientationIndex = 3}}};
  const TileLayerDesc predicted0{.type = P_TILE, .id = 2, .afocLsb = 1, .refList = {RefEntry{}},
                                 .patches = {SkipPatch{}, InterPatch{.refPatch = 1, .offsetU = 2}}};
  // Stays intra while its neighbour is predicted, so the second frame mixes both tile types.
  const TileLayerDesc intra1Again{.type = I_TILE, .id = 1, .afocLsb = 1,
                                  .patches = {IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 3, .offsetD = 5}}};
  SmallAtlas atlas(aspsOf(s), afps);
  atlas.tileLayer(intra0, NAL_IDR_N_LP)
      .tileLayer(intra1, NAL_IDR_N_LP)
      .tileLayer(predicted0, NAL_TRAIL_R)
      .tileLayer(intra1Again, NAL_TRAIL_R);
  return build(s, atlas.bits());
}

// Two maps in separate streams, map 1 coded as the difference to map 0,
// 10-bit R'G'B' attributes, videos with NAL length prefixes.
FuzzDecodeStream separateMaps() {
  // Precision 4 makes the occupancy pictures 16 by 16. The create flags contain the length prefix
  // flag, which build also follows when it writes the videos.
  Scene s{.frames = 2, .maps = 2, .separateMaps = true,
          .deltaMap1 = true, .occupancyPrecision = 4, .attributeFormat = "gbrp10le",
          .createFlags = LENGTH_PREFIX_FLAG | 0x8, .workers = 4};
  AtlasSequenceParameterSetRbsp asps = aspsOf(s);
  // The two presence flags open the way to the V-PCC extension in the syntax; without them the
  // duplicate removal flag would not be coded.
  asps.setExtensionPresentFlag(1);
  asps.setVpccExtensionPresentFlag(1);
  asps.getAspsVpccExtension().setRemoveDuplicatePointEnabledFlag(1);
  const TileLayerDesc layer{.type = I_TILE,
                            .patches = {IntraPatch{.sizeXMinus1 = 1, .sizeYMinus1 = 3, .offsetU = 300,
                                                   .offsetD = 400, .projectionId = 7, .orientationIndex = 2},
                                        IntraPatch{.posX = 2, .sizeXMinus1 = 1, .sizeYMinus1 = 3, .offsetU = 20,
                                                   .projectionId = 3, .orientationIndex = 5}}};
  return build(s, intraAtlas(asps, AfpsDesc{}, s.frames, layer, {postProcessingSei(false, true)}));
}

// Holds a function, not a stream, so that only the stream asked for is encoded.
struct NamedStream {
  const char* name;
  FuzzDecodeStream (*make)();
};

// Both the name list and the lookup read this table, so a new entry shows up in both. Names have
// to differ, as the first match wins.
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
  // An unknown name gives a stream with the error set and no data, so the caller checks the error
  // before use.
  FuzzDecodeStream none;
  none.name = name;
  none.error = "no stream named " + name;
  return none;
}

}  // namespace pcc::test
