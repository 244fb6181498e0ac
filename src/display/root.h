// The root window background: an image set as the background of the root
// window (or of the virtual root a window manager puts over it, or of a
// window named with -windowid), kept after the program exits, following the
// convention by which background setters free each other's resources.
#pragma once

#include "display/state.h"
#include "image/options.h"

struct Image;

// Sets the image as the background; ends the program after a message when
// it cannot.
void imageOnRoot(DisplayInfo* dinfo, Image* image, ImageOptions* options);

// The last child of the window that covers it entirely, or the window
// itself when none does; ends the program when the server cannot tell.
unsigned long getWmRootWindow(Display* disp, unsigned long window);

// getWmRootWindow applied twice.
unsigned long getDECRootWindow(Display* disp, unsigned long window);
