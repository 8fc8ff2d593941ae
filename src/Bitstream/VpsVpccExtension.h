#pragma once

namespace pcc {

// V-PCC extension of the V3C parameter set. It carries nothing the decoder
// uses, and the parameter set parser never reads it.
class VpsVpccExtension {
 public:
  VpsVpccExtension() = default;
};

}  // namespace pcc
