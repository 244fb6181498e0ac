// The frames of an animated GIF file (the layout is in formats/gifdecoder.h),
// composed one at a time on a canvas the size of the logical screen:
//
//   - each image is drawn at its place, clipped to the screen, in the
//     colours of its local table or else the global one; its transparent
//     index leaves the canvas under it as it was;
//   - before the next image is drawn, the previous one is disposed of as
//     its graphic control says: 2 restores its rectangle to the background,
//     3 to what the canvas held before it was drawn, 0 and 1 (and the
//     values no method has) leave it;
//   - the canvas starts each pass transparent. Transparency is shown as
//     the -background colour (white without one), as the loader shows the
//     transparent index; GIF's is all or nothing, so the canvas holds the
//     colours as shown, the background standing for the transparent pixels;
//   - a delay is given in hundredths of a second;
//   - the loop count of the NETSCAPE2.0 (or ANIMEXTS1.0) extension counts
//     the passes after the first (0: for ever), as browsers read it; a file
//     without one is played once.
//
// The whole file is held in memory, read again for every pass; the canvas
// (with a copy of the area under an image whose disposal restores it) is
// the only picture kept. A logical screen of width or height 0 takes the
// first image's right or bottom edge; the GIF89a pixel aspect ratio zooms
// the canvas as the loader zooms the first image.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "formats/alpha.h"
#include "formats/animation.h"
#include "formats/gifdecoder.h"
#include "formats/loader.h"
#include "formats/wholefile.h"
#include "image/limits.h"
#include "process/zoom.h"

namespace {

constexpr const char* Loader = "gifLoad";

// A rectangle of the canvas.
struct Area {
  size_t left = 0, top = 0, width = 0, height = 0;
  bool empty() const { return width == 0 || height == 0; }
};

// The whole-percentage zoom that corrects a pixel aspect ratio, as the
// loader computes it.
void aspectZoom(double aspect, unsigned& xzoom, unsigned& yzoom) {
  xzoom = yzoom = 0;
  if (aspect < 1.0)
    yzoom = static_cast<unsigned>(100.0 / aspect + 0.5);
  else if (aspect > 1.0)
    xzoom = static_cast<unsigned>(100.0 * aspect + 0.5);
}

class GifFrames : public FrameSource {
 public:
  GifFrames(std::unique_ptr<WholeFile> data, const LoadContext& ctx, unsigned width,
            unsigned height, unsigned count, int end, unsigned loops, double aspect)
      : data_(std::move(data)),
        name_(ctx.name),
        background_(backgroundOf(ctx)),
        count_(count),
        loops_(loops),
        end_(end),
        gif_(std::make_unique<GifDecoder>()) {
    canvas_.reset(newTrueImage(width, height));
    canvas_->title = dupString(ctx.name);
    aspectZoom(aspect, xzoom_, yzoom_);
    // A zoom that the budget refuses leaves the picture as it is, as the
    // loader leaves the first image (which has said so).
    if ((xzoom_ || yzoom_) &&
        !withinPixelBudget(zoomedLength(width, xzoom_), zoomedLength(height, yzoom_)))
      xzoom_ = yzoom_ = 0;
  }

  unsigned width() const override {
    return xzoom_ ? static_cast<unsigned>(zoomedLength(canvas_->width, xzoom_)) : canvas_->width;
  }
  unsigned height() const override {
    return yzoom_ ? static_cast<unsigned>(zoomedLength(canvas_->height, yzoom_)) : canvas_->height;
  }
  unsigned count() const override { return count_; }
  unsigned loops() const override { return loops_; }

  Frame next() override {
    if (failed_) return {};
    if (given_ == count_ || given_ == 0) {
      if (given_ == count_ && end_ != GIFIN_SUCCESS) return failAtEnd();
      startPass();
    }
    dispose();
    int status = gif_->gifin_open_image();
    if (status != GIFIN_SUCCESS) return fail(status);
    Area area = clipped();
    if (!area.empty() && !sizeOk()) return {};
    int disposal = gif_->gifin_disposal;
    if (disposal == GifRestorePrevious) save(area);
    status = draw(area);
    if (status != GIFIN_SUCCESS) return fail(status);
    unsigned delay = shownDelay(uint64_t{gif_->gifin_delay} * 10);
    // Damage behind the pixels shows when the next frame is read.
    gif_->gifin_close_image();
    shown_ = area;
    shownDisposal_ = disposal;
    given_++;
    return {picture(), delay};
  }

