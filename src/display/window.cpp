#include "display/window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <sys/select.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "display/connection.h"
#include "display/keys.h"
#include "display/navigation.h"
#include "display/netwm.h"
#include "display/player.h"
#include "display/send.h"
#include "image/image.h"
#include "image/report.h"

namespace {

// The instance of WM_CLASS: the name the program was started under, as the
// ICCCM asks (RESOURCE_NAME would override it).
std::string programInstance() {
  if (const char* resource = std::getenv("RESOURCE_NAME"); resource && *resource) return resource;
  const char* name = globals.progName ? globals.progName : "zeb";
  const char* slash = std::strrchr(name, '/');
  return slash ? slash + 1 : name;
}

// The viewer's windows and what it keeps of them between images.
Window ViewportWin = 0;
Window ImageWindow = 0;
Colormap ImageColormap = 0;
volatile sig_atomic_t AlarmWentOff = 0;
unsigned OldWidth = ~0u;
unsigned OldHeight = ~0u;
// Interned when the viewport is made, for the life of the viewport.
Atom WmColormapWindows = None;
Atom WmProtocols = None;
Atom WmDeleteWindow = None;
// Whether the viewport asked the window manager for the whole screen.
bool FullScreenAsked = false;
// Whether new images larger than the window open fitted: -shrink until a
// key says otherwise ("w" on, "=" off); -1 until the first image.
int FitNewImages = -1;

// The view a showing hands over to the full-size picture it asked for:
// its zoom of the file's pixels, its turns, the point of the view at the
// window's centre, and whether it followed the window's size.
struct HandedView {
  double fileZoom = 1.0;
  unsigned turns = 0;
  ViewPoint centre;
  bool fitted = false;
};
std::optional<HandedView> PendingView;

using Clock = Player::Clock;

// Bytes of a title looked at for the icon name; the rest of a longer title is ignored.
constexpr size_t IconNameLimit = 5119;

// Classes to try, best first, by image kind.
constexpr int BitmapClasses[] = {PseudoColor, StaticColor, GrayScale,
                                 StaticGray,  DirectColor, TrueColor};
constexpr int MappedClasses[] = {PseudoColor, DirectColor, TrueColor,
                                 StaticColor, GrayScale,   StaticGray};
// Tried for the remaining image types only after TrueColor, DirectColor and PseudoColor have
// failed.
constexpr int TrueFallbackClasses[] = {StaticColor, GrayScale, StaticGray};

// Candidate depths, one at a time: the first is taken, a later one replaces
// it when it comes closer to the smallest depth that holds the image.
struct DepthPicker {
  unsigned imageDepth;
  unsigned best = 0;
  bool any = false;
  void offer(unsigned d) {
    // Below the goal a deeper offer wins, at or above it a shallower one. With imageDepth 8,
    // offers of 1, 4, 24 and 16 make best 1, 4, 24 and 16 in turn, and a later 4 changes nothing.
    // The order of the offers does not affect the result.
    if (!any || (best < imageDepth && d > best) || (d >= imageDepth && d < best)) best = d;
    any = true;
  }
};

Visual* bestVisualOfClassAndDepth(Display* disp, int scrn, int visualClass, unsigned depth) {
  XVisualInfo want{};
  want.screen = scrn;
  want.depth = static_cast<int>(depth);
  want.c_class = visualClass;
  int n = 0;
  XVisualInfo* list =
      XGetVisualInfo(disp, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &n);
  // Several visuals may match; the first one listed is taken. The Visual belongs to the Display,
  // so it outlives the list freed below.
  Visual* visual = n > 0 ? list[0].visual : nullptr;
  if (list) XFree(list);
  return visual;
}

// Asks the server twice: first for the visuals of the class at any depth, to choose a depth, then
// for one at that depth. A null visual with depth 0 means the class is not available, and
// imageInWindow then falls back on bestVisual.
void bestVisualOfClass(Display* disp, int scrn, const Image* image, int visualClass,
                       Visual** visual, unsigned* depth) {
  XVisualInfo want{};
  want.screen = scrn;
  want.c_class = visualClass;
  int n = 0;
  XVisualInfo* list = XGetVisualInfo(disp, VisualScreenMask | VisualClassMask, &want, &n);
  DepthPicker picker{image->depth};
  for (int i = 0; i < n; i++) picker.offer(static_cast<unsigned>(list[i].depth));
  if (list) XFree(list);
  *visual = nullptr;
  *depth = 0;
  if (!picker.any) return;
  *visual = bestVisualOfClassAndDepth(disp, scrn, visualClass, picker.best);
  *depth = *visual ? picker.best : 0;
}

// Settles the depth first and only then tries classes at that depth, in an order that depends on
// the image type. A class that exists only at another depth is therefore passed over. Both outputs
// are set on every path: when no class matches, they are the screen's default visual and depth.
void bestVisual(Display* disp, int scrn, const Image* image, Visual** visual, unsigned* depth) {
  Screen* screen = ScreenOfDisplay(disp, scrn);
  DepthPicker picker{image->depth};
  // A screen may list depths that serve pixmaps only. They have no visuals and cannot carry a
  // window, so they are skipped.
  for (int d = 0; d < screen->ndepths; d++)
    if (screen->depths[d].nvisuals > 0)
      picker.offer(static_cast<unsigned>(screen->depths[d].depth));
  unsigned chosen = picker.best;
  if (!picker.any) {
    message(MsgKind::Info, "bestVisual: didn't find any depths?!?\n");
    chosen = static_cast<unsigned>(DefaultDepth(disp, scrn));
  }
  auto find = [&](int visualClass) {
    return bestVisualOfClassAndDepth(disp, scrn, visualClass, chosen);
  };
  auto firstOf = [&](std::span<const int> classes) -> Visual* {
    for (int c : classes)
      if (Visual* v = find(c)) return v;
    return nullptr;
  };
  Visual* found = nullptr;
  switch (image->type) {
    case IBITMAP: found = firstOf(BitmapClasses); break;
    case IRGB: found = firstOf(MappedClasses); break;
    default: {
      bool trueDefault = DefaultVisual(disp, scrn)->c_class == TrueColor;
      const int order[] = {trueDefault ? TrueColor : DirectColor,
                           trueDefault ? DirectColor : TrueColor};
      found = firstOf(order);
      // At 8 bits or fewer a PseudoColor visual replaces the direct one just found. Eight bits
      // shared by three primaries leave few levels each, for example 3, 3 and 2 bits, while a
      // colormap offers 256 freely chosen colours.
      if (found && chosen <= 8) {
        if (Visual* pseudo = find(PseudoColor)) found = pseudo;
      }
      if (!found) found = find(PseudoColor);
      if (!found) found = firstOf(TrueFallbackClasses);
      break;
    }
  }
  if (!found) {
    message(MsgKind::Problem, "bestVisual: couldn't find one?!?\n");
    *visual = DefaultVisual(disp, scrn);
    *depth = static_cast<unsigned>(DefaultDepth(disp, scrn));
    return;
  }
  *visual = found;
  *depth = chosen;
}

// The shape shows which way the image can be panned: both ways, sideways, up and down, or not at
// all when it fits. The caller's variable holds the one cursor in use, zero before the first; the
// old one is freed after its replacement is defined, and cleanUpImage frees the last.
void setCursor(Display* disp, Window window, unsigned iw, unsigned ih, unsigned ww, unsigned wh,
               Cursor* cursor) {
  unsigned shape = iw > ww ? (ih > wh ? XC_fleur : XC_sb_h_double_arrow)
                           : (ih > wh ? XC_sb_v_double_arrow : XC_icon);
  Cursor next = XCreateFontCursor(disp, shape);
  XDefineCursor(disp, window, next);
  if (*cursor) XFreeCursor(disp, *cursor);
  *cursor = next;
}

// Shows the watch while the program works on the next image.
void setWatch(Display* disp, Window window, Cursor* cursor) {
  Cursor watch = XCreateFontCursor(disp, XC_watch);
  XDefineCursor(disp, window, watch);
  if (*cursor) XFreeCursor(disp, *cursor);
  *cursor = watch;
}

// Writes the clamped offsets back to the caller. A drag past an edge thus stores no hidden
// distance, and dragging back moves the image at once.
void placeImage(Display* disp, unsigned iw, unsigned ih, unsigned ww, unsigned wh, int* x, int* y) {
  *x = placeOffset(iw, ww, *x);
  *y = placeOffset(ih, wh, *y);
  XMoveWindow(disp, ImageWindow, *x, *y);
}

// Draws an exposed rectangle. The image window has the image's own size, so a position in the
// window is the same position in the image, and source and destination coordinates are equal.
// Parts that fall outside the image are cleared and cut off one side at a time; what remains is
// sent.
void blitImage(XImageInfo* info, unsigned iw, unsigned ih, int x, int y, unsigned w, unsigned h) {
  Display* disp = info->disp;
  Window window = ImageWindow;
  w = std::min(w, iw);
  h = std::min(h, ih);
  if (x < 0) {
    // Widened to 64 bits before the sign change, because negating the smallest int would overflow.
    // With x = -5 and w = 20, cut is 5, leaving 15 columns from x = 0.
    unsigned cut = std::min<unsigned>(w, static_cast<unsigned>(-static_cast<int64_t>(x)));
    if (cut) XClearArea(disp, window, x, y, cut, h, False);
    w -= cut;
    x = 0;
  }
  if (y < 0) {
    unsigned cut = std::min<unsigned>(h, static_cast<unsigned>(-static_cast<int64_t>(y)));
    if (cut && w) XClearArea(disp, window, x, y, w, cut, False);
    h -= cut;
    y = 0;
  }
  if (static_cast<int64_t>(x) + w > iw) {
    // With iw = 100, x = 90 and w = 30, keep is 10: the 20 columns from 100 on are cleared and 10
    // are sent. An x beyond the image gives 0, and nothing is sent.
    unsigned keep = static_cast<unsigned>(std::max<int64_t>(0, static_cast<int64_t>(iw) - x));
    if (w > keep && h) XClearArea(disp, window, x + static_cast<int>(keep), y, w - keep, h, False);
    w = keep;
  }
  if (static_cast<int64_t>(y) + h > ih) {
    unsigned keep = static_cast<unsigned>(std::max<int64_t>(0, static_cast<int64_t>(ih) - y));
    if (h > keep && w) XClearArea(disp, window, x, y + static_cast<int>(keep), w, h - keep, False);
    h = keep;
  }
  if (w && h) sendXImage(info, x, y, x, y, w, h);
}

// Tells the window manager which colormap to install. On the default visual the viewport takes the
// image's colormap itself, and a list left by an earlier image is removed. On another visual it
// cannot, since a window's colormap must match its visual, so the property names the image window
// ahead of the viewport. Call it after ImageWindow and ImageColormap have been set for the new
// image.
void setViewportColormap(Display* disp, int scrn, Visual* visual) {
  if (visual == DefaultVisual(disp, scrn)) {
    XSetWindowColormap(disp, ViewportWin, ImageColormap);
    XDeleteProperty(disp, ViewportWin, WmColormapWindows);
  } else {
    Window windows[2] = {ImageWindow, ViewportWin};
    // Xlib takes format 32 data as an array of longs, which Window is, even where a long has 64
    // bits.
    XChangeProperty(disp, ViewportWin, WmColormapWindows, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(windows), 2);
  }
}

void cleanUpImage(Display* disp, int, Cursor cursor, Pixmap pixmap, Image* image,
                  XImageInfo* info) {
  if (cursor) XFreeCursor(disp, cursor);
  if (pixmap) XFreePixmap(disp, pixmap);
  freeXImage(image, info);
}

void delayAlarmHandler(int) { AlarmWentOff = 1; }

// What ended a wait for an event.
enum class Wake { Event, Delay, Frame };

// The next event; Delay once the advance alarm has gone off (when it is
// running), Frame once the next frame of an animation is due (when there
// is one). SIGALRM is held back while the flag and the queue are looked at
// and let through only inside the wait, so an alarm cannot slip in between
// the two and leave the wait blocked for good.
Wake getNextEventWithTimeout(Display* disp, XEvent* event, bool alarmRunning,
                             std::optional<Clock::time_point> frameDue) {
  XFlush(disp);
  sigset_t alarmOnly, previous;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarmOnly, &previous);
  Wake result = Wake::Delay;
  int fd = ConnectionNumber(disp);
  while (!(alarmRunning && AlarmWentOff)) {
    if (XPending(disp)) {
      XNextEvent(disp, event);
      result = Wake::Event;
      break;
    }
    timespec timeout{};
    const timespec* wait = nullptr;
    if (frameDue) {
      auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(*frameDue - Clock::now());
      if (left.count() <= 0) {
        result = Wake::Frame;
        break;
      }
      timeout.tv_sec = static_cast<time_t>(left.count() / 1000000000);
      timeout.tv_nsec = static_cast<long>(left.count() % 1000000000);
      wait = &timeout;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGALRM);
    if (pselect(fd + 1, &readable, nullptr, nullptr, wait, &waitMask) < 0 && errno != EINTR)
      messageErrno("select");
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

void startAlarm(int seconds) {
  // Cleared before the alarm is set: a flag left from the previous image would end this showing at
  // once, and clearing it afterwards could lose a real alarm.
  AlarmWentOff = 0;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = delayAlarmHandler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: the alarm must end the wait
  sigaction(SIGALRM, &action, nullptr);
  alarm(static_cast<unsigned>(seconds));
}

void makeViewport(Display* disp, int scrn, int x, int y, unsigned w, unsigned h, int argc,
                  char** argv, Cursor* cursor) {
  XSetWindowAttributes attrs{};
  attrs.background_pixel = WhitePixel(disp, scrn);
  attrs.backing_store = NotUseful;
  attrs.save_under = False;
  attrs.event_mask = KeyPressMask | ButtonPressMask | EnterWindowMask | LeaveWindowMask |
                     Button1MotionMask | StructureNotifyMask;
  *cursor = XCreateFontCursor(disp, XC_watch);
  attrs.cursor = *cursor;
  ViewportWin =
      XCreateWindow(disp, RootWindow(disp, scrn), x, y, w, h, 0, DefaultDepth(disp, scrn),
                    InputOutput, DefaultVisual(disp, scrn),
                    CWBackPixel | CWBackingStore | CWSaveUnder | CWEventMask | CWCursor, &attrs);
  XSetCommand(disp, ViewportWin, argv, argc);
  std::string instance = programInstance();
  char className[] = "zeb";
  XClassHint hint{instance.data(), className};
  XSetClassHint(disp, ViewportWin, &hint);
  setNetWmIdentity(disp, ViewportWin);
  FullScreenAsked = globals.fullScreen && netWmSupports(disp, scrn, "_NET_WM_STATE_FULLSCREEN");
  if (FullScreenAsked) setFullScreenState(disp, ViewportWin);
  char wmProtocols[] = "WM_PROTOCOLS";
  char wmDeleteWindow[] = "WM_DELETE_WINDOW";
  char wmColormapWindows[] = "WM_COLORMAP_WINDOWS";
  char* names[3] = {wmProtocols, wmDeleteWindow, wmColormapWindows};
  Atom atoms[3] = {None, None, None};
  XInternAtoms(disp, names, 3, False, atoms);
  WmProtocols = atoms[0];
  WmDeleteWindow = atoms[1];
  WmColormapWindows = atoms[2];
  if (WmProtocols != None && WmDeleteWindow != None)
    XChangeProperty(disp, ViewportWin, WmProtocols, XA_ATOM, 32, PropModePrepend,
                    reinterpret_cast<unsigned char*>(&WmDeleteWindow), 1);
}

// The window's size hints; the largest size is that of what it shows (the
// image, or its view), none for a view zoomed or turned, which the user may
// give any window.
void setSizeHints(Display* disp, Window window, unsigned shownW, unsigned shownH, bool bounded,
                  int x, int y, unsigned w, unsigned h, bool userSize, bool imageWindow) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) memoryExhausted();
  bool full = globals.fullScreen || globals.fillScreen;
  hints->width = static_cast<int>(w);
  hints->height = static_cast<int>(h);
  if (full) {
    hints->min_width = hints->max_width = static_cast<int>(w);
    hints->min_height = hints->max_height = static_cast<int>(h);
  } else {
    hints->min_width = hints->min_height = 1;
    hints->max_width = static_cast<int>(shownW);
    hints->max_height = static_cast<int>(shownH);
  }
  if (imageWindow) {
    hints->min_width = hints->max_width;
    hints->min_height = hints->max_height;
  }
  hints->width_inc = hints->height_inc = 1;
  hints->flags = PMinSize | PResizeInc;
  if (bounded || full || imageWindow) hints->flags |= PMaxSize;
  hints->flags |= userSize || full ? USSize : PSize;
  if (full) {
    hints->x = hints->y = 0;
    hints->flags |= USPosition;
  } else if (x || y) {
    hints->x = x;
    hints->y = y;
    hints->flags |= USPosition;
  }
  XSetWMNormalHints(disp, window, hints);
  XFree(hints);
}

