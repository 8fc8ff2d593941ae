// The allocation meter, then one hostile input per resource guard of the
// parsers: each must fail (or parse) within a peak allocation of a small
// multiple of its size plus a constant, and quickly. A guard that goes missing
// fails its row by name instead of running the machine out of memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "AllocationMeter.h"
#include "AtlasParseFixture.h"
#include "AtlasWriter.h"
#include "BitWriter.h"
#include "Bitstream/PCCSeiSceneObject.h"
#include "Bitstream/SeiPayloadBudget.h"
#include "ParsedStream.h"
#include "SeiWriter.h"
#include "V3CStreamBuilder.h"
#include "VpsWriter.h"

namespace pcc {
namespace {

TEST(AllocationMeter, CountsPeakAndLiveBytesOfEveryForm) {
  test::AllocationMeter meter;
  {
    std::vector<uint8_t> block(1 << 20);
    auto array = std::make_unique<uint64_t[]>(1024);
    struct alignas(64) Wide {
      uint8_t bytes[256];
    };
    auto wide = std::make_unique<Wide>();
    std::unique_ptr<uint8_t[]> nothrow(new (std::nothrow) uint8_t[4096]);
    EXPECT_GE(meter.liveBytes(), (1u << 20) + 8192u + 256u + 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(wide.get()) % 64, 0u);
  }
  EXPECT_GE(meter.peakBytes(), (1u << 20) + 8192u + 256u + 4096u);
  EXPECT_LT(meter.peakBytes(), (1u << 20) + 64u * 1024u);
  EXPECT_LT(meter.liveBytes(), 1024u);
  EXPECT_GE(meter.allocationCount(), 4u);
  EXPECT_EQ(meter.refusedCount(), 0u);
}

TEST(AllocationMeter, CountsOtherThreads) {
  test::AllocationMeter meter;
  std::thread([] { std::vector<uint8_t> block(1 << 20); }).join();
  EXPECT_GE(meter.peakBytes(), 1u << 20);
}

TEST(AllocationMeter, RefusesWhatPassesItsLimit) {
  test::AllocationMeter meter(1 << 20);
  std::vector<uint8_t> small(1 << 19);
  EXPECT_THROW(std::vector<uint8_t>(1 << 20), std::bad_alloc);
  EXPECT_EQ(new (std::nothrow) uint8_t[size_t(1) << 40], nullptr);
  EXPECT_EQ(meter.refusedCount(), 2u);
  EXPECT_EQ(meter.largestRefusedBytes(), size_t(1) << 40);
  EXPECT_LT(meter.peakBytes(), 1u << 20);
}

TEST(AllocationMeter, StartsFromTheLevelAtItsStart) {
  std::vector<uint8_t> before(1 << 20);
  test::AllocationMeter meter(1 << 16);
  std::vector<uint8_t> small(1 << 10);
  EXPECT_LT(meter.peakBytes(), 1u << 16);
  EXPECT_GE(test::AllocationMeter::totalLiveBytes(), int64_t(1) << 20);
}

// ---- Hostile inputs, one per resource guard ----------------------------------
// Each row asks for what a missing guard would allocate or loop on. Counts
// whose field width alone keeps them small (sub-profiles, reserved constraint
// bytes, attributes, ASPS reference lists, SEI manifest entries) cost no
// measurable memory either way and have no row.

// Peak allocation a parse may reach: a few hundred bytes per input byte, plus
// the fixed cost of a store, a reader and the first entries of its lists.
constexpr size_t BYTES_PER_INPUT_BYTE = 512;
constexpr size_t FIXED_BYTES = size_t(4) << 20;
// A guarded parse takes milliseconds; a missing guard that loops takes minutes.
constexpr auto TIME_LIMIT = std::chrono::seconds(10);

struct Input {
  std::vector<uint8_t> bytes;  // the buffer the decode call takes
  uint32_t precision = 4;
  uint32_t unitCount = 0;
};

Input fromBuilder(const test::V3CStreamBuilder& builder) {
  return {builder.bytes(), builder.getPrecision(), builder.getUnitCount()};
}

// A parameter set unit and an atlas unit of the NAL units.
Input atlasStream(const test::AtlasSubBitstream& atlas) {
  test::V3CStreamBuilder builder;
  builder.vps(test::VpsFields{}).atlas(atlas);
  return fromBuilder(builder);
}

// An atlas sub-bitstream with the sequence and frame parameter sets of the writer's ASPS.
test::AtlasSubBitstream withParameterSets(test::AtlasWriter& writer, const AtlasSequenceParameterSetRbsp& asps,
                                          const test::AfpsDesc& afps = {}) {
  test::AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(asps)).nal(NAL_AFPS, writer.afps(afps));
  return atlas;
}

// An atlas unit of a sequence parameter set of the frame size and the frame parameter set RBSP.
Input afpsStream(uint16_t frameWidth, uint16_t frameHeight, test::BitWriter& afps) {
  test::AtlasWriter writer;
  test::AtlasSubBitstream atlas;
  atlas.nal(NAL_ASPS, writer.asps(test::makeAsps(frameWidth, frameHeight))).nal(NAL_AFPS, afps.take());
  return atlasStream(atlas);
}

// A tile layer RBSP: the writer's header of the description, then the bits.
std::vector<uint8_t> tileLayerWith(const test::AtlasWriter& writer, const test::TileLayerDesc& desc, uint8_t nalUnitType,
                                   const std::function<void(test::BitWriter&)>& body) {
  test::BitWriter bits;
  writer.writeTileHeader(bits, writer.makeTileLayer(desc).getHeader(), nalUnitType);
  body(bits);
  bits.rbspTrailingBits();
  return bits.take();
}

AtlasSequenceParameterSetRbsp largestPlrFrame() {
  AtlasSequenceParameterSetRbsp asps = test::makeAsps(65535, 65535);
  asps.setLog2PatchPackingBlockSize(0);
  asps.setPlrEnabledFlag(1);
  test::setPlrMap(asps, 0, {PLRMode(1, 0, 1, 1), PLRMode(0, 1, 2, 0)}, 1);
  return asps;
}

// A scene object message whose one object index is as large as lists by
// every index below it would fill the largest budget a message may have with:
// the message holds that one object only.
std::vector<uint8_t> largeSceneObjectMessage() {
  const uint32_t objects = uint32_t(SEI_PAYLOAD_MEMORY_BUDGET / SEISceneObjectInformation::BYTES_PER_OBJECT) - 16;
  test::BitWriter payload;
  payload.flag(false).flag(false).ue(1);  // persistence, reset, one update
  payload.flag(true);                     // simple objects: no present flags
  payload.u(24, 5);                       // object index width
  payload.u(objects - 1, 24).flag(false);  // the index and its cancel flag
  return test::seiMessage(SCENE_OBJECT_INFORMATION, payload);
}

// A scene object message whose one object index is as large as lists by
// every index below it would fill the budget of its own payload with: the
// message holds that one object only, and is kept however many come before it.
std::vector<uint8_t> sceneObjectMessageAtItsBudget() {
  const auto payloadOf = [](uint32_t objects) {
    test::BitWriter payload;
    payload.flag(false).flag(false).ue(1).flag(true).u(16, 5);  // one update of a simple object
    payload.u(objects - 1, 16).flag(false);
    return payload;
  };
  const uint64_t budget = seiMessageBudgetFor(test::seiPayloadSize(payloadOf(1)));
  const auto objects = uint32_t((budget - sizeof(uint32_t)) / SEISceneObjectInformation::BYTES_PER_OBJECT);
  return test::seiMessage(SCENE_OBJECT_INFORMATION, payloadOf(objects));
}

// One SEI message of the payload with an intra tile layer: a prefix message
// before it, a suffix message (the kind of the decoded atlas hash) after it.
Input seiStream(int32_t payloadType, const test::BitWriter& payload, uint8_t nalUnitType = NAL_PREFIX_ESEI) {
  test::AtlasWriter writer;
  test::AtlasSubBitstream atlas = withParameterSets(writer, test::makeAsps(64, 64));
  const std::vector<uint8_t> message = test::seiMessage(static_cast<uint64_t>(payloadType), payload);
  if (isPrefixSeiNalUnit(nalUnitType)) {
    atlas.nal(nalUnitType, message);
  }
  atlas.nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE}, NAL_IDR_N_LP));
  if (isSuffixSeiNalUnit(nalUnitType)) {
    atlas.nal(nalUnitType, message);
  }
  return atlasStream(atlas);
}

