/*
 * Checks the intensity tables and the in-memory adjustments brighten, gammacorrect, defaultgamma,
 * normalize and gray on tiny images whose results can be worked out by hand. The image's gamma
 * field links them: brighten and gray calculate by it and leave it alone, while gammacorrect and
 * defaultgamma store a new one, so tests that depend on it set it before the call. All of them
 * work in place except normalize on a colour map, which returns a separate true-colour image that
 * needs its own owner. Expected values come in two scales, bytes for true-colour pixels and 16
 * bits for map entries. Tests of progress text start a Capture before the call.
 */
#include "process/adjust.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "image/color.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeFlatTrue;
using testing_support::makeNoiseRGB;
using testing_support::makeRGB;
using testing_support::makeTrue;
using testing_support::mapColor;
using testing_support::Rgb;
using testing_support::samePixels;
using testing_support::trueAt;
using testing_support::valueAt;

// An entry is the level times 256 times the colour's share (30%, 59% or 11%), rounded by itself:
// green at 255 is 255 * 256 * 0.59 = 38515.2, stored as 38515. The three entries at 255 add up to
// 65280, which is 255 * 256, so shifting the sum right by 8 gives white back exactly.
TEST(Intensity, TablesFollowTheWeights) {
  struct Case {
    int i;
    unsigned red, green, blue;
  } cases[] = {
      {0, 0, 0, 0},      {1, 77, 151, 28},          {2, 154, 302, 56},
      {3, 230, 453, 84}, {255, 19584, 38515, 7181},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RedIntensity[c.i], c.red) << c.i;
    EXPECT_EQ(GreenIntensity[c.i], c.green) << c.i;
    EXPECT_EQ(BlueIntensity[c.i], c.blue) << c.i;
  }
  EXPECT_EQ(RedIntensity[255] + GreenIntensity[255] + BlueIntensity[255], 65280);
}

// Rounding the three shares separately can leave their sum just under a multiple of 256, and the
// shift then drops a level. For 3 the entries are 230 + 453 + 84 = 767, one short of 768, so the
// result is 2. The loss is never more than one level, and the count and the sampled values pin
// down where it happens.
TEST(Intensity, GrayInputLosesOneLevelFor31Values) {
  std::vector<int> lower;
  for (int v = 0; v < 256; v++) {
    int s = (RedIntensity[v] + GreenIntensity[v] + BlueIntensity[v]) >> 8;
    ASSERT_TRUE(s == v || s == v - 1) << v;
    if (s == v - 1) lower.push_back(v);
  }
  EXPECT_EQ(lower.size(), 31u);
  for (int v : {3, 8, 9, 28, 33, 34, 128})
    EXPECT_NE(std::find(lower.begin(), lower.end(), v), lower.end()) << v;
}

TEST(Brighten, LinearTrueColourBytesScaleRoundAndCap) {
  struct Case {
    unsigned percent;
    int in, out;
  } cases[] = {
      {100, 200, 200}, {200, 100, 200}, {200, 200, 255},
      {110, 200, 220}, {50, 255, 128},  // 127.5, rounded
      {70, 100, 70},   {1000, 1, 10},   {0, 77, 0},
  };
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(2, 2, {c.in, c.in, c.in}));
    brighten(image.get(), c.percent, 0);
    EXPECT_EQ(trueAt(image.get(), 1, 1), (Rgb{c.out, c.out, c.out})) << c.percent << " " << c.in;
  }
}

// Map entries scale over their whole 16 bits, not just the high byte: 150% of 1001 is 1501.5,
// stored as 1502, and 200% of 40000 stops at 65535. Only entries below `used` may change; at 200%
// the marker 1234 would become 2468 if the loop ran over the whole map.
TEST(Brighten, ColourMapEntriesScaleOnFullSixteenBits) {
  struct Case {
    unsigned percent;
    int in, out;
  } cases[] = {{100, 40000, 40000}, {200, 40000, 65535}, {50, 65535, 32768}, {150, 1001, 1502}};
  for (const Case& c : cases) {
    ImagePtr image(makeRGB(2, 1, 8, {{c.in, c.in, c.in}, {0, 0, 0}}, {0, 1}));
    image->rgb.red[2] = 1234;  // beyond `used`: untouched
    brighten(image.get(), c.percent, 0);
    EXPECT_EQ(mapColor(image.get(), 0), (Rgb{c.out, c.out, c.out})) << c.percent;
    EXPECT_EQ(image->rgb.red[2], 1234);
  }
}

