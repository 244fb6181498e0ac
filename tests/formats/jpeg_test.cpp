// The JPEG loader against djpeg on the same files, and its handling of
// damaged and cut files and of what follows the image data.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "formats/imagetypes.h"
#include "input/zio.h"
#include "loading.h"
#include "process/orient.h"
#include "support/support.h"

namespace {

using formats_test::colors;
using formats_test::decodeWith;
using formats_test::fixturePath;
using formats_test::identify;
using formats_test::ImageBytesLimit;
using formats_test::load;
using formats_test::pixels;
using testing_support::Capture;
using testing_support::readFile;
using testing_support::TempDir;

// One fixture and what the loader should make of it. `type` is the image type expected after
// loading: ITRUE for the colour files, IRGB for the gray one.
struct Golden {
  const char* file;
  const char* description;  // after the name
  unsigned type;
};

const Golden GoldenTable[] = {
    {"color.jpg", " is a 32x40 JPEG image, color space YCbCr, 3 comps., Huffman coding\n", ITRUE},
    {"gray.jpg", " is a 32x40 JPEG image, color space Grayscale, 1 comps., Huffman coding\n", IRGB},
    {"progressive.jpg", " is a 32x40 JPEG image, color space YCbCr, 3 comps., Huffman coding\n",
     ITRUE},
    {"arith444.jpg", " is a 32x40 JPEG image, color space YCbCr, 3 comps., Arithmetic coding\n",
     ITRUE},
};

// gtest finds this by argument-dependent lookup and uses it to show the parameter; without it a
// failure would print the raw bytes of the struct.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

using JpegGoldenTest = formats_test::FixtureTest<Golden>;

TEST_P(JpegGoldenTest, MatchesDjpeg) {
  const Golden& g = GetParam();
  std::string path = fixturePath(g.file);

  formats_test::Loaded quiet = formats_test::identifyThenLoadQuietly(path, g.description);
  ASSERT_TRUE(quiet.image);
  const Image& image = *quiet.image;
  EXPECT_EQ(image.type, g.type);
  EXPECT_EQ(image.gamma, 0.0f);  // the default gamma of true colour applies
  EXPECT_STREQ(image.title, path.c_str());
  if (g.type == IRGB) {
    // Eight bits over a ramp of grays.
    EXPECT_EQ(image.depth, 8u);
    EXPECT_EQ(image.pixlen, 1u);
    ASSERT_EQ(image.rgb.used, 256u);
    for (unsigned i = 0; i < 256; i++) {
      EXPECT_EQ(image.rgb.red[i], i * 256);
      EXPECT_EQ(image.rgb.green[i], i * 256);
      EXPECT_EQ(image.rgb.blue[i], i * 256);
    }
  }

  formats_test::expectDecodesAs(image, {"djpeg", "-pnm", path});

  formats_test::Loaded loud = load(path, 1);
  ASSERT_TRUE(loud.image);
  EXPECT_EQ(loud.out, path + g.description);
}

// The name generator turns "color.jpg" into "color_jpg", since gtest does not accept a dot in a
// test name.
INSTANTIATE_TEST_SUITE_P(Fixtures, JpegGoldenTest, ::testing::ValuesIn(GoldenTable),
                         formats_test::FixtureTestName());

class JpegTest : public formats_test::LoaderTest {
 protected:
  JpegTest() : LoaderTest("image.jpg", "jpegLoad") {}
  // The start of a loader message about the test's own file. Unlike `problem`, it leaves the text
  // open, for messages that are searched for or compared piecewise.
  std::string prefix() const { return "jpegLoad: " + path() + " - "; }
};

// A file cut in the middle of its scan data gives the rows decoded before
// the end, the same as djpeg's; one cut in its header gives nothing.
TEST_F(JpegTest, CutFiles) {
  std::string full = readFile(fixturePath("color.jpg"));
  formats_test::Reference ref = decodeWith({"djpeg", "-pnm", fixturePath("color.jpg")});
  ASSERT_TRUE(ref.ok);
  size_t scan = full.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  formats_test::Loaded cut = loadBytes(full.substr(0, scan + (full.size() - scan) / 2));
  ASSERT_TRUE(cut.image);
  EXPECT_EQ(cut.err, prefix() + "Premature EOF in JPEG file\n");
  EXPECT_EQ(cut.image->gamma, 0.0f);
  const size_t rows = 8 * 32 * 3;
  EXPECT_TRUE(pixels(*cut.image).substr(0, rows) == ref.rgb.substr(0, rows));

  for (size_t length : {size_t{2}, size_t{100}, size_t{300}}) {
    SCOPED_TRACE(length);
    formats_test::Loaded header = loadBytes(full.substr(0, length));
    EXPECT_FALSE(header.image);
    EXPECT_EQ(header.err, prefix() + "Premature EOF in JPEG file\n");
    EXPECT_EQ(header.out, "");  // the library's words are the one message
  }
}

// Data the library rejects: its message after the loader's prefix, also
// while identifying, and no image.
TEST_F(JpegTest, DamagedFiles) {
  std::string full = readFile(fixturePath("color.jpg"));
  std::string badFrame = full;
  // FF C0 starts a baseline frame header: two marker bytes, two of length, one of sample
  // precision, then the height in two bytes. That puts the height at offsets 5 and 6.
  size_t sof = badFrame.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  badFrame[sof + 5] = 0;  // height 0
  badFrame[sof + 6] = 0;
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {std::string("\xFF\xD8", 2) + std::string(200, 'x') + std::string("\xFF\xD9", 2),
       "JPEG datastream contains no image"},
      {badFrame, "Empty JPEG image (DNL not supported)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    formats_test::Loaded loaded = loadBytes(c.bytes);
    EXPECT_FALSE(loaded.image);
    // Searched for, not compared whole, because the library may print a warning about skipped
    // bytes before the error.
    EXPECT_NE(loaded.err.find(prefix() + c.message + "\n"), std::string::npos) << loaded.err;
    // Reads the file that `loadBytes` has just written, so it has to follow the load.
    formats_test::Identified id = identify(path());
    EXPECT_EQ(id.found, 0);
    EXPECT_NE(id.err.find(prefix() + c.message + "\n"), std::string::npos) << id.err;
  }
}

// Of several corrupt-data warnings only the first is printed.
TEST_F(JpegTest, OnlyTheFirstWarning) {
  std::string full = readFile(fixturePath("color.jpg"));
  size_t sos = full.find("\xFF\xDA");
  ASSERT_NE(sos, std::string::npos);
  std::string bad = full;
  // Garbage before two markers: each is a warning.
  bad.insert(sos, "junk");
  // Searches the string that already holds the first insertion, so the position is right, and
  // takes the last end-of-image marker, the one that closes the picture.
  bad.insert(bad.rfind("\xFF\xD9"), "more");
  formats_test::Loaded loaded = loadBytes(bad);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, prefix() + "Corrupt JPEG data: 4 extraneous bytes before marker 0xda\n");
}