// Where the viewport goes and how large it is: -geometry, else the whole
// screen under -fullscreen and -fillscreen, else the image's size up to
// nine tenths of the screen.
struct ViewportGeometry {
  int x = 0, y = 0;
  unsigned w = 0, h = 0;
  bool userSize = false;  // the size came from -geometry
};

ViewportGeometry viewportGeometry(Display* disp, int scrn, unsigned iw, unsigned ih) {
  const unsigned screenW = static_cast<unsigned>(DisplayWidth(disp, scrn));
  const unsigned screenH = static_cast<unsigned>(DisplayHeight(disp, scrn));
  ViewportGeometry g;
  if (globals.geometry) {
    char defaults[64];
    std::snprintf(defaults, sizeof defaults, "%ux%u+0+0", iw, ih);
    int gw = 0, gh = 0;
    XGeometry(disp, scrn, globals.geometry, defaults, 0, 1, 1, 0, 0, &g.x, &g.y, &gw, &gh);
    g.w = static_cast<unsigned>(std::max(gw, 0));
    g.h = static_cast<unsigned>(std::max(gh, 0));
  }
  if (globals.fullScreen || globals.fillScreen) {
    g.w = screenW;
    g.h = screenH;
  } else {
    g.userSize = g.w || g.h;
    if (!g.w) g.w = iw > screenW * 0.9 ? static_cast<unsigned>(screenW * 0.9) : iw;
    if (!g.h) g.h = ih > screenH * 0.9 ? static_cast<unsigned>(screenH * 0.9) : ih;
  }
  return g;
}

