#include "HevcFixtureEncoder.h"

#include "FfmpegPointers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

// libx265 keeps a few parameter strings and filter buffers of every encoder it
// opens until the process ends; the leak checker of the sanitizer builds is
// told to pass over blocks that library allocated.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  return "leak:libx265.so\n";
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
uint16_t patternSample(int picture, int plane, int x, int y, int bitDepth) {
  const uint32_t maxValue = (1u << bitDepth) - 1;
  if (picture == 0 && y == 0 && x <= 1) {
    return static_cast<uint16_t>(x == 0 ? 0 : maxValue);
  }
  const uint32_t v = uint32_t(x) * 37u + uint32_t(y) * 101u + uint32_t(picture) * 211u + uint32_t(plane) * 59u +
                     ((uint32_t(x) * uint32_t(y)) >> 3);
  return static_cast<uint16_t>(v % (maxValue + 1));
}

// Sends one picture (or the flush, frame null) and appends every packet ready,
// and its time stamp.
bool encodeAndCollect(AVCodecContext* ctx, const AVFrame* frame, AVPacket* packet, HevcFixture& fixture) {
  std::string& error = fixture.error;
  int ret = avcodec_send_frame(ctx, frame);
  if (ret < 0) {
    error = ffmpegError("avcodec_send_frame", ret);
    return false;
  }
  while ((ret = avcodec_receive_packet(ctx, packet)) >= 0) {
    fixture.bitstream.insert(fixture.bitstream.end(), packet->data, packet->data + packet->size);
    fixture.decodingOrder.push_back(packet->pts);
    av_packet_unref(packet);
  }
  if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF) {
    error = ffmpegError("avcodec_receive_packet", ret);
    return false;
  }
  return true;
}

// A fixture whose encode failed part way keeps no part of its stream.
void dropStream(HevcFixture& fixture) {
  fixture.bitstream.clear();
  fixture.decodingOrder.clear();
}

// Sets the fixture's format fields; false, with the error, for an unknown format.
bool setFormat(HevcFixture& fixture, const std::string& pixelFormat, int width, int height) {
  fixture.pixelFormat = pixelFormat;
  fixture.width = width;
  fixture.height = height;
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(av_get_pix_fmt(pixelFormat.c_str()));
  if (desc == nullptr) {
    fixture.error = "unknown pixel format " + pixelFormat;
    return false;
  }
  fixture.bitDepth = desc->comp[0].depth;
  fixture.planeCount = av_pix_fmt_count_planes(av_get_pix_fmt(pixelFormat.c_str()));
  fixture.chromaShiftX = desc->log2_chroma_w;
  fixture.chromaShiftY = desc->log2_chroma_h;
  return true;
}

// Encodes the pictures the fixture holds (format, size and planes set).
HevcFixture encodeHevcPictures(HevcFixture fixture, const std::string& x265Params);

}  // namespace

HevcFixture encodeHevcFixture(const std::string& pixelFormat, int width, int height, int count,
                              const std::string& x265Params) {
  HevcFixture fixture;
  if (!setFormat(fixture, pixelFormat, width, height)) {
    return fixture;
  }
  fixture.pictures.resize(count);
  for (int f = 0; f < count; ++f) {
    fixture.pictures[f].resize(fixture.planeCount);
    for (int p = 0; p < fixture.planeCount; ++p) {
      std::vector<uint16_t>& plane = fixture.pictures[f][p];
      plane.resize(size_t(fixture.planeWidth(p)) * fixture.planeHeight(p));
      for (int y = 0; y < fixture.planeHeight(p); ++y) {
        for (int x = 0; x < fixture.planeWidth(p); ++x) {
          plane[size_t(y) * fixture.planeWidth(p) + x] = patternSample(f, p, x, y, fixture.bitDepth);
        }
      }
    }
  }
  return encodeHevcPictures(std::move(fixture), x265Params);
}

HevcPicture pictureOf(const std::string& pixelFormat, uint32_t width, uint32_t height, const PlaneSample& sample) {
  HevcFixture layout;
  if (!setFormat(layout, pixelFormat, int(width), int(height))) {
    return {};
  }
  HevcPicture picture(layout.planeCount);
  for (int p = 0; p < layout.planeCount; ++p) {
    const auto planeWidth = uint32_t(layout.planeWidth(p));
    const auto planeHeight = uint32_t(layout.planeHeight(p));
    picture[p].resize(size_t(planeWidth) * planeHeight);
    for (uint32_t y = 0; y < planeHeight; ++y) {
      for (uint32_t x = 0; x < planeWidth; ++x) {
        picture[p][size_t(y) * planeWidth + x] = sample(p, x, y);
      }
    }
  }
  return picture;
}

HevcPictures flatPictures(const std::string& pixelFormat, uint32_t width, uint32_t height, uint32_t count,
                          const std::vector<uint16_t>& planeValues) {
  const HevcPicture picture = pictureOf(pixelFormat, width, height,
                                        [&planeValues](int plane, uint32_t, uint32_t) { return planeValues.at(plane); });
  return HevcPictures(count, picture);
}

HevcFixture encodeHevcPictures(const std::string& pixelFormat, int width, int height, HevcPictures pictures,
                               const std::string& x265Params) {
  HevcFixture fixture;
  if (!setFormat(fixture, pixelFormat, width, height)) {
    return fixture;
  }
  for (const auto& picture : pictures) {
    if (int(picture.size()) != fixture.planeCount) {
      fixture.error = "a picture without the format's planes";
      return fixture;
    }
    for (int p = 0; p < fixture.planeCount; ++p) {
      if (picture[p].size() != size_t(fixture.planeWidth(p)) * fixture.planeHeight(p)) {
        fixture.error = "a plane of the wrong size";
        return fixture;
      }
    }
  }
  fixture.pictures = std::move(pictures);
  return encodeHevcPictures(std::move(fixture), x265Params);
}

