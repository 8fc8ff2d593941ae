// Scene object, object label, patch information, volumetric rectangle and
// atlas information payloads: round trips through BitWriter, one hand-written
// byte string, and malformed payloads that must be dropped or survive cleanly.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "BitWriter.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCHighLevelSyntax.h"
#include "Bitstream/PCCSeiPatchVolume.h"
#include "Bitstream/PCCSeiSceneObject.h"
#include "ExactBytes.h"
#include "SeiParseFixture.h"
#include "SeiWriter.h"

namespace pcc {
namespace {

using test::BitWriter;
using test::parseEveryPrefix;
using test::parseSei;

// Checks five SEI payload parsers by writing a payload field by field, parsing it, and comparing
// both the getters and the number of bits consumed. The bit count catches a field that was skipped
// or read too wide even when the values happen to agree. Writes must follow the order in which the
// parser reads, because nothing in the bits marks where a field starts. The getters take two kinds
// of subscript, the position of an update in the message and the index that the update names, and
// the expectations rely on keeping them apart. Later groups repeat the payloads with very large
// indices and with the data cut short.
constexpr test::SeiPayloadParser SCENE = &PCCBitstreamReader::sceneObjectInformation;
constexpr test::SeiPayloadParser LABEL = &PCCBitstreamReader::objectLabelInformation;
constexpr test::SeiPayloadParser PATCH = &PCCBitstreamReader::patchInformation;
constexpr test::SeiPayloadParser RECTANGLE = &PCCBitstreamReader::volumetricRectangleInformation;
constexpr test::SeiPayloadParser ATLAS = &PCCBitstreamReader::atlasInformation;

// ---- Scene object information ------------------------------------------------

// Present flags in payload order.
enum ScenePresent : uint32_t {
  // The ten flags are written as one 10-bit number, highest bit first, so bit 9 is the first flag
  // in the payload. LABEL_PRESENT | PRIORITY_PRESENT goes out as 11 0000 0000. Changing a value
  // here moves the flag to another place in the stream.
  LABEL_PRESENT = 1u << 9,
  PRIORITY_PRESENT = 1u << 8,
  HIDDEN_PRESENT = 1u << 7,
  DEPENDENCY_PRESENT = 1u << 6,
  CONES_PRESENT = 1u << 5,
  BBOX_PRESENT = 1u << 4,
  COLLISION_PRESENT = 1u << 3,
  POINT_STYLE_PRESENT = 1u << 2,
  MATERIAL_PRESENT = 1u << 1,
  EXTENSION_PRESENT = 1u << 0,
};

// Everything before the first update. present == 0 with simple set writes the
// simple-objects form (no present flags).
struct SceneHeader {
  uint32_t numUpdates = 1;
  bool simple = false;
  uint32_t present = 0;
  // Number of bits in each object index. It is written in 5 bits, so it can be at most 31; with 0
  // an index takes no bits and means object 0.
  uint32_t objectIdxWidth = 0;
  // Reaches the payload when DEPENDENCY_PRESENT is set and is ignored otherwise.
  uint32_t dependencyIdxWidth = 0;
};

// Persistence is fixed at 1 and reset at 0. The caller appends exactly numUpdates updates to the
// returned writer, with indices of objectIdxWidth bits. With simple set, present has to stay 0:
// the flags are then not written, yet the bounding box and dependency bits are still tested
// further down and would add fields the parser does not expect.
BitWriter sceneHeader(const SceneHeader& h) {
  BitWriter w;
  w.flag(true).flag(false).ue(h.numUpdates);
  // A payload without updates ends at the count, so not even the simple flag may follow.
  if (h.numUpdates == 0) {
    return w;
  }
  w.flag(h.simple);
  if (!h.simple) {
    w.u(h.present, 10);
  }
  if (h.present & BBOX_PRESENT) {
    w.u(3, 5).u(4, 5);  // scale log2, precision minus 8
  }
  w.u(h.objectIdxWidth, 5);
  if (h.present & DEPENDENCY_PRESENT) {
    w.u(h.dependencyIdxWidth, 5);
  }
  return w;
}

// ue(0) is the single bit 1, so two flags and the count make exactly three bits. The flags are the
// reverse of what sceneHeader writes, which covers the other value of each.
TEST(SceneObjectInformation, NoUpdatesReadsThreeElements) {
  BitWriter w;
  w.flag(false).flag(true).ue(0);
  SEISceneObjectInformation sei;
  const auto r = parseSei(SCENE, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 3u);
  EXPECT_FALSE(sei.getPersistenceFlag());  // read over its default of 1
  EXPECT_TRUE(sei.getResetFlag());
  EXPECT_TRUE(sei.getObjectIdx().empty());
  EXPECT_EQ(sei.getNumObjects(), 0u);
}

// The bytes are spelled out here, so a mistake shared by BitWriter and the reader could not cancel
// itself out. The sixteenth bit is padding, which is why 15 bits are consumed and not 16.
TEST(SceneObjectInformation, HandWrittenSimpleUpdate) {
  // persistence 1, reset 0, one update (010), simple 1, width 3 (00011),
  // object 5 (101), cancel 0: 1 0 010 1 00011 101 0 -> 1001 0100 0111 010.
  SEISceneObjectInformation sei;
  const auto r = parseSei(SCENE, sei, std::vector<uint8_t>{0x94, 0x74});
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 15u);
  EXPECT_TRUE(sei.getPersistenceFlag());
  EXPECT_FALSE(sei.getResetFlag());
  EXPECT_EQ(sei.getNumObjectUpdates(), 1u);
  EXPECT_TRUE(sei.getSimpleObjectsFlag());
  EXPECT_EQ(sei.getLog2MaxObjectIdxUpdated(), 3);
  EXPECT_EQ(sei.getObjectIdx(0), 5u);
  EXPECT_EQ(sei.getNumObjects(), 6u);
  EXPECT_FALSE(sei.getObjectCancelFlag(5));
}

// The header takes 2 + 3 + 1 + 5 = 11 bits and each update 3 + 1, so 19 bits in all. The present
// flags are not in the stream and must read as false. Object 2 comes first and object 5 raises the
// number of objects to 6.
TEST(SceneObjectInformation, SimpleObjectsReadIndexAndCancelFlagOnly) {
  BitWriter w = sceneHeader({.numUpdates = 2, .simple = true, .objectIdxWidth = 3});
  w.u(2, 3).flag(true).u(5, 3).flag(false);
  SEISceneObjectInformation sei;
  const auto r = parseSei(SCENE, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_FALSE(sei.getObjectLabelPresentFlag());
  EXPECT_FALSE(sei.getMaterialIdPresentFlag());
  EXPECT_FALSE(sei.getExtensionPresentFlag());
  EXPECT_EQ(sei.getObjectIdx(), (std::vector<uint32_t>{2, 5}));
  EXPECT_EQ(sei.getNumObjects(), 6u);
  EXPECT_TRUE(sei.getObjectCancelFlag(2));
  EXPECT_FALSE(sei.getObjectCancelFlag(5));
}

// Each update costs one bit, its cancel flag, and all three land on object 0. The updates are
// still listed one by one, hence three entries in the index list but a single object.
TEST(SceneObjectInformation, WidthZeroAddressesObjectZeroWithoutBits) {
  BitWriter w = sceneHeader({.numUpdates = 3, .simple = true, .objectIdxWidth = 0});
  w.flag(true).flag(true).flag(false);
  SEISceneObjectInformation sei;
  const auto r = parseSei(SCENE, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getObjectIdx(), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(sei.getNumObjects(), 1u);
  EXPECT_FALSE(sei.getObjectCancelFlag(0));  // the last update's flag
}

// Object 5 comes first and sets the count to 5 + 1 = 6; the later, smaller indices leave it there.
// With a cancel flag of 1 the priority fields follow, and with 0 the update ends at once.
TEST(SceneObjectInformation, ListsGrowToLargestIndexAndNeverShrink) {
  BitWriter w = sceneHeader({.numUpdates = 3, .present = PRIORITY_PRESENT, .objectIdxWidth = 4});
  w.u(5, 4).flag(true).flag(true).u(9, 4);  // object 5: priority 9
  w.u(2, 4).flag(true).flag(true).u(3, 4);  // object 2: priority 3
  w.u(4, 4).flag(false);                    // object 4: cancel flag 0, nothing else read
  SEISceneObjectInformation sei;
  const auto r = parseSei(SCENE, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getNumObjects(), 6u);
  EXPECT_EQ(sei.getPriorityValue(5), 9);
  EXPECT_EQ(sei.getPriorityValue(2), 3);
  EXPECT_FALSE(sei.getPriorityUpdateFlag(4));
  // Objects 0, 1 and 3 lie below the largest index but no update names them, so they must read as
  // defaults.
  for (size_t k : {0, 1, 3}) {
    EXPECT_FALSE(sei.getObjectCancelFlag(k)) << k;
    EXPECT_EQ(sei.getPriorityValue(k), 0) << k;
  }
}

// The second update sends a label update flag of 0, so no label index follows it. The flag is
// overwritten with 0 while the index 7 from the first update stays, so a non-zero label index does
// not by itself mean that the latest update carried one. The priority is sent both times and goes
// from 4 to 2.
TEST(SceneObjectInformation, SameIndexTwiceOverwritesOnlyWhatItReads) {
  BitWriter w = sceneHeader({.numUpdates = 2, .present = LABEL_PRESENT | PRIORITY_PRESENT, .objectIdxWidth = 2});
  w.u(1, 2).flag(true).flag(true).ue(7).flag(true).u(4, 4);
  w.u(1, 2).flag(true).flag(false).flag(true).u(2, 4);
  SEISceneObjectInformation sei;
  const auto r = parseSei(SCENE, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_FALSE(sei.getObjectLabelUpdateFlag(1));
  EXPECT_EQ(sei.getObjectLabelIdx(1), 7u);  // not read the second time
  EXPECT_EQ(sei.getPriorityValue(1), 2);
}

TEST(SceneObjectInformation, EveryUpdateInPayloadOrder) {
  const uint32_t all = (1u << 10) - 1;
  // All ten flags are set, so the one update carries every optional group. The extension flag adds
  // no bits in this payload, which ends with the material.
  BitWriter w = sceneHeader({.present = all, .objectIdxWidth = 2, .dependencyIdxWidth = 7});
  w.u(3, 2).flag(true);                                      // object 3, cancel flag 1: updates follow
  w.flag(true).ue(11);                                       // label
  w.flag(true).u(12, 4);                                     // priority
  w.flag(true);                                              // hidden
  // The 4-bit count comes first and sets the width of what follows: three dependencies take 2 bits
  // each, although the header announced a width of 7. A parser using 7 bits would shift every
  // later field.
  w.flag(true).u(3, 4).u(1, 2).u(2, 2).u(3, 2);              // three dependencies, 2 bits each
  w.flag(true).u(100, 16).u(200, 16).u(300, 16).u(400, 16);  // visibility cone
  w.flag(true).ue(1).ue(2).ue(3).ue(4).ue(5).ue(6);          // bounding box
  w.flag(true).u(500, 16);                                   // collision shape
  w.flag(true).u(60, 8).u(700, 16);                          // point style
  w.flag(true).u(800, 16);                                   // material
  SEISceneObjectInformation sei;
  const auto r = parseSei(SCENE, sei, w);
  // ASSERT ends the test here if the message was dropped, before the getters below are asked for
  // object 3.
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_TRUE(sei.getExtensionPresentFlag());
  EXPECT_EQ(sei.get3dBoundingBoxScaleLog2(), 3);
  EXPECT_EQ(sei.get3dBoundingBoxPrecisionMinus8(), 4);
  EXPECT_EQ(sei.getLog2MaxObjectDependencyIdx(), 7);
  // Nearly every numeric field was given a value of its own, so two fields swapped in the parser
  // or in the message would show up below.
  const size_t k = 3;
  EXPECT_EQ(sei.getObjectLabelIdx(k), 11u);
  EXPECT_EQ(sei.getPriorityValue(k), 12);
  EXPECT_TRUE(sei.getObjectHiddenFlag(k));
  EXPECT_EQ(sei.getObjectNumDependencies(k), 3);
  EXPECT_EQ(sei.getObjectDependencyIdx(k), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(sei.getDirectionX(k), 100u);
  EXPECT_EQ(sei.getDirectionY(k), 200u);
  EXPECT_EQ(sei.getDirectionZ(k), 300u);
  EXPECT_EQ(sei.getAngle(k), 400);
  EXPECT_EQ(sei.get3dBoundingBoxX(k), 1u);
  EXPECT_EQ(sei.get3dBoundingBoxY(k), 2u);
  EXPECT_EQ(sei.get3dBoundingBoxZ(k), 3u);
  EXPECT_EQ(sei.get3dBoundingBoxDeltaX(k), 4u);
  EXPECT_EQ(sei.get3dBoundingBoxDeltaY(k), 5u);
  EXPECT_EQ(sei.get3dBoundingBoxDeltaZ(k), 6u);
  EXPECT_EQ(sei.getCollisionShapeId(k), 500);
  EXPECT_EQ(sei.getPointShapeId(k), 60);
  EXPECT_EQ(sei.getPointSize(k), 700);
  EXPECT_EQ(sei.getMaterialId(k), 800);
}

// The dependency index width follows the count (ceilLog2), not the signalled
// maximum width.
TEST(SceneObjectInformation, DependencyIndexWidthFollowsCount) {
  // Pairs of count and expected bits per index. They sit on both sides of the powers of two, where
  // the width changes: 4 needs 2 bits and 5 needs 3, 8 needs 3 and 9 needs 4. The count field has
  // 4 bits, so 15 is its largest value.
  const std::vector<std::pair<uint32_t, uint32_t>> widths = {{1, 0}, {2, 1}, {3, 2}, {4, 2},
                                                             {5, 3}, {8, 3}, {9, 4}, {15, 4}};
  for (const auto& [n, bits] : widths) {
    // The announced width of 31 is far from every expected width, so a parser that used it would
    // miss both the values and the bit count.
    BitWriter w = sceneHeader({.present = DEPENDENCY_PRESENT, .objectIdxWidth = 0, .dependencyIdxWidth = 31});
    w.flag(true).flag(true).u(n, 4);
    std::vector<uint32_t> expected;
    for (uint32_t j = 0; j < n; ++j) {
      // Indices count down from n - 1, which puts the largest first and uses the full width: n = 5
      // writes 4, 3, 2, 1, 0 in 3 bits each. A single dependency has no bits to hold a value and
      // must read as 0.
      const uint32_t value = bits == 0 ? 0 : (n - 1 - j) & ((1u << bits) - 1);
      expected.push_back(value);
      w.u(value, bits);
    }
    w.u(0xFFFF, 16);  // trailing ones: a reader taking too many bits would see them
    SEISceneObjectInformation sei;
    const auto r = parseSei(SCENE, sei, w);
    EXPECT_TRUE(r.kept) << n;
    // The 16 trailing ones belong to no field and must remain unread.
    EXPECT_EQ(r.bitsConsumed, w.bitCount() - 16) << n;
    EXPECT_EQ(sei.getObjectDependencyIdx(0), expected) << n;
  }
}

// The whole payload is 11 + 17 = 28 bits, yet it names the largest 16-bit index. The message must
// not be refused because the index is large compared with the payload.
TEST(SceneObjectInformation, LargeIndexInShortPayloadIsKept) {
  BitWriter w = sceneHeader({.simple = true, .objectIdxWidth = 16});
  w.u(65535, 16).flag(true);
  SEISceneObjectInformation sei;
  const auto r = parseSei(SCENE, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getNumObjects(), 65536u);
  EXPECT_TRUE(sei.getObjectCancelFlag(65535));
}

TEST(SceneObjectInformation, MalformedPayloadsAreDropped) {
  {  // a million updates in a few bytes
    // With simple objects of width 0 an update still costs one bit for its cancel flag, so a
    // million updates can never fit in the eight bits that follow.
    BitWriter w = sceneHeader({.numUpdates = 1000000, .simple = true});
    w.u(0, 8);
    SEISceneObjectInformation sei;
    EXPECT_FALSE(parseSei(SCENE, sei, w).kept);
    // An empty list shows that the count was refused before any update was stored.
    EXPECT_TRUE(sei.getObjectIdx().empty());
  }
  {  // an update count past the end of the data reads as the largest code
    SEISceneObjectInformation sei;
    // The first two zero bits are the flags. The other six hold no 1 to end the prefix of the
    // update count, so the search for it runs past the data.
    EXPECT_FALSE(parseSei(SCENE, sei, std::vector<uint8_t>{0x00}).kept);
  }
}

// ---- Object label information ------------------------------------------------

// Ones up to the next byte boundary: bits the parser must drop without looking.
BitWriter& onesToBoundary(BitWriter& w) {
  // Writes nothing when the writer is already aligned and at most seven bits otherwise. Ones are
  // used because zeros would also look right to a parser that took the padding for data. The same
  // writer is returned, so the text can be chained on.
  while (!w.byteAligned()) {
    w.flag(true);
  }
  return w;
}

// The bits after the cancel flag are ones as well, so a parser that went on reading would set the
// persistence flag, which has to stay false.
TEST(ObjectLabelInformation, CancelReadsOneBit) {
  SEIObjectLabelInformation sei;
  const auto r = parseSei(LABEL, sei, std::vector<uint8_t>{0xFF});
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 1u);
  EXPECT_TRUE(sei.getCancelFlag());
  EXPECT_FALSE(sei.getPersistenceFlag());
}

TEST(ObjectLabelInformation, LanguageAndLabelsStartOnByteBoundaries) {
  BitWriter w;
  w.flag(false).flag(true).bits("111111").st("en");  // the six bits to the boundary are dropped unread
  w.ue(2);
  // The count takes 3 bits, the index 5 and the flag 1, which is 9 bits after a byte boundary, so
  // seven ones pad the gap before "car". The second label starts aligned, takes 5 + 1 bits and
  // needs two ones.
  onesToBoundary(w.ue(4).flag(false)).st("car");  // label 4 in an empty list
  onesToBoundary(w.ue(4).flag(false)).st("bus");  // replaces it
  w.flag(true);                                   // persistence
  SEIObjectLabelInformation sei;
  const auto r = parseSei(LABEL, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_TRUE(sei.getLabelLanguagePresentFlag());
  EXPECT_EQ(sei.getLabelLanguage(), "en");
  EXPECT_EQ(sei.getNumLabelUpdates(), 2u);
  EXPECT_EQ(sei.getLabelIdx(0), 4u);
  // Three counts describe the same message: two updates were sent, the largest index gives 4 + 1 =
  // 5 labels, and just one distinct label was named because both updates used index 4.
  EXPECT_EQ(sei.getNumLabels(), 5u);
  EXPECT_EQ(sei.getNumLabelsNamed(), 1u);
  EXPECT_EQ(sei.getLabel(4), "bus");
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(sei.getLabel(k), "") << k;
  }
  EXPECT_FALSE(sei.getLabelCancelFlag());
  EXPECT_TRUE(sei.getPersistenceFlag());
}

// The label cancel flag has no subscript: the message holds one, and the last update decides it.
// The loop runs the three combinations with at least one cancelled label.
TEST(ObjectLabelInformation, CancelledLabelsReadNoTextAndTheLastFlagStays) {
  struct Case {
    bool firstCancel;
    bool secondCancel;
  };
  for (const Case& c : {Case{true, true}, Case{false, true}, Case{true, false}}) {
    BitWriter w;
    w.flag(false).flag(false).ue(2);
    for (bool cancel : {c.firstCancel, c.secondCancel}) {
      w.ue(1).flag(cancel);
      if (!cancel) {
        // Alignment belongs to the text, so a cancelled label is followed directly by the next
        // index, without padding.
        w.zeroAlign().st("t");
      }
    }
    w.flag(true);
    SEIObjectLabelInformation sei;
    const auto r = parseSei(LABEL, sei, w);
    EXPECT_TRUE(r.kept);
    EXPECT_EQ(r.bitsConsumed, w.bitCount()) << c.firstCancel << c.secondCancel;
    EXPECT_EQ(sei.getLabelCancelFlag(), c.secondCancel);
    // A cancelled update adds no label by itself, so two of them leave the list at 0. In the mixed
    // cases the one text for label 1 gives 1 + 1 = 2, whether it comes before or after the
    // cancelled update.
    EXPECT_EQ(sei.getNumLabels(), (c.firstCancel && c.secondCancel) ? 0u : 2u);
    // Persistence is the last bit of the payload, so it also shows that the parser was still in
    // step after the labels.
    EXPECT_TRUE(sei.getPersistenceFlag());
  }
}

TEST(ObjectLabelInformation, MalformedPayloadsAreDropped) {
  {  // more updates than bits
    BitWriter w;
    // An update needs at least one bit for its index and one for its flag, so 5000 of them cannot
    // fit in the eight bits left.
    w.flag(false).flag(false).ue(5000).u(0, 8);
    EXPECT_FALSE(test::parsePayload<SEIObjectLabelInformation>(w.data(), LABEL).kept);
  }
  {  // a language text running to the end of the data stops there
    BitWriter w;
    // The three letters are written with bytes() and nothing after them, so the end of the data is
    // all that can stop the text.
    w.flag(false).flag(true).zeroAlign().bytes({'a', 'b', 'c'});
    SEIObjectLabelInformation sei;
    // The parser's answer is deliberately not checked; what counts is that the text holds the
    // three letters and no more.
    parseSei(LABEL, sei, w);
    EXPECT_EQ(sei.getLabelLanguage(), "abc");
  }
}

// ---- Patch information -------------------------------------------------------

TEST(PatchInformation, NoTileUpdatesReadNoWidths) {
  SEIPatchInformation sei;
  // Two flags and a count of 0, which is the single bit 1, use three bits. The five ones left over
  // would read as a width of 31 if the parser went on.
  const auto r = parseSei(PATCH, sei, std::vector<uint8_t>{0xFF});
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 3u);
  EXPECT_EQ(sei.getNumTileUpdates(), 0u);
  EXPECT_EQ(sei.getLog2MaxObjectIdxTrackedMinus1(), 0);
  EXPECT_EQ(sei.getLog2MaxPatchIdxUpdatedMinus1(), 0);
}

TEST(PatchInformation, ListsByTileIdAndPatchIndex) {
  BitWriter w;
  // Despite the Minus1 in the getter names, the two widths are used as written: 3 gives 3-bit
  // object indices and 2 gives 2-bit patch indices. The number of objects per patch, further down,
  // really is written minus one.
  w.flag(true).flag(true).ue(2).u(3, 5).u(2, 4);  // object index 3 bits, patch index 2 bits
  // Tile 7, cancelled: its patch updates are still read.
  w.ue(7).flag(true).ue(1);
  // The ue(1) is the object count minus one, so two 3-bit indices follow.
  w.u(1, 2).flag(false).ue(1).u(5, 3).u(6, 3);
  // Tile 2: patch 3 cancelled, patch 0 with one object.
  w.ue(2).flag(false).ue(2);
  w.u(3, 2).flag(true);
  w.u(0, 2).flag(false).ue(0).u(2, 3);
  SEIPatchInformation sei;
  const auto r = parseSei(PATCH, sei, w);
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  // getTileId takes the position of the update, while the tile getters below take the tile id
  // itself. The ids 7 and 2 come in falling order, so using one for the other gives a visible
  // error.
  EXPECT_EQ(sei.getTileId(0), 7u);
  EXPECT_EQ(sei.getTileId(1), 2u);
  EXPECT_EQ(sei.getNumTiles(), 8u);
  EXPECT_TRUE(sei.getTileCancelFlag(7));
  EXPECT_FALSE(sei.getTileCancelFlag(2));
  EXPECT_EQ(sei.getNumPatchUpdates(7), 1u);
  EXPECT_EQ(sei.getNumPatchUpdates(2), 2u);
  EXPECT_EQ(sei.getNumPatchUpdates(4), 0u);
  // Here the second subscript is the position of the patch update within the tile; for the object
  // lists and cancel flags it is the patch index. Patch 3 is update 0 of tile 2, and patch 0 is
  // update 1.
  EXPECT_EQ(sei.getPatchIdx(7, 0), 1u);
  EXPECT_EQ(sei.getPatchObjectIdx(7, 1), (std::vector<uint32_t>{5, 6}));
  EXPECT_EQ(sei.getPatchNumberOfObjectsMinus1(7, 1), 1u);
  EXPECT_EQ(sei.getNumPatches(2), 4u);
  EXPECT_EQ(sei.getPatchIdx(2, 0), 3u);
  EXPECT_EQ(sei.getPatchIdx(2, 1), 0u);
  EXPECT_TRUE(sei.getPatchCancelFlag(2, 3));
  EXPECT_TRUE(sei.getPatchObjectIdx(2, 3).empty());
  EXPECT_EQ(sei.getPatchObjectIdx(2, 0), (std::vector<uint32_t>{2}));
}

// With both widths at 0, the first patch update is a flag and the 3-bit code for 2, and the second
// is a lone flag. The objects therefore cost nothing in the stream but must still be stored, three
// of them.
TEST(PatchInformation, ZeroWidthsAndACancelledPatchKeepItsObjects) {
  BitWriter w;
  w.flag(false).flag(false).ue(1).u(0, 5).u(0, 4);
  w.ue(0).flag(false).ue(2);
  w.flag(false).ue(2);  // patch 0 (no index bits), three objects of index 0 (no bits)
  w.flag(true);         // patch 0 again, cancelled
  SEIPatchInformation sei;
  const auto r = parseSei(PATCH, sei, w);
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getPatchIdx(0, 1), 0u);
  EXPECT_TRUE(sei.getPatchCancelFlag(0, 0));
  // Cancelling sets the flag and leaves the object list of the earlier update in place, so readers
  // have to look at the flag first.
  EXPECT_EQ(sei.getPatchObjectIdx(0, 0), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(PatchInformation, MalformedPayloadsAreDropped) {
  {  // zero-bit object indices: 65535 objects per patch update, cheap in bits,
     // until the message's budget is spent
    BitWriter w;
    // The 200 updates are fewer than the bits that follow, so comparing the update count with the
    // payload size does not catch this case.
    w.flag(false).flag(false).ue(1).u(0, 5).u(0, 4).ue(0).flag(false).ue(200);
    for (int k = 0; k < 200; ++k) {
      // A flag and the 31-bit code for 65534 make 4 bytes per update. About 800 bytes thus ask for
      // 200 * 65535, over 13 million objects.
      w.flag(false).ue(65534);
    }
    EXPECT_FALSE(test::parsePayload<SEIPatchInformation>(w.data(), PATCH).kept);
  }
  {  // more patch updates than bits
    BitWriter w;
    w.flag(false).flag(false).ue(1).u(0, 5).u(0, 4).ue(0).flag(false).ue(100000).u(0, 8);
    EXPECT_FALSE(test::parsePayload<SEIPatchInformation>(w.data(), PATCH).kept);
  }
}

// ---- Volumetric rectangle information ----------------------------------------

TEST(VolumetricRectangleInformation, RectanglesByIndex) {
  BitWriter w;
  w.flag(true).flag(false).ue(3).u(4, 5).u(3, 4);  // object index 4 bits, rectangle index 3 bits
  w.u(3, 3).flag(false).flag(true).ue(10).ue(20).ue(30).ue(40).ue(1).u(7, 4).u(9, 4);
  w.u(1, 3).flag(false).flag(false).ue(0).u(2, 4);
  w.u(6, 3).flag(true);  // cancelled: index and flag only
  SEIVolumetricRectangleInformation sei;
  const auto r = parseSei(RECTANGLE, sei, w);
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getRectangleIdx(2), 6u);
  // Cancel flags are counted apart from the rectangles: index 6 gives seven flags, while the
  // largest rectangle that was not cancelled, 3, gives four rectangles.
  EXPECT_EQ(sei.getNumRectangleCancelFlags(), 7u);
  EXPECT_EQ(sei.getNumRectangles(), 4u);  // the cancelled rectangle 6 sizes nothing else
  EXPECT_TRUE(sei.getRectangleCancelFlag(6));
  EXPECT_TRUE(sei.getBoundingBoxUpdateFlag(3));
  EXPECT_EQ(sei.getBoundingBoxTop(3), 10u);
  EXPECT_EQ(sei.getBoundingBoxLeft(3), 20u);
  EXPECT_EQ(sei.getBoundingBoxWidth(3), 30u);
  EXPECT_EQ(sei.getBoundingBoxHeight(3), 40u);
  EXPECT_EQ(sei.getRectangleObjectIdx(3), (std::vector<uint32_t>{7, 9}));
  EXPECT_FALSE(sei.getBoundingBoxUpdateFlag(1));
  // One check for four fields: without an update flag none of the box values is in the payload,
  // and each reads as 0.
  EXPECT_EQ(
      sei.getBoundingBoxTop(1) + sei.getBoundingBoxLeft(1) + sei.getBoundingBoxWidth(1) + sei.getBoundingBoxHeight(1),
      0u);
  EXPECT_EQ(sei.getRectangleNumberOfObjectsMinus1(1), 0u);
  EXPECT_EQ(sei.getRectangleObjectIdx(1), (std::vector<uint32_t>{2}));
}

TEST(VolumetricRectangleInformation, MalformedPayloadsAreDropped) {
  BitWriter w;  // 2^32 - 1 objects of zero-bit indices
  // The count is written minus one, so 0xFFFFFFFE is the largest that still fits in 32 bits once
  // one is added. Its code takes just 63 bits, and the objects take none.
  w.flag(false).flag(false).ue(1).u(0, 5).u(0, 4).flag(false).flag(false).ue(0xFFFFFFFEu);
  EXPECT_FALSE(test::parsePayload<SEIVolumetricRectangleInformation>(w.data(), RECTANGLE).kept);
}

// ---- Atlas information -------------------------------------------------------

TEST(AtlasInformation, NoUpdatesStillSizesTheAtlasIds) {
  BitWriter w;
  // The 6-bit field is the number of atlases minus one, so 1 means two atlases. Together with two
  // flags and a one-bit count that makes 9 bits, and no atlas id is read.
  w.flag(true).flag(false).u(1, 6).ue(0);
  SEIAtlasInformation sei;
  const auto r = parseSei(ATLAS, sei, w);
  EXPECT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, 9u);
  EXPECT_EQ(sei.getAtlasId(), (std::vector<uint32_t>{0, 0}));
  EXPECT_EQ(sei.getLog2MaxObjectIdxTrackedMinus1(), 0u);
}

TEST(AtlasInformation, ObjectsPresentPerAtlas) {
  BitWriter w;
  w.flag(false).flag(true).u(1, 6).ue(2).u(4, 5).u(17, 5).u(30, 5);  // width 4, atlas ids 5 bits
  // Each update is an object index followed by one flag per atlas, in the order of the atlas ids
  // above.
  w.u(9, 4).flag(true).flag(false);
  w.u(3, 4).flag(false).flag(true);
  SEIAtlasInformation sei;
  const auto r = parseSei(ATLAS, sei, w);
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, w.bitCount());
  EXPECT_EQ(sei.getNumAtlasesMinus1(), 1u);
  EXPECT_EQ(sei.getAtlasId(), (std::vector<uint32_t>{17, 30}));
  EXPECT_EQ(sei.getObjectIdx(), (std::vector<uint32_t>{9, 3}));
  // Both subscripts are positions: first the update, then the atlas. The object indices 9 and 3
  // and the atlas ids 17 and 30 are not used to look up a flag.
  EXPECT_TRUE(sei.getObjectInAtlasPresentFlag(0, 0));
  EXPECT_FALSE(sei.getObjectInAtlasPresentFlag(0, 1));
  EXPECT_FALSE(sei.getObjectInAtlasPresentFlag(1, 0));
  EXPECT_TRUE(sei.getObjectInAtlasPresentFlag(1, 1));
}

TEST(AtlasInformation, MoreUpdatesThanBitsAreDropped) {
  BitWriter w;
  // 63 stands for 64 atlases, so each update would need 64 flags on top of its index, against
  // eight bits of data.
  w.flag(false).flag(false).u(63, 6).ue(100000).u(0, 8);
  SEIAtlasInformation sei;
  EXPECT_FALSE(parseSei(ATLAS, sei, w).kept);
  EXPECT_TRUE(sei.getObjectIdx().empty());
}

// ---- Large indices ---------------------------------------------------------------

// Object, label, tile, patch and rectangle indices are identifiers: a short
// payload may name one at the top of its field. The message holds the entries
// it names only, so it is kept with its values, also under the budget of its
// own payload's size that the SEI message path holds it to; every other index
// reads as the defaults, and the lists by index reach as far as before.
struct LargeIndexCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // characters GoogleTest accepts there: letters, digits and underscores.
  const char* name;
  // Builds the payload and runs the checks. Hiding both behind one call lets cases with different
  // message types share a single table.
  std::function<void()> parseAndCheck;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const LargeIndexCase& c, std::ostream* out) { *out << c.name; }