// The visual the image is shown on: the default one under -fit, the class
// -visual names when the server has it, else the best for the image.
void chooseVisual(Display* disp, int scrn, const Image* image, Visual** visual, unsigned* depth) {
  if (globals.fit) {
    *visual = DefaultVisual(disp, scrn);
    *depth = static_cast<unsigned>(DefaultDepth(disp, scrn));
  } else if (globals.visualClass < 0) {
    bestVisual(disp, scrn, image, visual, depth);
    if (globals.verbose && *visual != DefaultVisual(disp, scrn))
      message(MsgKind::Info, "  Using %s visual\n", nameOfVisualClass((*visual)->c_class));
  } else {
    bestVisualOfClass(disp, scrn, image, globals.visualClass, visual, depth);
    if (!*visual) {
      bestVisual(disp, scrn, image, visual, depth);
      message(MsgKind::Problem, "Server does not support %s visual, using %s\n",
              nameOfVisualClass(globals.visualClass), nameOfVisualClass((*visual)->c_class));
    }
  }
}

// Whether the image gets a colormap of its own: a reused viewport gives
// every colour image one, so that the next image's colours never fight the
// previous one's. Under -fit the previous image window goes first, giving
// its colours back to the default colormap.
int privateColormapFor(Display* disp, const Image* image, const ImageOptions* options) {
  int privateCmap = globals.privateCmap;
  if (ViewportWin) {
    if (globals.fit) {
      if (ImageWindow) XDestroyWindow(disp, ImageWindow);
      ImageWindow = 0;
      ImageColormap = 0;
    } else if (image->type != IBITMAP && !options->grayFlag) {
      privateCmap = 1;
    }
  }
  return privateCmap;
}

