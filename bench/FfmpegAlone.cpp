/*
 * Times FFmpeg's HEVC decoder on video sub-bitstreams that open() has already sorted by group and
 * kind and converted to start codes, so file reading stays outside the clock. decode() walks the
 * groups in order and calls decodeKind(), which makes a kind's context on first use and passes
 * each sub-bitstream to decodeByteStream(). Picture counts travel back up as return values, with
 * -1 for failure. Kinds can run on parallel threads without locks because each one touches only
 * its own context and its own counter slot.
 */
#include "FfmpegAlone.h"

#include <cstdio>
#include <thread>

#include "SampleStream.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace brellix_bench {

using namespace brellix_example;

namespace {

// The library's FFmpeg thread counts by video kind: occupancy, geometry, attribute.
constexpr int KIND_THREADS[NUM_VIDEO_KINDS] = {2, 4, 5};

// Whatever is neither occupancy nor geometry falls to slot 2, so callers must first filter with
// isVideoUnit().
int videoKind(uint32_t unitType) {
  return unitType == V3C_OVD ? 0 : unitType == V3C_GVD ? 1 : 2;
}

// The attribute index of an attribute video unit's header: after the unit
// type (5 bits), the parameter set id (4) and the atlas id (6), 7 bits.
uint32_t attributeIndex(const uint8_t* header) {
  // The top bit is the lowest bit of byte 1, the other six are the high bits of byte 2: bytes 0x01
  // and 0x0C give 64 | 3 = 67.
  return (static_cast<uint32_t>(header[1] & 1u) << 6) | (header[2] >> 2);
}

// A video sub-bitstream as a start-code byte stream.
std::vector<uint8_t> toStartCodes(const uint8_t* data, size_t size, bool lengthPrefixes) {
  if (!lengthPrefixes) {
    return std::vector<uint8_t>(data, data + size);
  }
  std::vector<uint8_t> out;
  // Each 4-byte length becomes a 4-byte start code, so the output never outgrows the input: 00 00
  // 00 02 AA BB becomes 00 00 00 01 AA BB.
  out.reserve(size);
  size_t position = 0;
  while (size - position >= 4) {
    const uint64_t length = readBigEndian(data + position, 4);
    position += 4;
    // A length that runs past the data ends the conversion, keeping the units before it. The check
    // also holds position at or below size, so the unsigned subtraction in the loop condition
    // cannot wrap.
    if (length > size - position) {
      break;
    }
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), data + position, data + position + length);
    position += length;
  }
  return out;
}

struct ParserCloser {
  void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// Sends one packet (null: drain) and takes every picture it completes; the
// pictures counted, or -1 when the decoder fails.
int64_t sendAndReceive(AVCodecContext* context, const AVPacket* packet, AVFrame* picture) {
  if (avcodec_send_packet(context, packet) < 0) {
    return -1;
  }
  int64_t pictures = 0;
  while (true) {
    const int ret = avcodec_receive_frame(context, picture);
    // EAGAIN means the decoder wants another packet, EOF that draining is complete. Reading up to
    // this point each time leaves the decoder ready for the next packet.
    if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
      return pictures;
    }
    if (ret < 0) {
      return -1;
    }
    ++pictures;
    av_frame_unref(picture);
  }
}

// Cuts one start-code byte stream into packets with the HEVC parser, decodes
// them and drains the decoder; the pictures decoded, or -1.
int64_t decodeByteStream(AVCodecContext* context, const std::vector<uint8_t>& stream) {
  const std::unique_ptr<AVCodecParserContext, ParserCloser> parser(av_parser_init(AV_CODEC_ID_HEVC));
  const std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  const std::unique_ptr<AVFrame, FrameFreer> picture(av_frame_alloc());
  if (!parser || !packet || !picture) {
    return -1;
  }
  int64_t pictures = 0;
  const uint8_t* data = stream.data();
  int remaining = static_cast<int>(stream.size());
  // The last pass, with no bytes left, hands out what the parser still holds.
  bool flushed = false;
  while (!flushed) {
    // Set before parsing, so the pass that consumes the last bytes is followed by one more with
    // none; an empty stream starts with that pass.
    flushed = remaining == 0;
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(parser.get(), context, &out, &outSize, flushed ? nullptr : data, remaining,
                                      AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (used < 0) {
      return -1;
    }
    data += used;
    remaining -= used;
    if (outSize > 0) {
      // The packet only borrows these bytes: it has no buffer reference, so freeing it leaves them
      // alone.
      packet->data = out;
      packet->size = outSize;
      const int64_t received = sendAndReceive(context, packet.get(), picture.get());
      if (received < 0) {
        return -1;
      }
      pictures += received;
    }
  }
  const int64_t received = sendAndReceive(context, nullptr, picture.get());
  // A drained decoder takes packets again after a flush; its threads and
  // picture pools stay.
  avcodec_flush_buffers(context);
  // Checked only after the flush, so the context is reset even when draining fails.
  return received < 0 ? -1 : pictures + received;
}

}  // namespace

