/*
 * Makes HEVC test videos with libx265 and reshapes their byte streams. Encoding goes through the
 * shared fixture encoder with one codec setup, fed either by its pattern or by pictures the caller
 * supplies, which can be built here sample by sample. The remaining functions work on bytes alone:
 * a start code search finds the NAL units of an Annex B stream, and both the length prefix
 * conversion and the SEI removal cut at the positions it returns.
 */
#include "HevcFixtureEncoder.h"

#include "FixtureEncoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

// libx265 keeps a few parameter strings and filter buffers of every encoder it
// opens until the process ends; the leak checker of the sanitizer builds is
// told to pass over blocks that library allocated.
extern "C" __attribute__((used, visibility("default"))) const char* __lsan_default_suppressions() {
  // The leak checker matches the pattern against the frames of an allocation's stack, including
  // the library's file name.
  return "leak:libx265.so\n";
}

namespace pcc::test {
namespace {

// libx265 lossless, one thread, with the caller's parameters after the fixed ones.
FixtureCodec x265Codec(const std::string& x265Params) {
  std::string params = "lossless=1:log-level=error:pools=none:frame-threads=1";
  if (!x265Params.empty()) {
    params += ":" + x265Params;
  }
  // The callback holds its own copy of the string, as it outlives this function's local.
  return FixtureCodec{"libx265", false, [params](AVCodecContext& ctx) {
                        av_opt_set(ctx.priv_data, "preset", "ultrafast", 0);
                        av_opt_set(ctx.priv_data, "x265-params", params.c_str(), 0);
                      }};
}

}  // namespace

HevcFixture encodeHevcFixture(const std::string& pixelFormat, int width, int height, int count,
                              const std::string& x265Params) {
  return encodeFixturePattern(pixelFormat, width, height, count, x265Codec(x265Params));
}

HevcPicture pictureOf(const std::string& pixelFormat, uint32_t width, uint32_t height, const PlaneSample& sample) {
  HevcFixture layout;
  // The fixture only supplies plane count and plane sizes here; nothing is encoded. A format that
  // is refused gives an empty picture.
  if (!setFixtureFormat(layout, pixelFormat, int(width), int(height))) {
    return {};
  }
  HevcPicture picture(layout.planeCount);
  for (int p = 0; p < layout.planeCount; ++p) {
    const auto planeWidth = uint32_t(layout.planeWidth(p));
    const auto planeHeight = uint32_t(layout.planeHeight(p));
    picture[p].resize(size_t(planeWidth) * planeHeight);
    for (uint32_t y = 0; y < planeHeight; ++y) {
      for (uint32_t x = 0; x < planeWidth; ++x) {
        // Rows follow each other without padding. The coordinates count the plane's own samples,
        // so a subsampled plane is asked for fewer of them.
        picture[p][size_t(y) * planeWidth + x] = sample(p, x, y);
      }
    }
  }
  return picture;
}

HevcPictures flatPictures(const std::string& pixelFormat, uint32_t width, uint32_t height, uint32_t count,
                          const std::vector<uint16_t>& planeValues) {
  // Needs a value for each plane of the format: at() throws std::out_of_range if one is missing.
  // The picture is built once and then copied count times.
  const HevcPicture picture = pictureOf(pixelFormat, width, height,
                                        [&planeValues](int plane, uint32_t, uint32_t) { return planeValues.at(plane); });
  return HevcPictures(count, picture);
}

HevcFixture encodeHevcPictures(const std::string& pixelFormat, int width, int height, HevcPictures pictures,
                               const std::string& x265Params) {
  return encodeFixturePictures(pixelFormat, width, height, std::move(pictures), x265Codec(x265Params));
}

std::vector<size_t> nalUnitStarts(const std::vector<uint8_t>& annexB) {
  std::vector<size_t> starts;
  // Written as i + 2 < size because size - 2 would wrap for a stream shorter than two bytes.
  for (size_t i = 0; i + 2 < annexB.size(); ++i) {
    if (annexB[i] == 0 && annexB[i + 1] == 0 && annexB[i + 2] == 1) {
      // The recorded position is the byte after 00 00 01. In 00 00 00 01 the match begins at the
      // second zero, so the first one falls to the preceding unit's range.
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
    // In 00 00 00 01 40 01 00 00 00 01 42 the starts are 4 and 10. The first end is 10 - 3 = 7,
    // and trimming the zero at 6 leaves 40 01, length 2.
    size_t end = n + 1 < starts.size() ? starts[n + 1] - 3 : annexB.size();
    // Zero bytes before the next start code (its leading zero, trailing zeros)
    // are not part of the NAL unit, which ends in a non-zero byte.
    while (end > starts[n] && annexB[end - 1] == 0) {
      --end;
    }
    const auto length = static_cast<uint32_t>(end - starts[n]);
    // The length is four bytes, most significant first, and does not count itself;
    // lengthFieldOffsets relies on both.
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
    // The type sits in bits 1 to 6 of the first header byte: 0x4E >> 1 is 39. The size test comes
    // first, because start codes back to back leave an empty unit with no byte to read.
    if (starts[n] < end && ((annexB[starts[n]] >> 1) & 63u) == HEVC_PREFIX_SEI) {
      continue;
    }
    // Kept units are copied with their start code in its three-byte form; an extra leading zero
    // travels with the unit before it, and is dropped with that unit.
    out.insert(out.end(), annexB.begin() + static_cast<std::ptrdiff_t>(begin),
               annexB.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

std::vector<size_t> lengthFieldOffsets(const std::vector<uint8_t>& lengthPrefixed) {
  std::vector<size_t> offsets;
  size_t pos = 0;
  // Fewer than four bytes at the end cannot hold a length field and are ignored.
  while (pos + 4 <= lengthPrefixed.size()) {
    offsets.push_back(pos);
    const uint32_t length = (uint32_t(lengthPrefixed[pos]) << 24) | (uint32_t(lengthPrefixed[pos + 1]) << 16) |
                            (uint32_t(lengthPrefixed[pos + 2]) << 8) | lengthPrefixed[pos + 3];
    // Widened before the addition, so that a length near the 32-bit limit does not wrap where
    // size_t is 64 bits. A length past the end stops the loop, with its own field already listed.
    pos += 4 + size_t(length);
  }
  return offsets;
}

}  // namespace pcc::test
