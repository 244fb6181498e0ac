// Pixel packing for every visual, without a server: each pixel width and
// byte order, padded rows, XYPixmap planes and bitmap rectangles, including
// the layouts no server here offers.
#include "display/pack.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "image/color.h"
#include "image/image.h"
#include "process/pixels.h"
#include "support/images.h"

namespace {

using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeRGB;
using testing_support::makeTrue;
using testing_support::Rgb;

std::vector<unsigned char> bytesOf(std::initializer_list<int> list) {
  std::vector<unsigned char> v;
  for (int b : list) v.push_back(static_cast<unsigned char>(b));
  return v;
}

// Tables that put the components side by side: 8-8-8 and 5-6-5.
struct Tables {
  uint32_t red[256], green[256], blue[256];
};

Tables wide() {
  Tables t;
  for (uint32_t c = 0; c < 256; c++) {
    t.red[c] = c << 16;
    t.green[c] = c << 8;
    t.blue[c] = c;
  }
  return t;
}

Tables narrow565() {
  Tables t;
  for (uint32_t c = 0; c < 256; c++) {
    t.red[c] = (c >> 3) << 11;
    t.green[c] = (c >> 2) << 5;
    t.blue[c] = c >> 3;
  }
  return t;
}

// Every width of pixel is written most significant byte first, whatever
// the byte order of this machine.
TEST(Packing, TrueColourPixelsMostSignificantByteFirst) {
  ImagePtr image(makeTrue(2, 1, [](unsigned x, unsigned) {
    return x == 0 ? Rgb{1, 2, 3} : Rgb{255, 8, 128};
  }));
  Tables t8 = wide(), t5 = narrow565();
  struct Case {
    const Tables* tables;
    unsigned bytes;
    std::vector<unsigned char> expected;
  } cases[] = {
      {&t8, 4, bytesOf({0, 1, 2, 3, 0, 255, 8, 128})},
      {&t8, 3, bytesOf({1, 2, 3, 255, 8, 128})},
      {&t8, 2, bytesOf({2, 3, 8, 128})},
      {&t8, 1, bytesOf({3, 128})},
      // (1, 2, 3) is (0, 0, 0) in 5-6-5; (255, 8, 128) is 31, 2, 16.
      {&t5, 2, bytesOf({0x00, 0x00, 0xF8, 0x50})},
  };
  for (const Case& c : cases) {
    PixelLookup lookup = trueColorLookup(c.tables->red, c.tables->green, c.tables->blue, nullptr);
    std::vector<unsigned char> out(c.expected.size(), 0xEE);
    packZPixmap(image.get(), lookup, c.bytes, out.data());
    EXPECT_EQ(out, c.expected) << c.bytes << " bytes";
  }
}

// The gamma table comes before the channel tables.
TEST(Packing, GammaBeforeChannelTables) {
  Tables t = wide();
  int gamma[256];
  make_gamma(2.2, gamma);
  PixelLookup lookup = trueColorLookup(t.red, t.green, t.blue, gamma);
  EXPECT_EQ(lookup.red[128], 186u << 16);
  EXPECT_EQ(lookup.green[64], 136u << 8);
  EXPECT_EQ(lookup.blue[1], 21u);
  EXPECT_EQ(lookup.blue[0], 0u);
  EXPECT_EQ(lookup.red[255], 255u << 16);
}

// Colour-mapped pixels of one to four bytes: each value becomes its
// colour's pixel; values that name no colour become colour 0's.
TEST(Packing, MappedValues) {
  const std::vector<uint32_t> colorPixels = {0x0A0B0C0D, 0x11121314, 0x21222324};
  struct Case {
    unsigned depth;  // of the image: 8, 16, 24, 32 give pixlen 1 to 4
    std::vector<uint32_t> values;
  } cases[] = {
      {8, {0, 1, 2, 3, 255}},
      {16, {2, 1, 0, 3, 65535}},
      {24, {1, 0x10000, 2, 0, 0xFFFFFF}},
      {32, {0xFFFFFFFF, 2, 0x80000000, 1, 0}},
  };
  for (const Case& c : cases) {
    // The image's own map does not matter here, only its pixel width.
    ImagePtr image(makeRGB(5, 1, c.depth, {{0, 0, 0}}, c.values));
    PixelLookup lookup = mappedLookup(image->pixlen, colorPixels);
    std::vector<unsigned char> out(20);
    packZPixmap(image.get(), lookup, 4, out.data());
    for (size_t i = 0; i < 5; i++) {
      uint32_t v = c.values[i];
      uint32_t expected = v < colorPixels.size() ? colorPixels[v] : colorPixels[0];
      EXPECT_EQ(memToVal(out.data() + 4 * i, 4), expected) << "depth " << c.depth << " pixel " << i;
    }
    std::vector<unsigned char> one(5);
    packZPixmap(image.get(), lookup, 1, one.data());
    for (size_t i = 0; i < 5; i++) {
      uint32_t v = c.values[i];
      EXPECT_EQ(one[i], (v < colorPixels.size() ? colorPixels[v] : colorPixels[0]) & 0xFF);
    }
  }
}

// XYPixmap planes, most significant plane first, leftmost pixel in the most
// significant bit; a narrow image takes one byte per row in each plane.
TEST(Packing, PlanesOfANarrowImage) {
  ImagePtr image(makeRGB(5, 2, 8, {}, {1, 2, 4, 8, 15, 0, 0, 0, 0, 10}));
  std::vector<uint32_t> identity(16);
  for (uint32_t v = 0; v < 16; v++) identity[v] = v;
  PixelLookup lookup = mappedLookup(1, identity);
  std::vector<unsigned char> out(4 * 2, 0xEE);
  packXYPixmap(image.get(), lookup, 4, out.data());
  // Plane blocks: bit 3, bit 2, bit 1, bit 0; two rows each.
  EXPECT_EQ(out, bytesOf({0x18, 0x08, 0x28, 0x00, 0x48, 0x08, 0x88, 0x00}));
}

// A rectangle packed on its own is the same cut of the whole image packed:
// every kind of packing, at odd places and sizes.
TEST(Packing, RectanglesAreCutsOfTheWhole) {
  const unsigned W = 13, H = 5;
  ImagePtr truth(testing_support::makeNoiseTrue(W, H, 9));
  ImagePtr mapped8(testing_support::makeNoiseRGB(W, H, 8, 200, 4));
  ImagePtr mapped16(testing_support::makeNoiseRGB(W, H, 12, 3000, 5));
  ImagePtr bits(makeBits(
      {"#.##..#.#..##", "..#.#.##..#.#", "###.....####.", "#...#...#...#", ".#.#.#.#.#.#."}));
  Tables t = wide();
  PixelLookup trueLookup = trueColorLookup(t.red, t.green, t.blue, nullptr);
  std::vector<uint32_t> pixels(4096);
  for (uint32_t v = 0; v < pixels.size(); v++) pixels[v] = v * 2654435761u;
  const PixelRect rects[] = {{0, 0, W, H}, {0, 1, W, 3},  {3, 0, 5, 5},
                             {7, 2, 6, 3}, {12, 4, 1, 1}, {1, 1, 9, 1}};
  for (const Image* image : {truth.get(), mapped8.get(), mapped16.get()}) {
    PixelLookup lookup = image->type == ITRUE ? trueLookup : mappedLookup(image->pixlen, pixels);
    for (unsigned bytes = 1; bytes <= 4; bytes++) {
      std::vector<unsigned char> whole(W * H * bytes);
      packZPixmap(image, lookup, bytes, whole.data());
      for (const PixelRect& r : rects) {
        std::vector<unsigned char> cut(r.width * r.height * bytes, 0xEE), expected;
        packZPixmap(image, lookup, bytes, r, cut.data());
        for (unsigned y = r.y; y < r.y + r.height; y++)
          expected.insert(expected.end(), whole.begin() + (y * W + r.x) * bytes,
                          whole.begin() + (y * W + r.x + r.width) * bytes);
        EXPECT_EQ(cut, expected) << image->pixlen << " " << bytes << " " << r.x << "," << r.y;
      }
    }
    // The planes of an XYPixmap: bit p of each pixel in plane block planes - 1 - p.
    const unsigned planes = 5;
    for (const PixelRect& r : rects) {
      size_t rowBytes = bitmapRowBytes(r.width), planeBytes = rowBytes * r.height;
      std::vector<unsigned char> cut(planeBytes * planes, 0xEE);
      packXYPixmap(image, lookup, planes, r, cut.data());
      std::vector<unsigned char> z(W * H * 4);
      packZPixmap(image, lookup, 4, z.data());
      for (unsigned y = 0; y < r.height; y++)
        for (unsigned x = 0; x < r.width; x++) {
          const unsigned char* p = z.data() + ((r.y + y) * W + r.x + x) * 4;
          uint32_t v = uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3];
          for (unsigned b = 0; b < planes; b++) {
            bool set =
                cut[(planes - 1 - b) * planeBytes + y * rowBytes + x / 8] & (0x80 >> (x & 7));
            EXPECT_EQ(set, ((v >> b) & 1) != 0) << x << "," << y << " plane " << b;
          }
        }
    }
  }
  for (const PixelRect& r : rects) {
    size_t rowBytes = bitmapRowBytes(r.width);
    std::vector<unsigned char> cut(rowBytes * r.height, 0xEE);
    copyBitmapRect(bits.get(), r, cut.data());
    for (unsigned y = 0; y < r.height; y++)
      for (unsigned x = 0; x < r.width; x++)
        EXPECT_EQ((cut[y * rowBytes + x / 8] >> (7 - x % 8)) & 1,
                  testing_support::bitAt(bits.get(), r.x + x, r.y + y))
            << r.x + x << "," << r.y + y;
  }
}

