/*
 * Keeps the living traps as a stack and hands each X error to the innermost one whose connection
 * and serial range it fits.
 */
#include "display/xerror.h"

namespace {

// The innermost trap alive; each keeps the one it was made inside.
XErrorTrap* Active = nullptr;

}  // namespace

XErrorTrap::XErrorTrap(Display* disp)
    : disp_(disp), firstSerial_(NextRequest(disp)), outer_(Active) {
  previous_ = XSetErrorHandler(handler);
  Active = this;
}

XErrorTrap::~XErrorTrap() {
  // Syncing costs a round trip, so it is skipped when no request followed the last one.
  if (NextRequest(disp_) != syncedBefore_) sync();
  Active = outer_;
  XSetErrorHandler(previous_);
}

void XErrorTrap::sync() {
  XSync(disp_, False);
  syncedBefore_ = NextRequest(disp_);
}

bool XErrorTrap::failed() {
  sync();
  return count_ > 0;
}

int XErrorTrap::handler(Display* disp, XErrorEvent* error) {
  XErrorTrap* outermost = nullptr;
  for (XErrorTrap* trap = Active; trap; trap = trap->outer_) {
    if (trap->disp_ == disp && error->serial >= trap->firstSerial_) {
      if (trap->errors_.size() < KeptErrors) trap->errors_.push_back(*error);
      trap->count_++;
      return 0;
    }
    outermost = trap;
  }
  // An inner trap's previous_ is normally this same function, which would recurse; the outermost
  // one's is the handler from before the traps.
  XErrorHandler normal = outermost ? outermost->previous_ : nullptr;
  return normal ? normal(disp, error) : 0;
}
