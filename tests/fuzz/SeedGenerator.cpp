// Writes the seed corpora of the fuzz targets into corpus/stream,
// corpus/atlas and corpus/decode of the folder given (tests/fuzz to refresh
// the committed seeds):
//   - the real streams of tests/data cut into units: each parameter set and
//     atlas unit alone, both together, and with the head of each video unit;
//     the atlas unit payloads for the atlas target;
//   - builder streams: every patch mode of intra, predicted and skip tiles,
//     PLR at patch and block level, raw and EOM patches, several tiles, and an
//     SEI NAL unit of every payload type;
//   - for the whole-decode target, the small builder streams with lossless
//     videos that decode (FuzzDecodeStreams.h) and the whole of
//     bunny9_ai_4f.v3c, each behind the byte that chooses the create flags
//     and the worker count.
// Each stream seed starts with the byte the stream target reads first (unit
// size precision minus 1). With --check it writes nothing and fails when a
// seed differs from the committed one or a builder stream no longer parses
// (ctest runs that). The whole-decode builder streams hold libx265 output,
// which may differ between machines and libx265 versions: their committed
// bytes are not compared; instead the fresh stream and the committed seed
// must both decode to their frames.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AtlasWriter.h"
#include "Bitstream/V3CUnit.h"
#include "FuzzDecodeStreams.h"
#include "FuzzHostDecode.h"
#include "ParsedStream.h"
#include "RealStreams.h"
#include "SeiWriter.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {
namespace {

namespace fs = std::filesystem;

class Corpus {
 public:
  Corpus(const fs::path& root, bool check) : m_root(root), m_check(check) {
    if (!check) {
      fs::create_directories(root / "stream");
      fs::create_directories(root / "atlas");
      fs::create_directories(root / "decode");
    }
  }

  // False once a seed differed from the committed one, or a builder stream failed.
  bool ok() const { return m_ok; }

  void stream(const std::string& name, uint32_t precision, const std::vector<uint8_t>& units) {
    std::vector<uint8_t> bytes{static_cast<uint8_t>(precision - 1)};
    bytes.insert(bytes.end(), units.begin(), units.end());
    write(m_root / "stream" / (name + ".bin"), bytes);
  }
  void atlas(const std::string& name, const std::vector<uint8_t>& payload) {
    write(m_root / "atlas" / (name + ".bin"), payload);
  }
  // A whole-decode seed whose bytes are the same on every machine.
  void decode(const std::string& name, const std::vector<uint8_t>& seed) {
    write(m_root / "decode" / (name + ".bin"), seed);
  }
  // A whole-decode seed made with libx265: it must decode to its frames, and
  // with --check so must the committed seed of the name.
  void decodeWithVideo(const std::string& name, const std::vector<uint8_t>& seed, uint32_t frames) {
    const fs::path path = m_root / "decode" / (name + ".bin");
    bool ok = decodesTo(name, seed, frames);
    if (m_check) {
      std::ifstream file(path, std::ios::binary);
      const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (committed.empty()) {
        std::printf("no committed seed: %s\n", path.string().c_str());
        ok = false;
      } else {
        ok = decodesTo(name + " (committed)", committed, frames) && ok;
      }
    } else if (!seed.empty()) {
      write(path, seed);
    }
    m_ok = m_ok && ok;
  }

  // A builder stream as a stream seed, and its atlas payload as an atlas seed.
  void both(const std::string& name, const VpsFields& vps, const AtlasSubBitstream& atlasBits) {
    V3CStreamBuilder builder;
    builder.vps(vps).atlas(atlasBits).occupancy({0, 0, 0, 1}).geometry({0, 0, 0, 1}).attribute({0, 0, 0, 1});
    ParsedStream parsed(builder, ParsedStream::Output::Pass);
    std::printf("%-28s parses %s\n", name.c_str(), parsed.ok ? "ok" : "with a failure");
    m_ok = m_ok && parsed.ok;
    stream(name, builder.getPrecision(), builder.bytes());
    atlas(name, atlasBits.bytes());
  }

