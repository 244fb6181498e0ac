#include "display/send.h"

#include <algorithm>

#include "display/allocate.h"
#include "display/shm.h"
#include "display/xerror.h"
#include "image/limits.h"
#include "image/report.h"
#include "process/dither.h"
#include "process/reduce.h"

namespace {

XImageInfo* newXImageInfo(Display* disp, int scrn) {
  XImageInfo* info = new (lmalloc(sizeof(XImageInfo))) XImageInfo;
  info->disp = disp;
  info->scrn = scrn;
  return info;
}

XImage* createXImage(Display* disp, Visual* visual, unsigned depth, int format, unsigned char* data,
                     const PixelRect& rect, int bytesPerLine) {
  XImage* ximage = XCreateImage(disp, visual, depth, format, 0, reinterpret_cast<char*>(data),
                                rect.width, rect.height, 8, bytesPerLine);
  if (!ximage) return nullptr;
  ximage->byte_order = MSBFirst;
  ximage->bitmap_bit_order = MSBFirst;
  return ximage;
}

// Packs the pixels of a rectangle of the image, looked up in `lookup`, into
// a new X image of the given depth and bits per pixel.
XImage* packedXImage(Display* disp, Visual* visual, unsigned depth, int bitsPerPixel,
                     const Image* image, const PixelLookup& lookup, const PixelRect& rect) {
  if (bitsPerPixel % 8 == 0) {
    unsigned bytes = static_cast<unsigned>(bitsPerPixel) / 8;
    size_t line = checkedMul(rect.width, bytes);
    unsigned char* data = allocPixels(checkedMul(line, rect.height));
    packZPixmap(image, lookup, bytes, rect, data);
    XImage* ximage = createXImage(disp, visual, depth, ZPixmap, data, rect, static_cast<int>(line));
    if (!ximage) lfree(data);
    return ximage;
  }
  // One plane per bit of the depth: that is what the server reads of an
  // XYPixmap of this depth, most significant plane first.
  size_t planeBytes = checkedMul(bitmapRowBytes(rect.width), rect.height);
  unsigned char* data = allocPixels(checkedMul(planeBytes, depth));
  packXYPixmap(image, lookup, depth, rect, data);
  XImage* ximage = createXImage(disp, visual, depth, XYPixmap, data, rect, 0);
  if (!ximage) lfree(data);
  return ximage;
}

XImage* bitmapXImage(Display* disp, Visual* visual, const Image* image, const PixelRect& rect) {
  size_t size = checkedMul(bitmapRowBytes(rect.width), rect.height);
  unsigned char* data = allocPixels(size);
  copyBitmapRect(image, rect, data);
  XImage* ximage = createXImage(disp, visual, 1, XYBitmap, data, rect, 0);
  if (!ximage) lfree(data);
  return ximage;
}

void destroyXImage(XImage* ximage) {
  lfree(ximage->data);
  ximage->data = nullptr;
  XDestroyImage(ximage);
}

// The pixels of a rectangle of what a source shows, ready to pack: the
// image (or frame) itself and the rectangle when it is shown as it is, else
// the rectangle of its view made into a buffer of its own.
class ShownPixels {
 public:
  ShownPixels(const StripSource& s, const PixelRect& rect) {
    const Image* shown = s.shown();
    if (s.view.identity()) {
      image_ = shown;
      rect_ = rect;
    } else {
      ViewPixels how = s.trueVisual ? ViewPixels::Averaged : ViewPixels::Sampled;
      buffer_.reset(allocScratch(checkedMul(viewRowBytes(shown, how, rect.width), rect.height)));
      renderView(shown, s.view, how, ViewRect{rect.x, rect.y, rect.width, rect.height},
                 buffer_.get());
      view_.rgb = shown->rgb;  // borrowed: the view is never freed as an image
      view_.width = rect.width;
      view_.height = rect.height;
      view_.gamma = shown->gamma;
      view_.data = buffer_.get();
      if (how == ViewPixels::Averaged) {
        view_.type = ITRUE;
        view_.pixlen = 3;
      } else {
        view_.type = shown->type;
        view_.pixlen = shown->pixlen;
        view_.depth = shown->depth;
      }
      image_ = &view_;
      rect_ = PixelRect{0, 0, rect.width, rect.height};
    }
    lookup_ = &s.lookupFor(image_);
  }
  const Image* image() const { return image_; }
  const PixelRect& rect() const { return rect_; }
  const PixelLookup& lookup() const { return *lookup_; }

