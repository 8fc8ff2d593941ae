// A frame's post-processing settings from the SEI messages of a store's tile
// layers: a table over the messages present (written with SeiWriter and read
// by the SEI parser into the layers' lists) and the create-flag switches; the
// interplay of all four switches; and hand-built messages whose indices name
// settings the message does not hold.

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "BitWriter.h"
#include "ExactBytes.h"
#include "SeiWriter.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCHighLevelSyntax.h"
#include "Bitstream/PCCSeiReconstruction.h"
#include "Decoder/PCCPostProcessParams.h"
#include "Decoder/PCCSeqParams.h"

namespace pcc {
namespace {

using test::BitWriter;

// One SEI message to put in a tile layer's list.
struct LayerSei {
  uint32_t payloadType;
  BitWriter payload;
  // The layer and the unit type come last and have defaults, so the builders below can leave them
  // out and get a message in layer 0 from a prefix essential SEI unit.
  size_t layer = 0;
  int32_t nalUnitType = NAL_PREFIX_ESEI;
};

// Fills only the type and the payload. A row that needs another layer or unit type wraps the
// result in inLayer or inNalUnit.
LayerSei occupancySynthesis(const test::OccupancySynthesisFields& fields) {
  return {OCCUPANCY_SYNTHESIS, test::occupancySynthesisPayload(fields)};
}
LayerSei geometrySmoothing(const test::GeometrySmoothingFields& fields) {
  return {GEOMETRY_SMOOTHING, test::geometrySmoothingPayload(fields)};
}
LayerSei attributeSmoothing(const test::AttributeSmoothingFields& fields) {
  return {ATTRIBUTE_SMOOTHING, test::attributeSmoothingPayload(fields)};
}
// Works on its own copy, so the shared messages below stay as they are for the other rows.
LayerSei inLayer(LayerSei sei, size_t layer) {
  sei.layer = layer;
  return sei;
}
// The unit type goes to the parser together with the message and decides whether the settings find
// it: the table expects a prefix unit of either kind to count and a suffix unit to be ignored.
LayerSei inNalUnit(LayerSei sei, int32_t nalUnitType) {
  sei.nalUnitType = nalUnitType;
  return sei;
}

// Filtering with threshold 2, 3 passes, filter size 4.
const LayerSei OCCUPANCY_SYNTHESIS_ON = occupancySynthesis(
    {.instances = {{.index = 0, .methodType = 1, .log2ThresholdMinus1 = 1, .passesCountMinus1 = 2,
                    .filterSizeMinus1 = 3}}});
// Grid 5, threshold 7.
const LayerSei GEOMETRY_SMOOTHING_ON =
    geometrySmoothing({.instances = {{.index = 0, .methodType = 1, .gridSizeMinus2 = 3, .threshold = 7}}});
// Grid 3, thresholds 10, 20, 30.
const LayerSei ATTRIBUTE_SMOOTHING_ON = attributeSmoothing(
    {.attributes = {{.index = 0,
                     .instances = {{.index = 0, .methodType = 1, .gridSizeMinus2 = 1, .threshold = 10,
                                    .thresholdVariation = 20, .thresholdDifference = 30}}}}});

// Settings expected of the messages above.
constexpr PCCPostProcessParams OCCUPANCY_SYNTHESIS_SETTINGS = {.m_geometrySeiPresent = true,
                                                               .m_occupancySynthesisEnabled = true,
                                                               .m_pbfLog2Threshold = 2,
                                                               .m_pbfPassesCount = 3,
                                                               .m_pbfFilterSize = 4};
// The grid is gridSizeMinus2 + 2, so 3 gives 5, while the threshold is taken as it is. Recolouring
// is true because this message is alone; once occupancy synthesis is on as well, the expected
// value has to be false.
constexpr PCCPostProcessParams GEOMETRY_SMOOTHING_SETTINGS = {.m_geometrySeiPresent = true,
                                                              .m_geometrySmoothingEnabled = true,
                                                              .m_geometrySmoothingGridSize = 5,
                                                              .m_geometrySmoothingThreshold = 7,
                                                              .m_geometrySmoothingRecolor = true};
// The geometry flag stays false here, since an attribute message does not turn the geometry pass
// on. The grid is again coded minus 2, so 1 gives 3.
constexpr PCCPostProcessParams ATTRIBUTE_SMOOTHING_SETTINGS = {.m_attributeSmoothingPresent = true,
                                                               .m_attributeSmoothingEnabled = true,
                                                               .m_attributeSmoothingGridSize = 3,
                                                               .m_attributeSmoothingThreshold = 10,
                                                               .m_attributeSmoothingThresholdVariation = 20,
                                                               .m_attributeSmoothingThresholdDifference = 30};

// Every setting of the record, for comparisons that name what differs.
std::string describe(const PCCPostProcessParams& p) {
  // The numbers are cast to int because a byte-wide field would be printed as a character. The
  // sequence parameter pointer is left out of the text, so the tests that care about it compare it
  // on its own.
  std::ostringstream out;
  out << "geometrySeiPresent " << p.m_geometrySeiPresent << ", occupancySynthesis " << p.m_occupancySynthesisEnabled
      << " (" << int(p.m_pbfLog2Threshold) << ' ' << int(p.m_pbfPassesCount) << ' ' << int(p.m_pbfFilterSize)
      << "), geometrySmoothing " << p.m_geometrySmoothingEnabled << " (" << int(p.m_geometrySmoothingGridSize) << ' '
      << int(p.m_geometrySmoothingThreshold) << "), recolor " << p.m_geometrySmoothingRecolor
      << ", attributeSmoothing " << p.m_attributeSmoothingPresent << '/' << p.m_attributeSmoothingEnabled << " ("
      << int(p.m_attributeSmoothingGridSize) << ' ' << int(p.m_attributeSmoothingThreshold) << ' '
      << int(p.m_attributeSmoothingThresholdVariation) << ' ' << int(p.m_attributeSmoothingThresholdDifference)
      << ')';
  return out.str();
}

// A store of three tile layers holding the messages, each read by the SEI
// parser from its SEI NAL unit.
void addMessages(PCCHighLevelSyntax& syntax, const std::vector<LayerSei>& seis) {
  // Three layers are added even for an empty message list, so layer indices 0 to 2 exist in every
  // store the tests build this way.
  for (int i = 0; i < 3; ++i) {
    syntax.addAtlasTileLayer();
  }
  for (const LayerSei& sei : seis) {
    test::ExactBytes unit(test::seiMessage(sei.payloadType, sei.payload));
    PCCBitstreamReader reader;
    // Messages for the same layer go into the same list in the order given, which the row about
    // the first message of a type relies on.
    SEIList& list = syntax.getAtlasTileLayer(sei.layer)->getSeiList();
    // A fatal assertion returns only from this helper, which is why it returns void. The calling
    // test records the failure but carries on with a store that lacks the rest of the messages.
    ASSERT_TRUE(reader.seiMessage(syntax, unit.bitstream(), sei.nalUnitType, list));
  }
}

// Each mask picks one bit, so higher bits have no effect: 0xFFFFFFF0 leaves all four switches
// false. The other sequence parameters keep their defaults.
PCCSeqParams switches(uint32_t createFlags) {
  PCCSeqParams params;
  params.m_disableOccupancySynthesis = (createFlags & 0x1) != 0;
  params.m_disableGeometrySmoothing = (createFlags & 0x2) != 0;
  params.m_disableRecolor = (createFlags & 0x4) != 0;
  params.m_disableAttributeSmoothing = (createFlags & 0x8) != 0;
  return params;
}

// One row of the table: the messages to store, the switches to apply and the settings they must
// give. An expected value of {} means that nothing is on.
struct Case {
  const char* name;
  std::vector<LayerSei> seis;
  uint32_t createFlags;
  PCCPostProcessParams expected;
  // The rows pin down the search. From layer 0 only layer 0 is looked at; a message in layer 1 is
  // found from layers 1 and 2, but one in layer 0 is not found from layer 2. A row with a later
  // layer therefore has to set this field.
  size_t layerIndex = 0;
};

// Merges two expected records. A group of values is copied from b only if b turns that pass on, so
// a keeps its own values otherwise. Recolouring is an argument because it depends on the
// combination: geometry smoothing has it on alone, and loses it next to occupancy synthesis.
PCCPostProcessParams combine(PCCPostProcessParams a, const PCCPostProcessParams& b, bool recolor) {
  a.m_geometrySeiPresent = a.m_geometrySeiPresent || b.m_geometrySeiPresent;
  if (b.m_occupancySynthesisEnabled) {
    a.m_occupancySynthesisEnabled = true;
    a.m_pbfLog2Threshold = b.m_pbfLog2Threshold;
    a.m_pbfPassesCount = b.m_pbfPassesCount;
    a.m_pbfFilterSize = b.m_pbfFilterSize;
  }
  if (b.m_geometrySmoothingEnabled) {
    a.m_geometrySmoothingEnabled = true;
    a.m_geometrySmoothingGridSize = b.m_geometrySmoothingGridSize;
    a.m_geometrySmoothingThreshold = b.m_geometrySmoothingThreshold;
  }
  // This group follows the present flag and copies the enabled flag along with the values, unlike
  // the two groups above, which follow their enabled flags.
  if (b.m_attributeSmoothingPresent) {
    a.m_attributeSmoothingPresent = b.m_attributeSmoothingPresent;
    a.m_attributeSmoothingEnabled = b.m_attributeSmoothingEnabled;
    a.m_attributeSmoothingGridSize = b.m_attributeSmoothingGridSize;
    a.m_attributeSmoothingThreshold = b.m_attributeSmoothingThreshold;
    a.m_attributeSmoothingThresholdVariation = b.m_attributeSmoothingThresholdVariation;
    a.m_attributeSmoothingThresholdDifference = b.m_attributeSmoothingThresholdDifference;
  }
  // Replaces whatever both inputs said, so with nested calls the outermost argument is the one
  // that counts.
  a.m_geometrySmoothingRecolor = recolor;
  return a;
}

// Takes a copy, as the expected settings passed in are a shared constant.
PCCPostProcessParams withoutRecolor(PCCPostProcessParams p) {
  p.m_geometrySmoothingRecolor = false;
  return p;
}

// The table is built on the first call, from a running test, when the messages it copies are
// already initialised. Both the rows and the messages are then shared, so they must stay
// unchanged.
const std::vector<Case>& cases() {
  // Fields a row leaves out take the defaults of the writer's structs, and the expected values
  // count on them. With two occupancy instances the first codes a log2 threshold of 3 + 1 = 4, but
  // the second leaves it at 0 + 1 = 1, and 1 is expected: the last instance replaces all the
  // values, it does not merge with the earlier ones. The attribute rows without a method rely on a
  // default method of 1, and a grid left out comes to 0 + 2 = 2.
  static const std::vector<Case> table = {
      {"no message", {}, 0, {}},
      {"occupancy synthesis", {OCCUPANCY_SYNTHESIS_ON}, 0, OCCUPANCY_SYNTHESIS_SETTINGS},
      {"occupancy synthesis of method 0 only turns the geometry pass on",
       {occupancySynthesis({.instances = {{.index = 0, .methodType = 0}}})}, 0, {.m_geometrySeiPresent = true}},
      {"geometry smoothing alone recolours", {GEOMETRY_SMOOTHING_ON}, 0, GEOMETRY_SMOOTHING_SETTINGS},
      {"geometry smoothing, recolouring switched off", {GEOMETRY_SMOOTHING_ON}, 0x4,
       withoutRecolor(GEOMETRY_SMOOTHING_SETTINGS)},
      {"geometry smoothing of method 0 only turns the geometry pass on",
       {geometrySmoothing({.instances = {{.index = 0, .methodType = 0}}})}, 0, {.m_geometrySeiPresent = true}},
      {"occupancy synthesis and geometry smoothing: no recolouring", {OCCUPANCY_SYNTHESIS_ON, GEOMETRY_SMOOTHING_ON},
       0, combine(OCCUPANCY_SYNTHESIS_SETTINGS, GEOMETRY_SMOOTHING_SETTINGS, false)},
      {"occupancy synthesis switched off", {OCCUPANCY_SYNTHESIS_ON}, 0x1, {}},
      {"occupancy synthesis switched off leaves geometry smoothing recolouring",
       {OCCUPANCY_SYNTHESIS_ON, GEOMETRY_SMOOTHING_ON}, 0x1, GEOMETRY_SMOOTHING_SETTINGS},
      {"geometry smoothing switched off", {GEOMETRY_SMOOTHING_ON}, 0x2, {}},
      {"attribute smoothing", {ATTRIBUTE_SMOOTHING_ON}, 0, ATTRIBUTE_SMOOTHING_SETTINGS},
      {"attribute smoothing switched off", {ATTRIBUTE_SMOOTHING_ON}, 0x8, {}},
      {"every pass switched off", {OCCUPANCY_SYNTHESIS_ON, GEOMETRY_SMOOTHING_ON, ATTRIBUTE_SMOOTHING_ON}, 0xF, {}},
      {"bits other than 0 to 3 switch nothing off",
       {OCCUPANCY_SYNTHESIS_ON, GEOMETRY_SMOOTHING_ON, ATTRIBUTE_SMOOTHING_ON}, 0xFFFFFFF0u,
       combine(combine(OCCUPANCY_SYNTHESIS_SETTINGS, GEOMETRY_SMOOTHING_SETTINGS, false),
               ATTRIBUTE_SMOOTHING_SETTINGS, false)},
      {"a cancelled occupancy synthesis instance does not count",
       {occupancySynthesis({.instances = {{.index = 0, .cancel = true}}})}, 0, {}},
      {"a cancelled geometry smoothing instance does not count",
       {geometrySmoothing({.instances = {{.index = 2, .cancel = true}}})}, 0, {}},
      {"of two instances the last in stream order wins",
       {occupancySynthesis({.instances = {{.index = 3, .methodType = 1, .log2ThresholdMinus1 = 3},
                                          {.index = 1, .methodType = 1, .passesCountMinus1 = 1}}})},
       0,
       {.m_geometrySeiPresent = true,
        .m_occupancySynthesisEnabled = true,
        .m_pbfLog2Threshold = 1,
        .m_pbfPassesCount = 2,
        .m_pbfFilterSize = 1}},
      {"a later method-0 instance keeps the earlier filtering",
       {occupancySynthesis({.instances = {{.index = 0, .methodType = 1, .log2ThresholdMinus1 = 1,
                                           .passesCountMinus1 = 2, .filterSizeMinus1 = 3},
                                          {.index = 1, .methodType = 0}}})},
       0, OCCUPANCY_SYNTHESIS_SETTINGS},
      {"a cancelled attribute does not count",
       {attributeSmoothing({.attributes = {{.index = 0, .cancel = true, .instances = {{.index = 0, .threshold = 9}}}}})},
       0, {}},
      {"a cancelled attribute smoothing instance does not count",
       {attributeSmoothing({.attributes = {{.index = 0, .instances = {{.index = 0, .cancel = true}}}}})}, 0, {}},
      {"attribute smoothing of a method other than 1 does not count",
       {attributeSmoothing({.attributes = {{.index = 0, .instances = {{.index = 0, .methodType = 2, .threshold = 9}}}}})},
       0, {}},
      {"of two attributes the last one's instance wins",
       {attributeSmoothing({.attributes = {{.index = 0, .instances = {{.index = 0, .threshold = 1}}},
                                           {.index = 4, .instances = {{.index = 2, .threshold = 2}}}}})},
       0,
       {.m_attributeSmoothingPresent = true,
        .m_attributeSmoothingEnabled = true,
        .m_attributeSmoothingGridSize = 2,
        .m_attributeSmoothingThreshold = 2}},
      {"a message of a non-essential SEI unit is found too", {inNalUnit(OCCUPANCY_SYNTHESIS_ON, NAL_PREFIX_NSEI)}, 0,
       OCCUPANCY_SYNTHESIS_SETTINGS},
      {"a message of a suffix SEI unit is not looked at", {inNalUnit(OCCUPANCY_SYNTHESIS_ON, NAL_SUFFIX_ESEI)}, 0, {}},
      {"the first message of a type in the layer counts",
       {OCCUPANCY_SYNTHESIS_ON, occupancySynthesis({.instances = {{.index = 0, .methodType = 0}}})}, 0,
       OCCUPANCY_SYNTHESIS_SETTINGS},
      {"a message only in layer 1 is not seen from layer 0", {inLayer(OCCUPANCY_SYNTHESIS_ON, 1)}, 0, {}},
      {"a message in layer 1 is seen from layer 1", {inLayer(OCCUPANCY_SYNTHESIS_ON, 1)}, 0,
       OCCUPANCY_SYNTHESIS_SETTINGS, 1},
      {"a message in layer 1 is seen from layer 2", {inLayer(GEOMETRY_SMOOTHING_ON, 1)}, 0,
       GEOMETRY_SMOOTHING_SETTINGS, 2},
      {"layer 0 is not searched from a later layer", {ATTRIBUTE_SMOOTHING_ON}, 0, {}, 2},
  };
  return table;
}

TEST(PCCPostProcessParams, SettingsFollowTheMessagesAndTheSwitches) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    // Each row gets a store of its own, so no message of an earlier row can be found.
    PCCHighLevelSyntax syntax;
    addMessages(syntax, c.seis);
    // The record keeps the address of these parameters, so they are a named local that lives as
    // long as the record does.
    const PCCSeqParams params = switches(c.createFlags);
    PCCPostProcessParams frame;
    frame.set(syntax, &params, c.layerIndex);
    // Comparing the texts makes a failure print every setting of both records, not just the first
    // one that differs.
    EXPECT_EQ(describe(frame), describe(c.expected));
    EXPECT_EQ(frame.m_pSequenceParams, &params);
  }
}

