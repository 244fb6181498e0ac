/*
 * Reduces images built in memory to a colour limit, widens them to other kinds, and compares the
 * results pixel by pixel with what the source held. Sources come from small generators, either
 * true colour with 8-bit components or mapped with 16-bit map entries, so comparisons scale by 257
 * or divide by it. Both reduce and the expanders hand back their own argument when there is
 * nothing to do, and a new image otherwise. That decides ownership throughout: a new result gets
 * its own ImagePtr, while a returned argument is only compared as a raw pointer.
 */
#include "process/reduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "image/report.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeFlatTrue;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::makeRGB;
using testing_support::makeTrue;
using testing_support::mapColor;
using testing_support::Rgb;
using testing_support::trueAt;
using testing_support::valueAt;

// A true-colour image with one distinct 15-bit colour per pixel.
Image* makeDistinct(unsigned w, unsigned h) {
  // The pixel's index is split into three 5-bit fields, each moved to the top of its byte: x = 33,
  // y = 0 gives index 33, so red 8 and green 8. Colours stay distinct only while w is at most 64
  // and the index stays below 32768. At 64 by 16 the index ends at 1023, so blue is 0 everywhere.
  return makeTrue(w, h, [](unsigned x, unsigned y) {
    unsigned i = y * 64 + x;
    return Rgb{static_cast<int>((i & 31) << 3), static_cast<int>(((i >> 5) & 31) << 3),
               static_cast<int>(((i >> 10) & 31) << 3)};
  });
}

// The limit does not shape the result when the picture has fewer colours: even with 40000 asked
// for, depth, map and title describe the single colour found. White goes from 255 to 65535, the
// full 16-bit range of a map entry.
TEST(Reduce, WhiteImageGivesOneColour) {
  for (unsigned count : {1u, 2u, 256u, 40000u}) {
    ImagePtr image(makeFlatTrue(4, 3, {255, 255, 255}));
    ImagePtr result(reduce(image.get(), count, 0, 0));
    // Both pointers own what they hold, so the result has to be an image separate from the source.
    ASSERT_NE(result.get(), image.get());
    EXPECT_EQ(result->type, IRGB);
    EXPECT_EQ(result->depth, 1u);
    EXPECT_EQ(result->rgb.used, 1u);
    EXPECT_EQ(mapColor(result.get(), 0), (Rgb{65535, 65535, 65535}));
    EXPECT_STREQ(result->title, "t (1 colors)");
    EXPECT_EQ(result->rgb.compressed, 1);
    EXPECT_EQ(result->gamma, 1.0f);
    EXPECT_EQ(valueAt(result.get(), 3, 2), 0u);
  }
}

// Three used entries with three asked for is already within the limit, and a bitmap comes back as
// it is even for a limit of one. The results are not wrapped in ImagePtr, since mapped and bits
// already own them. Verbose is on to show that such a call prints nothing, yet it still records
// its name in diagnostics.
TEST(Reduce, NothingToDo) {
  ImagePtr mapped(makeRGB(2, 2, 8, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0, 1, 2, 2}));
  ImagePtr bits(newBitImage(4, 4));
  Capture capture;
  EXPECT_EQ(reduce(mapped.get(), 3, 0, 1), mapped.get());
  EXPECT_EQ(reduce(bits.get(), 1, 0, 1), bits.get());
  EXPECT_EQ(capture.out(), "");
  EXPECT_STREQ(diagnostics.lastFunction, "reduce");
}

TEST(Reduce, StrangeTrueColourPixelLength) {
  ImagePtr image(makeFlatTrue(2, 2, {1, 2, 3}));
  // Only the field changes; the pixel data is still laid out with three bytes a pixel.
  image->pixlen = 4;
  Capture capture;
  EXPECT_EQ(reduce(image.get(), 4, 0, 1), image.get());
  EXPECT_EQ(capture.err(), "reduce: true color image has strange pixel length?\n");
  // The true length is restored before the ImagePtr releases the image.
  image->pixlen = 3;
}

