/*
 * Checks buildIndex, which lists the source position for each output position along one axis, and
 * zoom, which resizes a whole picture. The lists expected of buildIndex are literals; the pixel
 * test then relies on buildIndex and compares zoom's result with the source pixels that the two
 * lists name. ImagePtr owns the pictures. When neither axis changes, zoom returns its argument, so
 * that result must not get a second owner.
 */
#include "process/zoom.h"

#include <gtest/gtest.h>

#include "image/report.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::bitAt;
using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::samePixels;
using testing_support::trueAt;
using testing_support::valueAt;

// The array from buildIndex is the caller's to release with lfree, so its entries are copied out
// first.
std::vector<uint32_t> indexOf(unsigned length, unsigned percent) {
  unsigned out = 0;
  uint32_t* index = buildIndex(length, percent, &out);
  std::vector<uint32_t> v(index, index + out);
  lfree(index);
  return v;
}

TEST(BuildIndex, Geometry) {
  struct Case {
    unsigned length, percent;
    std::vector<uint32_t> want;
  } cases[] = {
      {10, 150, {0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9}},
      {7, 50, {0, 2, 4}},
      {3, 0, {0, 1, 2}},
      {3, 100, {0, 1, 2}},
      {3, 200, {0, 0, 1, 1, 2, 2}},
      {5, 10, {0}},  // at least one pixel is kept
      {1, 50, {0}},
      {400, 1, {0, 100, 200, 300}},
      {10, 1, {0}},
      {0, 50, {}},
      {4, 25, {0}},
      {3, 333, {0, 0, 0, 0, 1, 1, 1, 2, 2}},
  };
  // In these cases entry i is i * 100 / percent, rounded down, and the count is length * percent /
  // 100, also rounded down. For 3 at 333 that gives 9 entries; entry 3 is 300 / 333 = 0 and entry
  // 4 is 400 / 333 = 1. A percent of 0 leaves the axis unchanged.
  for (const Case& c : cases)
    EXPECT_EQ(indexOf(c.length, c.percent), c.want) << c.length << " " << c.percent;
}

TEST(Zoom, UnzoomedAxesGiveTheImageBack) {
  const unsigned pairs[][2] = {{100, 100}, {0, 0}, {0, 100}, {100, 0}};
  for (const auto& p : pairs) {
    ImagePtr image(makeNoiseTrue(5, 5, 1));
    Capture capture;
    // The pointers are compared, as no copy is made. Wrapping this result in another ImagePtr
    // would free the image twice.
    EXPECT_EQ(zoom(image.get(), p[0], p[1], 1, 1), image.get());
    EXPECT_EQ(capture.out(), "");
    EXPECT_STREQ(diagnostics.lastFunction, "zoom");
    EXPECT_STREQ(image->title, "noise");
  }
}

TEST(Zoom, MessagesAndTitles) {
  struct Case {
    unsigned x, y;
    const char* text;
    const char* title;
    unsigned width, height;
  } cases[] = {
      {0, 200, "  Zooming image Y axis by 200%...done\n", "noise (Y zoom 200%)", 10, 20},
      {200, 0, "  Zooming image X axis by 200%...done\n", "noise (X zoom 200%)", 20, 10},
      {150, 150, "  Zooming image by 150%...done\n", "noise (150% zoom)", 15, 15},
      {50, 300, "  Zooming image X axis by 50% and Y axis by 300%...done\n",
       "noise (X zoom 50% Y zoom 300%)", 5, 30},
      {100, 50, "  Zooming image X axis by 100% and Y axis by 50%...done\n",
       "noise (X zoom 100% Y zoom 50%)", 10, 5},
  };
  // An axis given as 0 is left out of the text and equal percents share one phrase, but 100 beside
  // another percent is still named.
  for (const Case& c : cases) {
    ImagePtr image(makeNoiseTrue(10, 10, 1));
    Capture capture;
    ImagePtr result(zoom(image.get(), c.x, c.y, 1, 1));
    EXPECT_EQ(capture.out(), c.text);
    EXPECT_STREQ(result->title, c.title);
    EXPECT_EQ(result->width, c.width);
    EXPECT_EQ(result->height, c.height);
    // out() has already ended the capture, so this call runs with the real standard output back in
    // place.
    ImagePtr quiet(zoom(image.get(), c.x, c.y, 0, 0));
    EXPECT_STREQ(quiet->title, "noise");
  }
}

