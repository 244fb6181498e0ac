// The HEIF loader: fixtures heif-enc writes against heif-convert, a
// missing library, damaged and cut files, and sizes over the budget.
#include "formats/heif.h"

#include <gtest/gtest.h>

#include <string>

#include "library_formats.h"
#include "support/budget.h"

namespace {

using formats_test::LibraryCase;
using formats_test::Loaded;

const LibraryCase Fixtures[] = {
    {"heif-rgb8.heic", " is a 24x16 8-bit color HEIF image\n"},
    {"heif-rgba8.heic", " is a 24x16 8-bit color+alpha HEIF image\n"},
    // heif-convert shifts 10-bit samples into a 16-bit PNG; the library
    // reduces them to 8 bits itself, and the two roundings differ by one.
    {"heif-rgb10.heic", " is a 24x16 10-bit color HEIF image\n", 1},
};

class HeifFixtureTest : public formats_test::FixtureTest<LibraryCase> {};

TEST_P(HeifFixtureTest, MatchesHeifConvert) {
  formats_test::expectLikeReference(GetParam(), "heif-convert");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, HeifFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

TEST(HeifLoader, MissingLibraryNamesThePackage) {
  formats_test::expectPackageMessage(
      Libheif, "heif-rgb8.heic", "heifLoad", "heifIdent",
      "HEIF needs the shared library libheif.so.1 (Debian package libheif1)");
}

TEST(HeifLoader, DamagedFilesAreReported) {
  formats_test::expectDamageReported("heif-rgba8.heic", "heifLoad");
}

// The sizes in the file's ispe properties (the picture's and its tiles')
// raised to w x h.
std::string claimingSize(unsigned w, unsigned h) {
  std::string data = testing_support::readFile(formats_test::fixturePath("heif-rgb8.heic"));
  for (size_t at = data.find("ispe"); at != std::string::npos; at = data.find("ispe", at + 4))
    data.replace(at + 8, 8, formats_test::be32(w) + formats_test::be32(h));
  return data;
}

TEST(HeifLoader, HugeClaimsAreRefusedAtOnce) {
  testing_support::TempDir dir;
  std::string path = dir.write("huge.heic", claimingSize(60000, 60000));
  Loaded loaded = formats_test::load(path);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err.rfind("heifLoad: " + path + " - ", 0), 0u) << loaded.err;
  EXPECT_EQ(loaded.out, "");  // one message: the loader's own

  testing_support::PixelBudget budget(24 * 16 - 1);
  path = formats_test::fixturePath("heif-rgb8.heic");
  loaded = formats_test::load(path);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "heifLoad: " + path +
                            " - 24x16 image is over the pixel budget of 383 pixels (raise it "
                            "with -budget or with budget= in .zebrc)\n");
}

}  // namespace
