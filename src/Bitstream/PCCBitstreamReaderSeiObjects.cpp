// SEI payload parsers: scene objects, object labels, and the payloads that tie
// scene objects to patches, rectangles and atlases.
//
// Indices the payload carries are identifiers, so a large index in a short
// payload is legal: the tables by such an index hold an entry for each index
// the payload names and nothing for the others. Every entry named, and every
// list a count sizes, comes from the message's memory budget; since each
// entry costs payload bits, a well-formed message stays well within it. A
// message that would pass the budget, or whose update count cannot fit in
// the bits left, is dropped: the parser returns false.

#include <cassert>
#include <string>

#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCSeiPatchVolume.h"
#include "Bitstream/PCCSeiSceneObject.h"
#include "Bitstream/SeiPayloadBudget.h"

namespace pcc {

namespace {

constexpr const char* SCENE_OBJECT = "scene object information";
constexpr const char* OBJECT_LABEL = "object label information";
constexpr const char* PATCH_INFO = "patch information";
constexpr const char* RECTANGLE_INFO = "volumetric rectangle information";
constexpr const char* ATLAS_INFO = "atlas information";

// The optional updates of object k, in the order the payload carries them.
bool readSceneObjectUpdates(FieldReader& in, SEISceneObjectInformation& sei, size_t k,
                            SeiPayloadBudget& budget) {
  if (sei.getObjectLabelPresentFlag()) {
    sei.setObjectLabelUpdateFlag(k, in.flag());
    if (sei.getObjectLabelUpdateFlag(k)) {
      sei.setObjectLabelIdx(k, in.ue());
    }
  }
  if (sei.getPriorityPresentFlag()) {
    sei.setPriorityUpdateFlag(k, in.flag());
    if (sei.getPriorityUpdateFlag(k)) {
      sei.setPriorityValue(k, in.u(4));
    }
  }
  if (sei.getObjectHiddenPresentFlag()) {
    sei.setObjectHiddenFlag(k, in.flag());
  }
  if (sei.getObjectDependencyPresentFlag()) {
    sei.setObjectDependencyUpdateFlag(k, in.flag());
    if (sei.getObjectDependencyUpdateFlag(k)) {
      const uint32_t n = in.u(4);
      sei.setObjectNumDependencies(k, n);
      if (!budget.take(n, sizeof(uint32_t))) {
        return dropSeiMessage(SCENE_OBJECT, "object dependencies exceed the memory budget");
      }
      sei.allocateObjectDependencyIdx(k, n);
      // The index width follows the dependency count, not the signalled maximum.
      const int32_t width = n > 0 ? ceilLog2(n) : 0;
      for (uint32_t j = 0; j < n; ++j) {
        sei.setObjectDependencyIdx(k, j, in.u(width));
      }
    }
  }
  if (sei.getVisibilityConesPresentFlag()) {
    sei.setVisibilityConesUpdateFlag(k, in.flag());
    if (sei.getVisibilityConesUpdateFlag(k)) {
      sei.setDirectionX(k, in.u(16));
      sei.setDirectionY(k, in.u(16));
      sei.setDirectionZ(k, in.u(16));
      sei.setAngle(k, in.u(16));
    }
  }
  if (sei.get3dBoundingBoxPresentFlag()) {
    sei.set3dBoundingBoxUpdateFlag(k, in.flag());
    if (sei.get3dBoundingBoxUpdateFlag(k)) {
      sei.set3dBoundingBoxX(k, in.ue());
      sei.set3dBoundingBoxY(k, in.ue());
      sei.set3dBoundingBoxZ(k, in.ue());
      sei.set3dBoundingBoxDeltaX(k, in.ue());
      sei.set3dBoundingBoxDeltaY(k, in.ue());
      sei.set3dBoundingBoxDeltaZ(k, in.ue());
    }
  }
  if (sei.getCollisionShapePresentFlag()) {
    sei.setCollisionShapeUpdateFlag(k, in.flag());
    if (sei.getCollisionShapeUpdateFlag(k)) {
      sei.setCollisionShapeId(k, in.u(16));
    }
  }
  if (sei.getPointStylePresentFlag()) {
    sei.setPointStyleUpdateFlag(k, in.flag());
    if (sei.getPointStyleUpdateFlag(k)) {
      sei.setPointShapeId(k, in.u(8));
      sei.setPointSize(k, in.u(16));
    }
  }
  if (sei.getMaterialIdPresentFlag()) {
    sei.setMaterialIdUpdateFlag(k, in.flag());
    if (sei.getMaterialIdUpdateFlag(k)) {
      sei.setMaterialId(k, in.u(16));
    }
  }
  return in.ok();
}

void readSceneObjectPresentFlags(FieldReader& in, SEISceneObjectInformation& sei) {
  const bool simple = sei.getSimpleObjectsFlag();
  auto presentFlag = [&]() { return simple ? false : in.flag() != 0; };
  sei.setObjectLabelPresentFlag(presentFlag());
  sei.setPriorityPresentFlag(presentFlag());
  sei.setObjectHiddenPresentFlag(presentFlag());
  sei.setObjectDependencyPresentFlag(presentFlag());
  sei.setVisibilityConesPresentFlag(presentFlag());
  sei.set3dBoundingBoxPresentFlag(presentFlag());
  sei.setCollisionShapePresentFlag(presentFlag());
  sei.setPointStylePresentFlag(presentFlag());
  sei.setMaterialIdPresentFlag(presentFlag());
  sei.setExtensionPresentFlag(presentFlag());
}

// The patch updates of tile t.
bool readTilePatchUpdates(FieldReader& in, SEIPatchInformation& sei, size_t t, SeiPayloadBudget& budget) {
  const uint32_t numPatchUpdates = in.ue();
  sei.setNumPatchUpdates(t, numPatchUpdates);
  // Each patch update reads at least its cancel flag.
  if (!in.countFits(numPatchUpdates, 1) || !budget.take(numPatchUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(PATCH_INFO, "more patch updates than the payload can hold");
  }
  sei.allocatePatchIdx(t, numPatchUpdates);
  const uint32_t patchIdxWidth = sei.getLog2MaxPatchIdxUpdatedMinus1();
  const uint32_t objectIdxWidth = sei.getLog2MaxObjectIdxTrackedMinus1();
  for (uint32_t k = 0; k < numPatchUpdates; ++k) {
    const uint32_t p = in.u(patchIdxWidth);
    sei.setPatchIdx(t, k, p);
    if (!sei.isPatchNamed(t, p) && !budget.take(1, SEIPatchInformation::BYTES_PER_PATCH)) {
      return dropSeiMessage(PATCH_INFO, "patches exceed the memory budget");
    }
    sei.allocatePatch(t, p);
    sei.setPatchCancelFlag(t, p, in.flag());
    if (sei.getPatchCancelFlag(t, p)) {
      continue;
    }
    const uint32_t numObjectsMinus1 = in.ue();
    sei.setPatchNumberOfObjectsMinus1(t, p, numObjectsMinus1);
    // An object index may take no bits, so only the budget bounds this list.
    const uint64_t numObjects = uint64_t(numObjectsMinus1) + 1;
    if (!budget.take(numObjects, sizeof(uint32_t))) {
      return dropSeiMessage(PATCH_INFO, "patch objects exceed the memory budget");
    }
    sei.allocatePatchObjectIdx(t, p, numObjects);
    for (uint64_t n = 0; n < numObjects; ++n) {
      sei.setPatchObjectIdx(t, p, n, in.u(objectIdxWidth));
    }
  }
  return in.ok();
}

// The rectangle of update i, after its index and cancel flag.
bool readRectangleUpdate(FieldReader& in, SEIVolumetricRectangleInformation& sei, size_t p,
                         SeiPayloadBudget& budget) {
  sei.allocateRectangleFields(p);
  sei.setBoundingBoxUpdateFlag(p, in.flag());
  if (sei.getBoundingBoxUpdateFlag(p)) {
    sei.setBoundingBoxTop(p, in.ue());
    sei.setBoundingBoxLeft(p, in.ue());
    sei.setBoundingBoxWidth(p, in.ue());
    sei.setBoundingBoxHeight(p, in.ue());
  }
  const uint32_t numObjectsMinus1 = in.ue();
  sei.setRectangleNumberOfObjectsMinus1(p, numObjectsMinus1);
  // An object index may take no bits, so only the budget bounds this list.
  const uint64_t numObjects = uint64_t(numObjectsMinus1) + 1;
  if (!budget.take(numObjects, sizeof(uint32_t))) {
    return dropSeiMessage(RECTANGLE_INFO, "rectangle objects exceed the memory budget");
  }
  sei.allocateRectangleObjects(p, numObjects);
  const uint32_t objectIdxWidth = sei.getLog2MaxObjectIdxTrackedMinus1();
  for (uint64_t n = 0; n < numObjects; ++n) {
    sei.setRectangleObjectIdx(p, n, in.u(objectIdxWidth));
  }
  return in.ok();
}

}  // namespace

bool PCCBitstreamReader::sceneObjectInformation(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEISceneObjectInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setPersistenceFlag(in.flag());
  sei.setResetFlag(in.flag());
  sei.setNumObjectUpdates(in.ue());
  const uint32_t numUpdates = sei.getNumObjectUpdates();
  // Each update reads at least its cancel flag.
  if (!in.countFits(numUpdates, 1) || !budget.take(numUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(SCENE_OBJECT, "more object updates than the payload can hold");
  }
  sei.allocateObjectIdx();
  if (numUpdates == 0) {
    return in.ok();
  }
  sei.setSimpleObjectsFlag(in.flag());
  readSceneObjectPresentFlags(in, sei);
  if (sei.get3dBoundingBoxPresentFlag()) {
    sei.set3dBoundingBoxScaleLog2(in.u(5));
    sei.set3dBoundingBoxPrecisionMinus8(in.u(5));
  }
  sei.setLog2MaxObjectIdxUpdated(in.u(5));
  if (sei.getObjectDependencyPresentFlag()) {
    sei.setLog2MaxObjectDependencyIdx(in.u(5));
  }
  assert(sei.getObjectIdx().size() >= sei.getNumObjectUpdates());
  // The object index width is the signalled value itself (0 reads no bit).
  const uint32_t objectIdxWidth = sei.getLog2MaxObjectIdxUpdated();
  for (uint32_t i = 0; i < numUpdates; ++i) {
    const uint32_t k = in.u(objectIdxWidth);
    sei.setObjectIdx(i, k);
    if (!sei.isObjectNamed(k) && !budget.take(1, SEISceneObjectInformation::BYTES_PER_OBJECT)) {
      return dropSeiMessage(SCENE_OBJECT, "objects exceed the memory budget");
    }
    sei.allocateObject(k);
    sei.setObjectCancelFlag(k, in.flag());
    // The object's updates follow a cancel flag of 1.
    if (sei.getObjectCancelFlag(k) && !readSceneObjectUpdates(in, sei, k, budget)) {
      return false;
    }
  }
  return in.ok();
}

bool PCCBitstreamReader::objectLabelInformation(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIObjectLabelInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setCancelFlag(in.flag());
  if (sei.getCancelFlag()) {
    return in.ok();
  }
  sei.setLabelLanguagePresentFlag(in.flag());
  if (sei.getLabelLanguagePresentFlag()) {
    bitstream.skipToByteAlignment();
    sei.setLabelLanguage(in.string());
  }
  sei.setNumLabelUpdates(in.ue());
  const uint32_t numUpdates = sei.getNumLabelUpdates();
  // Each update reads at least its index and its cancel flag.
  if (!in.countFits(numUpdates, 2) || !budget.take(numUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(OBJECT_LABEL, "more label updates than the payload can hold");
  }
  sei.allocate();
  for (uint32_t i = 0; i < numUpdates; ++i) {
    const uint32_t labelIdx = in.ue();
    sei.setLabelIdx(i, labelIdx);
    sei.setLabelCancelFlag(in.flag());
    if (sei.getLabelCancelFlag()) {
      continue;
    }
    bitstream.skipToByteAlignment();
    const std::string label = in.string();
    if (!sei.isLabelNamed(labelIdx) && !budget.take(1, SEIObjectLabelInformation::BYTES_PER_LABEL)) {
      return dropSeiMessage(OBJECT_LABEL, "labels exceed the memory budget");
    }
    sei.setLabel(labelIdx, label);
  }
  sei.setPersistenceFlag(in.flag());
  return in.ok();
}

bool PCCBitstreamReader::patchInformation(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIPatchInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setPersistenceFlag(in.flag());
  sei.setResetFlag(in.flag());
  sei.setNumTileUpdates(in.ue());
  const uint32_t numTileUpdates = sei.getNumTileUpdates();
  if (numTileUpdates > 0) {
    sei.setLog2MaxObjectIdxTrackedMinus1(in.u(5));
    sei.setLog2MaxPatchIdxUpdatedMinus1(in.u(4));
  }
  // Each tile update reads at least two ue(v) codes and a flag.
  if (!in.countFits(numTileUpdates, 3) || !budget.take(numTileUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(PATCH_INFO, "more tile updates than the payload can hold");
  }
  sei.allocateTileId();
  for (uint32_t i = 0; i < numTileUpdates; ++i) {
    const uint32_t t = in.ue();
    sei.setTileId(i, t);
    if (!sei.isTileNamed(t) && !budget.take(1, SEIPatchInformation::BYTES_PER_TILE)) {
      return dropSeiMessage(PATCH_INFO, "tiles exceed the memory budget");
    }
    sei.allocateTile(t);
    // A cancelled tile still carries its patch updates.
    sei.setTileCancelFlag(t, in.flag());
    if (!readTilePatchUpdates(in, sei, t, budget)) {
      return false;
    }
  }
  return in.ok();
}

bool PCCBitstreamReader::volumetricRectangleInformation(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIVolumetricRectangleInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setPersistenceFlag(in.flag());
  sei.setResetFlag(in.flag());
  sei.setNumRectanglesUpdates(in.ue());
  const uint32_t numUpdates = sei.getNumRectanglesUpdates();
  if (numUpdates > 0) {
    sei.setLog2MaxObjectIdxTrackedMinus1(in.u(5));
    sei.setLog2MaxRectangleIdxUpdatedMinus1(in.u(4));
  }
  // Each update reads at least its cancel flag.
  if (!in.countFits(numUpdates, 1) || !budget.take(numUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(RECTANGLE_INFO, "more rectangle updates than the payload can hold");
  }
  sei.allocateRectangleIdx();
  const uint32_t rectangleIdxWidth = sei.getLog2MaxRectangleIdxUpdatedMinus1();
  for (uint32_t i = 0; i < numUpdates; ++i) {
    const uint32_t p = in.u(rectangleIdxWidth);
    sei.setRectangleIdx(i, p);
    if (!sei.isRectangleNamed(p) && !budget.take(1, SEIVolumetricRectangleInformation::BYTES_PER_RECTANGLE)) {
      return dropSeiMessage(RECTANGLE_INFO, "rectangles exceed the memory budget");
    }
    sei.allocateRectangle(p);
    sei.setRectangleCancelFlag(p, in.flag());
    if (!sei.getRectangleCancelFlag(p) && !readRectangleUpdate(in, sei, p, budget)) {
      return false;
    }
  }
  return in.ok();
}

bool PCCBitstreamReader::atlasInformation(PCCBitstream& bitstream, SEI& message) {
  FieldReader in(bitstream);
  auto& sei = messageAs<SEIAtlasInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setPersistenceFlag(in.flag());
  sei.setResetFlag(in.flag());
  sei.setNumAtlasesMinus1(in.u(6));
  sei.setNumUpdates(in.ue());
  const uint32_t numAtlases = sei.getNumAtlasesMinus1() + 1;
  const uint32_t numUpdates = sei.getNumUpdates();
  // Each update reads at least one presence flag per atlas; the flags of all
  // updates share one bit list of 64-bit words.
  const auto flagBytes = [&] { return (uint64_t(numUpdates) * numAtlases + 63) / 64 * sizeof(uint64_t); };
  if (!in.countFits(numUpdates, numAtlases) || !budget.take(numUpdates, sizeof(uint32_t)) ||
      !budget.take(flagBytes(), 1)) {
    return dropSeiMessage(ATLAS_INFO, "more object updates than the payload can hold");
  }
  sei.allocateAtlasIds();
  sei.allocateObjects();
  if (numUpdates == 0) {
    return in.ok();
  }
  sei.setLog2MaxObjectIdxTrackedMinus1(in.u(5));
  for (uint32_t a = 0; a < numAtlases; ++a) {
    sei.setAtlasId(a, in.u(5));
  }
  const uint32_t objectIdxWidth = sei.getLog2MaxObjectIdxTrackedMinus1();
  for (uint32_t i = 0; i < numUpdates; ++i) {
    sei.setObjectIdx(i, in.u(objectIdxWidth));
    for (uint32_t a = 0; a < numAtlases; ++a) {
      sei.setObjectInAtlasPresentFlag(i, a, in.flag());
    }
  }
  return in.ok();
}

}  // namespace pcc