// A new image window inside the viewport, of the X image's visual and
// colormap; the X image draws into it.
void makeImageWindow(Display* disp, XImageInfo* info, Visual* visual, const ViewportGeometry& g,
                     ViewSize size, int argc, char** argv) {
  XSetWindowAttributes attrs{};
  attrs.border_pixel = 0;
  attrs.bit_gravity = NorthWestGravity;
  attrs.save_under = False;
  attrs.colormap = info->cmap;
  ImageWindow = XCreateWindow(disp, ViewportWin, g.x, g.y, size.width, size.height, 0, info->depth,
                              InputOutput, visual,
                              CWBorderPixel | CWBitGravity | CWSaveUnder | CWColormap, &attrs);
  ImageColormap = info->cmap;
  XSetCommand(disp, ImageWindow, argv, argc);
  std::string instance = programInstance();
  char className[] = "zeb";
  XClassHint hint{instance.data(), className};
  XSetClassHint(disp, ImageWindow, &hint);
  info->drawable = ImageWindow;
}

// The image window's background: a pixmap holding the picture, or repaints
// on Expose. An image sent in strips asks the server for no copy of its own
// (unless -pixmap does): what comes into view is converted and sent as it is
// exposed. A view other than the image as it is (zoomed, turned, a frame of
// an animation) is always repainted on Expose. Returns the pixmap, or 0; the
// backing store the window keeps while it shows the image as it is goes
// into *backing.
Pixmap paintImageWindow(Display* disp, int scrn, XImageInfo* info, bool asItIs, int* backing) {
  const bool strips = sentInStrips(info);
  Pixmap pixmap = 0;
  if (asItIs &&
      ((!DoesBackingStore(ScreenOfDisplay(disp, scrn)) && !strips) || globals.usePixmap)) {
    pixmap = ximageToPixmap(disp, ImageWindow, info);
    if (!pixmap && globals.verbose)
      message(MsgKind::Info, "  Cannot create image in server, repaints will be ugly!\n");
  }
  // Without a pixmap the window keeps no background until it is mapped:
  // the server then has nothing to paint before the first exposure, which
  // draws the picture itself.
  XSetWindowAttributes attrs{};
  unsigned long mask;
  // Exposures are asked for with a pixmap too: a view of the image is
  // drawn on them.
  if (pixmap) {
    attrs.background_pixmap = pixmap;
    attrs.backing_store = NotUseful;
    attrs.event_mask = ExposureMask;
    mask = CWBackPixmap | CWBackingStore | CWEventMask;
  } else {
    attrs.background_pixmap = None;
    attrs.backing_store = strips || !asItIs ? NotUseful : WhenMapped;
    attrs.event_mask = ExposureMask;
    mask = CWBackPixmap | CWBackingStore | CWEventMask;
  }
  *backing = pixmap || strips ? NotUseful : WhenMapped;
  XChangeWindowAttributes(disp, ImageWindow, mask, &attrs);
  return pixmap;
}

