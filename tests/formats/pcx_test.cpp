// The PC Paintbrush loader: bitmaps as written and the 4-, 8- and 24-bit
// files people have, against pcxtoppm; the run-length data and the header
// checks.
#include <gtest/gtest.h>

#include <string>

#include "peers.h"

namespace {

using formats_test::bytes;
using formats_test::le16;
using formats_test::PeerCase;
using formats_test::pixels;

const PeerCase Fixtures[] = {
    {"bitmap.pcx", " is a 13x5 PC Paintbrush image\n", IBITMAP, {"pcxtoppm"}},
    {"planes16.pcx", " is a 24x16 PC Paintbrush image\n", IRGB, {"pcxtoppm"}},
    {"colors256.pcx", " is a 24x16 PC Paintbrush image\n", IRGB, {"pcxtoppm"}},
    {"color24.pcx", " is a 7x3 PC Paintbrush image\n", ITRUE, {"pcxtoppm"}},
    {"magick8.pcx", " is a 24x16 PC Paintbrush image\n", IRGB, {"pcxtoppm"}},
    {"magick24.pcx", " is a 7x3 PC Paintbrush image\n", ITRUE, {"pcxtoppm"}},
};

class PcxFixtureTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PcxFixtureTest, MatchesPcxtoppm) { formats_test::expectSameAsPeer(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, PcxFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

struct PcxLayout {
  int version = 5, bits = 1, width = 16, height = 1, planes = 1, bytesPerLine = 2;
  int xMin = 0, yMin = 0;
  std::string palette16 = std::string(48, '\0');
};

std::string pcxHeader(const PcxLayout& p) {
  std::string h = bytes({0x0A, p.version, 1, p.bits}) + le16(static_cast<unsigned>(p.xMin)) +
                  le16(static_cast<unsigned>(p.yMin)) +
                  le16(static_cast<unsigned>(p.xMin + p.width - 1) & 0xFFFF) +
                  le16(static_cast<unsigned>(p.yMin + p.height - 1) & 0xFFFF) + le16(72) + le16(72);
  h += p.palette16;
  h += bytes({0, p.planes}) + le16(static_cast<unsigned>(p.bytesPerLine)) + le16(1);
  h.resize(128, '\0');
  return h;
}

class PcxTest : public formats_test::BuiltFileTest {
 protected:
  PcxTest() { fileName = "image.pcx"; }
};

// A set bit is white in the file; runs of 0xC0 and above repeat the next
// byte; a count of 0 yields nothing.
TEST_F(PcxTest, RunsOfABitmap) {
  PcxLayout p;
  p.width = 24;
  p.bytesPerLine = 3;
  p.height = 2;
  formats_test::Loaded loaded =
      loadBytes(pcxHeader(p) + bytes({0xC3, 0xFF, 0xC0, 0x12, 0x0F, 0xC2, 0xF0, 0x3C}));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(pixels(*loaded.image), bytes({0, 0, 0, 0xF0, 0x0F, 0x0F}));
}

// Bytes per line wider than the row: the bytes beyond it are dropped.
TEST_F(PcxTest, LinesWiderThanTheRow) {
  struct Case {
    int width;
    size_t stored;
  };
  for (Case c : {Case{633, 80}, Case{600, 75}}) {
    SCOPED_TRACE(c.width);
    PcxLayout p;
    p.width = c.width;
    p.height = 2;
    p.bytesPerLine = 80;
    std::string data = pcxHeader(p);
    for (int row = 0; row < 2; row++)
      for (int i = 0; i < 80; i++) data += static_cast<char>(i < 60 ? 0x3F - row : 0x00);
    formats_test::Loaded loaded = loadBytes(data);
    ASSERT_TRUE(loaded.image);
    const Image& image = *loaded.image;
    size_t rowBytes = bitmapRowBytes(image.width);
    EXPECT_EQ(rowBytes, c.stored);
    EXPECT_EQ(image.data[0], 0xC0);
    EXPECT_EQ(image.data[rowBytes], 0xC1);  // the second line starts the second row
    EXPECT_EQ(image.data[70], 0xFF);
  }
}

// The 16 colours of the header: each pixel gathers one bit from each
// plane, plane 0 the lowest.
TEST_F(PcxTest, FourPlanesOfOneBit) {
  PcxLayout p;
  p.width = 8;
  p.bytesPerLine = 1;
  p.planes = 4;
  p.palette16.clear();
  for (int i = 0; i < 16; i++) p.palette16 += bytes({i * 16, 255 - i, i});
  formats_test::Loaded loaded = loadBytes(pcxHeader(p) + bytes({0x80, 0x40, 0x20, 0x11}));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixels(*loaded.image), bytes({1, 2, 4, 8, 0, 0, 0, 8}));
  EXPECT_EQ(loaded.image->rgb.used, 16u);
  EXPECT_EQ(loaded.image->rgb.red[8], 128 << 8);
}

// The 256 colours follow a 0x0C byte behind the data; the options stored
// after them still apply.
TEST_F(PcxTest, PaletteBehindTheDataAndOptionsAfterIt) {
  PcxLayout p;
  p.bits = 8;
  p.width = 3;
  p.bytesPerLine = 4;
  std::string palette;
  for (int i = 0; i < 256; i++) palette += bytes({i, 0, 255 - i});
  std::string data = pcxHeader(p) + bytes({7, 0xC2, 200, 0}) + bytes({0x0C}) + palette +
                     testing_support::trailingOptions("-zoom 300");
  std::string name = dir.write(fileName, data);
  ImageOptions options;
  options.name = name.data();
  formats_test::Loaded loaded = formats_test::loadWith(&options);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(pixels(*loaded.image), bytes({7, 200, 200}));
  EXPECT_EQ(loaded.image->rgb.red[200], 200 << 8);
  EXPECT_EQ(loaded.image->rgb.blue[200], 55 << 8);
  EXPECT_EQ(options.xzoom, 300u);
}

TEST_F(PcxTest, MissingPaletteGivesGrays) {
  PcxLayout p;
  p.bits = 8;
  p.width = 2;
  formats_test::Loaded loaded = loadBytes(pcxHeader(p) + bytes({9, 99}));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "pcxLoad: " + path() +
                            " - No 256 colour palette behind the data; showing gray levels\n");
  EXPECT_EQ(loaded.image->rgb.green[99], 99 << 8);
}

