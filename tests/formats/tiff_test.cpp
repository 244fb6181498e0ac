// The TIFF loader: every compression, sample layout and kind of picture the
// fixtures hold against tifftopnm (which applies the orientation reading row
// by row); alpha, YCbCr, cut files and the budget.
#include <gtest/gtest.h>

#include <string>

#include "alpha_peers.h"
#include "peers.h"

namespace {

using formats_test::fixturePath;
using formats_test::PeerCase;
using testing_support::readFile;

const std::vector<std::string> Tifftopnm = {"tifftopnm", "-quiet", "-byrow"};

const PeerCase Fixtures[] = {
    {"tiff-rgb.tif", " is a 13x9 8-bit RGB TIFF image, uncompressed\n", ITRUE, Tifftopnm},
    {"tiff-rgb-lzw-predictor.tif", " is a 13x9 8-bit RGB TIFF image, LZW compressed\n", ITRUE,
     Tifftopnm},
    {"tiff-rgb-deflate-be.tif", " is a 13x9 8-bit RGB TIFF image, deflate compressed\n", ITRUE,
     Tifftopnm},
    // tifftopnm reads tiles only as a whole picture.
    {"tiff-rgb-tiled.tif",
     " is a 13x9 8-bit RGB TIFF image, deflate compressed\n",
     ITRUE,
     {"tifftopnm", "-quiet"}},
    {"tiff-rgb-planes.tif", " is a 13x9 8-bit RGB TIFF image, uncompressed\n", ITRUE, Tifftopnm},
    {"tiff-rgb-jpeg.tif", " is a 13x9 8-bit RGB TIFF image, JPEG compressed\n", ITRUE, Tifftopnm},
    {"tiff-rgb16.tif", " is a 13x9 16-bit RGB TIFF image, deflate compressed\n", ITRUE, Tifftopnm},
    {"tiff-gray-packbits.tif", " is a 13x9 8-bit gray TIFF image, PackBits compressed\n", IRGB,
     Tifftopnm},
    {"tiff-gray16.tif", " is a 13x9 16-bit gray TIFF image, LZW compressed\n", IRGB, Tifftopnm},
    {"tiff-gray4.tif", " is a 13x9 4-bit gray TIFF image, uncompressed\n", IRGB, Tifftopnm},
    {"tiff-bitmap-g3.tif", " is a 13x9 1-bit gray TIFF image, CCITT G3 compressed\n", IBITMAP,
     Tifftopnm},
    {"tiff-bitmap-g4.tif", " is a 13x9 1-bit gray TIFF image, CCITT G4 compressed\n", IBITMAP,
     Tifftopnm},
    {"tiff-palette.tif", " is a 13x9 8-bit palette TIFF image, uncompressed\n", IRGB, Tifftopnm},
    // The first page; the second is gray.
    {"tiff-pages.tif", " is a 13x9 8-bit RGB TIFF image, uncompressed, 2 pages\n", ITRUE,
     Tifftopnm},
    // Orientation 3 (bottom right), 5 (left top, transposed), 6 (right top).
    {"tiff-oriented3.tif",
     " is a 13x9 1-bit gray TIFF image, CCITT G4 compressed, orientation 3 (rotate 180)\n", IBITMAP,
     Tifftopnm, "  Turning image upright (rotate 180)...done\n"},
    {"tiff-oriented5.tif",
     " is a 13x9 8-bit gray TIFF image, PackBits compressed, orientation 5 (transpose)\n", IRGB,
     Tifftopnm, "  Turning image upright (transpose)...done\n"},
    {"tiff-oriented6.tif",
     " is a 13x9 8-bit RGB TIFF image, LZW compressed, orientation 6 (rotate 90 clockwise)\n",
     ITRUE, Tifftopnm, "  Turning image upright (rotate 90 clockwise)...done\n"},
};

class TiffFixtureTest : public formats_test::FixtureTest<PeerCase> {};

TEST_P(TiffFixtureTest, MatchesTifftopnm) { formats_test::expectSameAsPeer(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, TiffFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

// tifftopnm does not read YCbCr, and turns CMYK into other colours than
// libtiff does: libtiff's own converter makes the RGB reference.
TEST(TiffConvertedTest, MatchesTiff2rgba) {
  struct Case {
    const char* file;
    const char* description;
  };
  for (const Case& c :
       {Case{"tiff-ycbcr-jpeg.tif", " is a 13x9 8-bit YCbCr TIFF image, JPEG compressed\n"},
        Case{"tiff-cmyk.tif", " is a 13x9 8-bit CMYK TIFF image, LZW compressed\n"}}) {
    SCOPED_TRACE(c.file);
    std::string path = fixturePath(c.file);
    formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(path, c.description);
    ASSERT_TRUE(loaded.image);
    testing_support::TempDir dir;
    std::string rgb = dir.file("rgb.tif");
    testing_support::RunResult r =
        testing_support::run({"/usr/bin/tiff2rgba", "-c", "none", path, rgb});
    ASSERT_EQ(r.status, 0) << r.err;
    formats_test::expectDecodesAs(*loaded.image, {"tifftopnm", "-quiet", rgb});
  }
}

// The picture with alpha, x < 4 opaque, x > 10 clear, between (40x + 3y)
// mod 256: unassociated samples are the colour, associated ones the
// colour already multiplied by alpha. Over white, each is the icon made
// from the same picture (winicontopam), or that colour plus the white left
// showing.
TEST(TiffAlphaTest, AssociatedAndUnassociated) {
  std::string unassociated = fixturePath("tiff-rgba-unassociated.tif");
  formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(
      unassociated, " is a 13x9 8-bit RGBA TIFF image, uncompressed\n");
  ASSERT_TRUE(loaded.image);
  formats_test::expectOverWhite(*loaded.image, {"winicontopam", fixturePath("ico-alpha32.ico")});

  formats_test::Loaded associated = formats_test::load(fixturePath("tiff-rgba-associated.tif"));
  ASSERT_TRUE(associated.image);
  std::string rgb = formats_test::colors(*associated.image);
  for (unsigned y = 0; y < 9; y++) {
    for (unsigned x = 0; x < 13; x++) {
      unsigned a = x < 4 ? 255 : x > 10 ? 0 : (x * 40 + y * 3) % 256;
      unsigned c[3] = {x * 20 % 256, y * 28 % 256, ((x + y) * 9 + 40) % 256};
      for (unsigned k = 0; k < 3; k++) {
        unsigned expected = std::min(255u, c[k] + (255 * (255 - a) + 127) / 255);
        EXPECT_EQ(static_cast<unsigned char>(rgb[(y * 13 + x) * 3 + k]), expected)
            << x << "," << y << " " << k;
      }
    }
  }
}

class TiffTest : public formats_test::BuiltFileTest {
 protected:
  TiffTest() { fileName = "image.tif"; }
};

// A file cut before its directory (the tools write it behind the data) is
// refused in libtiff's words; one cut in its 8-byte header is no TIFF.
TEST_F(TiffTest, CutFiles) {
  std::string whole = readFile(fixturePath("tiff-rgb.tif"));
  formats_test::Loaded header = loadBytes(whole.substr(0, 6));
  EXPECT_FALSE(header.image);
  EXPECT_EQ(header.err, "");
  formats_test::Loaded cut = loadBytes(whole.substr(0, 300));
  EXPECT_FALSE(cut.image);
  EXPECT_EQ(cut.err.rfind("tiffLoad: " + path() + " - ", 0), 0u) << cut.err;
}

}  // namespace