// A bitmap is left alone before any text is printed, so even a verbose call says nothing.
TEST(Brighten, BitmapUntouchedAndSilent) {
  ImagePtr image(newBitImage(3, 3));
  image->gamma = 2.2f;
  Capture capture;
  brighten(image.get(), 200, 1);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(image->rgb.red[0], 65535);
  EXPECT_EQ(image->gamma, 2.2f);
}

// Brightening works on light but the values stay encoded: at gamma 2.2,
// doubling the light of 100 gives 137 (as (100/255)^2.2 * 2 encoded again),
// and 100% keeps every value of a 256-level ramp, the darkest too.
TEST(Brighten, EncodedValuesKeepTheirGamma) {
  // Doubling the light multiplies the encoded value by 2^(1/2.2), about 1.37. So 100 becomes 137,
  // halving takes 137 back to 100, and 200 would reach 274 and is held at 255.
  struct Case {
    unsigned percent;
    int in, out;
  } cases[] = {{200, 100, 137}, {50, 137, 100}, {200, 200, 255}, {100, 1, 1}, {110, 0, 0}};
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(1, 1, {c.in, c.in, c.in}));
    image->gamma = 2.2f;
    brighten(image.get(), c.percent, 0);
    EXPECT_EQ(trueAt(image.get(), 0, 0), (Rgb{c.out, c.out, c.out})) << c.percent << " " << c.in;
    EXPECT_EQ(image->gamma, 2.2f);
  }
  for (float gamma : {1.0f, 1.8f, 2.2f, 2.8f}) {
    ImagePtr ramp(makeTrue(256, 1, [](unsigned x, unsigned) {
      // Blue runs against red and green, so a result written to the wrong channel shows up as well
      // as a changed level.
      return Rgb{static_cast<int>(x), static_cast<int>(x), static_cast<int>(255 - x)};
    }));
    ramp->gamma = gamma;
    ImagePtr want(makeTrue(256, 1, [](unsigned x, unsigned) {
      return Rgb{static_cast<int>(x), static_cast<int>(x), static_cast<int>(255 - x)};
    }));
    Capture capture;
    brighten(ramp.get(), 100, 1);
    EXPECT_EQ(capture.out(), "  Brightening colormap by 100%...done\n");
    EXPECT_TRUE(samePixels(ramp.get(), want.get())) << gamma;
  }
}

TEST(GammaCorrect, TrueColourAndMapGoThroughTheTable) {
  int table[256];
  // Going from the image's gamma to the target uses a table made for target / image gamma, here
  // 1.0 / 2.2.
  make_gamma(1.0f / 2.2f, table);
  ImagePtr truth(makeFlatTrue(2, 1, {128, 64, 255}));
  truth->gamma = 2.2f;
  gammacorrect(truth.get(), 1.0, 0);
  EXPECT_EQ(trueAt(truth.get(), 1, 0), (Rgb{table[128], table[64], table[255]}));
  EXPECT_EQ(truth->gamma, 1.0f);

  ImagePtr mapped(makeRGB(1, 1, 8, {{0x80FF, 0x4000, 0xFFFF}}, {0}));
  mapped->gamma = 2.2f;
  gammacorrect(mapped.get(), 1.0, 0);
  // Only the high byte of a map entry picks the table place, and the result goes back into the
  // high byte with a zero low byte: 0x80FF and 0x8000 would both give table[0x80] << 8.
  EXPECT_EQ(mapColor(mapped.get(), 0), (Rgb{table[0x80] << 8, table[0x40] << 8, table[0xFF] << 8}));
}

TEST(GammaCorrect, BitmapOnlyStoresTheGamma) {
  ImagePtr image(newBitImage(2, 2));
  image->gamma = 2.2f;
  Capture capture;
  gammacorrect(image.get(), 1.0, 1);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(image->gamma, 1.0f);
  // A trip through the table would have left a zero low byte here, so 65535 shows that the
  // bitmap's map was skipped.
  EXPECT_EQ(image->rgb.red[0], 65535);
}