// Messages of the inputs made of one small message repeated: enough that a
// message that cost a table of every index would pass the limit by far.
constexpr int REPEATED_SEI_MESSAGES = 20000;

// An atlas unit of count prefix SEI NAL units of the payload, one message
// each, then an intra tile layer that takes them.
Input repeatedSeiStream(int32_t payloadType, const test::BitWriter& payload, int count = REPEATED_SEI_MESSAGES) {
  test::AtlasWriter writer;
  test::AtlasSubBitstream atlas = withParameterSets(writer, test::makeAsps(64, 64));
  const std::vector<uint8_t> message = test::seiMessage(static_cast<uint64_t>(payloadType), payload);
  for (int i = 0; i < count; ++i) {
    atlas.nal(NAL_PREFIX_ESEI, message);
  }
  atlas.nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE}, NAL_IDR_N_LP));
  return atlasStream(atlas);
}

// An intra tile layer of one patch, then P tile layers of the patches that
// patch writes, as many as a layer may hold (patch indices are 16 bits), up
// to count patches in all.
Input cheapPatches(int count, const std::function<void(test::BitWriter&)>& patch) {
  constexpr int PATCHES_PER_LAYER = 65536;
  test::AtlasWriter writer;
  test::AtlasSubBitstream atlas = withParameterSets(writer, test::makeAsps(64, 64));
  atlas.nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE, .patches = {test::IntraPatch{}}}, NAL_IDR_N_LP));
  for (int first = 0; first < count; first += PATCHES_PER_LAYER) {
    const int patches = std::min(PATCHES_PER_LAYER, count - first);
    atlas.nal(NAL_TRAIL_R, tileLayerWith(writer, {.type = P_TILE, .refList = {test::RefEntry{}}}, NAL_TRAIL_R,
                                         [&](test::BitWriter& bits) {
                                           for (int i = 0; i < patches; ++i) {
                                             patch(bits);
                                           }
                                           bits.ue(P_END);
                                         }));
  }
  return atlasStream(atlas);
}

