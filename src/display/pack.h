// Pixel packing for every visual: an image's pixels rewritten as the
// server's pixel values, in the byte and bit layouts X images use. Needs no
// server: the tables it reads are made from what the server said.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

struct Image;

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

// The rectangle of the whole image.
PixelRect wholeImage(const Image* image);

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
