/*
 * Checks rotate on every pixel layout by proving one quarter turn pixel by pixel and deriving the
 * larger angles from it. The helpers build an image of a given kind and compare a turned copy with
 * its source through the accessor for that kind. Each rotation yields a new image with its own
 * title, even for a full circle. The bit-address arithmetic of rotate_bitmap is tested separately
 * with hand-computed offsets.
 */
#include "process/rotate.h"

#include <gtest/gtest.h>

#include "image/report.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::bitAt;
using testing_support::bitsOf;
using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::makeTrue;
using testing_support::Rgb;
using testing_support::samePixels;
using testing_support::trueAt;
using testing_support::valueAt;

// The kinds differ in pixel size: 0 is true colour, 1 to 3 are mapped with one, two and three
// bytes per pixel, and any other value gives a bitmap. The seeds depend on the size alone, so a
// failing case can be repeated.
Image* makeKind(int kind, unsigned w, unsigned h) {
  switch (kind) {
    case 0: return makeNoiseTrue(w, h, w * 31 + h);
    case 1: return makeNoiseRGB(w, h, 8, 200, w + h);
    case 2: return makeNoiseRGB(w, h, 12, 3000, w + h);
    case 3: return makeNoiseRGB(w, h, 20, 100, w + h);
    default: {
      std::vector<std::string> rows;
      for (unsigned y = 0; y < h; y++) {
        std::string row;
        for (unsigned x = 0; x < w; x++) row += (x * 7 + y * 11) % 5 < 2 ? '#' : '.';
        rows.push_back(row);
      }
      return makeBits(rows);
    }
  }
}

// The pixel of the W x H source that lands at (x, y) of a quarter turn.
bool quarterTurnMatches(const Image* src, const Image* dst) {
  // Checking the swapped sides first also keeps the source coordinates below within range.
  if (dst->width != src->height || dst->height != src->width) return false;
  for (unsigned y = 0; y < dst->height; y++)
    for (unsigned x = 0; x < dst->width; x++) {
      // A clockwise turn: the destination row is the source column, and destination columns count
      // source rows from the bottom. For a 3 x 2 source, destination (0, 0) reads source (0, 1).
      unsigned sx = y, sy = src->height - 1 - x;
      if (src->type == IBITMAP) {
        if (bitAt(dst, x, y) != bitAt(src, sx, sy)) return false;
      } else if (src->type == ITRUE) {
        if (!(trueAt(dst, x, y) == trueAt(src, sx, sy))) return false;
      } else if (valueAt(dst, x, y) != valueAt(src, sx, sy)) {
        return false;
      }
    }
  return true;
}

