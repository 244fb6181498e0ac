// Merge. Two bitmaps stay a bitmap (the destination's map rules; a source
// whose map is the inverse of it is inverted on the way); everything else is
// pasted in true colour.
#include "process/merge.h"

#include <cstdio>
#include <cstring>

#include "image/report.h"
#include "process/adjust.h"
#include "process/clip.h"
#include "process/pixels.h"
#include "process/reduce.h"

// Copies w x h bits from the source's top left corner to (x, y) in dest, in place. Nothing is
// bounds-checked here: merge() has already cut the rectangle to both images.
Image* bitmapToBitmap(Image* src, Image* dest, unsigned x, unsigned y, unsigned w, unsigned h,
                      int verbose) {
  const RGBMap& d = dest->rgb;
  const RGBMap& s = src->rgb;
  // With dest's map white, black and the source's black, white, entry 0 of dest equals entry 1 of
  // the source, so a white source bit 1 must be written as 0.
  bool invert = d.red[0] == s.red[1] && d.green[0] == s.green[1] && d.blue[0] == s.blue[1];
  size_t srcRow = bitmapRowBytes(src->width), dstRow = bitmapRowBytes(dest->width);
  for (unsigned r = 0; r < h; r++) {
    const unsigned char* in = src->data + r * srcRow;
    unsigned char* out = dest->data + (static_cast<size_t>(y) + r) * dstRow;
    for (unsigned c = 0; c < w; c++) {
      // Bits run from the high end of each byte; comparing with invert flips the bit when invert
      // is set.
      bool bit = ((in[c >> 3] >> (7 - (c & 7))) & 1) != invert;
      // For x = 5 and c = 6, at is 11: byte 1, mask 0x80 >> 3 = 0x10.
      size_t at = static_cast<size_t>(x) + c;
      unsigned char mask = static_cast<unsigned char>(0x80 >> (at & 7));
      // Dest still holds its old picture, so a 0 bit has to be cleared explicitly as well.
      if (bit)
        out[at >> 3] |= mask;
      else
        out[at >> 3] &= static_cast<unsigned char>(~mask);
    }
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return dest;
}

// Dest must already hold three bytes a pixel, and the rectangle must fit both images; merge() sees
// to both.
Image* anyToTrue(Image* src, Image* dest, unsigned x, unsigned y, unsigned w, unsigned h,
                 int verbose) {
  // The values are pasted as they are, once encoded for the same gamma.
  if (src->gamma != dest->gamma && dest->gamma > 0.0f) gammacorrect(src, dest->gamma, verbose);
  size_t dstRow = static_cast<size_t>(dest->width) * 3;
  auto target = [&](unsigned r) {
    return dest->data + (static_cast<size_t>(y) + r) * dstRow + static_cast<size_t>(x) * 3;
  };
  const RGBMap& map = src->rgb;
  // Map components have 16 bits; the high byte is the 8-bit value, so 0xABCD gives 0xAB.
  auto colorOf = [&](uint32_t i, unsigned char* out) {
    out[0] = static_cast<unsigned char>(map.red[i] >> 8);
    out[1] = static_cast<unsigned char>(map.green[i] >> 8);
    out[2] = static_cast<unsigned char>(map.blue[i] >> 8);
  };
  if (src->type == ITRUE) {
    for (unsigned r = 0; r < h; r++)
      std::memcpy(target(r), src->data + static_cast<size_t>(r) * src->width * 3,
                  static_cast<size_t>(w) * 3);
  } else if (src->type == IBITMAP) {
    // A bitmap has two colours, so both are converted once and then picked by bit.
    unsigned char colors[2][3];
    colorOf(0, colors[0]);
    colorOf(1, colors[1]);
    size_t srcRow = bitmapRowBytes(src->width);
    for (unsigned r = 0; r < h; r++) {
      const unsigned char* in = src->data + r * srcRow;
      unsigned char* out = target(r);
      for (unsigned c = 0; c < w; c++, out += 3)
        std::memcpy(out, colors[(in[c >> 3] >> (7 - (c & 7))) & 1], 3);
    }
  } else if (src->type == IRGB) {
    unsigned len = src->pixlen;
    size_t srcRow = static_cast<size_t>(src->width) * len;
    for (unsigned r = 0; r < h; r++) {
      const unsigned char* in = src->data + r * srcRow;
      unsigned char* out = target(r);
      for (unsigned c = 0; c < w; c++, in += len, out += 3)
        colorOf(mapIndex(src, memToVal(in, len)), out);
    }
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return dest;
}

Image* merge(Image* dest, Image* src, int x, int y, const ZebColor* border, int verbose) {
  if (verbose) {
    message(MsgKind::Info, "  Merging...");
  }
  // Signed 64-bit values let negative offsets mix with unsigned sizes without wrapping.
  int64_t w = src->width, h = src->height, px = x, py = y;
  if (px + w < 0 || py + h < 0 || px >= dest->width || py >= dest->height) return dest;
  // For a dest 100 wide, a source 300 wide and x = -50, w first becomes 150; the left cut below
  // then gives firstColumn 50, w 100 and px 0.
  if (px + w > dest->width) w = dest->width - px;
  if (py + h > dest->height) h = dest->height - py;
  int64_t firstColumn = 0, firstRow = 0;
  if (px < 0) {
    firstColumn = -px;
    w += px;
    px = 0;
  }
  if (py < 0) {
    firstRow = -py;
    h += py;
    py = 0;
  }
  Image* source = src;
  // The paste functions read from the source's first row and column, so a top or left cut needs a
  // shifted copy. Right and bottom cuts need none, since w and h just stop sooner.
  if (firstColumn || firstRow)
    source = clip(src, static_cast<int>(firstColumn), static_cast<int>(firstRow),
                  static_cast<unsigned>(w), static_cast<unsigned>(h), border, verbose);
  Image* result;
  auto ux = static_cast<unsigned>(px), uy = static_cast<unsigned>(py);
  auto uw = static_cast<unsigned>(w), uh = static_cast<unsigned>(h);
  if (dest->type == IBITMAP && source->type == IBITMAP) {
    result = bitmapToBitmap(source, dest, ux, uy, uw, uh, verbose);
  } else {
    // When this makes a new image, dest is not freed here; a caller has to compare the result with
    // dest to know whether it now holds two images.
    result = dest->type == ITRUE ? dest : expandtotrue(dest);
    anyToTrue(source, result, ux, uy, uw, uh, verbose);
  }
  // Frees just the clipped copy; src itself stays with the caller.
  if (source != src) freeImage(source);
  return result;
}