// For true colour the number printed is the limit after a cap of 32768, not the number of colours
// made: a 5 by 5 picture has at most 25, yet asking for 40000 prints 32768. With dithering the
// first line ends at once and "done" follows the second line.
TEST(Reduce, VerboseTexts) {
  struct Case {
    bool mapped;
    unsigned count;
    int dither;
    const char* text;
  } cases[] = {
      {false, 40000, 0, "  Converting true color image to RGB image with 32768 colors...done\n"},
      {false, 8, 1,
       "  Converting true color image to RGB image with 8 colors...\n"
       "  (Using color dithering to reduce the impact of restricted colors)...done\n"},
      {true, 2, 0, "  Reducing RGB image color usage to 2 colors...done\n"},
  };
  for (const Case& c : cases) {
    ImagePtr image(c.mapped ? makeNoiseRGB(5, 5, 8, 20, 1) : makeNoiseTrue(5, 5, 1));
    Capture capture;
    ImagePtr result(reduce(image.get(), c.count, c.dither, 1));
    EXPECT_EQ(capture.out(), c.text);
  }
}

// Both images use the same seed, so copy stands for the source as it was before the call.
// Reduction has to leave the source's pixels and gamma alone and pass the gamma on to the result.
TEST(Reduce, ValuesKeepTheirGamma) {
  ImagePtr image(makeNoiseTrue(4, 4, 2));
  image->gamma = 2.2f;
  ImagePtr copy(makeNoiseTrue(4, 4, 2));
  Capture capture;
  ImagePtr result(reduce(image.get(), 4, 0, 1));
  EXPECT_EQ(capture.out(), "  Converting true color image to RGB image with 4 colors...done\n");
  EXPECT_EQ(image->gamma, 2.2f);
  EXPECT_EQ(result->gamma, 2.2f);
  EXPECT_TRUE(testing_support::samePixels(image.get(), copy.get()));
}

// Depth is the fewest bits that can index the colours: 3 colours need 2 bits, 256 need 8, and 300
// need 9. Nine bits no longer fit in one byte, so pixlen becomes 2.
TEST(Reduce, DepthFollowsTheColoursMade) {
  struct Case {
    unsigned count, depth, pixlen;
  } cases[] = {{2, 1, 1}, {3, 2, 1}, {256, 8, 1}, {300, 9, 2}};
  for (const Case& c : cases) {
    ImagePtr image(makeDistinct(64, 16));  // 1024 distinct colours
    ImagePtr result(reduce(image.get(), c.count, 0, 0));
    EXPECT_EQ(result->rgb.used, c.count);
    EXPECT_EQ(result->depth, c.depth) << c.count;
    EXPECT_EQ(result->pixlen, c.pixlen) << c.count;
    EXPECT_EQ(result->title, std::string("t (") + std::to_string(c.count) + " colors)");
  }
}

