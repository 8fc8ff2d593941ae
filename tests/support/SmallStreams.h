#pragma once

// Small whole V3C streams for the tests that decode through the exported
// functions, put together from the test writers: a V3C parameter set of the
// frame and its videos, an atlas sub-bitstream of parameter sets and tile
// layers, and videos of known pictures coded losslessly with libx265. What the
// pictures hold and what the atlas says stays with each test; this is the
// assembly they share.

#include <cstdint>
#include <string>
#include <vector>

#include "AtlasWriter.h"
#include "BoundedRun.h"
#include "HevcFixtureEncoder.h"
#include "V3CStreamBuilder.h"

namespace pcc::test {

// ---- The parameter set -------------------------------------------------------

// What a parameter set declares of the frame and its videos.
struct FrameVideosDesc {
  uint32_t width = 64;
  uint32_t height = 64;
  uint32_t maps = 1;
  // One geometry and one attribute video per map; map 1 may then carry its
  // depth as the difference to map 0.
  bool separateMaps = false;
  bool deltaMap1 = false;
  bool auxiliary = false;  // auxiliary videos of raw and EOM points
  // One attribute of this bit depth; 0: no attribute.
  uint8_t attributeBitDepth = 8;
};

// The parameter set of the description: 8-bit occupancy and geometry pictures
// of 10-bit depths, every other field the writer's default.
VpsFields vpsOf(const FrameVideosDesc& desc);

// ---- The atlas -------------------------------------------------------------

// An ASPS of the frame size and 16-sample packing blocks that takes 8-bit
// frame order counts, every orientation and every projection, and the maps.
AtlasSequenceParameterSetRbsp makeEveryViewAsps(uint16_t frameWidth, uint16_t frameHeight, uint8_t maps = 1);

// An atlas sub-bitstream written NAL unit by NAL unit: its parameter sets
// first, then tile layers coded against them, each under the NAL unit type
// given, and essential SEI NAL units where the stream wants them.
class SmallAtlas {
 public:
  SmallAtlas(const AtlasSequenceParameterSetRbsp& asps, const AfpsDesc& afps, uint32_t nalSizePrecision = 2);

  SmallAtlas& essentialSei(const std::vector<uint8_t>& payload);
  SmallAtlas& tileLayer(const TileLayerDesc& layer, uint8_t nalUnitType);

  const AtlasSubBitstream& bits() const { return m_atlas; }

 private:
  AtlasWriter m_writer;
  AtlasSubBitstream m_atlas;
};

// The atlas of the parameter sets and the layers in order. Layer i takes order
// count lsb afocLsbs[i] (i where the list ends first); the first layer is an
// IDR unit when it is intra, every other layer a TRAIL_R unit.
AtlasSubBitstream layeredAtlas(const AtlasSequenceParameterSetRbsp& asps, const AfpsDesc& afps,
                               const std::vector<TileLayerDesc>& layers, const std::vector<uint16_t>& afocLsbs = {},
                               uint32_t nalSizePrecision = 2);

// The atlas of an intra stream of `frames` frames: the parameter sets, then
// per frame the essential SEI NAL units given and the intra layer, an IDR unit
// whose order count lsb is the frame's index.
AtlasSubBitstream intraAtlas(const AtlasSequenceParameterSetRbsp& asps, const AfpsDesc& afps, uint32_t frames,
                             const TileLayerDesc& layer, const std::vector<std::vector<uint8_t>>& essentialSeis = {},
                             uint32_t nalSizePrecision = 2);

// ---- The videos ------------------------------------------------------------

// A video to code: the pixel format, the size, the pictures in order.
struct VideoPictures {
  std::string pixelFormat;
  uint32_t width = 0;
  uint32_t height = 0;
  HevcPictures pictures{};
};

// A video and the unit that carries it (partition 0 of its attribute).
struct VideoUnit {
  enum Type { OCCUPANCY, GEOMETRY, ATTRIBUTE };
  Type type = OCCUPANCY;
  uint8_t map = 0;
  bool auxiliary = false;
  uint8_t attributeIndex = 0;
  VideoPictures video{};
};

// What is done to each coded video before it goes into its unit.
struct VideoCoding {
  bool withoutPrefixSei = false;  // drop libx265's version and options
  bool lengthPrefixed = false;    // NAL units behind 4-byte lengths (create flag 0x200)
  bool avc = false;               // H.264 through libx264 instead of HEVC through libx265
};

// ---- The stream ------------------------------------------------------------

// The units of a stream, the buffer a decode call takes.
struct SmallStream {
  std::vector<uint8_t> units;
  uint32_t unitSizePrecision = 4;
  uint32_t unitCount = 0;
  std::string error;  // why there are no units: a video the encoder did not code

  // A decode of the units through the exported functions (one thread, no flag).
  DecodeRequest request() const;
  // The sample stream file of the units: the header byte (unit size precision
  // minus 1 in its top three bits), then the units.
  std::vector<uint8_t> sampleStream() const;
};

// The units a builder holds.
SmallStream smallStreamOf(const V3CStreamBuilder& builder);

// The parameter set, the atlas, then every video coded losslessly in a unit
// of its own, in the order given; unit sizes of 4 bytes. No units, and the
// error, when a video cannot be coded.
SmallStream smallStreamOf(const VpsFields& vps, const AtlasSubBitstream& atlas, const std::vector<VideoUnit>& videos,
                          const VideoCoding& coding = {});

// A guard test's decode of the stream (decodeWithinInputLimits of its
// request); a stream without units fails the test with its error and decodes
// nothing.
DecodeOutcome decodeWithinInputLimits(const SmallStream& stream);

}  // namespace pcc::test
