/*
 * Turns the essential SEI messages of a frame into one flat set of post-processing settings. Each
 * of the three messages is looked up only when its switch in the group's parameters leaves it on,
 * and its counted instances are then applied in stream order, later ones overwriting earlier ones.
 * Recolouring has no message here: it follows from the outcome of the first two, so their order
 * before it matters.
 */
#include "Decoder/PCCPostProcessParams.h"

#include "Bitstream/PCCHighLevelSyntax.h"
#include "Bitstream/PCCSeiReconstruction.h"
#include "Decoder/PCCSeqParams.h"

namespace pcc {

namespace {

// The message of the payload type in the essential prefix SEI lists, as its
// class; null when there is none.
template <class Message>
const Message* findEssentialSei(const PCCHighLevelSyntax& syntax, SeiPayloadType payloadType, size_t layerIndex) {
  if (!syntax.seiPresentInLayers(NAL_PREFIX_ESEI, payloadType, layerIndex)) {
    return nullptr;
  }
  // A message of another class gives null here, so callers treat it like an absent one.
  return dynamic_cast<const Message*>(syntax.findSei(NAL_PREFIX_ESEI, payloadType, layerIndex));
}

// Calls take(k) for every instance index k the message updates that holds
// settings and is not cancelled, in stream order.
template <class Message, class Take>
void forEachCountedInstance(const Message& sei, Take take) {
  for (size_t j = 0; j < sei.getInstancesUpdated(); ++j) {
    const size_t k = sei.getInstanceIndex(j);
    // The range test comes first: with 2 slots, index 2 is passed over before its cancel flag is
    // read.
    if (k < sei.getNumInstanceSlots() && !sei.getInstanceCancelFlag(k)) {
      take(k);
    }
  }
}

}  // namespace

void PCCPostProcessParams::set(const PCCHighLevelSyntax& syntax, const PCCSeqParams* sequenceParams,
                               size_t layerIndex) {
  // Clears what an earlier frame left, since the code below only ever switches settings on.
  // sequenceParams is read without a null check and kept as a pointer, so it must outlive this
  // object's use of it.
  reset();
  m_pSequenceParams = sequenceParams;

  if (!sequenceParams->m_disableOccupancySynthesis) {
    if (const auto* sei = findEssentialSei<SEIOccupancySynthesis>(syntax, OCCUPANCY_SYNTHESIS, layerIndex)) {
      forEachCountedInstance(*sei, [&](size_t k) {
        m_geometrySeiPresent = true;
        // An instance of another method changes nothing further: after one of method 1 it leaves
        // the filter enabled with the earlier values.
        if (sei->getMethodType(k) == 1) {
          m_occupancySynthesisEnabled = true;
          m_pbfLog2Threshold = static_cast<uint8_t>(sei->getPbfLog2ThresholdMinus1(k) + 1);
          m_pbfPassesCount = static_cast<uint8_t>(sei->getPbfPassesCountMinus1(k) + 1);
          m_pbfFilterSize = static_cast<uint8_t>(sei->getPbfFilterSizeMinus1(k) + 1);
        }
      });
    }
  }

  if (!sequenceParams->m_disableGeometrySmoothing) {
    if (const auto* sei = findEssentialSei<SEIGeometrySmoothing>(syntax, GEOMETRY_SMOOTHING, layerIndex)) {
      forEachCountedInstance(*sei, [&](size_t k) {
        m_geometrySeiPresent = true;
        if (sei->getMethodType(k) == 1) {
          m_geometrySmoothingEnabled = true;
          // The message holds the size less 2: a coded 6 gives a grid size of 8.
          m_geometrySmoothingGridSize = static_cast<uint8_t>(sei->getGridSizeMinus2(k) + 2);
          m_geometrySmoothingThreshold = sei->getThreshold(k);
        }
      });
    }
  }

  // Needs both results above. Otherwise the flag keeps the false from reset().
  if (!m_occupancySynthesisEnabled && m_geometrySmoothingEnabled) {
    m_geometrySmoothingRecolor = !sequenceParams->m_disableRecolor;
  }

  if (!sequenceParams->m_disableAttributeSmoothing) {
    if (const auto* sei = findEssentialSei<SEIAttributeSmoothing>(syntax, ATTRIBUTE_SMOOTHING, layerIndex)) {
      for (size_t j = 0; j < sei->getNumAttributesUpdated(); ++j) {
        // An attribute without instance settings in the message has nothing
        // to take (and its entries may not exist).
        const size_t k = sei->getAttributeIdx(j);
        if (k >= sei->getNumAttributeSlots() || sei->getAttributeSmoothingCancelFlag(k)) {
          continue;
        }
        for (size_t i = 0; i < sei->getInstancesUpdated(k); ++i) {
          const size_t m = sei->getInstanceIndex(k, i);
          // Unlike the geometry messages, an instance of another method does not even set the
          // present flag.
          if (m >= sei->getNumInstanceSlots(k) || sei->getInstanceCancelFlag(k, m) || sei->getMethodType(k, m) != 1) {
            continue;
          }
          // There is one set of fields for all attributes, so the last counted instance of the
          // last attribute listed wins.
          m_attributeSmoothingPresent = true;
          m_attributeSmoothingEnabled = true;
          m_attributeSmoothingGridSize = static_cast<uint8_t>(sei->getGridSizeMinus2(k, m) + 2);
          m_attributeSmoothingThreshold = sei->getThreshold(k, m);
          m_attributeSmoothingThresholdVariation = sei->getThresholdVariation(k, m);
          m_attributeSmoothingThresholdDifference = sei->getThresholdDifference(k, m);
        }
      }
    }
  }
}

}  // namespace pcc