 private:
  // Decodes a whole-decode seed as the fuzz target does.
  static bool decodesTo(const std::string& name, const std::vector<uint8_t>& seed, uint32_t frames) {
    if (seed.size() < 2) {
      std::printf("%-44s is empty\n", name.c_str());
      return false;
    }
    const FuzzDecodeControl control = fuzzDecodeControl(seed[0]);
    BRLX_Handle handle = nullptr;
    if (BRLX_Create(&handle, control.createFlags, control.workers) != BRLX_OK) {
      return false;
    }
    // The library's progress lines go nowhere: only the result is printed.
    std::fflush(stdout);
    const int savedStdout = dup(STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDOUT_FILENO);
    const FuzzHostOutcome outcome = decodeLikeHost(handle, seed.data() + 1, seed.size() - 1);
    BRLX_Destroy(&handle);
    std::fflush(stdout);
    dup2(savedStdout, STDOUT_FILENO);
    close(savedStdout);
    close(devNull);
    const bool ok = outcome.lastDecodeResult == BRLX_OK && outcome.frames == frames && outcome.points > 0 &&
                    outcome.unexpected == 0;
    std::printf("%-44s decodes %s: result %d, %u frames, %llu points\n", name.c_str(), ok ? "ok" : "with a failure",
                int(outcome.lastDecodeResult), outcome.frames, static_cast<unsigned long long>(outcome.points));
    return ok;
  }

