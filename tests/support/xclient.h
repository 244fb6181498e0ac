// A test's own connection to an X server: finds the viewer's windows, waits
// for them with a deadline, sends real input through the XTest extension and
// reads back what a window shows.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/pnm.h"

namespace testing_support {

// An 8-bit colour, as the PNM helpers write them.
using Color8 = Pixel;

class XClient {
 public:
  // Connects; throws std::runtime_error when it cannot.
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  Display* disp() const { return disp_; }
  Window root() const { return DefaultRootWindow(disp_); }

  // Polls pred every 20 ms until it holds or timeoutMs pass.
  static bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 10000);

  // The top-level window whose class hint is "zeb", once it and its image
  // window are viewable; 0 on timeout.
  Window waitForViewer(int timeoutMs = 10000);
  // The viewport's (first) child, 0 when it has none.
  Window imageWindow(Window viewport);
  // WM_NAME of the window, empty when it has none.
  std::string name(Window window);
  // Waits until the viewer's viewport carries this name and its image
  // window is viewable; returns the viewport, or 0 on timeout.
  Window waitForTitle(const std::string& title, int timeoutMs = 10000);

  // Position of the window inside its parent, and its size.
  struct Geometry {
    int x = 0, y = 0;
    unsigned width = 0, height = 0;
  };
  Geometry geometry(Window window);

  // Input through XTest, flushed: the pointer to a point of a window, a key
  // by keysym name with optional modifiers, a drag with button 1.
  void movePointer(Window window, int x, int y);
  void key(const char* keysym, bool shift = false, bool control = false);
  void drag(Window window, int fromX, int fromY, int toX, int toY, int steps = 4);
  // Types the character a keysym names, with Shift when the keyboard has it
  // on the shifted level of its key ("plus", "less").
  void type(const char* keysym, bool control = false);
  // One click of the wheel with the pointer at a point of the window: away
  // from the user (button 4) or towards (button 5).
  void wheel(Window window, int x, int y, bool up);

  // Pixel values of a rectangle of a window or pixmap, row by row.
  std::vector<unsigned long> pixels(Window window, int x, int y, unsigned w, unsigned h);
  // The 8-bit colours those pixels show through the window's colormap (a
  // pixmap's through the default colormap).
  std::vector<Color8> colors(Window window, int x, int y, unsigned w, unsigned h);

  // Sends the window manager's close request to the window.
  void sendDeleteRequest(Window window);

  // Whether the server still has this pixmap or window (a failed request
  // is caught here, not reported).
  bool drawableExists(Drawable drawable);

 private:
  Display* disp_ = nullptr;
  // X errors of the test's requests (on windows the program has already
  // destroyed, say) are ignored while the client lives.
  XErrorHandler previousHandler_ = nullptr;
};

}  // namespace testing_support
