/*
 * Decodes a whole byte stream in one call: the parser cuts it into access units, each goes to the
 * decoder as a packet, and the pictures ready after each packet are copied out. A final drain
 * collects those still held back for reordering. A failure sets the error and ends the decode, and
 * the pictures taken until then stay in the result.
 */
#include "HevcPlainDecoder.h"

#include <algorithm>
#include <cstring>

#include "FfmpegPointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace pcc::test {
namespace {

// The frame's planes, packed at their own widths.
HevcPicture framePlanes(const AVFrame& frame) {
  const auto format = static_cast<AVPixelFormat>(frame.format);
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const int planes = av_pix_fmt_count_planes(format);
  HevcPicture picture(planes > 0 ? size_t(planes) : 0);
  // Above 8 bits FFmpeg stores a sample in two bytes, which are copied as they are; 8-bit samples
  // are widened one by one.
  const bool wide = desc->comp[0].depth > 8;
  for (int p = 0; p < planes; ++p) {
    // Planar RGB has no subsampled planes, so all of them take the frame's full size.
    const bool chroma = p > 0 && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
    // Rounds up as planeWidth does: width 5 with shift 1 gives 3.
    const int width = chroma ? AV_CEIL_RSHIFT(frame.width, desc->log2_chroma_w) : frame.width;
    const int height = chroma ? AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h) : frame.height;
    picture[p].resize(size_t(width) * size_t(height));
    uint16_t* out = picture[p].data();
    for (int y = 0; y < height; ++y, out += width) {
      // linesize can exceed the row's own bytes because of padding, so the rows are copied one at
      // a time.
      const uint8_t* row = frame.data[p] + size_t(y) * size_t(frame.linesize[p]);
      if (wide) {
        std::memcpy(out, row, size_t(width) * sizeof(uint16_t));
      } else {
        std::copy(row, row + width, out);
      }
    }
  }
  return picture;
}

// Sends the packet (null: the drain) and takes every picture ready.
bool sendAndReceive(AVCodecContext* ctx, const AVPacket* packet, AVFrame* frame, PlainHevcDecode& decode) {
  int ret = avcodec_send_packet(ctx, packet);
  if (ret < 0) {
    decode.error = "avcodec_send_packet failed";
    return false;
  }
  // Emptying the decoder after each packet keeps it ready to accept the next one.
  while ((ret = avcodec_receive_frame(ctx, frame)) >= 0) {
    decode.pictures.push_back(framePlanes(*frame));
    av_frame_unref(frame);
  }
  // EAGAIN means the decoder wants more input and EOF that the drain is complete; both are normal
  // ends of the loop.
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
    decode.error = "avcodec_receive_frame failed";
    return false;
  }
  return true;
}

}  // namespace

PlainHevcDecode decodeHevcPlainly(const std::vector<uint8_t>& stream) {
  PlainHevcDecode decode;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_HEVC);
  if (codec == nullptr) {
    decode.error = "libavcodec has no HEVC decoder";
    return decode;
  }
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  CodecParserPtr parser(av_parser_init(AV_CODEC_ID_HEVC));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!ctx || !parser || !frame || !packet) {
    decode.error = "allocation failed";
    return decode;
  }
  // Frame threading would delay the output by further pictures and so change beforeDrain.
  ctx->thread_count = 1;
  if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
    decode.error = "avcodec_open2 failed";
    return decode;
  }
  // The parser wants padding after the bytes it reads.
  std::vector<uint8_t> padded(stream);
  padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* data = padded.data();
  // Counts the stream's bytes only, so the padding is never parsed as data.
  int left = static_cast<int>(stream.size());
  // A last call with no bytes hands out the access unit the parser still holds.
  for (bool flushing = false;;) {
    uint8_t* unit = nullptr;
    int unitSize = 0;
    const int used = av_parser_parse2(parser.get(), ctx.get(), &unit, &unitSize, flushing ? nullptr : data,
                                      flushing ? 0 : left, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) {
      decode.error = "av_parser_parse2 failed";
      return decode;
    }
    // The parser may stop at an access unit boundary before the end of the input, so the next call
    // resumes after the bytes it used.
    data += used;
    left -= used;
    if (unitSize > 0) {
      // The packet only borrows the parser's bytes; without a reference-counted buffer, libavcodec
      // copies what it needs to keep.
      packet->data = unit;
      packet->size = unitSize;
      if (!sendAndReceive(ctx.get(), packet.get(), frame.get(), decode)) {
        return decode;
      }
    }
    if (flushing) {
      break;
    }
    flushing = left == 0;
  }
  // Must be taken before the null packet, which releases the pictures still waiting.
  decode.beforeDrain = decode.pictures.size();
  sendAndReceive(ctx.get(), nullptr, frame.get(), decode);
  return decode;
}

}  // namespace pcc::test