// Parses the payload straight into a message, and as one SEI message through
// the message path; both keep it, and check holds for both.
template <class Message>
void expectKept(SeiPayloadType payloadType, test::SeiPayloadParser parser, const BitWriter& payload,
                const std::function<void(const Message&)>& check) {
  // Callers name Message explicitly, because it cannot be deduced from a lambda passed as a
  // std::function. Since check runs on two separate messages, it may not depend on state left by
  // an earlier run.
  Message sei;
  const auto r = parseSei(parser, sei, payload);
  ASSERT_TRUE(r.kept);
  EXPECT_EQ(r.bitsConsumed, payload.bitCount());
  check(sei);

  // The second pass wraps the payload in an SEI message of the given type, so the type, the size
  // and the budget are handled as they are for a real message. The block owns the bytes and must
  // outlive the reading.
  test::ExactBytes unit(test::seiMessage(payloadType, payload));
  PCCBitstreamReader reader;
  PCCHighLevelSyntax syntax;
  SEIList list;
  reader.seiMessage(syntax, unit.bitstream(), NAL_PREFIX_NSEI, list);
  // A dropped message leaves the list empty, so this must stop the function before element 0 is
  // used.
  ASSERT_EQ(list.getSeiPrefix().size(), 1u) << "dropped under its own payload's budget";
  // The cast fails if the payload type led to a different message class. The list keeps ownership,
  // so the pointer is valid while the list lives.
  const auto* kept = dynamic_cast<const Message*>(list.getSeiPrefix()[0].get());
  ASSERT_NE(kept, nullptr);
  check(*kept);
}

