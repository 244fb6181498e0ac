/*
 * Pastes one image onto another at a signed offset and compares the outcome pixel by pixel.
 * Between two true colour images, between two bitmaps, and from a bitmap onto true colour, merge
 * writes into the destination and returns that same pointer. A mapped source on a bitmap
 * destination gives a new true colour image instead, which the caller must free besides the old
 * one. The returned pointer therefore has to be compared with the destination before anything
 * takes ownership of it.
 */
#include "process/merge.h"

#include <gtest/gtest.h>

#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::bitsOf;
using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeFlatTrue;
using testing_support::makeNoiseTrue;
using testing_support::makeRGB;
using testing_support::Rgb;
using testing_support::trueAt;

// Every destination pixel shows the source where it covers it.
TEST(MergeTest, TrueColourPlacements) {
  // The offsets cut the source at the lower right corner and the upper left one, leave a single
  // row (45, -9) or a single column (-9, 50), fit exactly against the right edge (90, 0), and miss
  // by one pixel (-10, -10).
  const int places[][2] = {{95, 95}, {-3, -4}, {0, 0}, {45, -9}, {-9, 50}, {90, 0}, {-10, -10}};
  ImagePtr src(makeNoiseTrue(10, 10, 4));
  for (const auto& p : places) {
    // The paste happens in place, so each offset needs a fresh destination.
    ImagePtr dest(makeFlatTrue(100, 100, {1, 2, 3}));
    Image* result = merge(dest.get(), src.get(), p[0], p[1], nullptr, 0);
    EXPECT_EQ(result, dest.get());
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 100; x++) {
        // Works back from the destination to the source: at offset (-3, -4), destination pixel (0,
        // 0) shows source pixel (3, 4). The difference must be signed, since it is negative left
        // of or above the source.
        int sx = x - p[0], sy = y - p[1];
        Rgb want = sx >= 0 && sx < 10 && sy >= 0 && sy < 10
                       ? trueAt(src.get(), static_cast<unsigned>(sx), static_cast<unsigned>(sy))
                       : Rgb{1, 2, 3};
        ASSERT_EQ(trueAt(result, static_cast<unsigned>(x), static_cast<unsigned>(y)), want)
            << p[0] << "," << p[1] << " at " << x << "," << y;
      }
  }
}

TEST(MergeTest, OutsideTheDestinationChangesNothing) {
  const int places[][2] = {{100, 0}, {0, 100}, {-11, 0}, {0, -11}};
  for (const auto& p : places) {
    ImagePtr dest(makeFlatTrue(100, 100, {1, 2, 3}));
    ImagePtr src(makeFlatTrue(10, 10, {9, 9, 9}));
    Capture capture;
    EXPECT_EQ(merge(dest.get(), src.get(), p[0], p[1], nullptr, 1), dest.get());
    // With nothing to paste, the message is left open: no "done" and no line end follow.
    EXPECT_EQ(capture.out(), "  Merging...");
    EXPECT_EQ(trueAt(dest.get(), 0, 0), (Rgb{1, 2, 3}));
  }
}

// A source that crosses the upper left corner is clipped first, and the clipping reports inside
// the merge's own line. So the first "done" ends the clipping and the second the merge.
TEST(MergeTest, VerboseTexts) {
  struct Case {
    int x, y;
    const char* text;
  } cases[] = {
      {5, 5, "  Merging...done\n"},
      {-3, -4, "  Merging...  Clipping image......done\ndone\n"},
  };
  for (const Case& c : cases) {
    ImagePtr dest(makeFlatTrue(20, 20, {0, 0, 0}));
    ImagePtr src(makeNoiseTrue(10, 10, 1));
    Capture capture;
    merge(dest.get(), src.get(), c.x, c.y, nullptr, 1);
    EXPECT_EQ(capture.out(), c.text);
  }
}

