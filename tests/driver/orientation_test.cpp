// Photos upright: the orientation a file records is applied as the image is
// loaded, before the image options, unless -keeporientation keeps the
// picture as stored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/support.h"

namespace {

using testing_support::convert;
using testing_support::fixture;
using testing_support::run;
using testing_support::RunResult;
using testing_support::TempDir;

// The stored picture turned by pamflip.
std::string flipped(const std::string& stored, const std::string& how) {
  TempDir dir;
  RunResult r = run({"/usr/bin/pamflip", how, dir.write("stored.ppm", stored)});
  EXPECT_EQ(r.status, 0) << r.err;
  return r.out;
}

struct Case {
  unsigned orientation;
  const char* flip;  // what pamflip does to show the stored picture upright
};

const Case Cases[] = {
    {1, "-null"},
    {2, "-lr"},
    {3, "-r180"},
    {4, "-tb"},
    {5, "-transpose"},
    {6, "-cw"},
    {7, "-xform=transpose,leftright,topbottom"},
    {8, "-ccw"},
};

// The files that record the orientation in an EXIF block: a JPEG's APP1,
// PNG's eXIf, WebP's EXIF chunk. Each format's eight fixtures hold the same
// picture; only the tag differs.
struct ExifFormat {
  const char* prefix;  // the fixtures are prefix + orientation + extension
  const char* extension;
};
const ExifFormat ExifFormats[] = {
    {"orient-", ".jpg"},
    {"png-orient-", ".png"},
    {"webp-orient-", ".webp"},
};

std::string exifFixture(const ExifFormat& format, unsigned orientation) {
  return fixture(std::string("formats/fixtures/") + format.prefix + std::to_string(orientation) +
                 format.extension);
}

TEST(Orientation, ConvertedUprightThenTheOptionsApply) {
  for (const ExifFormat& format : ExifFormats) {
    RunResult stored = convert({exifFixture(format, 1)});
    ASSERT_EQ(stored.status, 0) << stored.err;
    for (const Case& c : Cases) {
      std::string file = exifFixture(format, c.orientation);
      SCOPED_TRACE(file);
      std::string upright = flipped(stored.out, c.flip);
      RunResult plain = convert({file});
      EXPECT_EQ(plain.status, 0);
      EXPECT_EQ(plain.out, upright);
      // -rotate turns the upright picture, not the stored one.
      RunResult turned = convert({"-rotate", "90", file});
      EXPECT_EQ(turned.out, flipped(upright, "-cw"));
      // Kept as stored, for this image and (until -newoptions) the next.
      EXPECT_EQ(convert({"-keeporientation", file}).out, stored.out);
      EXPECT_EQ(convert({"-keep", "-newoptions", file}).out, upright);
    }
  }
}

// A value outside 1 to 8 leaves the picture as stored, with a word under
// -verbose only.
TEST(Orientation, AValueOutOfRangeIsIgnored) {
  for (const ExifFormat& format : ExifFormats) {
    std::string file = exifFixture(format, 9);
    SCOPED_TRACE(file);
    RunResult stored = convert({exifFixture(format, 1)});
    RunResult quiet = convert({file});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.out, stored.out);
    EXPECT_EQ(quiet.err, "");
    RunResult loud = convert({"-verbose", file});
    EXPECT_EQ(loud.out, stored.out);
    EXPECT_NE(loud.err.find(file + ": orientation 9 is not one of 1 to 8 (ignored)\n"),
              std::string::npos)
        << loud.err;
  }
}

// The formats whose library turns the picture itself (libjxl, libheif; or
// libavif's transforms, applied by the loader) keep it as stored too when
// asked, and are never turned twice.
TEST(Orientation, TurnedByTheLibraryOrKeptAsStored) {
  struct LibraryCase {
    const char* file;
    const char* flip;  // from the stored picture to the upright one
  } cases[] = {
      {"formats/fixtures/avif-rotated.avif", "-transpose"},
      {"formats/fixtures/jxl-orient-6.jxl", "-cw"},
      {"formats/fixtures/heif-rotated.heic", "-ccw"},
  };
  for (const LibraryCase& c : cases) {
    std::string file = fixture(c.file);
    SCOPED_TRACE(file);
    RunResult kept = convert({"-keeporientation", file});
    ASSERT_EQ(kept.status, 0) << kept.err;
    RunResult upright = convert({file});
    ASSERT_EQ(upright.status, 0) << upright.err;
    EXPECT_NE(kept.out, upright.out);
    EXPECT_EQ(upright.out, flipped(kept.out, c.flip));
  }
}

TEST(Orientation, IdentifyNamesIt) {
  RunResult r =
      run({testing_support::zebPath(), "-identify", fixture("formats/fixtures/orient-6.jpg"),
           fixture("formats/fixtures/orient-1.jpg"), fixture("formats/fixtures/png-orient-6.png"),
           fixture("formats/fixtures/webp-orient-8.webp"),
           fixture("formats/fixtures/png-orient-9.png")});
  EXPECT_EQ(r.status, 0);
  for (const char* line : {
           "orient-6.jpg is a 6x4 JPEG image, color space YCbCr, 3 comps., Huffman coding, "
           "orientation 6 (rotate 90 clockwise)\n",
           "orient-1.jpg is a 6x4 JPEG image, color space YCbCr, 3 comps., Huffman coding\n",
           "png-orient-6.png is a 6x4 8-bit palette PNG image, orientation 6 (rotate 90 "
           "clockwise)\n",
           "webp-orient-8.webp is a 6x4 lossless WebP image, orientation 8 (rotate 90 "
           "counterclockwise)\n",
           "png-orient-9.png is a 6x4 8-bit palette PNG image\n",
       })
    EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

}  // namespace