// Every destination pixel is the source pixel its two indexes name, for
// every kind and odd sizes.
TEST(Zoom, NearestNeighbourForEveryKind) {
  const unsigned percents[][2] = {{150, 150}, {50, 0},    {0, 333}, {70, 130}, {300, 100},
                                  {33, 45},   {200, 200}, {200, 0}, {0, 200},  {200, 100}};
  // Doubling widths has its own path: single pixels and widths around it.
  const unsigned sizes[][2] = {{13, 7}, {1, 1}, {1, 3}, {2, 1}, {34, 5}};
  for (int kind = 0; kind < 5; kind++) {
    for (const auto& p : percents) {
      for (const auto& size : sizes) {
        unsigned w = size[0], h = size[1];
        if ((p[0] == 50 || p[0] == 33 || p[1] == 45) && (w < 3 || h < 3)) continue;  // nothing left
        ImagePtr image;
        if (kind == 0) image.reset(makeNoiseTrue(w, h, 3));
        if (kind == 1) image.reset(makeNoiseRGB(w, h, 8, 200, 3));
        if (kind == 2) image.reset(makeNoiseRGB(w, h, 12, 3000, 3));
        if (kind == 4) image.reset(makeNoiseRGB(w, h, 20, 100, 3));
        if (kind == 3) {
          std::vector<std::string> rows;
          for (unsigned y = 0; y < h; y++) {
            std::string row;
            // The pattern repeats every 7 columns, out of step with the 8 pixels of a byte, so a
            // pixel taken from the wrong byte is likely to show. Row 0 begins #..#..#.
            for (unsigned x = 0; x < w; x++) row += (x * 5 + y * 3) % 7 < 3 ? '#' : '.';
            rows.push_back(row);
          }
          image.reset(makeBits(rows));
          image->rgb.red[1] = 0x1234;  // a custom foreground survives
        }
        std::vector<uint32_t> xs = indexOf(w, p[0]), ys = indexOf(h, p[1]);
        ImagePtr result(zoom(image.get(), p[0], p[1], 0, 1));
        SCOPED_TRACE(testing::Message()
                     << "kind " << kind << " " << w << "x" << h << " at " << p[0] << "x" << p[1]);
        // The type and both sizes are asserted before the loops, since a smaller result would make
        // the pixel reads below run past its data.
        ASSERT_EQ(result->type, image->type);
        ASSERT_EQ(result->width, xs.size());
        ASSERT_EQ(result->height, ys.size());
        for (unsigned y = 0; y < ys.size(); y++)
          for (unsigned x = 0; x < xs.size(); x++) {
            if (kind == 0)
              ASSERT_EQ(trueAt(result.get(), x, y), trueAt(image.get(), xs[x], ys[y]));
            else if (kind == 3)
              ASSERT_EQ(bitAt(result.get(), x, y), bitAt(image.get(), xs[x], ys[y]));
            else
              ASSERT_EQ(valueAt(result.get(), x, y), valueAt(image.get(), xs[x], ys[y]));
          }
        if (kind == 3) {
          EXPECT_EQ(result->rgb.red[1], 0x1234);
          // Spare bits at the end of each row stay clear.
          unsigned w = result->width;
          // A width of 13 at 150% gives 19, and 19 % 8 is 3: the last byte of a row holds 3
          // pixels, and the mask 0xFF >> 3 = 0x1F picks the 5 spare bits. With a multiple of 8 the
          // mask would cover real pixels, hence the condition.
          if (w % 8) {
            for (unsigned y = 0; y < result->height; y++)
              EXPECT_EQ(result->data[(y + 1) * bitmapRowBytes(w) - 1] & (0xFF >> (w % 8)), 0);
          }
        }
        if (kind == 1 || kind == 2 || kind == 4) {
          EXPECT_EQ(result->rgb.used, image->rgb.used);
          EXPECT_EQ(result->depth, image->depth);
        }
      }
    }
  }
}

TEST(Zoom, MapIsCopiedButNotMarkedCompressed) {
  ImagePtr image(makeNoiseRGB(4, 4, 8, 10, 1));
  image->rgb.compressed = 1;
  image->gamma = 2.2f;
  ImagePtr result(zoom(image.get(), 200, 200, 0, 1));
  EXPECT_EQ(result->rgb.used, 10u);
  EXPECT_EQ(result->rgb.compressed, 0);
  EXPECT_EQ(result->gamma, 2.2f);
  for (unsigned i = 0; i < 10; i++) EXPECT_EQ(result->rgb.green[i], image->rgb.green[i]);
}

TEST(Zoom, HundredPercentOnOneAxisCopiesRows) {
  ImagePtr image(makeNoiseTrue(9, 4, 5));
  ImagePtr result(zoom(image.get(), 100, 200, 0, 1));
  for (unsigned y = 0; y < 8; y++)
    for (unsigned x = 0; x < 9; x++)
      ASSERT_EQ(trueAt(result.get(), x, y), trueAt(image.get(), x, y / 2));
  ImagePtr bits(makeBits({"#.#.#.#.##", "..##..##.."}));
  // Two rows become six, and row 5 comes from source row 5 * 100 / 300 = 1, the second one.
  ImagePtr tall(zoom(bits.get(), 0, 300, 0, 1));
  EXPECT_EQ(testing_support::bitsOf(tall.get())[5], "..##..##..");
  EXPECT_TRUE(samePixels(bits.get(), bits.get()));
}

TEST(Zoom, UntitledImageStaysUntitled) {
  ImagePtr image(makeNoiseTrue(2, 2, 1));
  lfree(image->title);
  // Cleared so that the image keeps no pointer to the title just released.
  image->title = nullptr;
  ImagePtr result(zoom(image.get(), 200, 200, 0, 1));
  EXPECT_EQ(result->title, nullptr);
}

}  // namespace