TEST(MergeTest, BitmapsStayBitmaps) {
  ImagePtr src(makeBits({"##.", "#.."}));
  ImagePtr dest(newBitImage(6, 3));
  EXPECT_EQ(merge(dest.get(), src.get(), 2, 1, nullptr, 0), dest.get());
  EXPECT_EQ(bitsOf(dest.get()), (std::vector<std::string>{"......", "..##..", "..#..."}));

  // An inverted source map (entry 0 black, 1 white) is inverted on the way,
  // so it looks the same; clear bits are written too. Its columns 1.. land
  // at the left edge.
  ImagePtr inverted(makeBits({"..#", ".##"}));
  // With the two entries exchanged, a clear bit of this source looks black and a set one white.
  std::swap(inverted->rgb.red[0], inverted->rgb.red[1]);
  std::swap(inverted->rgb.green[0], inverted->rgb.green[1]);
  std::swap(inverted->rgb.blue[0], inverted->rgb.blue[1]);
  ImagePtr full(makeBits({"######", "######", "######"}));
  // Column 0 falls off the left edge. The first row keeps ".#", which is black then white, and is
  // written as "#."; the second keeps "##", two whites, written as "..". The third row lies below
  // the source and stays black.
  merge(full.get(), inverted.get(), -1, 0, nullptr, 0);
  EXPECT_EQ(bitsOf(full.get()), (std::vector<std::string>{"#.####", "..####", "######"}));
}

TEST(MergeTest, MixedKindsMakeANewTrueColourDestination) {
  ImagePtr dest(makeBits({"#...", "...."}));
  dest->gamma = 2.2f;
  ImagePtr src(makeRGB(2, 1, 8, {{0x1200, 0x3400, 0x5600}, {0xFF00, 0, 0}}, {1, 0}));
  src->gamma = 2.2f;
  Image* result = merge(dest.get(), src.get(), 1, 1, nullptr, 0);
  ASSERT_NE(result, dest.get());
  // Ownership is taken only after the pointers are known to differ, otherwise the destination
  // would be freed twice.
  ImagePtr owned(result);
  EXPECT_EQ(result->type, ITRUE);
  EXPECT_EQ(result->gamma, 2.2f);
  EXPECT_EQ(trueAt(result, 0, 0), (Rgb{0, 0, 0}));
  EXPECT_EQ(trueAt(result, 1, 0), (Rgb{255, 255, 255}));
  // The source's pixel values are 1 and 0, so the red of entry 1 comes first. Map components have
  // 16 bits and only the high byte is kept: 0x1200 becomes 0x12.
  EXPECT_EQ(trueAt(result, 1, 1), (Rgb{255, 0, 0}));
  EXPECT_EQ(trueAt(result, 2, 1), (Rgb{0x12, 0x34, 0x56}));
  EXPECT_EQ(dest->type, IBITMAP);  // the old destination is left for the caller

  // A bitmap source onto true colour takes its map's colours.
  ImagePtr truth(makeFlatTrue(3, 1, {7, 7, 7}));
  ImagePtr bits(makeBits({"#."}));
  bits->rgb.red[1] = 0xAB00;
  EXPECT_EQ(merge(truth.get(), bits.get(), 1, 0, nullptr, 0), truth.get());
  EXPECT_EQ(trueAt(truth.get(), 1, 0), (Rgb{0xAB, 0, 0}));
  EXPECT_EQ(trueAt(truth.get(), 2, 0), (Rgb{255, 255, 255}));
}

// The values are pasted as they are when both are encoded for one gamma;
// otherwise the source is encoded for the destination's first.
TEST(MergeTest, SourceIsEncodedForTheDestinationGamma) {
  ImagePtr dest(makeFlatTrue(2, 1, {128, 128, 128}));
  dest->gamma = 2.2f;
  ImagePtr src(makeFlatTrue(1, 1, {128, 128, 128}));
  src->gamma = 2.2f;
  merge(dest.get(), src.get(), 0, 0, nullptr, 0);
  EXPECT_EQ(dest->gamma, 2.2f);
  EXPECT_EQ(src->gamma, 2.2f);
  EXPECT_EQ(trueAt(dest.get(), 0, 0), (Rgb{128, 128, 128}));

  // 128 of 255 at gamma 1.0 is 0.502 of full light. Encoded for gamma 2.2 that is 0.502 to the
  // power 1/2.2, about 0.731, or 186 of 255.
  ImagePtr linear(makeFlatTrue(1, 1, {128, 128, 128}));
  linear->gamma = 1.0f;
  merge(dest.get(), linear.get(), 1, 0, nullptr, 0);
  EXPECT_EQ(dest->gamma, 2.2f);
  EXPECT_EQ(trueAt(dest.get(), 1, 0), (Rgb{186, 186, 186}));
}

}  // namespace