class SeiObjectLargeIndex : public testing::TestWithParam<LargeIndexCase> {};

TEST_P(SeiObjectLargeIndex, OneUpdateIsKeptWithItsValues) { GetParam().parseAndCheck(); }

// 1048573, near the top of the 20-bit range.
constexpr uint32_t INDEX_20_BITS = (1u << 20) - 3;
// 32767, the largest index of 15 bits, and 15 is the largest width that the 4-bit width field can
// announce.
constexpr uint32_t PATCH_INDEX = (1u << 15) - 1;

// k has to fit in width bits and be at least 1, because its lower neighbour k - 1 is looked up
// too.
void sceneObjectAt(uint32_t k, uint32_t width) {
  BitWriter w = sceneHeader({.present = LABEL_PRESENT | PRIORITY_PRESENT | BBOX_PRESENT, .objectIdxWidth = width});
  w.u(k, width).flag(true);                             // object k, its updates follow
  w.flag(true).ue(42);                                  // label
  w.flag(true).u(7, 4);                                 // priority
  w.flag(true).ue(1).ue(2).ue(3).ue(40).ue(50).ue(60);  // bounding box
  expectKept<SEISceneObjectInformation>(SCENE_OBJECT_INFORMATION, SCENE, w, [k](const auto& sei) {
    EXPECT_EQ(sei.getObjectIdx(), (std::vector<uint32_t>{k}));
    EXPECT_EQ(sei.getNumObjects(), size_t(k) + 1);
    // The number of objects reaches 2^31 for the largest case, while one entry is held. This is
    // the check that tells the two apart.
    EXPECT_EQ(sei.getNumObjectsNamed(), 1u);
    EXPECT_TRUE(sei.getObjectCancelFlag(k));
    EXPECT_EQ(sei.getObjectLabelIdx(k), 42u);
    EXPECT_EQ(sei.getPriorityValue(k), 7);
    EXPECT_EQ(sei.get3dBoundingBoxX(k), 1u);
    EXPECT_EQ(sei.get3dBoundingBoxDeltaZ(k), 60u);
    // Both indices lie within the reported number of objects but were never named. They must read
    // as defaults, including an empty dependency list.
    for (size_t other : {size_t(0), size_t(k) - 1}) {
      EXPECT_FALSE(sei.getObjectCancelFlag(other)) << other;
      EXPECT_EQ(sei.getObjectLabelIdx(other), 0u) << other;
      EXPECT_TRUE(sei.getObjectDependencyIdx(other).empty()) << other;
    }
  });
}