 private:
  // The decoder at the file's first image, on a transparent canvas.
  void startPass() {
    gif_->gifin_close_file();
    gif_->gifin_open_file(GifInput(data_->data(), data_->size()));
    fill({0, 0, canvas_->width, canvas_->height});
    shown_ = {};
    shownDisposal_ = 0;
    given_ = 0;
  }

  // The current image's rectangle on the canvas.
  Area clipped() const {
    const size_t w = canvas_->width, h = canvas_->height;
    size_t left = static_cast<size_t>(gif_->gifin_img_left);
    size_t top = static_cast<size_t>(gif_->gifin_img_top);
    Area a;
    if (left >= w || top >= h) return a;
    a.left = left;
    a.top = top;
    a.width = std::min(static_cast<size_t>(gif_->gifin_img_width), w - left);
    a.height = std::min(static_cast<size_t>(gif_->gifin_img_height), h - top);
    return a;
  }

  unsigned char* at(size_t x, size_t y) const {
    return canvas_->data + (y * canvas_->width + x) * 3;
  }

  void fill(const Area& a) {
    const unsigned char bg[3] = {background_.red, background_.green, background_.blue};
    for (size_t y = a.top; y < a.top + a.height; y++) {
      unsigned char* p = at(a.left, y);
      for (size_t x = 0; x < a.width; x++, p += 3) std::memcpy(p, bg, 3);
    }
  }

  void save(const Area& a) {
    if (a.empty()) return;
    saved_.resize(a.width * a.height * 3);
    for (size_t y = 0; y < a.height; y++)
      std::memcpy(saved_.data() + y * a.width * 3, at(a.left, a.top + y), a.width * 3);
  }

  // The disposal of the frame shown last, before the next is drawn.
  void dispose() {
    if (shownDisposal_ == GifRestoreBackground) {
      fill(shown_);
    } else if (shownDisposal_ == GifRestorePrevious && !shown_.empty()) {
      for (size_t y = 0; y < shown_.height; y++)
        std::memcpy(at(shown_.left, shown_.top + y), saved_.data() + y * shown_.width * 3,
                    shown_.width * 3);
    }
    shownDisposal_ = 0;
  }

  // The colours of the current image: its table's, black beyond it.
  void loadPalette() {
    bool local = gif_->gifin_l_cmap_flag;
    const unsigned char(*cmap)[256] = local ? gif_->gifin_l_cmap : gif_->gifin_g_cmap;
    int ncolors = local ? gif_->gifin_l_ncolors : gif_->gifin_g_ncolors;
    std::fill(std::begin(palette_), std::end(palette_), 0);
    for (int i = 0; i < ncolors; i++)
      for (int k = 0; k < 3; k++) palette_[i * 3 + k] = cmap[k][i];
  }

  // n pixels of the image at canvas pixel p, but for the transparent index.
  void paint(const unsigned char* pixels, unsigned char* p, size_t n) const {
    const int transparent = gif_->gifin_transparent;
    for (size_t i = 0; i < n; i++, p += 3) {
      unsigned v = pixels[i];
      if (static_cast<int>(v) == transparent) continue;
      std::memcpy(p, palette_ + v * 3, 3);
    }
  }

  // Decodes the current image onto the canvas. An image that covers none of
  // it is not decoded at all; one within the canvas is decoded whole, one
  // that reaches past it row by row, its rows outside dropped.
  int draw(const Area& a) {
    if (a.empty()) return GIFIN_SUCCESS;
    const size_t w = static_cast<size_t>(gif_->gifin_img_width);
    const size_t h = static_cast<size_t>(gif_->gifin_img_height);
    loadPalette();
    if (!gif_->gifin_interlace_flag && a.width == w && a.height == h) {
      pixels_.resize(w * h);
      int status = gif_->gifin_decode_linear(pixels_.data(), w * h);
      if (status != GIFIN_SUCCESS) return status;
      for (size_t y = 0; y < h; y++) paint(pixels_.data() + y * w, at(a.left, a.top + y), w);
      return GIFIN_SUCCESS;
    }
    pixels_.resize(w);
    for (size_t k = 0; k < h; k++) {
      int status = gif_->gifin_read_row(pixels_.data());
      if (status != GIFIN_SUCCESS) return status;
      size_t row = static_cast<size_t>(gif_->gifin_row_of(static_cast<int>(k)));
      if (row < a.height) paint(pixels_.data(), at(a.left, a.top + row), a.width);
    }
    return GIFIN_SUCCESS;
  }

