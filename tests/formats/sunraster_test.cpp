// The Sun raster loader: the fixtures against rasttopnm, and files built
// here for the header checks, the colour maps and damaged data.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using formats_test::bytes;
using formats_test::colors;
using formats_test::decodeWith;
using formats_test::fixturePath;
using formats_test::load;
using formats_test::pixels;
using testing_support::TempDir;

std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// A rasterfile: the header, the map and the data as given.
std::string sunFile(uint32_t width, uint32_t height, uint32_t depth, uint32_t type,
                    const std::string& map, const std::string& data) {
  return be32(0x59A66A95) + be32(width) + be32(height) + be32(depth) +
         be32(static_cast<uint32_t>(data.size())) + be32(type) + be32(map.empty() ? 0 : 1) +
         be32(static_cast<uint32_t>(map.size())) + map + data;
}

class SunRasterTest : public formats_test::LoaderTest {
 protected:
  SunRasterTest() : LoaderTest("image.ras", "sunRasterLoad") {}
};

// --- the fixtures against rasttopnm ----------------------------------------------

struct Golden {
  const char* file;
  const char* description;  // after the name
  unsigned type;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

const Golden GoldenTable[] = {
    {"sun-bitmap.ras", " is a standard 17x5 monochrome Sun rasterfile\n", IBITMAP},
    {"sun-bitmap-rle.ras", " is a run-length encoded 17x5 monochrome Sun rasterfile\n", IBITMAP},
    {"sun-mapped.ras", " is a standard 7x3 8 plane color Sun rasterfile\n", IRGB},
    {"sun-mapped-rle.ras", " is a run-length encoded 7x3 8 plane color Sun rasterfile\n", IRGB},
    {"sun-gray-nomap.ras", " is a standard 3x2 8 plane greyscale Sun rasterfile\n", IRGB},
    {"sun24.ras", " is a standard 5x3 24 plane color Sun rasterfile\n", ITRUE},
    {"sun24-rgb.ras", " is a RGB 5x3 24 plane color Sun rasterfile\n", ITRUE},
    {"sun24-rle.ras", " is a run-length encoded 6x3 24 plane color Sun rasterfile\n", ITRUE},
    {"sun32.ras", " is a standard 5x3 32 plane color Sun rasterfile\n", ITRUE},
};

using SunGoldenTest = formats_test::FixtureTest<Golden>;

TEST_P(SunGoldenTest, MatchesRasttopnm) {
  const Golden& g = GetParam();
  std::string path = fixturePath(g.file);
  formats_test::Loaded quiet = formats_test::identifyThenLoadQuietly(path, g.description);
  ASSERT_TRUE(quiet.image);
  EXPECT_EQ(quiet.image->type, g.type);
  EXPECT_STREQ(quiet.image->title, path.c_str());

  formats_test::expectDecodesAs(*quiet.image, {"rasttopnm", path});

  formats_test::Loaded loud = load(path, 1);
  EXPECT_EQ(loud.out, path + g.description);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SunGoldenTest, ::testing::ValuesIn(GoldenTable),
                         formats_test::FixtureTestName());

// rasttopnm refuses old-style files; both they and 32-bit RGB files (type 3,
// the spare byte first as in the other types, as real files and rasttopnm
// have it) read as the same picture as sun24.ras.
TEST_F(SunRasterTest, OldStyleAndRGB32ReadAsTheStandardFile) {
  formats_test::Loaded standard = load(fixturePath("sun24.ras"));
  ASSERT_TRUE(standard.image);
  for (const char* file : {"sun24-old.ras", "sun32-rgb.ras"}) {
    SCOPED_TRACE(file);
    formats_test::Loaded other = load(fixturePath(file));
    ASSERT_TRUE(other.image);
    EXPECT_EQ(other.err, "");
    EXPECT_EQ(pixels(*other.image), pixels(*standard.image));
  }
  EXPECT_EQ(formats_test::identify(fixturePath("sun24-old.ras")).out,
            fixturePath("sun24-old.ras") + " is an old-style 5x3 24 plane color Sun rasterfile\n");
}

TEST_F(SunRasterTest, TypesBeyondTheTableReadAsStandard) {
  std::string data = bytes({1, 2, 3, 0});  // a 1x1 24-bit pixel and the pad byte
  for (uint32_t type : {4u, 5u, 9u}) {
    SCOPED_TRACE(type);
    formats_test::Loaded l = loadBytes(sunFile(1, 1, 24, type, "", data), 1);
    ASSERT_TRUE(l.image);
    EXPECT_EQ(pixels(*l.image), bytes({3, 2, 1}));
  }
  EXPECT_EQ(loadBytes(sunFile(1, 1, 24, 9, "", data), 1).out,
            path() + " is a unknown-type 1x1 24 plane color Sun rasterfile\n");
  EXPECT_EQ(loadBytes(sunFile(1, 1, 24, 5, "", data), 1).out,
            path() + " is a RIFF 1x1 24 plane color Sun rasterfile\n");
}

// --- headers ----------------------------------------------------------------------

TEST_F(SunRasterTest, BadHeadersAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    std::string file;
    std::string err;
  };
  const Case cases[] = {
      {"depth 4", sunFile(2, 2, 4, 1, "", std::string(8, 0)),
       problem("Bad depth 4 (only 1, 8, 24 are valid)")},
      {"zero width", sunFile(0, 3, 8, 1, "", ""), problem("Bad image size 0x3")},
      {"map cut short", sunFile(2, 2, 8, 1, std::string(768, 0), "").substr(0, 32 + 500),
       problem("Bad read on colormap")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded l = loadBytes(c.file);
    EXPECT_FALSE(l.image);
    // A refusal after decoding began may be followed by the stream layer's
    // warning as the next format opens the file again.
    EXPECT_EQ(l.err.substr(0, c.err.size()), c.err);
  }
}

TEST_F(SunRasterTest, OtherDataIsNotClaimed) {
  for (const std::string& file :
       {std::string("\x59\xA6\x6A\x95"), sunFile(1, 1, 8, 1, "", "").replace(0, 1, "\x58")}) {
    formats_test::Loaded l = loadBytes(file);
    EXPECT_FALSE(l.image);
    EXPECT_EQ(l.err, "");
  }
}

// --- colour maps ------------------------------------------------------------------

TEST_F(SunRasterTest, ColormapWarnings) {
  // A map on a true-colour image is read past and ignored.
  formats_test::Loaded t =
      loadBytes(sunFile(1, 1, 24, 1, std::string(6, 'x'), bytes({1, 2, 3, 0})));
  ASSERT_TRUE(t.image);
  EXPECT_EQ(t.err, problem("Warning, true color image colormap being ignored"));
  EXPECT_EQ(pixels(*t.image), bytes({3, 2, 1}));

  // A 768-byte map on a bitmap: entries 0 and 1 of each 256-byte plane.
  std::string map(768, 0);
  map[0] = 10, map[1] = 11, map[256] = 20, map[257] = 21, map[512] = 30, map[513] = 31;
  formats_test::Loaded b = loadBytes(sunFile(8, 1, 1, 1, map, bytes({0x0F, 0})));
  ASSERT_TRUE(b.image);
  EXPECT_EQ(b.err, problem("Warning, colormap is too big for depth"));
  EXPECT_EQ(b.image->rgb.used, 2u);
  EXPECT_EQ(b.image->rgb.red[1], 11 << 8);
  EXPECT_EQ(b.image->rgb.green[1], 21 << 8);
  EXPECT_EQ(b.image->rgb.blue[0], 30 << 8);
}

TEST_F(SunRasterTest, SixByteMapOnABitmap) {
  formats_test::Loaded b =
      loadBytes(sunFile(8, 1, 1, 1, bytes({1, 2, 3, 4, 5, 6}), bytes({0xF0, 0})));
  ASSERT_TRUE(b.image);
  EXPECT_EQ(b.err, "");
  EXPECT_EQ(b.image->rgb.used, 2u);
  EXPECT_EQ(colors(*b.image).substr(0, 3), bytes({2, 4, 6}));  // a set bit is entry 1
  EXPECT_EQ(colors(*b.image).substr(21, 3), bytes({1, 3, 5}));
}

// A one-entry map on a bitmap still leaves pixel value 1 an entry: it keeps
// the default black, and both entries are in use.
TEST_F(SunRasterTest, OneEntryMapOnABitmapKeepsEntryOne) {
  formats_test::Loaded b = loadBytes(sunFile(8, 1, 1, 1, bytes({200, 100, 50}), bytes({0xF0, 0})));
  ASSERT_TRUE(b.image);
  EXPECT_EQ(b.image->rgb.used, 2u);
  EXPECT_EQ(colors(*b.image), bytes({0,   0,   0,  0,   0,   0,  0,   0,   0,  0,   0,   0,
                                     200, 100, 50, 200, 100, 50, 200, 100, 50, 200, 100, 50}));
}

// A map length that is not a multiple of 3: each plane has length / 3 bytes,
// one after the other; the bytes left over belong to no plane. A map of one
// or two bytes has no entry at all, as if there were none.
TEST_F(SunRasterTest, MapLengthNotAMultipleOfThree) {
  formats_test::Loaded m =
      loadBytes(sunFile(2, 1, 8, 1, bytes({1, 2, 3, 4, 5, 6, 7, 8}), bytes({0, 1})));
  ASSERT_TRUE(m.image);
  EXPECT_EQ(m.err, "");
  EXPECT_EQ(m.image->rgb.used, 2u);
  EXPECT_EQ(colors(*m.image), bytes({1, 3, 5, 2, 4, 6}));

  formats_test::Loaded g = loadBytes(sunFile(2, 1, 8, 1, bytes({9, 9}), bytes({0, 255})));
  ASSERT_TRUE(g.image);
  EXPECT_EQ(g.image->rgb.used, 256u);
  EXPECT_EQ(colors(*g.image), bytes({0, 0, 0, 255, 255, 255}));

  formats_test::Loaded b = loadBytes(sunFile(8, 1, 1, 1, bytes({9}), bytes({0x80, 0})));
  ASSERT_TRUE(b.image);
  EXPECT_EQ(b.image->rgb.used, 2u);
  EXPECT_EQ(colors(*b.image).substr(0, 6), bytes({0, 0, 0, 255, 255, 255}));
}

// --- run-length data --------------------------------------------------------------

TEST_F(SunRasterTest, RunsAndEscapes) {
  // 3 pixels of 8 bits and a pad byte a row: 0x80 0 is one 0x80, 0x80 n v
  // is n + 1 copies of v, and the run of five 9s crosses into the second row.
  std::string data = bytes({0x80, 0, 7, 0x80, 4, 9, 0, 0x80, 2, 0x41, 0});
  formats_test::Loaded l = loadBytes(sunFile(3, 3, 8, 2, "", data));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(pixels(*l.image), bytes({0x80, 7, 9, 9, 9, 9, 0x41, 0x41, 0x41}));
}

// A run that goes on past the last row fills the image and stops there;
// the options stored after it are still found.
TEST_F(SunRasterTest, RunPastTheImageEnd) {
  std::string path = dir.write("image.ras", sunFile(2, 2, 8, 2, "", bytes({0x80, 255, 5})) +
                                                testing_support::trailingOptions("-zoom 200"));
  ImageOptions options;
  std::string name = path;
  options.name = name.data();
  formats_test::Loaded l = formats_test::loadWith(&options);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(pixels(*l.image), bytes({5, 5, 5, 5}));
  EXPECT_EQ(options.xzoom, 200u);
}

// --- damaged data -----------------------------------------------------------------

TEST_F(SunRasterTest, ShortDataGivesAPartialImage) {
  struct Case {
    const char* what;
    std::string file;
    const char* err;
    std::string pixels;
  };
  const Case cases[] = {
      {"standard", sunFile(2, 2, 8, 1, "", bytes({1, 2, 3})), "Bad read on standard image data",
       bytes({1, 2, 3, 0})},
      {"encoded", sunFile(2, 2, 8, 2, "", bytes({1, 0x80, 1})), "Bad read on encoded image data",
       bytes({1, 0, 0, 0})},
      {"true colour", sunFile(1, 2, 24, 1, "", bytes({1, 2, 3, 0, 4})),
       "Bad read on standard image data", bytes({3, 2, 1, 0, 0, 0})},
      {"bitmap", sunFile(8, 2, 1, 1, "", bytes({0xFF, 0})), "Bad read on standard image data",
       bytes({0xFF, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded l = loadBytes(c.file);
    ASSERT_TRUE(l.image);
    EXPECT_EQ(l.err, problem(c.err));
    EXPECT_EQ(pixels(*l.image), c.pixels);
  }
}

}  // namespace