// A gamma of 0 means unknown. There is nothing to convert from, so the pixels stay, no text
// appears even when verbose, and the image simply takes on the target gamma.
TEST(GammaCorrect, UnknownGammaTakesTheValuesAsTheyAre) {
  ImagePtr image(makeFlatTrue(1, 1, {100, 150, 200}));
  image->gamma = 0.0f;
  Capture capture;
  gammacorrect(image.get(), 1.0, 1);
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(trueAt(image.get(), 0, 0), (Rgb{100, 150, 200}));
  EXPECT_EQ(image->gamma, 1.0f);
}

TEST(DefaultGamma, ByKind) {
  struct Case {
    unsigned type;
    float want;
    const char* text;
  } cases[] = {
      {IBITMAP, 1.7f, "  Default gamma is arbitrary for bitmap\n"},
      {IRGB, 2.2f, "  Default gamma for IRGB image is  2.20\n"},
      {ITRUE, 2.2f, "  Default gamma for ITRUE image is  2.20\n"},
  };
  for (int verbose : {0, 1}) {
    for (const Case& c : cases) {
      ImagePtr image(c.type == IBITMAP ? newBitImage(1, 1)
                     : c.type == IRGB  ? newRGBImage(1, 1, 8)
                                       : newTrueImage(1, 1));
      Capture capture;
      // The 1.7 passed in reaches only the bitmap; colour-mapped and true-colour images get 2.2
      // whatever the caller gives. Verbosity changes the text but not the gamma stored.
      defaultgamma(image.get(), 1.7f, verbose);
      EXPECT_EQ(capture.out(), verbose ? c.text : "");
      EXPECT_EQ(image->gamma, c.want);
    }
  }
}

// The range is taken over the bytes of all three channels together, not per channel. With 12 and
// 240 as its ends, a byte v becomes (v - 12) * 255 / 228, rounded: 126 gives 127.5 and so 128, and
// 13 gives 1.1 and so 1.
TEST(Normalize, TrueColourStretchesTheByteRange) {
  struct Case {
    int in, out;
  } cases[] = {{12, 0}, {126, 128}, {240, 255}, {13, 1}, {239, 254}};
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(3, 1, {12, 12, 12}));
    // Bytes 3 and 4 are the red and green of the second pixel: one sets the top of the range, the
    // other is the value under test.
    image->data[3] = 240;
    image->data[4] = static_cast<unsigned char>(c.in);
    Image* result = normalize(image.get(), 0);
    // True colour is stretched in place and the same pointer comes back, so the result must not
    // get an owner of its own.
    EXPECT_EQ(result, image.get());
    EXPECT_EQ(image->data[4], c.out) << c.in;
    EXPECT_EQ(image->data[0], 0);
    EXPECT_EQ(image->data[3], 255);
  }
}

TEST(Normalize, VerboseTextNamesTheRange) {
  ImagePtr image(makeFlatTrue(2, 1, {12, 100, 12}));
  image->data[5] = 240;
  Capture capture;
  normalize(image.get(), 1);
  EXPECT_EQ(capture.out(), "  Normalizing...scaling 12:240 to 0:255...done\n");
}

// When lowest and highest are equal the range has no width to divide by, so the values are kept. A
// colour-mapped source still turns into a new true-colour image, with 0x5A00 becoming its high
// byte, 90.
TEST(Normalize, SingleIntensityIsLeftAsItIs) {
  ImagePtr image(makeFlatTrue(2, 2, {90, 90, 90}));
  normalize(image.get(), 0);
  EXPECT_EQ(trueAt(image.get(), 1, 1), (Rgb{90, 90, 90}));
  ImagePtr mapped(makeRGB(2, 1, 8, {{0x5A00, 0x5A00, 0x5A00}}, {0, 0}));
  ImagePtr result(normalize(mapped.get(), 0));
  EXPECT_EQ(trueAt(result.get(), 1, 0), (Rgb{90, 90, 90}));
}

