// Parsers of the atlas NAL units the decoder reads for their syntax only: the
// atlas adaptation parameter set with its camera parameters, the access unit
// delimiter and filler data, and the empty V-PCC extension of the frame
// parameter set.
#include "Bitstream/FieldReader.h"
#include "Bitstream/PCCBitstreamReader.h"
#include "Bitstream/PCCTrace.h"

namespace pcc {

namespace {

// The one camera model that carries scale, offset and rotation.
constexpr uint8_t CAMERA_MODEL_ORTHOGRAPHIC = 1;
constexpr uint8_t FILLER_BYTE = 0xFF;

}  // namespace

bool PCCBitstreamReader::afpsVpccExtension(AfpsVpccExtension& /*ext*/, PCCBitstream& /*bitstream*/) {
  PCC_TRACEW(L"%ls \n", L"afpsVpccExtension");
  return true;
}

bool PCCBitstreamReader::atlasAdaptationParameterSetRbsp(AtlasAdaptationParameterSetRbsp& aaps,
                                                         PCCBitstream& bitstream) {
  PCC_TRACEW(L"%ls \n", L"atlasAdaptationParameterSetRbsp");
  FieldReader in(bitstream);
  aaps.setAtlasAdaptationParameterSetId(in.ue<uint8_t>());
  if (!in.require(aaps.getAtlasAdaptationParameterSetId() <=
                  AtlasAdaptationParameterSetRbsp::MAX_ATLAS_ADAPTATION_PARAMETER_SET_ID)) {
    return false;
  }
  aaps.setExtensionPresentFlag(in.flag());
  if (aaps.getExtensionPresentFlag()) {
    aaps.setVpccExtensionPresentFlag(in.flag());
    aaps.setExtension7Bits(in.u<uint8_t>(7));
  }
  if (aaps.getVpccExtensionPresentFlag() && !aapsVpccExtension(aaps.getAapsVpccExtension(), bitstream)) {
    return false;
  }
  if (aaps.getExtension7Bits()) {
    while (moreRbspData(bitstream)) {
      in.flag();  // aaps_extension_data_flag
    }
  }
  bitstream.readRbspTrailingBits();
  return in.ok();
}

bool PCCBitstreamReader::aapsVpccExtension(AapsVpccExtension& ext, PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  ext.setCameraParametersPresentFlag(in.flag());
  if (ext.getCameraParametersPresentFlag() && !atlasCameraParameters(ext.getAtlasCameraParameters(), bitstream)) {
    return false;
  }
  return in.ok();
}

bool PCCBitstreamReader::atlasCameraParameters(AtlasCameraParameters& acp, PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  acp.setCameraModel(in.u<uint8_t>(8));
  if (acp.getCameraModel() != CAMERA_MODEL_ORTHOGRAPHIC) {
    return in.ok();
  }
  acp.setScaleEnabledFlag(in.flag());
  acp.setOffsetEnabledFlag(in.flag());
  acp.setRotationEnabledFlag(in.flag());
  for (size_t d = 0; acp.getScaleEnabledFlag() && d < AtlasCameraParameters::NUM_AXES; ++d) {
    acp.setScaleOnAxis(d, in.u(32));
  }
  for (size_t d = 0; acp.getOffsetEnabledFlag() && d < AtlasCameraParameters::NUM_AXES; ++d) {
    acp.setOffsetOnAxis(d, in.i(32));
  }
  // acp_rotation_qx, acp_rotation_qy, acp_rotation_qz.
  for (size_t d = 0; acp.getRotationEnabledFlag() && d < AtlasCameraParameters::NUM_AXES; ++d) {
    acp.setRotation(d, in.i(16));
  }
  return in.ok();
}

bool PCCBitstreamReader::accessUnitDelimiterRbsp(AccessUnitDelimiterRbsp& aud, PCCHighLevelSyntax& /*syntax*/,
                                                 PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  aud.setAframeType(in.u<uint8_t>(3));
  bitstream.readRbspTrailingBits();
  return in.ok();
}

bool PCCBitstreamReader::fillerDataRbsp(PCCBitstream& bitstream) {
  FieldReader in(bitstream);
  // A look-ahead past the end reads zero bits, so the loop stops at the end
  // of the unit at the latest.
  while (bitstream.peekBits(8) == FILLER_BYTE) {
    in.skip(8);  // ff_byte
  }
  bitstream.readRbspTrailingBits();
  return in.ok();
}

}  // namespace pcc
