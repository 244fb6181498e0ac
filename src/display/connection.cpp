#include "display/connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/options.h"
#include "image/bytes.h"

namespace {

int errorHandler(Display* disp, XErrorEvent* error) {
  char text[5120];
  XGetErrorText(disp, error->error_code, text, sizeof(text));
  std::fprintf(stderr, "zeb: X Error: %s on 0x%x\n", text,
               static_cast<unsigned>(error->resourceid));
  if (globals.debug) std::abort();
  return 0;
}

// A gamma that is not positive would give values beyond the range of the
// result (or none at all); they are held to that range, while positive
// gammas never leave it.
double inRange(double v, double top) { return v >= 0.0 ? (v <= top ? v : top) : 0.0; }

}  // namespace

void zebDefaultDispinfo(DisplayInfo* dinfo) { *dinfo = DisplayInfo(); }

int zebOpenDisplay(DisplayInfo* dinfo) {
  Display* disp = XOpenDisplay(globals.displayName);
  if (!disp) return 0;
  dinfo->disp = disp;
  dinfo->scrn = DefaultScreen(disp);
  dinfo->colormap = DefaultColormap(disp, dinfo->scrn);
  dinfo->width = DisplayWidth(disp, dinfo->scrn);
  dinfo->height = DisplayHeight(disp, dinfo->scrn);
  // -debug: each request is sent and checked at once, so that an X error
  // is reported at the call that caused it.
  if (globals.debug) XSynchronize(disp, True);
  XSetErrorHandler(errorHandler);
  return 1;
}

const char* zebDisplayName(const char* name) { return XDisplayName(name); }

void zebCloseDisplay(DisplayInfo* dinfo) {
  if (dinfo->disp) XCloseDisplay(dinfo->disp);
}

int zebDefaultVisual() {
  Display* disp = globals.dinfo.disp;
  if (!disp) return -1;
  return DefaultVisual(disp, globals.dinfo.scrn)->c_class;
}

int zebDefaultDepth() {
  Display* disp = globals.dinfo.disp;
  if (!disp) return 0;
  return DefaultDepth(disp, globals.dinfo.scrn);
}

void tellAboutDisplay(DisplayInfo* dinfo) {
  Display* disp = dinfo->disp;
  if (!disp) {
    std::printf("[No information on server; error occurred before connection]\n");
    return;
  }
  std::printf("Server: %s Version %d\n", ServerVendor(disp), VendorRelease(disp));
  std::printf("Depths and visuals supported:\n");
  Screen* screen = ScreenOfDisplay(disp, dinfo->scrn);
  for (int d = 0; d < screen->ndepths; d++) {
    const Depth& depth = screen->depths[d];
    std::printf("%2d:", depth.depth);
    for (int v = 0; v < depth.nvisuals; v++)
      std::printf(" %s", nameOfVisualClass(depth.visuals[v].c_class));
    std::printf("\n");
  }
}

int zebParseXColor(DisplayInfo* dinfo, char* spec, ZebColor* color) {
  if (!dinfo->disp) return saParseXColor(dinfo, spec, color);
  XColor xc;
  xc.pixel = color->pixel;
  int ok = XParseColor(dinfo->disp, dinfo->colormap, spec, &xc);
  if (ok) {
    color->red = xc.red;
    color->green = xc.green;
    color->blue = xc.blue;
    color->flags = xc.flags;
  }
  return ok;
}

int saParseXColor(DisplayInfo*, char* spec, ZebColor* color) {
  color->red = color->green = color->blue = 0;
  if (!spec[0]) return 0;
  for (char* p = spec; *p; p++)
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  if (spec[0] == '#') {
    size_t digits = std::strlen(spec + 1);
    if (digits != 3 && digits != 6 && digits != 9 && digits != 12) return 0;
    int n = static_cast<int>(digits / 3);
    unsigned short* components[3] = {&color->red, &color->green, &color->blue};
    unsigned values[3];
    for (int i = 0; i < 3; i++) {
      int v = hstoi(spec + 1 + i * n, n);
      if (v < 0) return 0;
      values[i] = static_cast<unsigned>(v);
    }
    for (int i = 0; i < 3; i++) {
      unsigned v = values[i];
      switch (n) {
        case 1: v *= 0x1111; break;
        case 2: v *= 0x101; break;
        case 3: v = v * 65535 / 4095; break;
        default: break;
      }
      *components[i] = static_cast<unsigned short>(v);
    }
    return 1;
  }
  for (const ColorName* row = zebXColorTable; row->name[0]; row++) {
    if (std::strcmp(row->name, spec) == 0) {
      color->red = static_cast<unsigned short>(row->red * 257);
      color->green = static_cast<unsigned short>(row->green * 257);
      color->blue = static_cast<unsigned short>(row->blue * 257);
      return 1;
    }
  }
  return 0;
}

void zebGammaCorrectXColor(ZebColor* color, double gamma) {
  auto correct = [gamma](unsigned short c) {
    return static_cast<unsigned short>(
        inRange(std::pow(c / 65535.0, gamma) * 65535.0 + 0.5, 65535.0));
  };
  color->red = correct(color->red);
  color->green = correct(color->green);
  color->blue = correct(color->blue);
}

void make_gamma(double ratio, int table[256]) {
  for (int i = 0; i < 256; i++)
    table[i] = static_cast<int>(inRange(255.0 * std::pow(i / 255.0, 1.0 / ratio) + 0.5, 255.0));
}
