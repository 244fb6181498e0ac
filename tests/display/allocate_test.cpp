// The image the colour allocation works on, without a server: the caller's
// image is never taken over, a derived one is freed as soon as another
// replaces it (the sanitized build shows a leak or a double free) and can be
// handed over to the strips that read it later. The allocation itself is
// tested through imageToXImage on real servers (send_test).
// clang-format off
// gtest before Xlib: Xlib's macros (None among them) break gtest's headers.
#include <gtest/gtest.h>
#include "display/allocate.h"
// clang-format on

#include "image/image.h"
#include "support/images.h"

namespace {

using testing_support::Rgb;

Image* solid(unsigned w) {
  return testing_support::makeTrue(w, 1, [](unsigned, unsigned) { return Rgb{1, 2, 3}; });
}

TEST(WorkingImage, DerivedImagesComeAndGo) {
  testing_support::ImagePtr original(solid(4));
  WorkingImage image(original.get());
  EXPECT_EQ(image.get(), original.get());
  EXPECT_FALSE(image.derived());
  // A step that failed, or changed nothing, leaves the image as it was.
  image.replace(nullptr);
  image.replace(original.get());
  EXPECT_EQ(image.get(), original.get());
  EXPECT_FALSE(image.derived());

  Image* first = solid(3);
  image.replace(first);
  EXPECT_EQ(image.get(), first);
  EXPECT_TRUE(image.derived());
  image.replace(first);  // the same image: kept, not freed
  EXPECT_EQ(image.get(), first);
  Image* second = solid(2);
  image.replace(second);  // frees the first
  EXPECT_EQ(image.get(), second);

  ImagePtr handed = image.release();
  EXPECT_EQ(handed.get(), second);
  EXPECT_EQ(image.get(), original.get());
  EXPECT_FALSE(image.derived());
}

// The caller's image is never freed, whatever replaces it.
TEST(WorkingImage, TheOriginalStaysTheCallers) {
  testing_support::ImagePtr original(solid(4));
  {
    WorkingImage image(original.get());
    image.replace(solid(2));
    image.replace(original.get());  // back to the caller's: the derived one goes
    EXPECT_EQ(image.get(), original.get());
    EXPECT_FALSE(image.derived());
    image.replace(solid(1));
  }  // the derived one goes with the working image
  EXPECT_EQ(original->width, 4u);
}

}  // namespace
