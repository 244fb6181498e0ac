/*
 * Rewrites an image's pixels as server pixel values in two stages: trueColorLookup or mappedLookup
 * first builds the tables, then a packer reads them for each pixel. The packZPixmap overloads end
 * in packZOrdered, which turns the run-time pixel size and byte order into template arguments, so
 * the inner loops need not test them. packXYPixmap takes its values one at a time from pixelValue,
 * and copyBitmapRect moves bits without a table. No packer checks its rectangle or the room in
 * out: the caller must give a rectangle inside the image and a buffer for all rows.
 */
#include "display/pack.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "image/image.h"
#include "process/pixels.h"

namespace {

// The word whose bytes in memory are the low Bytes bytes of v, most
// significant first (Msb) or least significant first, whatever the byte
// order of this machine.
template <unsigned Bytes, bool Msb>
constexpr uint32_t orderedWord(uint32_t v) {
  // True exactly when the wanted order is not the machine's own. On a little-endian machine with
  // Msb set, 0x1234 becomes 0x3412, which store then lays in memory as 12 34.
  constexpr bool swap = Msb == (std::endian::native == std::endian::little);
  if constexpr (Bytes == 1) {
    return v & 0xFF;
  } else if constexpr (Bytes == 2) {
    uint16_t s = static_cast<uint16_t>(v);
    if constexpr (swap) s = __builtin_bswap16(s);
    return s;
  } else {
    if constexpr (swap) v = __builtin_bswap32(v);
    return v;
  }
}

// Stores a value made by orderedWord; three-byte pixels are written byte by
// byte from the plain value.
template <unsigned Bytes, bool Msb>
inline void store(unsigned char* p, uint32_t word) {
  if constexpr (Bytes == 1) {
    *p = static_cast<unsigned char>(word);
  } else if constexpr (Bytes == 2) {
    uint16_t s = static_cast<uint16_t>(word);
    // Copied rather than assigned through a cast pointer, since p need not be aligned for a
    // two-byte access.
    std::memcpy(p, &s, 2);
  } else if constexpr (Bytes == 3) {
    // 0x112233 is written as 11 22 33 with Msb, as 33 22 11 without.
    p[Msb ? 0 : 2] = static_cast<unsigned char>(word >> 16);
    p[1] = static_cast<unsigned char>(word >> 8);
    p[Msb ? 2 : 0] = static_cast<unsigned char>(word);
  } else {
    std::memcpy(p, &word, 4);
  }
}

// Puts a table entry into the form store expects. Swapping bytes only moves bits, so OR-ing stored
// forms gives the stored form of the OR; packTrue depends on this. Three-byte values stay plain
// because store picks their bytes itself.
template <unsigned Bytes, bool Msb>
constexpr uint32_t storedForm(uint32_t v) {
  return Bytes == 3 ? v & 0xFFFFFF : orderedWord<Bytes, Msb>(v);
}

// Calls run(source, count, out) for each stretch of the rectangle that lies
// in one piece in the image's store and in the output, whose rows are
// outRowBytes long (bytesOut a pixel): the whole rectangle when it spans whole rows, else each
// of its rows.
template <class Run>
void eachRun(const Image* image, const PixelRect& r, unsigned bytesOut, size_t outRowBytes,
             unsigned char* out, Run run) {
  size_t rowBytes = static_cast<size_t>(image->width) * image->pixlen;
  const unsigned char* src =
      image->data + r.y * rowBytes + static_cast<size_t>(r.x) * image->pixlen;
  // Joining the rows needs both sides free of gaps. Ten pixels of 3 bytes in output rows of 32 go
  // row by row, which leaves the two padding bytes of each row unwritten.
  if (r.x == 0 && r.width == image->width &&
      outRowBytes == static_cast<size_t>(r.width) * bytesOut) {
    run(src, static_cast<size_t>(r.width) * r.height, out);
    return;
  }
  for (unsigned y = 0; y < r.height; y++) run(src + y * rowBytes, r.width, out + y * outRowBytes);
}

template <unsigned Bytes, bool Msb>
void packTrue(const Image* image, const PixelLookup& lookup, const PixelRect& r, size_t outRow,
              unsigned char* out) {
  // The channel tables in their stored form: OR-ing them gives the bytes to
  // write, so each pixel costs three loads, two ORs and one store.
  uint32_t red[256], green[256], blue[256];
  for (int c = 0; c < 256; c++) {
    red[c] = storedForm<Bytes, Msb>(lookup.red[c]);
    green[c] = storedForm<Bytes, Msb>(lookup.green[c]);
    blue[c] = storedForm<Bytes, Msb>(lookup.blue[c]);
  }
  // The fixed step of 3 source bytes must agree with image->pixlen, from which eachRun works out
  // where each row starts.
  eachRun(image, r, Bytes, outRow, out, [&](const unsigned char* s, size_t n, unsigned char* o) {
    for (size_t i = 0; i < n; i++, s += 3, o += Bytes)
      store<Bytes, Msb>(o, red[s[0]] | green[s[1]] | blue[s[2]]);
  });
}

template <unsigned Bytes, bool Msb>
void packMapped(const Image* image, const PixelLookup& lookup, const PixelRect& r, size_t outRow,
                unsigned char* out) {
  unsigned pixlen = image->pixlen;
  // The byte order is known only here, so the table is converted on every call, in full even for a
  // small rectangle.
  std::vector<uint32_t> values(lookup.values.size());
  for (size_t v = 0; v < values.size(); v++) values[v] = storedForm<Bytes, Msb>(lookup.values[v]);
  const uint32_t* table = values.data();
  // With an entry for every value a byte can hold, no index needs a test. mappedLookup makes
  // tables of this size; any other size falls to the tested loop at the end.
  if (pixlen == 1 && values.size() == 256) {
    eachRun(image, r, Bytes, outRow, out, [&](const unsigned char* s, size_t n, unsigned char* o) {
      for (size_t i = 0; i < n; i++, o += Bytes) store<Bytes, Msb>(o, table[s[i]]);
    });
  } else if (pixlen == 2 && values.size() == 65536) {
    // Two-byte values are stored high byte first: bytes 01 02 select entry 258.
    eachRun(image, r, Bytes, outRow, out, [&](const unsigned char* s, size_t n, unsigned char* o) {
      for (size_t i = 0; i < n; i++, s += 2, o += Bytes)
        store<Bytes, Msb>(o, table[s[0] << 8 | s[1]]);
    });
  } else {
    uint32_t fallback = storedForm<Bytes, Msb>(lookup.fallback);
    size_t count = values.size();
    eachRun(image, r, Bytes, outRow, out, [&](const unsigned char* s, size_t n, unsigned char* o) {
      for (size_t i = 0; i < n; i++, s += pixlen, o += Bytes) {
        // Here the table may be shorter than the range of the values, so each is tested: with 300
        // colours, 299 is looked up and 300 takes the fallback.
        uint32_t v = memToVal(s, pixlen);
        store<Bytes, Msb>(o, v < count ? table[v] : fallback);
      }
    });
  }
}

template <unsigned Bytes, bool Msb>
void packZ(const Image* image, const PixelLookup& lookup, const PixelRect& r, size_t outRow,
           unsigned char* out) {
  if (image->type == ITRUE)
    packTrue<Bytes, Msb>(image, lookup, r, outRow, out);
  else
    packMapped<Bytes, Msb>(image, lookup, r, outRow, out);
}

template <bool Msb>
void packZOrdered(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                  const PixelRect& r, size_t outRow, unsigned char* out) {
  switch (bytesPerPixel) {
    case 1: packZ<1, Msb>(image, lookup, r, outRow, out); break;
    case 2: packZ<2, Msb>(image, lookup, r, outRow, out); break;
    case 3: packZ<3, Msb>(image, lookup, r, outRow, out); break;
    default: packZ<4, Msb>(image, lookup, r, outRow, out); break;
  }
}

// The pixel value of pixel i of a true-colour or colour-mapped image.
inline uint32_t pixelValue(const Image* image, const PixelLookup& lookup, size_t i) {
  if (image->type == ITRUE) {
    const unsigned char* p = image->data + i * 3;
    return lookup.red[p[0]] | lookup.green[p[1]] | lookup.blue[p[2]];
  }
  uint32_t v = memToVal(image->data + i * image->pixlen, image->pixlen);
  return v < lookup.values.size() ? lookup.values[v] : lookup.fallback;
}

}  // namespace