// Goes through all 16 switch combinations over one store that holds all three messages. The
// expected record is built up pass by pass, so a switch that touched a pass other than its own
// would show.
TEST(PCCPostProcessParams, EachSwitchTurnsOffItsOwnPassWhateverTheOthersSay) {
  PCCHighLevelSyntax syntax;
  addMessages(syntax, {OCCUPANCY_SYNTHESIS_ON, GEOMETRY_SMOOTHING_ON, ATTRIBUTE_SMOOTHING_ON});
  for (uint32_t flags = 0; flags < 16; ++flags) {
    const bool occupancy = (flags & 0x1) == 0;
    const bool geometry = (flags & 0x2) == 0;
    const bool attribute = (flags & 0x8) == 0;
    PCCPostProcessParams expected;
    if (occupancy) {
      // The recolouring given here and in the next two calls is only a placeholder: the right
      // value depends on three switches and is set once, after the passes are merged.
      expected = combine(expected, OCCUPANCY_SYNTHESIS_SETTINGS, false);
    }
    if (geometry) {
      expected = combine(expected, GEOMETRY_SMOOTHING_SETTINGS, false);
    }
    if (attribute) {
      expected = combine(expected, ATTRIBUTE_SMOOTHING_SETTINGS, false);
    }
    // Recolouring needs geometry smoothing on, occupancy synthesis off and its own bit clear.
    // Flags 1 give true; flags 0 give false because synthesis runs, 3 because smoothing is off,
    // and 5 because bit 2 is set. Bit 3 plays no part, so flags 9 give true as well.
    expected.m_geometrySmoothingRecolor = geometry && !occupancy && (flags & 0x4) == 0;
    const PCCSeqParams params = switches(flags);
    PCCPostProcessParams frame;
    frame.set(syntax, &params, 0);
    EXPECT_EQ(describe(frame), describe(expected)) << "create flags " << flags;
  }
}

