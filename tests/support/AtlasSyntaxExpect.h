#pragma once

// GoogleTest expectations that two atlas syntax objects hold the same values,
// field by field (each failure names the field).

#include "Bitstream/AtlasFrameParameterSetRbsp.h"
#include "Bitstream/AtlasSequenceParameterSetRbsp.h"
#include "Bitstream/AtlasTileLayerRbsp.h"

namespace pcc::test {

void expectRefListEq(const RefListStruct& actual, const RefListStruct& expected);
void expectVuiEq(const VUIParameters& actual, const VUIParameters& expected);
void expectHrdEq(const HrdParameters& actual, const HrdParameters& expected);
void expectAspsEq(const AtlasSequenceParameterSetRbsp& actual, const AtlasSequenceParameterSetRbsp& expected);

void expectTileInformationEq(const AtlasFrameTileInformation& actual, const AtlasFrameTileInformation& expected);
void expectAfpsEq(const AtlasFrameParameterSetRbsp& actual, const AtlasFrameParameterSetRbsp& expected);

void expectPlrDataEq(const PLRData& actual, const PLRData& expected);
// Mode, indices and all six records.
void expectPatchEq(const PatchInformationData& actual, const PatchInformationData& expected);
void expectTileHeaderEq(const AtlasTileHeader& actual, const AtlasTileHeader& expected);
void expectTileLayerEq(const AtlasTileLayerRbsp& actual, const AtlasTileLayerRbsp& expected);

}  // namespace pcc::test
