/*
 * Runs the whole chain of image operations from one set of options and checks which steps take
 * place, in what order, and who owns the result. The pipeline may return the given image, changed
 * in place, or a new one, and it leaves the given image for the caller to free in either case.
 * Most tests go through a fixture that sorts out these two outcomes. Colours and sizes are chosen
 * so that a skipped or misplaced step shows in the map, the title or the printed text.
 */
#include "process/pipeline.h"

#include <gtest/gtest.h>

#include <string>

#include "image/options.h"
#include "image/report.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::bitsOf;
using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::mapColor;
using testing_support::Rgb;
using testing_support::samePixels;
using testing_support::trueAt;

// Each test gets its own fixture object, so the verbose level set by one test does not reach
// another.
class ProcessImageTest : public testing::Test {
 protected:
  // Runs the pipeline; the result is owned by the test whether or not it is
  // the given image.
  ImagePtr process(Image* image, ImageOptions& options) {
    // If the given image comes back, null is returned and the flag set, because the caller's
    // ImagePtr still owns that image. Tests must therefore look at sameAsGiven before they use the
    // result.
    Image* result = processImage(image, &options, verbose);
    if (result == image) {
      sameAsGiven = true;
      return nullptr;
    }
    sameAsGiven = false;
    return ImagePtr(result);
  }

  bool sameAsGiven = false;
  int verbose = 0;
};

TEST_F(ProcessImageTest, NoOptionsOnlyCompressesAColourMap) {
  ImagePtr mapped(makeNoiseRGB(5, 5, 8, 200, 1));
  ImageOptions options;
  ImagePtr result = process(mapped.get(), options);
  EXPECT_TRUE(sameAsGiven);
  EXPECT_EQ(mapped->rgb.compressed, 1);
  // The map is made for 200 colours, but 25 pixels cannot use more than 25 of them, so compression
  // must bring the count down.
  EXPECT_LE(mapped->rgb.used, 25u);

  ImagePtr truth(makeNoiseTrue(5, 5, 1));
  // The same arguments give the same noise, so this second image serves as a record of the first
  // before processing.
  ImagePtr copy(makeNoiseTrue(5, 5, 1));
  process(truth.get(), options);
  EXPECT_TRUE(sameAsGiven);
  EXPECT_TRUE(samePixels(truth.get(), copy.get()));
  EXPECT_STREQ(diagnostics.lastFunction, "processImage");
}

// The two percentages are added, and the early step needs more than 200; an axis left at 0 behaves
// like 100. So 0 and 150 count as 250, and 150 and 60 as 210, although that picture shrinks to 90%
// of its area.
TEST_F(ProcessImageTest, EnlargingZoomCompressesTheMapFirst) {
  struct Case {
    unsigned xzoom, yzoom, colors;
    int compressedBefore;
  } cases[] = {
      {300, 0, 0, 1},   {0, 150, 0, 1},  {150, 60, 0, 1},
      {50, 50, 0, 0},   {120, 80, 0, 0},  // 200 in all does not count as enlarging
      {300, 0, 300, 0},                   // colours asked for: no early compression
  };
  for (const Case& c : cases) {
    ImagePtr image(makeNoiseRGB(6, 6, 8, 100, 2));
    ImageOptions options;
    options.xzoom = c.xzoom;
    options.yzoom = c.yzoom;
    options.colors = c.colors;
    ImagePtr result = process(image.get(), options);
    EXPECT_FALSE(sameAsGiven) << c.xzoom << "x" << c.yzoom;
    // The given image is compressed in place only by the early step.
    EXPECT_EQ(image->rgb.compressed, c.compressedBefore) << c.xzoom << "x" << c.yzoom;
    // Early step or not, the result always leaves with a compressed map.
    EXPECT_EQ(result->rgb.compressed, 1);
  }
}

// Twelve colours are already within the limit of 16, so the image comes back itself with its title
// unchanged. With 30 entries for 36 pixels, more than 16 are in use and a new, renamed image is
// made.
TEST_F(ProcessImageTest, ReduceOnlyWhenMoreColoursAreInUse) {
  ImagePtr few(makeNoiseRGB(6, 6, 8, 12, 3));
  ImageOptions options;
  options.colors = 16;
  process(few.get(), options);
  EXPECT_TRUE(sameAsGiven);
  EXPECT_STREQ(few->title, "noise");

  ImagePtr many(makeNoiseRGB(6, 6, 8, 30, 3));
  ImagePtr reduced = process(many.get(), options);
  ASSERT_FALSE(sameAsGiven);
  EXPECT_STREQ(reduced->title, "noise (16 colors)");
  EXPECT_LE(reduced->rgb.used, 16u);
}