 private:
  struct Free {
    void operator()(unsigned char* p) const { lfree(p); }
  };
  std::unique_ptr<unsigned char, Free> buffer_;
  Image view_{};
  const Image* image_ = nullptr;
  PixelRect rect_;
  const PixelLookup* lookup_ = nullptr;
};

// Converts a rectangle of what the strip source shows into an X image.
XImage* stripXImage(Display* disp, const StripSource& s, const PixelRect& rect) {
  ShownPixels shown(s, rect);
  const Image* image = shown.image();
  XImage* ximage = image->type == IBITMAP ? bitmapXImage(disp, s.visual, image, shown.rect())
                                          : packedXImage(disp, s.visual, s.depth, s.bitsPerPixel,
                                                         image, shown.lookup(), shown.rect());
  // Only when the X library itself runs out of memory.
  if (!ximage) memoryExhausted();
  return ximage;
}

// At most this many pixels are converted and sent at a time when an image
// is sent in strips.
constexpr size_t StripPixels = 65536;

}  // namespace

XImageInfo* imageToXImage(Display* disp, int scrn, Visual* visual, unsigned depth, Image* image,
                          int privateCmap, int fit, ImageOptions* options, bool drawOnly,
                          bool stripsOnly) {
  announce("imageToXImage");
  const int verbose = globals.verbose;
  if (image->width > MaxXSize || image->height > MaxXSize) {
    message(MsgKind::Problem, "imageToXImage: an image of %ux%u is larger than X allows\n",
            image->width, image->height);
    return nullptr;
  }

  WorkingImage current(image);
  XImageInfoPtr info(newXImageInfo(disp, scrn));
  ColorRequest request;
  request.privateCmap = privateCmap;
  request.fit = fit;
  request.colorDither = options ? options->colorDither : 0;
  request.verbose = verbose;
  request.displayGamma = globals.displayGamma;
  ColorResult colors;
  if (!allocateColors(*info, visual, current, request, colors)) return nullptr;

  // An X image of the whole image, and the server's copy of it (a backing
  // store or a pixmap), must fit the pixel budget together; otherwise the
  // image is converted a strip at a time whenever a part of it is sent.
  const Image* converted = current.get();
  const bool whole = !stripsOnly && withinPixelBudget(converted->width, converted->height, 2);
  if (verbose) {
    message(MsgKind::Info, whole ? "  Building XImage..." : "  Building XImage in strips...");
  }
  info->depth = static_cast<int>(depth);
  if (converted->type != IBITMAP && converted->type != IRGB && converted->type != ITRUE) {
    message(MsgKind::Info, "Unexpected image type for DirectColor/TrueColor visual!\n");
    throw RunFailure{1};
  }
  StripSource strips;
  strips.image = converted;
  strips.visual = visual;
  strips.depth = depth;
  strips.trueVisual = colors.trueVisual;
  if (colors.trueVisual) {
    // Averaged views and true-colour frames, whatever the image's kind.
    strips.trueLookup =
        trueColorLookup(colors.channels.red, colors.channels.green, colors.channels.blue,
                        colors.gamma.inForce ? colors.gamma.table : nullptr);
    strips.bitsPerPixel = bitsPerPixelAtDepth(disp, scrn, depth);
  }
  if (converted->type == IBITMAP) {
    if (whole) info->ximage = bitmapXImage(disp, visual, converted, wholeImage(converted));
    info->bgPixel = colorPixel(*info, colors, converted, 0);
    info->fgPixel = colorPixel(*info, colors, converted, 1);
  } else {
    int bits = bitsPerPixelAtDepth(disp, scrn, depth);
    strips.lookup = pixelLookup(*info, colors, converted);
    strips.bitsPerPixel = bits;
    // The segment takes whole bytes a pixel in the server's own layout.
    if (drawOnly && bits % 8 == 0) info->shm = attachShm(disp);
    if (whole && !info->shm)
      info->ximage =
          packedXImage(disp, visual, depth, bits, converted, strips.lookup, wholeImage(converted));
  }
  if (whole && !info->shm && !info->ximage) {
    // Only when the X library itself runs out of memory.
    memoryExhausted();
  }

  if (verbose) message(MsgKind::Info, "done\n");
  if (verbose && colors.gamma.inForce)
    message(MsgKind::Info, "  Have adjusted image from %4.2f to display gamma of %4.2f\n",
            static_cast<double>(converted->gamma), static_cast<double>(request.displayGamma));
  if (!info->ximage || drawOnly) {
    // The strips read the image from now on (and the views of a record only
    // drawn from): one derived here stays with the record.
    strips.owned = current.release();
    info->strips = new StripSource(std::move(strips));
  }
  return info.release();
}

