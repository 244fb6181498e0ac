/*
 * Manages the connection to the X server and answers queries about its visuals, depths and
 * colours. zebOpenDisplay fills a DisplayInfo that the other functions read; the default visual,
 * default depth and colour parsing also work without a connection, through fixed answers or a
 * parser that needs no server. zebDisplayHooks bundles those three as callbacks bound to the
 * global DisplayInfo.
 */
#include "display/connection.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

#include "image/report.h"

namespace {

// Replaces Xlib's default handler, which would end the program: the error is reported and the
// program goes on, except with -debug, where it aborts.
int errorHandler(Display* disp, XErrorEvent* error) {
  char text[5120];
  XGetErrorText(disp, error->error_code, text, sizeof(text));
  message(MsgKind::Problem, "zeb: X Error: %s on 0x%x\n", text,
          static_cast<unsigned>(error->resourceid));
  if (diagnostics.debug) std::abort();
  return 0;
}

}  // namespace

// Lookup by number takes the first match, so class 0 is named "StaticGray"; the second spelling
// serves only searches by name. The null name ends the table.
const VisualClassRow VisualClassName[] = {
    {4, "TrueColor"}, {5, "DirectColor"}, {3, "PseudoColor"}, {2, "StaticColor"},
    {1, "GrayScale"}, {0, "StaticGray"},  {0, "StaticGrey"},  {-1, nullptr},
};

const char* nameOfVisualClass(int visualClass) {
  for (const VisualClassRow* row = VisualClassName; row->name; row++)
    if (row->visualClass == visualClass) return row->name;
  return "[Unknown Visual Class]";
}

void zebDefaultDispinfo(DisplayInfo* dinfo) { *dinfo = DisplayInfo(); }

int zebOpenDisplay(DisplayInfo* dinfo) {
  Display* disp = XOpenDisplay(globals.displayName);
  // On failure the caller's DisplayInfo is left as it was.
  if (!disp) return 0;
  dinfo->disp = disp;
  dinfo->scrn = DefaultScreen(disp);
  dinfo->colormap = DefaultColormap(disp, dinfo->scrn);
  dinfo->width = DisplayWidth(disp, dinfo->scrn);
  dinfo->height = DisplayHeight(disp, dinfo->scrn);
  // -debug: each request is sent and checked at once, so that an X error
  // is reported at the call that caused it.
  if (diagnostics.debug) XSynchronize(disp, True);
  XSetErrorHandler(errorHandler);
  return 1;
}

const char* zebDisplayName(const char* name) { return XDisplayName(name); }

void zebCloseDisplay(DisplayInfo* dinfo) {
  if (dinfo->disp) XCloseDisplay(dinfo->disp);
}

int zebDefaultVisual() {
  Display* disp = globals.dinfo.disp;
  // Zero would not do as "no display", because it is the class number of StaticGray.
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
    message(MsgKind::Info, "[No information on server; error occurred before connection]\n");
    return;
  }
  message(MsgKind::Info, "Server: %s Version %d\n", ServerVendor(disp), VendorRelease(disp));
  message(MsgKind::Info, "Depths and visuals supported:\n");
  Screen* screen = ScreenOfDisplay(disp, dinfo->scrn);
  for (int d = 0; d < screen->ndepths; d++) {
    const Depth& depth = screen->depths[d];
    message(MsgKind::Info, "%2d:", depth.depth);
    for (int v = 0; v < depth.nvisuals; v++)
      message(MsgKind::Info, " %s", nameOfVisualClass(depth.visuals[v].c_class));
    message(MsgKind::Info, "\n");
  }
}

int zebParseXColor(DisplayInfo* dinfo, char* spec, ZebColor* color) {
  if (!dinfo->disp) return saParseXColor(spec, color);
  XColor xc;
  // XParseColor sets only the colour values and flags, so the caller's pixel is carried in. When
  // parsing fails, color stays unchanged.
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

DisplayHooks zebDisplayHooks() {
  DisplayHooks hooks;
  // The global DisplayInfo is consulted at each call, so hooks installed before the connection is
  // opened use the server once it is there.
  hooks.parseColor = [](char* spec, ZebColor* color) {
    return zebParseXColor(&globals.dinfo, spec, color);
  };
  hooks.defaultVisual = zebDefaultVisual;
  hooks.defaultDepth = zebDefaultDepth;
  return hooks;
}