TEST_F(ProcessImageTest, DitherSkipsBitmapsAndColoursItsResult) {
  ImagePtr bits(makeBits({"#.", ".#"}));
  ImageOptions dither;
  dither.ditherKind = 1;
  process(bits.get(), dither);
  EXPECT_TRUE(sameAsGiven);
  EXPECT_EQ(bitsOf(bits.get()), (std::vector<std::string>{"#.", ".#"}));

  for (int kind : {1, 2}) {
    ImagePtr colour(makeNoiseTrue(4, 4, 5));
    ImageOptions options;
    options.ditherKind = kind;
    // The option takes a pointer to writable characters, so the name lives in a local array that
    // must last until the pipeline has run.
    char red[] = "Red";
    options.foreground = red;
    ImagePtr result = process(colour.get(), options);
    ASSERT_FALSE(sameAsGiven);
    EXPECT_EQ(result->type, IBITMAP);
    // Colouring comes after dithering: the foreground replaces the black of entry 1 in the new
    // bitmap, and entry 0 stays white.
    EXPECT_EQ(mapColor(result.get(), 1), (Rgb{65535, 0, 0})) << kind;
    EXPECT_EQ(mapColor(result.get(), 0), (Rgb{65535, 65535, 65535})) << kind;
  }
}

TEST_F(ProcessImageTest, ColourStepOnBitmaps) {
  struct Case {
    const char* what;
    const char* foreground;
    const char* background;
    bool inverted;  // entry 0 black before
    Rgb entry0, entry1;
  } cases[] = {
      {"invert", "white", "black", false, {0, 0, 0}, {65535, 65535, 65535}},
      // Colours are given as seen: #808080 is 128 a component, orange (255, 165, 0).
      {"foreground", "#808080", nullptr, false, {65535, 65535, 65535}, {0x8080, 0x8080, 0x8080}},
      {"orange", "orange", nullptr, false, {65535, 65535, 65535}, {65535, 165 * 257, 0}},
      {"background", nullptr, "blue", false, {0, 0, 65535}, {0, 0, 0}},
      // Entry 0 black: the foreground goes to entry 0, the background to 1.
      {"inverted map", "red", "blue", true, {65535, 0, 0}, {0, 0, 65535}},
  };
  for (const Case& c : cases) {
    ImagePtr bits(makeBits({"#..", "..#"}));
    if (c.inverted) {
      bits->rgb.red[0] = bits->rgb.green[0] = bits->rgb.blue[0] = 0;
      bits->rgb.red[1] = bits->rgb.green[1] = bits->rgb.blue[1] = 65535;
    }
    // The strings hold writable copies for the options to point into. The options are set only for
    // names that are given, since a null pointer means no colour was asked for and an empty name
    // would not be the same.
    std::string fg = c.foreground ? c.foreground : "", bg = c.background ? c.background : "";
    ImageOptions options;
    if (c.foreground) options.foreground = fg.data();
    if (c.background) options.background = bg.data();
    process(bits.get(), options);
    EXPECT_TRUE(sameAsGiven) << c.what;
    EXPECT_EQ(mapColor(bits.get(), 0), c.entry0) << c.what;
    EXPECT_EQ(mapColor(bits.get(), 1), c.entry1) << c.what;
    // Recolouring changes only the map; the bits stay as they were, even where the picture is
    // inverted.
    EXPECT_EQ(bitsOf(bits.get()), (std::vector<std::string>{"#..", "..#"})) << c.what;
    EXPECT_EQ(bits->rgb.used, 2u);
  }
}

