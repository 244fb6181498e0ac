/*
 * Turns pictures of four kinds through the eight orientations and looks up every stored pixel at
 * the place where it should be shown. That place comes from a small formula kept here, independent
 * of how orient moves its data. Orientation 1 and values out of range give back the given image
 * itself, the others a new one, so ownership of the result depends on the pointer.
 */
#include "process/orient.h"

#include <gtest/gtest.h>

#include <string>

#include "support/images.h"

namespace {

using testing_support::bitAt;
using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::trueAt;
using testing_support::valueAt;

// Where the stored pixel (x, y) of a w x h picture is shown for each
// orientation, as the files define them.
void shownAt(unsigned orientation, unsigned w, unsigned h, unsigned x, unsigned y, unsigned* sx,
             unsigned* sy) {
  // The results of 5 to 8 are h wide and w high, so there sx is derived from y and sy from x. For
  // a 13 by 5 picture in orientation 6, stored pixel (0, 0) is shown at (4, 0), the top right
  // corner.
  switch (orientation) {
    case 2: *sx = w - 1 - x, *sy = y; break;
    case 3: *sx = w - 1 - x, *sy = h - 1 - y; break;
    case 4: *sx = x, *sy = h - 1 - y; break;
    case 5: *sx = y, *sy = x; break;
    case 6: *sx = h - 1 - y, *sy = x; break;
    case 7: *sx = h - 1 - y, *sy = w - 1 - x; break;
    case 8: *sx = y, *sy = w - 1 - x; break;
    default: *sx = x, *sy = y; break;
  }
}

// The content depends only on kind and size, so a failing case can be repeated. The caller owns
// the image.
Image* makeKind(int kind, unsigned w, unsigned h) {
  switch (kind) {
    case 0: return makeNoiseTrue(w, h, w * 31 + h);
    case 1: return makeNoiseRGB(w, h, 8, 200, w + h);
    case 2: return makeNoiseRGB(w, h, 12, 3000, w + h);
    default: {
      std::vector<std::string> rows;
      for (unsigned y = 0; y < h; y++) {
        std::string row;
        // The pattern repeats every 5 pixels, which does not divide 8, so bits moved by a wrong
        // amount within a byte do not line up again.
        for (unsigned x = 0; x < w; x++) row += (x * 7 + y * 11) % 5 < 2 ? '#' : '.';
        rows.push_back(row);
      }
      return makeBits(rows);
    }
  }
}

// Every orientation of every kind of image, on sizes whose rows end inside a
// byte (bitmaps) and that are not square: each stored pixel is found where
// the orientation shows it, and nothing else changes.
TEST(Orient, EveryOrientationPutsEachPixelWhereTheFileSays) {
  // Apart from the single pixel, both sides of each size leave a remainder by 8, so rows end
  // inside a byte before and after a turn.
  const unsigned sizes[][2] = {{1, 1}, {13, 5}, {5, 13}, {70, 9}};
  for (int kind = 0; kind < 4; kind++) {
    for (auto [w, h] : sizes) {
      for (unsigned o = 1; o <= 8; o++) {
        SCOPED_TRACE("kind " + std::to_string(kind) + " " + std::to_string(w) + "x" +
                     std::to_string(h) + " orientation " + std::to_string(o));
        ImagePtr image(makeKind(kind, w, h));
        Image* shown = orient(image.get(), o, 0);
        // When the given image comes back, image already owns it; a second owner would free it
        // twice.
        ImagePtr owned(shown == image.get() ? nullptr : shown);
        EXPECT_EQ(o == 1, shown == image.get());
        bool turned = o >= 5;
        ASSERT_EQ(shown->width, turned ? h : w);
        ASSERT_EQ(shown->height, turned ? w : h);
        EXPECT_EQ(shown->type, image->type);
        EXPECT_EQ(shown->gamma, image->gamma);
        EXPECT_STREQ(shown->title, image->title);
        // Both images have the same number of pixels and no two stored pixels share a place, so
        // walking the stored ones checks all the shown ones too.
        for (unsigned y = 0; y < h; y++)
          for (unsigned x = 0; x < w; x++) {
            unsigned sx, sy;
            shownAt(o, w, h, x, y, &sx, &sy);
            if (kind == 0)
              ASSERT_EQ(trueAt(shown, sx, sy), trueAt(image.get(), x, y));
            else if (kind == 3)
              ASSERT_EQ(bitAt(shown, sx, sy), bitAt(image.get(), x, y));
            else
              ASSERT_EQ(valueAt(shown, sx, sy), valueAt(image.get(), x, y));
          }
      }
    }
  }
}

TEST(Orient, ValuesOutsideTheRangeLeaveTheImage) {
  ImagePtr image(makeNoiseTrue(4, 3, 1));
  for (unsigned o : {0u, 9u, 255u}) EXPECT_EQ(orient(image.get(), o, 0), image.get());
  EXPECT_EQ(orientationName(9), nullptr);
  EXPECT_STREQ(orientationName(6), "rotate 90 clockwise");
}

}  // namespace