TEST(Rotate, QuarterTurnOfThreeByTwo) {
  ImagePtr image(makeTrue(3, 2, [](unsigned x, unsigned y) {
    // Each pixel stores its own coordinates, so an expected colour below names the source position
    // it must come from.
    return Rgb{static_cast<int>(x), static_cast<int>(y), 0};
  }));
  ImagePtr result(rotate(image.get(), 90, 0));
  EXPECT_EQ(result->width, 2u);
  EXPECT_EQ(result->height, 3u);
  EXPECT_EQ(trueAt(result.get(), 0, 0), (Rgb{0, 1, 0}));
  EXPECT_EQ(trueAt(result.get(), 1, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(trueAt(result.get(), 0, 2), (Rgb{2, 1, 0}));
  EXPECT_STREQ(result->title, "t (rotated by 90 degrees)");
}

// Each multiple of 90 equals that many quarter turns, for every kind and
// sizes that are not multiples of 8 or of the copying tiles.
TEST(Rotate, TurnsAreRepeatedQuarterTurns) {
  // Also sizes around the 8 x 8 blocks of three-byte pixels, which need two
  // pixels to their right, and single rows, columns and pixels.
  const unsigned sizes[][2] = {{3, 2}, {11, 5}, {1, 9},  {70, 67}, {130, 3}, {1, 1},   {8, 8},
                               {9, 8}, {10, 8}, {18, 9}, {17, 16}, {64, 64}, {66, 65}, {25, 1}};
  for (int kind = 0; kind < 5; kind++) {
    for (const auto& s : sizes) {
      ImagePtr image(makeKind(kind, s[0], s[1]));
      SCOPED_TRACE(testing::Message() << "kind " << kind << " " << s[0] << "x" << s[1]);
      ImagePtr q1(rotate(image.get(), 90, 0));
      ASSERT_TRUE(quarterTurnMatches(image.get(), q1.get()));
      ImagePtr q2(rotate(image.get(), 180, 0));
      // Each turn is compared with the previous one, not with the source, so the single
      // quarter-turn rule proves 180 and 270 degrees as well. One more turn must restore the
      // original.
      ASSERT_TRUE(quarterTurnMatches(q1.get(), q2.get()));
      ImagePtr q3(rotate(image.get(), 270, 0));
      ASSERT_TRUE(quarterTurnMatches(q2.get(), q3.get()));
      ImagePtr q4(rotate(q3.get(), 90, 0));
      EXPECT_TRUE(samePixels(q4.get(), image.get()));
      ImagePtr full(rotate(image.get(), 360, 0));
      EXPECT_NE(full.get(), image.get());
      EXPECT_TRUE(samePixels(full.get(), image.get()));
      EXPECT_STREQ(full->title, (std::string(image->title) + " (rotated by 360 degrees)").c_str());
      // Beyond a full circle only the remainder counts: 450 - 360 = 90.
      ImagePtr many(rotate(image.get(), 450, 0));
      EXPECT_TRUE(samePixels(many.get(), q1.get()));
    }
  }
}

TEST(Rotate, BitmapsKeepTheirColoursAndDropSpareBits) {
  ImagePtr image(makeBits({"#.#.#.#.##", "..##..##.."}));
  size_t row = bitmapRowBytes(10);
  // Ten pixels take two bytes, the second using only its top two bits. Setting the other six would
  // show up in the turned image if whole bytes were copied; its rows are two pixels wide, so their
  // low six bits must be clear.
  image->data[row - 1] |= 0x3F;  // spare bits set: they are no pixels
  image->data[2 * row - 1] |= 0x3F;
  image->rgb.red[0] = 0x1111;
  image->rgb.blue[1] = 0x2222;
  ImagePtr result(rotate(image.get(), 90, 0));
  EXPECT_EQ(result->width, 2u);
  EXPECT_EQ(result->height, 10u);
  EXPECT_EQ(bitsOf(result.get()),
            (std::vector<std::string>{".#", "..", "##", "#.", ".#", "..", "##", "#.", ".#", ".#"}));
  EXPECT_EQ(result->rgb.red[0], 0x1111);
  EXPECT_EQ(result->rgb.blue[1], 0x2222);
  for (unsigned y = 0; y < 10; y++) EXPECT_EQ(result->data[y] & 0x3F, 0) << y;
}

TEST(Rotate, MapGammaAndTexts) {
  ImagePtr image(makeNoiseRGB(3, 4, 8, 7, 1));
  image->rgb.compressed = 1;
  image->gamma = 2.2f;
  Capture capture;
  ImagePtr result(rotate(image.get(), 180, 1));
  EXPECT_EQ(capture.out(), "  Rotating image by 180 degrees...done\n");
  EXPECT_EQ(result->rgb.used, 7u);
  // The map is carried over but not its compressed mark, which was set above to make this visible.
  EXPECT_EQ(result->rgb.compressed, 0);
  EXPECT_EQ(result->gamma, 2.2f);
  EXPECT_STREQ(result->title, "noise (rotated by 180 degrees)");
}

TEST(RotateBitmap, AddressesOfAQuarterTurn) {
  // A position is a byte offset plus a bit counted from the left. Turning 3 x 20 gives rows of 20
  // pixels in 3 bytes: pixel (0, 0) goes to column 19, and 19 = 2 * 8 + 3 gives byte 2, bit 3.
  struct Case {
    unsigned long offset;
    unsigned bit, width, height;
    unsigned long wantOffset;
    unsigned wantBit;
  } cases[] = {
      {0, 0, 10, 2, 0, 1},   // (0, 0) of 10 x 2 -> column 1, row 0
      {2, 0, 10, 2, 0, 0},   // (0, 1) -> (0, 0)
      {1, 1, 10, 2, 9, 1},   // (9, 0) -> column 1, row 9
      {0, 0, 3, 20, 2, 3},   // (0, 0) of 3 x 20 -> column 19: byte 2, bit 3
      {19, 2, 3, 20, 6, 0},  // (2, 19) -> column 0 of row 2: rows of 3 bytes
  };
  for (const Case& c : cases) {
    // No case expects 99, so an output that was never written fails the comparison.
    unsigned long offset = 99;
    unsigned bit = 99;
    rotate_bitmap(c.offset, c.bit, c.width, c.height, &offset, &bit);
    EXPECT_EQ(offset, c.wantOffset) << c.offset << "." << c.bit;
    EXPECT_EQ(bit, c.wantBit) << c.offset << "." << c.bit;
  }
}

}  // namespace
