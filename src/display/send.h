// The X image's life cycle: an image made into an X image for a visual
// (its colours allocated by allocate.h, its pixels packed by pack.h), whole
// or in strips; then drawn, copied into a pixmap, and released.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>

#include "display/pack.h"
#include "display/state.h"
#include "image/image.h"
#include "image/options.h"
#include "process/nearest.h"
#include "process/view.h"

struct StripSource;
struct ShmSegment;

// An X image in client memory and the colour resources behind it. Made by
// imageToXImage (everything zero but disp and scrn until filled in) and
// released by freeXImage.
//
// When an X image of the whole image and the server's copy of it would not
// fit the pixel budget together (image/limits.h), no X image of the whole is
// made: `ximage` stays null and `strips` holds what sendXImage needs to
// convert the part it is asked to send, a strip of rows at a time. The
// image given to imageToXImage must then live as long as the record.
struct XImageInfo {
  Display* disp = nullptr;
  int scrn = 0;
  int depth = 0;                   // of the drawable the image is meant for
  Drawable drawable = 0;           // where sendXImage draws; set by the caller or ximageToPixmap
  unsigned long* index = nullptr;  // pixel value of each colour; room for used + 256
  int npixels = 0;                 // entries of index allocated for this record
  int rootimage = 0;               // set: freeXImage leaves the colours allocated
  unsigned long fgPixel = 0;       // for the 1 bits of a one-bit image
  unsigned long bgPixel = 0;       // for the 0 bits
  Colormap cmap = 0;
  GC gc = nullptr;                // made by the first sendXImage
  XImage* ximage = nullptr;       // its data buffer belongs to this record
  StripSource* strips = nullptr;  // set instead of ximage for an image sent in strips
  ShmSegment* shm = nullptr;      // the strips go through shared memory; null: plain requests
};

// Converts the image for the visual and depth; null after a message. The
// image itself is left to the caller; images derived on the way are freed.
//
// A record that is only drawn from (sendXImage, ximageToPixmap), never
// read, is made with `drawOnly`: when the server shares memory with this
// client, such a record keeps no X image of the whole but converts what it
// sends a strip at a time straight into a segment the server reads. Such a
// record can also show a view of the image (setXImageView) and the frames
// of an animation (setXImageFrame); the image must live as long as the
// record.
//
// `stripsOnly` makes no X image of the whole even when one would fit: for a
// view that shows only a part of the image, or a reduction of it.
XImageInfo* imageToXImage(Display* disp, int scrn, Visual* visual, unsigned depth, Image* image,
                          int privateCmap, int fit, ImageOptions* options, bool drawOnly = false,
                          bool stripsOnly = false);

// Draws a rectangle of the X image into `drawable` (converting it first,
// for an image sent in strips).
void sendXImage(XImageInfo* info, int srcX, int srcY, int dstX, int dstY, unsigned width,
                unsigned height);

// A new pixmap on the parent's screen holding the whole X image; 0 when the
// server cannot make one, or after a message when it would be over the
// pixel budget.
Pixmap ximageToPixmap(Display* disp, Window parent, XImageInfo* info);

// True when the record holds no X image of the whole image and converts
// what it sends a strip at a time.
bool sentInStrips(const XImageInfo* info);

// Shows the image of a record made drawOnly through a view: from then on
// sendXImage draws rectangles of the view, converted as they are sent
// (averaged where the visual shows any colour, sampled where the colours
// are allocated ones, which a mean of two would not be).
void setXImageView(XImageInfo* info, const View& view);

// Shows a frame of an animation in place of the image, in the colours the
// image was given (on a screen of allocated colours, the nearest of them);
// null shows the image again. The frame is true colour, of the image's size
// as converted, and must live until the next call or freeXImage.
void setXImageFrame(XImageInfo* info, const Image* frame);

// The size of what sendXImage draws from: the view of the image.
ViewSize shownSize(const XImageInfo* info);

void freeXImage(Image* image, XImageInfo* info);

// Owns a record, freeXImage()ing it when it goes.
struct XImageInfoDeleter {
  void operator()(XImageInfo* info) const { freeXImage(nullptr, info); }
};
using XImageInfoPtr = std::unique_ptr<XImageInfo, XImageInfoDeleter>;

// Bits per pixel of the server's pixmaps of this depth; throws RunFailure
// after a message when the server has none.
int bitsPerPixelAtDepth(Display* disp, int scrn, unsigned depth);

// X windows and pixmaps are at most this wide and high.
constexpr unsigned MaxXSize = 65535;

// What an X image sent in strips keeps: the image it reads (the caller's,
// or one derived from it for the visual, which the record then owns) and how
// its pixels become the server's.
struct StripSource {
  const Image* image = nullptr;
  ImagePtr owned;
  Visual* visual = nullptr;
  unsigned depth = 0;
  int bitsPerPixel = 0;  // of the server's pixmaps at that depth; unused for a bitmap
  PixelLookup lookup;    // of the image's values
  // On a TrueColor or DirectColor visual, red, green and blue bytes to
  // pixels: for true-colour frames and averaged views.
  bool trueVisual = false;
  PixelLookup trueLookup;
  View view;
  const Image* frame = nullptr;  // shown in place of the image, or null
  ImagePtr frameOwned;           // a frame in the image's colours
  std::unique_ptr<NearestColors> nearest;

  const Image* shown() const { return frame ? frame : image; }
  const PixelLookup& lookupFor(const Image* im) const {
    return trueVisual && im->type == ITRUE ? trueLookup : lookup;
  }
};

// Packs rows of what the source shows (a view rectangle, inside the view)
// as a ZPixmap of `bytes` a pixel laid out as `layout` says.
void packShownRows(const StripSource& s, const PixelRect& rect, unsigned bytes,
                   const ZLayout& layout, unsigned char* out);
