/*
 * Checks colour reduction as a whole through reduce, then its parts on hand-made maps and lookup
 * tables, and last the conversions between image kinds. Colours are grouped at five bits per
 * channel; a lookup table with one entry for each of the 32768 such colours leads CopyToNewImage
 * from a pixel to a map index, with a nearest-colour search filling unknown entries when
 * dithering. Functions with nothing to do return the given image, so a result may be given an
 * owner only when it is known to be new.
 */
#include "process/reduce.h"

#include <gtest/gtest.h>

#include <set>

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
  // The running number i is split into three five-bit fields, each moved to the top of its byte,
  // so no two pixels fall together at 15 bits. Pixel (33, 0) gives i = 33 and the colour (8, 8,
  // 0). This holds for widths up to 64 and numbers below 32768.
  return makeTrue(w, h, [](unsigned x, unsigned y) {
    unsigned i = y * 64 + x;
    return Rgb{static_cast<int>((i & 31) << 3), static_cast<int>(((i >> 5) & 31) << 3),
               static_cast<int>(((i >> 10) & 31) << 3)};
  });
}

TEST(Reduce, WhiteImageGivesOneColour) {
  // One distinct colour gives one entry whatever is asked for, even a count above the 32768
  // possible colours.
  for (unsigned count : {1u, 2u, 256u, 40000u}) {
    ImagePtr image(makeFlatTrue(4, 3, {255, 255, 255}));
    ImagePtr result(reduce(image.get(), count, 0, 0));
    ASSERT_NE(result.get(), image.get());
    EXPECT_EQ(result->type, IRGB);
    EXPECT_EQ(result->depth, 1u);
    EXPECT_EQ(result->rgb.used, 1u);
    // Only the top five bits survive: 255 >> 3 is 31, and 31 << 11 is 0xF800, not 0xFFFF.
    EXPECT_EQ(mapColor(result.get(), 0), (Rgb{0xF800, 0xF800, 0xF800}));
    EXPECT_STREQ(result->title, "t (1 colors)");
    EXPECT_EQ(result->rgb.compressed, 1);
    EXPECT_EQ(result->gamma, 1.0f);
    EXPECT_EQ(valueAt(result.get(), 3, 2), 0u);
  }
}

TEST(Reduce, NothingToDo) {
  ImagePtr mapped(makeRGB(2, 2, 8, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0, 1, 2, 2}));
  ImagePtr bits(newBitImage(4, 4));
  Capture capture;
  EXPECT_EQ(reduce(mapped.get(), 3, 0, 1), mapped.get());
  // A bitmap is returned as it is even for a count of 1, below its two colours. The results here
  // are the given images, so they are compared and not wrapped in a new owner.
  EXPECT_EQ(reduce(bits.get(), 1, 0, 1), bits.get());
  EXPECT_EQ(capture.out(), "");
  EXPECT_STREQ(diagnostics.lastFunction, "reduce");
}

TEST(Reduce, StrangeTrueColourPixelLength) {
  ImagePtr image(makeFlatTrue(2, 2, {1, 2, 3}));
  image->pixlen = 4;
  Capture capture;
  EXPECT_EQ(reduce(image.get(), 4, 0, 1), image.get());
  EXPECT_EQ(capture.err(), "reduce: true color image has strange pixel length?\n");
  // Put back before the image is freed at the end of the test, so that its fields again describe
  // the data it holds.
  image->pixlen = 3;
}

