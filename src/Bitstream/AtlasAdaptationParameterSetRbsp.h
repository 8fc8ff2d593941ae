/*
 * Stores the values of one atlas adaptation parameter set, with the camera parameters nested
 * inside the V-PCC extension. Each level owns the next by value, so copying the outer set copies
 * the whole tree, and the non-const getters return references through which the inner objects are
 * filled in place. Presence and enabled flags are kept beside the values they announce, but
 * nothing here links them: a getter returns what is stored whatever its flag says, so the flag has
 * to be tested first.
 */
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>

namespace pcc {

// Atlas camera parameters (atlas_camera_parameters()), as read. Only camera
// model 1 carries the flags and values; with another model they keep their
// constructor values.
class AtlasCameraParameters {
 public:
  // The scale, offset and rotation arrays all have this length, so one index check serves the
  // three of them.
  static constexpr size_t NUM_AXES = 3;

  uint8_t getCameraModel() const { return m_cameraModel; }
  uint8_t getScaleEnabledFlag() const { return m_scaleEnabledFlag; }
  uint8_t getOffsetEnabledFlag() const { return m_offsetEnabledFlag; }
  uint8_t getRotationEnabledFlag() const { return m_rotationEnabledFlag; }
  // Returned as the stored integer, with no scaling applied. Scale is unsigned while offset and
  // rotation are signed, so mixed arithmetic on them needs a cast.
  uint32_t getScaleOnAxis(size_t d) const { return m_scaleOnAxis[checked(d)]; }
  int32_t getOffsetOnAxis(size_t d) const { return m_offsetOnAxis[checked(d)]; }
  // acp_rotation_qx, qy, qz for d = 0, 1, 2: 16-bit values, sign-extended.
  int32_t getRotation(size_t d) const { return m_rotation[checked(d)]; }

  void setCameraModel(uint8_t value) { m_cameraModel = value; }
  void setScaleEnabledFlag(uint8_t value) { m_scaleEnabledFlag = value; }
  void setOffsetEnabledFlag(uint8_t value) { m_offsetEnabledFlag = value; }
  void setRotationEnabledFlag(uint8_t value) { m_rotationEnabledFlag = value; }
  // Stores the value without looking at m_scaleEnabledFlag and without setting it; flag and values
  // are set separately.
  void setScaleOnAxis(size_t d, uint32_t value) { m_scaleOnAxis[checked(d)] = value; }
  void setOffsetOnAxis(size_t d, int32_t value) { m_offsetOnAxis[checked(d)] = value; }
  void setRotation(size_t d, int32_t value) { m_rotation[checked(d)] = value; }

 private:
  // The assert disappears when NDEBUG is defined, so d below 3 is a precondition of the accessors
  // that take an axis.
  static size_t checked(size_t d) {
    assert(d < NUM_AXES);
    return d;
  }

  uint8_t m_cameraModel = 0;
  uint8_t m_scaleEnabledFlag = 0;
  uint8_t m_offsetEnabledFlag = 0;
  uint8_t m_rotationEnabledFlag = 0;
  std::array<uint32_t, NUM_AXES> m_scaleOnAxis{};
  std::array<int32_t, NUM_AXES> m_offsetOnAxis{};
  std::array<int32_t, NUM_AXES> m_rotation{};
};

// V-PCC extension of the atlas adaptation parameter set.
class AapsVpccExtension {
 public:
  uint8_t getCameraParametersPresentFlag() const { return m_cameraParametersPresentFlag; }
  // Returns the member itself, not a copy: writes through the reference land in this extension,
  // and the reference is valid only as long as the extension is.
  AtlasCameraParameters& getAtlasCameraParameters() { return m_atlasCameraParameters; }
  const AtlasCameraParameters& getAtlasCameraParameters() const { return m_atlasCameraParameters; }

  void setCameraParametersPresentFlag(uint8_t value) { m_cameraParametersPresentFlag = value; }

 private:
  uint8_t m_cameraParametersPresentFlag = 0;
  AtlasCameraParameters m_atlasCameraParameters;
};

// Atlas adaptation parameter set (atlas_adaptation_parameter_set_rbsp()), as
// read. The decoder uses none of it.
class AtlasAdaptationParameterSetRbsp {
 public:
  // aaps_atlas_adaptation_parameter_set_id takes the values 0 to 63.
  static constexpr uint8_t MAX_ATLAS_ADAPTATION_PARAMETER_SET_ID = 63;

  uint8_t getAtlasAdaptationParameterSetId() const { return m_atlasAdaptationParameterSetId; }
  uint8_t getExtensionPresentFlag() const { return m_extensionPresentFlag; }
  uint8_t getVpccExtensionPresentFlag() const { return m_vpccExtensionPresentFlag; }
  // Whether aaps_extension_7bits was not 0 (only that is kept).
  bool getExtension7Bits() const { return m_extension7Bits != 0; }
  AapsVpccExtension& getAapsVpccExtension() { return m_aapsVpccExtension; }
  const AapsVpccExtension& getAapsVpccExtension() const { return m_aapsVpccExtension; }

  // Takes the id as given, without comparing it to MAX_ATLAS_ADAPTATION_PARAMETER_SET_ID.
  void setAtlasAdaptationParameterSetId(uint8_t value) { m_atlasAdaptationParameterSetId = value; }
  void setExtensionPresentFlag(uint8_t value) { m_extensionPresentFlag = value; }
  void setVpccExtensionPresentFlag(uint8_t value) { m_vpccExtensionPresentFlag = value; }
  // Folds a non-zero value to 1, so 5 and 64 are both stored as 1 and the bits themselves cannot
  // be read back.
  void setExtension7Bits(uint8_t value) { m_extension7Bits = value != 0 ? 1 : 0; }

 private:
  uint8_t m_atlasAdaptationParameterSetId = 0;
  uint8_t m_extensionPresentFlag = 0;
  uint8_t m_vpccExtensionPresentFlag = 0;
  uint8_t m_extension7Bits = 0;
  AapsVpccExtension m_aapsVpccExtension;
};

}  // namespace pcc