namespace {

unsigned xImageWidth(const XImageInfo* info) {
  return info->ximage ? static_cast<unsigned>(info->ximage->width) : shownSize(info).width;
}

unsigned xImageHeight(const XImageInfo* info) {
  return info->ximage ? static_cast<unsigned>(info->ximage->height) : shownSize(info).height;
}

// Whether the whole X image shows what the record is to show.
bool wholeShown(const XImageInfo* info) {
  return info->ximage && (!info->strips || (info->strips->view.identity() && !info->strips->frame));
}

// Converts and sends the rectangle, the part of it that lies in the image,
// one strip of rows at a time.
void sendStrips(XImageInfo* info, int srcX, int srcY, int dstX, int dstY, unsigned width,
                unsigned height) {
  const StripSource& s = *info->strips;
  int64_t x = srcX, y = srcY, right = x + width, bottom = y + height;
  int64_t dx = dstX, dy = dstY;
  if (x < 0) {
    dx -= x;
    x = 0;
  }
  if (y < 0) {
    dy -= y;
    y = 0;
  }
  ViewSize size = viewSize(s.shown()->width, s.shown()->height, s.view);
  right = std::min<int64_t>(right, size.width);
  bottom = std::min<int64_t>(bottom, size.height);
  if (right <= x || bottom <= y) return;
  auto w = static_cast<unsigned>(right - x);
  auto h = static_cast<unsigned>(bottom - y);
  if (info->shm) {
    sendShmStrips(info->disp, info->drawable, info->gc, s, *info->shm,
                  PixelRect{static_cast<unsigned>(x), static_cast<unsigned>(y), w, h}, dx, dy);
    return;
  }
  unsigned rows = static_cast<unsigned>(std::max<size_t>(1, StripPixels / w));
  for (unsigned r = 0; r < h; r += rows) {
    unsigned n = std::min(rows, h - r);
    PixelRect rect{static_cast<unsigned>(x), static_cast<unsigned>(y) + r, w, n};
    XImage* strip = stripXImage(info->disp, s, rect);
    XPutImage(info->disp, info->drawable, info->gc, strip, 0, 0, static_cast<int>(dx),
              static_cast<int>(dy + r), w, n);
    destroyXImage(strip);
  }
}

}  // namespace

void sendXImage(XImageInfo* info, int srcX, int srcY, int dstX, int dstY, unsigned width,
                unsigned height) {
  Display* disp = info->disp;
  if (!info->gc) {
    XGCValues values{};
    unsigned long mask = GCFunction;
    values.function = GXcopy;
    bool bitmap = info->ximage ? info->ximage->depth == 1 : info->strips->image->type == IBITMAP;
    // A bitmap's view on a screen of any colour is averaged into them, and
    // sent as a pixmap of the screen's depth; the colours are those of the
    // drawn pixels, and the GC's do no harm.
    if (bitmap) {
      values.foreground = info->fgPixel;
      values.background = info->bgPixel;
      mask |= GCForeground | GCBackground;
    }
    info->gc = XCreateGC(disp, info->drawable, mask, &values);
  }
  if (!wholeShown(info)) {
    sendStrips(info, srcX, srcY, dstX, dstY, width, height);
    return;
  }
  XPutImage(disp, info->drawable, info->gc, info->ximage, srcX, srcY, dstX, dstY, width, height);
}

