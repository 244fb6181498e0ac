// The frames of an animated WebP file (the layout is in formats/webp.cpp):
// the extended header's canvas, the ANIM chunk's background and loop count
// (0 for ever), and one ANMF chunk a frame, with its place, duration in
// milliseconds, blending and disposal. libwebp's animation decoder composes
// them on its canvas, which keeps the transparency; each frame is handed
// out mixed over -background (white without one), as the loader mixes the
// first.
//
// A file cut short plays the frames it holds whole (when there are two or
// more): the decoder is given the file up to the end of the last of them
// (its RIFF size set to match), and the frame after it is reported as cut.
#include "formats/webpframes.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

#include "formats/alpha.h"
#include "formats/animation.h"
#include "formats/exif.h"
#include "formats/loader.h"
#include "formats/wholefile.h"

namespace {

constexpr const char* Loader = "webpLoad";
constexpr size_t RiffBytes = 12;

struct DemuxerDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
using DemuxerPtr = std::unique_ptr<WebPDemuxer, DemuxerDeleter>;

struct AnimDecoderDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};
using AnimDecoderPtr = std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter>;

// One frame's header from the demuxer (frame numbers count from 1).
bool frameAt(const WebPDemuxer* demux, unsigned number, WebPIterator& iter) {
  if (!WebPDemuxGetFrame(demux, static_cast<int>(number), &iter)) return false;
  WebPDemuxReleaseIterator(&iter);  // the header stays in iter; nothing is held
  return true;
}

class WebpFrames : public FrameSource {
 public:
  WebpFrames(std::unique_ptr<WholeFile> data, const WebpAnimation& animation,
             AnimDecoderPtr decoder, const LoadContext& ctx)
      : data_(std::move(data)),
        decoder_(std::move(decoder)),
        name_(ctx.name),
        background_(backgroundOf(ctx)),
        count_(animation.frames),
        loops_(animation.loops),
        cut_(animation.cut),
        iccProfile_(animation.iccProfile),
        orientation_(animation.orientation) {
    canvas_.reset(newTrueImage(animation.width, animation.height));
    canvas_->title = dupString(ctx.name);
  }

  unsigned width() const override { return canvas_->width; }
  unsigned height() const override { return canvas_->height; }
  unsigned count() const override { return count_; }
  unsigned loops() const override { return loops_; }
  std::vector<unsigned char> iccProfile() const override { return iccProfile_; }
  unsigned orientation() const override { return orientation_; }

  Frame next() override {
    if (failed_) return {};
    if (!WebPAnimDecoderHasMoreFrames(decoder_.get())) {
      if (cut_) return fail(describe("Short read within frame %u", given_ + 1));
      WebPAnimDecoderReset(decoder_.get());
      given_ = 0;
    }
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder_.get(), &rgba, &timestamp))
      return fail(describe("Damaged frame %u", given_ + 1));
    given_++;
    // The duration of the frame itself: the decoder's time stamps add
    // them up, in an int.
    WebPIterator iter;
    unsigned duration = 0;
    if (frameAt(WebPAnimDecoderGetDemuxer(decoder_.get()), given_, iter))
      duration = static_cast<unsigned>(iter.duration);
    const size_t pixels = size_t{canvas_->width} * canvas_->height;
    unsigned char* rgb = canvas_->data;
    for (size_t i = 0; i < pixels; i++, rgba += 4, rgb += 3) overBackground(rgba, rgb, background_);
    return {canvas_.get(), shownDelay(duration)};
  }

 private:
  Frame fail(const std::string& text) {
    message(MsgKind::Problem, "%s: %s - %s\n", Loader, name_.c_str(), text.c_str());
    failed_ = true;
    return {};
  }

  std::unique_ptr<WholeFile> data_;  // the decoder reads it in place
  AnimDecoderPtr decoder_;
  std::string name_;
  Background background_;
  unsigned count_, loops_;
  bool cut_;
  std::vector<unsigned char> iccProfile_;
  unsigned orientation_;
  ImagePtr canvas_;
  unsigned given_ = 0;  // frames given in this pass
  bool failed_ = false;
};

}  // namespace

bool webpAnimation(unsigned char* data, size_t size, WebpAnimation& animation) {
  animation = {};
  animation.size = size;
  WebPData whole{data, size};
  WebPDemuxState state;
  DemuxerPtr demux(WebPDemuxPartial(&whole, &state));
  if (!demux || state < WEBP_DEMUX_PARSED_HEADER) return false;
  if (!(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG)) return false;
  animation.width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  animation.height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  animation.loops = WebPDemuxGetI(demux.get(), WEBP_FF_LOOP_COUNT);
  unsigned parsed = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  animation.frames = parsed;
  // The chunks that say how every frame is seen, where the file holds them.
  WebPChunkIterator chunk;
  if (WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    animation.iccProfile.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    animation.orientation = exifOrientationAfterLabel({chunk.chunk.bytes, chunk.chunk.size});
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (state == WEBP_DEMUX_DONE) return parsed > 0;
  // The frames held whole, and where the last of them ends: the end of its
  // image data, padded to an even size as every chunk is.
  animation.cut = true;
  animation.frames = 0;
  WebPIterator iter;
  for (unsigned n = 1; n <= parsed && frameAt(demux.get(), n, iter) && iter.complete; n++) {
    animation.frames = n;
    size_t end = static_cast<size_t>(iter.fragment.bytes - data) + iter.fragment.size;
    animation.size = end + (end & 1);
  }
  if (animation.frames == 0 || animation.size > size) return false;
  size_t riff = animation.size - 8;  // the size the RIFF header gives, little-endian
  for (int k = 0; k < 4; k++) data[4 + k] = static_cast<unsigned char>(riff >> (8 * k));
  return true;
}

std::unique_ptr<FrameSource> webpFrames(ZFILE* zf, ImageOptions* options, int verbose) {
  announce("webpFrames");
  auto data = std::make_unique<WholeFile>();
  if (data->read(zf, RiffBytes) != RiffBytes || std::memcmp(data->data(), "RIFF", 4) != 0 ||
      std::memcmp(data->data() + 8, "WEBP", 4) != 0)
    return nullptr;
  LoadContext ctx{nullptr, options->name, Loader, options, verbose};
  if (!data->readRest(zf, wholeFileLimit())) {
    ctx.problem("%s", "File too large to animate");
    return nullptr;
  }
  WebpAnimation animation;
  if (!webpAnimation(data->data(), data->size(), animation) || animation.frames < 2) return nullptr;
  // The canvas, and the decoder's two canvases of four bytes a pixel, are
  // weighed before the decoder is made.
  if (!ctx.sizeOk(animation.width, animation.height, 24)) return nullptr;
  if (!imageSizeOk(animation.width, animation.height, 32)) {
    ctx.problem("Image too large (%ux%u)", animation.width, animation.height);
    return nullptr;
  }
  WebPAnimDecoderOptions decoderOptions;
  if (!WebPAnimDecoderOptionsInit(&decoderOptions)) return nullptr;
  decoderOptions.color_mode = MODE_RGBA;
  decoderOptions.use_threads = 0;
  WebPData held{data->data(), animation.size};
  AnimDecoderPtr decoder(WebPAnimDecoderNew(&held, &decoderOptions));
  WebPAnimInfo info;
  if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info) ||
      info.canvas_width != animation.width || info.canvas_height != animation.height) {
    ctx.problem("%s", "Bad animation");
    return nullptr;
  }
  return std::make_unique<WebpFrames>(std::move(data), animation, std::move(decoder), ctx);
}