TEST(Reduce, VerboseTexts) {
  // The count is capped before it is printed: 40000 becomes 32768, which is 32 * 32 * 32.
  // Dithering adds a second line ahead of the shared "done", and a mapped source has its own
  // wording.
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

TEST(Reduce, CorrectsGammaFirst) {
  ImagePtr image(makeNoiseTrue(4, 4, 2));
  image->gamma = 2.2f;
  Capture capture;
  ImagePtr result(reduce(image.get(), 4, 0, 1));
  // Searching backwards from position 0 can match only at the start, so this checks that the gamma
  // text comes before anything else. The correction is made in the given image itself, as the next
  // line shows.
  EXPECT_EQ(capture.out().rfind("  Adjusting image gamma from 2.20 to 1.00", 0), 0u);
  EXPECT_EQ(image->gamma, 1.0f);
  EXPECT_EQ(result->gamma, 1.0f);
}

TEST(Reduce, DepthFollowsTheColoursMade) {
  // The depth is the smallest one whose map holds the colours made: 3 needs 2 bits, 256 still fits
  // 8, and 300 needs 9 and with it two bytes per pixel. The source has 1024 distinct colours, so
  // each count is reached exactly.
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

TEST(Reduce, FewDistinctColoursStopTheCutting) {
  // The colour depends on the column alone, so a hundred boxes are asked for but only four
  // distinct colours exist; a box with a single colour cannot be cut further.
  ImagePtr image(makeTrue(4, 4, [](unsigned x, unsigned) {
    static const Rgb colours[] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {255, 255, 255}};
    return colours[x];
  }));
  ImagePtr result(reduce(image.get(), 100, 0, 0));
  EXPECT_EQ(result->rgb.used, 4u);
  EXPECT_STREQ(result->title, "t (4 colors)");
  // The set drops duplicates, so a size of four proves that the entries differ, which the used
  // count alone would not show.
  std::set<Rgb, bool (*)(const Rgb&, const Rgb&)> seen(
      [](const Rgb& a, const Rgb& b) { return std::tie(a.r, a.g, a.b) < std::tie(b.r, b.g, b.b); });
  for (unsigned i = 0; i < 4; i++) seen.insert(mapColor(result.get(), i));
  EXPECT_EQ(seen.size(), 4u);
  // Each pixel keeps its colour at 5-bit precision.
  for (unsigned x = 0; x < 4; x++) {
    Rgb want = trueAt(image.get(), x, 0);
    Rgb got = mapColor(result.get(), valueAt(result.get(), x, 0));
    EXPECT_EQ(got, (Rgb{(want.r >> 3) << 11, (want.g >> 3) << 11, (want.b >> 3) << 11}));
  }
}

// Never more colours than asked, every pixel on a used entry.
TEST(Reduce, PropertiesOverImagesAndCounts) {
  for (unsigned seed = 1; seed <= 3; seed++) {
    for (int kind = 0; kind < 3; kind++) {
      for (unsigned count : {1u, 2u, 3u, 16u, 255u, 256u, 257u}) {
        for (int dither : {0, 1}) {
          ImagePtr image(kind == 0   ? makeNoiseTrue(37, 23, seed)
                         : kind == 1 ? makeNoiseRGB(37, 23, 10, 700, seed)
                                     : makeNoiseRGB(31, 9, 8, 256, seed));
          Image* result = reduce(image.get(), count, dither, 0);
          // A mapped image that already fits comes back itself, as kind 2 does at counts 256 and
          // 257. The loop must move on before the result gets an owner, since image already owns
          // it.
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
          // The map must be large enough for the entries in use, and the loop below checks that no
          // pixel points past them.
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
  // Only the fourth and fifth pixels differ between the two images, 250 and 7 here against 0
  // there. With dithering, a wrong reading would also spread its error to neighbouring pixels.
  ImagePtr stray(makeRGB(4, 2, 2, map, {0, 1, 2, 250, 7, 2, 1, 0}));
  ImagePtr clean(makeRGB(4, 2, 2, map, {0, 1, 2, 0, 0, 2, 1, 0}));
  for (int dither : {0, 1}) {
    ImagePtr a(reduce(stray.get(), 2, dither, 0));
    ImagePtr b(reduce(clean.get(), 2, dither, 0));
    EXPECT_TRUE(testing_support::samePixels(a.get(), b.get())) << dither;
  }
}

// --- mapping and nearest colour ----------------------------------------------

struct Cache {
  // Starts zeroed, so cells that no search has filled hold null pointers; the destructor releases
  // the arrays that the searches allocated in the others.
  NearCell cells[512] = {};
  ~Cache() {
    for (NearCell& c : cells) {
      lfree(c.r);
      lfree(c.index);
    }
  }
};

TEST(FindNearest, MeasuresFromTheCellCentreAndPrefersTheLaterOnATie) {
  // Measuring from the centre matters in the second row: (8, 8, 8) equals entry 0 exactly, yet its
  // cell covers 8 to 15 with the centre 12, so 8 and 16 tie and entry 1 wins. Swapping the entries
  // shows that the order decides, not the value.
  struct Case {
    std::vector<Rgb> map;  // 8-bit levels, stored as high bytes
    Rgb color;
    unsigned want;
  } cases[] = {
      // centre of (10, 10, 10) is (12, 12, 12): 16 is nearer than 0
      {{{0, 0, 0}, {16, 16, 16}}, {10, 10, 10}, 1},
      // equally near (4 away on each side of 12): the later wins
      {{{8, 8, 8}, {16, 16, 16}}, {8, 8, 8}, 1},
      {{{16, 16, 16}, {8, 8, 8}}, {8, 8, 8}, 1},
      {{{200, 0, 0}, {0, 200, 0}, {0, 0, 200}}, {190, 10, 10}, 0},
  };
  for (const Case& c : cases) {
    std::vector<Rgb> map;
    for (const Rgb& m : c.map) map.push_back({m.r << 8, m.g << 8, m.b << 8});
    ImagePtr image(makeRGB(1, 1, 8, map, {0}));
    // A filled cell lists candidates from one particular map, so each case needs its own cache.
    Cache cache;
    EXPECT_EQ(find_nearest(c.color.r, c.color.g, c.color.b, cache.cells, image.get()), c.want);
  }
}

TEST(FindNearest, CandidateListHoldsEveryColourWithinReach) {
  ImagePtr image(makeRGB(1, 1, 8, {{0, 0, 0}, {0x1000, 0, 0}, {0xF800, 0xF800, 0xF800}}, {0}));
  // White is (496, 496, 496) in these doubled units, 3 * 465^2 = 648675 from the centre, far above
  // the bound of roughly 22900.
  NearCell cell;
  find_nnearest(0, 0, 0, &cell, image.get());
  // Centre (31, 31, 31) in 9-bit units: 0 is 2883 away, 0x1000 (32) 1923;
  // the bound is (sqrt(1923) + sqrt(11532))^2, which excludes the white.
  ASSERT_EQ(cell.count, 2);
  EXPECT_EQ(cell.index[0], 0);
  EXPECT_EQ(cell.index[1], 1);
  // The list stores the high byte of the 16-bit map value, so 0x1000 becomes 0x10.
  EXPECT_EQ(cell.r[1], 0x10);
  lfree(cell.r);
  lfree(cell.index);
}

// A one-row image mapped with dithering onto a hand-made map of black and
// mid gray, every lookup entry unknown: the first pixel (255) takes gray
// with an error of 127, which the limit for k colours cuts before its 7/16
// reach the second pixel (20).
TEST(CopyToNewImage, ErrorLimitDependsOnTheColourCount) {
  // With limit 187 the whole error passes: 20 + 127 * 7/16 is about 75, nearer to 128 than to 0,
  // so gray wins. Cut to 73 it gives about 52, and cut to 21 about 29, both nearer to black.
  struct Case {
    unsigned k;
    uint32_t second;
  } cases[] = {{2, 1}, {16, 0}, {256, 0}};  // limits 187, 73, 21
  for (const Case& c : cases) {
    ImagePtr source(makeTrue(2, 1, [](unsigned x, unsigned) {
      return x == 0 ? Rgb{255, 255, 255} : Rgb{20, 20, 20};
    }));
    ImagePtr result(makeRGB(2, 1, 8, {{0, 0, 0}, {0x8000, 0x8000, 0x8000}}, {0, 0}));
    // The value 0xFFFF marks an entry as unknown, which sends the first pixel of that colour
    // through the nearest-colour search.
    std::vector<uint16_t> lookup(32768, 0xFFFF);
    CopyToNewImage(source.get(), result.get(), lookup.data(), 1, c.k, 0);
    EXPECT_EQ(valueAt(result.get(), 0, 0), 1u) << c.k;
    EXPECT_EQ(valueAt(result.get(), 1, 0), c.second) << c.k;
    // The index packs five bits each of red, green and blue: for white, 31744 + 992 + 31 = 32767.
    // The answer is stored there so that the next pixel of this colour skips the search.
    EXPECT_EQ(lookup[(255 & 0xF8) << 7 | (255 & 0xF8) << 2 | 255 >> 3], 1) << "remembered";
  }
}

TEST(CopyToNewImage, PlainMappingTakesTheBoxColourEvenWhenAnotherIsNearer) {
  ImagePtr source(makeFlatTrue(3, 1, {8, 8, 8}));
  ImagePtr result(
      makeRGB(3, 1, 8, {{0x0800, 0x0800, 0x0800}, {0xF800, 0xF800, 0xF800}}, {0, 0, 0}));
  std::vector<uint16_t> lookup(32768, 0);
  // Each channel of 8 becomes 8 >> 3 = 1. Entry 0 matches the pixel exactly, so getting index 1
  // proves that the table is followed without any distance check.
  lookup[1 << 10 | 1 << 5 | 1] = 1;  // the box of (8, 8, 8) is colour 1
  CopyToNewImage(source.get(), result.get(), lookup.data(), 0, 2, 0);
  for (unsigned x = 0; x < 3; x++) EXPECT_EQ(valueAt(result.get(), x, 0), 1u);
}

TEST(CopyToNewImage, FlatMapColourMakesNoError) {
  // The colour is exactly entry 1, so the error is zero at every pixel and nothing builds up over
  // the 35 of them; a stray index would reveal an error made from nothing.
  ImagePtr source(makeFlatTrue(7, 5, {0x40, 0x80, 0xC0}));
  ImagePtr result(makeRGB(7, 5, 8, {{0, 0, 0}, {0x4000, 0x8000, 0xC000}, {0xFF00, 0xFF00, 0xFF00}},
                          std::vector<uint32_t>(35, 0)));
  std::vector<uint16_t> lookup(32768, 0xFFFF);
  CopyToNewImage(source.get(), result.get(), lookup.data(), 1, 3, 0);
  for (unsigned y = 0; y < 5; y++)
    for (unsigned x = 0; x < 7; x++) EXPECT_EQ(valueAt(result.get(), x, y), 1u);
}

// --- kind conversions ---------------------------------------------------------

TEST(ExpandToTrue, ByKind) {
  ImagePtr bits(testing_support::makeBits({"#.", ".#"}));
  bits->gamma = 2.2f;
  ImagePtr fromBits(expandtotrue(bits.get()));
  EXPECT_EQ(trueAt(fromBits.get(), 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(trueAt(fromBits.get(), 1, 0), (Rgb{255, 255, 255}));
  // A bitmap comes out as linear whatever gamma it carried, whereas the mapped image below keeps
  // its 2.2 because its colours are copied without correction.
  EXPECT_EQ(fromBits->gamma, 1.0f);
  EXPECT_STREQ(fromBits->title, "bits");

  ImagePtr mapped(makeRGB(2, 1, 8, {{0x1234, 0x8000, 0xFF00}}, {0, 0}));
  mapped->gamma = 2.2f;
  ImagePtr fromMap(expandtotrue(mapped.get()));
  // Map values are cut to their high byte, not rounded: 0x1234 gives 0x12.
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

  // The three depths use one, two and three bytes per pixel. The middle pixel lies past the map,
  // at 255, 4101 and 1048581, and must read as entry 0; the last pixel shows that reading stays in
  // step after it.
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
  // Set beforehand so that its reset in the widened image can be seen; the gamma, by contrast,
  // carries over.
  image->rgb.compressed = 1;
  image->gamma = 2.2f;
  ImagePtr wide(expandirgbdepth(image.get(), 9));
  EXPECT_EQ(wide->depth, 9u);
  EXPECT_EQ(wide->pixlen, 2u);
  EXPECT_EQ(wide->rgb.size, 512u);
  EXPECT_EQ(wide->rgb.used, 3u);
  EXPECT_EQ(wide->rgb.compressed, 0);
  EXPECT_EQ(wide->gamma, 2.2f);
  EXPECT_EQ(mapColor(wide.get(), 2), (Rgb{3, 3, 3}));
  // Two-byte pixels are stored high byte first, so the value 2 becomes 0 then 2.
  EXPECT_EQ(wide->data[0], 0);
  EXPECT_EQ(wide->data[1], 2);
  EXPECT_EQ(valueAt(wide.get(), 2, 0), 1u);

  ImagePtr truth(newTrueImage(1, 1));
  EXPECT_EQ(expandirgbdepth(truth.get(), 9), truth.get());
  EXPECT_STREQ(diagnostics.lastFunction, "expandirgb");
}

TEST(ExpandBitToIrgb, BitsBecomeValues) {
  ImagePtr bits(testing_support::makeBits({"#..#.", ".##.."}));
  for (unsigned depth : {2u, 9u}) {
    // Goes through expandirgbdepth on purpose, so that its path for bitmaps is covered for both
    // one-byte and two-byte pixels.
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
  ImagePtr mapped(makeRGB(1, 1, 8, {{1, 1, 1}}, {0}));
  // An image that is not a bitmap is returned unchanged, so the result gets no second owner.
  EXPECT_EQ(expandbittoirgb(mapped.get(), 8), mapped.get());
}

}  // namespace
