/*
 * Turns raw pictures, given by the caller or made from a pattern, into an encoded stream through
 * libavcodec. The format fields are set first, because plane sizes, sample depth and the picture
 * checks depend on them; then the pictures go one by one through a single reused frame into the
 * encoder, and the packets are appended to the fixture. Errors travel as text in the fixture, and
 * an encode that breaks off leaves the stream empty.
 */
#include "FixtureEncoding.h"

#include "FfmpegPointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace pcc::test {
namespace {

std::string ffmpegError(const char* what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return std::string(what) + ": " + text;
}

// Spreads values over the whole range: sample (0, 0) of picture 0 is 0 and
// sample (1, 0) the largest value.
uint16_t patternSample(int picture, int plane, uint32_t x, uint32_t y, int bitDepth) {
  const uint32_t maxValue = (1u << bitDepth) - 1;
  if (picture == 0 && y == 0 && x <= 1) {
    return static_cast<uint16_t>(x == 0 ? 0 : maxValue);
  }
  // Each picture and plane shifts the pattern by its own amount: at 8 bits, picture 1, plane 0, x
  // = 2, y = 3 gives 74 + 303 + 211 = 588, and 588 % 256 = 76.
  const uint32_t v = x * 37u + y * 101u + uint32_t(picture) * 211u + uint32_t(plane) * 59u + ((x * y) >> 3);
  return static_cast<uint16_t>(v % (maxValue + 1));
}

// Sends one picture (or the flush, frame null) and appends every packet ready,
// and its time stamp.
bool encodeAndCollect(AVCodecContext* ctx, const AVFrame* frame, AVPacket* packet, HevcFixture& fixture) {
  int ret = avcodec_send_frame(ctx, frame);
  if (ret < 0) {
    fixture.error = ffmpegError("avcodec_send_frame", ret);
    return false;
  }
  while ((ret = avcodec_receive_packet(ctx, packet)) >= 0) {
    fixture.bitstream.insert(fixture.bitstream.end(), packet->data, packet->data + packet->size);
    fixture.decodingOrder.push_back(packet->pts);
    av_packet_unref(packet);
  }
  // EAGAIN means the encoder wants another picture and EOF that the flush has drained it; both are
  // the normal end of the loop.
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
    fixture.error = ffmpegError("avcodec_receive_packet", ret);
    return false;
  }
  return true;
}

// Writes picture f of the fixture into the encoder's frame: planar formats
// plane by plane, planar GBR as packed R'G'B' bytes (the fixture's planes are
// G, B, R).
void fillFrame(const HevcFixture& fixture, int f, bool packedRgb, AVFrame& frame) {
  if (packedRgb) {
    for (int y = 0; y < fixture.height; ++y) {
      // Rows are found through linesize, which may be larger than the row's own bytes because of
      // alignment padding.
      uint8_t* row = frame.data[0] + size_t(y) * frame.linesize[0];
      for (int x = 0; x < fixture.width; ++x) {
        row[3 * x + 0] = static_cast<uint8_t>(fixture.sample(f, 2, x, y));
        row[3 * x + 1] = static_cast<uint8_t>(fixture.sample(f, 0, x, y));
        row[3 * x + 2] = static_cast<uint8_t>(fixture.sample(f, 1, x, y));
      }
    }
    return;
  }
  for (int p = 0; p < fixture.planeCount; ++p) {
    for (int y = 0; y < fixture.planeHeight(p); ++y) {
      uint8_t* row = frame.data[p] + size_t(y) * frame.linesize[p];
      for (int x = 0; x < fixture.planeWidth(p); ++x) {
        const uint16_t v = fixture.sample(f, p, x, y);
        // Formats deeper than 8 bits keep each sample in 16 bits, so the row is indexed as 16-bit
        // values.
        if (fixture.bitDepth > 8) {
          reinterpret_cast<uint16_t*>(row)[x] = v;
        } else {
          row[x] = static_cast<uint8_t>(v);
        }
      }
    }
  }
}

