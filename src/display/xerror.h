// One trap for the X errors of a few requests: a property may name a
// resource long gone, a server may refuse a shared segment or a pixmap.
// Such an error is the caller's to judge, not the program's handler's.
#pragma once

#include <X11/Xlib.h>

#include <cstddef>
#include <vector>

// While it lives, the X errors of the requests made on `disp` after it was
// made are recorded here; those of earlier requests, and of other
// connections, still go to the handler in force before. Leaving the scope
// waits for the server's answers to the requests made in it, then puts the
// previous handler back. Traps nest, the inner one catching.
class XErrorTrap {
 public:
  explicit XErrorTrap(Display* disp);
  ~XErrorTrap();
  XErrorTrap(const XErrorTrap&) = delete;
  XErrorTrap& operator=(const XErrorTrap&) = delete;

  // Waits for the server's answers to every request made so far; true when
  // one made in the trap failed.
  bool failed();

  // How many of the trapped requests failed, and the first errors (up to
  // KeptErrors of them), as known after failed().
  size_t count() const { return count_; }
  const std::vector<XErrorEvent>& errors() const { return errors_; }
  static constexpr size_t KeptErrors = 16;

 private:
  static int handler(Display* disp, XErrorEvent* error);
  void sync();

  Display* disp_;
  unsigned long firstSerial_;
  unsigned long syncedBefore_ = 0;  // NextRequest after the last sync
  XErrorTrap* outer_;
  XErrorHandler previous_;
  size_t count_ = 0;
  std::vector<XErrorEvent> errors_;
};
