/*
 * Cuts rectangles out of small generated images with clip() and compares each result with what the
 * source holds there, or with the border colour where the rectangle leaves the image. True colour,
 * colour maps and bitmaps are covered separately because they store pixels differently. A null
 * border colour means white; later tests name a colour and follow where it lands in the map, or
 * what the image turns into when the map has no room. The Fill tests paint into an image in place
 * and also look at pixels outside the rectangle.
 */
#include "process/clip.h"

#include <gtest/gtest.h>

#include "image/color.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::bitAt;
using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::makeRGB;
using testing_support::mapColor;
using testing_support::Rgb;
using testing_support::trueAt;
using testing_support::valueAt;

// A clip rectangle in image coordinates. The corner is signed because it may lie left of or above
// the image: with x = -5 and w = 20, result columns 0 to 4 are border and column 5 shows image
// column 0.
struct Rect {
  int x, y;
  unsigned w, h;
};

// Every result pixel (i, j) shows image pixel (x + i, y + j), or the border.
const Rect Placements[] = {
    {10, 10, 20, 20}, {90, 0, 20, 10},   {-50, -25, 200, 150}, {-5, 3, 20, 10},  {3, -5, 10, 20},
    {95, 95, 10, 10}, {-10, 0, 50, 100}, {0, -10, 100, 50},    {0, 0, 100, 100}, {200, 200, 5, 5},
    {-300, 0, 5, 5},  {99, 99, 1, 1},    {-1, -1, 102, 102},   {0, 0, 0, 0},
};

TEST(ClipTest, TrueColourPlacements) {
  ImagePtr image(makeNoiseTrue(100, 100, 7));
  for (const Rect& r : Placements) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    // Image and result are each owned by an ImagePtr, so clip() has to return a new image even
    // when the rectangle is the whole picture; a shared pointer would be freed twice. The checks
    // below also need a non-null result for the 0 x 0 rectangle and for those wholly outside.
    ImagePtr result(clip(image.get(), r.x, r.y, r.w, r.h, nullptr, 0));
    ASSERT_EQ(result->type, ITRUE);
    ASSERT_EQ(result->width, r.w);
    ASSERT_EQ(result->height, r.h);
    EXPECT_STREQ(result->title, "noise");
    for (unsigned j = 0; j < r.h; j++)
      for (unsigned i = 0; i < r.w; i++) {
        int sx = r.x + static_cast<int>(i), sy = r.y + static_cast<int>(j);
        Rgb want = sx >= 0 && sx < 100 && sy >= 0 && sy < 100
                       ? trueAt(image.get(), static_cast<unsigned>(sx), static_cast<unsigned>(sy))
                       : Rgb{255, 255, 255};
        ASSERT_EQ(trueAt(result.get(), i, j), want) << i << "," << j;
      }
  }
}

TEST(ClipTest, ColourMapPlacementsAddTheBorderColour) {
  for (unsigned depth : {8u, 12u}) {
    // One image serves all placements of a depth, so a border colour added to its map by one clip
    // is still there for the next. That is what lets the count after the loop show that white is
    // added only once.
    ImagePtr image(makeNoiseRGB(100, 100, depth, 40, depth));
    for (const Rect& r : Placements) {
      SCOPED_TRACE(testing::Message()
                   << depth << ": " << r.x << "," << r.y << " " << r.w << "x" << r.h);
      ImagePtr result(clip(image.get(), r.x, r.y, r.w, r.h, nullptr, 0));
      ASSERT_EQ(result->type, IRGB);
      ASSERT_EQ(result->depth, depth);
      for (unsigned j = 0; j < r.h; j++)
        for (unsigned i = 0; i < r.w; i++) {
          int sx = r.x + static_cast<int>(i), sy = r.y + static_cast<int>(j);
          // Colours are compared, not map indices, so the test does not depend on how the result's
          // map is numbered.
          Rgb got = mapColor(result.get(), valueAt(result.get(), i, j));
          Rgb want = sx >= 0 && sx < 100 && sy >= 0 && sy < 100
                         ? mapColor(image.get(), valueAt(image.get(), static_cast<unsigned>(sx),
                                                         static_cast<unsigned>(sy)))
                         : Rgb{65535, 65535, 65535};
          ASSERT_EQ(got, want) << i << "," << j;
        }
    }
    // White went into the first free entry, once.
    EXPECT_EQ(image->rgb.used, 41u);
    EXPECT_EQ(mapColor(image.get(), 40), (Rgb{65535, 65535, 65535}));
  }
}

