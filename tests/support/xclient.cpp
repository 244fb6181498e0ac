/*
 * Drives and observes an X viewer from outside, over a connection of its own. Waiting is polling:
 * waitForTitle calls waitForViewer, which walks the root's children, and both run inside
 * waitUntil. Input methods end in XSync, so the server has processed the fake events on return,
 * though the viewer may not have reacted yet; a test still has to wait for the effect. Xlib's
 * error handler is process-wide state, replaced while a client lives and swapped again briefly by
 * drawableExists.
 */
#include "support/xclient.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace {

using Clock = std::chrono::steady_clock;

// A global because an Xlib error handler receives no caller data; drawableExists resets it before
// each probe.
int TrappedErrors = 0;

int countError(Display*, XErrorEvent*) {
  TrappedErrors++;
  return 0;
}

// Xlib's default handler ends the process on a protocol error, so a request on a window that has
// just vanished would end the test run. With this one the call merely reports failure.
int ignoreError(Display*, XErrorEvent*) { return 0; }

}  // namespace

XClient::XClient(const std::string& display) {
  disp_ = XOpenDisplay(display.c_str());
  if (!disp_) throw std::runtime_error("cannot connect to " + display);
  previousHandler_ = XSetErrorHandler(ignoreError);
  int event, error, major, minor;
  // A throwing constructor never reaches the destructor, so this branch closes the display and
  // puts the handler back itself.
  if (!XTestQueryExtension(disp_, &event, &error, &major, &minor)) {
    XCloseDisplay(disp_);
    XSetErrorHandler(previousHandler_);
    throw std::runtime_error("the server has no XTest extension");
  }
}

XClient::~XClient() {
  // Closing comes before restoring the handler, because XCloseDisplay syncs and may still deliver
  // errors from earlier requests.
  if (disp_) XCloseDisplay(disp_);
  XSetErrorHandler(previousHandler_);
}