// A size of 0 runs from the corner to the far edge: 30 - 10 = 20 columns, and from -5 it is 30 + 5
// = 35. From column 40 nothing would be left, and the full width of 30 is used instead.
TEST_F(ProcessImageTest, ClipWithZeroSizeReachesTheEdges) {
  struct Case {
    int x, y, w, h;
    unsigned wantW, wantH;
  } cases[] = {
      {10, 10, 0, 0, 20, 10}, {0, 5, 7, 0, 7, 15}, {3, 0, 0, 4, 27, 4},
      {-5, 0, 0, 0, 35, 20},  // from five columns of border to the right edge
      {40, 0, 0, 0, 30, 20},  // nothing left: the image's own width, all border
  };
  for (const Case& c : cases) {
    ImagePtr image(makeNoiseTrue(30, 20, 6));
    ImageOptions options;
    options.clipX = c.x;
    options.clipY = c.y;
    options.clipW = c.w;
    options.clipH = c.h;
    ImagePtr result = process(image.get(), options);
    ASSERT_FALSE(sameAsGiven);
    EXPECT_EQ(result->width, c.wantW) << c.x << "," << c.y;
    EXPECT_EQ(result->height, c.wantH) << c.x << "," << c.y;
    // Only a corner inside the picture can be compared with the source; in the other cases the
    // first pixel is border.
    if (c.x >= 0 && c.x < 30) {
      EXPECT_EQ(trueAt(result.get(), 0, 0), trueAt(image.get(), c.x, c.y));
      EXPECT_EQ(trueAt(result.get(), c.wantW - 1, c.wantH - 1),
                trueAt(image.get(), c.x + c.wantW - 1, c.y + c.wantH - 1));
    }
  }
}

// Switches on every step at once, so that each prints its opening text. The options are not set in
// the order of the steps, and that must not matter.
TEST_F(ProcessImageTest, StepsRunInTheirFixedOrder) {
  ImagePtr image(makeNoiseTrue(8, 6, 7));
  ImageOptions options;
  options.clipX = 1;
  options.rotate = 90;
  options.xzoom = options.yzoom = 200;
  options.smooth = 1;
  options.grayFlag = 1;
  options.normalizeFlag = 1;
  options.brighten = 120;
  options.colors = 4;
  options.ditherKind = 1;
  verbose = 1;
  Capture capture;
  ImagePtr result = process(image.get(), options);
  std::string out = capture.out();
  const char* steps[] = {
      "  Clipping image...",
      "  Rotating image by 90 degrees...",
      "  Zooming image by 200%...",
      "  Smoothing...",
      "  Converting image to grayscale...",
      "  Normalizing...",
      "  Brightening colormap by 120%...",
      "  Converting true color image to RGB image with 4 colors...",
      "  Dithering image...",
  };
  size_t at = 0;
  for (const char* step : steps) {
    // The search starts after the previous match, so a step that ran too early is not found. The
    // assertion has to stop the loop, since npos + 1 wraps to 0 and would restart the search at
    // the beginning.
    size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << step << " in\n" << out;
    at = found + 1;
  }
  EXPECT_EQ(result->type, IBITMAP);
}

// Every intermediate is freed and the given image never: the sanitized
// build's leak check and double-free detection watch this.
TEST_F(ProcessImageTest, OwnershipWithEveryOption) {
  for (int kind = 0; kind < 3; kind++) {
    for (int ditherKind : {0, 1, 2}) {
      for (int colorDither : {0, 1}) {
        // Plain pointers are used here, and the two images are freed by hand at the end of each of
        // the 18 runs.
        Image* image = kind == 0   ? makeNoiseTrue(9, 7, 8)
                       : kind == 1 ? makeNoiseRGB(9, 7, 8, 150, 8)
                                   : makeBits({"#.#.#.#.#", ".#.#.#.#.", "##..##..#"});
        ImageOptions options;
        // The rectangle sticks out on three sides: on the 9 by 7 pictures it adds two columns of
        // border at the left, one at the right and three rows below.
        options.clipX = -2;
        options.clipY = 1;
        options.clipW = 12;
        options.clipH = 9;
        char border[] = "green";
        options.border = border;
        options.borderColor.green = 65535;
        options.rotate = 270;
        options.xzoom = 150;
        options.yzoom = 250;
        char fg[] = "red", bg[] = "yellow";
        options.foreground = fg;
        options.background = bg;
        options.smooth = 2;
        options.grayFlag = 1;
        options.normalizeFlag = 1;
        options.brighten = 90;
        options.colors = 5;
        options.colorDither = colorDither;
        options.ditherKind = ditherKind;
        Image* result = processImage(image, &options, 0);
        ASSERT_NE(result, nullptr);
        // The clip alone forces a new image. Were the two the same, the two calls at the end would
        // free it twice.
        ASSERT_NE(result, image);
        if (ditherKind) {
          EXPECT_EQ(result->type, IBITMAP);
          EXPECT_EQ(mapColor(result, 1), (Rgb{65535, 0, 0}));
        } else {
          // Without dithering, the colour limit makes a mapped image out of every kind, the true
          // colour one and the bitmap included.
          EXPECT_EQ(result->type, IRGB);
          EXPECT_LE(result->rgb.used, 5u);
        }
        freeImage(result);
        freeImage(image);
      }
    }
  }
}

}  // namespace