// Any file of 128 bytes or more that starts with 0x0A is identified.
TEST_F(PcxTest, IdentifiedByItsFirstByte) {
  std::string data = bytes({0x0A}) + std::string(127, '\xEE');
  formats_test::Identified id = identifyBytes(data);
  EXPECT_EQ(id.out, path() + " is a 1x1 PC Paintbrush image\n");
  EXPECT_EQ(identifyBytes(data.substr(0, 127)).found, 0);
}

// Headers that loading refuses: some without a word (not PCX for loading),
// some with a message. None loops or divides by zero.
TEST_F(PcxTest, HeaderChecks) {
  struct Case {
    const char* what;
    PcxLayout layout;
    std::string err;  // after "pcxLoad: path - "; empty when refused silently
  };
  auto layout = [](auto change) {
    PcxLayout p;
    change(p);
    return p;
  };
  const Case cases[] = {
      {"version 6", layout([](PcxLayout& p) { p.version = 6; }), ""},
      {"negative width", layout([](PcxLayout& p) {
         p.xMin = 10;
         p.width = -5;
       }),
       ""},
      {"bytes per line too few", layout([](PcxLayout& p) { p.bytesPerLine = 1; }), ""},
      {"bytes per line 0", layout([](PcxLayout& p) { p.bytesPerLine = 0; }), ""},
      {"width 0", layout([](PcxLayout& p) {
         p.xMin = 1;
         p.width = 0;
         p.bytesPerLine = 0;
       }),
       "Bad image size 0x1\n"},
      {"height 0", layout([](PcxLayout& p) {
         p.yMin = 1;
         p.height = 0;
       }),
       "Bad image size 16x0\n"},
      {"two planes of 8 bits", layout([](PcxLayout& p) {
         p.planes = 2;
         p.bits = 8;
         p.bytesPerLine = 16;
       }),
       "Unable to handle Color PCX image\n"},
      {"8 bits, lines too short", layout([](PcxLayout& p) {
         p.bits = 8;
         p.bytesPerLine = 8;
       }),
       "Bad bytes per line 8 for a width of 16\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded loaded = loadBytes(pcxHeader(c.layout) + std::string(64, '\x01'));
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, c.err.empty() ? "" : "pcxLoad: " + path() + " - " + c.err);
    // A refusal with a message is the only message.
    EXPECT_EQ(loaded.out, c.err.empty() ? path() + ": unknown or unsupported image type\n" : "");
  }
}

// Data that ends inside a run or between packets before the last row: the
// rows decoded so far and a message (a cut file is not reported as whole).
TEST_F(PcxTest, ShortData) {
  PcxLayout p;
  p.height = 3;
  for (const std::string& tail : {bytes({0x00, 0x00, 0xC2}), bytes({0x00, 0x00})}) {
    formats_test::Loaded loaded = loadBytes(pcxHeader(p) + tail);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.err, "pcxLoad: " + path() + " - Short read of PCX file\n");
    EXPECT_EQ(pixels(*loaded.image), bytes({0xFF, 0xFF, 0, 0, 0, 0}));
  }
  // An 8-bit image cut short has no palette to look for: one message, and
  // gray levels.
  PcxLayout eight;
  eight.bits = 8;
  eight.width = 2;
  eight.height = 2;
  formats_test::Loaded loaded = loadBytes(pcxHeader(eight) + bytes({5, 6, 7}));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "pcxLoad: " + path() + " - Short read of PCX file\n");
  EXPECT_EQ(loaded.image->rgb.red[6], 6 << 8);
}

}  // namespace