PixelLookup trueColorLookup(const uint32_t* red, const uint32_t* green, const uint32_t* blue,
                            const int* gamma) {
  PixelLookup lookup;
  for (int c = 0; c < 256; c++) {
    // A gamma entry is used as an index, so it must lie inside the three tables passed in. With
    // gamma[10] equal to 20, red[10] of the lookup holds red[20].
    int g = gamma ? gamma[c] : c;
    lookup.red[c] = red[g];
    lookup.green[c] = green[g];
    lookup.blue[c] = blue[g];
  }
  return lookup;
}

PixelLookup mappedLookup(unsigned pixlen, std::span<const uint32_t> colorPixels) {
  PixelLookup lookup;
  size_t count = colorPixels.size();
  // Without colours there is no pixel of colour 0 to take, so the fallback is 0.
  lookup.fallback = count ? colorPixels[0] : 0;
  // One- and two-byte values get a table over every value they can hold, so
  // that packing never has to test a value.
  size_t span = pixlen == 1 ? 256 : pixlen == 2 ? 65536 : count;
  lookup.values.assign(span, lookup.fallback);
  // The smaller count bounds the copy: of 300 colours for one-byte values only 256 fit, while with
  // 200 colours entries 200 to 255 keep the fallback.
  std::copy_n(colorPixels.begin(), std::min(count, span), lookup.values.begin());
  return lookup;
}