  void write(const fs::path& path, const std::vector<uint8_t>& bytes) {
    if (m_check) {
      std::ifstream file(path, std::ios::binary);
      const std::vector<uint8_t> committed((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (committed != bytes) {
        std::printf("seed differs from the committed one: %s\n", path.string().c_str());
        m_ok = false;
      }
      return;
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
  }
  fs::path m_root;
  bool m_check;
  bool m_ok = true;
};

// Size field and bytes of one unit.
std::vector<uint8_t> framed(const std::vector<uint8_t>& unit, uint32_t precision) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = precision; i-- > 0;) {
    bytes.push_back(static_cast<uint8_t>(uint64_t(unit.size()) >> (8 * i)));
  }
  bytes.insert(bytes.end(), unit.begin(), unit.end());
  return bytes;
}

void realStreamSeeds(Corpus& corpus, const std::string& name) {
  RealStream real = readRealStream(name + ".v3c");
  if (real.units.empty()) {
    std::printf("%s: not found, no seeds\n", name.c_str());
    return;
  }
  std::vector<uint8_t> copy = real.units;
  V3CUnitList units(real.unitSizePrecision - 1, RealStream::UNIT_COUNT);
  if (!units.splitSampleStream(copy.data(), static_cast<int32_t>(copy.size()))) {
    std::printf("%s: does not split, no seeds\n", name.c_str());
    return;
  }
  std::vector<std::vector<uint8_t>> unitBytes;
  for (uint32_t i = 0; i < units.getV3CUnitCount(); ++i) {
    V3CUnit& unit = units.getV3CUnit(i);
    const uint8_t* data = unit.resetBitstream().getCurrentData();
    unitBytes.emplace_back(data, data + unit.getSize());
  }
  const uint32_t precision = real.unitSizePrecision;
  const std::vector<uint8_t> vps = framed(unitBytes[0], precision);
  const std::vector<uint8_t> atlas = framed(unitBytes[1], precision);
  corpus.stream(name + "-vps", precision, vps);
  corpus.stream(name + "-atlas", precision, atlas);
  std::vector<uint8_t> head = vps;
  head.insert(head.end(), atlas.begin(), atlas.end());
  corpus.stream(name + "-vps-atlas", precision, head);
  // The video units are only recorded: their first bytes (header and a little
  // payload) exercise the same paths as the whole units.
  std::vector<uint8_t> all = head;
  for (size_t i = 2; i < unitBytes.size(); ++i) {
    const std::vector<uint8_t> video(unitBytes[i].begin(),
                                     unitBytes[i].begin() + std::min<ptrdiff_t>(64, unitBytes[i].size()));
    const std::vector<uint8_t> unit = framed(video, precision);
    all.insert(all.end(), unit.begin(), unit.end());
  }
  corpus.stream(name + "-all-units", precision, all);
  corpus.atlas(name, std::vector<uint8_t>(unitBytes[1].begin() + 4, unitBytes[1].end()));
}

void plr(AtlasSequenceParameterSetRbsp& asps) {
  asps.setPlrEnabledFlag(1);
  setPlrMap(asps, 0, {PLRMode(1, 0, 1, 1), PLRMode(0, 1, 2, 0)}, 8);
}

PlrDesc perBlock(uint16_t countX, uint16_t countY) {
  PlrDesc desc{.countX = countX, .countY = countY, .level = 0};
  for (uint32_t j = 0; j < uint32_t(countX) * countY; ++j) {
    desc.blockModesMinus1.push_back(j % 3 == 2 ? std::nullopt : std::optional<uint8_t>(j & 1));
  }
  return desc;
}

// An ASPS of the frame size with raw and EOM patches enabled.
AtlasSequenceParameterSetRbsp rawAndEomAsps(uint16_t frameWidth, uint16_t frameHeight) {
  AtlasSequenceParameterSetRbsp asps = makeAsps(frameWidth, frameHeight);
  asps.setRawPatchEnabledFlag(1);
  asps.setEomPatchEnabledFlag(1);
  asps.setEomFixBitCount(2);
  return asps;
}

// Intra, predicted and skip tiles with every patch mode, PLR, raw and EOM patches.
void patchModeSeeds(Corpus& corpus) {
  AtlasWriter writer;
  AtlasSequenceParameterSetRbsp asps = rawAndEomAsps(128, 128);
  asps.setNormalAxisMaxDeltaValueEnabledFlag(1);
  plr(asps);
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps)).nal(NAL_AFPS, writer.afps(AfpsDesc{}));
  TileLayerDesc intra{.type = I_TILE,
                      .patches = {IntraPatch{.posX = 1, .posY = 2, .sizeXMinus1 = 1, .sizeYMinus1 = 1,
                                             .offsetU = 5, .offsetV = 6, .offsetD = 7, .rangeD = 3,
                                             .projectionId = 2, .orientationIndex = 1, .plr = perBlock(2, 2)},
                                  IntraPatch{.sizeXMinus1 = 3, .sizeYMinus1 = 1, .plr = {.presentFlag = 1, .modeMinus1 = 1}},
                                  RawPatch{.posX = 3, .sizeXMinus1 = 1, .offsetU = 1, .pointsMinus1 = 100},
                                  EomPatch{.posX = 1, .posY = 2, .sizeX = 4, .sizeY = 5, .entries = {{0, 12}, {1, 70}}}}};
  TileLayerDesc predicted{.type = P_TILE,
                          .afocLsb = 1,
                          .refList = {RefEntry{}},
                          .patches = {SkipPatch{},
                                      InterPatch{.refPatchIndex = 0, .posX = 10, .posY = -5, .deltaSizeX = 1,
                                                 .deltaSizeY = -1, .offsetU = 2, .offsetV = -3, .offsetD = 4,
                                                 .rangeD = -5, .plr = {.countX = 5, .countY = 1, .presentFlag = 1}},
                                      MergePatch{.override2d = true, .posX = -3, .posY = 4, .deltaSizeX = 2,
                                                 .deltaSizeY = 0, .plr = {.countX = 7, .countY = 1, .presentFlag = 1}},
                                      MergePatch{.override3d = true, .offsetU = 5, .offsetV = -6, .offsetD = 7,
                                                 .rangeD = -8},
                                      MergePatch{},
                                      IntraPatch{.sizeXMinus1 = 2, .sizeYMinus1 = 2, .plr = {.level = 1}},
                                      RawPatch{.posY = 9, .offsetV = 1}, EomPatch{}}};
  TileLayerDesc skip{.type = SKIP_TILE, .afocLsb = 2, .refList = {RefEntry{}}};
  atlas.nal(NAL_IDR_N_LP, writer.tileLayer(intra, NAL_IDR_N_LP))
      .nal(NAL_TRAIL_R, writer.tileLayer(predicted, NAL_TRAIL_R))
      .nal(NAL_TRAIL_R, writer.tileLayer(skip, NAL_TRAIL_R));
  corpus.both("builder-patch-modes", VpsFields{}, atlas);