struct GuardCase {
  const char* guard;
  std::function<Input()> input;
  // Units that parse before the one the guard fails; every unit when the
  // input is legal and only asks for more than it may have (messages dropped).
  int unitsParsed;
  size_t bytesPerInputByte = BYTES_PER_INPUT_BYTE;
  // Prefix SEI messages the last tile layer holds, for inputs whose messages
  // must all be kept (-1: not checked).
  int prefixSeiMessagesKept = -1;
};

// An entry of a patch of a few bits holds its mode and, for a patch with
// data, the one record the mode uses: a skip patch (one bit) costs about 130
// bytes per input byte, a merge patch (five bits) about 100. An entry that
// held a record of every kind (280 bytes) would cost 450 bytes per input byte
// for merge patches and 2,200 for skip patches.
constexpr size_t CHEAP_PATCH_BYTES_PER_INPUT_BYTE = 256;

// A small SEI message of a payload whose lists are indexed by an index the
// payload carries holds its object, its place in the SEI list and the entries
// its payload names: about 20 to 30 bytes per input byte for a message of 8
// to 20 input bytes. One that held a table of every index its field can reach
// would cost 115 (geometry smoothing) to 640 (attribute transformation) bytes
// per input byte, and one with lists up to an object, label, tile, patch or
// rectangle index of 15 bits or more would not be kept at all.
constexpr size_t SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE = 64;

void PrintTo(const GuardCase& c, std::ostream* out) { *out << c.guard; }