TEST(ClipTest, BitmapPlacementsAtOddOffsets) {
  std::vector<std::string> rows;
  for (int y = 0; y < 13; y++) {
    std::string row;
    // Row 0 reads "#..#." over and over. A period of 5 does not divide 8, so neighbouring bytes
    // differ and a copy shifted by some bits or by one byte shows up.
    for (int x = 0; x < 21; x++) row += (x * 7 + y * 3) % 5 < 2 ? '#' : '.';
    rows.push_back(row);
  }
  ImagePtr image(makeBits(rows));
  const Rect rects[] = {
      {3, 2, 11, 7}, {0, 0, 21, 13}, {-3, -1, 30, 15}, {13, 5, 9, 9}, {8, 0, 8, 1}};
  for (const Rect& r : rects) {
    ImagePtr result(clip(image.get(), r.x, r.y, r.w, r.h, nullptr, 0));
    ASSERT_EQ(result->type, IBITMAP);  // white is entry 0: no new colour
    for (unsigned j = 0; j < r.h; j++)
      for (unsigned i = 0; i < r.w; i++) {
        int sx = r.x + static_cast<int>(i), sy = r.y + static_cast<int>(j);
        // The range test comes first, so rows is never indexed outside its 13 x 21 characters.
        int want = sx >= 0 && sx < 21 && sy >= 0 && sy < 13 ? rows[sy][sx] == '#' : 0;
        ASSERT_EQ(bitAt(result.get(), i, j), want) << r.x << "," << r.y << ": " << i << "," << j;
      }
  }
}

TEST(ClipTest, VerboseTexts) {
  struct Case {
    Rect r;
    const char* text;
  } cases[] = {
      {{10, 10, 20, 20}, "  Clipping image......done\n"},
      {{90, 0, 20, 10}, "  Clipping image...(Adding border)...done\n"},
  };
  for (const Case& c : cases) {
    ImagePtr image(makeNoiseTrue(100, 100, 1));
    // A fresh Capture for each case, made before clip() runs, keeps one case's text out of the
    // next.
    Capture capture;
    ImagePtr result(clip(image.get(), c.r.x, c.r.y, c.r.w, c.r.h, nullptr, 1));
    EXPECT_EQ(capture.out(), c.text);
  }
}

TEST(ClipTest, BorderColourMakesRoomInTheMap) {
  // Components are 16-bit. Only red is set here; the expected colours below count on green and
  // blue being 0.
  ZebColor red;
  red.red = 65535;

  // A bitmap has no red: it becomes a 2-bit colour-mapped image.
  ImagePtr bits(makeBits({"#.", ".#"}));
  // Starting at x = -1 makes result column 0 border, so row 0 reads 2, 1, 0: the new red entry,
  // then the bitmap's "#" and ".".
  ImagePtr fromBits(clip(bits.get(), -1, 0, 3, 2, &red, 0));
  EXPECT_EQ(fromBits->type, IRGB);
  EXPECT_EQ(fromBits->depth, 2u);
  EXPECT_EQ(fromBits->rgb.used, 3u);
  EXPECT_EQ(mapColor(fromBits.get(), 2), (Rgb{65535, 0, 0}));
  EXPECT_EQ(valueAt(fromBits.get(), 0, 0), 2u);
  EXPECT_EQ(valueAt(fromBits.get(), 1, 0), 1u);
  EXPECT_EQ(valueAt(fromBits.get(), 2, 0), 0u);

  // A full map of depth 8 grows to depth 9, red at entry 256.
  std::vector<Rgb> full;
  // These are 16-bit values up to 255, all grays, so no entry matches red and a new one is needed.
  for (int i = 0; i < 256; i++) full.push_back({i, i, i});
  ImagePtr mapped(makeRGB(2, 1, 8, full, {5, 255}));
  ImagePtr wider(clip(mapped.get(), 0, 0, 3, 1, &red, 0));
  EXPECT_EQ(wider->depth, 9u);
  EXPECT_EQ(wider->rgb.used, 257u);
  EXPECT_EQ(mapColor(wider.get(), 256), (Rgb{65535, 0, 0}));
  EXPECT_EQ(valueAt(wider.get(), 2, 0), 256u);
  // The highest old index must survive the move to wider pixels.
  EXPECT_EQ(valueAt(wider.get(), 1, 0), 255u);
  EXPECT_EQ(mapped->rgb.used, 256u);  // the given image is not widened

  // A full map of depth 16 gives way to true colour.
  std::vector<Rgb> huge(65536, Rgb{0x1200, 0x3400, 0x5600});
  // Index 65536 would not fit in 16 bits. The map counts as full although its entries are all
  // alike.
  ImagePtr deep(makeRGB(1, 1, 16, huge, {0}));
  ImagePtr truth(clip(deep.get(), 0, 0, 2, 1, &red, 0));
  EXPECT_EQ(truth->type, ITRUE);
  EXPECT_EQ(trueAt(truth.get(), 0, 0), (Rgb{0x12, 0x34, 0x56}));
  EXPECT_EQ(trueAt(truth.get(), 1, 0), (Rgb{255, 0, 0}));

  // An existing entry is reused.
  ImagePtr hasRed(makeRGB(1, 1, 8, {{0, 0, 0}, {65535, 0, 0}}, {0}));
  ImagePtr reused(clip(hasRed.get(), 0, 0, 2, 1, &red, 0));
  EXPECT_EQ(reused->rgb.used, 2u);
  EXPECT_EQ(valueAt(reused.get(), 1, 0), 1u);
}

