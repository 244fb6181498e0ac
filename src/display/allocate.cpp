#include "display/allocate.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

#include "display/send.h"
#include "image/report.h"
#include "process/dither.h"
#include "process/pixels.h"
#include "process/reduce.h"

void WorkingImage::replace(Image* next) {
  if (!next || next == get()) return;
  if (next == original_)
    derived_.reset();
  else
    derived_.reset(next);
}

void GammaTable::settle(const Image* image, float displayGamma) {
  double ratio = image->gamma > 0.0f ? static_cast<double>(displayGamma) / image->gamma : 1.0;
  inForce = image->type != IBITMAP && ratio != 1.0;
  if (inForce) make_gamma(ratio, table);
}

namespace {

bool isTrueOrDirect(const Visual* visual) {
  return visual->c_class == TrueColor || visual->c_class == DirectColor;
}

bool isStatic(const Visual* visual) {
  return visual->c_class == StaticGray || visual->c_class == StaticColor;
}

XColor colorOf(const Image* image, unsigned c, const GammaTable& gamma) {
  XColor xc{};
  xc.red = gamma.adjust(image->rgb.red[c]);
  xc.green = gamma.adjust(image->rgb.green[c]);
  xc.blue = gamma.adjust(image->rgb.blue[c]);
  xc.flags = DoRed | DoGreen | DoBlue;
  return xc;
}

// Asks for n colours of a colormap as XAllocColor would, one after the
// other, but sent together and answered in one round trip; each colour
// takes the pixel and the colour the server gives. False when one of them
// cannot be had (the ones after it are asked for all the same).
template <class ColorAt>
bool allocTogether(Display* disp, Colormap cmap, size_t n, ColorAt colorAt) {
  // Xlib's own requests go first, in their order.
  XFlush(disp);
  xcb_connection_t* connection = XGetXCBConnection(disp);
  std::vector<xcb_alloc_color_cookie_t> cookies(n);
  for (size_t i = 0; i < n; i++) {
    const XColor& c = colorAt(i);
    cookies[i] =
        xcb_alloc_color(connection, static_cast<xcb_colormap_t>(cmap), c.red, c.green, c.blue);
  }
  bool all = true;
  for (size_t i = 0; i < n; i++) {
    xcb_generic_error_t* error = nullptr;
    xcb_alloc_color_reply_t* reply = xcb_alloc_color_reply(connection, cookies[i], &error);
    if (reply) {
      XColor& c = colorAt(i);
      c.pixel = reply->pixel;
      c.red = reply->red;
      c.green = reply->green;
      c.blue = reply->blue;
    } else {
      all = false;
    }
    std::free(reply);
    std::free(error);
  }
  return all;
}

// Fills the channel tables from m allocations of gray levels; false when an
// allocation fails.
bool fillChannelTables(Display* disp, Colormap cmap, const Visual* visual, ChannelTables& t) {
  t = ChannelTables();
  const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
  uint32_t* tables[3] = {t.red, t.green, t.blue};
  int m = visual->map_entries;
  unsigned step[3];
  bool warned = false;
  for (int p = 0; p < 3; p++) {
    int bits = std::popcount(masks[p]);
    uint64_t levels = bits < 64 ? uint64_t{1} << bits : UINT64_MAX;
    if (levels > static_cast<uint64_t>(std::max(m, 0)) && !warned) {
      message(MsgKind::Problem, "Warning: inconsistency in color information (this may be ugly)\n");
      warned = true;
    }
    // More than 256 levels (10-bit primaries and up) still take one table
    // entry per level: a step of 0 would fill nothing.
    step[p] = bits >= 8 ? 1 : 256u >> bits;
  }
  // The gray levels asked for depend on nothing the server answers: each
  // fills its run of every table that is not yet full.
  struct Level {
    unsigned bottom[3], top[3];
    XColor color;
  };
  std::vector<Level> levels;
  unsigned bottom[3] = {0, 0, 0};
  unsigned top[3] = {0, 0, 0};
  for (int i = 0; i < m; i++) {
    // Once every table is full, further gray levels would change nothing.
    if (bottom[0] >= 256 && bottom[1] >= 256 && bottom[2] >= 256) break;
    for (int p = 0; p < 3; p++)
      if (bottom[p] < 256) top[p] = bottom[p] + step[p];
    Level level{{bottom[0], bottom[1], bottom[2]}, {top[0], top[1], top[2]}, XColor{}};
    level.color.red = static_cast<unsigned short>((top[0] - 1) << 8);
    level.color.green = static_cast<unsigned short>((top[1] - 1) << 8);
    level.color.blue = static_cast<unsigned short>((top[2] - 1) << 8);
    level.color.flags = DoRed | DoGreen | DoBlue;
    levels.push_back(level);
    for (int p = 0; p < 3; p++) bottom[p] = top[p];
  }
  // A TrueColor colormap's colours are fixed: asking for them takes nothing
  // from other clients, so the requests go out together and their answers
  // come back in one round trip. Elsewhere each is asked for only once the
  // one before has been had.
  if (visual->c_class == TrueColor) {
    if (!allocTogether(disp, cmap, levels.size(),
                       [&](size_t i) -> XColor& { return levels[i].color; }))
      return false;
  } else {
    for (Level& level : levels)
      if (!XAllocColor(disp, cmap, &level.color)) return false;
  }
  for (const Level& level : levels)
    for (int p = 0; p < 3; p++)
      for (unsigned c = level.bottom[p]; c < level.top[p] && c < 256; c++)
        tables[p][c] = static_cast<uint32_t>(level.color.pixel & masks[p]);
  return true;
}

void freeCells(Display* disp, Colormap cmap, unsigned long* pixels, int n) {
  if (n > 0) XFreeColors(disp, cmap, pixels, n, 0);
}

// Allocates read-write cells one at a time into pixels until `want` are
// held or the colormap has none left; returns the number obtained.
int allocCells(Display* disp, Colormap cmap, unsigned long* pixels, int want) {
  int n = 0;
  while (n < want && XAllocColorCells(disp, cmap, False, nullptr, 0, pixels + n, 1)) n++;
  return n;
}

// Asks for every colour of the image's map as a shared cell; returns how
// many were allocated before the first failure.
int allocShared(Display* disp, Colormap cmap, const Image* image, const GammaTable& gamma,
                unsigned long* pixels) {
  unsigned n = mapUsed(image);
  for (unsigned c = 0; c < n; c++) {
    XColor xc = colorOf(image, c, gamma);
    if (!XAllocColor(disp, cmap, &xc)) return static_cast<int>(c);
    pixels[c] = xc.pixel;
  }
  return static_cast<int>(n);
}

// Colour images on a visual of colormap entries: dithered to a bitmap when
// it has two at most, true-colour ones reduced to what it holds.
void fitToMappedVisual(const Visual* visual, WorkingImage& image, const ColorRequest& request,
                       GammaTable& gamma) {
  const int m = visual->map_entries;
  Image* current = image.get();
  if ((current->type == IRGB || current->type == ITRUE) && m <= 2) {
    image.replace(dither(current, request.verbose));
    gamma.settle(image.get(), request.displayGamma);
  } else if (current->type == ITRUE) {
    unsigned n = static_cast<unsigned>(std::max(m, 1));
    if (n >= 256) n -= 16;  // leave a few entries to other clients
    image.replace(reduce(current, n, request.colorDither, request.verbose));
    gamma.settle(image.get(), request.displayGamma);
  }
}

// The channel tables of a TrueColor or DirectColor visual, in the default
// colormap or one of the visual's own.
bool allocateTrueColors(XImageInfo& info, Visual* visual, ColorResult& result) {
  Display* disp = info.disp;
  const int scrn = info.scrn;
  const bool defaultVisual = visual == DefaultVisual(disp, scrn);
  const Window root = RootWindow(disp, scrn);
  info.cmap =
      defaultVisual ? DefaultColormap(disp, scrn) : XCreateColormap(disp, root, visual, AllocNone);
  bool ok = fillChannelTables(disp, info.cmap, visual, result.channels);
  if (!ok && visual->c_class == DirectColor && defaultVisual) {
    // The default colormap is full: a colormap of our own has room.
    info.cmap = XCreateColormap(disp, root, visual, AllocNone);
    ok = fillChannelTables(disp, info.cmap, visual, result.channels);
  }
  if (!ok) {
    message(MsgKind::Problem,
            "imageToXImage: XAllocColor failed on a TrueColor/Directcolor visual\n");
    return false;
  }
  return true;
}

// The cells of a colormap-indexed visual: every colour shared in the
// default colormap (or a static visual's); failing that, the image fitted
// into what is left of the default colormap (with -fit), else a colormap of
// our own, the image reduced to the cells it offers.
bool allocateMappedColors(XImageInfo& info, Visual* visual, WorkingImage& image,
                          const ColorRequest& request, ColorResult& result) {
  Display* disp = info.disp;
  const int scrn = info.scrn;
  const bool defaultVisual = visual == DefaultVisual(disp, scrn);
  const Window root = RootWindow(disp, scrn);
  const int verbose = request.verbose;
  GammaTable& gamma = result.gamma;
  const bool staticVisual = isStatic(visual);
  const bool wantPrivate = request.privateCmap && !staticVisual;
  bool tryFit = request.fit != 0;
  for (;;) {
    unsigned capacity = mapUsed(image.get()) + 256;
    info.index = static_cast<unsigned long*>(lcalloc(checkedMul(capacity, sizeof(unsigned long))));
    bool shared = false;
    if (!wantPrivate && (defaultVisual || staticVisual)) {
      info.cmap = defaultVisual ? DefaultColormap(disp, scrn)
                                : XCreateColormap(disp, root, visual, AllocNone);
      int want = static_cast<int>(mapUsed(image.get()));
      int got = allocShared(disp, info.cmap, image.get(), gamma, info.index);
      if (got == want) {
        info.npixels = got;
        return true;
      }
      if (staticVisual) {
        message(MsgKind::Info, "imageToXImage: XAllocColor failed on a static visual\n");
        info.npixels = got;
        return false;
      }
      freeCells(disp, info.cmap, info.index, got);
      shared = true;
    }
    if (shared && tryFit) {
      if (verbose) message(MsgKind::Info, "  Fitting image into default colormap\n");
      int want = static_cast<int>(mapUsed(image.get()));
      int k = allocCells(disp, info.cmap, info.index, want);
      if (k <= 2) {
        if (verbose) message(MsgKind::Info, "  Cannot fit into default colormap, dithering...");
        image.replace(dither(image.get(), 0));
        gamma.settle(image.get(), request.displayGamma);
        if (verbose) message(MsgKind::Info, "done\n");
        freeCells(disp, info.cmap, info.index, k);
        lfree(info.index);
        info.index = nullptr;
        tryFit = false;
        continue;
      }
      if (k < want) {
        image.replace(reduce(image.get(), static_cast<unsigned>(k), request.colorDither, verbose));
        gamma.settle(image.get(), request.displayGamma);
      }
      // Other clients must not take the probed cells before we do.
      XGrabServer(disp);
      freeCells(disp, info.cmap, info.index, k);
      int colors = static_cast<int>(mapUsed(image.get()));
      int got = allocShared(disp, info.cmap, image.get(), gamma, info.index);
      XUngrabServer(disp);
      info.npixels = got;
      if (got < colors) {
        message(MsgKind::Info, "XAllocColor failed while fitting colormap!\n");
        return false;
      }
      return true;
    }
    // A colormap of our own.
    if (verbose) message(MsgKind::Info, "  Using private colormap\n");
    info.cmap = XCreateColormap(disp, root, visual, AllocNone);
    int want = static_cast<int>(mapUsed(image.get()));
    int a = allocCells(disp, info.cmap, info.index, want);
    if (a == 0) {
      message(MsgKind::Problem, "imageToXImage: Color allocation failed!\n");
      return false;
    }
    if (a < want) {
      image.replace(reduce(image.get(), static_cast<unsigned>(a), request.colorDither, verbose));
      gamma.settle(image.get(), request.displayGamma);
    }
    unsigned r = static_cast<unsigned>(allocCells(disp, info.cmap, info.index + a, 256));
    result.mirrored = r;
    // The lowest cells copy the default colormap, so that other windows
    // keep their colours while this colormap is installed.
    if (r > 0) {
      std::vector<XColor> mirror(r);
      for (unsigned k = 0; k < r; k++) mirror[k].pixel = info.index[k];
      XQueryColors(disp, DefaultColormap(disp, scrn), mirror.data(), static_cast<int>(r));
      for (XColor& xc : mirror) xc.flags = DoRed | DoGreen | DoBlue;
      XStoreColors(disp, info.cmap, mirror.data(), static_cast<int>(r));
    }
    const Image* current = image.get();
    unsigned colors = std::min(static_cast<unsigned>(a), mapUsed(current));
    if (colors > 0) {
      std::vector<XColor> cells(colors);
      for (unsigned c = 0; c < colors; c++) {
        cells[c] = colorOf(current, c, gamma);
        cells[c].pixel = info.index[r + c];
      }
      XStoreColors(disp, info.cmap, cells.data(), static_cast<int>(colors));
    }
    info.npixels = a + static_cast<int>(r);
    return true;
  }
}

uint32_t channelPixel(const ChannelTables& t, const Image* image, unsigned c) {
  return t.red[image->rgb.red[c] >> 8] | t.green[image->rgb.green[c] >> 8] |
         t.blue[image->rgb.blue[c] >> 8];
}

}  // namespace

