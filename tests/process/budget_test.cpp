// The pixel budget in the steps that make a larger image: a result over it
// is not made, the step says so and leaves the image as it was.
#include "support/budget.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "image/limits.h"
#include "image/options.h"
#include "process/clip.h"
#include "process/dither.h"
#include "process/pipeline.h"
#include "process/zoom.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeNoiseTrue;
using testing_support::PixelBudget;

const std::string Raise = " pixels (raise it with -budget or with budget= in .zebrc)";

struct Step {
  const char* name;
  std::function<Image*(Image*)> run;
  unsigned width, height;  // of the result the step would make of a 10 x 10 image
  const char* refused;     // the message's last words
};

TEST(Budget, StepsStopAtTheBudget) {
  const Step steps[] = {
      {"zoom", [](Image* i) { return zoom(i, 200, 150, 0, 1); }, 20, 15, "not zoomed"},
      {"halftone", [](Image* i) { return halftone(i, 0); }, 40, 40, "not halftoned"},
      {"clip", [](Image* i) { return clip(i, 0, 0, 30, 20, nullptr, 0); }, 30, 20, "not clipped"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    ImagePtr image(makeNoiseTrue(10, 10, 3));
    uint64_t pixels = uint64_t{s.width} * s.height;
    {
      // Exactly the budget is within it.
      PixelBudget budget(pixels);
      Capture capture;
      ImagePtr made(s.run(image.get()));
      ASSERT_TRUE(made);
      EXPECT_EQ(made->width, s.width);
      EXPECT_EQ(made->height, s.height);
      EXPECT_EQ(capture.err(), "");
    }
    PixelBudget budget(pixels - 1);
    Capture capture;
    Image* made = s.run(image.get());
    EXPECT_TRUE(made == image.get() || made == nullptr);
    EXPECT_EQ(capture.err(), std::string(s.name) + ": " + std::to_string(s.width) + "x" +
                                 std::to_string(s.height) + " image is over the pixel budget of " +
                                 std::to_string(pixels - 1) + Raise + "; " + s.refused + "\n");
    EXPECT_EQ(image->width, 10u);
  }
}

// A zoom far beyond what the image record can hold is refused by the
// budget before any index is built, and with the budget off it is still
// the exhausted memory it always was rather than a wrapped size.
TEST(Budget, ZoomBeyondTheRecord) {
  ImagePtr image(makeNoiseTrue(70000, 1, 5));
  Capture capture;
  EXPECT_EQ(zoom(image.get(), 10000000, 0, 0, 1), image.get());
  EXPECT_EQ(capture.err(),
            "zoom: 4294967296x1 image is over the pixel budget of 256M" + Raise + "; not zoomed\n");
  EXPECT_EQ(zoomedLength(70000, 10000000), uint64_t{1} << 32);
  EXPECT_EQ(zoomedLength(7, 50), 3u);
  EXPECT_EQ(zoomedLength(7, 0), 7u);
}

// In the pipeline a refused step is skipped and the others still run.
TEST(Budget, PipelineGoesOnWithoutTheStep) {
  PixelBudget budget(150);
  ImagePtr image(makeNoiseTrue(10, 10, 4));
  ImageOptions options;
  options.xzoom = options.yzoom = 200;  // 400 pixels: skipped
  options.rotate = 90;
  Capture capture;
  Image* result = processImage(image.get(), &options, 0);
  ImagePtr owned(result != image.get() ? result : nullptr);
  EXPECT_EQ(result->width, 10u);
  EXPECT_EQ(result->height, 10u);
  EXPECT_NE(capture.err().find("zoom: 20x20 image is over the pixel budget of 150"),
            std::string::npos)
      << capture.err();
}

}  // namespace
