#pragma once

#include <cstdint>
#include <string>

#include "Bitstream/VideoBitstream.h"
#include "Common/PCCVideo.h"
#include "VideoDecoder/FfmpegVideoDecoder.h"

namespace pcc {

// Decoder of one kind of video sub-bitstream (occupancy, geometry or
// attribute) into the decoding context's videos, with its per-video options:
// rewrite 4-byte NAL unit length prefixes into start codes first (in the
// caller's buffer), and dump the sub-bitstream and the decoded frames to
// files.
class PCCVideoDecoder {
 public:
  PCCVideoDecoder() = default;
  PCCVideoDecoder(const PCCVideoDecoder&) = delete;
  PCCVideoDecoder& operator=(const PCCVideoDecoder&) = delete;

  // Stores the options and starts the core; false when the core's buffers
  // cannot be allocated.
  bool init(bool convertToStartCodes, std::string pathPrefix, bool keepIntermediateFiles, int threadCount);
  void close() { m_decoder.release(); }
  // Frame count of the video that this decoder allocates: the occupancy video.
  void setNumFrames(int count) { m_decoder.setNumFrames(count); }

  // Decodes the sub-bitstream into the video, from frame 0 on, one picture per
  // frame, once every sequence parameter set of it gives the picture size
  // expected (FfmpegVideoDecoder::decode). The occupancy video is sized
  // here, with the count of setNumFrames, at the size of the stream's
  // sequence parameter set, which must be one that expected accepts; the
  // other videos must already have one frame per picture, at the size their
  // pictures must have. Each frame takes its block as its picture is stored.
  // The video's decoded-frame count tells how many pictures were stored (or
  // held). False when the codec or the nominal depth is not
  // supported (the bytes are then left as they are), when the sizes do not
  // match, or when the stream cannot be decoded into every frame of the video.
  bool decodeBitstream(PCCVideoOccupancy& video, const VideoBitstream& bitstream, int codecId,
                       uint8_t nominalBitDepth, uint8_t msbAlignFlag, const ExpectedPictureSize& expected);
  // With a size to allocate (the auxiliary videos), the video keeps its frame
  // count and takes the size of the stream's sequence parameter set, which
  // must be one that the size accepts.
  bool decodeBitstream(PCCVideoGeometry& video, const VideoBitstream& bitstream, int codecId,
                       uint8_t nominalBitDepth, uint8_t msbAlignFlag,
                       const ExpectedPictureSize* sizeToAllocate = nullptr);
  bool decodeBitstream(PCCVideoAttribute& video, const VideoBitstream& bitstream, int codecId,
                       uint8_t nominalBitDepth, uint8_t msbAlignFlag,
                       const ExpectedPictureSize* sizeToAllocate = nullptr);

  // With start-only on, decodeBitstream only starts the decode (with every
  // check and message that come before the first picture,
  // FfmpegVideoDecoder::startDecode) and decodePictures takes it on, so that
  // readers take the pictures as they come; the decoded frames are not
  // dumped then. The setting applies to the decodes that follow it.
  void setStartOnly(bool startOnly) { m_startOnly = startOnly; }
  template <typename T, size_t Planes>
  bool decodePictures(PCCVideo<T, Planes>& video, size_t count) {
    return m_decoder.decodePictures(video, count);
  }
  void endDecode() { m_decoder.endDecode(); }
  bool isDecoding() const { return m_decoder.isDecoding(); }
  int32_t getNumDecodedPictures() const { return m_decoder.getNumDecodedFrames(); }
  void releaseHeldPicture(size_t index) { m_decoder.releaseHeldPicture(index); }

  // Main geometry and attribute videos decoded after this keep their pictures
  // as decoded until storeHeldPicture (see FfmpegVideoDecoder), unless the
  // decoded frames are dumped to files; auxiliary videos are stored at once.
  // A decode lets go of the pictures the previous one still holds, so
  // holding suits a decoder with one such video per group.
  void setHoldPictures(bool hold) { m_holdPictures = hold; }
  template <typename T, size_t Planes>
  bool storeHeldPicture(size_t index, PCCVideo<T, Planes>& video, ColorConverter& converter) {
    return m_decoder.storeHeldPicture(index, video, converter);
  }
  PlaneView heldLumaView(size_t index, uint8_t shift) const { return m_decoder.heldLumaView(index, shift); }
  bool heldChroma420Views(size_t index, uint8_t shift, PlaneView& cbView, PlaneView& crView) const {
    return m_decoder.heldChroma420Views(index, shift, cbView, crView);
  }
  bool upsampleHeldChroma(size_t index, uint8_t* cb, uint8_t* cr, size_t stride, ColorConverter& converter,
                          uint8_t shift, PlaneView& cbView, PlaneView& crView,
                          const UpsampleRegion* region = nullptr) const {
    return m_decoder.upsampleHeldChroma(index, cb, cr, stride, converter, shift, cbView, crView, region);
  }
  void releaseHeldPictures() { m_decoder.releaseHeldPictures(); }

  const FfmpegVideoDecoder& getCore() const { return m_decoder; }

 private:
  // mayHold: the video is a main geometry or attribute video, whose pictures
  // may be held.
  template <typename T, size_t Planes>
  bool decodeInto(PCCVideo<T, Planes>& video, const VideoBitstream& bitstream, int codecId, uint8_t nominalBitDepth,
                  uint8_t msbAlignFlag, const ExpectedPictureSize* sizeToAllocate, bool mayHold, bool whole);

  FfmpegVideoDecoder m_decoder;
  bool m_convertToStartCodes = false;
  bool m_keepIntermediateFiles = false;
  bool m_holdPictures = false;
  bool m_startOnly = false;
  std::string m_pathPrefix;
};

}  // namespace pcc