Pixmap ximageToPixmap(Display* disp, Window parent, XImageInfo* info) {
  unsigned width = xImageWidth(info), height = xImageHeight(info);
  // The pixmap counts in the pixel budget together with an X image of the
  // whole image held here.
  if (!withinPixelBudget(width, height, info->ximage ? 2 : 1)) {
    message(MsgKind::Problem, "ximageToPixmap: %s; no pixmap made\n",
            overBudgetText(width, height).c_str());
    return 0;
  }
  Pixmap pixmap;
  {
    XErrorTrap trap(disp);
    pixmap = XCreatePixmap(disp, parent, width, height, static_cast<unsigned>(info->depth));
    if (trap.failed()) {
      for (const XErrorEvent& error : trap.errors()) {
        char text[100];
        XGetErrorText(disp, error.error_code, text, sizeof text);
        message(MsgKind::Info, "serial #%d (request code %d) Got Error %s\n",
                static_cast<int>(error.serial), error.request_code, text);
      }
      // A pixmap whose creation failed does not exist; its id is dropped.
      return 0;
    }
  }
  info->drawable = pixmap;
  sendXImage(info, 0, 0, 0, 0, width, height);
  return pixmap;
}

bool sentInStrips(const XImageInfo* info) { return info->ximage == nullptr; }

void setXImageView(XImageInfo* info, const View& view) {
  if (info->strips) info->strips->view = view;
}

void setXImageFrame(XImageInfo* info, const Image* frame) {
  StripSource* s = info->strips;
  if (!s) return;
  s->frameOwned.reset();
  s->frame = frame;
  if (!frame) return;
  if (frame->type != ITRUE) {
    // A frame the image options made colour-mapped (or a bitmap): its own
    // colours, which the image's lookup does not know.
    s->frameOwned.reset(expandtotrue(const_cast<Image*>(frame)));
    s->frame = s->frameOwned.get();
  }
  if (s->trueVisual) return;
  // Allocated colours: the frame takes those of the image.
  ImagePtr mapped;
  if (s->image->type == IBITMAP) {
    mapped.reset(dither(const_cast<Image*>(s->frame), 0));
  } else {
    if (!s->nearest) s->nearest = std::make_unique<NearestColors>(s->image);
    mapped.reset(s->nearest->map(s->frame));
  }
  // The frame expanded to true colour, if it was, goes once it is mapped.
  s->frameOwned = std::move(mapped);
  s->frame = s->frameOwned.get();
}

ViewSize shownSize(const XImageInfo* info) {
  if (!info->strips)
    return {static_cast<unsigned>(info->ximage->width),
            static_cast<unsigned>(info->ximage->height)};
  const Image* shown = info->strips->shown();
  return viewSize(shown->width, shown->height, info->strips->view);
}

void packShownRows(const StripSource& s, const PixelRect& rect, unsigned bytes,
                   const ZLayout& layout, unsigned char* out) {
  ShownPixels shown(s, rect);
  packZPixmap(shown.image(), shown.lookup(), bytes, shown.rect(), layout, out);
}

void freeXImage(Image*, XImageInfo* info) {
  if (info->index) {
    if (info->npixels > 0 && !info->rootimage)
      XFreeColors(info->disp, info->cmap, info->index, info->npixels, 0);
    lfree(info->index);
  }
  if (info->gc) XFreeGC(info->disp, info->gc);
  if (info->shm) detachShm(info->disp, info->shm);
  if (info->ximage) destroyXImage(info->ximage);
  delete info->strips;
  lfree(info);
}

int bitsPerPixelAtDepth(Display* disp, int, unsigned depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(disp, &count);
  int bits = -1;
  for (int i = 0; i < count; i++)
    if (formats[i].depth == static_cast<int>(depth)) {
      bits = formats[i].bits_per_pixel;
      break;
    }
  if (formats) XFree(formats);
  if (bits < 0) {
    message(MsgKind::Problem, "bitsPerPixelAtDepth: Can't find pixmap depth info!\n");
    throw RunFailure{1};
  }
  return bits;
}
