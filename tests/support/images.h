// Small images built in code for the processing tests, and ways to read
// their pixels back.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "image/bytes.h"
#include "image/image.h"

namespace testing_support {

// Frees an image when the test leaves its scope.
struct ImageDeleter {
  void operator()(Image* image) const {
    if (image) freeImage(image);
  }
};
using ImagePtr = std::unique_ptr<Image, ImageDeleter>;

// The components are ints so that one type can carry both the bytes of true colour and the 16-bit
// entries of a colour map. The defaulted comparison lets the test macros compare whole colours.
struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};

// The colour comes through a plain function pointer, so a lambda passed here can't capture
// anything. The caller owns the image returned, as with the other builders.
inline Image* makeTrue(unsigned w, unsigned h, Rgb (*color)(unsigned x, unsigned y),
                       const char* title = "t") {
  Image* image = newTrueImage(w, h);
  image->title = dupString(title);
  image->gamma = 1.0f;
  for (unsigned y = 0; y < h; y++)
    for (unsigned x = 0; x < w; x++) {
      Rgb c = color(x, y);
      // Widening y first makes the whole offset a size_t calculation, so large pictures can't wrap
      // it at 32 bits.
      unsigned char* p = image->data + (static_cast<size_t>(y) * w + x) * 3;
      p[0] = static_cast<unsigned char>(c.r);
      p[1] = static_cast<unsigned char>(c.g);
      p[2] = static_cast<unsigned char>(c.b);
    }
  return image;
}

inline Image* makeFlatTrue(unsigned w, unsigned h, Rgb c) {
  Image* image = newTrueImage(w, h);
  image->title = dupString("t");
  image->gamma = 1.0f;
  for (size_t i = 0; i < static_cast<size_t>(w) * h; i++) {
    image->data[3 * i] = static_cast<unsigned char>(c.r);
    image->data[3 * i + 1] = static_cast<unsigned char>(c.g);
    image->data[3 * i + 2] = static_cast<unsigned char>(c.b);
  }
  return image;
}

// Random bytes, reproducibly.
inline Image* makeNoiseTrue(unsigned w, unsigned h, unsigned seed) {
  Image* image = newTrueImage(w, h);
  image->title = dupString("noise");
  image->gamma = 1.0f;
  // The standard fixes the sequence mt19937 gives for a seed, so a seed names the same picture on
  // every platform. Each byte takes the low 8 bits of one draw.
  std::mt19937 rng(seed);
  for (size_t i = 0; i < static_cast<size_t>(w) * h * 3; i++)
    image->data[i] = static_cast<unsigned char>(rng());
  return image;
}

// A colour-mapped image with the given 16-bit map entries and pixel values.
inline Image* makeRGB(unsigned w, unsigned h, unsigned depth, const std::vector<Rgb>& map,
                      const std::vector<uint32_t>& pixels, const char* title = "t") {
  Image* image = newRGBImage(w, h, depth);
  image->title = dupString(title);
  image->gamma = 1.0f;
  if (map.size() > image->rgb.size) std::abort();  // a mistake in the test
  for (size_t i = 0; i < map.size(); i++) {
    image->rgb.red[i] = static_cast<unsigned short>(map[i].r);
    image->rgb.green[i] = static_cast<unsigned short>(map[i].g);
    image->rgb.blue[i] = static_cast<unsigned short>(map[i].b);
  }
  image->rgb.used = static_cast<unsigned>(map.size());
  // Pixels are given row by row, and there must be no more than w * h of them, as this loop runs
  // to the end of the list. Each takes pixlen bytes.
  for (size_t i = 0; i < pixels.size(); i++)
    valToMem(pixels[i], image->data + i * image->pixlen, image->pixlen);
  return image;
}

// A colour-mapped image of `colors` random entries and random pixels.
inline Image* makeNoiseRGB(unsigned w, unsigned h, unsigned depth, unsigned colors, unsigned seed) {
  // One generator supplies the map first and the pixels after it, so drawing in another order
  // would change the picture that a seed stands for.
  std::mt19937 rng(seed);
  std::vector<Rgb> map(colors);
  for (Rgb& c : map)
    c = {static_cast<int>(rng() & 0xFFFF), static_cast<int>(rng() & 0xFFFF),
         static_cast<int>(rng() & 0xFFFF)};
  std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
  // The remainder keeps each value inside the map: 200 colours give 0 to 199. colors must not be
  // 0.
  for (uint32_t& p : pixels) p = rng() % colors;
  return makeRGB(w, h, depth, map, pixels, "noise");
}

// A bitmap from rows of '#' (set) and '.' (clear).
inline Image* makeBits(const std::vector<std::string>& rows) {
  // The first row sets the width, so no later row may be shorter. An empty list makes a 0 by 0
  // bitmap.
  unsigned w = rows.empty() ? 0 : static_cast<unsigned>(rows[0].size());
  Image* image = newBitImage(w, static_cast<unsigned>(rows.size()));
  image->title = dupString("bits");
  // Rows start on a byte boundary and the leftmost pixel is a byte's highest bit. Pixel 10 is in
  // byte 1 under the mask 0x80 >> 2 = 0x20. Bits are only ever set here, so clear pixels rely on
  // newBitImage giving zeroed data.
  size_t rowBytes = bitmapRowBytes(w);
  for (size_t y = 0; y < rows.size(); y++)
    for (size_t x = 0; x < w; x++)
      if (rows[y][x] == '#') image->data[y * rowBytes + x / 8] |= 0x80 >> (x % 8);
  return image;
}

inline Rgb trueAt(const Image* image, unsigned x, unsigned y) {
  const unsigned char* p = image->data + (static_cast<size_t>(y) * image->width + x) * 3;
  return {p[0], p[1], p[2]};
}

inline uint32_t valueAt(const Image* image, unsigned x, unsigned y) {
  return memToVal(image->data + (static_cast<size_t>(y) * image->width + x) * image->pixlen,
                  image->pixlen);
}

// Reverses the packing in makeBits: for x = 10 it shifts byte 1 right by 7 - 2 = 5 and keeps the
// lowest bit, giving 0 or 1.
inline int bitAt(const Image* image, unsigned x, unsigned y) {
  const unsigned char* row = image->data + y * bitmapRowBytes(image->width);
  return (row[x / 8] >> (7 - x % 8)) & 1;
}

inline std::vector<std::string> bitsOf(const Image* image) {
  std::vector<std::string> rows;
  for (unsigned y = 0; y < image->height; y++) {
    std::string row;
    for (unsigned x = 0; x < image->width; x++) row += bitAt(image, x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

// The colour of a pixel of any kind, as 16-bit components for mapped kinds
// and bytes for true colour.
inline Rgb mapColor(const Image* image, uint32_t index) {
  // index is a pixel's value, as valueAt returns it, and must lie within the map; nothing here
  // checks it.
  return {image->rgb.red[index], image->rgb.green[index], image->rgb.blue[index]};
}

// Looks at stored pixels only. Two mapped images with equal values but different colour maps count
// as the same, and titles and gamma are ignored.
inline bool samePixels(const Image* a, const Image* b) {
  if (a->type != b->type || a->width != b->width || a->height != b->height) return false;
  // Comparing through bitsOf leaves out the spare bits at the row ends, which a comparison of
  // bytes would include.
  if (a->type == IBITMAP) return bitsOf(a) == bitsOf(b);
  if (a->pixlen != b->pixlen) return false;
  size_t n = static_cast<size_t>(a->width) * a->height * a->pixlen;
  return std::memcmp(a->data, b->data, n) == 0;
}

}  // namespace testing_support