// A picture of no more colours than asked keeps every one exactly, with
// or without dithering, true colour or mapped.
TEST(Reduce, AtMostTheColoursAskedAreKeptExactly) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; each call builds a
    // fresh image for its dither setting.
    Image* (*make)();
    unsigned count;
  } cases[] = {
      {"four colours",
       [] {
         return makeTrue(4, 4, [](unsigned x, unsigned) {
           static const Rgb colours[] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
           return colours[x];
         });
       },
       100},
      {"256-gray ramp",
       [] {
         return makeTrue(256, 2, [](unsigned x, unsigned) {
           return Rgb{static_cast<int>(x), static_cast<int>(x), static_cast<int>(x)};
         });
       },
       256},
      {"1024 close colours", [] { return makeDistinct(64, 16); }, 1024},
      {"dark colours one apart",
       [] {
         // The six columns give (0,0,1), (0,1,1), (1,0,1), (1,1,1), (2,0,1) and (2,1,1). They
         // differ only in the lowest bits, so any rounding of components before counting would
         // merge them.
         return makeTrue(6, 1, [](unsigned x, unsigned) {
           return Rgb{static_cast<int>(x / 2), static_cast<int>(x % 2), 1};
         });
       },
       6},
  };
  for (const Case& c : cases) {
    for (int dither : {0, 1}) {
      ImagePtr image(c.make());
      ImagePtr result(reduce(image.get(), c.count, dither, 0));
      ASSERT_EQ(result->type, IRGB) << c.what;
      for (unsigned y = 0; y < image->height; y++)
        for (unsigned x = 0; x < image->width; x++) {
          Rgb want = trueAt(image.get(), x, y);
          // Multiplying by 257 repeats the byte in both halves of the 16-bit value: 0x12 becomes
          // 0x1212 and 255 becomes 65535. The comparison is exact, with no tolerance.
          ASSERT_EQ(mapColor(result.get(), valueAt(result.get(), x, y)),
                    (Rgb{want.r * 257, want.g * 257, want.b * 257}))
              << c.what << " at " << x << "," << y << " dither " << dither;
        }
    }
  }
}

// A 256-gray ramp in 255 colours loses one level at most (the 5-bit
// histogram of old kept 32); every pixel without dithering takes the
// nearest colour of the map.
TEST(Reduce, RampInOneColourFewerAndNearestEverywhere) {
  ImagePtr ramp(makeTrue(256, 2, [](unsigned x, unsigned) {
    return Rgb{static_cast<int>(x), static_cast<int>(x), static_cast<int>(x)};
  }));
  ImagePtr result(reduce(ramp.get(), 255, 0, 0));
  EXPECT_EQ(result->rgb.used, 255u);
  for (unsigned x = 0; x < 256; x++) {
    Rgb got = mapColor(result.get(), valueAt(result.get(), x, 1));
    // Dividing by 257 brings a map value back to the 8-bit scale. With 256 grays in 255 entries at
    // least two must share one, so a difference of one level is allowed.
    EXPECT_LE(std::abs(got.r / 257 - static_cast<int>(x)), 1) << x;
  }
  ImagePtr noise(makeNoiseTrue(60, 40, 9));
  ImagePtr few(reduce(noise.get(), 37, 0, 0));
  for (unsigned y = 0; y < 40; y++)
    for (unsigned x = 0; x < 60; x++) {
      Rgb p = trueAt(noise.get(), x, y);
      // Squared distance on the 8-bit scale; its largest value, 3 x 255 x 255 = 195075, fits
      // easily in an int.
      auto dist = [&](uint32_t i) {
        Rgb m = mapColor(few.get(), i);
        int dr = m.r / 257 - p.r, dg = m.g / 257 - p.g, db = m.b / 257 - p.b;
        return dr * dr + dg * dg + db * db;
      };
      int best = dist(0);
      for (uint32_t i = 1; i < few->rgb.used; i++) best = std::min(best, dist(i));
      // Distances are compared rather than entry numbers, so when two entries are equally near,
      // either one passes.
      ASSERT_EQ(dist(valueAt(few.get(), x, y)), best) << x << "," << y;
    }
}