TEST(Normalize, ColourMapGivesANewTrueColourImage) {
  // The high bytes are 12, 126 and 240, which stretch to 0, 128 and 255. The low bytes set to FF
  // must not matter: 0x0CFF still counts as 12 and gives 0.
  ImagePtr image(
      makeRGB(3, 1, 8, {{0x0C00, 0x7E00, 0xF000}, {0xF0FF, 0x0CFF, 0x7E00}}, {0, 1, 1}, "mapped"));
  // Counted in, this entry would raise the top of the range to 255, and 240 would no longer reach
  // 255.
  image->rgb.red[5] = 0xFF00;  // unused entries take no part in the range
  Image* result = normalize(image.get(), 0);
  ASSERT_NE(result, image.get());
  // Owned only after the pointers are known to differ; otherwise both owners would free the same
  // image.
  ImagePtr owned(result);
  EXPECT_EQ(result->type, ITRUE);
  EXPECT_EQ(result->width, 3u);
  EXPECT_EQ(result->height, 1u);
  EXPECT_STREQ(result->title, "mapped");
  EXPECT_EQ(result->gamma, 1.0f);  // as the source's
  EXPECT_EQ(trueAt(result, 0, 0), (Rgb{0, 128, 255}));
  EXPECT_EQ(trueAt(result, 2, 0), (Rgb{255, 0, 128}));
}

// One- and two-byte pixels go through a table of the colours of every
// value, wider ones one by one: all give the same picture, at any size.
TEST(Normalize, EveryPixelWidthGivesTheSameColours) {
  const unsigned sizes[][2] = {{1, 1}, {2, 1}, {5, 3}, {33, 2}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1]);
    // Depth 20 needs pixels wider than two bytes and serves as the reference; depths 8 and 12
    // below cover one- and two-byte pixels. Size, colour count and seed stay the same, so only the
    // pixel width differs.
    ImagePtr wide(makeNoiseRGB(size[0], size[1], 20, 200, size[0]));
    ImagePtr want(normalize(wide.get(), 0));
    for (unsigned depth : {8u, 12u}) {
      ImagePtr image(makeNoiseRGB(size[0], size[1], depth, 200, size[0]));
      ImagePtr result(normalize(image.get(), 0));
      EXPECT_TRUE(samePixels(result.get(), want.get())) << depth;
    }
  }
}

// Pixel 1 normalizes to 255 and entry zero to 0, so the result for the stray value 200 tells the
// two entries apart.
TEST(Normalize, PixelValuesBeyondTheMapReadEntryZero) {
  // depth 2: a map of 4 entries, but a byte can say 200.
  ImagePtr image(
      makeRGB(3, 1, 2, {{0x1000, 0x1000, 0x1000}, {0x9000, 0x9000, 0x9000}}, {0, 1, 200}));
  ImagePtr result(normalize(image.get(), 0));
  EXPECT_EQ(trueAt(result.get(), 2, 0), trueAt(result.get(), 0, 0));
  EXPECT_EQ(trueAt(result.get(), 0, 0), (Rgb{0, 0, 0}));
}

TEST(Normalize, BitmapComesBackUnchanged) {
  ImagePtr image(newBitImage(2, 2));
  Capture capture;
  EXPECT_EQ(normalize(image.get(), 1), image.get());
  EXPECT_EQ(capture.out(), "");
}

// At gamma 1.0 the level is the weighted sum of the bytes: red gives 76.5 and comes out as 76.
// Gray 128 has to stay 128, although the intensity tables alone would give 127. At 2.2 the 30%
// share is of light and is encoded again: 255 * 0.3^(1/2.2) is about 147.5, hence 148.
TEST(Gray, TrueColourPixels) {
  struct Case {
    float gamma;
    Rgb in;
    int out;
  } cases[] = {
      {1.0f, {255, 255, 255}, 255},
      {1.0f, {128, 128, 128}, 128},
      {1.0f, {0, 0, 0}, 0},
      {1.0f, {255, 0, 0}, 76},
      {1.0f, {0, 255, 0}, 150},
      {1.0f, {0, 0, 255}, 28},
      // At 2.2 the shares are of light: red alone is much lighter than 30%.
      {2.2f, {255, 0, 0}, 148},
      {2.2f, {0, 0, 255}, 94},
      {2.2f, {3, 3, 3}, 3},
  };
  for (const Case& c : cases) {
    ImagePtr image(makeFlatTrue(2, 1, c.in));
    image->gamma = c.gamma;
    gray(image.get(), 0);
    EXPECT_EQ(trueAt(image.get(), 1, 0), (Rgb{c.out, c.out, c.out})) << c.gamma << " " << c.in.r;
    EXPECT_EQ(image->gamma, c.gamma);
  }
}