// The index is written with ue instead of a fixed width, so it can go up to 0xFFFFFFFE, giving
// 0xFFFFFFFF labels. It must be at least 1, since index - 1 is looked up as an unnamed neighbour.
void labelAt(uint32_t index) {
  BitWriter w;
  w.flag(false).flag(false).ue(1).ue(index).flag(false).zeroAlign().st("lamp").flag(true);
  expectKept<SEIObjectLabelInformation>(OBJECT_LABEL_INFORMATION, LABEL, w, [index](const auto& sei) {
    EXPECT_EQ(sei.getLabelIdx(0), index);
    EXPECT_EQ(sei.getNumLabels(), size_t(index) + 1);
    EXPECT_EQ(sei.getNumLabelsNamed(), 1u);
    EXPECT_EQ(sei.getLabel(index), "lamp");
    EXPECT_EQ(sei.getLabel(index - 1), "");
    EXPECT_EQ(sei.getLabel(0), "");
    EXPECT_TRUE(sei.getPersistenceFlag());
  });
}

// Large indices are nested here: a large tile id holds a large patch index, whose list holds a
// large object index. The tile must be at least 1, because tile - 1 and tile 0 are checked as
// unnamed tiles.
void patchAt(uint32_t tile) {
  BitWriter w;
  w.flag(true).flag(false).ue(1).u(20, 5).u(15, 4);  // 20-bit object indices, 15-bit patch indices
  w.ue(tile).flag(true).ue(1);                      // the tile, cancelled, one patch update
  w.u(PATCH_INDEX, 15).flag(false).ue(1).u(INDEX_20_BITS, 20).u(5, 20);
  expectKept<SEIPatchInformation>(PATCH_INFORMATION, PATCH, w, [tile](const auto& sei) {
    EXPECT_EQ(sei.getTileId(0), tile);
    EXPECT_EQ(sei.getNumTiles(), size_t(tile) + 1);
    EXPECT_EQ(sei.getNumTilesNamed(), 1u);
    EXPECT_TRUE(sei.getTileCancelFlag(tile));
    EXPECT_EQ(sei.getNumPatchUpdates(tile), 1u);
    EXPECT_EQ(sei.getPatchIdx(tile, 0), PATCH_INDEX);
    EXPECT_EQ(sei.getNumPatches(tile), size_t(PATCH_INDEX) + 1);
    EXPECT_EQ(sei.getNumPatchesNamed(tile), 1u);
    EXPECT_FALSE(sei.getPatchCancelFlag(tile, PATCH_INDEX));
    EXPECT_EQ(sei.getPatchNumberOfObjectsMinus1(tile, PATCH_INDEX), 1u);
    EXPECT_EQ(sei.getPatchObjectIdx(tile, PATCH_INDEX), (std::vector<uint32_t>{INDEX_20_BITS, 5}));
    // Patch 0 lies in the named tile but was not named itself, so the defaults must also hold one
    // level down.
    EXPECT_TRUE(sei.getPatchObjectIdx(tile, 0).empty());
    EXPECT_FALSE(sei.getTileCancelFlag(tile - 1));
    EXPECT_EQ(sei.getNumPatchUpdates(tile - 1), 0u);
    EXPECT_EQ(sei.getNumPatches(0), 0u);
  });
}

