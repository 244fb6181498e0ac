// The JPEG XL loader: fixtures cjxl writes (lossless and lossy, gray,
// 16-bit, alpha, the container, an animation) against djxl, a missing
// library, damaged and cut files, and sizes over the budget.
#include "formats/jxl.h"

#include <gtest/gtest.h>

#include <string>

#include "library_formats.h"
#include "support/budget.h"

namespace {

using formats_test::LibraryCase;
using formats_test::Loaded;

const LibraryCase Fixtures[] = {
    {"jxl-rgb8-lossless.jxl", " is a 24x16 8-bit color JPEG XL image\n"},
    {"jxl-rgb16-lossless.jxl", " is a 24x16 16-bit color JPEG XL image\n"},
    {"jxl-gray8-lossless.jxl", " is a 24x16 8-bit gray JPEG XL image\n"},
    {"jxl-rgba8-lossless.jxl", " is a 24x16 8-bit color+alpha JPEG XL image\n"},
    {"jxl-rgba8-lossy.jxl", " is a 24x16 8-bit color+alpha JPEG XL image\n"},
    {"jxl-container.jxl", " is a 24x16 8-bit color JPEG XL image\n"},
    {"jxl-wide-lossless.jxl", " is a 600x4 8-bit color JPEG XL image\n"},
};

class JxlFixtureTest : public formats_test::FixtureTest<LibraryCase> {};

TEST_P(JxlFixtureTest, MatchesDjxl) { formats_test::expectLikeReference(GetParam(), "djxl"); }

INSTANTIATE_TEST_SUITE_P(Fixtures, JxlFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

// An animation: identify counts its frames, load shows the first.
TEST(JxlLoader, AnimationShowsItsFirstFrame) {
  std::string path = formats_test::fixturePath("jxl-animated.jxl");
  formats_test::Identified id = formats_test::identify(path);
  EXPECT_EQ(id.out, path + " is a 24x16 8-bit color+alpha JPEG XL image, 3 frames\n");
  Loaded loaded = formats_test::load(path, 1);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.out, path + " is a 24x16 8-bit color+alpha JPEG XL image, animated\n");
  // djxl writes the animation as an APNG, whose default image is the first
  // frame.
  testing_support::TempDir dir;
  std::string png = dir.file("reference.png");
  testing_support::RunResult r = testing_support::run({"/usr/bin/djxl", path, png});
  ASSERT_EQ(r.status, 0) << r.err;
  Loaded first = formats_test::load(png);
  ASSERT_TRUE(first.image);
  EXPECT_EQ(formats_test::colors(*loaded.image), formats_test::colors(*first.image));
}

TEST(JxlLoader, MissingLibraryNamesThePackage) {
  formats_test::expectPackageMessage(
      Libjxl, "jxl-container.jxl", "jxlLoad", "jxlIdent",
      "JPEG XL needs the shared library libjxl.so.0.7 (Debian package libjxl0.7)");
}

TEST(JxlLoader, DamagedFilesAreReported) {
  formats_test::expectDamageReported("jxl-rgba8-lossy.jxl", "jxlLoad");
  formats_test::expectDamageReported("jxl-container.jxl", "jxlLoad");
}

// A file cut short gives what the library had decoded: of this 600x4
// picture, cut in the middle, the first group of 256 columns, as djxl
// decodes it from the whole file.
TEST(JxlLoader, CutFileGivesTheGroupsDecoded) {
  std::string whole = formats_test::fixturePath("jxl-wide-lossless.jxl");
  std::string data = testing_support::readFile(whole);
  testing_support::TempDir dir;
  std::string path = dir.write("cut.jxl", data.substr(0, data.size() / 2));
  Loaded loaded = formats_test::load(path);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "jxlLoad: " + path + " - File truncated\n");
  std::string png = dir.file("reference.png");
  testing_support::RunResult r = testing_support::run({"/usr/bin/djxl", whole, png});
  ASSERT_EQ(r.status, 0) << r.err;
  Loaded reference = formats_test::load(png);
  ASSERT_TRUE(reference.image);
  ASSERT_EQ(loaded.image->width, 600u);
  ASSERT_EQ(loaded.image->height, 4u);
  std::string ours = formats_test::colors(*loaded.image);
  std::string theirs = formats_test::colors(*reference.image);
  for (size_t y = 0; y < 4; y++)
    EXPECT_EQ(ours.substr(y * 600 * 3, 256 * 3), theirs.substr(y * 600 * 3, 256 * 3)) << y;
}

// The basic information is checked against the budget before the pixels
// are asked for.
TEST(JxlLoader, SizesOverTheBudgetAreRefused) {
  testing_support::PixelBudget budget(24 * 16 - 1);
  std::string path = formats_test::fixturePath("jxl-container.jxl");
  Loaded loaded = formats_test::load(path);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "jxlLoad: " + path +
                            " - 24x16 image is over the pixel budget of 383 pixels (raise it "
                            "with -budget or with budget= in .zebrc)\n");
  EXPECT_EQ(loaded.out, "");  // one message: the loader's own
}

}  // namespace
