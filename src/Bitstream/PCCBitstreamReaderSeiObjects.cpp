// SEI payload parsers: scene objects, object labels, and the payloads that tie
// scene objects to patches, rectangles and atlases.
//
// Lists indexed by an index the payload carries grow to index + 1 entries
// (indices are identifiers, so a large index in a short payload is legal), as
// long as the message stays within its memory budget. A message that would
// pass the budget, or whose update count cannot fit in the bits left, is
// dropped: the parser returns false.

#include <cassert>
#include <string>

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
bool readSceneObjectUpdates(PCCBitstream& bitstream, SEISceneObjectInformation& sei, size_t k,
                            SeiPayloadBudget& budget) {
  if (sei.getObjectLabelPresentFlag()) {
    sei.setObjectLabelUpdateFlag(k, bitstream.readBit());
    if (sei.getObjectLabelUpdateFlag(k)) {
      sei.setObjectLabelIdx(k, bitstream.readUe());
    }
  }
  if (sei.getPriorityPresentFlag()) {
    sei.setPriorityUpdateFlag(k, bitstream.readBit());
    if (sei.getPriorityUpdateFlag(k)) {
      sei.setPriorityValue(k, bitstream.read(4));
    }
  }
  if (sei.getObjectHiddenPresentFlag()) {
    sei.setObjectHiddenFlag(k, bitstream.readBit());
  }
  if (sei.getObjectDependencyPresentFlag()) {
    sei.setObjectDependencyUpdateFlag(k, bitstream.readBit());
    if (sei.getObjectDependencyUpdateFlag(k)) {
      const uint32_t n = bitstream.read(4);
      sei.setObjectNumDependencies(k, n);
      if (!budget.take(n, sizeof(uint32_t))) {
        return dropSeiMessage(SCENE_OBJECT, "object dependencies exceed the memory budget");
      }
      sei.allocateObjectDependencyIdx(k, n);
      // The index width follows the dependency count, not the signalled maximum.
      const int32_t width = n > 0 ? ceilLog2(n) : 0;
      for (uint32_t j = 0; j < n; ++j) {
        sei.setObjectDependencyIdx(k, j, bitstream.read(width));
      }
    }
  }
  if (sei.getVisibilityConesPresentFlag()) {
    sei.setVisibilityConesUpdateFlag(k, bitstream.readBit());
    if (sei.getVisibilityConesUpdateFlag(k)) {
      sei.setDirectionX(k, bitstream.read(16));
      sei.setDirectionY(k, bitstream.read(16));
      sei.setDirectionZ(k, bitstream.read(16));
      sei.setAngle(k, bitstream.read(16));
    }
  }
  if (sei.get3dBoundingBoxPresentFlag()) {
    sei.set3dBoundingBoxUpdateFlag(k, bitstream.readBit());
    if (sei.get3dBoundingBoxUpdateFlag(k)) {
      sei.set3dBoundingBoxX(k, bitstream.readUe());
      sei.set3dBoundingBoxY(k, bitstream.readUe());
      sei.set3dBoundingBoxZ(k, bitstream.readUe());
      sei.set3dBoundingBoxDeltaX(k, bitstream.readUe());
      sei.set3dBoundingBoxDeltaY(k, bitstream.readUe());
      sei.set3dBoundingBoxDeltaZ(k, bitstream.readUe());
    }
  }
  if (sei.getCollisionShapePresentFlag()) {
    sei.setCollisionShapeUpdateFlag(k, bitstream.readBit());
    if (sei.getCollisionShapeUpdateFlag(k)) {
      sei.setCollisionShapeId(k, bitstream.read(16));
    }
  }
  if (sei.getPointStylePresentFlag()) {
    sei.setPointStyleUpdateFlag(k, bitstream.readBit());
    if (sei.getPointStyleUpdateFlag(k)) {
      sei.setPointShapeId(k, bitstream.read(8));
      sei.setPointSize(k, bitstream.read(16));
    }
  }
  if (sei.getMaterialIdPresentFlag()) {
    sei.setMaterialIdUpdateFlag(k, bitstream.readBit());
    if (sei.getMaterialIdUpdateFlag(k)) {
      sei.setMaterialId(k, bitstream.read(16));
    }
  }
  return true;
}

