// The root window background: an image set as the background of the root
// window (or of the virtual root a window manager puts over it, or of a
// window named with -windowid), kept after the program exits, following the
// convention by which background setters free each other's resources.
#pragma once

#include "display/state.h"
#include "image/options.h"

struct Image;

// What becomes of the background pixmap on the root window: shared with the
// programs that draw the desktop themselves (named in _XROOTPMAP_ID and
// ESETROOT_PMAP_ID, and kept), or not (both properties removed).
enum class RootPixmap { Share, Withdraw };

// Sets the image as the background; throws RunFailure after a message when
// it cannot. With -windowid the root's properties are left alone.
void imageOnRoot(DisplayInfo* dinfo, Image* image, ImageOptions* options,
                 RootPixmap rootPixmap = RootPixmap::Share);

// The last child of the window that covers it entirely, or the window
// itself when none does; throws RunFailure after a message when the server
// cannot tell.
unsigned long getWmRootWindow(Display* disp, unsigned long window);

// getWmRootWindow applied twice.
unsigned long getDECRootWindow(Display* disp, unsigned long window);