  // Two maps, reference lists in the sequence parameter set, LoD and explicit raw bit counts.
  AtlasWriter second;
  AtlasSequenceParameterSetRbsp asps2 = makeAsps(64, 64);
  asps2.setMapCount(2);
  asps2.setLongTermRefAtlasFramesFlag(1);
  asps2.setUseEightOrientationsFlag(1);
  asps2.setExtendedProjectionEnabledFlag(1);
  asps2.setMaxNumberProjections(18);
  setRefLists(asps2, {{{true, 1}}, {{true, -1}, {false, 0, 3}}});
  AtlasSubBitstream atlas2;
  atlas2.nal(NAL_ASPS, second.asps(asps2))
      .nal(NAL_AFPS, second.afps(AfpsDesc{.numRefIdxDefaultActive = 2, .additionalLtAfocLsbLen = 4,
                                          .lodModeEnabled = true, .raw3dOffsetBitCountExplicitMode = true}));
  TileLayerDesc intra2{.type = I_TILE,
                       .raw3dOffsetAxisBitCount = 6,
                       .patches = {IntraPatch{.projectionId = 17, .orientationIndex = 7, .lodEnabled = 1,
                                              .lodScaleXMinus1 = 2, .lodScaleYIdc = 3},
                                   RawPatch{.offsetU = 63, .offsetV = 1, .offsetD = 32}}};
  TileLayerDesc predicted2{.type = P_TILE,
                           .aspsRefListIdx = 1,
                           .additionalAfocLsb = {std::nullopt, 5},
                           .raw3dOffsetAxisBitCount = 6,
                           .numRefIdxActive = 2,
                           .patches = {InterPatch{.refIndex = 1}, MergePatch{.refIndex = 0, .override2d = true}}};
  atlas2.nal(NAL_CRA, second.tileLayer(intra2, NAL_CRA)).nal(NAL_TRAIL_N, second.tileLayer(predicted2, NAL_TRAIL_N));
  VpsFields vps2;
  vps2.mapCount = 2;
  corpus.both("builder-two-maps-lists", vps2, atlas2);
}

