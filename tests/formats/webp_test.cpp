// The WebP loader: lossy, lossless, with alpha and animated files against
// dwebp; the background under alpha, cut files and the budget.
#include <gtest/gtest.h>

#include <string>

#include "alpha_peers.h"
#include "peers.h"

namespace {

using formats_test::fixturePath;
using formats_test::PeerCase;
using testing_support::readFile;

const PeerCase Opaque[] = {
    {"webp-lossy.webp",
     " is a 13x9 lossy WebP image\n",
     ITRUE,
     {"dwebp", "-quiet", "-ppm", "-o", "-"}},
    {"webp-lossless.webp",
     " is a 13x9 lossless WebP image\n",
     ITRUE,
     {"dwebp", "-quiet", "-ppm", "-o", "-"}},
};

class WebpFixtureTest : public formats_test::FixtureTest<PeerCase> {};

TEST_P(WebpFixtureTest, MatchesDwebp) { formats_test::expectSameAsPeer(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, WebpFixtureTest, ::testing::ValuesIn(Opaque),
                         formats_test::FixtureTestName());

struct AlphaCase {
  const char* file;
  const char* description;
};

const AlphaCase WithAlpha[] = {
    {"webp-alpha-lossless.webp", " is a 13x9 lossless WebP image with alpha\n"},
    {"webp-alpha-lossy.webp", " is a 13x9 lossy WebP image with alpha\n"},
};

class WebpAlphaTest : public formats_test::FixtureTest<AlphaCase> {};

// dwebp's RGBA mixed over white.
TEST_P(WebpAlphaTest, MixedOverWhite) {
  std::string path = fixturePath(GetParam().file);
  formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(path, GetParam().description);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->type, ITRUE);
  formats_test::expectOverWhite(*loaded.image, {"dwebp", "-quiet", "-pam", "-o", "-", path});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WebpAlphaTest, ::testing::ValuesIn(WithAlpha),
                         formats_test::FixtureTestName());

// The first frame of an animation, composed on its canvas: the picture of
// the lossless still made from the same frame.
TEST(WebpAnimationTest, FirstFrame) {
  std::string path = fixturePath("webp-animated.webp");
  formats_test::Loaded loaded =
      formats_test::identifyThenLoadQuietly(path, " is a 13x9 animated WebP image, 2 frames\n");
  ASSERT_TRUE(loaded.image);
  formats_test::expectDecodesAs(
      *loaded.image, {"dwebp", "-quiet", "-ppm", "-o", "-", fixturePath("webp-lossless.webp")});
}

class WebpTest : public formats_test::BuiltFileTest {
 protected:
  WebpTest() { fileName = "image.webp"; }
};

// Fully transparent pixels (x > 10) take the -background colour.
TEST_F(WebpTest, AlphaOverTheBackground) {
  std::string name = fixturePath("webp-alpha-lossless.webp"), red = "red";
  ImageOptions options;
  options.name = name.data();
  options.background = red.data();
  formats_test::Loaded loaded = formats_test::loadWith(&options);
  ASSERT_TRUE(loaded.image);
  const Image& image = *loaded.image;
  std::string rgb = formats_test::colors(image);
  for (unsigned y = 0; y < image.height; y++)
    EXPECT_EQ(rgb.substr((y * image.width + 12) * 3, 3), formats_test::bytes({255, 0, 0})) << y;
}

// A cut file: a message, and the rows decoded so far if any; never more
// than the file holds.
TEST_F(WebpTest, CutFile) {
  std::string whole = readFile(fixturePath("webp-lossy.webp"));
  formats_test::Loaded loaded = loadBytes(whole.substr(0, whole.size() - 20));
  EXPECT_EQ(loaded.err.rfind("webpLoad: " + path() + " - ", 0), 0u) << loaded.err;
  formats_test::Loaded header = loadBytes(whole.substr(0, 16));
  EXPECT_FALSE(header.image);
  EXPECT_EQ(header.err, "webpLoad: " + path() + " - Short read within header\n");
  EXPECT_EQ(header.out, "");  // one message: the loader's own
}

}  // namespace