void FfmpegAlone::ContextDeleter::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }

FfmpegAlone::FfmpegAlone() = default;

FfmpegAlone::~FfmpegAlone() = default;

bool FfmpegAlone::open(const std::string& path, uint32_t workers) {
  SampleStream stream;
  if (!readSampleStream(path, stream) || stream.truncated) {
    std::fprintf(stderr, "brellix-bench: cannot read a complete V3C sample stream from '%s'\n", path.c_str());
    return false;
  }
  const bool lengthPrefixes = hasNalLengthPrefixes(stream);
  m_concurrently = workers > 1;
  m_groups.clear();
  for (const SampleStreamGroup& group : listGroups(stream)) {
    GroupVideos videos;
    for (size_t u = group.firstUnit; u < group.firstUnit + group.unitCount; ++u) {
      const SampleStreamUnit& unit = stream.list[u];
      const uint8_t* header = stream.unitBytes(unit);
      // The library decodes the videos of attribute 0 only.
      if (!isVideoUnit(unit) || (unit.type == V3C_AVD && attributeIndex(header) != 0)) {
        continue;
      }
      videos[videoKind(unit.type)].push_back(
          toStartCodes(header + V3C_UNIT_HEADER_BYTES, unit.size - V3C_UNIT_HEADER_BYTES, lengthPrefixes));
    }
    m_groups.push_back(std::move(videos));
  }
  return true;
}

int64_t FfmpegAlone::decodeKind(int kind, const std::vector<std::vector<uint8_t>>& videos) {
  if (videos.empty()) {
    return 0;
  }
  // The context is made inside the timed decode and stored only once it has opened, so a failure
  // leaves the slot empty.
  if (!m_contexts[kind]) {
    const AVCodec* codec = avcodec_find_decoder_by_name("hevc");
    if (codec == nullptr) {
      return -1;
    }
    Context context(avcodec_alloc_context3(codec));
    if (!context) {
      return -1;
    }
    // Threading has to be chosen before avcodec_open2(), which sets up the threads; frame
    // threading is preferred where the codec has both.
    if (codec->capabilities & AV_CODEC_CAP_FRAME_THREADS) {
      context->thread_type = FF_THREAD_FRAME;
    } else if (codec->capabilities & AV_CODEC_CAP_SLICE_THREADS) {
      context->thread_type = FF_THREAD_SLICE;
    }
    context->thread_count = KIND_THREADS[kind];
    if (avcodec_open2(context.get(), codec, nullptr) != 0) {
      return -1;
    }
    m_contexts[kind] = std::move(context);
  }
  int64_t pictures = 0;
  for (const std::vector<uint8_t>& video : videos) {
    const int64_t decoded = decodeByteStream(m_contexts[kind].get(), video);
    if (decoded < 0) {
      return -1;
    }
    pictures += decoded;
  }
  return pictures;
}

bool FfmpegAlone::decode(Sample& sample) {
  sample = Sample{};
  DecodeMeter meter;
  meter.start();
  bool ok = true;
  for (const GroupVideos& group : m_groups) {
    int64_t pictures[NUM_VIDEO_KINDS] = {};
    if (m_concurrently) {
      std::vector<std::thread> threads;
      for (int kind = 0; kind < NUM_VIDEO_KINDS; ++kind) {
        if (!group[kind].empty()) {
          // kind is captured by value because the loop changes it while earlier threads run; what
          // is captured by reference outlives them through the joins below.
          threads.emplace_back([&, kind]() { pictures[kind] = decodeKind(kind, group[kind]); });
        }
      }
      for (std::thread& thread : threads) {
        thread.join();
      }
    } else {
      for (int kind = 0; kind < NUM_VIDEO_KINDS; ++kind) {
        pictures[kind] = decodeKind(kind, group[kind]);
      }
    }
    for (const int64_t count : pictures) {
      // A failed kind does not stop the loop: counts of 32, -1 and 64 add 96 pictures and leave ok
      // false.
      ok = ok && count >= 0;
      sample.frames += count > 0 ? static_cast<uint64_t>(count) : 0u;
    }
  }
  meter.stop(sample);
  if (!ok) {
    std::fprintf(stderr, "brellix-bench: FFmpeg alone failed to decode a video sub-bitstream\n");
  }
  return ok;
}

}  // namespace brellix_bench