  // An image that reaches past the canvas is decoded whole all the same: its
  // size must be one the loader would decode.
  bool sizeOk() {
    unsigned w = static_cast<unsigned>(gif_->gifin_img_width);
    unsigned h = static_cast<unsigned>(gif_->gifin_img_height);
    if (!withinPixelBudget(w, h)) {
      fail(describe("Frame %u: %s", given_ + 1, overBudgetText(w, h).c_str()));
      return false;
    }
    if (!imageSizeOk(w, h, 8)) {
      fail(describe("Frame %u: Image too large (%ux%u)", given_ + 1, w, h));
      return false;
    }
    return true;
  }

  // The canvas as it is shown: zoomed for the pixel aspect ratio.
  const Image* picture() {
    if (!xzoom_ && !yzoom_) return canvas_.get();
    zoomed_.reset(zoom(canvas_.get(), xzoom_, yzoom_, 0, 0));
    if (zoomed_.get() == canvas_.get()) {
      zoomed_.release();
      return canvas_.get();
    }
    return zoomed_.get();
  }

  // What stopped the count of the images: damage where a block starts
  // (bytes that are no block), or a block cut short.
  Frame failAtEnd() {
    if (end_ == GIFIN_ERR_BAD_SEP)
      return fail(describe("Bad data after frame %u, '%s'", count_, get_err_string(end_)));
    return fail(end_);
  }

  Frame fail(int status) {
    return fail(describe("Short read within frame %u, '%s'", given_ + 1, get_err_string(status)));
  }
  Frame fail(const std::string& text) {
    message(MsgKind::Problem, "%s: %s - %s\n", Loader, name_.c_str(), text.c_str());
    failed_ = true;
    return {};
  }

  std::unique_ptr<WholeFile> data_;
  std::string name_;
  Background background_;
  unsigned count_, loops_;
  int end_;  // GIFIN_SUCCESS when the file ends at the trailer or after the last image's data,
             // else the damage that ended the count of its images
  std::unique_ptr<GifDecoder> gif_;
  ImagePtr canvas_;
  ImagePtr zoomed_;
  unsigned xzoom_ = 0, yzoom_ = 0;
  unsigned char palette_[256 * 3] = {};
  std::vector<unsigned char> pixels_;  // the current image's indexes: all of them, or a row
  std::vector<unsigned char> saved_;   // the canvas under the frame shown, for disposal 3
  Area shown_;                         // the frame shown last and its disposal
  int shownDisposal_ = 0;
  unsigned given_ = 0;  // frames given in this pass
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<FrameSource> gifFrames(ZFILE* zf, ImageOptions* options, int verbose) {
  announce("gifFrames");
  auto data = std::make_unique<WholeFile>();
  if (data->read(zf, 6) != 6 ||
      (std::memcmp(data->data(), "GIF87a", 6) != 0 && std::memcmp(data->data(), "GIF89a", 6) != 0))
    return nullptr;
  LoadContext ctx{nullptr, options->name, Loader, options, verbose};
  if (!data->readRest(zf, wholeFileLimit())) {
    ctx.problem("%s", "File too large to animate");
    return nullptr;
  }
  // The images are counted, and the loop count found wherever it is, before
  // the first is decoded.
  auto scan = std::make_unique<GifDecoder>();
  if (scan->gifin_open_file(GifInput(data->data(), data->size())) != GIFIN_SUCCESS ||
      scan->gifin_open_image() != GIFIN_SUCCESS)
    return nullptr;
  unsigned width = static_cast<unsigned>(scan->gifin_rast_width);
  unsigned height = static_cast<unsigned>(scan->gifin_rast_height);
  if (width == 0) width = static_cast<unsigned>(scan->gifin_img_left + scan->gifin_img_width);
  if (height == 0) height = static_cast<unsigned>(scan->gifin_img_top + scan->gifin_img_height);
  double aspect = scan->gifin_aspect;
  int end = GIFIN_SUCCESS;
  unsigned count = scan->gifin_count_images(&end);
  if (count < 2) return nullptr;
  if (width == 0 || height == 0 || !ctx.sizeOk(width, height, 24)) return nullptr;
  // NETSCAPE's count of repeats: one pass more, and 0 for ever.
  long repeats = scan->gifin_loops;
  unsigned loops = repeats < 0 ? 1 : repeats == 0 ? 0 : static_cast<unsigned>(repeats) + 1;
  return std::make_unique<GifFrames>(std::move(data), ctx, width, height, count, end, loops,
                                     aspect);
}