// p has to be at least 2: p - 1 is cancelled by the second update, while rectangle 0 is expected
// not to be.
void rectangleAt(uint32_t p) {
  BitWriter w;
  w.flag(false).flag(true).ue(2).u(20, 5).u(15, 4);  // 20-bit object indices, 15-bit rectangle indices
  w.u(p, 15).flag(false).flag(true).ue(10).ue(20).ue(30).ue(40).ue(0).u(INDEX_20_BITS, 20);
  w.u(p - 1, 15).flag(true);  // cancelled: reaches no list but the cancel flags
  expectKept<SEIVolumetricRectangleInformation>(VOLUMETRIC_RECTANGLE_INFORMATION, RECTANGLE, w, [p](const auto& sei) {
    EXPECT_EQ(sei.getRectangleIdx(0), p);
    EXPECT_EQ(sei.getNumRectangles(), size_t(p) + 1);
    EXPECT_EQ(sei.getNumRectangleCancelFlags(), size_t(p) + 1);
    // The cancelled rectangle counts as named, although it does not add to the number of
    // rectangles.
    EXPECT_EQ(sei.getNumRectanglesNamed(), 2u);
    EXPECT_FALSE(sei.getRectangleCancelFlag(p));
    EXPECT_TRUE(sei.getRectangleCancelFlag(p - 1));
    EXPECT_TRUE(sei.getBoundingBoxUpdateFlag(p));
    EXPECT_EQ(sei.getBoundingBoxTop(p), 10u);
    EXPECT_EQ(sei.getBoundingBoxHeight(p), 40u);
    EXPECT_EQ(sei.getRectangleObjectIdx(p), (std::vector<uint32_t>{INDEX_20_BITS}));
    // Rectangle p - 1 holds a cancel flag and nothing else, so its box and objects must read as if
    // it had never been named.
    EXPECT_FALSE(sei.getBoundingBoxUpdateFlag(p - 1));
    EXPECT_TRUE(sei.getRectangleObjectIdx(p - 1).empty());
    EXPECT_FALSE(sei.getRectangleCancelFlag(0));
    EXPECT_EQ(sei.getBoundingBoxWidth(0), 0u);
  });
}