namespace {

HevcFixture encodeHevcPictures(HevcFixture fixture, const std::string& x265Params) {
  const int width = fixture.width;
  const int height = fixture.height;
  const int count = static_cast<int>(fixture.pictures.size());
  const AVPixelFormat format = av_get_pix_fmt(fixture.pixelFormat.c_str());
  const AVCodec* codec = avcodec_find_encoder_by_name("libx265");
  if (codec == nullptr) {
    fixture.error = "libavcodec has no libx265 encoder";
    return fixture;
  }
  CodecContextPtr ctx(avcodec_alloc_context3(codec));
  FramePtr frame(av_frame_alloc());
  PacketPtr packet(av_packet_alloc());
  if (!ctx || !frame || !packet) {
    fixture.error = "allocation failed";
    return fixture;
  }
  ctx->width = width;
  ctx->height = height;
  ctx->pix_fmt = format;
  ctx->time_base = AVRational{1, 25};
  ctx->framerate = AVRational{25, 1};
  av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
  std::string params = "lossless=1:log-level=error:pools=none:frame-threads=1";
  if (!x265Params.empty()) {
    params += ":" + x265Params;
  }
  av_opt_set(ctx->priv_data, "x265-params", params.c_str(), 0);
  int ret = avcodec_open2(ctx.get(), codec, nullptr);
  if (ret < 0) {
    fixture.error = ffmpegError("avcodec_open2", ret);
    return fixture;
  }

  frame->format = format;
  frame->width = width;
  frame->height = height;
  ret = av_frame_get_buffer(frame.get(), 0);
  if (ret < 0) {
    fixture.error = ffmpegError("av_frame_get_buffer", ret);
    return fixture;
  }
  const size_t sampleBytes = fixture.bitDepth > 8 ? 2 : 1;
  for (int f = 0; f < count; ++f) {
    ret = av_frame_make_writable(frame.get());
    if (ret < 0) {
      fixture.error = ffmpegError("av_frame_make_writable", ret);
      dropStream(fixture);
      return fixture;
    }
    for (int p = 0; p < fixture.planeCount; ++p) {
      for (int y = 0; y < fixture.planeHeight(p); ++y) {
        uint8_t* row = frame->data[p] + size_t(y) * frame->linesize[p];
        for (int x = 0; x < fixture.planeWidth(p); ++x) {
          const uint16_t v = fixture.sample(f, p, x, y);
          if (sampleBytes == 2) {
            reinterpret_cast<uint16_t*>(row)[x] = v;
          } else {
            row[x] = static_cast<uint8_t>(v);
          }
        }
      }
    }
    frame->pts = f;
    if (!encodeAndCollect(ctx.get(), frame.get(), packet.get(), fixture)) {
      dropStream(fixture);
      return fixture;
    }
  }
  if (!encodeAndCollect(ctx.get(), nullptr, packet.get(), fixture)) {
    dropStream(fixture);
  }
  return fixture;
}

}  // namespace

std::vector<size_t> nalUnitStarts(const std::vector<uint8_t>& annexB) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < annexB.size(); ++i) {
    if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
      starts.push_back(i + 3);
      i += 2;
    }
  }
  return starts;
}

std::vector<uint8_t> toLengthPrefixed(const std::vector<uint8_t>& annexB) {
  const std::vector<size_t> starts = nalUnitStarts(annexB);
  std::vector<uint8_t> out;
  for (size_t n = 0; n < starts.size(); ++n) {
    size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : annexB.size();
    // Zero bytes before the next start code (its leading zero, trailing zeros)
    // are not part of the NAL unit, which ends in a non-zero byte.
    while (end > starts[n] && annexB[end - 1] == 0) {
      --end;
    }
    const auto length = static_cast<uint32_t>(end - starts[n]);
    out.push_back(static_cast<uint8_t>(length >> 24));
    out.push_back(static_cast<uint8_t>(length >> 16));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.push_back(static_cast<uint8_t>(length));
    out.insert(out.end(), annexB.begin() + static_cast<std::ptrdiff_t>(starts[n]),
               annexB.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

std::vector<uint8_t> withoutPrefixSei(const std::vector<uint8_t>& annexB) {
  constexpr uint32_t HEVC_PREFIX_SEI = 39;
  const std::vector<size_t> starts = nalUnitStarts(annexB);
  std::vector<uint8_t> out;
  for (size_t n = 0; n < starts.size(); ++n) {
    // From the start code up to the next one.
    const size_t begin = starts[n] - 3;
    const size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : annexB.size();
    if (starts[n] < end && ((annexB[starts[n]] >> 1) & 63u) == HEVC_PREFIX_SEI) {
      continue;
    }
    out.insert(out.end(), annexB.begin() + static_cast<std::ptrdiff_t>(begin),
               annexB.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

std::vector<size_t> lengthFieldOffsets(const std::vector<uint8_t>& lengthPrefixed) {
  std::vector<size_t> offsets;
  size_t pos = 0;
  while (pos + 4 <= lengthPrefixed.size()) {
    offsets.push_back(pos);
    const uint32_t length = (uint32_t(lengthPrefixed[pos]) << 24) | (uint32_t(lengthPrefixed[pos + 1]) << 16) |
                            (uint32_t(lengthPrefixed[pos + 2]) << 8) | lengthPrefixed[pos + 3];
    pos += 4 + size_t(length);
  }
  return offsets;
}

}  // namespace pcc::test