TEST(PCCPostProcessParams, SetStartsFromNothingAndResetClearsEverything) {
  PCCHighLevelSyntax withAll;
  addMessages(withAll, {OCCUPANCY_SYNTHESIS_ON, GEOMETRY_SMOOTHING_ON, ATTRIBUTE_SMOOTHING_ON});
  PCCHighLevelSyntax without;
  // The empty list still creates the layers, so layer 0 can be asked for and simply has no
  // messages.
  addMessages(without, {});
  const PCCSeqParams params = switches(0);
  PCCPostProcessParams frame;
  frame.set(withAll, &params, 0);
  // Makes sure the first call did fill the record. Otherwise the comparison below would also pass
  // for a call that never sets anything.
  ASSERT_TRUE(frame.m_attributeSmoothingEnabled);
  frame.set(without, &params, 0);
  EXPECT_EQ(describe(frame), describe(PCCPostProcessParams()));
  // The record is filled again so that reset has something to clear.
  frame.set(withAll, &params, 0);
  frame.reset();
  EXPECT_EQ(describe(frame), describe(PCCPostProcessParams()));
  // The pointer is not part of the described text, so it needs a check of its own.
  EXPECT_EQ(frame.m_pSequenceParams, nullptr);
}

// Messages built by hand can name instance and attribute indices whose
// settings they do not hold; those are passed over.
TEST(PCCPostProcessParams, IndicesTheMessageHoldsNoSettingsForArePassedOver) {
  PCCHighLevelSyntax syntax;
  addMessages(syntax, {});
  SEIList& list = syntax.getAtlasTileLayer(0)->getSeiList();

  auto& occupancy = static_cast<SEIOccupancySynthesis&>(*list.createMessage(NAL_PREFIX_ESEI, OCCUPANCY_SYNTHESIS));
  // The count has to be set before allocate, which makes the slots from it.
  occupancy.setInstancesUpdated(2);
  occupancy.allocate();  // settings for instance indices 0 and 1
  // Position 0 of the update list names instance 1. The setters below take that instance index,
  // not the position, so a lookup by position would read slot 0 and miss the values.
  occupancy.setInstanceIndex(0, 1);
  occupancy.setMethodType(1, 1);
  occupancy.setPbfFilterSizeMinus1(1, 5);
  // Only slots 0 and 1 exist, so index 200 must be skipped without a read and without undoing what
  // instance 1 has set.
  occupancy.setInstanceIndex(1, 200);

  auto& geometry = static_cast<SEIGeometrySmoothing&>(*list.createMessage(NAL_PREFIX_ESEI, GEOMETRY_SMOOTHING));
  geometry.setInstancesUpdated(1);
  geometry.allocate();
  // The message holds slot 0 alone and names instance 7, so geometry smoothing and its recolouring
  // stay off in the expected record.
  geometry.setInstanceIndex(0, 7);

  auto& attribute = static_cast<SEIAttributeSmoothing&>(*list.createMessage(NAL_PREFIX_ESEI, ATTRIBUTE_SMOOTHING));
  attribute.setNumAttributesUpdated(3);
  attribute.allocate();
  attribute.setAttributeIdx(0, 1);  // holds instance 0 of two slots, and instance index 9
  attribute.setInstancesUpdated(1, 2);
  attribute.allocate(2, 2);
  // The arguments are the attribute, the position in its list and the instance index. The method
  // and threshold setters below take the attribute and the instance index instead.
  attribute.setInstanceIndex(1, 0, 0);
  attribute.setMethodType(1, 0, 1);
  attribute.setThreshold(1, 0, 44);
  // The second position names instance 9, outside the two slots. It comes after the valid one, so
  // it also shows that a skipped index leaves the threshold of 44 alone.
  attribute.setInstanceIndex(1, 1, 9);
  attribute.setAttributeIdx(1, 90);  // no attribute 90
  attribute.setAttributeIdx(2, 2);   // attribute 2 has no instance lists
  // Attribute 2 exists and claims five instances but has no lists to read them from, so the count
  // alone must not be trusted as a bound.
  attribute.setInstancesUpdated(2, 5);

  const PCCSeqParams params = switches(0);
  PCCPostProcessParams frame;
  frame.set(syntax, &params, 0);
  // Values never set count as 0 and get their offset: log2 threshold 0 + 1 = 1, passes 0 + 1 = 1,
  // grid 0 + 2 = 2. The filter size is 5 + 1 = 6.
  const PCCPostProcessParams expected = {.m_geometrySeiPresent = true,
                                         .m_occupancySynthesisEnabled = true,
                                         .m_pbfLog2Threshold = 1,
                                         .m_pbfPassesCount = 1,
                                         .m_pbfFilterSize = 6,
                                         .m_attributeSmoothingPresent = true,
                                         .m_attributeSmoothingEnabled = true,
                                         .m_attributeSmoothingGridSize = 2,
                                         .m_attributeSmoothingThreshold = 44};
  EXPECT_EQ(describe(frame), describe(expected));
}

}  // namespace
}  // namespace pcc