// The window's title: the image's, and the zoom of the file's pixels when
// it is not 100 %.
std::string windowTitle(const Image* image, double fileZoom) {
  std::string title = image->title ? image->title : "Unnamed";
  if (std::abs(fileZoom - 1.0) > 1e-9) title += " (" + zoomText(fileZoom) + "% zoom)";
  return title;
}

// The names and hints the window manager reads.
void describeWindows(Display* disp, const Image* image, const std::string& title,
                     const ViewportGeometry& g, ViewSize shown, bool asItIs) {
  // The title may hold any bytes of a file name.
  setNetWmNames(disp, ViewportWin, title, iconName(image->title));

  setSizeHints(disp, ViewportWin, shown.width, shown.height, asItIs, g.x, g.y, g.w, g.h, g.userSize,
               false);
  setSizeHints(disp, ImageWindow, shown.width, shown.height, asItIs, g.x, g.y, g.w, g.h, g.userSize,
               true);
  if (XWMHints* wm = XAllocWMHints()) {
    wm->input = True;
    wm->flags = InputHint;
    XSetWMHints(disp, ViewportWin, wm);
    XFree(wm);
  }
}

// What the event loop works on while one image is shown.
struct Showing {
  Display* disp;
  XImageInfo* info;
  const Image* image;
  unsigned iw, ih;  // the image as converted
  unsigned w, h;    // the viewport
  int xoff = -1, yoff = -1;
  Cursor cursor = 0;
  View view{};
  unsigned vw = 0, vh = 0;  // the view
  bool fitted = false;      // the zoom follows the window's size
  double fileScale = 1.0;   // the image is the file's picture this many times smaller
  Pixmap pixmap = 0;        // the image as it is, in the server
  int backing = NotUseful;  // the image window's backing store while it shows the image as it is
  std::string title{};
  Player player{};
  bool framed = false;  // a frame after the first has been shown
  ShowRequest* request = nullptr;

  bool asItIs() const { return view.identity() && !player.shown(); }
};

// The image window shows the view as it now stands: its size, its place,
// its background and backing store, its cursor and the title; what it
// shows is drawn again on the exposures this asks for, which arrive
// together.
void showView(Showing& show) {
  Display* disp = show.disp;
  setXImageView(show.info, show.view);
  ViewSize size = viewSize(show.iw, show.ih, show.view);
  show.vw = size.width;
  show.vh = size.height;
  XSetWindowAttributes attrs{};
  const bool asItIs = show.asItIs();
  attrs.background_pixmap = asItIs && show.pixmap ? show.pixmap : None;
  // No backing store for a view: a large one would cost the server its
  // whole size.
  attrs.backing_store = asItIs ? show.backing : NotUseful;
  XChangeWindowAttributes(disp, ImageWindow, CWBackPixmap | CWBackingStore, &attrs);
  XResizeWindow(disp, ImageWindow, show.vw, show.vh);
  placeImage(disp, show.vw, show.vh, show.w, show.h, &show.xoff, &show.yoff);
  XClearArea(disp, ImageWindow, 0, 0, 0, 0, True);
  setCursor(disp, ViewportWin, show.vw, show.vh, show.w, show.h, &show.cursor);
  std::string title = windowTitle(show.image, show.view.zoom / show.fileScale);
  if (title != show.title) {
    show.title = title;
    setNetWmNames(disp, ViewportWin, title, iconName(show.image->title));
  }
  XSync(disp, False);
}

// Gives the view a new zoom and turns, the view point `keep` put under
// window position (px, py). Returns false when the zoom is not allowed.
bool changeView(Showing& show, View to, ViewPoint keep, int px, int py) {
  if (to.zoom != show.view.zoom && !zoomAllowed(show.iw, show.ih, show.view, to)) return false;
  ViewSize size = viewSize(show.iw, show.ih, to);
  show.view = to;
  show.xoff = offsetFor(keep.u, size.width, px);
  show.yoff = offsetFor(keep.v, size.height, py);
  showView(show);
  return true;
}

// A zoom about window position (px, py); false when the picture was decoded
// small and the zoom needs its full size, which the caller then asks for.
bool zoomAbout(Showing& show, double zoom, int px, int py) {
  ViewPoint keep = viewPointAt(px, py, show.xoff, show.yoff, show.vw, show.vh);
  if (zoom > 1.0 + 1e-9 && show.fileScale > 1.0 && show.request) {
    // The view point at the window's centre, as the full-size view will
    // have it.
    ViewPoint centre = keep;
    centre.u += (static_cast<int>(show.w / 2) - px) / (show.vw * zoom / show.view.zoom);
    centre.v += (static_cast<int>(show.h / 2) - py) / (show.vh * zoom / show.view.zoom);
    PendingView = HandedView{zoom / show.fileScale, show.view.turns, centre, false};
    show.request->wantFullSize = true;
    return false;
  }
  show.fitted = false;
  View to = show.view;
  to.zoom = zoom;
  changeView(show, to, keep, px, py);
  return true;
}

// Fits the view into the window, centred.
// Fits the view into the window, centred; false when the picture was
// decoded small and the window now needs more of it, which the caller then
// asks for (the full size, fitted).
bool fitView(Showing& show) {
  View to = show.view;
  to.zoom = fitZoom(show.iw, show.ih, to.turns, show.w, show.h);
  if (to.zoom > 1.0 + 1e-9 && show.fileScale > 1.0 && show.request) {
    PendingView = HandedView{to.zoom / show.fileScale, to.turns, ViewPoint{}, true};
    show.request->wantFullSize = true;
    return false;
  }
  show.fitted = true;
  changeView(show, to, ViewPoint{}, static_cast<int>(show.w / 2), static_cast<int>(show.h / 2));
  return true;
}

