// WebP files. A RIFF container, little-endian:
//
//   "RIFF", 4 bytes of size, "WEBP"
//   chunks: a 4-byte type, a 4-byte size, the data padded to an even size
//
// A still picture is one "VP8 " chunk (lossy, with an "ALPH" chunk before it
// for alpha in extended files) or one "VP8L" chunk (lossless, alpha within);
// an extended file starts with "VP8X" (flags and the canvas size, 24 bits
// each, less one), and an animation then holds "ANIM" and one "ANMF" chunk
// a frame.
//
// libwebp reads it all: the header for the description and the size,
// stills through its incremental decoder straight into the image (so that a
// cut file keeps the rows decoded so far), animations through its
// animation decoder, of which the first frame is shown, composed on its
// canvas (formats/webpframes.cpp has all of them). Alpha is mixed over
// -background (white without one).
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/alpha.h"
#include "formats/loader.h"
#include "formats/webpframes.h"
#include "formats/wholefile.h"

namespace {

constexpr size_t RiffBytes = 12;

const char* statusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "Insufficient memory";
    case VP8_STATUS_INVALID_PARAM: return "Invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "Damaged data";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "Unsupported feature";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_NOT_ENOUGH_DATA: return "Short read within image data";
    default: return "Decoding failed";
  }
}

// Owners of the library's decoders.
struct IncrementalDecoder {
  WebPIDecoder* d;
  ~IncrementalDecoder() {
    if (d) WebPIDelete(d);
  }
};
struct AnimationDecoder {
  WebPAnimDecoder* d;
  ~AnimationDecoder() {
    if (d) WebPAnimDecoderDelete(d);
  }
};

class WebpFormat {
 public:
  static constexpr FormatNames Names{"webpIdent", "webpLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (data_.read(zf, RiffBytes) != RiffBytes || std::memcmp(data_.data(), "RIFF", 4) != 0 ||
        std::memcmp(data_.data() + 8, "WEBP", 4) != 0)
      return false;
    if (!data_.readRest(zf, wholeFileLimit())) {
      problem_ = "File too large";
    } else if (VP8StatusCode status = WebPGetFeatures(data_.data(), data_.size(), &features_);
               status != VP8_STATUS_OK) {
      problem_ = status == VP8_STATUS_NOT_ENOUGH_DATA ? "Short read within header" : "Bad header";
    }
    if (problem_) {
      header.description = describe("%s is a damaged WebP image\n", name);
      return true;
    }
    if (features_.has_animation) frames_ = countFrames();
    const char* kind = features_.has_animation ? "animated"
                       : features_.format == 2 ? "lossless"
                       : features_.format == 1 ? "lossy"
                                               : "mixed";
    std::string frames = frames_ > 1 ? describe(", %u frames", frames_) : "";
    header.description =
        describe("%s is a %dx%d %s WebP image%s%s\n", name, features_.width, features_.height, kind,
                 features_.has_alpha ? " with alpha" : "", frames.c_str());
    header.width = static_cast<unsigned>(features_.width);
    header.height = static_cast<unsigned>(features_.height);
    header.bitsPerPixel = 24;
    return true;
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (problem_) ctx.problem("%s", problem_);
    return problem_ == nullptr;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    // The alpha path and the animation decoder's canvas hold four bytes a
    // pixel beside the image.
    if ((features_.has_alpha || features_.has_animation) &&
        !imageSizeOk(header.width, header.height, 32)) {
      ctx.problem("Image too large (%ux%u)", header.width, header.height);
      return nullptr;
    }
    ImagePtr image(newTrueImage(header.width, header.height));
    announce(Names.load);
    Background bg = backgroundOf(ctx);
    if (features_.has_animation) {
      if (!firstFrame(ctx, *image, bg)) status = Decoded::Partial;
      return image.release();
    }
    const size_t w = header.width, h = header.height;
    std::vector<unsigned char> rgba;
    if (features_.has_alpha) rgba.resize(w * h * 4);
    IncrementalDecoder dec{
        features_.has_alpha
            ? WebPINewRGB(MODE_RGBA, rgba.data(), rgba.size(), static_cast<int>(w * 4))
            : WebPINewRGB(MODE_RGB, image->data, w * h * 3, static_cast<int>(w * 3))};
    if (!dec.d) {
      ctx.problem("%s", "Insufficient memory");
      status = Decoded::Partial;
      return image.release();
    }
    VP8StatusCode result = WebPIAppend(dec.d, data_.data(), data_.size());
    int rows = 0, width = 0, height = 0, stride = 0;
    if (!WebPIDecGetRGB(dec.d, &rows, &width, &height, &stride)) rows = 0;
    // Damaged data keeps the rows before it (none, blank, at worst: the
    // header was good).
    if (result != VP8_STATUS_OK) {
      ctx.problem("%s", statusText(result));
      rows = std::max(rows, 0);
      status = Decoded::Partial;
    } else {
      rows = static_cast<int>(h);
    }
    if (features_.has_alpha) compose(rgba.data(), image->data, w * static_cast<size_t>(rows), bg);
    return image.release();
  }

 private:
  unsigned countFrames() const {
    WebPData data{data_.data(), data_.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return 0;
    unsigned n = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
    WebPDemuxDelete(demux);
    return n;
  }

  // A cut file shows its first frame when it holds it whole, read up to
  // the end of the frames it holds whole.
  bool firstFrame(LoadContext& ctx, Image& image, const Background& bg) {
    WebpAnimation animation;
    if (!webpAnimation(data_.data(), data_.size(), animation)) {
      ctx.problem("%s", "Bad animation");
      return false;
    }
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return false;
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPData data{data_.data(), animation.size};
    AnimationDecoder dec{WebPAnimDecoderNew(&data, &options)};
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!dec.d || !WebPAnimDecoderGetNext(dec.d, &canvas, &timestamp)) {
      ctx.problem("%s", dec.d ? "Damaged first frame" : "Bad animation");
      return false;
    }
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(dec.d, &info) || info.canvas_width != image.width ||
        info.canvas_height != image.height) {
      ctx.problem("%s", "Bad animation canvas");
      return false;
    }
    compose(canvas, image.data, size_t{image.width} * image.height, bg);
    if (animation.cut) {
      ctx.problem("Short read within frame %u", animation.frames + 1);
      return false;
    }
    return true;
  }

  static void compose(const unsigned char* rgba, unsigned char* rgb, size_t pixels,
                      const Background& bg) {
    for (size_t i = 0; i < pixels; i++, rgba += 4, rgb += 3) overBackground(rgba, rgb, bg);
  }

  WholeFile data_;
  WebPBitstreamFeatures features_{};
  unsigned frames_ = 1;
  const char* problem_ = nullptr;
};

}  // namespace

int webpIdent(const char* fullName, const char* name) {
  return identifyAs<WebpFormat>(fullName, name);
}

Image* webpLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<WebpFormat>(fullName, options, verbose);
}