// The value packZPixmap must write for pixel i: the lookup applied by hand.
uint32_t expectedPixel(const Image* image, const PixelLookup& lookup, size_t i) {
  if (image->type == ITRUE) {
    const unsigned char* p = image->data + i * 3;
    return lookup.red[p[0]] | lookup.green[p[1]] | lookup.blue[p[2]];
  }
  uint32_t v = memToVal(image->data + i * image->pixlen, image->pixlen);
  return v < lookup.values.size() ? lookup.values[v] : lookup.fallback;
}

// Every pixel width in both byte orders, in rows padded as a server pads
// them (only the server's own layout, which shared memory uses, is LSB
// first): each pixel's low bytes in the order asked, the padding untouched.
TEST(Packing, ByteOrdersAndPaddedRows) {
  const unsigned W = 11, H = 4;
  ImagePtr truth(testing_support::makeNoiseTrue(W, H, 3));
  ImagePtr mapped8(testing_support::makeNoiseRGB(W, H, 8, 250, 6));
  ImagePtr mapped16(testing_support::makeNoiseRGB(W, H, 12, 3000, 7));
  // Three-byte values, some naming no colour: the general path.
  ImagePtr mapped24(testing_support::makeNoiseRGB(W, H, 24, 5000, 8));
  Tables t = wide();
  PixelLookup trueLookup = trueColorLookup(t.red, t.green, t.blue, nullptr);
  std::vector<uint32_t> pixels(4000);
  for (uint32_t v = 0; v < pixels.size(); v++) pixels[v] = v * 2654435761u;
  const PixelRect rects[] = {{0, 0, W, H}, {2, 1, 7, 3}, {10, 3, 1, 1}};
  for (const Image* image : {truth.get(), mapped8.get(), mapped16.get(), mapped24.get()}) {
    PixelLookup lookup = image->type == ITRUE ? trueLookup : mappedLookup(image->pixlen, pixels);
    for (unsigned bytes = 1; bytes <= 4; bytes++)
      for (bool lsbFirst : {false, true})
        for (size_t pad : {size_t{0}, size_t{5}})
          for (const PixelRect& r : rects) {
            const ZLayout layout{r.width * bytes + pad, lsbFirst};
            std::vector<unsigned char> out(layout.rowBytes * r.height, 0xEE);
            packZPixmap(image, lookup, bytes, r, layout, out.data());
            std::vector<unsigned char> expected(out.size(), 0xEE);
            for (unsigned y = 0; y < r.height; y++)
              for (unsigned x = 0; x < r.width; x++) {
                uint32_t v = expectedPixel(image, lookup, (r.y + y) * size_t{W} + r.x + x);
                unsigned char* o = expected.data() + y * layout.rowBytes + x * bytes;
                for (unsigned k = 0; k < bytes; k++) {
                  unsigned shift = 8 * (lsbFirst ? k : bytes - 1 - k);
                  o[k] = static_cast<unsigned char>(v >> shift);
                }
              }
            EXPECT_EQ(out, expected)
                << "pixlen " << image->pixlen << ", " << bytes << " bytes, lsb " << lsbFirst
                << ", pad " << pad << ", at " << r.x << "," << r.y;
          }
  }
}

// A bitmap rectangle starting at every bit of a byte, of every width that
// fits, keeps the bits of the source in place.
TEST(Packing, BitmapRectanglesAtEveryShift) {
  ImagePtr bits(makeBits({"#.##..#.#..##.#.##.#", "..#.#.##..#.#.#....#", "#################..#"}));
  for (unsigned x = 0; x < 16; x++)
    for (unsigned w = 1; x + w <= bits->width; w++) {
      const PixelRect r{x, 0, w, bits->height};
      size_t rowBytes = bitmapRowBytes(r.width);
      std::vector<unsigned char> cut(rowBytes * r.height, 0xEE);
      copyBitmapRect(bits.get(), r, cut.data());
      for (unsigned y = 0; y < r.height; y++)
        for (unsigned i = 0; i < w; i++)
          EXPECT_EQ((cut[y * rowBytes + i / 8] >> (7 - i % 8)) & 1,
                    testing_support::bitAt(bits.get(), x + i, y))
              << "from " << x << ", " << w << " wide: bit " << i << " of row " << y;
    }
}

}  // namespace
