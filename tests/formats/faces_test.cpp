// The Faces Project loader: the fixture against fstopgm, the header, the
// title, the digits and the limits on what a header may hold.
#include <gtest/gtest.h>

#include <string>

#include "peers.h"
#include "support/images.h"

namespace {

using formats_test::bytes;
using formats_test::pixels;

// The first row of the data is the bottom row of the picture; fstopgm reads
// the rows the same way, so the two agree pixel for pixel.
TEST(FacesFixture, MatchesFstopgm) {
  formats_test::PeerCase c{
      "gray.fs", " is a  9x4 8-bit grayscale Faces Project image\n", IRGB, {"fstopgm"}};
  formats_test::expectSameAsPeer(c);
  formats_test::Loaded loaded = formats_test::load(formats_test::fixturePath(c.file));
  ASSERT_TRUE(loaded.image);
  EXPECT_STREQ(loaded.image->title, "Ada Byron");
  EXPECT_EQ(loaded.image->rgb.used, 256u);
  EXPECT_EQ(loaded.image->rgb.red[255], 65280);
}

class FacesTest : public formats_test::BuiltFileTest {};

// Digits split across lines and separated by blanks; the first row read is
// the bottom one.
TEST_F(FacesTest, DigitsAnywhere) {
  formats_test::Loaded loaded = loadBytes("PicData: 3 2 8\n\n00 1\n0 2\t0ff\nfe0\n1");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(pixels(*loaded.image), bytes({0xFF, 0xFE, 0x01, 0x00, 0x10, 0x20}));
  EXPECT_STREQ(loaded.image->title, path().c_str());
}

TEST_F(FacesTest, Titles) {
  struct Case {
    std::string header;
    std::string title;  // empty: the image name
  };
  const Case cases[] = {
      {"FirstName: Ada\nLastName: Byron\n", "Ada Byron"},
      {"LastName: Byron\n", "Byron"},
      {"FirstName: Ada\n", "Ada"},
      {"FirstName: \nLastName: \n", ""},
      {"FirstName:\nLastName:\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    formats_test::Loaded loaded = loadBytes(c.header + "PicData: 1 1 8\n\n7f\n");
    ASSERT_TRUE(loaded.image);
    EXPECT_STREQ(loaded.image->title, c.title.empty() ? path().c_str() : c.title.c_str());
  }
}

// A name line cut off by the end of the data is read no further than it goes.
TEST_F(FacesTest, NameLineAtTheEnd) {
  formats_test::Identified id = identifyBytes("PicData: 1 1 8\nFirstName:");
  EXPECT_EQ(id.out, path() + " is a  1x1 8-bit grayscale Faces Project image\n");
}

// Pixels of a shallow image that the map has no entry for are taken as its
// top entry; deeper images take four digits a pixel.
TEST_F(FacesTest, Depths) {
  formats_test::Loaded two = loadBytes("PicData: 3 1 2\n\n01 03 ff\n");
  ASSERT_TRUE(two.image);
  EXPECT_EQ(two.image->rgb.size, 4u);
  EXPECT_EQ(two.image->rgb.red[3], 49152);
  EXPECT_EQ(pixels(*two.image), bytes({1, 3, 3}));

  formats_test::Loaded twelve = loadBytes("PicData: 2 1 12\n\n0fff 1234\n");
  ASSERT_TRUE(twelve.image);
  EXPECT_EQ(twelve.image->pixlen, 2u);
  EXPECT_EQ(pixels(*twelve.image), bytes({0x0F, 0xFF, 0x0F, 0xFF}));
}

TEST_F(FacesTest, HeaderErrors) {
  struct Case {
    std::string data;
    std::string err;  // after "facesLoad: path - "; empty: not Faces, silently
    bool identified;
  };
  const Case cases[] = {
      {"PicData: 48 48 0\n\n", "", false},
      {"FirstName: Ada\n\n00", "", false},
      {"Image: 48 48\nPicData: 1 1 8\n\n00", "Bad image\n", false},
      {"PicData: 48 x 8\n\n00", "Bad image\n", false},
      {"PicData: -3 2 8\n\n00", "Bad image size -3x2\n", true},
      {"PicData: 2 2 40\n\n00", "Unsupported depth 40 (1 to 16 bits are read)\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    formats_test::Identified id = identifyBytes(c.data);
    EXPECT_EQ(id.found != 0, c.identified);
    formats_test::Loaded loaded = loadBytes(c.data);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, c.err.empty() ? "" : "facesLoad: " + path() + " - " + c.err);
  }
}

// Without the empty line the header ends at the end of the data; the
// pixels are then missing at once.
TEST_F(FacesTest, HeaderWithoutItsEnd) {
  formats_test::Loaded loaded = loadBytes("PicData: 2 2 8\n");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "facesLoad: " + path() + " - Bad image data (returning partial image)\n");
}

// A text that never brings its empty line (an endless standard input) is
// read no further than a thousand lines or 64 KiB; when it looked like a Faces header
// that is said.
TEST_F(FacesTest, EndlessHeaderStops) {
  std::string faces = "PicData: 2 2 8\n";
  for (int i = 0; i < 3000; i++) faces += "Date: today\n";
  formats_test::Loaded loaded = loadBytes(faces);
  EXPECT_FALSE(loaded.image);
  const std::string endless = " - Header does not end within 1000 lines or 65536 bytes\n";
  EXPECT_EQ(loaded.err, "facesLoad: " + path() + endless);

  // Long lines reach the limit of bytes first.
  std::string wide = "PicData: 2 2 8\n";
  for (int i = 0; i < 20; i++) wide += std::string(5000, 'x') + "\n";
  formats_test::Loaded wideLoaded = loadBytes(wide);
  EXPECT_FALSE(wideLoaded.image);
  EXPECT_EQ(wideLoaded.err, "facesLoad: " + path() + endless);

  std::string text;
  for (int i = 0; i < 3000; i++) text += "some text\n";
  formats_test::Loaded other = loadBytes(text);
  EXPECT_FALSE(other.image);
  EXPECT_EQ(other.err, "");
}

}  // namespace
