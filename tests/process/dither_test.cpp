/*
 * Turns small made-up images into bitmaps by error diffusion and by 4 by 4 halftone cells, and
 * checks the bits that come out, where 1 is black. Single pixels and flat pictures pin the
 * thresholds. The two row functions are also driven directly on integer buffers, because a
 * finished bitmap no longer shows how an error was shared out. Gray levels run from 0 to 65280,
 * the sum of the three intensity tables for white.
 */
#include "process/dither.h"

#include <gtest/gtest.h>

#include "image/report.h"
#include "process/adjust.h"
#include "process/reduce.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::bitAt;
using testing_support::bitsOf;
using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeFlatTrue;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::makeRGB;
using testing_support::Rgb;

// A colour whose gray level is exactly `level`, found by search.
Rgb colourOfLevel(unsigned level) {
  // Tries up to 256 cubed colours and takes the first match, so a caller may rely on the level of
  // the result but not on which colour it is.
  for (int r = 0; r < 256; r++)
    for (int g = 0; g < 256; g++)
      for (int b = 0; b < 256; b++)
        if (static_cast<unsigned>(RedIntensity[r] + GreenIntensity[g] + BlueIntensity[b]) == level)
          return {r, g, b};
  // This failure is not fatal: the test is marked as failed but goes on with black, whose bit may
  // still match the one expected.
  ADD_FAILURE() << "no colour of level " << level;
  return {0, 0, 0};
}

// A lone pixel receives no error from neighbours, so its bit shows the bare threshold. Half of
// 65280 is 32640: that level is still black, and one more, 32641, is white.
TEST(Dither, ThresholdOfTheFirstPixel) {
  struct Case {
    unsigned level;
    int bit;
  } cases[] = {{32640, 1}, {32641, 0}, {0, 1}, {65280, 0}};
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(1, 1, colourOfLevel(c.level)));
    ImagePtr result(dither(image.get(), 0));
    EXPECT_EQ(bitAt(result.get(), 0, 0), c.bit) << c.level;
  }
}

// Black and white leave no error to pass on, so their counts are exact. Gray 128 should give about
// 50 black pixels of 100, but error is lost at the edges of so small a picture, hence the band
// from 40 to 60.
TEST(Dither, FlatImages) {
  struct Case {
    Rgb colour;
    int minBlack, maxBlack;  // of 100 pixels
  } cases[] = {{{255, 255, 255}, 0, 0}, {{0, 0, 0}, 100, 100}, {{128, 128, 128}, 40, 60}};
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(10, 10, c.colour));
    ImagePtr result(dither(image.get(), 0));
    EXPECT_EQ(result->type, IBITMAP);
    EXPECT_EQ(result->width, 10u);
    EXPECT_EQ(result->height, 10u);
    int black = 0;
    for (const std::string& row : bitsOf(result.get()))
      for (char ch : row) black += ch == '#';
    EXPECT_GE(black, c.minBlack) << c.colour.r;
    EXPECT_LE(black, c.maxBlack) << c.colour.r;
  }
}

// Each call replaces the current row by the chosen levels, 0 or 65280, and adds the shares for the
// row below to next. Shares are cut toward zero: 3/16 of -22155 is -4154.06 and counts as -4154,
// where a plain right shift would give -4155. A share that would fall outside the row is dropped,
// so a single pixel passes on only its 5/16 below.
TEST(Dither, RowsDiffuseTheirErrors) {
  struct Case {
    const char* what;
    bool leftToRight;
    std::vector<int32_t> current, wantCurrent, wantNext;
  } cases[] = {
      // 30000 is black with error 30000: 13125 right, 9375 below, 1875
      // below-right; the next pixel (30000 + 13125) is white with error
      // -22155, of which 3/16 (-4154) go below-left.
      {"left to right", true, {30000, 30000}, {0, 65280}, {9375 - 4154, 1875 - 6923}},
      {"right to left", false, {30000, 30000}, {65280, 0}, {1875 - 6923, 9375 - 4154}},
      {"one pixel", true, {40000}, {65280}, {(40000 - 65280) * 5 / 16}},
      {"one pixel back", false, {40000}, {65280}, {(40000 - 65280) * 5 / 16}},
  };
  for (const Case& c : cases) {
    // The row below starts at zero, so what it holds afterwards is nothing but the shares of this
    // one row.
    std::vector<int32_t> current = c.current, next(current.size(), 0);
    auto width = static_cast<unsigned>(current.size());
    if (c.leftToRight)
      LeftToRight(current.data(), next.data(), width);
    else
      RightToLeft(current.data(), next.data(), width);
    EXPECT_EQ(current, c.wantCurrent) << c.what;
    EXPECT_EQ(next, c.wantNext) << c.what;
  }
}

