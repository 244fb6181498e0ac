// The Targa loader: the fixtures and files built here against tgatoppm, the
// header rules, the colour map's bounds and damaged data.
#include <gtest/gtest.h>

#include <string>

#include "image/limits.h"
#include "peers.h"
#include "support/images.h"

namespace {

using formats_test::bytes;
using formats_test::colors;
using formats_test::le16;
using formats_test::PeerCase;
using testing_support::readFile;

const PeerCase Fixtures[] = {
    {"color-rle.tga", " is a 7x3 Targa Run length encoded true color image\n", ITRUE, {"tgatoppm"}},
    {"color.tga", " is a 7x3 Targa True color image\n", ITRUE, {"tgatoppm"}},
    {"top-rle.tga", " is a 7x3 Targa Run length encoded true color image\n", ITRUE, {"tgatoppm"}},
    {"gray-rle.tga", " is a 9x4 Targa Run length encoded gray scale image\n", IRGB, {"tgatoppm"}},
    {"mapped-rle.tga",
     " is a 24x16 Targa Run length encoded pseudo color image with 16 colors\n",
     IRGB,
     {"tgatoppm"}},
    // 15-bit map entries: tgatoppm writes them with a maxval of 31, the
    // loader widens them to 8 bits alike.
    {"mapped16.tga", " is a 24x16 Targa Pseudo color image with 16 colors\n", IRGB, {"tgatoppm"}},
};

class TgaFixtureTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(TgaFixtureTest, MatchesTgatoppm) { formats_test::expectSameAsPeer(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, TgaFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

struct TgaLayout {
  int idLength = 0, mapType = 0, type = 2, first = 0, length = 0, entrySize = 0;
  int width = 2, height = 2, depth = 24, descriptor = 0x20;
};

std::string tgaHeader(const TgaLayout& t) {
  return bytes({t.idLength, t.mapType, t.type}) + le16(static_cast<unsigned>(t.first)) +
         le16(static_cast<unsigned>(t.length)) + bytes({t.entrySize}) + le16(0) + le16(0) +
         le16(static_cast<unsigned>(t.width)) + le16(static_cast<unsigned>(t.height)) +
         bytes({t.depth, t.descriptor});
}

class TgaTest : public formats_test::BuiltFileTest {
 protected:
  TgaTest() { fileName = "image.tga"; }

  // Loads the file and expects tgatoppm to see the same colours.
  void expectAsTgatoppm(const std::string& data) {
    formats_test::Loaded loaded = loadBytes(data);
    ASSERT_TRUE(loaded.image) << loaded.out << loaded.err;
    EXPECT_EQ(loaded.err, "");
    formats_test::Reference ref = formats_test::decodeAt255({"tgatoppm", path()});
    ASSERT_TRUE(ref.ok) << ref.err;
    EXPECT_EQ(loaded.image->width, ref.width);
    EXPECT_EQ(loaded.image->height, ref.height);
    EXPECT_TRUE(colors(*loaded.image) == ref.rgb);
  }
};

// 16-bit true colour holds 5-bit components; they are widened to the full
// 8 bits (stored as they are, the picture would be nearly black).
TEST_F(TgaTest, SixteenBitTrueColorIsWidened) {
  TgaLayout t;
  t.depth = 16;
  t.width = 4;
  t.height = 1;
  std::string data = tgaHeader(t) + le16(0x7C00) + le16(0x03E0) + le16(0x001F) + le16(0x4210);
  formats_test::Loaded loaded = loadBytes(data);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(formats_test::pixels(*loaded.image),
            bytes({255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 132, 132}));
  expectAsTgatoppm(data);
}

TEST_F(TgaTest, ThirtyTwoBitsDropTheFourthByte) {
  TgaLayout t;
  t.depth = 32;
  t.width = 2;
  t.height = 1;
  std::string data = tgaHeader(t) + bytes({1, 2, 3, 0xFF, 4, 5, 6, 0x80});
  formats_test::Loaded loaded = loadBytes(data);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(formats_test::pixels(*loaded.image), bytes({3, 2, 1, 6, 5, 4}));
  expectAsTgatoppm(data);
}

// Rows of a 5-row gray image, each filled with its number in the file.
std::string numberedRows(TgaLayout t) {
  std::string data = tgaHeader(t);
  for (int r = 0; r < t.height; r++)
    data += std::string(static_cast<size_t>(t.width), static_cast<char>(r));
  return data;
}

std::string firstColumn(const Image& image) {
  std::string column;
  for (unsigned y = 0; y < image.height; y++)
    column += static_cast<char>(image.data[y * image.width]);
  return column;
}

// Both origins and the interleaved orders; a pass that runs past the image
// stops at its edge and the next pass starts one row below the previous
// one's first.
TEST_F(TgaTest, RowOrders) {
  struct Case {
    int descriptor, height;
    std::string rows;  // the file row each image row holds, top to bottom
  };
  const Case cases[] = {
      {0x20, 4, bytes({0, 1, 2, 3})},
      {0x00, 4, bytes({3, 2, 1, 0})},
      {0x60, 6, bytes({0, 3, 1, 4, 2, 5})},
      {0x60, 5, bytes({0, 3, 1, 4, 2})},
      {0xA0, 8, bytes({0, 2, 4, 6, 1, 3, 5, 7})},
      {0x40, 6, bytes({5, 2, 4, 1, 3, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.descriptor);
    TgaLayout t;
    t.type = 3;
    t.depth = 8;
    t.width = 2;
    t.height = c.height;
    t.descriptor = c.descriptor;
    formats_test::Loaded loaded = loadBytes(numberedRows(t));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(firstColumn(*loaded.image), c.rows);
    expectAsTgatoppm(numberedRows(t));
  }
}

TEST_F(TgaTest, InterleaveTextInTheDescription) {
  TgaLayout t;
  t.descriptor = 0x40;
  EXPECT_EQ(identifyBytes(tgaHeader(t)).out,
            path() + " is a 2x2 Two way interleaved Targa True color image\n");
  t.descriptor = 0x80;
  EXPECT_EQ(identifyBytes(tgaHeader(t)).out,
            path() + " is a 2x2 Four way interleaved Targa True color image\n");
}

// A run packet 0x85 fills six pixels with one value; packets run on from
// one row into the next.
TEST_F(TgaTest, RunLengthPacketsAcrossRows) {
  TgaLayout t;
  t.type = 10;
  t.width = 4;
  t.height = 2;
  std::string data = tgaHeader(t) + bytes({0x85, 10, 20, 30, 0x01, 1, 2, 3, 4, 5, 6});
  formats_test::Loaded loaded = loadBytes(data);
  ASSERT_TRUE(loaded.image);
  std::string expected;
  for (int i = 0; i < 6; i++) expected += bytes({30, 20, 10});
  expected += bytes({3, 2, 1, 6, 5, 4});
  EXPECT_EQ(formats_test::pixels(*loaded.image), expected);
  expectAsTgatoppm(data);
}

// Entries below the first and after the last are black; the map has an
// entry for every value a pixel can hold.
TEST_F(TgaTest, MapFromAFirstEntry) {
  TgaLayout t;
  t.mapType = 1;
  t.type = 1;
  t.first = 16;
  t.length = 32;
  t.entrySize = 24;
  t.depth = 8;
  t.width = 1;
  t.height = 1;
  std::string map;
  for (int i = 0; i < 32; i++) map += bytes({i, 100, 200});
  formats_test::Loaded loaded = loadBytes(tgaHeader(t) + map + bytes({20}));
  ASSERT_TRUE(loaded.image);
  const Image& image = *loaded.image;
  EXPECT_EQ(loaded.image->rgb.used, 256u);
  for (unsigned i = 0; i < 256; i++) {
    bool inFile = i >= 16 && i < 48;
    EXPECT_EQ(image.rgb.red[i], inFile ? 200 << 8 : 0) << i;
    EXPECT_EQ(image.rgb.blue[i], inFile ? (i - 16) << 8 : 0) << i;
  }
  EXPECT_EQ(image.data[0], 20);
}

// Map entries placed past the image's map (a first entry beyond it, or a
// map that runs past it) are read and dropped; the pixels after them are
// still read from the right place.
TEST_F(TgaTest, MapEntriesPastTheMapAreDropped) {
  struct Case {
    int first, length;
  };
  for (Case c : {Case{250, 10}, Case{300, 4}, Case{65000, 535}}) {
    SCOPED_TRACE(c.first);
    TgaLayout t;
    t.mapType = 1;
    t.type = 1;
    t.first = c.first;
    t.length = c.length;
    t.entrySize = 16;
    t.depth = 8;
    t.width = 2;
    t.height = 1;
    std::string map;
    for (int i = 0; i < c.length; i++) map += le16(0x7FFF);
    formats_test::Loaded loaded = loadBytes(tgaHeader(t) + map + bytes({255, 7}));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.err, "");
    const Image& image = *loaded.image;
    EXPECT_EQ(image.rgb.size, 256u);
    EXPECT_EQ(image.rgb.used, 256u);
    EXPECT_EQ(image.rgb.red[255], c.first <= 255 ? 0xFF00 : 0);
    EXPECT_EQ(image.rgb.red[c.first - 1 < 256 ? c.first - 1 : 0], 0);
    EXPECT_EQ(formats_test::pixels(image), bytes({255, 7}));
  }
}

// A 16-bit index is stored most significant byte first, in a map of 65536
// entries, so every value has an entry.
TEST_F(TgaTest, SixteenBitIndexes) {
  TgaLayout t;
  t.mapType = 1;
  t.type = 1;
  t.length = 2;
  t.entrySize = 32;
  t.depth = 16;
  t.width = 2;
  t.height = 1;
  formats_test::Loaded loaded =
      loadBytes(tgaHeader(t) + bytes({1, 2, 3, 0, 4, 5, 6, 0}) + le16(1) + le16(0xFFFF));
  ASSERT_TRUE(loaded.image);
  const Image& image = *loaded.image;
  EXPECT_EQ(image.pixlen, 2u);
  EXPECT_EQ(image.rgb.used, 65536u);
  EXPECT_EQ(formats_test::pixels(image), bytes({0, 1, 0xFF, 0xFF}));
  EXPECT_EQ(image.rgb.red[1], 6 << 8);
  EXPECT_EQ(image.rgb.red[0xFFFF], 0);
}

// Gray files and 8-bit true-colour files alike become 8-bit gray images.
TEST_F(TgaTest, EightBitsAreGray) {
  for (int type : {3, 2}) {
    TgaLayout t;
    t.type = type;
    t.depth = 8;
    t.width = 2;
    t.height = 1;
    formats_test::Loaded loaded = loadBytes(tgaHeader(t) + bytes({0, 200}));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->type, IRGB);
    EXPECT_EQ(loaded.image->rgb.used, 256u);
    EXPECT_EQ(loaded.image->rgb.green[200], 200 << 8);
  }
}

// Headers that break a rule are not Targa: nothing is said, the registry
// goes on and finds no format.
TEST_F(TgaTest, HeadersThatAreNotTarga) {
  auto with = [](auto change) {
    TgaLayout t;
    change(t);
    return tgaHeader(t) + std::string(12, '\0');
  };
  const std::string cases[] = {
      with([](TgaLayout& t) {
        t.mapType = 1;
        t.entrySize = 24;
      }),                                               // type 2 with a map
      with([](TgaLayout& t) { t.descriptor = 0xE0; }),  // interleave 3
      with([](TgaLayout& t) { t.type = 4; }),
      with([](TgaLayout& t) { t.mapType = 2; }),
      with([](TgaLayout& t) { t.depth = 12; }),
      with([](TgaLayout& t) {
        t.type = 1;
        t.mapType = 1;
        t.entrySize = 24;
        t.depth = 24;
      }),
      with([](TgaLayout& t) {
        t.type = 1;
        t.mapType = 1;
        t.entrySize = 0;
        t.depth = 8;
      }),
      with([](TgaLayout& t) {
        t.type = 1;
        t.mapType = 1;
        t.entrySize = 8;
        t.depth = 8;
      }),
      with([](TgaLayout& t) {
        t.type = 1;
        t.mapType = 1;
        t.entrySize = 24;
        t.first = 65000;
        t.length = 600;
        t.depth = 8;
      }),
  };
  for (const std::string& data : cases) {
    formats_test::Identified id = identifyBytes(data);
    EXPECT_EQ(id.found, 0);
    EXPECT_EQ(id.out, path() + ": unknown or unsupported image type\n");
    formats_test::Loaded loaded = loadBytes(data);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "");
  }
}

TEST_F(TgaTest, DamagedFiles) {
  TgaLayout t;
  t.idLength = 10;
  formats_test::Loaded id = loadBytesAs(tgaHeader(t) + "abc", "Targa Image");
  EXPECT_FALSE(id.image);
  EXPECT_EQ(id.err, "tgaLoad: " + path() + " - Short read within Identifier String\n");

  TgaLayout m;
  m.mapType = 1;
  m.type = 1;
  m.length = 4;
  m.entrySize = 24;
  m.depth = 8;
  formats_test::Loaded map = loadBytesAs(tgaHeader(m) + "abcdef", "Targa Image");
  EXPECT_FALSE(map.image);
  EXPECT_EQ(map.err, "tgaLoad: " + path() + " - Short read within Colormap\n");

  // Short pixel data: the rows read so far, for plain and run-length data.
  TgaLayout d;
  d.type = 3;
  d.depth = 8;
  d.width = 2;
  d.height = 3;
  for (const std::string& data : {tgaHeader(d) + bytes({1, 2, 3}), [&] {
                                    TgaLayout r = d;
                                    r.type = 11;
                                    return tgaHeader(r) + bytes({0x81, 1, 0x00});
                                  }()}) {
    formats_test::Loaded partial = loadBytes(data);
    ASSERT_TRUE(partial.image);
    EXPECT_EQ(partial.err, "tgaLoad: " + path() + " - Short read within Data\n");
    EXPECT_EQ(partial.image->data[0], 1);
  }

  TgaLayout empty;
  empty.width = 0;
  formats_test::Loaded none = loadBytes(tgaHeader(empty));
  EXPECT_FALSE(none.image);
  EXPECT_EQ(none.err, "tgaLoad: " + path() + " - Bad image size 0x2\n");
}

TEST_F(TgaTest, HugeHeaderIsRefusedBeforeAllocating) {
  formats_test::ImageBytesLimit limit(1 << 20);
  TgaLayout t;
  t.width = 60000;
  t.height = 60000;
  formats_test::Loaded loaded = loadBytes(tgaHeader(t));
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "tgaLoad: " + path() + " - " + overBudgetText(60000, 60000) + "\n");
}

// Targa files carry no options behind their data: a block there is ignored.
TEST_F(TgaTest, TrailingOptionsAreNotRead) {
  std::string data = readFile(formats_test::fixturePath("color.tga")) +
                     testing_support::trailingOptions("-zoom 200");
  std::string name = dir.write("image.tga", data);
  ImageOptions options;
  options.name = name.data();
  formats_test::Loaded loaded = formats_test::loadWith(&options);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(options.xzoom, 0u);
  EXPECT_TRUE(options.trailArgs.empty());
}

}  // namespace
