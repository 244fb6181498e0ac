// The shared-memory transfer: a segment this client and a server on the
// same machine both attach, through which strips of an X image reach the
// server without passing through the connection.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>

#include "display/pack.h"

struct StripSource;
struct ShmSegment;

// A new segment attached on both sides, or null when the server is not on
// this machine, does not offer the extension, or cannot attach it.
ShmSegment* attachShm(Display* disp);

void detachShm(Display* disp, ShmSegment* segment);

// Converts the rectangle of what the source shows (its image, or a view or
// a frame of it) into the segment a strip at a time and has the server copy
// each strip into the drawable at (dx, dy).
void sendShmStrips(Display* disp, Drawable drawable, GC gc, const StripSource& source,
                   ShmSegment& segment, const PixelRect& rect, int64_t dx, int64_t dy);