// A gray picture stays as it is, whatever its gamma and kind, and a
// colour-mapped picture grays as the true-colour one of the same colours.
TEST(Gray, GrayPicturesKeepEveryLevelAndBothKindsAgree) {
  for (float gamma : {1.0f, 1.8f, 2.2f, 2.5f}) {
    ImagePtr ramp(makeTrue(256, 1, [](unsigned x, unsigned) {
      return Rgb{static_cast<int>(x), static_cast<int>(x), static_cast<int>(x)};
    }));
    ramp->gamma = gamma;
    ImagePtr want(makeTrue(256, 1, [](unsigned x, unsigned) {
      return Rgb{static_cast<int>(x), static_cast<int>(x), static_cast<int>(x)};
    }));
    gray(ramp.get(), 0);
    EXPECT_TRUE(samePixels(ramp.get(), want.get())) << gamma;

    ImagePtr noise(makeNoiseRGB(40, 7, 8, 256, 3));
    noise->gamma = gamma;
    ImagePtr asTrue(makeTrue(40, 7, [](unsigned, unsigned) { return Rgb{0, 0, 0}; }));
    asTrue->gamma = gamma;
    for (unsigned y = 0; y < 7; y++)
      for (unsigned x = 0; x < 40; x++) {
        // The true-colour twin takes the high byte of each pixel's map entry, so both images start
        // from the same 8-bit colours.
        Rgb c = mapColor(noise.get(), valueAt(noise.get(), x, y));
        unsigned char* p = asTrue->data + (y * 40 + x) * 3;
        p[0] = static_cast<unsigned char>(c.r >> 8);
        p[1] = static_cast<unsigned char>(c.g >> 8);
        p[2] = static_cast<unsigned char>(c.b >> 8);
      }
    gray(noise.get(), 0);
    gray(asTrue.get(), 0);
    for (unsigned y = 0; y < 7; y++)
      for (unsigned x = 0; x < 40; x++) {
        // Gray levels in the map are 16 bits wide, so they are cut to their high byte before being
        // compared with the true-colour bytes.
        Rgb m = mapColor(noise.get(), valueAt(noise.get(), x, y));
        ASSERT_EQ((Rgb{m.r >> 8, m.g >> 8, m.b >> 8}), trueAt(asTrue.get(), x, y)) << gamma;
      }
  }
}

// The level is worked out from the high bytes and then repeated in both bytes, so white reaches
// the full 65535 and level 128 becomes 0x8080, unlike gammacorrect, which leaves the low byte
// zero. Entries that turn gray are not merged, so `used` stays the same.
TEST(Gray, ColourMapEntriesBecomeTheLevelOnSixteenBits) {
  ImagePtr image(makeRGB(2, 1, 8, {{0xFF00, 0xFF00, 0xFF00}, {0x80FF, 0x8000, 0x8000}}, {0, 1}));
  gray(image.get(), 0);
  EXPECT_EQ(mapColor(image.get(), 0), (Rgb{65535, 65535, 65535}));
  EXPECT_EQ(mapColor(image.get(), 1), (Rgb{0x8080, 0x8080, 0x8080}));
  EXPECT_EQ(image->rgb.used, 2u);
}

TEST(Gray, VerboseWithoutGammaLine) {
  ImagePtr image(makeFlatTrue(1, 1, {1, 2, 3}));
  // A gamma other than 1.0 makes gray calculate in light, and even then the text must not mention
  // it.
  image->gamma = 2.2f;
  Capture capture;
  gray(image.get(), 1);
  EXPECT_EQ(capture.out(), "  Converting image to grayscale...done\n");
}

}  // namespace
