/*
 * Feeds video sub-bitstreams to the FFmpeg core. The decodeBitstream overloads settle what differs
 * between kinds of video, namely who allocates the frames and whether pictures may be held, and
 * all end in decodeInto. That checks the codec and depth, rewrites length prefixes if asked, sets
 * holding, and then either only starts the decode or runs it to the end.
 */
#include "VideoDecoder/PCCVideoDecoder.h"

#include <utility>

#include "Bitstream/PCCTrace.h"
#include "VideoDecoder/NalLengthPrefixes.h"

namespace pcc {
namespace {

// Width of the NAL unit length fields of length-prefixed sub-bitstreams.
constexpr uint32_t NAL_LENGTH_PRECISION = 4;

// Keys from VIDEO_ATTRIBUTE_RAW on are the auxiliary attribute videos of the
// partitions, past every main attribute key.
bool isAuxiliaryVideo(int32_t type) { return type == VIDEO_GEOMETRY_RAW || type >= VIDEO_ATTRIBUTE_RAW; }

}  // namespace

bool PCCVideoDecoder::init(bool convertToStartCodes, std::string pathPrefix, bool keepIntermediateFiles,
                           int threadCount) {
  // The options are stored even when the core then fails to start.
  m_convertToStartCodes = convertToStartCodes;
  m_pathPrefix = std::move(pathPrefix);
  m_keepIntermediateFiles = keepIntermediateFiles;
  return m_decoder.init(threadCount);
}

// The template can be defined here because its only callers are the overloads below.
template <typename T, size_t Planes>
bool PCCVideoDecoder::decodeInto(PCCVideo<T, Planes>& video, const VideoBitstream& bitstream, int codecId,
                                 uint8_t nominalBitDepth, uint8_t msbAlignFlag,
                                 const ExpectedPictureSize* sizeToAllocate, bool mayHold, bool whole) {
  // Refused streams leave the caller's bytes as they are.
  if (!FfmpegVideoDecoder::checkStreamParameters(codecId, nominalBitDepth)) {
    // Clears a count left by an earlier decode, which would otherwise pass for this one's result.
    video.setNumDecodedFrames(0);
    return false;
  }
  if (m_convertToStartCodes) {
    // The reference is const, yet the bitstream's own buffer changes. Decoded again with this
    // option on, a start code 00 00 00 01 would be taken for a length of 1.
    convertLengthPrefixesToStartCodes(bitstream.getData(), static_cast<int32_t>(bitstream.getSize()),
                                      NAL_LENGTH_PRECISION);
  }
  // Set on every call, so that one video's choice does not carry over to the next. Dumping rules
  // holding out because the dump reads the frames from the video itself.
  m_decoder.setHoldPictures(m_holdPictures && mayHold && !m_keepIntermediateFiles);
  if (!whole) {
    return m_decoder.startDecode(codecId, bitstream.getData(), bitstream.getSize(), video, nominalBitDepth,
                                 msbAlignFlag, sizeToAllocate);
  }
  if (!m_decoder.decode(codecId, bitstream.getData(), bitstream.getSize(), video, nominalBitDepth, msbAlignFlag,
                        sizeToAllocate)) {
    return false;
  }
  PCC_TRACE("Decoded frame = %zu x %zu %zu bits is444 = %d NumFrames = %zu \n", size_t(video.getWidth()),
            size_t(video.getHeight()), size_t(nominalBitDepth), video.is444() ? 1 : 0, video.getNumFrames());
  // Reached only after a successful whole decode. The .bin file gets the bytes after any rewrite,
  // so with start codes. The type name is joined to the prefix as it is, so a directory prefix
  // must end in its separator.
  if (m_keepIntermediateFiles) {
    const std::string fileName = m_pathPrefix + bitstream.getTypeName();
    bitstream.writeToFile(fileName + ".bin");
    video.writeToFile(fileName + "_rec");
  }
  return true;
}

bool PCCVideoDecoder::decodeBitstream(PCCVideoOccupancy& video, const VideoBitstream& bitstream, int codecId,
                                      uint8_t nominalBitDepth, uint8_t msbAlignFlag,
                                      const ExpectedPictureSize& expected) {
  // The size is always passed, so the frames are allocated during the decode and setNumFrames must
  // have been called before.
  return decodeInto(video, bitstream, codecId, nominalBitDepth, msbAlignFlag, &expected, false, !m_startOnly);
}

// The auxiliary videos are stored at once: holding suits one video per
// decoder and group, the main one.
bool PCCVideoDecoder::decodeBitstream(PCCVideoGeometry& video, const VideoBitstream& bitstream, int codecId,
                                      uint8_t nominalBitDepth, uint8_t msbAlignFlag,
                                      const ExpectedPictureSize* sizeToAllocate) {
  // When the core allocates, it uses its own frame count, so the video's count is handed over
  // first.
  if (sizeToAllocate != nullptr) {
    m_decoder.setNumFrames(static_cast<int>(video.getNumFrames()));
  }
  return decodeInto(video, bitstream, codecId, nominalBitDepth, msbAlignFlag, sizeToAllocate,
                    !isAuxiliaryVideo(bitstream.getType()), !m_startOnly);
}

bool PCCVideoDecoder::decodeBitstream(PCCVideoAttribute& video, const VideoBitstream& bitstream, int codecId,
                                      uint8_t nominalBitDepth, uint8_t msbAlignFlag,
                                      const ExpectedPictureSize* sizeToAllocate) {
  if (sizeToAllocate != nullptr) {
    m_decoder.setNumFrames(static_cast<int>(video.getNumFrames()));
  }
  // The bitstream's type decides about holding, whether or not a size to allocate is given.
  return decodeInto(video, bitstream, codecId, nominalBitDepth, msbAlignFlag, sizeToAllocate,
                    !isAuxiliaryVideo(bitstream.getType()), !m_startOnly);
}

}  // namespace pcc
