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
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/connection.h"
#include "display/keys.h"
#include "display/netwm.h"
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

constexpr size_t IconNameLimit = 5119;

// Classes to try, best first, by image kind.
constexpr int BitmapClasses[] = {PseudoColor, StaticColor, GrayScale,
                                 StaticGray,  DirectColor, TrueColor};
constexpr int MappedClasses[] = {PseudoColor, DirectColor, TrueColor,
                                 StaticColor, GrayScale,   StaticGray};
constexpr int TrueFallbackClasses[] = {StaticColor, GrayScale, StaticGray};

// Candidate depths, one at a time: the first is taken, a later one replaces
// it when it comes closer to the smallest depth that holds the image.
struct DepthPicker {
  unsigned imageDepth;
  unsigned best = 0;
  bool any = false;
  void offer(unsigned d) {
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
  Visual* visual = n > 0 ? list[0].visual : nullptr;
  if (list) XFree(list);
  return visual;
}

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

void bestVisual(Display* disp, int scrn, const Image* image, Visual** visual, unsigned* depth) {
  Screen* screen = ScreenOfDisplay(disp, scrn);
  DepthPicker picker{image->depth};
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

void placeImage(Display* disp, unsigned iw, unsigned ih, unsigned ww, unsigned wh, int* x, int* y) {
  *x = placeOffset(iw, ww, *x);
  *y = placeOffset(ih, wh, *y);
  XMoveWindow(disp, ImageWindow, *x, *y);
}

void blitImage(XImageInfo* info, unsigned iw, unsigned ih, int x, int y, unsigned w, unsigned h) {
  Display* disp = info->disp;
  Window window = ImageWindow;
  w = std::min(w, iw);
  h = std::min(h, ih);
  if (x < 0) {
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

void setViewportColormap(Display* disp, int scrn, Visual* visual) {
  if (visual == DefaultVisual(disp, scrn)) {
    XSetWindowColormap(disp, ViewportWin, ImageColormap);
    XDeleteProperty(disp, ViewportWin, WmColormapWindows);
  } else {
    Window windows[2] = {ImageWindow, ViewportWin};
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

// The next event, or 0 once the advance alarm has gone off. SIGALRM is held
// back while the flag and the queue are looked at and let through only
// inside the wait, so an alarm cannot slip in between the two and leave the
// wait blocked for good.
int getNextEventWithTimeout(Display* disp, XEvent* event) {
  XFlush(disp);
  sigset_t alarmOnly, previous;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  sigprocmask(SIG_BLOCK, &alarmOnly, &previous);
  int result = 0;
  int fd = ConnectionNumber(disp);
  while (!AlarmWentOff) {
    if (XPending(disp)) {
      XNextEvent(disp, event);
      result = 1;
      break;
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(fd, &readable);
    sigset_t waitMask = previous;
    sigdelset(&waitMask, SIGALRM);
    if (pselect(fd + 1, &readable, nullptr, nullptr, nullptr, &waitMask) < 0 && errno != EINTR)
      messageErrno("select");
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

void startAlarm(int seconds) {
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

void setSizeHints(Display* disp, Window window, const Image* image, int x, int y, unsigned w,
                  unsigned h, bool userSize, bool imageWindow) {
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
    hints->max_width = static_cast<int>(image->width);
    hints->max_height = static_cast<int>(image->height);
  }
  if (imageWindow) {
    hints->min_width = hints->max_width;
    hints->min_height = hints->max_height;
  }
  hints->width_inc = hints->height_inc = 1;
  hints->flags = PMinSize | PMaxSize | PResizeInc;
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

ViewportGeometry viewportGeometry(Display* disp, int scrn, const Image* image) {
  const unsigned iw = image->width, ih = image->height;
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
                     const Image* image, int argc, char** argv) {
  XSetWindowAttributes attrs{};
  attrs.border_pixel = 0;
  attrs.bit_gravity = NorthWestGravity;
  attrs.save_under = False;
  attrs.colormap = info->cmap;
  ImageWindow = XCreateWindow(disp, ViewportWin, g.x, g.y, image->width, image->height, 0,
                              info->depth, InputOutput, visual,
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
// exposed. Returns the pixmap, or 0.
Pixmap paintImageWindow(Display* disp, int scrn, XImageInfo* info) {
  const bool strips = sentInStrips(info);
  Pixmap pixmap = 0;
  if ((!DoesBackingStore(ScreenOfDisplay(disp, scrn)) && !strips) || globals.usePixmap) {
    pixmap = ximageToPixmap(disp, ImageWindow, info);
    if (!pixmap && globals.verbose)
      message(MsgKind::Info, "  Cannot create image in server, repaints will be ugly!\n");
  }
  // Without a pixmap the window keeps no background until it is mapped:
  // the server then has nothing to paint before the first exposure, which
  // draws the picture itself.
  XSetWindowAttributes attrs{};
  unsigned long mask;
  if (pixmap) {
    attrs.background_pixmap = pixmap;
    attrs.backing_store = NotUseful;
    attrs.event_mask = 0;
    mask = CWBackPixmap | CWBackingStore | CWEventMask;
  } else {
    attrs.background_pixmap = None;
    attrs.backing_store = strips ? NotUseful : WhenMapped;
    attrs.event_mask = ExposureMask;
    mask = CWBackPixmap | CWBackingStore | CWEventMask;
  }
  XChangeWindowAttributes(disp, ImageWindow, mask, &attrs);
  return pixmap;
}

// The names and hints the window manager reads.
void describeWindows(Display* disp, const Image* image, const ViewportGeometry& g) {
  // The title may hold any bytes of a file name.
  setNetWmNames(disp, ViewportWin, image->title ? image->title : "Unnamed", iconName(image->title));

  setSizeHints(disp, ViewportWin, image, g.x, g.y, g.w, g.h, g.userSize, false);
  setSizeHints(disp, ImageWindow, image, g.x, g.y, g.w, g.h, g.userSize, true);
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
  unsigned iw, ih;  // the image
  unsigned w, h;    // the viewport
  int xoff = -1, yoff = -1;
  Cursor cursor = 0;
};

// Handles events until one ends the showing; returns the command, as
// imageInWindow does.
char waitForCommand(Showing& show, int delay) {
  Display* disp = show.disp;
  const unsigned iw = show.iw, ih = show.ih;
  unsigned& w = show.w;
  unsigned& h = show.h;
  int lastX = -1, lastY = -1;
  for (;;) {
    XEvent event;
    bool got;
    if (delay > 0) {
      got = getNextEventWithTimeout(disp, &event) != 0;
    } else if (delay == 0) {
      got = XPending(disp) > 0;
      if (got) XNextEvent(disp, &event);
    } else {
      XNextEvent(disp, &event);
      got = true;
    }
    if (!got) {
      setWatch(disp, ImageWindow, &show.cursor);
      XFlush(disp);
      return 'n';
    }
    switch (event.type) {
      case KeyPress: {
        char text[128];
        KeySym keysym;
        int n = XLookupString(&event.xkey, text, sizeof text, &keysym, nullptr);
        if (n != 1) break;
        char c = text[0];
        if (std::isupper(static_cast<unsigned char>(c)))
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Only the keys of the table end the showing (a NUL, from
        // Ctrl-Space or Ctrl-@, is none); all but quitting load an image.
        const KeyRow* row = keyRow(c);
        if (!row) break;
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
        }
        break;
      case MotionNotify:
        if (iw > w || ih > h) {
          // Only the newest position of a run of motion matters.
          while (XCheckTypedWindowEvent(disp, event.xmotion.window, MotionNotify, &event)) {
          }
          show.xoff += event.xmotion.x - lastX;
          show.yoff += event.xmotion.y - lastY;
          lastX = event.xmotion.x;
          lastY = event.xmotion.y;
          placeImage(disp, iw, ih, w, h, &show.xoff, &show.yoff);
        }
        break;
      case ConfigureNotify:
        if (event.xconfigure.window == ViewportWin) {
          w = OldWidth = static_cast<unsigned>(event.xconfigure.width);
          h = OldHeight = static_cast<unsigned>(event.xconfigure.height);
          placeImage(disp, iw, ih, w, h, &show.xoff, &show.yoff);
          setCursor(disp, ViewportWin, iw, ih, w, h, &show.cursor);
        }
        break;
      case Expose:
        if (event.xexpose.window == ImageWindow)
          blitImage(show.info, iw, ih, event.xexpose.x, event.xexpose.y,
                    static_cast<unsigned>(event.xexpose.width),
                    static_cast<unsigned>(event.xexpose.height));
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

unsigned pickDepth(std::span<const unsigned> depths, unsigned imageDepth) {
  DepthPicker picker{imageDepth};
  for (unsigned d : depths) picker.offer(d);
  return picker.best;
}

int placeOffset(unsigned size, unsigned window, int offset) {
  if (size < window) return static_cast<int>((window - size) / 2);
  int64_t o = offset;
  if (o < 0 && size + o < window) o = static_cast<int64_t>(window) - size;
  if (o > 0) o = 0;
  return static_cast<int>(o);
}

char imageInWindow(DisplayInfo* dinfo, Image* image, ImageOptions* options, int argc, char** argv) {
  announce("imageInWindow");
  Display* disp = dinfo->disp;
  int scrn = dinfo->scrn;
  ViewportGeometry g = viewportGeometry(disp, scrn, image);
  Visual* visual = nullptr;
  unsigned depth = 0;
  chooseVisual(disp, scrn, image, &visual, &depth);
  int privateCmap = privateColormapFor(disp, image, options);

  XImageInfo* info =
      imageToXImage(disp, scrn, visual, depth, image, privateCmap, globals.fit, options, true);
  if (!info) {
    message(MsgKind::Problem, "Cannot convert Image to XImage\n");
    throw RunFailure{1};
  }

  Showing show{disp, info, image->width, image->height, g.w, g.h};
  Window oldWindow = 0;
  Colormap oldColormap = 0;
  const bool reused = ViewportWin != 0;
  if (!reused) {
    makeViewport(disp, scrn, g.x, g.y, g.w, g.h, argc, argv, &show.cursor);
  } else {
    oldWindow = ImageWindow;
    oldColormap = ImageColormap;
  }
  makeImageWindow(disp, info, visual, g, image, argc, argv);
  Pixmap pixmap = paintImageWindow(disp, scrn, info);
  describeWindows(disp, image, g);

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

  placeImage(disp, show.iw, show.ih, g.w, g.h, &show.xoff, &show.yoff);
  if (reused) {
    if (g.w != OldWidth || g.h != OldHeight) XResizeWindow(disp, ViewportWin, g.w, g.h);
    XResizeWindow(disp, ImageWindow, show.iw, show.ih);
    XClearArea(disp, ImageWindow, 0, 0, 0, 0, pixmap ? False : True);
  }
  OldWidth = g.w;
  OldHeight = g.h;
  setCursor(disp, ViewportWin, show.iw, show.ih, g.w, g.h, &show.cursor);

  const int delay = options->delay;
  if (delay > 0) startAlarm(delay);
  // What was said about this image reaches a pipe before the wait begins.
  std::fflush(messageStream(MsgKind::Info));

  char command = waitForCommand(show, delay);
  if (delay > 0) alarm(0);
  cleanUpImage(disp, scrn, show.cursor, pixmap, image, info);
  return command;
}

void cleanUpWindow(DisplayInfo* dinfo) {
  Display* disp = dinfo->disp;
  if (ImageWindow) XDestroyWindow(disp, ImageWindow);
  if (ViewportWin) XDestroyWindow(disp, ViewportWin);
  ImageWindow = 0;
  ViewportWin = 0;
  ImageColormap = 0;
  OldWidth = OldHeight = ~0u;
}