const LargeIndexCase LARGE_INDEX_CASES[] = {
    {"SceneObjectOf20Bits", [] { sceneObjectAt(INDEX_20_BITS, 20); }},
    {"SceneObjectOf31Bits", [] { sceneObjectAt(0x7FFFFFFF, 31); }},
    {"ObjectLabelOf20Bits", [] { labelAt(INDEX_20_BITS); }},
    {"ObjectLabelOfTheLargestCode", [] { labelAt(0xFFFFFFFEu); }},
    {"PatchInformationTileOf20Bits", [] { patchAt(INDEX_20_BITS); }},
    {"PatchInformationTileOfTheLargestCode", [] { patchAt(0xFFFFFFFEu); }},
    {"VolumetricRectangleOf15Bits", [] { rectangleAt((1u << 15) - 1); }},
    // Objects are held by update here, so no index sizes a list.
    {"AtlasInformationObjectOf20Bits",
     [] {
       BitWriter w;
       w.flag(false).flag(false).u(2, 6).ue(1).u(20, 5).u(3, 5).u(4, 5).u(5, 5);  // three atlases
       // One flag for each of the three atlases, with the middle one off, so a missing or repeated
       // flag would show.
       w.u(INDEX_20_BITS, 20).flag(true).flag(false).flag(true);
       expectKept<SEIAtlasInformation>(ATLAS_INFORMATION, ATLAS, w, [](const auto& sei) {
         EXPECT_EQ(sei.getAtlasId(), (std::vector<uint32_t>{3, 4, 5}));
         EXPECT_EQ(sei.getObjectIdx(), (std::vector<uint32_t>{INDEX_20_BITS}));
         EXPECT_TRUE(sei.getObjectInAtlasPresentFlag(0, 0));
         EXPECT_FALSE(sei.getObjectInAtlasPresentFlag(0, 1));
         EXPECT_TRUE(sei.getObjectInAtlasPresentFlag(0, 2));
       });
     }},
};

