// The X Bitmap loader: the fixtures against xbmtopbm, and files written here
// for both generations, the number forms and damaged data.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using formats_test::bytes;
using formats_test::colors;
using formats_test::decodeWith;
using formats_test::fixturePath;
using formats_test::identify;
using formats_test::load;
using formats_test::pixels;
using testing_support::TempDir;

class XBitmapTest : public formats_test::LoaderTest {
 protected:
  XBitmapTest() : LoaderTest("image.xbm", "xbitmapLoad") {}
  formats_test::Loaded loadText(const std::string& text, int verbose = 0) {
    return load(writeFile(text), verbose);
  }
  std::string shortRead() const {
    return "xbitmapLoad: " + path() + " - short read on X bitmap file\n";
  }
};

struct Golden {
  const char* file;
  const char* description;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

const Golden GoldenTable[] = {
    {"xbm-x11.xbm", " is a 17x5 X11 bitmap file titled 'bitmap17'\n"},
    {"xbm-x10.xbm", " is a 17x5 X10 bitmap file titled 'bitmap17'\n"},
};

using XBitmapGoldenTest = formats_test::FixtureTest<Golden>;

TEST_P(XBitmapGoldenTest, MatchesXbmtopbm) {
  const Golden& g = GetParam();
  std::string path = fixturePath(g.file);
  formats_test::Loaded quiet = formats_test::identifyThenLoadQuietly(path, g.description);
  ASSERT_TRUE(quiet.image);
  EXPECT_EQ(quiet.image->type, IBITMAP);
  EXPECT_STREQ(quiet.image->title, "bitmap17");
  formats_test::expectDecodesAs(*quiet.image, {"xbmtopbm", path});
  EXPECT_EQ(load(path, 1).out, path + g.description);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, XBitmapGoldenTest, ::testing::ValuesIn(GoldenTable),
                         formats_test::FixtureTestName());

TEST_F(XBitmapTest, StandardX11File) {
  formats_test::Loaded l = loadText(
      "#define foo_width 16\n#define foo_height 2\n"
      "static unsigned char foo_bits[] = {\n   0x01, 0x80, 0xff, 0x00};\n",
      1);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.out, path() + " is a 16x2 X11 bitmap file titled 'foo'\n");
  EXPECT_STREQ(l.image->title, "foo");
  // Leftmost pixel in the least significant bit, a set bit black.
  EXPECT_EQ(pixels(*l.image), bytes({0x80, 0x01, 0xFF, 0x00}));
}

TEST_F(XBitmapTest, X10Values) {
  // Width 24: two numbers a row, the second's low byte dropped.
  formats_test::Loaded w = loadText(
      "#define w_width 24\n#define w_height 1\nstatic short w_bits[] = {\n"
      "0x0001, 0x00ff};\n");
  ASSERT_TRUE(w.image);
  EXPECT_EQ(pixels(*w.image), bytes({0x80, 0x00, 0xFF}));
  // Width 16: high byte first, so 0x0001 makes the leftmost pixel black.
  formats_test::Loaded n =
      loadText("#define n_width 16\n#define n_height 1\nstatic short n_bits[] = { 0x0001 };\n");
  ASSERT_TRUE(n.image);
  EXPECT_EQ(pixels(*n.image), bytes({0x80, 0x00}));
}

// Hex of either case, with or without 0x, and numbers of one digit (read as
// the number they are, as C and Xlib read them, so 0x1 is the leftmost
// pixel; xbmtopbm refuses them);
// spare bits beyond the width are cleared. Data may start on the line of
// the declaration.
TEST_F(XBitmapTest, NumberForms) {
  std::string path = dir.write(
      "forms.xbm",
      "#define x_width 4\n#define x_height 4\nstatic char x_bits[] = { 0xFf, ff,0x1,\n0x2};\n");
  formats_test::Loaded l = load(path);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(pixels(*l.image), bytes({0xF0, 0xF0, 0x80, 0x40}));
}

TEST_F(XBitmapTest, NameAndTitle) {
  // An array not named something_bits[] leaves the image name as the title.
  formats_test::Loaded l =
      loadText("#define a_width 8\n#define a_height 1\nstatic char picture[] = { 0x01 };\n", 1);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.out, path() + " is a 8x1 X11 bitmap file titled '" + path() + "'\n");
  EXPECT_STREQ(l.image->title, path().c_str());
}

TEST_F(XBitmapTest, ShortOrForeignDataGivesAPartialImage) {
  struct Case {
    const char* what;
    std::string text;
    std::string pixels;
  };
  const Case cases[] = {
      {"an upper-case X", "static char a_bits[] = { 0x01, 0X1F };\n", bytes({0x80, 0})},
      {"no data at all", "", bytes({0, 0})},
      {"cut short", "static char a_bits[] = {\n 0xff", bytes({0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded l = loadText("#define a_width 8\n#define a_height 2\n" + c.text);
    ASSERT_TRUE(l.image);
    EXPECT_EQ(l.err, shortRead());
    EXPECT_EQ(pixels(*l.image), c.pixels);
  }
}

TEST_F(XBitmapTest, HeadersThatAreNoBitmap) {
  const std::string cases[] = {
      "#define a_width 8\nstatic char a_bits[] = { 0x01 };\n",  // no height
      std::string(300, ' ') + "\n#define a_width 8\n#define a_height 1\n",
      "\n\n\n\n\n\n\n\n#define a_width 8\n#define a_height 1\n",  // beyond eight lines
  };
  for (const std::string& text : cases) {
    formats_test::Loaded l = loadText(text);
    EXPECT_FALSE(l.image);
    EXPECT_EQ(l.err, "");
  }
}

// A negative size is no picture that can be made.
TEST_F(XBitmapTest, NegativeSizeIsRefused) {
  formats_test::Loaded l = loadText("#define a_width -8\n#define a_height 1\n");
  EXPECT_FALSE(l.image);
  EXPECT_EQ(l.err, "xbitmapLoad: " + path() + " - Bad image size -8x1\n");
}

}  // namespace