PixelRect wholeImage(const Image* image) { return {0, 0, image->width, image->height}; }

void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 unsigned char* out) {
  packZPixmap(image, lookup, bytesPerPixel, wholeImage(image), out);
}

void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 const PixelRect& rect, unsigned char* out) {
  packZOrdered<true>(image, lookup, bytesPerPixel, rect,
                     static_cast<size_t>(rect.width) * bytesPerPixel, out);
}

void packZPixmap(const Image* image, const PixelLookup& lookup, unsigned bytesPerPixel,
                 const PixelRect& rect, const ZLayout& layout, unsigned char* out) {
  if (layout.lsbFirst)
    packZOrdered<false>(image, lookup, bytesPerPixel, rect, layout.rowBytes, out);
  else
    packZOrdered<true>(image, lookup, bytesPerPixel, rect, layout.rowBytes, out);
}

void packXYPixmap(const Image* image, const PixelLookup& lookup, unsigned planes,
                  unsigned char* out) {
  packXYPixmap(image, lookup, planes, wholeImage(image), out);
}

void packXYPixmap(const Image* image, const PixelLookup& lookup, unsigned planes,
                  const PixelRect& rect, unsigned char* out) {
  size_t rowBytes = bitmapRowBytes(rect.width);
  size_t planeBytes = rowBytes * rect.height;
  // The loop below only sets bits, so zero bits, and the unused ones at the end of each row, come
  // from this clearing.
  std::memset(out, 0, planeBytes * planes);
  for (unsigned y = 0; y < rect.height; y++) {
    unsigned char* row = out + y * rowBytes;
    size_t i = (static_cast<size_t>(rect.y) + y) * image->width + rect.x;
    for (unsigned x = 0; x < rect.width; x++, i++) {
      uint32_t v = pixelValue(image, lookup, i);
      // Pixel 10 of a row is bit 0x20 of byte 1.
      unsigned char bit = static_cast<unsigned char>(0x80 >> (x & 7));
      // Bits leave v lowest first, while the highest plane is stored first, hence the reversed
      // plane index. With 8 planes, v = 5 marks planes 7 and 5 in storage order. The loop ends
      // early once v has no bits left, and bits at or above planes are dropped.
      for (unsigned p = 0; v && p < planes; p++, v >>= 1)
        if (v & 1) row[(planes - 1 - p) * planeBytes + x / 8] |= bit;
    }
  }
}

void copyBitmapRect(const Image* image, const PixelRect& rect, unsigned char* out) {
  size_t srcRow = bitmapRowBytes(image->width), outRow = bitmapRowBytes(rect.width);
  unsigned shift = rect.x & 7;
  for (unsigned y = 0; y < rect.height; y++) {
    const unsigned char* src =
        image->data + (static_cast<size_t>(rect.y) + y) * srcRow + rect.x / 8;
    size_t left = srcRow - rect.x / 8;  // bytes of the source row from src on
    unsigned char* o = out + y * outRow;
    // Pixels already start on a byte boundary, so whole bytes are copied. Any bits past rect.width
    // in the last byte are the source's own, not cleared.
    if (shift == 0) {
      std::memcpy(o, src, outRow);
      continue;
    }
    for (size_t k = 0; k < outRow; k++) {
      unsigned hi = static_cast<unsigned>(src[k] << shift) & 0xFF;
      // With shift 3, an output byte takes the low five bits of src[k] and the top three of src[k
      // + 1]. At the end of the source row zeros stand in, so the read never runs into the next
      // row or past the data.
      unsigned lo = k + 1 < left ? src[k + 1] >> (8 - shift) : 0;
      o[k] = static_cast<unsigned char>(hi | lo);
    }
  }
}