// The border colour is named as seen (for gamma 2.2): a picture encoded for
// 2.2 takes it as it is, one of linear values its light.
TEST(ClipTest, BorderColourIsEncodedForTheImageGamma) {
  ZebColor gray;
  gray.red = gray.green = gray.blue = 32768;
  ImagePtr image(makeRGB(1, 1, 8, {{0, 0, 0}}, {0}));
  image->gamma = 2.2f;
  ImagePtr result(clip(image.get(), 0, 0, 2, 1, &gray, 0));
  EXPECT_EQ(mapColor(result.get(), 1), (Rgb{32768, 32768, 32768}));
  EXPECT_EQ(result->gamma, 2.2f);

  ImagePtr linear(makeRGB(1, 1, 8, {{0, 0, 0}}, {0}));
  linear->gamma = 1.0f;
  ImagePtr lit(clip(linear.get(), 0, 0, 2, 1, &gray, 0));
  // 32768 is about half of full scale, and 0.5 to the power 2.2 is about 0.2176, which times 65535
  // gives 14263.
  EXPECT_EQ(mapColor(lit.get(), 1), (Rgb{14263, 14263, 14263}));

  ImagePtr truth(testing_support::makeFlatTrue(1, 1, {0, 0, 0}));
  truth->gamma = 2.2f;
  ImagePtr bordered(clip(truth.get(), 0, 0, 2, 1, &gray, 0));
  EXPECT_EQ(trueAt(bordered.get(), 1, 0), (Rgb{128, 128, 128}));
}

TEST(Fill, ByKind) {
  ImagePtr bits(newBitImage(10, 3));
  // Paints columns 2 to 8 of rows 1 and 2, starting inside one byte and ending inside the next;
  // the second call clears columns 4 and 5 of row 2 only.
  fill(bits.get(), 2, 1, 7, 2, 1);
  fill(bits.get(), 4, 2, 2, 1, 0);
  EXPECT_EQ(testing_support::bitsOf(bits.get()),
            (std::vector<std::string>{"..........", "..#######.", "..##..###."}));

  ImagePtr mapped(newRGBImage(3, 2, 12));
  fill(mapped.get(), 1, 0, 2, 2, 0x0ABC);
  EXPECT_EQ(valueAt(mapped.get(), 0, 0), 0u);
  EXPECT_EQ(valueAt(mapped.get(), 2, 1), 0x0ABCu);
  // At depth 12 a pixel takes two bytes, high byte first, so pixel (1, 0) begins at byte 2.
  EXPECT_EQ(mapped->data[2], 0x0A);

  ImagePtr truth(newTrueImage(2, 2));
  fill(truth.get(), 0, 0, 2, 2, 0x112233);
  EXPECT_EQ(trueAt(truth.get(), 1, 1), (Rgb{0x11, 0x22, 0x33}));

  // Only what lies inside the image is painted.
  fill(truth.get(), 1, 1, 50, 50, 0x445566);
  EXPECT_EQ(trueAt(truth.get(), 1, 1), (Rgb{0x44, 0x55, 0x66}));
  EXPECT_EQ(trueAt(truth.get(), 0, 1), (Rgb{0x11, 0x22, 0x33}));
}

// A rectangle reaching past the right edge of a row that is not the last
// stops at the edge: the next row's first pixels stay as they were.
TEST(Fill, PastTheRightEdgeStopsAtTheRow) {
  ImagePtr truth(testing_support::makeFlatTrue(3, 2, {1, 2, 3}));
  // Only columns 1 and 2 are left in row 0; the other 48 pixels asked for must be dropped, not
  // carried on into row 1.
  fill(truth.get(), 1, 0, 50, 1, 0x445566);
  EXPECT_EQ(trueAt(truth.get(), 2, 0), (Rgb{0x44, 0x55, 0x66}));
  EXPECT_EQ(trueAt(truth.get(), 0, 1), (Rgb{1, 2, 3}));

  // Rows of whole bytes, so that a run past the edge would land in the
  // next row's first bits.
  ImagePtr bits(newBitImage(16, 2));
  fill(bits.get(), 12, 0, 50, 1, 1);
  EXPECT_EQ(testing_support::bitsOf(bits.get()),
            (std::vector<std::string>{"............####", "................"}));
}

}  // namespace