const GuardCase GUARD_CASES[] = {
    {"VpsExtensionLengthBeyondTheBitsLeft",
     [] {
       test::VpsFields vps;
       vps.extensionPresentFlag = 1;
       vps.extension8Bits = 1;
       vps.extensionLength = 0xFFFFFFFE;
       test::V3CStreamBuilder builder;
       builder.vps(vps);
       return fromBuilder(builder);
     },
     0},
    {"AspsReferenceListEntriesBeyondTheTable",
     [] {
       test::BitWriter asps;
       asps.ue(0).ue(64).ue(64).u(9, 5).u(7, 5).ue(0).ue(0).flag(false);
       asps.ue(1).ue(100000);  // one list of 100000 entries
       asps.rbspTrailingBits();
       return atlasStream(test::AtlasSubBitstream().nal(NAL_ASPS, asps.take()));
     },
     1},
    {"AfpsExplicitColumnsBeyondTheTable",
     [] {
       test::BitWriter afps;
       afps.ue(0).ue(0).flag(false).flag(false);  // ids, several tiles, explicit spacing
       afps.ue(999).ue(0);                        // 1000 columns, one row
       for (int i = 0; i < 999; ++i) {
         afps.ue(0);
       }
       afps.rbspTrailingBits();
       return afpsStream(65535, 64, afps);
     },
     1},
    {"AfpsPartitionsBeyondTheTable",
     [] {
       test::BitWriter afps;
       afps.ue(0).ue(0).flag(false).flag(true).ue(0).ue(0);  // uniform 64 x 64 partitions
       afps.rbspTrailingBits();
       return afpsStream(65535, 65535, afps);  // 1023 x 1023 partitions
     },
     1},
    {"AfpsTilesBeyondThePartitions",
     [] {
       test::BitWriter afps;
       afps.ue(0).ue(0).flag(false).flag(true).ue(0).ue(0);  // two partitions
       afps.flag(false).ue(0xFFFFFFFE);                       // 2^32 - 1 tiles
       afps.rbspTrailingBits();
       return afpsStream(128, 64, afps);
     },
     1},
    {"EomPatchEntriesBeyondTheBitsLeft",
     [] {
       test::AtlasWriter writer;
       AtlasSequenceParameterSetRbsp asps = test::makeAsps(64, 64);
       asps.setEomPatchEnabledFlag(1);
       asps.setEomFixBitCount(2);
       test::AtlasSubBitstream atlas = withParameterSets(writer, asps);
       atlas.nal(NAL_IDR_N_LP, tileLayerWith(writer, {.type = I_TILE}, NAL_IDR_N_LP, [](test::BitWriter& bits) {
         bits.ue(I_EOM).ue(0).ue(0).ue(0).ue(0).ue(0xFFFFFFFE);  // position, size, 2^32 - 1 entries
       }));
       return atlasStream(atlas);
     },
     1},
    {"PlrGridOfTheLargestFrameAtPatchLevel",
     [] {
       test::AtlasWriter writer;
       test::AtlasSubBitstream atlas = withParameterSets(writer, largestPlrFrame());
       const test::TileLayerDesc tile{
           .type = I_TILE,
           .patches = {test::IntraPatch{.sizeXMinus1 = 65534, .sizeYMinus1 = 65534,
                                        .plr = {.level = 1, .presentFlag = 1, .modeMinus1 = 1}}}};
       atlas.nal(NAL_IDR_N_LP, writer.tileLayer(tile, NAL_IDR_N_LP));
       return atlasStream(atlas);
     },
     2},
    {"PlrGridOfTheLargestFrameAtBlockLevelBeyondTheBitsLeft",
     [] {
       test::AtlasWriter writer;
       test::AtlasSubBitstream atlas = withParameterSets(writer, largestPlrFrame());
       atlas.nal(NAL_IDR_N_LP, tileLayerWith(writer, {.type = I_TILE}, NAL_IDR_N_LP, [](test::BitWriter& bits) {
         bits.ue(I_INTRA).ue(0).ue(0).ue(65534).ue(65534);  // position, size of the frame
         bits.u(0, 10).u(0, 10).u(0, 10).u(0, 3).u(0, 1);     // offsets, projection, orientation
         bits.flag(false);                                    // block level, and no block bits
       }));
       return atlasStream(atlas);
     },
     1},
    {"ManyMinimalTileLayers",
     [] {
       test::AtlasWriter writer;
       test::AtlasSubBitstream atlas = withParameterSets(writer, test::makeAsps(64, 64));
       const std::vector<uint8_t> layer = writer.tileLayer({.type = I_TILE}, NAL_TRAIL_R);
       for (int i = 0; i < 30000; ++i) {
         atlas.nal(NAL_TRAIL_R, layer);
       }
       return atlasStream(atlas);
     },
     2},
    // The cheapest patches there are: a skip patch is its one-bit mode, a merge
    // patch that overrides nothing five bits. Their entries must cost what
    // those bits justify, the patch list's growth included.
    {"ManySkipPatches", [] { return cheapPatches(400000, [](test::BitWriter& bits) { bits.ue(P_SKIP); }); }, 2,
     CHEAP_PATCH_BYTES_PER_INPUT_BYTE},
    {"ManyMergePatches",
     [] {
       return cheapPatches(200000, [](test::BitWriter& bits) {
         bits.ue(P_MERGE).flag(false).flag(false);  // no 2D and no 3D override
       });
     },
     2, CHEAP_PATCH_BYTES_PER_INPUT_BYTE},
    {"ManySeiMessagesNearTheMessageBudget",
     [] {
       test::AtlasWriter writer;
       test::AtlasSubBitstream atlas = withParameterSets(writer, test::makeAsps(64, 64));
       const std::vector<uint8_t> message = largeSceneObjectMessage();
       for (int i = 0; i < 200; ++i) {
         atlas.nal(NAL_PREFIX_ESEI, message);
       }
       atlas.nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE}, NAL_IDR_N_LP));
       return atlasStream(atlas);
     },
     2, BYTES_PER_INPUT_BYTE, 200},
    // Every message is kept at its own budget: the unit's total follows the
    // unit's bytes, with no budget shared by its messages.
    {"ManySeiMessagesEachAtItsOwnBudget",
     [] {
       test::AtlasWriter writer;
       test::AtlasSubBitstream atlas = withParameterSets(writer, test::makeAsps(64, 64));
       const std::vector<uint8_t> message = sceneObjectMessageAtItsBudget();
       for (int i = 0; i < 5000; ++i) {
         atlas.nal(NAL_PREFIX_ESEI, message);
       }
       atlas.nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE}, NAL_IDR_N_LP));
       return atlasStream(atlas);
     },
     2, BYTES_PER_INPUT_BYTE, 5000},
    // The smallest messages of the payloads whose lists are indexed by an
    // index the payload carries: each message holds only what its payload
    // names, however large the index, so the unit's total follows its bytes.
    {"ManyMinimalAttributeTransformationMessages",
     [] {
       test::BitWriter payload;
       payload.flag(false).ue(0).flag(false);  // not cancelled, no updates, persistence
       return repeatedSeiStream(ATTRIBUTE_TRANSFORMATION_PARAMS, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"ManyMinimalCodecMappingMessages",
     [] {
       test::BitWriter payload;
       payload.flag(true);  // cancelled: no mappings
       return repeatedSeiStream(COMPONENT_CODEC_MAPPING, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"ManyCodecMappingMessagesOfTheLastCodecId",
     [] {
       // One mapping of codec id 255 with an empty code.
       const test::BitWriter payload =
           test::componentCodecMappingPayload({.mappings = {{.codecId = 255, .codec4cc = ""}}});
       return repeatedSeiStream(COMPONENT_CODEC_MAPPING, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"ManyAttributeSmoothingMessagesOfTheLastIndices",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(1);      // persistence, reset, one attribute
       payload.u(127, 7).flag(false).u(1, 8);      // attribute 127, not cancelled, one instance
       payload.u(255, 8).flag(true);               // instance 255, cancelled
       return repeatedSeiStream(ATTRIBUTE_SMOOTHING, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"ManyOccupancySynthesisMessagesOfTheLastInstance",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).u(1, 8).u(255, 8).flag(true);  // instance 255, cancelled
       return repeatedSeiStream(OCCUPANCY_SYNTHESIS, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"ManyGeometrySmoothingMessagesOfTheLastInstance",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).u(1, 8).u(255, 8).flag(true);  // instance 255, cancelled
       return repeatedSeiStream(GEOMETRY_SMOOTHING, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"ManySceneObjectMessagesOfTheLastIndex",
     [] {
       test::BitWriter payload;
       // One update of a simple object: index 2^31 - 1 in 31 bits, not cancelled.
       payload.flag(false).flag(false).ue(1).flag(true).u(31, 5).u(0x7FFFFFFF, 31).flag(false);
       return repeatedSeiStream(SCENE_OBJECT_INFORMATION, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    // Objects named from the last index down: each new object lands before
    // all the others, which must cost neither a move of the objects held nor
    // more memory than the object's entry.
    {"ManyObjectsOfOneSceneObjectMessageFromTheLastIndexDown",
     [] {
       constexpr uint32_t OBJECTS = 50000;
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(OBJECTS).flag(true).u(16, 5);  // simple objects, 16-bit indices
       for (uint32_t i = 0; i < OBJECTS; ++i) {
         payload.u(0xFFFF - i, 16).flag(false);
       }
       test::AtlasWriter writer;
       test::AtlasSubBitstream atlas(3);  // a NAL unit of more than 64 KiB
       atlas.nal(NAL_ASPS, writer.asps(test::makeAsps(64, 64))).nal(NAL_AFPS, writer.afps(test::AfpsDesc{}));
       atlas.nal(NAL_PREFIX_ESEI, test::seiMessage(SCENE_OBJECT_INFORMATION, payload));
       atlas.nal(NAL_IDR_N_LP, writer.tileLayer({.type = I_TILE}, NAL_IDR_N_LP));
       return atlasStream(atlas);
     },
     2, BYTES_PER_INPUT_BYTE, 1},
    {"ManyObjectLabelMessagesOfTheLastIndex",
     [] {
       test::BitWriter payload;
       // One label update: index 2^32 - 2 (the largest code), an empty text, persistence.
       payload.flag(false).flag(false).ue(1).ue(0xFFFFFFFEu).flag(false).zeroAlign().st("").flag(false);
       return repeatedSeiStream(OBJECT_LABEL_INFORMATION, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"ManyPatchInformationMessagesOfTheLastIndices",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(1).u(0, 5).u(15, 4);  // zero-bit objects, 15-bit patch indices
       payload.ue(0xFFFFFFFEu).flag(false).ue(1);              // tile 2^32 - 2: one patch update
       payload.u(0x7FFF, 15).flag(false).ue(0);                // patch 2^15 - 1: one object
       return repeatedSeiStream(PATCH_INFORMATION, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"ManyVolumetricRectangleMessagesOfTheLastIndex",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(1).u(0, 5).u(15, 4);  // zero-bit objects, 15-bit rectangle indices
       payload.u(0x7FFF, 15).flag(false).flag(false).ue(0);    // rectangle 2^15 - 1: no box, one object
       return repeatedSeiStream(VOLUMETRIC_RECTANGLE_INFORMATION, payload);
     },
     2, SMALL_SEI_MESSAGE_BYTES_PER_INPUT_BYTE, REPEATED_SEI_MESSAGES},
    {"SeiPatchInformationTileUpdatesBeyondTheBitsLeft",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(0xFFFFFFFE).u(0, 5).u(0, 4);
       return seiStream(PATCH_INFORMATION, payload);
     },
     2},
    {"SeiPatchInformationPatchUpdatesBeyondTheBitsLeft",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(1).u(0, 5).u(0, 4);  // one tile update, 0-bit indices
       payload.ue(0).flag(false).ue(0xFFFFFFFE);             // tile 0: 2^32 - 2 patch updates
       return seiStream(PATCH_INFORMATION, payload);
     },
     2},
    {"SeiPatchInformationObjectsBeyondTheMessageBudget",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(1).u(0, 5).u(0, 4);
       payload.ue(0).flag(false).ue(1);        // tile 0: one patch update
       payload.flag(false).ue(0xFFFFFFFE);     // patch 0 (no index bits): 2^32 - 1 objects of 0 bits
       return seiStream(PATCH_INFORMATION, payload);
     },
     2},
    {"SeiAtlasHashTilesBeyondTheBitsLeft",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).u(0, 8);          // cancel, persistence, hash type
       payload.bits("0001 0").flag(false);               // only the tile hashes; reserved
       payload.ue(0xFFFFFFFE).ue(15);                    // 2^32 - 1 tiles, 16-bit tile ids
       return seiStream(DECODED_ATLAS_INFORMATION_HASH, payload, NAL_SUFFIX_NSEI);
     },
     2},
    {"SeiObjectLabelUpdatesBeyondTheBitsLeft",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(0xFFFFFFFE);  // cancel, no language, updates
       return seiStream(OBJECT_LABEL_INFORMATION, payload);
     },
     2},
    {"SeiRectangleUpdatesBeyondTheBitsLeft",
     [] {
       test::BitWriter payload;
       payload.flag(false).flag(false).ue(0xFFFFFFFE).u(0, 5).u(0, 4);
       return seiStream(VOLUMETRIC_RECTANGLE_INFORMATION, payload);
     },
     2},
    {"NalSizeThatWrapsBackToItsSizeField",
     [] {
       // The position after the size field plus this size wraps to the size field itself.
       test::AtlasSubBitstream atlas(8);
       atlas.rawNal(~uint64_t(0) - 7, {NAL_AUD << 1, 1, 0x80, 0});
       return atlasStream(atlas);
     },
     1},
    {"NalSizeThatWrapsOverAParsedNalUnit",
     [] {
       // A sequence parameter set cut after two bytes, behind a size that wraps.
       test::AtlasSubBitstream atlas(8);
       atlas.rawNal(~uint64_t(0), {NAL_ASPS << 1, 1, 0x80, 0x40});
       return atlasStream(atlas);
     },
     1},
    {"UnitSizeAbove32Bits",
     [] {
       // A parameter set unit of 31 bytes behind a 5-byte size of 4 GiB + 31 bytes.
       test::V3CStreamBuilder vps(5);
       vps.vps(test::VpsFields{});
       Input input = fromBuilder(vps);
       EXPECT_EQ(input.bytes.size(), 5u + 31u);
       input.bytes[0] = 0x01;
       return input;
     },
     0},
};

// Runs work with standard output sent to /dev/null (the parsers' trace in the
// debug configuration), without allocating while it is redirected. Standard
// error stays: sanitizer reports go there.
void quietly(const std::function<void()>& work) {
  fflush(stdout);
  const int savedOut = dup(1);
  const int null = open("/dev/null", O_WRONLY);
  dup2(null, 1);
  work();
  fflush(stdout);
  dup2(savedOut, 1);
  close(null);
  close(savedOut);
}

class ResourceGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(ResourceGuard, HostileInputStaysWithinMemoryAndTime) {
  const Input input = GetParam().input();
  const size_t limit = GetParam().bytesPerInputByte * input.bytes.size() + FIXED_BYTES;
  size_t peak = 0;
  int unitsParsed = -1;
  uint64_t refused = 0;
  size_t largestRefused = 0;
  bool threw = false;
  int prefixSeiMessages = -1;
  const auto start = std::chrono::steady_clock::now();
  const auto parse = [&] {
    test::AllocationMeter meter(limit);
    try {
      test::ParsedStream parsed(input.bytes, input.precision, input.unitCount, test::ParsedStream::Output::Pass);
      unitsParsed = static_cast<int>(parsed.types.size());
      if (!parsed.syntax.getAtlasTileLayerList().empty()) {
        prefixSeiMessages =
            static_cast<int>(parsed.syntax.getAtlasTileLayerList().back().getSeiList().getSeiPrefix().size());
      }
    } catch (const std::bad_alloc&) {
      threw = true;
    }
    peak = meter.peakBytes();
    refused = meter.refusedCount();
    largestRefused = meter.largestRefusedBytes();
  };
  // A parse that does not end fails the binary at the time limit, by name.
  test::runWithTimeLimit([&] { quietly(parse); }, TIME_LIMIT);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(refused, 0u) << "an allocation of " << largestRefused << " bytes passed the limit of " << limit
                         << " bytes for " << input.bytes.size() << " input bytes";
  EXPECT_FALSE(threw);
  EXPECT_EQ(unitsParsed, GetParam().unitsParsed) << "the input does not reach the guard it is for";
  if (GetParam().prefixSeiMessagesKept >= 0) {
    EXPECT_EQ(prefixSeiMessages, GetParam().prefixSeiMessagesKept) << "messages dropped";
  }
  EXPECT_LE(peak, limit) << input.bytes.size() << " input bytes";
  EXPECT_LT(elapsed, TIME_LIMIT) << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

INSTANTIATE_TEST_SUITE_P(HostileInputs, ResourceGuard, testing::ValuesIn(GUARD_CASES),
                         [](const testing::TestParamInfo<GuardCase>& info) { return info.param.guard; });

}  // namespace
}  // namespace pcc
