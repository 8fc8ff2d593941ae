#pragma once

#include <cstdint>
#include <vector>

#include "BitWriter.h"

namespace pcc::test {

// Content of a V3C parameter set for the test writer. Counts and bit depths
// are the real values (the writer codes minus-one values); flags are 0 or 1.
struct PtcFields {
  uint8_t oneV3CFrameOnlyFlag = 0;
  uint8_t eomConstraintFlag = 0;
  uint8_t maxMapCount = 16;   // 1..16
  uint8_t maxAtlasCount = 1;  // 1..16
  uint8_t multipleMapStreamsConstraintFlag = 0;
  uint8_t plrConstraintFlag = 0;
  uint8_t attributeMaxDimension = 3;            // 1..64
  uint8_t attributeMaxDimensionPartitions = 1;  // 1..64
  uint8_t noEightOrientationsConstraintFlag = 0;
  uint8_t no45DegreeProjectionPatchConstraintFlag = 0;
  std::vector<uint8_t> reservedConstraintBytes;  // at most 255
};

struct PtlFields {
  uint8_t tierFlag = 0;
  uint8_t codecGroupIdc = 1;  // 7 bits
  uint8_t toolsetIdc = 0;
  uint8_t reconstructionIdc = 0;
  uint8_t levelIdc = 30;
  uint8_t extendedSubProfileFlag = 0;   // 64-bit sub-profile ids when set, else 32-bit
  std::vector<uint64_t> subProfileIdc;  // at most 63
  uint8_t toolsetConstraintsPresentFlag = 0;
  PtcFields toolsetConstraints;
};

struct OccupancyFields {
  uint8_t codecId = 0;
  uint8_t lossyThreshold = 0;
  uint8_t bitDepth = 8;  // 1..32
  uint8_t msbAlignFlag = 0;
};

struct GeometryFields {
  uint8_t codecId = 0;
  uint8_t bitDepth2D = 8;  // 1..32
  uint8_t msbAlignFlag = 0;
  uint8_t bitDepth3D = 10;       // 1..32
  uint8_t auxiliaryCodecId = 0;  // written only with the auxiliary video
};

struct AttributeFields {
  uint8_t typeId = 0;  // 4 bits
  uint8_t codecId = 0;
  uint8_t auxiliaryCodecId = 0;  // written only with the auxiliary video
  uint8_t persistenceFlag = 1;   // written only with more than one map
  uint8_t dimensionMinus1 = 2;   // 6 bits
  uint8_t partitionsMinus1 = 0;  // 6 bits, written only when dimensionMinus1 > 0
  // Channels minus 1 per partition; the writer codes those the reader cannot
  // infer. Empty: a single partition holding every channel.
  std::vector<uint32_t> channelsMinus1;
  uint8_t bitDepth = 8;  // 1..32
  uint8_t msbAlignFlag = 0;
};

struct VpsFields {
  PtlFields ptl;
  uint8_t v3cParameterSetId = 0;  // 4 bits
  uint8_t atlasCountMinus1 = 0;   // 6 bits; the writer still writes one atlas
  uint8_t atlasId = 0;            // 6 bits
  uint64_t frameWidth = 64;       // ue(v); beyond 16 bits for malformed sets
  uint64_t frameHeight = 64;
  uint8_t mapCount = 1;                       // 1..16
  uint8_t multipleMapStreamsPresentFlag = 0;  // written only with more than one map
  // Per map from map 1 on (index 0 unused): written only with separate map streams.
  std::vector<uint8_t> mapAbsoluteCodingEnabledFlag;  // missing entries: 1
  std::vector<uint32_t> mapPredictorIndexDiff;        // written when the map's flag is 0; missing: 0
  uint8_t auxiliaryVideoPresentFlag = 0;
  uint8_t occupancyVideoPresentFlag = 1;
  uint8_t geometryVideoPresentFlag = 1;
  uint8_t attributeVideoPresentFlag = 1;
  OccupancyFields occupancy;
  GeometryFields geometry;
  std::vector<AttributeFields> attributes{AttributeFields()};  // at most 127
  uint8_t extensionPresentFlag = 0;
  uint8_t extension8Bits = 0;
  std::vector<uint8_t> extensionData;  // written when extension8Bits is not 0
  uint64_t extensionLength = 0;        // coded length; 0: the data's size
};

// The absolute coding flag and predictor index difference that map i takes
// when the reader follows the fields' rules (map 0: always absolute).
uint8_t expectedMapAbsoluteCodingFlag(const VpsFields& vps, uint32_t map);
uint32_t expectedMapPredictorIndexDiff(const VpsFields& vps, uint32_t map);

// v3c_parameter_set() of the fields, up to and including byte_alignment().
void writeV3CParameterSet(BitWriter& writer, const VpsFields& vps);
// The payload of a V3C parameter set unit (without the 4-byte unit header).
std::vector<uint8_t> v3cParameterSetPayload(const VpsFields& vps);

}  // namespace pcc::test
