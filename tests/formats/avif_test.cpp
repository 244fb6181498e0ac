// The AVIF loader: fixtures of each kind avifenc writes against avifdec,
// the file's rotation and mirroring, a missing library, damaged and cut
// files, and sizes over the budget.
#include "formats/avif.h"

#include <gtest/gtest.h>

#include <string>

#include "library_formats.h"
#include "support/budget.h"

namespace {

using formats_test::LibraryCase;
using formats_test::Loaded;

const LibraryCase Fixtures[] = {
    {"avif-rgb8-lossless.avif", " is a 24x16 8-bit color AVIF image\n"},
    {"avif-rgba8-lossless.avif", " is a 24x16 8-bit color+alpha AVIF image\n"},
    {"avif-rgb10.avif", " is a 24x16 10-bit color AVIF image\n"},
    {"avif-rgba12.avif", " is a 24x16 12-bit color+alpha AVIF image\n"},
    // avifdec writes the picture as stored; the loader turns it.
    {"avif-rotated.avif", " is a 16x24 8-bit color AVIF image\n", 0, true},
};

class AvifFixtureTest : public formats_test::FixtureTest<LibraryCase> {};

TEST_P(AvifFixtureTest, MatchesAvifdec) {
  formats_test::expectLikeReference(GetParam(), "avifdec");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AvifFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

TEST(AvifLoader, MissingLibraryNamesThePackage) {
  formats_test::expectPackageMessage(
      Libavif, "avif-rgb8-lossless.avif", "avifLoad", "avifIdent",
      "AVIF needs the shared library libavif.so.15 (Debian package libavif15)");
}

TEST(AvifLoader, DamagedFilesAreReported) {
  formats_test::expectDamageReported("avif-rgba8-lossless.avif", "avifLoad");
}

// The size in the file's ispe property raised to w x h.
std::string claimingSize(unsigned w, unsigned h) {
  std::string data =
      testing_support::readFile(formats_test::fixturePath("avif-rgb8-lossless.avif"));
  size_t at = data.find("ispe");
  EXPECT_NE(at, std::string::npos);
  data.replace(at + 8, 8, formats_test::be32(w) + formats_test::be32(h));
  return data;
}

// A few hundred bytes claiming a huge picture: the library's own limits,
// set from the budget, refuse it before any decoding, and no other format
// takes the file.
TEST(AvifLoader, HugeClaimsAreRefusedAtOnce) {
  testing_support::TempDir dir;
  std::string path = dir.write("huge.avif", claimingSize(60000, 60000));
  Loaded loaded = formats_test::load(path);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err.rfind("avifLoad: " + path + " - ", 0), 0u) << loaded.err;
  EXPECT_EQ(loaded.out, "");  // one message: the loader's own

  // Within the library's limit but over a lowered budget.
  testing_support::PixelBudget budget(24 * 16 - 1);
  path = formats_test::fixturePath("avif-rgb8-lossless.avif");
  loaded = formats_test::load(path);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err.rfind("avifLoad: " + path + " - ", 0), 0u) << loaded.err;
}

}  // namespace