// None of these begins with the start-of-image bytes FF D8. Silence on the error output shows that
// they are passed over without a complaint from the loader.
TEST_F(JpegTest, NotJpeg) {
  for (std::string bytes : {std::string(""), std::string("\xFF"), std::string("\xFF\xD9\xFF\xD8"),
                            std::string("\xD8\xFF\xE0")}) {
    formats_test::Loaded loaded = loadBytes(bytes);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(identify(path()).err, "");
  }
}

TEST_F(JpegTest, TooLargeIsRefused) {
  // One byte below the 3840 that the decoded picture needs, so the refusal happens exactly at the
  // boundary. The limit is restored when `limit` goes out of scope.
  ImageBytesLimit limit(32 * 40 * 3 - 1);
  formats_test::Loaded loaded = load(fixturePath("color.jpg"));
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "jpegLoad: " + fixturePath("color.jpg") + " - Image too large (32x40)\n");
}

// Options stored after the end-of-image marker are found, because the input
// the library read ahead is given back to the stream.
TEST_F(JpegTest, TrailingOptionsAfterTheImage) {
  std::string block = testing_support::trailingOptions("-gamma 1.5 -gray");
  for (const char* file : {"color.jpg", "progressive.jpg"}) {
    SCOPED_TRACE(file);
    std::string image = dir.write("image.jpg", readFile(fixturePath(file)) + "\n" + block);
    // The record is kept here, and `loadImage` called directly, because the test has to look at
    // what the trailing options changed in it.
    ImageOptions options;
    options.name = image.data();
    Capture capture;
    Image* loaded = loadImage(&options, 1);
    std::string out = capture.out();
    ASSERT_NE(loaded, nullptr);
    // `loadImage` returns a raw pointer that the caller owns; there is no `ImagePtr` here to
    // release it.
    freeImage(loaded);
    EXPECT_EQ(options.grayFlag, 1);
    EXPECT_FLOAT_EQ(options.gamma, 1.5f);
    EXPECT_NE(out.find("  Found trailing options '-gamma 1.5 -gray'\n"), std::string::npos);
  }
}

}  // namespace

// The JPEG loader's own entry point, which hands the image over as stored.
Image* jpegLoad(const char* fullName, ImageOptions* options, int verbose);

