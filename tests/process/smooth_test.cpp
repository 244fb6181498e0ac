#include "process/smooth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeFlatTrue;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::Rgb;
using testing_support::samePixels;
using testing_support::trueAt;

// The definition, nine reads a pixel: a row or column outside the image is
// replaced by the pixel's own; the mean of the values' light (gamma 2.2),
// encoded again, in double precision.
int reference(const Image* image, unsigned x, unsigned y, int c) {
  double sum = 0;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      int yy = static_cast<int>(y) + dy, xx = static_cast<int>(x) + dx;
      if (yy < 0 || yy >= static_cast<int>(image->height)) yy = static_cast<int>(y);
      if (xx < 0 || xx >= static_cast<int>(image->width)) xx = static_cast<int>(x);
      sum +=
          std::pow(image->data[(static_cast<size_t>(yy) * image->width + xx) * 3 + c] / 255.0, 2.2);
    }
  return static_cast<int>(std::pow(sum / 9, 1 / 2.2) * 255 + 0.5);
}

TEST(Smooth, MatchesTheNineReadDefinition) {
  const unsigned sizes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 3}, {7, 4}, {64, 33}};
  for (const auto& s : sizes) {
    ImagePtr image(makeNoiseTrue(s[0], s[1], s[0] * 100 + s[1]));
    image->gamma = 2.2f;
    ImagePtr result(doSmooth(image.get()));
    EXPECT_EQ(result->gamma, 2.2f);
    for (unsigned y = 0; y < s[1]; y++)
      for (unsigned x = 0; x < s[0]; x++)
        for (int c = 0; c < 3; c++)
          ASSERT_EQ(result->data[(static_cast<size_t>(y) * s[0] + x) * 3 + c],
                    reference(image.get(), x, y, c))
              << s[0] << "x" << s[1] << " at " << x << "," << y << "." << c;
  }
}

TEST(Smooth, SingleWhitePixelSpreadsEvenly) {
  // A ninth of full light: 28 of linear values, 94 of values encoded for 2.2.
  for (auto [gamma, want] : {std::pair{1.0f, 28}, std::pair{2.2f, 94}}) {
    ImagePtr image(makeFlatTrue(3, 3, {0, 0, 0}));
    image->gamma = gamma;
    image->data[4 * 3] = 255;
    ImagePtr result(smooth(image.get(), 1, 0));
    for (unsigned y = 0; y < 3; y++)
      for (unsigned x = 0; x < 3; x++)
        EXPECT_EQ(trueAt(result.get(), x, y), (Rgb{want, 0, 0})) << gamma;
  }
}

// A flat picture of any level keeps it, the darkest too, at any gamma.
TEST(Smooth, FlatPicturesKeepTheirValues) {
  for (float gamma : {1.0f, 2.2f, 2.8f})
    for (int v : {0, 1, 2, 3, 14, 128, 254, 255}) {
      ImagePtr image(makeFlatTrue(4, 3, {v, 255 - v, v / 2}));
      image->gamma = gamma;
      ImagePtr result(smooth(image.get(), 2, 0));
      EXPECT_EQ(trueAt(result.get(), 2, 1), (Rgb{v, 255 - v, v / 2})) << gamma << " " << v;
    }
}

TEST(Smooth, CornerCountsItselfFourTimes) {
  // Only the corner is 90: 4 x 90 / 9 rounded up at the corner, 2 x 90 at
  // its edge neighbours, 90 at the diagonal one.
  ImagePtr image(makeFlatTrue(4, 4, {0, 0, 0}));
  image->data[0] = 90;
  ImagePtr result(doSmooth(image.get()));
  EXPECT_EQ(trueAt(result.get(), 0, 0).r, (360 + 8) / 9);
  EXPECT_EQ(trueAt(result.get(), 1, 0).r, (180 + 8) / 9);
  EXPECT_EQ(trueAt(result.get(), 0, 1).r, (180 + 8) / 9);
  EXPECT_EQ(trueAt(result.get(), 1, 1).r, (90 + 8) / 9);
  EXPECT_EQ(trueAt(result.get(), 2, 2).r, 0);
}

TEST(Smooth, FlatImagesStayFlat) {
  for (int passes : {1, 2, 3}) {
    // Nine equal values v give (9v + 8) / 9 = v, so rounding up must not drift over the passes:
    // for 255 it is 2303 / 9 = 255.
    ImagePtr image(makeFlatTrue(6, 5, {17, 200, 255}));
    Image* result = smooth(image.get(), passes, 0);
    ImagePtr owned(result);
    EXPECT_TRUE(samePixels(result, image.get())) << passes;
  }
}

TEST(Smooth, PassesTitlesAndTexts) {
  ImagePtr image(makeNoiseTrue(4, 4, 1));
  Capture capture;
  ImagePtr result(smooth(image.get(), 2, 1));
  EXPECT_EQ(capture.out(), "  Smoothing...done\n");
  // The title gains one suffix for each pass, though the progress text appears once.
  EXPECT_STREQ(result->title, "noise (smoothed) (smoothed)");
  ImagePtr twice(doSmooth(image.get()));
  ImagePtr again(doSmooth(twice.get()));
  EXPECT_TRUE(samePixels(again.get(), result.get()));

  EXPECT_EQ(smooth(image.get(), 0, 0), image.get());
  EXPECT_EQ(smooth(image.get(), -1, 0), image.get());
}

TEST(Smooth, OtherKindsComeBackAsTrueColour) {
  ImagePtr bits(makeBits({"#..", "...", "..."}));
  bits->gamma = 1.0f;
  ImagePtr fromBits(smooth(bits.get(), 1, 0));
  EXPECT_EQ(fromBits->type, ITRUE);
  EXPECT_EQ(fromBits->gamma, 1.0f);
  EXPECT_EQ(trueAt(fromBits.get(), 0, 0), (Rgb{142, 142, 142}));  // 5 x 255 / 9 rounded

  ImagePtr mapped(makeNoiseRGB(5, 5, 8, 30, 3));
  mapped->gamma = 2.2f;
  ImagePtr fromMap(smooth(mapped.get(), 1, 0));
  EXPECT_EQ(fromMap->type, ITRUE);
  EXPECT_EQ(mapped->gamma, 2.2f);  // the source is left as it was
  EXPECT_EQ(fromMap->gamma, 2.2f);
}

}  // namespace