// Encodes the pictures the fixture holds (format, size and planes set). A
// fixture whose encode failed part way keeps no part of its stream.
HevcFixture encode(HevcFixture fixture, const FixtureCodec& codec) {
  const AVCodec* encoder = avcodec_find_encoder_by_name(codec.encoderName.c_str());
  if (encoder == nullptr) {
    fixture.error = "libavcodec has no " + codec.encoderName + " encoder";
    return fixture;
  }
  const AVPixelFormat format = codec.packedRgb ? AV_PIX_FMT_RGB24 : av_get_pix_fmt(fixture.pixelFormat.c_str());
  CodecContextPtr ctx(avcodec_alloc_context3(encoder));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!ctx || !frame || !packet) {
    fixture.error = "allocation failed";
    return fixture;
  }
  ctx->width = fixture.width;
  ctx->height = fixture.height;
  ctx->pix_fmt = format;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  // Runs after the common fields are set, so a codec may override them, and before the open, which
  // reads them.
  if (codec.setOptions) {
    codec.setOptions(*ctx);
  }
  int ret = avcodec_open2(ctx.get(), encoder, nullptr);
  if (ret < 0) {
    fixture.error = ffmpegError("avcodec_open2", ret);
    return fixture;
  }
  frame->format = format;
  frame->width = fixture.width;
  frame->height = fixture.height;
  // The buffer is sized from the format, width and height set just above.
  ret = av_frame_get_buffer(frame.get(), 0);
  if (ret < 0) {
    fixture.error = ffmpegError("av_frame_get_buffer", ret);
    return fixture;
  }
  const int count = static_cast<int>(fixture.pictures.size());
  bool ok = true;
  for (int f = 0; ok && f < count; ++f) {
    // The encoder may still hold a reference to the last picture's buffer; writing into it would
    // change a picture not yet coded, so the frame gets a buffer of its own first.
    ret = av_frame_make_writable(frame.get());
    if (ret < 0) {
      fixture.error = ffmpegError("av_frame_make_writable", ret);
      ok = false;
      break;
    }
    fillFrame(fixture, f, codec.packedRgb, *frame);
    // The time stamp is the picture's index, so decodingOrder lists picture indices in the order
    // of the packets: 0, 2, 1 if picture 2 were coded before picture 1.
    frame->pts = f;
    ok = encodeAndCollect(ctx.get(), frame.get(), packet.get(), fixture);
  }
  // The null frame flushes out packets the encoder was holding back; it is skipped once a picture
  // has failed.
  ok = ok && encodeAndCollect(ctx.get(), nullptr, packet.get(), fixture);
  if (!ok) {
    fixture.bitstream.clear();
    fixture.decodingOrder.clear();
  }
  return fixture;
}

}  // namespace

bool setFixtureFormat(HevcFixture& fixture, const std::string& pixelFormat, int width, int height) {
  fixture.pixelFormat = pixelFormat;
  fixture.width = width;
  fixture.height = height;
  const AVPixelFormat format = av_get_pix_fmt(pixelFormat.c_str());
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  // An unknown name gives no descriptor. For yuv420p the fields become 8 bits, three planes and a
  // chroma shift of 1 in both directions.
  if (desc == nullptr) {
    fixture.error = "unknown pixel format " + pixelFormat;
    return false;
  }
  fixture.bitDepth = desc->comp[0].depth;
  fixture.planeCount = av_pix_fmt_count_planes(format);
  fixture.chromaShiftX = desc->log2_chroma_w;
  fixture.chromaShiftY = desc->log2_chroma_h;
  return true;
}

HevcFixture encodeFixturePictures(const std::string& pixelFormat, int width, int height, HevcPictures pictures,
                                  const FixtureCodec& codec) {
  HevcFixture fixture;
  if (!setFixtureFormat(fixture, pixelFormat, width, height)) {
    return fixture;
  }
  for (const HevcPicture& picture : pictures) {
    if (int(picture.size()) != fixture.planeCount) {
      fixture.error = "a picture without the format's planes";
      return fixture;
    }
    for (int p = 0; p < fixture.planeCount; ++p) {
      // fillFrame reads samples by position for the whole plane, so a plane of another size is
      // turned away before the pictures are taken over.
      if (picture[p].size() != size_t(fixture.planeWidth(p)) * fixture.planeHeight(p)) {
        fixture.error = "a plane of the wrong size";
        return fixture;
      }
    }
  }
  fixture.pictures = std::move(pictures);
  return encode(std::move(fixture), codec);
}

HevcFixture encodeFixturePattern(const std::string& pixelFormat, int width, int height, int count,
                                 const FixtureCodec& codec) {
  HevcFixture fixture;
  if (!setFixtureFormat(fixture, pixelFormat, width, height)) {
    return fixture;
  }
  for (int f = 0; f < count; ++f) {
    fixture.pictures.push_back(pictureOf(pixelFormat, uint32_t(width), uint32_t(height),
                                         [&](int p, uint32_t x, uint32_t y) {
                                           return patternSample(f, p, x, y, fixture.bitDepth);
                                         }));
  }
  return encode(std::move(fixture), codec);
}

}  // namespace pcc::test