namespace {

// Each orientation an EXIF block records, as exiftool writes it into one
// JPEG: the loader names it in the description and the image comes back
// upright, djpeg's picture of the file turned by pamflip as the orientation
// says; the loader itself hands it over with the stored picture.
struct OrientationCase {
  unsigned orientation;
  const char* flip;  // pamflip's transformation
  const char* named;
};

const OrientationCase OrientationCases[] = {
    {1, "-null", ""},
    {2, "-lr", ", orientation 2 (mirror)"},
    {3, "-r180", ", orientation 3 (rotate 180)"},
    {4, "-tb", ", orientation 4 (flip)"},
    {5, "-transpose", ", orientation 5 (transpose)"},
    {6, "-cw", ", orientation 6 (rotate 90 clockwise)"},
    {7, "-xform=transpose,leftright,topbottom", ", orientation 7 (transverse)"},
    {8, "-ccw", ", orientation 8 (rotate 90 counterclockwise)"},
};

TEST(JpegOrientation, EveryExifOrientationIsHandedOverAndTurnsAsPamflip) {
  for (const OrientationCase& c : OrientationCases) {
    std::string file = "orient-" + std::to_string(c.orientation) + ".jpg";
    SCOPED_TRACE(file);
    std::string path = fixturePath(file);
    formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(
        path, std::string(" is a 6x4 JPEG image, color space YCbCr, 3 comps., Huffman coding") +
                  c.named + "\n");
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->orientation, 1u);  // turned: never again
    const Image* upright = loaded.image.get();
    ImageOptions options;
    options.name = const_cast<char*>(path.c_str());
    ImagePtr stored(jpegLoad(path.c_str(), &options, 0));
    zreset(nullptr);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->orientation, c.orientation);

    TempDir dir;
    testing_support::RunResult decoded = testing_support::run({"/usr/bin/djpeg", "-pnm", path});
    ASSERT_EQ(decoded.status, 0);
    formats_test::expectDecodesAs(*upright,
                                  {"pamflip", c.flip, dir.write("stored.ppm", decoded.out)});
  }
}

}  // namespace

namespace {

// A CMYK JPEG as ImageMagick writes it (YCCK, Adobe marker, inks inverted) is
// read, named as YCCK, and made RGB as ImageMagick makes it, within a level.
TEST(JpegCmyk, YcckReadAsImageMagickConvertsIt) {
  std::string path = fixturePath("ycck.jpg");
  formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(
      path, " is a 8x6 JPEG image, color space YCCK, 4 comps., Huffman coding\n");
  ASSERT_TRUE(loaded.image);
  ASSERT_EQ(loaded.image->type, ITRUE);
  testing_support::RunResult magick =
      testing_support::run({"/usr/bin/convert", path, "-colorspace", "sRGB", "ppm:-"});
  if (magick.status != 0) GTEST_SKIP() << "ImageMagick's convert is not installed";
  TempDir dir;
  formats_test::Reference ref = decodeWith({"pnmtopnm", dir.write("magick.ppm", magick.out)});
  ASSERT_TRUE(ref.ok) << ref.err;
  ASSERT_EQ(ref.width, 8u);
  ASSERT_EQ(ref.height, 6u);
  ASSERT_EQ(ref.rgb.size(), size_t{8 * 6 * 3});
  for (size_t i = 0; i < ref.rgb.size(); i++)
    EXPECT_NEAR(loaded.image->data[i], static_cast<unsigned char>(ref.rgb[i]), 1) << i;
}

}  // namespace

namespace {

// Asked for a picture no larger than it shows fitted into a window, the
// loader decodes at the largest of libjpeg's reductions that still covers
// the fitted picture (the window's box taken upright, as the picture will
// be shown), says which, and gives djpeg's picture at that scale; a picture
// less than twice the fitted size is decoded whole.
TEST(JpegScale, SmallestScaleThatCoversTheWindow) {
  struct Case {
    const char* file;
    unsigned boxW, boxH;
    unsigned scale, width, height;
  } cases[] = {
      {"color.jpg", 16, 20, 2, 16, 20},  // exactly half
      {"color.jpg", 4, 5, 8, 4, 5},      // an eighth
      {"color.jpg", 8, 8, 4, 8, 10},     // fitted 6 x 8: an eighth would not cover it
      {"color.jpg", 20, 30, 1, 32, 40},  // fitted 20 x 25: less than twice
      {"color.jpg", 0, 0, 1, 32, 40},    // nothing asked
      {"gray.jpg", 16, 20, 2, 16, 20},  {"progressive.jpg", 4, 5, 8, 4, 5},
      {"orient-6.jpg", 2, 3, 2, 2, 3},  // stored 6 x 4, shown 4 x 6
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.file << " in " << c.boxW << "x" << c.boxH);
    std::string path = fixturePath(c.file);
    ImageOptions options;
    options.name = const_cast<char*>(path.c_str());
    options.fitWidth = c.boxW;
    options.fitHeight = c.boxH;
    formats_test::Loaded loaded = formats_test::loadWith(&options);
    ASSERT_TRUE(loaded.image) << loaded.err;
    EXPECT_EQ(options.decodedScale, c.scale);
    EXPECT_EQ(loaded.image->width, c.width);
    EXPECT_EQ(loaded.image->height, c.height);
    if (loaded.image->orientation <= 1 && std::string(c.file) != "orient-6.jpg")
      formats_test::expectDecodesAs(
          *loaded.image, {"djpeg", "-scale", "1/" + std::to_string(c.scale), "-pnm", path});
  }
}

}  // namespace