// Three pixels are the shortest row in which one entry below, the middle one, collects shares from
// the left, from above and from the right.
TEST(Dither, ThreePixelRowsSpreadSharesToTheirNeighbours) {
  std::vector<int32_t> current = {16000, 0, 0}, next(3, 0);
  LeftToRight(current.data(), next.data(), 3);
  // 16000 black: 7000 right (still black, error 7000: 3062 right), 3000
  // below, 1000 below-right; then 1312 + 2187 + ... as the row goes.
  EXPECT_EQ(current, (std::vector<int32_t>{0, 0, 0}));
  // Each share is cut on its own before it is added, so the divisions must stay separate: 5000 +
  // 1312 = 6312 here, then 1000 + 2187 + 574 = 3761 and 437 + 956 = 1393.
  EXPECT_EQ(next[0], 16000 * 5 / 16 + 7000 * 3 / 16);
  EXPECT_EQ(next[1], 16000 / 16 + 7000 * 5 / 16 + 3062 * 3 / 16);
  EXPECT_EQ(next[2], 7000 / 16 + 3062 * 5 / 16);
}

// The table of gray levels by pixel value gives what each pixel's colour
// would; values beyond the map read entry 0.
TEST(Dither, ColourMapsDitherLikeTheirTrueColourExpansion) {
  // Sixteen colours fit the smallest depth, 4 bits. Depths 12 and 20 are too wide for one byte a
  // pixel, so the lookup is also checked on values read from several bytes.
  for (unsigned depth : {4u, 8u, 12u, 20u}) {
    ImagePtr image(makeNoiseRGB(23, 17, depth, 16, depth));
    ImagePtr truth(expandtotrue(image.get()));
    for (auto op : {dither, halftone}) {
      ImagePtr a(op(image.get(), 0));
      ImagePtr b(op(truth.get(), 0));
      EXPECT_EQ(bitsOf(a.get()), bitsOf(b.get())) << depth;
    }
  }
  // Value 250 lies far beyond the two-entry map and must come out like entry 0, black. Pure black
  // and white spread no error, so each bit speaks for its own pixel only.
  ImagePtr stray(makeRGB(3, 1, 2, {{0, 0, 0}, {65535, 65535, 65535}}, {1, 0, 250}));
  ImagePtr result(dither(stray.get(), 0));
  EXPECT_EQ(bitsOf(result.get()), (std::vector<std::string>{".##"}));
}

TEST(Halftone, CellsByLevel) {
  struct Case {
    Rgb colour;
    unsigned level;
  } cases[] = {{{255, 255, 255}, 16}, {{0, 0, 0}, 0}, {{128, 128, 128}, 8}, {{60, 60, 60}, 3}};
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(1, 1, c.colour));
    ImagePtr result(halftone(image.get(), 0));
    ASSERT_EQ(result->width, 4u);
    ASSERT_EQ(result->height, 4u);
    // A row of four pixels fills the high half of its byte, while the pattern table keeps its four
    // bits in the low half, hence the shift.
    for (int i = 0; i < 4; i++) EXPECT_EQ(result->data[i] >> 4, DitherBits[c.level][i]) << c.level;
  }
  EXPECT_EQ(DitherBits[8][0], 0x0a);
  EXPECT_EQ(DitherBits[8][1], 0x05);
}