void readSceneObjectPresentFlags(PCCBitstream& bitstream, SEISceneObjectInformation& sei) {
  const bool simple = sei.getSimpleObjectsFlag();
  auto presentFlag = [&]() { return simple ? false : bitstream.readBit() != 0; };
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
bool readTilePatchUpdates(PCCBitstream& bitstream, SEIPatchInformation& sei, size_t t, SeiPayloadBudget& budget) {
  const uint32_t numPatchUpdates = bitstream.readUe();
  sei.setNumPatchUpdates(t, numPatchUpdates);
  // Each patch update reads at least its cancel flag.
  if (!countFitsBitsLeft(bitstream, numPatchUpdates, 1) || !budget.take(numPatchUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(PATCH_INFO, "more patch updates than the payload can hold");
  }
  sei.allocatePatchIdx(t, numPatchUpdates);
  const uint32_t patchIdxWidth = sei.getLog2MaxPatchIdxUpdatedMinus1();
  const uint32_t objectIdxWidth = sei.getLog2MaxObjectIdxTrackedMinus1();
  for (uint32_t k = 0; k < numPatchUpdates; ++k) {
    const uint32_t p = bitstream.read(patchIdxWidth);
    sei.setPatchIdx(t, k, p);
    if (!budget.grow(sei.getNumPatches(t), uint64_t(p) + 1, SEIPatchInformation::BYTES_PER_PATCH)) {
      return dropSeiMessage(PATCH_INFO, "patch index exceeds the memory budget");
    }
    sei.allocatePatches(t, size_t(p) + 1);
    sei.setPatchCancelFlag(t, p, bitstream.readBit());
    if (sei.getPatchCancelFlag(t, p)) {
      continue;
    }
    const uint32_t numObjectsMinus1 = bitstream.readUe();
    sei.setPatchNumberOfObjectsMinus1(t, p, numObjectsMinus1);
    // An object index may take no bits, so only the budget bounds this list.
    const uint64_t numObjects = uint64_t(numObjectsMinus1) + 1;
    if (!budget.take(numObjects, sizeof(uint32_t))) {
      return dropSeiMessage(PATCH_INFO, "patch objects exceed the memory budget");
    }
    sei.allocatePatchObjectIdx(t, p, numObjects);
    for (uint64_t n = 0; n < numObjects; ++n) {
      sei.setPatchObjectIdx(t, p, n, bitstream.read(objectIdxWidth));
    }
  }
  return true;
}

// The rectangle of update i, after its index and cancel flag.
bool readRectangleUpdate(PCCBitstream& bitstream, SEIVolumetricRectangleInformation& sei, size_t p,
                         SeiPayloadBudget& budget) {
  if (!budget.grow(sei.getNumRectangles(), uint64_t(p) + 1, SEIVolumetricRectangleInformation::BYTES_PER_RECTANGLE)) {
    return dropSeiMessage(RECTANGLE_INFO, "rectangle index exceeds the memory budget");
  }
  sei.allocate(p + 1);
  sei.setBoundingBoxUpdateFlag(p, bitstream.readBit());
  if (sei.getBoundingBoxUpdateFlag(p)) {
    sei.setBoundingBoxTop(p, bitstream.readUe());
    sei.setBoundingBoxLeft(p, bitstream.readUe());
    sei.setBoundingBoxWidth(p, bitstream.readUe());
    sei.setBoundingBoxHeight(p, bitstream.readUe());
  }
  const uint32_t numObjectsMinus1 = bitstream.readUe();
  sei.setRectangleNumberOfObjectsMinus1(p, numObjectsMinus1);
  // An object index may take no bits, so only the budget bounds this list.
  const uint64_t numObjects = uint64_t(numObjectsMinus1) + 1;
  if (!budget.take(numObjects, sizeof(uint32_t))) {
    return dropSeiMessage(RECTANGLE_INFO, "rectangle objects exceed the memory budget");
  }
  sei.allocateRectangleObjects(p, numObjects);
  const uint32_t objectIdxWidth = sei.getLog2MaxObjectIdxTrackedMinus1();
  for (uint64_t n = 0; n < numObjects; ++n) {
    sei.setRectangleObjectIdx(p, n, bitstream.read(objectIdxWidth));
  }
  return true;
}

}  // namespace

bool PCCBitstreamReader::sceneObjectInformation(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEISceneObjectInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setPersistenceFlag(bitstream.readBit());
  sei.setResetFlag(bitstream.readBit());
  sei.setNumObjectUpdates(bitstream.readUe());
  const uint32_t numUpdates = sei.getNumObjectUpdates();
  // Each update reads at least its cancel flag.
  if (!countFitsBitsLeft(bitstream, numUpdates, 1) || !budget.take(numUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(SCENE_OBJECT, "more object updates than the payload can hold");
  }
  sei.allocateObjectIdx();
  if (numUpdates == 0) {
    return true;
  }
  sei.setSimpleObjectsFlag(bitstream.readBit());
  readSceneObjectPresentFlags(bitstream, sei);
  if (sei.get3dBoundingBoxPresentFlag()) {
    sei.set3dBoundingBoxScaleLog2(bitstream.read(5));
    sei.set3dBoundingBoxPrecisionMinus8(bitstream.read(5));
  }
  sei.setLog2MaxObjectIdxUpdated(bitstream.read(5));
  if (sei.getObjectDependencyPresentFlag()) {
    sei.setLog2MaxObjectDependencyIdx(bitstream.read(5));
  }
  assert(sei.getObjectIdx().size() >= sei.getNumObjectUpdates());
  // The object index width is the signalled value itself (0 reads no bit).
  const uint32_t objectIdxWidth = sei.getLog2MaxObjectIdxUpdated();
  for (uint32_t i = 0; i < numUpdates; ++i) {
    const uint32_t k = bitstream.read(objectIdxWidth);
    sei.setObjectIdx(i, k);
    if (!budget.grow(sei.getNumObjects(), uint64_t(k) + 1, SEISceneObjectInformation::BYTES_PER_OBJECT)) {
      return dropSeiMessage(SCENE_OBJECT, "object index exceeds the memory budget");
    }
    sei.allocate(size_t(k) + 1);
    sei.setObjectCancelFlag(k, bitstream.readBit());
    // The object's updates follow a cancel flag of 1.
    if (sei.getObjectCancelFlag(k) && !readSceneObjectUpdates(bitstream, sei, k, budget)) {
      return false;
    }
  }
  return true;
}

bool PCCBitstreamReader::objectLabelInformation(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIObjectLabelInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setCancelFlag(bitstream.readBit());
  if (sei.getCancelFlag()) {
    return true;
  }
  sei.setLabelLanguagePresentFlag(bitstream.readBit());
  if (sei.getLabelLanguagePresentFlag()) {
    bitstream.skipToByteAlignment();
    sei.setLabelLanguage(bitstream.readString());
  }
  sei.setNumLabelUpdates(bitstream.readUe());
  const uint32_t numUpdates = sei.getNumLabelUpdates();
  // Each update reads at least its index and its cancel flag.
  if (!countFitsBitsLeft(bitstream, numUpdates, 2) || !budget.take(numUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(OBJECT_LABEL, "more label updates than the payload can hold");
  }
  sei.allocate();
  for (uint32_t i = 0; i < numUpdates; ++i) {
    const uint32_t labelIdx = bitstream.readUe();
    sei.setLabelIdx(i, labelIdx);
    sei.setLabelCancelFlag(bitstream.readBit());
    if (sei.getLabelCancelFlag()) {
      continue;
    }
    bitstream.skipToByteAlignment();
    const std::string label = bitstream.readString();
    if (!budget.grow(sei.getLabel().size(), uint64_t(labelIdx) + 1, sizeof(std::string))) {
      return dropSeiMessage(OBJECT_LABEL, "label index exceeds the memory budget");
    }
    sei.setLabel(labelIdx, label);
  }
  sei.setPersistenceFlag(bitstream.readBit());
  return true;
}

bool PCCBitstreamReader::patchInformation(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIPatchInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setPersistenceFlag(bitstream.readBit());
  sei.setResetFlag(bitstream.readBit());
  sei.setNumTileUpdates(bitstream.readUe());
  const uint32_t numTileUpdates = sei.getNumTileUpdates();
  if (numTileUpdates > 0) {
    sei.setLog2MaxObjectIdxTrackedMinus1(bitstream.read(5));
    sei.setLog2MaxPatchIdxUpdatedMinus1(bitstream.read(4));
  }
  // Each tile update reads at least two ue(v) codes and a flag.
  if (!countFitsBitsLeft(bitstream, numTileUpdates, 3) || !budget.take(numTileUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(PATCH_INFO, "more tile updates than the payload can hold");
  }
  sei.allocateTileId();
  for (uint32_t i = 0; i < numTileUpdates; ++i) {
    const uint32_t t = bitstream.readUe();
    sei.setTileId(i, t);
    if (!budget.grow(sei.getNumTiles(), uint64_t(t) + 1, SEIPatchInformation::BYTES_PER_TILE)) {
      return dropSeiMessage(PATCH_INFO, "tile id exceeds the memory budget");
    }
    sei.allocateTiles(size_t(t) + 1);
    // A cancelled tile still carries its patch updates.
    sei.setTileCancelFlag(t, bitstream.readBit());
    if (!readTilePatchUpdates(bitstream, sei, t, budget)) {
      return false;
    }
  }
  return true;
}

bool PCCBitstreamReader::volumetricRectangleInformation(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIVolumetricRectangleInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setPersistenceFlag(bitstream.readBit());
  sei.setResetFlag(bitstream.readBit());
  sei.setNumRectanglesUpdates(bitstream.readUe());
  const uint32_t numUpdates = sei.getNumRectanglesUpdates();
  if (numUpdates > 0) {
    sei.setLog2MaxObjectIdxTrackedMinus1(bitstream.read(5));
    sei.setLog2MaxRectangleIdxUpdatedMinus1(bitstream.read(4));
  }
  // Each update reads at least its cancel flag.
  if (!countFitsBitsLeft(bitstream, numUpdates, 1) || !budget.take(numUpdates, sizeof(uint32_t))) {
    return dropSeiMessage(RECTANGLE_INFO, "more rectangle updates than the payload can hold");
  }
  sei.allocateRectangleIdx();
  const uint32_t rectangleIdxWidth = sei.getLog2MaxRectangleIdxUpdatedMinus1();
  for (uint32_t i = 0; i < numUpdates; ++i) {
    const uint32_t p = bitstream.read(rectangleIdxWidth);
    sei.setRectangleIdx(i, p);
    if (!budget.grow(sei.getNumRectangleCancelFlags(), uint64_t(p) + 1, sizeof(bool))) {
      return dropSeiMessage(RECTANGLE_INFO, "rectangle index exceeds the memory budget");
    }
    sei.allocateRectangleCancelFlag(size_t(p) + 1);
    sei.setRectangleCancelFlag(p, bitstream.readBit());
    if (!sei.getRectangleCancelFlag(p) && !readRectangleUpdate(bitstream, sei, p, budget)) {
      return false;
    }
  }
  return true;
}

bool PCCBitstreamReader::atlasInformation(PCCBitstream& bitstream, SEI& message) {
  auto& sei = messageAs<SEIAtlasInformation>(message);
  SeiPayloadBudget& budget = m_seiBudget;
  sei.setPersistenceFlag(bitstream.readBit());
  sei.setResetFlag(bitstream.readBit());
  sei.setNumAtlasesMinus1(bitstream.read(6));
  sei.setNumUpdates(bitstream.readUe());
  const uint32_t numAtlases = sei.getNumAtlasesMinus1() + 1;
  const uint32_t numUpdates = sei.getNumUpdates();
  // Each update reads at least one presence flag per atlas.
  if (!countFitsBitsLeft(bitstream, numUpdates, numAtlases) ||
      !budget.take(numUpdates, sizeof(uint32_t) + sizeof(std::vector<bool>) + numAtlases)) {
    return dropSeiMessage(ATLAS_INFO, "more object updates than the payload can hold");
  }
  sei.allocateAtlasIds();
  sei.allocateObjects();
  if (numUpdates == 0) {
    return true;
  }
  sei.setLog2MaxObjectIdxTrackedMinus1(bitstream.read(5));
  for (uint32_t a = 0; a < numAtlases; ++a) {
    sei.setAtlasId(a, bitstream.read(5));
  }
  const uint32_t objectIdxWidth = sei.getLog2MaxObjectIdxTrackedMinus1();
  for (uint32_t i = 0; i < numUpdates; ++i) {
    sei.setObjectIdx(i, bitstream.read(objectIdxWidth));
    for (uint32_t a = 0; a < numAtlases; ++a) {
      sei.setObjectInAtlasPresentFlag(i, a, bitstream.readBit());
    }
  }
  return true;
}

}  // namespace pcc