// Turns the view about the window's centre (a fitted view is fitted
// again); false as fitView says.
bool turnView(Showing& show, unsigned quarters) {
  if (show.fitted) {
    show.view.turns = (show.view.turns + quarters) % 4;
    return fitView(show);
  }
  int cx = static_cast<int>(show.w / 2), cy = static_cast<int>(show.h / 2);
  ViewPoint keep = turned(viewPointAt(cx, cy, show.xoff, show.yoff, show.vw, show.vh), quarters);
  View to = show.view;
  to.turns = (to.turns + quarters) % 4;
  changeView(show, to, keep, cx, cy);
  return true;
}

void pan(Showing& show, int dx, int dy) {
  if (show.vw <= show.w) dx = 0;
  if (show.vh <= show.h) dy = 0;
  if (!dx && !dy) return;
  show.xoff += dx;
  show.yoff += dy;
  placeImage(show.disp, show.vw, show.vh, show.w, show.h, &show.xoff, &show.yoff);
}

// Shows a frame of the animation, and asks for it to be drawn.
void showFrame(Showing& show, const Image* frame) {
  setXImageFrame(show.info, frame);
  if (!show.framed) {
    // From now on the image window shows frames: drawn on exposure.
    show.framed = true;
    showView(show);
  } else {
    XClearArea(show.disp, ImageWindow, 0, 0, 0, 0, True);
  }
}

// Acts on a key that the window handles; returns the command that ends the
// showing (".", for the picture at full size), or 0.
char viewKey(Showing& show, const KeyRow& row) {
  const int cx = static_cast<int>(show.w / 2), cy = static_cast<int>(show.h / 2);
  switch (row.action) {
    case KeyAction::ZoomIn:
      if (!zoomAbout(show, zoomStepIn(show.view.zoom / show.fileScale) * show.fileScale, cx, cy))
        return '.';
      break;
    case KeyAction::ZoomOut:
      zoomAbout(show, zoomStepOut(show.view.zoom / show.fileScale) * show.fileScale, cx, cy);
      break;
    case KeyAction::ActualSize:
      FitNewImages = 0;
      if (!zoomAbout(show, show.fileScale, cx, cy)) return '.';
      break;
    case KeyAction::Fit:
      FitNewImages = 1;
      if (!fitView(show)) return '.';
      break;
    case KeyAction::PanLeft: pan(show, static_cast<int>(panStep(show.w)), 0); break;
    case KeyAction::PanRight: pan(show, -static_cast<int>(panStep(show.w)), 0); break;
    case KeyAction::PanUp: pan(show, 0, static_cast<int>(panStep(show.h))); break;
    case KeyAction::PanDown: pan(show, 0, -static_cast<int>(panStep(show.h))); break;
    case KeyAction::Turn:
      if (!turnView(show, static_cast<unsigned>(row.value))) return '.';
      break;
    case KeyAction::FullScreen:
      if (netWmSupports(show.disp, show.info->scrn, "_NET_WM_STATE_FULLSCREEN"))
        toggleFullScreen(show.disp, show.info->scrn, ViewportWin);
      break;
    case KeyAction::Pause: show.player.toggle(Player::Clock::now()); break;
    case KeyAction::StepFrame:
      if (const Image* frame = show.player.step(row.value > 0)) showFrame(show, frame);
      break;
    default: break;
  }
  return 0;
}

// The key a key press names, or null.
const KeyRow* pressedKey(XKeyEvent* key, char* typed) {
  char text[128];
  KeySym keysym;
  int n = XLookupString(key, text, sizeof text, &keysym, nullptr);
  if (n == 1) {
    char c = text[0];
    if (std::isupper(static_cast<unsigned char>(c)))
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    *typed = c;
    // Only the keys of the table do anything (a NUL, from Ctrl-Space or
    // Ctrl-@, is none).
    return keyRow(c);
  }
  if (n != 0) return nullptr;
  *typed = 0;
  switch (keysym) {
    case XK_Left:
    case XK_KP_Left: return keyRow(NamedKey::Left);
    case XK_Right:
    case XK_KP_Right: return keyRow(NamedKey::Right);
    case XK_Up:
    case XK_KP_Up: return keyRow(NamedKey::Up);
    case XK_Down:
    case XK_KP_Down: return keyRow(NamedKey::Down);
    default: return nullptr;
  }
}

// Draws the exposed parts of the image window: this exposure and all that
// are queued behind it, each part once (an exposure inside another is
// dropped).
void drawExposed(Showing& show, const XExposeEvent& first) {
  if (show.asItIs() && show.pixmap) return;  // the server paints the background
  std::vector<XRectangle> parts;
  auto add = [&](const XExposeEvent& e) {
    parts.push_back({static_cast<short>(e.x), static_cast<short>(e.y),
                     static_cast<unsigned short>(e.width), static_cast<unsigned short>(e.height)});
  };
  add(first);
  XEvent more;
  while (XCheckTypedWindowEvent(show.disp, ImageWindow, Expose, &more)) add(more.xexpose);
  auto inside = [](const XRectangle& a, const XRectangle& b) {
    return a.x >= b.x && a.y >= b.y && a.x + a.width <= b.x + b.width &&
           a.y + a.height <= b.y + b.height;
  };
  for (size_t i = 0; i < parts.size(); i++) {
    bool covered = false;
    for (size_t j = 0; j < parts.size() && !covered; j++)
      covered = j != i && inside(parts[i], parts[j]) && (!inside(parts[j], parts[i]) || j < i);
    if (!covered)
      blitImage(show.info, show.vw, show.vh, parts[i].x, parts[i].y, parts[i].width,
                parts[i].height);
  }
}

