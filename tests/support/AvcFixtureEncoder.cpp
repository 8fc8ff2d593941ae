/*
 * Encodes test pictures as H.264 by giving the shared fixture encoders a codec description: an
 * encoder name, an RGB flag and a callback that configures the codec context. Both entry points
 * build it from the pixel format and the extra parameters, and differ in whether the caller's
 * pictures or a generated pattern is encoded.
 */
#include "AvcFixtureEncoder.h"

#include "FixtureEncoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace pcc::test {
namespace {

// libx264 at quantiser 0, one thread; planar GBR through libx264rgb.
FixtureCodec x264Codec(const std::string& pixelFormat, const std::string& x264Params) {
  const bool packedRgb = pixelFormat == "gbrp";
  // The parameter string is captured by copy because the callback leaves this function inside the
  // returned description and must not refer to the caller's string.
  return FixtureCodec{packedRgb ? "libx264rgb" : "libx264", packedRgb, [x264Params](AVCodecContext& ctx) {
                        ctx.thread_count = 1;
                        av_opt_set(ctx.priv_data, "preset", "ultrafast", 0);
                        av_opt_set(ctx.priv_data, "qp", "0", 0);
                        if (!x264Params.empty()) {
                          av_opt_set(ctx.priv_data, "x264-params", x264Params.c_str(), 0);
                        }
                      }};
}

}  // namespace

HevcFixture encodeAvcPictures(const std::string& pixelFormat, int width, int height, HevcPictures pictures,
                              const std::string& x264Params) {
  return encodeFixturePictures(pixelFormat, width, height, std::move(pictures), x264Codec(pixelFormat, x264Params));
}

HevcFixture encodeAvcFixture(const std::string& pixelFormat, int width, int height, int count,
                             const std::string& x264Params) {
  return encodeFixturePattern(pixelFormat, width, height, count, x264Codec(pixelFormat, x264Params));
}

}  // namespace pcc::test