// Several tiles: explicit columns with auxiliary rows, uniform grids, signalled ids.
void tileSeeds(Corpus& corpus) {
  AtlasWriter writer;
  AtlasSequenceParameterSetRbsp asps = rawAndEomAsps(320, 128);
  asps.setAuxiliaryVideoEnabledFlag(1);
  AfpsDesc afps;
  afps.tiles.singleTile = false;
  afps.tiles.uniformSpacing = false;
  afps.tiles.columnWidths64 = {1, 1, 2};
  afps.tiles.rowHeights64 = {1};
  afps.tiles.auxiliaryVideoTileRowHeights = {0, 2, 1, 0, 0, 0, 0, 1};
  afps.tiles.signalledTileIdLength = 4;
  afps.tiles.tileIds = {3, 1, 4, 5, 9, 2, 6, 8};
  AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps)).nal(NAL_AFPS, writer.afps(afps));
  for (uint16_t id : {3, 1, 4, 8}) {
    TileLayerDesc tile{.type = I_TILE,
                       .id = id,
                       .patches = {IntraPatch{.sizeXMinus1 = 1}, RawPatch{.inAuxiliaryVideo = 1},
                                   EomPatch{.inAuxiliaryVideo = 1}}};
    atlas.nal(NAL_IDR_N_LP, writer.tileLayer(tile, NAL_IDR_N_LP));
  }
  VpsFields vps;
  vps.frameWidth = 320;
  vps.frameHeight = 128;
  vps.auxiliaryVideoPresentFlag = 1;
  corpus.both("builder-tiles-explicit", vps, atlas);

  AtlasWriter uniform;
  AfpsDesc grid;
  grid.tiles.singleTile = false;
  grid.tiles.columnWidth64 = 1;
  grid.tiles.rowHeight64 = 1;
  grid.tiles.singlePartitionPerTile = false;
  grid.tiles.tiles = {{0, 1, 0}, {2, 0, 1}, {3, 0, 0}};
  AtlasSubBitstream atlas2;
  atlas2.nal(NAL_ASPS, uniform.asps(makeAsps(192, 128))).nal(NAL_AFPS, uniform.afps(grid));
  for (uint32_t id = 0; id < 3; ++id) {
    atlas2.nal(NAL_IDR_N_LP, uniform.tileLayer({.type = I_TILE, .id = id, .patches = {IntraPatch{}}}, NAL_IDR_N_LP));
  }
  VpsFields vps2;
  vps2.frameWidth = 192;
  vps2.frameHeight = 128;
  corpus.both("builder-tiles-uniform", vps2, atlas2);
}

// One SEI NAL unit of every payload type, with the payload writers where they
// exist and plain byte patterns elsewhere, around one intra tile layer.
void seiSeeds(Corpus& corpus) {
  std::vector<std::pair<uint64_t, BitWriter>> payloads;
  payloads.emplace_back(COMPONENT_CODEC_MAPPING,
                        componentCodecMappingPayload({.mappings = {{.codecId = 1, .codec4cc = "hev1"}}}));
  payloads.emplace_back(OCCUPANCY_SYNTHESIS, occupancySynthesisPayload({.instances = {{.index = 0, .methodType = 1}}}));
  payloads.emplace_back(GEOMETRY_SMOOTHING,
                        geometrySmoothingPayload({.instances = {{.index = 1, .methodType = 1, .gridSizeMinus2 = 6}}}));
  payloads.emplace_back(ATTRIBUTE_SMOOTHING,
                        attributeSmoothingPayload({.attributes = {{.index = 0, .instances = {{.index = 0}}}}}));
  const std::vector<uint8_t> patterns[] = {{0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
                                           {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                           {0x4A, 0x5B, 0x21, 0x90, 0x17, 0xC3, 0x08, 0x66, 0xE1, 0x35, 0x7D, 0x02}};
  for (uint64_t type = 0; type <= RESERVED_SEI_MESSAGE; ++type) {
    if (type > DECODED_ATLAS_INFORMATION_HASH && type < ATTRIBUTE_TRANSFORMATION_PARAMS) {
      continue;
    }
    for (const auto& pattern : patterns) {
      BitWriter payload;
      payload.bytes(pattern);
      payloads.emplace_back(type, payload);
    }
  }
  const uint8_t seiNalTypes[] = {NAL_PREFIX_ESEI, NAL_SUFFIX_ESEI, NAL_PREFIX_NSEI, NAL_SUFFIX_NSEI};
  // A few stream seeds of many messages each, and one atlas seed per payload.
  const size_t perSeed = 16;
  for (size_t first = 0; first < payloads.size(); first += perSeed) {
    AtlasWriter writer;
    AtlasSubBitstream atlas;
    atlas.nal(NAL_ASPS, writer.asps(makeAsps(64, 64))).nal(NAL_AFPS, writer.afps(AfpsDesc{}));
    for (size_t i = first; i < std::min(payloads.size(), first + perSeed); ++i) {
      atlas.nal(seiNalTypes[i % 2], seiMessage(payloads[i].first, payloads[i].second));
    }
    atlas.nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE, .patches = {IntraPatch{}}}, NAL_IDR_N_LP));
    for (size_t i = first; i < std::min(payloads.size(), first + perSeed); ++i) {
      atlas.nal(seiNalTypes[1 + 2 * (i % 2)], seiMessage(payloads[i].first, payloads[i].second));
    }
    corpus.both("builder-sei-" + std::to_string(first / perSeed), VpsFields{}, atlas);
  }
  for (size_t i = 0; i < payloads.size(); ++i) {
    AtlasSubBitstream atlas(1 + i % 8);
    atlas.nal(seiNalTypes[i % 4], seiMessage(payloads[i].first, payloads[i].second));
    corpus.atlas("sei-" + std::to_string(payloads[i].first) + "-" + std::to_string(i), atlas.bytes());
  }
}