// A smooth picture of many colours (65536, a gradient over two axes) in 256:
// the error stays small everywhere (the 5-bit median cut of old left 25 dB).
TEST(Reduce, GradientInFewColoursStaysClose) {
  // Red and green alone make every pixel's colour unique; blue, at most (255 + 255) / 2 = 255,
  // stays within a byte.
  ImagePtr image(makeTrue(256, 256, [](unsigned x, unsigned y) {
    return Rgb{static_cast<int>(x), static_cast<int>(y), static_cast<int>((x + y) / 2)};
  }));
  for (int dither : {0, 1}) {
    ImagePtr result(reduce(image.get(), 256, dither, 0));
    double squared = 0;
    for (unsigned y = 0; y < 256; y++)
      for (unsigned x = 0; x < 256; x++) {
        Rgb p = trueAt(image.get(), x, y);
        Rgb m = mapColor(result.get(), valueAt(result.get(), x, y));
        int d[3] = {m.r / 257 - p.r, m.g / 257 - p.g, m.b / 257 - p.b};
        for (int e : d) squared += e * e;
      }
    // Signal-to-noise ratio from the mean squared error over all components. 34 dB means a mean
    // square of about 26, or roughly 5 levels; 30 dB means about 65, or 8 levels. The dithered
    // limit is lower because dithering accepts larger errors in single pixels to keep the average
    // of an area close.
    double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (3 * 65536.0)));
    EXPECT_GT(psnr, dither ? 30.0 : 34.0) << dither;
  }
}

// A picture of more colours than are counted one by one (here 131072, a
// smooth gradient over three axes) is counted in cells of the cube: plainly
// or dithered, it stays as close as when every colour is counted (31.8 and
// 29.8 dB).
TEST(Reduce, ManyColoursCountedInCellsStayClose) {
  // Each pair of red and green occurs twice, with blues 128 apart, so all 512 x 256 pixels differ.
  // The largest blue is 128 + 127 = 255.
  ImagePtr image(makeTrue(512, 256, [](unsigned x, unsigned y) {
    return Rgb{static_cast<int>(x / 2), static_cast<int>(y),
               static_cast<int>((x % 2) * 128 + y / 2)};
  }));
  for (int dither : {0, 1}) {
    ImagePtr result(reduce(image.get(), 256, dither, 0));
    ASSERT_EQ(result->type, IRGB);
    EXPECT_LE(result->rgb.used, 256u);
    double squared = 0;
    for (unsigned y = 0; y < 256; y++)
      for (unsigned x = 0; x < 512; x++) {
        // Checked before mapColor looks the value up, so that only used entries are read.
        ASSERT_LT(valueAt(result.get(), x, y), result->rgb.used);
        Rgb p = trueAt(image.get(), x, y);
        Rgb m = mapColor(result.get(), valueAt(result.get(), x, y));
        int d[3] = {m.r / 257 - p.r, m.g / 257 - p.g, m.b / 257 - p.b};
        for (int e : d) squared += e * e;
      }
    double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (3 * 512.0 * 256)));
    // Each limit lies 0.3 dB under the figure given above for counting every colour.
    EXPECT_GT(psnr, dither ? 29.5 : 31.5) << psnr << " dB, dither " << dither;
  }
}

// Never more colours than asked, every pixel on a used entry.
TEST(Reduce, PropertiesOverImagesAndCounts) {
  for (unsigned seed = 1; seed <= 3; seed++) {
    for (int kind = 0; kind < 3; kind++) {
      for (unsigned count : {1u, 2u, 3u, 16u, 255u, 256u, 257u}) {
        for (int dither : {0, 1}) {
          // Kind 0 is true colour, kind 1 a 10-bit map of 700 colours, and kind 2 an 8-bit map of
          // 256, so pixels of one and of two bytes are both reduced.
          ImagePtr image(kind == 0   ? makeNoiseTrue(37, 23, seed)
                         : kind == 1 ? makeNoiseRGB(37, 23, 10, 700, seed)
                                     : makeNoiseRGB(31, 9, 8, 256, seed));
          // Kept as a raw pointer at first, because it may be the source itself, as when a
          // 256-colour map is asked for 256 or 257. It gets an owner only after that case has been
          // left by continue; owning it earlier would release the same image twice.
          Image* result = reduce(image.get(), count, dither, 0);
          if (kind > 0 && image->rgb.used <= count) {
            EXPECT_EQ(result, image.get());
            continue;
          }
          ImagePtr owned(result);
          SCOPED_TRACE(testing::Message() << "seed " << seed << " kind " << kind << " count "
                                          << count << " dither " << dither);
          ASSERT_EQ(result->type, IRGB);
          EXPECT_GE(result->rgb.used, 1u);
          EXPECT_LE(result->rgb.used, count);
          EXPECT_LE(result->rgb.used, result->rgb.size);
          for (unsigned y = 0; y < result->height; y++)
            for (unsigned x = 0; x < result->width; x++)
              ASSERT_LT(valueAt(result, x, y), result->rgb.used) << x << "," << y;
        }
      }
    }
  }
}