// Handles events until one ends the showing; returns the command, as
// imageInWindow does.
char waitForCommand(Showing& show, int delay) {
  Display* disp = show.disp;
  unsigned& w = show.w;
  unsigned& h = show.h;
  int lastX = -1, lastY = -1;
  for (;;) {
    XEvent event;
    Wake wake;
    std::optional<Clock::time_point> due;
    if (show.player.playing()) due = show.player.due();
    if (delay == 0) {
      wake = XPending(disp) > 0 ? Wake::Event : Wake::Delay;
      if (wake == Wake::Event) XNextEvent(disp, &event);
    } else if (delay > 0 || due) {
      wake = getNextEventWithTimeout(disp, &event, delay > 0, due);
    } else {
      XNextEvent(disp, &event);
      wake = Wake::Event;
    }
    if (wake == Wake::Frame) {
      if (const Image* frame = show.player.playOn(Clock::now())) showFrame(show, frame);
      continue;
    }
    if (wake == Wake::Delay) {
      setWatch(disp, ImageWindow, &show.cursor);
      XFlush(disp);
      return 'n';
    }
    switch (event.type) {
      case KeyPress: {
        char c = 0;
        const KeyRow* row = pressedKey(&event.xkey, &c);
        if (!row) break;
        if (!endsShowing(row->action)) {
          if (char command = viewKey(show, *row)) {
            setWatch(disp, ViewportWin, &show.cursor);
            XFlush(disp);
            return command;
          }
          break;
        }
        // All but quitting load an image.
        if (row->action != KeyAction::Quit) {
          setWatch(disp, ViewportWin, &show.cursor);
          XFlush(disp);
        }
        return c;
      }
      case ButtonPress:
        if (event.xbutton.button == Button1) {
          lastX = event.xbutton.x;
          lastY = event.xbutton.y;
        } else if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
          // The wheel zooms about the pointer.
          double fileZoom = show.view.zoom / show.fileScale;
          double zoom =
              event.xbutton.button == Button4 ? zoomStepIn(fileZoom) : zoomStepOut(fileZoom);
          if (!zoomAbout(show, zoom * show.fileScale, event.xbutton.x, event.xbutton.y)) {
            setWatch(disp, ViewportWin, &show.cursor);
            XFlush(disp);
            return '.';
          }
        }
        break;
      case MotionNotify:
        if (show.vw > w || show.vh > h) {
          // Only the newest position of a run of motion matters.
          while (XCheckTypedWindowEvent(disp, event.xmotion.window, MotionNotify, &event)) {
          }
          show.xoff += event.xmotion.x - lastX;
          show.yoff += event.xmotion.y - lastY;
          lastX = event.xmotion.x;
          lastY = event.xmotion.y;
          placeImage(disp, show.vw, show.vh, w, h, &show.xoff, &show.yoff);
        }
        break;
      case ConfigureNotify:
        if (event.xconfigure.window == ViewportWin) {
          bool resized = w != static_cast<unsigned>(event.xconfigure.width) ||
                         h != static_cast<unsigned>(event.xconfigure.height);
          w = OldWidth = static_cast<unsigned>(event.xconfigure.width);
          h = OldHeight = static_cast<unsigned>(event.xconfigure.height);
          if (resized && show.fitted) {
            if (!fitView(show)) {
              setWatch(disp, ViewportWin, &show.cursor);
              XFlush(disp);
              return '.';
            }
          } else {
            placeImage(disp, show.vw, show.vh, w, h, &show.xoff, &show.yoff);
            setCursor(disp, ViewportWin, show.vw, show.vh, w, h, &show.cursor);
          }
        }
        break;
      case Expose:
        if (event.xexpose.window == ImageWindow) drawExposed(show, event.xexpose);
        break;
      case EnterNotify:
        if (globals.install) XInstallColormap(disp, show.info->cmap);
        break;
      case LeaveNotify:
        if (globals.install) XUninstallColormap(disp, show.info->cmap);
        break;
      case DestroyNotify:
        if (event.xdestroywindow.window == ViewportWin) {
          // The window is gone; nothing of it is left to destroy.
          ViewportWin = 0;
          ImageWindow = 0;
          return 0;
        }
        break;
      case ClientMessage:
        if (event.xclient.window == ViewportWin && event.xclient.format == 32 &&
            static_cast<Atom>(event.xclient.data.l[0]) == WmDeleteWindow)
          return 'q';
        break;
      default: break;
    }
  }
}

}  // namespace

