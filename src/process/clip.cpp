// Clip and fill. The border colour, named as seen, is encoded for the
// image's gamma and
// found in, or added to, a colour map; a full map is widened by one bit of
// depth, and a full 16-bit map gives way to true colour.
#include "process/clip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/color.h"
#include "image/limits.h"
#include "image/report.h"
#include "process/pixels.h"
#include "process/reduce.h"

namespace {

// Copies n bits from bit `from` of src to bit `to` of dst, setting and
// clearing them.
void copyBits(const unsigned char* src, size_t from, unsigned char* dst, size_t to, size_t n) {
  if (n == 0) return;
  // With both ends on byte boundaries the whole bytes go at once and the loop below gets the rest:
  // of 21 bits, 16 move as two bytes and 5 singly.
  if ((from & 7) == 0 && (to & 7) == 0) {
    std::memcpy(dst + to / 8, src + from / 8, n / 8);
    from += n / 8 * 8;
    to += n / 8 * 8;
    n %= 8;
  }
  for (size_t i = 0; i < n; i++, from++, to++) {
    // The leftmost pixel is a byte's highest bit: bit 10 lies in byte 1 under mask 0x20. Bits of
    // dst outside the run keep their values, which preserves a border already painted beside it.
    unsigned char mask = static_cast<unsigned char>(0x80 >> (to & 7));
    if ((src[from >> 3] >> (7 - (from & 7))) & 1)
      dst[to >> 3] |= mask;
    else
      dst[to >> 3] &= static_cast<unsigned char>(~mask);
  }
}

// Leaves by throwing, so clip() never goes on with `result` unset after the default case of its
// switch.
[[noreturn]] void unsupported() {
  message(MsgKind::Info, "clip: Unsupported image type\n");
  throw RunFailure{1};
}

}  // namespace

// A bitmap takes any nonzero `pixel` as a set bit; the other kinds store it in pixlen bytes, as a
// map index or a packed colour.
void fill(Image* image, unsigned x, unsigned y, unsigned w, unsigned h, uint32_t pixel) {
  if (image->type != IBITMAP && image->type != IRGB && image->type != ITRUE) {
    message(MsgKind::Info, "fill: Unsupported image type (ignored)\n");
    return;
  }
  // Paint only what lies inside the image.
  if (x >= image->width || y >= image->height) return;
  // Limits the size by the room left instead of testing x + w, which could wrap around; the
  // subtraction cannot, since x is below the width here.
  w = std::min(w, image->width - x);
  h = std::min(h, image->height - y);
  if (image->type == IBITMAP) {
    size_t rowBytes = bitmapRowBytes(image->width);
    for (unsigned r = 0; r < h; r++) {
      unsigned char* row = image->data + (static_cast<size_t>(y) + r) * rowBytes;
      for (unsigned c = x; c < x + w; c++) {
        unsigned char mask = static_cast<unsigned char>(0x80 >> (c & 7));
        if (pixel)
          row[c >> 3] |= mask;
        else
          row[c >> 3] &= static_cast<unsigned char>(~mask);
      }
    }
    return;
  }
  unsigned len = image->pixlen;
  size_t rowBytes = static_cast<size_t>(image->width) * len;
  unsigned char* first =
      image->data + static_cast<size_t>(y) * rowBytes + static_cast<size_t>(x) * len;
  // The first row is painted outside the row loop, so a height of 0 has to be caught before it.
  if (h == 0 || w == 0) return;
  // Paint the first row, then copy it.
  for (unsigned c = 0; c < w; c++) valToMem(pixel, first + static_cast<size_t>(c) * len, len);
  for (unsigned r = 1; r < h; r++)
    std::memcpy(first + r * rowBytes, first, static_cast<size_t>(w) * len);
}

