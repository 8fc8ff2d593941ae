/*
 * Holds two SEI messages about a suggested view: one describes the camera and the other its place
 * and rotation. Both derive from SEI and name their kind through getPayloadType(), so a holder of
 * the base type can tell them apart. All members have a fixed size and start at 0, so the setters
 * need no sizing call and can run in any order. Flags are set and read as bool but stored as one
 * byte each.
 */
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "Bitstream/PCCSei.h"

namespace pcc {

// Viewport camera parameters: a suggested viewing camera. Integer fields of
// view are held as floats of the integer value, without unit scaling.
class SEIViewportCameraParameters : public SEI {
 public:
  SEIViewportCameraParameters() = default;
  SeiPayloadType getPayloadType() const override { return VIEWPORT_CAMERA_PARAMETERS; }

  uint32_t getCameraId() const { return m_cameraId; }
  bool getCancelFlag() const { return m_cancelFlag; }
  bool getPersistenceFlag() const { return m_persistenceFlag; }
  // Nothing here uses the type to pick a group of fields. The ERP, perspective and ortho values
  // each have their own members, and a group that was not set reads as 0, so check the type before
  // reading one.
  uint8_t getCameraType() const { return m_cameraType; }
  float getErpHorizontalFov() const { return m_erpHorizontalFov; }
  float getErpVerticalFov() const { return m_erpVerticalFov; }
  float getPerspectiveAspectRatio() const { return m_perspectiveAspectRatio; }
  float getPerspectiveHorizontalFov() const { return m_perspectiveHorizontalFov; }
  float getOrthoAspectRatio() const { return m_orthoAspectRatio; }
  float getOrthoHorizontalSize() const { return m_orthoHorizontalSize; }
  float getClippingNearPlane() const { return m_clippingNearPlane; }
  float getClippingFarPlane() const { return m_clippingFarPlane; }

  void setCameraId(uint32_t v) { m_cameraId = v; }
  void setCancelFlag(bool v) { m_cancelFlag = v; }
  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  // Keeps the low 8 bits: 300 would be stored as 44.
  void setCameraType(uint32_t v) { m_cameraType = static_cast<uint8_t>(v); }
  // A float holds every integer exactly only up to 2^24 = 16777216, so a larger integer passed in
  // here may be rounded.
  void setErpHorizontalFov(float v) { m_erpHorizontalFov = v; }
  void setErpVerticalFov(float v) { m_erpVerticalFov = v; }
  void setPerspectiveAspectRatio(float v) { m_perspectiveAspectRatio = v; }
  void setPerspectiveHorizontalFov(float v) { m_perspectiveHorizontalFov = v; }
  void setOrthoAspectRatio(float v) { m_orthoAspectRatio = v; }
  void setOrthoHorizontalSize(float v) { m_orthoHorizontalSize = v; }
  void setClippingNearPlane(float v) { m_clippingNearPlane = v; }
  void setClippingFarPlane(float v) { m_clippingFarPlane = v; }

 private:
  uint32_t m_cameraId = 0;
  uint8_t m_cancelFlag = 0;
  uint8_t m_persistenceFlag = 0;
  uint8_t m_cameraType = 0;
  float m_erpHorizontalFov = 0.f;
  float m_erpVerticalFov = 0.f;
  float m_perspectiveAspectRatio = 0.f;
  float m_perspectiveHorizontalFov = 0.f;
  float m_orthoAspectRatio = 0.f;
  float m_orthoHorizontalSize = 0.f;
  float m_clippingNearPlane = 0.f;
  float m_clippingFarPlane = 0.f;
};

// Viewport position: where the suggested camera sits in the scene. Rotation
// quaternion components are held as floats of the integer value, not scaled.
class SEIViewportPosition : public SEI {
 public:
  SEIViewportPosition() = default;
  SeiPayloadType getPayloadType() const override { return VIEWPORT_POSITION; }

  uint32_t getViewportId() const { return m_viewportId; }
  bool getCameraParametersPresentFlag() const { return m_cameraParametersPresentFlag; }
  bool getCancelFlag() const { return m_cancelFlag; }
  bool getPersistenceFlag() const { return m_persistenceFlag; }
  // d selects the axis and must be 0, 1 or 2; the index is not checked.
  float getPosition(size_t d) const { return m_position[d]; }
  // Only three components are held. For a unit quaternion the fourth follows, up to its sign, as
  // sqrt(1 - x*x - y*y - z*z), but only after the caller has scaled the stored integer values.
  float getRotationQx() const { return m_rotationQx; }
  float getRotationQy() const { return m_rotationQy; }
  float getRotationQz() const { return m_rotationQz; }
  // The center and left flags are separate members: setting one leaves the other as it was, and
  // both can be 0.
  bool getCenterViewFlag() const { return m_centerViewFlag; }
  bool getLeftViewFlag() const { return m_leftViewFlag; }

  void setViewportId(uint32_t v) { m_viewportId = v; }
  // Records the flag only; this message has no member that refers to a SEIViewportCameraParameters
  // object.
  void setCameraParametersPresentFlag(bool v) { m_cameraParametersPresentFlag = v; }
  void setCancelFlag(bool v) { m_cancelFlag = v; }
  void setPersistenceFlag(bool v) { m_persistenceFlag = v; }
  void setPosition(size_t d, float v) { m_position[d] = v; }
  void setRotationQx(float v) { m_rotationQx = v; }
  void setRotationQy(float v) { m_rotationQy = v; }
  void setRotationQz(float v) { m_rotationQz = v; }
  void setCenterViewFlag(bool v) { m_centerViewFlag = v; }
  void setLeftViewFlag(bool v) { m_leftViewFlag = v; }

 private:
  uint32_t m_viewportId = 0;
  uint8_t m_cameraParametersPresentFlag = 0;
  uint8_t m_cancelFlag = 0;
  uint8_t m_persistenceFlag = 0;
  std::array<float, 3> m_position = {0.f, 0.f, 0.f};
  float m_rotationQx = 0.f;
  float m_rotationQy = 0.f;
  float m_rotationQz = 0.f;
  uint8_t m_centerViewFlag = 0;
  uint8_t m_leftViewFlag = 0;
};

}  // namespace pcc