TEST(Reduce, PixelValuesBeyondTheMapReadEntryZero) {
  // A depth-2 map (4 entries) whose pixels hold bytes past it: they read as
  // entry 0, exactly as if they were 0.
  std::vector<Rgb> map = {{0x1000, 0x2000, 0x3000}, {0xF000, 0x0000, 0x8000}, {0, 0xFFFF, 0}};
  ImagePtr stray(makeRGB(4, 2, 2, map, {0, 1, 2, 250, 7, 2, 1, 0}));
  ImagePtr clean(makeRGB(4, 2, 2, map, {0, 1, 2, 0, 0, 2, 1, 0}));
  // The map holds three colours, so a limit of two forces a real reduction, and a and b each own a
  // new image.
  for (int dither : {0, 1}) {
    ImagePtr a(reduce(stray.get(), 2, dither, 0));
    ImagePtr b(reduce(clean.get(), 2, dither, 0));
    EXPECT_TRUE(testing_support::samePixels(a.get(), b.get())) << dither;
  }
}

// --- kind conversions ---------------------------------------------------------

TEST(ExpandToTrue, ByKind) {
  // A '#' is a set bit, which expands to black, and a clear bit expands to white.
  ImagePtr bits(testing_support::makeBits({"#.", ".#"}));
  bits->gamma = 2.2f;
  ImagePtr fromBits(expandtotrue(bits.get()));
  EXPECT_EQ(trueAt(fromBits.get(), 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(trueAt(fromBits.get(), 1, 0), (Rgb{255, 255, 255}));
  EXPECT_EQ(fromBits->gamma, 2.2f);  // a bitmap's colours are as shown
  EXPECT_STREQ(fromBits->title, "bits");

  ImagePtr mapped(makeRGB(2, 1, 8, {{0x1234, 0x8000, 0xFF00}}, {0, 0}));
  mapped->gamma = 2.2f;
  ImagePtr fromMap(expandtotrue(mapped.get()));
  // Each component keeps its high byte and drops the rest: 0x1234 gives 0x12, with no rounding.
  EXPECT_EQ(trueAt(fromMap.get(), 1, 0), (Rgb{0x12, 0x80, 0xFF}));
  EXPECT_EQ(fromMap->gamma, 2.2f);

  ImagePtr truth(makeFlatTrue(1, 1, {1, 2, 3}));
  EXPECT_EQ(expandtotrue(truth.get()), truth.get());
  EXPECT_STREQ(diagnostics.lastFunction, "expandtotrue");
}

TEST(ExpandToTrue, CustomBitmapColoursAndStrayValues) {
  ImagePtr bits(testing_support::makeBits({"#.#"}));
  bits->rgb.red[1] = 0xFF00;  // set bits red, clear bits blue
  bits->rgb.green[1] = 0;
  bits->rgb.blue[1] = 0;
  bits->rgb.red[0] = 0;
  bits->rgb.green[0] = 0;
  bits->rgb.blue[0] = 0xFF00;
  ImagePtr result(expandtotrue(bits.get()));
  EXPECT_EQ(trueAt(result.get(), 0, 0), (Rgb{255, 0, 0}));
  EXPECT_EQ(trueAt(result.get(), 1, 0), (Rgb{0, 0, 255}));

  // The depths need pixels of different byte lengths. The middle pixel is past the map each time:
  // 255 for depth 2, 4096 + 5 = 4101 for depth 12, and 1048581 for depth 20. It takes entry 0,
  // whose high bytes are 1, 2, 3, and the last pixel shows that reading goes on correctly after
  // it.
  for (unsigned depth : {2u, 12u, 20u}) {
    ImagePtr mapped(makeRGB(3, 1, depth, {{0x0100, 0x0200, 0x0300}, {0xFF00, 0xFF00, 0xFF00}},
                            {1, depth == 2 ? 255u : (1u << depth) + 5, 1}));
    ImagePtr wide(expandtotrue(mapped.get()));
    EXPECT_EQ(trueAt(wide.get(), 1, 0), (Rgb{1, 2, 3})) << depth;
    EXPECT_EQ(trueAt(wide.get(), 2, 0), (Rgb{255, 255, 255})) << depth;
  }
}

TEST(ExpandIrgbDepth, WidensPixelsAndMap) {
  ImagePtr image(makeRGB(3, 1, 8, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {2, 0, 1}));
  image->rgb.compressed = 1;
  image->gamma = 2.2f;
  ImagePtr wide(expandirgbdepth(image.get(), 9));
  EXPECT_EQ(wide->depth, 9u);
  EXPECT_EQ(wide->pixlen, 2u);
  // The map grows to 2 to the power 9 entries, while the number used stays 3.
  EXPECT_EQ(wide->rgb.size, 512u);
  EXPECT_EQ(wide->rgb.used, 3u);
  EXPECT_EQ(wide->rgb.compressed, 0);
  EXPECT_EQ(wide->gamma, 2.2f);
  EXPECT_EQ(mapColor(wide.get(), 2), (Rgb{3, 3, 3}));
  // Two-byte pixels are stored high byte first, so the value 2 is the bytes 0 and 2.
  EXPECT_EQ(wide->data[0], 0);
  EXPECT_EQ(wide->data[1], 2);
  EXPECT_EQ(valueAt(wide.get(), 2, 0), 1u);

  ImagePtr truth(newTrueImage(1, 1));
  EXPECT_EQ(expandirgbdepth(truth.get(), 9), truth.get());
  // The name recorded is "expandirgb", shorter than that of the function called.
  EXPECT_STREQ(diagnostics.lastFunction, "expandirgb");
}

TEST(ExpandBitToIrgb, BitsBecomeValues) {
  // Five columns do not fill a whole byte, so the second row tests that reading starts afresh at
  // each row. Depths 2 and 9 cover pixels of one and two bytes.
  ImagePtr bits(testing_support::makeBits({"#..#.", ".##.."}));
  for (unsigned depth : {2u, 9u}) {
    // Given a bitmap, expandirgbdepth makes a mapped image in which each bit becomes the pixel
    // value itself: 0 for white, 1 for black.
    Image* viaDepth = expandirgbdepth(bits.get(), static_cast<int>(depth));
    ImagePtr result(viaDepth);
    EXPECT_EQ(result->type, IRGB);
    EXPECT_EQ(result->depth, depth);
    EXPECT_EQ(result->rgb.used, 2u);
    EXPECT_EQ(mapColor(result.get(), 0), (Rgb{65535, 65535, 65535}));
    EXPECT_EQ(mapColor(result.get(), 1), (Rgb{0, 0, 0}));
    for (unsigned y = 0; y < 2; y++)
      for (unsigned x = 0; x < 5; x++)
        EXPECT_EQ(valueAt(result.get(), x, y),
                  static_cast<uint32_t>(testing_support::bitAt(bits.get(), x, y)));
  }
  // An image that is not a bitmap comes straight back, so mapped remains its only owner.
  ImagePtr mapped(makeRGB(1, 1, 8, {{1, 1, 1}}, {0}));
  EXPECT_EQ(expandbittoirgb(mapped.get(), 8), mapped.get());
}

}  // namespace