bool XClient::waitUntil(const std::function<bool()>& pred, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Testing before looking at the clock means a timeout of 0 still evaluates pred exactly once,
    // which waitForTitle relies on.
    if (pred()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

namespace {

bool isViewable(Display* disp, Window window) {
  XWindowAttributes attrs;
  // The test for 0 lets callers pass imageWindow's result unchecked. IsViewable also requires
  // every ancestor to be mapped.
  return window && XGetWindowAttributes(disp, window, &attrs) && attrs.map_state == IsViewable;
}

bool isViewer(Display* disp, Window window) {
  XClassHint hint{nullptr, nullptr};
  if (!XGetClassHint(disp, window, &hint)) return false;
  bool ours = hint.res_class && std::strcmp(hint.res_class, "zeb") == 0;
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return ours;
}

}  // namespace

Window XClient::imageWindow(Window viewport) {
  Window rootReturn, parent, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  // XQueryTree lists children from bottom to top, so the last entry is the topmost child.
  if (XQueryTree(disp_, viewport, &rootReturn, &parent, &children, &count) && count > 0)
    found = children[count - 1];
  if (children) XFree(children);
  return found;
}

std::string XClient::name(Window window) {
  char* text = nullptr;
  std::string result;
  if (XFetchName(disp_, window, &text) && text) result = text;
  if (text) XFree(text);
  return result;
}

Window XClient::waitForViewer(int timeoutMs) {
  Window viewer = 0;
  waitUntil(
      [&] {
        XSync(disp_, False);
        Window rootReturn, parent, *children = nullptr;
        unsigned count = 0;
        viewer = 0;
        if (XQueryTree(disp_, root(), &rootReturn, &parent, &children, &count)) {
          for (unsigned i = 0; i < count && !viewer; i++)
            if (isViewer(disp_, children[i]) && isViewable(disp_, children[i]) &&
                isViewable(disp_, imageWindow(children[i])))
              viewer = children[i];
        }
        if (children) XFree(children);
        return viewer != 0;
      },
      timeoutMs);
  return viewer;
}

Window XClient::waitForTitle(const std::string& title, int timeoutMs) {
  Window viewer = 0;
  waitUntil(
      [&] {
        // One look without waiting, so that the outer loop alone keeps the deadline.
        viewer = waitForViewer(0);
        return viewer && name(viewer) == title;
      },
      timeoutMs);
  // The viewer may be found under another title when time runs out, so the name is checked again
  // before the window is returned.
  return viewer && name(viewer) == title ? viewer : 0;
}

XClient::Geometry XClient::geometry(Window window) {
  XWindowAttributes attrs;
  Geometry g;
  if (XGetWindowAttributes(disp_, window, &attrs)) {
    g.x = attrs.x;
    g.y = attrs.y;
    g.width = static_cast<unsigned>(attrs.width);
    g.height = static_cast<unsigned>(attrs.height);
  }
  return g;
}

void XClient::movePointer(Window window, int x, int y) {
  int rx, ry;
  Window child;
  // XTest motion takes root coordinates: point (5, 6) of a window whose origin is at (100, 50) on
  // the root becomes (105, 56).
  XTranslateCoordinates(disp_, window, root(), x, y, &rx, &ry, &child);
  XTestFakeMotionEvent(disp_, DefaultScreen(disp_), rx, ry, CurrentTime);
  XSync(disp_, False);
}

// Modifiers go down before the key and come up after it, in reverse order, so none stays held for
// later input. A keysym that no key produces gives code 0, and then only the modifiers are sent.
void XClient::key(const char* keysym, bool shift, bool control) {
  KeyCode code = XKeysymToKeycode(disp_, XStringToKeysym(keysym));
  KeyCode shiftCode = XKeysymToKeycode(disp_, XK_Shift_L);
  KeyCode controlCode = XKeysymToKeycode(disp_, XK_Control_L);
  if (shift) XTestFakeKeyEvent(disp_, shiftCode, True, CurrentTime);
  if (control) XTestFakeKeyEvent(disp_, controlCode, True, CurrentTime);
  if (code) {
    XTestFakeKeyEvent(disp_, code, True, CurrentTime);
    XTestFakeKeyEvent(disp_, code, False, CurrentTime);
  }
  if (control) XTestFakeKeyEvent(disp_, controlCode, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(disp_, shiftCode, False, CurrentTime);
  XSync(disp_, False);
}

void XClient::type(const char* keysym, bool control) {
  KeySym sym = XStringToKeysym(keysym);
  KeyCode code = XKeysymToKeycode(disp_, sym);
  // Compares the keysym with the unshifted level of its key. Where "plus" shares a key with
  // "equal", level 0 yields "equal", so Shift is added.
  bool shifted = code && XkbKeycodeToKeysym(disp_, code, 0, 0) != sym;
  key(keysym, shifted, control);
}

void XClient::wheel(Window window, int x, int y, bool up) {
  movePointer(window, x, y);
  unsigned button = up ? 4 : 5;
  XTestFakeButtonEvent(disp_, button, True, CurrentTime);
  XTestFakeButtonEvent(disp_, button, False, CurrentTime);
  XSync(disp_, False);
}

void XClient::drag(Window window, int fromX, int fromY, int toX, int toY, int steps) {
  movePointer(window, fromX, fromY);
  XTestFakeButtonEvent(disp_, 1, True, CurrentTime);
  XSync(disp_, False);
  // Multiplying before dividing keeps the integer steps even and makes the last one land on the
  // target: from 0 to 10 in 4 steps gives 2, 5, 7, 10.
  for (int s = 1; s <= steps; s++)
    movePointer(window, fromX + (toX - fromX) * s / steps, fromY + (toY - fromY) * s / steps);
  XTestFakeButtonEvent(disp_, 1, False, CurrentTime);
  XSync(disp_, False);
}

std::vector<unsigned long> XClient::pixels(Window window, int x, int y, unsigned w, unsigned h) {
  std::vector<unsigned long> result;
  XImage* image = XGetImage(disp_, window, x, y, w, h, AllPlanes, ZPixmap);
  // A single request looks up all the pixels, instead of one round trip for each.
  if (!image) return result;
  for (unsigned row = 0; row < h; row++)
    for (unsigned col = 0; col < w; col++)
      result.push_back(XGetPixel(image, static_cast<int>(col), static_cast<int>(row)));
  XDestroyImage(image);
  return result;
}

std::vector<Color8> XClient::colors(Window window, int x, int y, unsigned w, unsigned h) {
  std::vector<unsigned long> values = pixels(window, x, y, w, h);
  std::vector<Color8> result;
  if (values.empty()) return result;
  // A pixmap has no colormap of its own: its pixels are read through the
  // default one.
  XWindowAttributes attrs;
  Colormap colormap = XGetWindowAttributes(disp_, window, &attrs)
                          ? attrs.colormap
                          : DefaultColormap(disp_, DefaultScreen(disp_));
  std::vector<XColor> cells(values.size());
  for (size_t i = 0; i < values.size(); i++) cells[i].pixel = values[i];
  XQueryColors(disp_, colormap, cells.data(), static_cast<int>(cells.size()));
  // XColor channels have 16 bits; the high byte is the 8-bit value, so 65535 becomes 255.
  for (const XColor& c : cells) result.push_back({c.red >> 8, c.green >> 8, c.blue >> 8});
  return result;
}

void XClient::sendDeleteRequest(Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(disp_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(disp_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(disp_, window, False, NoEventMask, &event);
  XSync(disp_, False);
}

bool XClient::drawableExists(Drawable drawable) {
  // Flushes out errors of earlier requests while the old handler is still in place, so that only
  // the probe below is counted.
  XSync(disp_, False);
  TrappedErrors = 0;
  XErrorHandler previous = XSetErrorHandler(countError);  // this client's own
  Window rootReturn;
  int x, y;
  unsigned w, h, border, depth;
  XGetGeometry(disp_, drawable, &rootReturn, &x, &y, &w, &h, &border, &depth);
  XSync(disp_, False);
  XSetErrorHandler(previous);
  return TrappedErrors == 0;
}

}  // namespace testing_support