// Returns `image` itself when the size is over budget, else a new image that the caller owns;
// `image` is not freed either way. Its colour map may gain the border colour.
Image* clip(Image* image, int x, int y, unsigned w, unsigned h, const ZebColor* borderColor,
            int verbose) {
  if (!withinPixelBudget(w, h)) {
    message(MsgKind::Problem, "clip: %s; not clipped\n", overBudgetText(w, h).c_str());
    return image;
  }
  if (verbose) {
    message(MsgKind::Info, "  Clipping image...");
  }
  // Placement: (ox, oy) is where the kept part lands in the result,
  // cw x ch its size; both are kept inside the image and the result.
  int64_t W = image->width, H = image->height;
  // Signed 64-bit values, so that negating x and adding w to it cannot overflow. For an image 100
  // wide, x = -10 and w = 150 give ox = 10 and cw = 100, leaving 10 border columns on the left and
  // 40 on the right.
  int64_t sx = x, sy = y, ox = 0, oy = 0, cw = w, ch = h;
  bool border = false;
  if (sx < 0) {
    ox = -sx;
    sx = 0;
    border = true;
  }
  if (sy < 0) {
    oy = -sy;
    sy = 0;
    border = true;
  }
  // A start beyond the right edge would give a negative width, hence the floor of 0: the result is
  // then all border.
  if (sx + cw > W) {
    cw = std::max<int64_t>(W - sx, 0);
    border = true;
  }
  // The shift by ox can push the kept part past the result's edge: x = -10 and w = 50 on that
  // image leave cw = 40. Without this the copy would overrun each row.
  if (ox + cw > w) cw = std::max<int64_t>(w - ox, 0);
  if (sy + ch > H) {
    ch = std::max<int64_t>(H - sy, 0);
    border = true;
  }
  if (oy + ch > h) ch = std::max<int64_t>(h - oy, 0);
  if (verbose) {
    if (border) message(MsgKind::Info, "(Adding border)");
    message(MsgKind::Info, "...");
  }

  Image* source = image;
  ImagePtr widened;  // a copy with room for the border colour, when the map had none
  auto widen = [&](Image* wider) {
    // Takes ownership only of a different image, as the one passed in belongs to the caller.
    if (wider != image) widened.reset(wider);
    source = wider;
  };
  uint32_t borderValue = 0;
  if (border) {
    ZebColor named;
    named.red = named.green = named.blue = 65535;
    if (borderColor) named = *borderColor;
    // Encoded before the search, because the map entries it is compared with hold encoded values.
    encodeNamedColor(&named, image->gamma);
    unsigned short color[3] = {named.red, named.green, named.blue};
    if (image->type == IBITMAP || image->type == IRGB) {
      RGBMap& map = image->rgb;
      unsigned used = mapUsed(image);
      // `found` equal to `used` means no match; the loop stops at the first one, so duplicates
      // resolve to the lowest index.
      unsigned found = used;
      for (unsigned i = 0; i < used && found == used; i++)
        if (map.red[i] == color[0] && map.green[i] == color[1] && map.blue[i] == color[2])
          found = i;
      if (found < used) {
        borderValue = found;
      } else if (used < map.size) {
        // Goes into the caller's own map and stays there after the call; pixels keep their
        // meaning, as the entry comes after those in use.
        map.red[used] = color[0];
        map.green[used] = color[1];
        map.blue[used] = color[2];
        map.used = used + 1;
        borderValue = used;
      } else if (image->depth < 16) {
        widen(expandirgbdepth(image, static_cast<int>(image->depth) + 1));
        RGBMap& wide = source->rgb;
        wide.red[wide.used] = color[0];
        wide.green[wide.used] = color[1];
        wide.blue[wide.used] = color[2];
        borderValue = wide.used++;
      } else {
        widen(expandtotrue(image));
      }
    } else if (image->type != ITRUE) {
      unsupported();
    }
    // Tests `source`, not `image`, to cover a mapped image just turned into true colour. Red
    // 65535, green 32768, blue 0 pack to 0xFF8000.
    if (source->type == ITRUE)
      borderValue =
          static_cast<uint32_t>((color[0] >> 8) << 16 | (color[1] >> 8) << 8 | color[2] >> 8);
  }

  Image* result;
  switch (source->type) {
    case IBITMAP: result = newBitImage(w, h); break;
    case IRGB: result = newRGBImage(w, h, source->depth); break;
    case ITRUE: result = newTrueImage(w, h); break;
    default: unsupported();
  }
  ImagePtr made(result);  // owned until it is returned
  if (source->type != ITRUE) {
    // Pixels are copied below as bare indices, so the entries must keep their positions.
    unsigned used = std::min(mapUsed(source), result->rgb.size);
    std::memcpy(result->rgb.red, source->rgb.red, used * sizeof(unsigned short));
    std::memcpy(result->rgb.green, source->rgb.green, used * sizeof(unsigned short));
    std::memcpy(result->rgb.blue, source->rgb.blue, used * sizeof(unsigned short));
    if (source->type == IRGB) result->rgb.used = used;
  }
  result->title = dupString(source->title);
  result->gamma = source->gamma;
  // Has to precede the copy, which overwrites the middle. Without a border the kept part covers
  // the whole result, and nothing needs painting.
  if (border) fill(result, 0, 0, w, h, borderValue);

  if (source->type == IBITMAP) {
    size_t srcRow = bitmapRowBytes(source->width), dstRow = bitmapRowBytes(w);
    for (int64_t r = 0; r < ch; r++)
      copyBits(source->data + static_cast<size_t>(sy + r) * srcRow, static_cast<size_t>(sx),
               result->data + static_cast<size_t>(oy + r) * dstRow, static_cast<size_t>(ox),
               static_cast<size_t>(cw));
  } else {
    size_t len = source->pixlen;
    size_t srcRow = static_cast<size_t>(source->width) * len, dstRow = static_cast<size_t>(w) * len;
    for (int64_t r = 0; r < ch; r++)
      std::memcpy(
          result->data + static_cast<size_t>(oy + r) * dstRow + static_cast<size_t>(ox) * len,
          source->data + static_cast<size_t>(sy + r) * srcRow + static_cast<size_t>(sx) * len,
          static_cast<size_t>(cw) * len);
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return made.release();
}
