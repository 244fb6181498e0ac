// The BMP loader: the files of ppmtobmp and ImageMagick against bmptopnm;
// run-length data, bit fields, top-down rows and alpha built by hand; cut
// and damaged files.
#include <gtest/gtest.h>

#include <string>

#include "alpha_peers.h"
#include "peers.h"

namespace {

using formats_test::bytes;
using formats_test::fixturePath;
using formats_test::le16;
using formats_test::le32;
using formats_test::PeerCase;

const std::vector<std::string> Bmptopnm = {"bmptopnm", "-quiet"};

const PeerCase Fixtures[] = {
    {"bmp-bitmap1.bmp", " is a 13x9 1-bit palette BMP image (version 3 header)\n", IBITMAP,
     Bmptopnm},
    {"bmp-palette4.bmp", " is a 13x9 4-bit palette BMP image (version 3 header)\n", IRGB, Bmptopnm},
    {"bmp-os2-palette4.bmp", " is a 13x9 4-bit palette BMP image (OS/2 1.x header)\n", IRGB,
     Bmptopnm},
    {"bmp-palette8.bmp", " is a 13x9 8-bit palette BMP image (version 3 header)\n", IRGB, Bmptopnm},
    {"bmp-rgb24.bmp", " is a 13x9 24-bit RGB BMP image (version 3 header)\n", ITRUE, Bmptopnm},
    {"bmp-os2-rgb24.bmp", " is a 13x9 24-bit RGB BMP image (OS/2 1.x header)\n", ITRUE, Bmptopnm},
    {"bmp-rgb565.bmp", " is a 13x9 16-bit RGB BMP image (version 5 header), bit fields\n", ITRUE,
     Bmptopnm},
    {"bmp-v5-flipped.bmp", " is a 13x9 24-bit RGB BMP image (version 5 header)\n", ITRUE, Bmptopnm},
};

class BmpFixtureTest : public formats_test::FixtureTest<PeerCase> {};

TEST_P(BmpFixtureTest, MatchesBmptopnm) { formats_test::expectSameAsPeer(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, BmpFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

// bmptopnm refuses ImageMagick's run-length file (a run that reaches the
// row's end); it is the picture of the plain 8-bit file.
TEST(BmpRle8Test, SameAsThePlainFile) {
  formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(
      fixturePath("bmp-rle8.bmp"), " is a 13x9 8-bit palette BMP image (version 3 header), RLE8\n");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->type, IRGB);
  formats_test::expectDecodesAs(*loaded.image,
                                {"bmptopnm", "-quiet", fixturePath("bmp-palette8.bmp")});
}

// bmptopnm drops alpha: the same picture as an icon, through winicontopam.
TEST(BmpAlphaTest, MixedOverWhite) {
  formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(
      fixturePath("bmp-rgba32-v5.bmp"),
      " is a 13x9 32-bit RGBA BMP image (version 5 header), bit fields\n");
  ASSERT_TRUE(loaded.image);
  formats_test::expectOverWhite(*loaded.image, {"winicontopam", fixturePath("ico-alpha32.ico")});
}

// A file of a version 3 (or 4) header and the given rows.
struct Bmp {
  unsigned headerSize = 40;
  int width = 2, height = 2;
  unsigned bits = 24, compression = 0, colorsUsed = 0;
  std::string extra;    // masks after the header, or a version 4 header's masks
  std::string palette;  // 4 bytes an entry
  std::string rows;
  std::string file() const {
    std::string info = le32(headerSize) + le32(static_cast<unsigned>(width)) +
                       le32(static_cast<unsigned>(height)) + le16(1) + le16(bits) +
                       le32(compression) + le32(static_cast<unsigned>(rows.size())) + le32(2835) +
                       le32(2835) + le32(colorsUsed) + le32(0);
    if (headerSize > 40) {
      info += extra;
      info.resize(headerSize, '\0');
    } else {
      info += extra;
    }
    unsigned offset = static_cast<unsigned>(14 + info.size() + palette.size());
    return "BM" + le32(static_cast<unsigned>(offset + rows.size())) + le32(0) + le32(offset) +
           info + palette + rows;
  }
};

class BmpTest : public formats_test::BuiltFileTest {
 protected:
  BmpTest() { fileName = "image.bmp"; }
};

const std::string Palette4 = bytes({0, 0, 0, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});

// RLE4: runs alternate their two indexes; literals, a move and the ends of
// row and picture. Rows come bottom first.
TEST_F(BmpTest, Rle4) {
  Bmp b;
  b.width = 6, b.height = 3, b.bits = 4, b.compression = 2, b.colorsUsed = 4;
  b.palette = Palette4;
  b.rows = bytes({5, 0x12, 0, 0,                // bottom row: 1 2 1 2 1, end of row
                  0, 3, 0x32, 0x10, 0, 0,       // literal 3 2 1, end of row
                  0, 2, 2, 0, 2, 0x33, 0, 1});  // move 2 right, 3 3, end of picture
  formats_test::Loaded loaded = loadBytes(b.file());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.out, "");
  EXPECT_EQ(formats_test::pixels(*loaded.image),
            bytes({0, 0, 3, 3, 0, 0, 3, 2, 1, 0, 0, 0, 1, 2, 1, 2, 1, 0}));
}

// A run or literal longer than the row is cut at its end; a move past the
// picture ends it; a count of zero pixels is nothing.
TEST_F(BmpTest, RunsAreBoundedByTheRow) {
  Bmp b;
  b.width = 3, b.height = 2, b.bits = 8, b.compression = 1, b.colorsUsed = 4;
  b.palette = Palette4;
  b.rows = bytes({200, 1, 0, 0, 0, 4, 2, 3, 2, 3, 0, 2, 0, 200});
  formats_test::Loaded loaded = loadBytes(b.file());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(formats_test::pixels(*loaded.image), bytes({2, 3, 2, 1, 1, 1}));
}

// A negative height stores the rows top-down; 32-bit pixels without bit
// fields ignore their fourth byte; bit fields of other widths scale to 8
// bits as bmptopnm scales them.
TEST_F(BmpTest, TopDownAnd32BitAndMasks) {
  Bmp top;
  top.height = -2;
  top.rows = bytes({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
  formats_test::Loaded loaded = loadBytes(top.file());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->type, ITRUE);
  EXPECT_EQ(formats_test::pixels(*loaded.image), bytes({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10}));

  Bmp plain32;
  plain32.width = 1, plain32.height = 1, plain32.bits = 32;
  plain32.rows = bytes({10, 20, 30, 0});
  loaded = loadBytes(plain32.file());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(formats_test::pixels(*loaded.image), bytes({30, 20, 10}));

  // Version 4, 10-10-10 bits and no alpha; then 4-4-4-4 with alpha.
  Bmp v4;
  v4.headerSize = 108, v4.width = 1, v4.height = 1, v4.bits = 32, v4.compression = 3;
  v4.extra = le32(0x3FF00000) + le32(0xFFC00) + le32(0x3FF) + le32(0);
  v4.rows = le32(0x3FF << 20 | 0x200 << 10 | 0);
  loaded = loadBytes(v4.file(), 1);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.out, path() + " is a 1x1 32-bit RGB BMP image (version 4 header), bit fields\n");
  EXPECT_EQ(formats_test::pixels(*loaded.image), bytes({255, 0x200 * 255 / 0x3FF, 0}));

  Bmp alpha;
  alpha.width = 2, alpha.height = 1, alpha.bits = 16, alpha.compression = 6;
  alpha.extra = le32(0xF00) + le32(0xF0) + le32(0xF) + le32(0xF000);
  alpha.rows = le16(0xFF00) + le16(0x0F0F);  // opaque red; clear blue
  loaded = loadBytes(alpha.file());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(formats_test::pixels(*loaded.image), bytes({255, 0, 0, 255, 255, 255}));
}

// Damaged headers, each refused with what is wrong; a cut file keeps the
// rows it holds.
TEST_F(BmpTest, DamagedAndCut) {
  struct Case {
    Bmp bmp;
    const char* problem;
  };
  Bmp zeroWidth, fields24, rle4of8, topDownRle, badMask;
  zeroWidth.width = 0;
  fields24.compression = 3;
  rle4of8.bits = 8, rle4of8.compression = 2;
  topDownRle.bits = 8, topDownRle.compression = 1, topDownRle.height = -2;
  badMask.bits = 16, badMask.compression = 3, badMask.extra = le32(0x505) + le32(0xF0) + le32(0xF);
  badMask.rows = std::string(8, '\0');
  const Case cases[] = {
      {zeroWidth, "Bad image size"},
      {fields24, "Bit fields with a bit count other than 16 or 32"},
      {rle4of8, "RLE4 compression with a bit count other than 4"},
      {topDownRle, "Run-length data stored top-down"},
      {badMask, "Bad bit-field mask 00000505"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.problem);
    formats_test::Loaded loaded = loadBytes(c.bmp.file());
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "bmpLoad: " + path() + " - " + c.problem + "\n");
    EXPECT_EQ(loaded.out, "");  // one message: the loader's own
  }

  Bmp cut;
  cut.width = 1, cut.height = 3;
  cut.rows = bytes({1, 2, 3, 0, 4, 5, 6, 0});  // the bottom two of three rows
  formats_test::Loaded loaded = loadBytes(cut.file());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "bmpLoad: " + path() + " - Short read within image data\n");
  EXPECT_EQ(formats_test::pixels(*loaded.image), bytes({0, 0, 0, 6, 5, 4, 3, 2, 1}));
}

}  // namespace