bool allocateColors(XImageInfo& info, Visual* visual, WorkingImage& image,
                    const ColorRequest& request, ColorResult& result) {
  result.gamma.settle(image.get(), request.displayGamma);
  result.trueVisual = isTrueOrDirect(visual);
  if (result.trueVisual) return allocateTrueColors(info, visual, result);
  fitToMappedVisual(visual, image, request, result.gamma);
  return allocateMappedColors(info, visual, image, request, result);
}

PixelLookup pixelLookup(const XImageInfo& info, const ColorResult& colors, const Image* image) {
  const ChannelTables& channels = colors.channels;
  const int* gamma = colors.gamma.inForce ? colors.gamma.table : nullptr;
  if (colors.trueVisual && image->type == ITRUE)
    return trueColorLookup(channels.red, channels.green, channels.blue, gamma);
  if (colors.trueVisual) {
    // The map's colours through the gamma table and the channel tables.
    PixelLookup levels = trueColorLookup(channels.red, channels.green, channels.blue, gamma);
    std::vector<uint32_t> pixels(mapUsed(image));
    for (size_t c = 0; c < pixels.size(); c++)
      pixels[c] = levels.red[image->rgb.red[c] >> 8] | levels.green[image->rgb.green[c] >> 8] |
                  levels.blue[image->rgb.blue[c] >> 8];
    return mappedLookup(image->pixlen, pixels);
  }
  const unsigned r = colors.mirrored;
  std::vector<uint32_t> pixels(std::min(mapUsed(image), static_cast<unsigned>(info.npixels) - r));
  for (size_t c = 0; c < pixels.size(); c++) pixels[c] = static_cast<uint32_t>(info.index[r + c]);
  return mappedLookup(image->pixlen, pixels);
}

unsigned long colorPixel(const XImageInfo& info, const ColorResult& colors, const Image* image,
                         unsigned c) {
  if (colors.trueVisual) return channelPixel(colors.channels, image, c);
  return info.index[colors.mirrored + c];
}
