// A view of a picture as the viewer shows it: turned clockwise by quarter
// turns, then scaled, and made a rectangle at a time from the picture as it
// is asked for, so that only what is on the screen is ever made.
//
// A view pixel v along an axis covers the turned picture's pixels from
// floor(v / zoom) up to floor((v + 1) / zoom), at least one, the last view
// pixel reaching to the picture's edge: every picture pixel belongs to a
// view pixel, none is dropped. Its sample is the one under its centre,
// floor((v + 1/2) / zoom): enlarged by a whole factor, that is the pixel
// -zoom picks, so that such a view is exactly the picture -rotate and -zoom
// make; enlarged by any factor, a picture pixel shows where it lies.
#pragma once

#include <cstddef>
#include <cstdint>

struct Image;

struct View {
  double zoom = 1.0;   // view pixels a picture pixel
  unsigned turns = 0;  // quarter turns clockwise, 0 to 3

  bool identity() const { return zoom == 1.0 && turns % 4 == 0; }
};

// The number of view pixels along a picture side of `length` pixels: the
// scaled length rounded down, at least one.
unsigned viewLength(unsigned length, double zoom);

struct ViewSize {
  unsigned width = 0, height = 0;
};
// The size of the view of a picture of width x height.
ViewSize viewSize(unsigned width, unsigned height, const View& view);

// How the view's pixels are made.
enum class ViewPixels {
  // Each the picture pixel under its centre, in the picture's own
  // layout: bitmap rows of (width + 7) / 8 bytes, leftmost pixel in the top
  // bit, or pixels of the picture's pixlen bytes. The view of a colour-mapped
  // picture holds the picture's values: it is shown through the same map.
  Sampled,
  // Each the mean of the encoded values in its box, as red, green and blue
  // bytes; the colours of a colour-mapped picture or a bitmap are those of
  // its map.
  Averaged,
};

// A rectangle of the view, lying inside it.
struct ViewRect {
  unsigned x = 0, y = 0, width = 0, height = 0;
};

// Bytes of one row of `width` view pixels made the given way.
size_t viewRowBytes(const Image* image, ViewPixels how, unsigned width);

// Makes the rectangle of the view into out: rect.height rows of
// viewRowBytes(image, how, rect.width) bytes each (spare bits of a bitmap row
// clear).
void renderView(const Image* image, const View& view, ViewPixels how, const ViewRect& rect,
                unsigned char* out);