// The thresholds 1 to 16 occur once each, so every step up in level turns exactly one more pixel
// white and never turns one back.
TEST(Halftone, PatternsFollowTheThresholds) {
  // The pixel in cell row i, column j is white from level T[i][j] on.
  constexpr int T[4][4] = {{11, 3, 9, 1}, {7, 15, 5, 13}, {10, 2, 12, 4}, {6, 14, 8, 16}};
  for (int level = 0; level <= 16; level++) {
    int black = 0;
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        // Column 0 is the highest of the four bits. At level 8 the first row, 11 3 9 1, gives
        // 1010, or 0x0a.
        int isBlack = (DitherBits[level][i] >> (3 - j)) & 1;
        EXPECT_EQ(isBlack, level < T[i][j] ? 1 : 0) << level << " " << i << " " << j;
        black += isBlack;
      }
    EXPECT_EQ(black, 16 - level);
  }
}

TEST(Halftone, CellsLandInTheirHalfBytes) {
  ImagePtr image(testing_support::makeTrue(3, 2, [](unsigned x, unsigned y) {
    return (x + y) % 2 ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  }));
  ImagePtr result(halftone(image.get(), 0));
  EXPECT_EQ(result->width, 12u);
  EXPECT_EQ(result->height, 8u);
  std::vector<std::string> want = {
      "####....####", "####....####", "####....####", "####....####",
      "....####....", "....####....", "....####....", "....####....",
  };
  EXPECT_EQ(bitsOf(result.get()), want);
  // Rows of 2 bytes: the third cell in the high half of the second byte,
  // the low half spare.
  EXPECT_EQ(result->data[1], 0xF0);
  // Picture row 1 starts at bitmap row 4, two bytes a row. Its first cell is white, so the high
  // half is clear, and the black second cell fills the low half.
  EXPECT_EQ(result->data[2 * 4], 0x0F);
}

TEST(DitherAndHalftone, TitlesTextsAndBitmaps) {
  struct Case {
    Image* (*op)(Image*, int);
    const char* title;
    const char* text;
    const char* name;
  } cases[] = {
      {dither, "t (dithered)", "  Dithering image...done\n", "dither"},
      {halftone, "t (halftoned)", "  Halftoning image...done\n", "halftone"},
  };
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(2, 2, {9, 9, 9}));
    image->gamma = 1.0f;
    Capture capture;
    ImagePtr result(c.op(image.get(), 1));
    EXPECT_EQ(capture.out(), c.text);
    EXPECT_STREQ(result->title, c.title);
    EXPECT_EQ(result->gamma, 1.0f);

    // The pointer is cleared along with the memory, or the next call would build its title from
    // freed text.
    lfree(image->title);
    image->title = nullptr;
    ImagePtr untitled(c.op(image.get(), 0));
    EXPECT_EQ(untitled->title, nullptr);

    // An image that is already a bitmap is refused: the result is null, and the diagnostics carry
    // the name of the function that refused.
    ImagePtr bits(newBitImage(2, 2));
    EXPECT_EQ(c.op(bits.get(), 0), nullptr);
    EXPECT_STREQ(diagnostics.lastFunction, c.name);
  }
}

// The black and white pixels make the light of the picture: encoded 128 at
// gamma 2.2 is about 22% of full light, at gamma 1.0 half; the picture's
// values are left as they are.
TEST(DitherAndHalftone, WhitePixelsFollowTheLight) {
  struct Case {
    float gamma;
    double white;
  } cases[] = {{2.2f, 0.216}, {1.0f, 0.502}};
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(64, 64, {128, 128, 128}));
    image->gamma = c.gamma;
    Capture capture;
    ImagePtr result(dither(image.get(), 1));
    EXPECT_EQ(capture.out(), "  Dithering image...done\n");
    EXPECT_EQ(result->gamma, c.gamma);
    EXPECT_EQ(image->data[0], 128);
    size_t white = 0;
    for (unsigned y = 0; y < 64; y++)
      for (unsigned x = 0; x < 64; x++) white += !(result->data[y * 8 + x / 8] >> (7 - x % 8) & 1);
    // The tolerance of 0.01 is about 41 of the 4096 pixels, which leaves room for error lost at
    // the edges.
    EXPECT_NEAR(white / 4096.0, c.white, 0.01) << c.gamma;
  }
}

}  // namespace