std::string iconName(const char* title) {
  if (!title) return "Unnamed";
  std::string name(title, strnlen(title, IconNameLimit));
  if (size_t slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  return name.substr(0, name.find('.'));
}

// Uses the same picker as the visual choice, but needs no server.
unsigned pickDepth(std::span<const unsigned> depths, unsigned imageDepth) {
  DepthPicker picker{imageDepth};
  for (unsigned d : depths) picker.offer(d);
  return picker.best;
}

// For a window of 400, a size of 300 gives 50 whatever the offset. A size of 1000 with offset -700
// would end at 300 and leave a gap, so it becomes -600; an offset of 50 becomes 0. The sums are
// done in 64 bits so that they cannot wrap.
int placeOffset(unsigned size, unsigned window, int offset) {
  if (size < window) return static_cast<int>((window - size) / 2);
  int64_t o = offset;
  if (o < 0 && size + o < window) o = static_cast<int64_t>(window) - size;
  if (o > 0) o = 0;
  return static_cast<int>(o);
}

bool fitsNewImages() { return FitNewImages < 0 ? globals.shrink != 0 : FitNewImages != 0; }

WindowBox fitBox(DisplayInfo* dinfo) {
  // The window a picture larger than any screen gets; a -geometry without a
  // size leaves it nine tenths of the screen.
  ViewportGeometry g = viewportGeometry(dinfo->disp, dinfo->scrn, MaxViewSide, MaxViewSide);
  if (g.w >= MaxViewSide) g.w = static_cast<unsigned>(dinfo->width * 0.9);
  if (g.h >= MaxViewSide) g.h = static_cast<unsigned>(dinfo->height * 0.9);
  return {g.w, g.h};
}

char imageInWindow(DisplayInfo* dinfo, Image* image, ImageOptions* options, int argc, char** argv,
                   ShowRequest* request) {
  announce("imageInWindow");
  Display* disp = dinfo->disp;
  int scrn = dinfo->scrn;
  if (FitNewImages < 0) FitNewImages = globals.shrink ? 1 : 0;

  // The view the image opens with: the one handed over to the full-size
  // picture, else fitted into the window when it is larger and fitting is
  // on, else the image as it is.
  View view;
  bool fitted = false;
  const double fileScale = request && request->decodedScale > 1 ? request->decodedScale : 1.0;
  std::optional<HandedView> handed;
  if (request && request->restoreView) handed = PendingView;
  PendingView.reset();
  WindowBox box = fitBox(dinfo);
  if (handed) {
    view.turns = handed->turns;
    view.zoom = handed->fileZoom * fileScale;
    View from;
    if (!zoomAllowed(image->width, image->height, from, view)) view.zoom = 1.0;
  } else if ((fitsNewImages() || fileScale > 1) &&
             (image->width > box.width || image->height > box.height)) {
    view.zoom = fitZoom(image->width, image->height, 0, box.width, box.height);
    fitted = true;
  }
  if (request) request->wantFullSize = false;
  const bool animated = request && request->animation.frames;
  ViewSize shown = viewSize(image->width, image->height, view);

  ViewportGeometry g = viewportGeometry(disp, scrn, shown.width, shown.height);
  Visual* visual = nullptr;
  unsigned depth = 0;
  chooseVisual(disp, scrn, image, &visual, &depth);
  int privateCmap = privateColormapFor(disp, image, options);

  // A view other than the image as it is converts only what it shows.
  XImageInfo* info = imageToXImage(disp, scrn, visual, depth, image, privateCmap, globals.fit,
                                   options, true, !view.identity() || animated);
  if (!info) {
    message(MsgKind::Problem, "Cannot convert Image to XImage\n");
    throw RunFailure{1};
  }

  Showing show{disp, info, image, image->width, image->height, g.w, g.h};
  show.view = view;
  show.vw = shown.width;
  show.vh = shown.height;
  show.fitted = fitted || (handed && handed->fitted);
  show.fileScale = fileScale;
  show.request = request;
  setXImageView(info, view);
  Window oldWindow = 0;
  Colormap oldColormap = 0;
  const bool reused = ViewportWin != 0;
  if (!reused) {
    makeViewport(disp, scrn, g.x, g.y, g.w, g.h, argc, argv, &show.cursor);
  } else {
    oldWindow = ImageWindow;
    oldColormap = ImageColormap;
  }
  makeImageWindow(disp, info, visual, g, shown, argc, argv);
  Pixmap pixmap = paintImageWindow(disp, scrn, info, show.asItIs() && !animated, &show.backing);
  show.pixmap = pixmap;
  show.title = windowTitle(image, view.zoom / fileScale);
  describeWindows(disp, image, show.title, g, shown, view.identity());

  // Show the new image window, then let the previous one go.
  setViewportColormap(disp, scrn, visual);
  XMapWindow(disp, ImageWindow);
  XMapWindow(disp, ViewportWin);
  if (!pixmap) XSetWindowBackground(disp, ImageWindow, WhitePixel(disp, scrn));
  if (!reused && FullScreenAsked) requestFullScreen(disp, scrn, ViewportWin);
  if (oldWindow) {
    if (oldColormap && oldColormap != DefaultColormap(disp, scrn)) XFreeColormap(disp, oldColormap);
    XDestroyWindow(disp, oldWindow);
  }

  if (handed) {
    show.xoff = offsetFor(handed->centre.u, show.vw, static_cast<int>(g.w / 2));
    show.yoff = offsetFor(handed->centre.v, show.vh, static_cast<int>(g.h / 2));
  }
  placeImage(disp, show.vw, show.vh, g.w, g.h, &show.xoff, &show.yoff);
  if (reused) {
    if (g.w != OldWidth || g.h != OldHeight) XResizeWindow(disp, ViewportWin, g.w, g.h);
    XResizeWindow(disp, ImageWindow, show.vw, show.vh);
    XClearArea(disp, ImageWindow, 0, 0, 0, 0, pixmap ? False : True);
  }
  OldWidth = g.w;
  OldHeight = g.h;
  setCursor(disp, ViewportWin, show.vw, show.vh, g.w, g.h, &show.cursor);
  if (animated)
    show.player.start(request->animation.frames, request->animation.prepare, show.iw, show.ih,
                      Clock::now());

  const int delay = options->delay;
  if (delay > 0) startAlarm(delay);
  // What was said about this image reaches a pipe before the wait begins.
  std::fflush(messageStream(MsgKind::Info));

  char command = waitForCommand(show, delay);
  if (delay > 0) alarm(0);
  // The frame goes only after the record that draws from it.
  cleanUpImage(disp, scrn, show.cursor, pixmap, image, info);
  return command;
}

// Destroys the child before its parent, as the parent's destruction would already take the child
// along. With the ids zeroed a second call does nothing, and a later imageInWindow starts with a
// fresh viewport.
void cleanUpWindow(DisplayInfo* dinfo) {
  Display* disp = dinfo->disp;
  if (ImageWindow) XDestroyWindow(disp, ImageWindow);
  if (ViewportWin) XDestroyWindow(disp, ViewportWin);
  ImageWindow = 0;
  ViewportWin = 0;
  ImageColormap = 0;
  OldWidth = OldHeight = ~0u;
}
