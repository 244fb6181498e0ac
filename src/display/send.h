// Turning an image into an X image: its colours allocated in a colormap of
// the chosen visual (or the image reduced or dithered until they fit), its
// pixels rewritten as the server's pixel values, re-encoded for the display
// gamma. Then drawing it, copying it into a pixmap, and releasing it.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "display/state.h"
#include "image/options.h"

struct Image;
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
// sends a strip at a time straight into a segment the server reads, and the
// image must live as long as the record.
XImageInfo* imageToXImage(Display* disp, int scrn, Visual* visual, unsigned depth, Image* image,
                          int privateCmap, int fit, ImageOptions* options, bool drawOnly = false);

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

void freeXImage(Image* image, XImageInfo* info);

// Bits per pixel of the server's pixmaps of this depth; ends the program
// when the server has none.
int bitsPerPixelAtDepth(Display* disp, int scrn, unsigned depth);

// --- pixel packing, without a server ----------------------------------------

// The server's pixel value for every pixel of an image, from tables made
// once per conversion.
struct PixelLookup {
  // True colour: the pixel is red[r] | green[g] | blue[b] of its bytes.
  std::array<uint32_t, 256> red{};
  std::array<uint32_t, 256> green{};
  std::array<uint32_t, 256> blue{};
  // Colour-mapped: the pixel for each stored value below values.size();
  // larger values (which name no colour) take `fallback`.
  std::vector<uint32_t> values;
  uint32_t fallback = 0;
};

// Channel tables for a true-colour image: entry c of each primary's table,
// after the gamma table when one is given.
PixelLookup trueColorLookup(const uint32_t* red, const uint32_t* green, const uint32_t* blue,
                            const int* gamma);

// The value table of a colour-mapped image whose values are pixlen bytes
// wide: value c becomes colorPixels[c]; values that name no colour (at or
// above its size) become the pixel of colour 0.
PixelLookup mappedLookup(unsigned pixlen, std::span<const uint32_t> colorPixels);

// A rectangle of an image's pixels, lying inside the image.
struct PixelRect {
  unsigned x = 0, y = 0, width = 0, height = 0;
};

// Packs the pixels as a ZPixmap of bytesPerPixel (1 to 4) bytes each, most
// significant byte first, rows of width * bytesPerPixel bytes: those of the
// whole image, or of a rectangle of it.
void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 unsigned char* out);
void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 const PixelRect& rect, unsigned char* out);

// How a ZPixmap lies in memory when it is not packed as above: rows of
// rowBytes (at least width * bytesPerPixel), least significant byte first
// when lsbFirst is set.
struct ZLayout {
  size_t rowBytes = 0;
  bool lsbFirst = false;
};
void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 const PixelRect& rect, const ZLayout& layout, unsigned char* out);

// Packs the pixels as an XYPixmap of `planes` planes, the most significant
// plane first, each of height rows of (width + 7) / 8 bytes with the
// leftmost pixel in the most significant bit; the whole image or a
// rectangle of it.
void packXYPixmap(const Image* image, const PixelLookup& lookup, unsigned planes,
                  unsigned char* out);
void packXYPixmap(const Image* image, const PixelLookup& lookup, unsigned planes,
                  const PixelRect& rect, unsigned char* out);

// Copies a rectangle of a bitmap into rows of (width + 7) / 8 bytes, its
// leftmost pixel in the most significant bit of each row's first byte.
void copyBitmapRect(const Image* image, const PixelRect& rect, unsigned char* out);

// What an X image sent in strips keeps: the image it reads (the caller's,
// or one derived from it for the visual, which the record then owns) and how
// its pixels become the server's.
struct StripSource {
  const Image* image = nullptr;
  Image* owned = nullptr;
  Visual* visual = nullptr;
  unsigned depth = 0;
  int bitsPerPixel = 0;  // of the server's pixmaps at that depth; unused for a bitmap
  PixelLookup lookup;
};