// The last argument names each test after its case; without it the cases would carry bare numbers.
// ValuesIn takes the whole array, so a new row in the table is enough to add a test.
INSTANTIATE_TEST_SUITE_P(SeiObjectPayloads, SeiObjectLargeIndex, testing::ValuesIn(LARGE_INDEX_CASES),
                         [](const testing::TestParamInfo<LargeIndexCase>& info) { return info.param.name; });

// ---- Truncation ---------------------------------------------------------------

// Every payload of the round trips above, cut short at every byte: the parsers
// read zeros past the end and must come back without a sanitizer report.
TEST(SeiObjectPayloads, TruncatedPayloadsParseCleanly) {
  // Every present flag is set, so the cuts go through all the optional groups. The second update
  // is cut off by its cancel flag of 0 and puts an index after the long first one.
  BitWriter scene = sceneHeader({.numUpdates = 2, .present = (1u << 10) - 1, .objectIdxWidth = 3});
  scene.u(3, 3).flag(true).flag(true).ue(11).flag(true).u(12, 4).flag(true).flag(true).u(3, 4).u(1, 2).u(2, 2);
  scene.u(3, 2).flag(true).u(1, 16).u(2, 16).u(3, 16).u(4, 16).flag(true).ue(1).ue(2).ue(3).ue(4).ue(5).ue(6);
  scene.flag(true).u(5, 16).flag(true).u(6, 8).u(7, 16).flag(true).u(8, 16).u(6, 3).flag(false);
  // Cuts run from no bytes at all to one byte short of the full payload, each into a fresh
  // message. Whether a cut payload is kept is not checked.
  parseEveryPrefix<SEISceneObjectInformation>(SCENE, scene.data());

  // The language and two labels give cuts inside a text, right after one, and between an index and
  // its text.
  BitWriter label;
  label.flag(false).flag(true).zeroAlign().st("en").ue(2).ue(4).flag(false).zeroAlign().st("car");
  label.ue(1).flag(false).zeroAlign().st("bus").flag(true);
  parseEveryPrefix<SEIObjectLabelInformation>(LABEL, label.data());

  // Cuts fall in the nested counts, where a tile has announced patch updates or a patch has
  // announced objects that the data no longer holds.
  BitWriter patch;
  patch.flag(true).flag(true).ue(2).u(3, 5).u(2, 4).ue(7).flag(true).ue(1).u(1, 2).flag(false).ue(1).u(5, 3);
  patch.u(6, 3).ue(2).flag(false).ue(1).u(0, 2).flag(false).ue(0).u(2, 3);
  parseEveryPrefix<SEIPatchInformation>(PATCH, patch.data());

  // The first rectangle has a box and two objects and the second has neither box nor second
  // object, so both forms are cut.
  BitWriter rectangle;
  rectangle.flag(true).flag(false).ue(2).u(4, 5).u(3, 4).u(3, 3).flag(false).flag(true).ue(10).ue(20).ue(30);
  rectangle.ue(40).ue(1).u(7, 4).u(9, 4).u(1, 3).flag(false).flag(false).ue(0).u(2, 4);
  parseEveryPrefix<SEIVolumetricRectangleInformation>(RECTANGLE, rectangle.data());

  // Here the cuts also reach the atlas ids and the rows of flags, whose length was fixed by the
  // header before the data ran out.
  BitWriter atlas;
  atlas.flag(false).flag(true).u(1, 6).ue(2).u(4, 5).u(17, 5).u(30, 5).u(9, 4).flag(true).flag(false);
  atlas.u(3, 4).flag(false).flag(true);
  parseEveryPrefix<SEIAtlasInformation>(ATLAS, atlas.data());
}

}  // namespace
}  // namespace pcc