// The unit size and NAL size precisions the fields allow, 1 to 8 bytes.
void precisionSeeds(Corpus& corpus) {
  for (uint32_t precision = 1; precision <= 8; ++precision) {
    AtlasWriter writer;
    AtlasSubBitstream atlas(precision);
    atlas.nal(NAL_ASPS, writer.asps(makeAsps(64, 64)))
        .nal(NAL_AFPS, writer.afps(AfpsDesc{}))
        .nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE, .patches = {IntraPatch{}}}, NAL_IDR_N_LP));
    V3CStreamBuilder builder(precision);
    builder.vps(VpsFields{}).atlas(atlas).occupancy({0, 0, 0, 1});
    corpus.stream("builder-precision-" + std::to_string(precision), precision, builder.bytes());
  }
}

// The whole-decode seeds: the builder streams that decode, and the first
// group of the small real stream (its only group) as a host passes it.
void decodeSeeds(Corpus& corpus) {
  for (const std::string& name : fuzzDecodeStreamNames()) {
    const FuzzDecodeStream stream = fuzzDecodeStream(name);
    if (!stream.error.empty()) {
      std::printf("%s: %s\n", name.c_str(), stream.error.c_str());
      corpus.decodeWithVideo(name, {}, stream.frames);
      continue;
    }
    std::vector<uint8_t> seed{fuzzControlByte(stream.createFlags, stream.workers)};
    seed.insert(seed.end(), stream.sampleStream.begin(), stream.sampleStream.end());
    corpus.decodeWithVideo(name, seed, stream.frames);
  }
  const RealStream real = readRealStream("bunny9_ai_4f.v3c");
  if (real.units.empty()) {
    std::printf("bunny9_ai_4f.v3c: not found, no decode seed\n");
    return;
  }
  std::vector<uint8_t> seed{fuzzControlByte(0x200, 4), static_cast<uint8_t>((real.unitSizePrecision - 1) << 5)};
  seed.insert(seed.end(), real.units.begin(), real.units.end());
  corpus.decode("bunny9_ai_4f", seed);
}

}  // namespace
}  // namespace pcc::test

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: %s [--check] <folder>   (<folder>/corpus/stream, atlas and decode)\n",
                 argv[0]);
    return 2;
  }
  pcc::test::Corpus corpus(std::filesystem::path(argv[argc - 1]) / "corpus", check);
  pcc::test::realStreamSeeds(corpus, "bunny9_ai_4f");
  pcc::test::realStreamSeeds(corpus, "bunny10_ra_8f");
  pcc::test::patchModeSeeds(corpus);
  pcc::test::tileSeeds(corpus);
  pcc::test::seiSeeds(corpus);
  pcc::test::precisionSeeds(corpus);
  pcc::test::decodeSeeds(corpus);
  return corpus.ok() ? 0 : 1;
}
