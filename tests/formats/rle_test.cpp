// The Utah RLE loader: the fixtures against rletopnm, one spelled out, and
// files built here for the header checks, the opcodes and damaged data.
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
using formats_test::identify;
using formats_test::load;
using formats_test::pixels;
using testing_support::TempDir;

std::string le16(int v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }

struct RleLayout {
  int x = 0, y = 0, width = 4, height = 2;
  int flags = 2;  // no background
  int ncolors = 1, ncmap = 0, cmaplen = 0;
  std::string background;  // when flag 2 is clear
  std::vector<int> cmap;
  std::string comments;  // NUL-terminated strings, when flag 8 is set
};

std::string rleFile(const RleLayout& r, const std::string& ops) {
  std::string f = le16(0xCC52) + le16(r.x) + le16(r.y) + le16(r.width) + le16(r.height);
  f += static_cast<char>(r.flags);
  f += static_cast<char>(r.ncolors);
  f += static_cast<char>(8);
  f += static_cast<char>(r.ncmap);
  f += static_cast<char>(r.cmaplen);
  f += (r.flags & 2) ? std::string(1, '\0') : r.background;
  for (int v : r.cmap) f += le16(v);
  if (r.flags & 8) {
    f += le16(static_cast<int>(r.comments.size())) + r.comments;
    if (r.comments.size() % 2) f += '\0';
  }
  return f + ops;
}

std::string color(int c) { return bytes({2, c}); }
std::string skipPixels(int n) { return bytes({3, n}); }
std::string skipLines(int n) { return bytes({1, n}); }
std::string byteData(const std::string& values) {
  std::string op = bytes({5, static_cast<int>(values.size()) - 1}) + values;
  return values.size() % 2 ? op + '\0' : op;
}
std::string runData(int n, int v) { return bytes({6, n - 1}) + le16(v); }
std::string longSkip(int n) { return bytes({0x43, 0}) + le16(n); }
const std::string End = bytes({7, 0});

class RleTest : public formats_test::LoaderTest {
 protected:
  RleTest() : LoaderTest("image.rle", "rleLoad") {}
};

// --- the fixtures against rletopnm ------------------------------------------------

struct Golden {
  const char* file;
  const char* identified;  // after the name
  const char* described;   // the load's verbose line, after the name
  unsigned type;
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

const Golden GoldenTable[] = {
    {"rle-gray.rle", " is a 10x4 8 bit grey scale RLE image with no map\n",
     " is a 10x4 8 bit grey scale RLE image with no map, with unknown gamma\n", IRGB},
    {"rle-color.rle", " is a 7x3 24 bit color RLE image with no map\n",
     " is a 7x3 24 bit RLE image with no map, with unknown gamma\n", ITRUE},
    {"rle-alpha.rle", " is a 7x3 24 bit color RLE image with no map\n",
     " is a 7x3 24 bit RLE image with no map, with unknown gamma\n", ITRUE},
    {"rle-colormap.rle", " is a 5x3 8 bit color RLE image with color map\n",
     " is a 5x3 8 bit RLE image with color map, with gamma of 2.20\n", IRGB},
    {"rle-truemap.rle", " is a 4x2 24 bit color RLE image with color map\n",
     " is a 4x2 24 bit RLE image with color map, with unknown gamma\n", ITRUE},
};

using RleGoldenTest = formats_test::FixtureTest<Golden>;

TEST_P(RleGoldenTest, MatchesRletopnm) {
  const Golden& g = GetParam();
  std::string path = fixturePath(g.file);
  formats_test::Loaded quiet = formats_test::identifyThenLoadQuietly(path, g.identified);
  ASSERT_TRUE(quiet.image);
  EXPECT_EQ(quiet.image->type, g.type);

  formats_test::expectDecodesAs(*quiet.image, {"rletopnm", path});

  EXPECT_EQ(load(path, 1).out, path + g.described);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RleGoldenTest, ::testing::ValuesIn(GoldenTable),
                         formats_test::FixtureTestName());

TEST_F(RleTest, ColorMapFixture) {
  formats_test::Loaded l = load(fixturePath("rle-colormap.rle"));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.image->depth, 8u);
  EXPECT_EQ(l.image->rgb.used, 256u);  // 2^8 entries, the high bytes of the map
  EXPECT_EQ(l.image->rgb.red[1], 0xFF00);
  EXPECT_EQ(l.image->rgb.blue[3], 0xC000);
  EXPECT_FLOAT_EQ(l.image->gamma, 2.2f);
}

// rletopnm refuses one channel with one map. The gray picture through the
// map (entry i is 255 - i): the background 200 fills each row first, data
// positions count from the x position 50, and of the two lines skipped at
// once the first keeps the background.
TEST_F(RleTest, GrayThroughAMap) {
  std::string path = fixturePath("rle-graymap.rle");
  EXPECT_EQ(identify(path).out, path + " is a 6x4 8 bit grey scale RLE image with map\n");
  formats_test::Loaded l = load(path, 1);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.out, path + " is a 6x4 8 bit grey scale RLE image with map, with gamma of 2.22\n");
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(l.image->type, IRGB);
  EXPECT_EQ(l.image->rgb.used, 256u);
  EXPECT_NEAR(l.image->gamma, 1 / 0.45, 1e-5);
  EXPECT_EQ(pixels(*l.image), bytes({254, 253, 252, 251, 250, 249,  // the last line read
                                     55,  55,  55,  55,  55,  55,   // skipped: background
                                     55,  55,  156, 156, 156, 156,  // skip 2, run of 4
                                     245, 235, 225, 215, 205, 55}));
}

// --- headers ----------------------------------------------------------------------

TEST_F(RleTest, ChannelAndMapCountsThatCannotBeShown) {
  struct Case {
    int ncolors, ncmap, cmaplen;
    const char* identified;
    const char* err;
  };
  const Case cases[] = {
      {0, 0, 0, " RLE image with an no color planes\n", "no color channels to display"},
      {1, 2, 1, " 8 bit RLE image with an illegal color map\n",
       "Illegal number of maps for one color channel"},
      {3, 1, 1, " 24 bit color RLE image with an illegal color map\n",
       "Illegal number of maps for color picture"},
      {2, 0, 0, " RLE image with an illegal number (2)of color planes\n",
       "too many of color channels (2)"},
      // Map lengths of 2^16 entries and more, or below 2^0, cannot be read.
      {1, 3, 16, " RLE image with an illegal color map length (16)\n",
       "Illegal color map length (2^16 entries)"},
      {1, 1, -1, " RLE image with an illegal color map length (-1)\n",
       "Illegal color map length (2^-1 entries)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identified);
    RleLayout r;
    r.ncolors = c.ncolors;
    r.ncmap = c.ncmap;
    r.cmaplen = c.cmaplen;
    if (c.cmaplen >= 0 && c.cmaplen < 16)
      r.cmap.assign(static_cast<size_t>(c.ncmap) << c.cmaplen, 0);
    std::string file = dir.write("image.rle", rleFile(r, End));
    formats_test::Identified id = identify(file);
    EXPECT_EQ(id.found, 0);
    EXPECT_EQ(id.out,
              file + " is a 4x2" + c.identified + file + ": unknown or unsupported image type\n");
    formats_test::Loaded l = loadBytes(rleFile(r, End), 1);
    EXPECT_FALSE(l.image);
    EXPECT_EQ(l.err, problem(c.err));
    EXPECT_EQ(l.out, "");
  }
}

TEST_F(RleTest, EmptyPictureIsRefused) {
  RleLayout r;
  r.width = 0;
  formats_test::Loaded l = loadBytes(rleFile(r, End));
  EXPECT_FALSE(l.image);
  EXPECT_EQ(l.err, problem("Bad image size 0x2"));
}

TEST_F(RleTest, ShortHeadersAreNotClaimed) {
  RleLayout r;
  std::string file = rleFile(r, End);
  for (size_t cut : {size_t{0}, size_t{2}, size_t{10}, size_t{15}}) {
    SCOPED_TRACE(cut);
    formats_test::Loaded l = loadBytes(file.substr(0, cut));
    EXPECT_FALSE(l.image);
    EXPECT_EQ(l.err, "");
  }
}

// --- gamma ------------------------------------------------------------------------

TEST_F(RleTest, GammaFromComments) {
  struct Case {
    std::string comments;
    float gamma;
    const char* said;
  };
  const Case cases[] = {
      {std::string("image_gamma=0.5\0", 16), 2.0f, ", with gamma of 2.00\n"},
      {std::string("display_gamma=1.8\0", 18), 1.8f, ", with gamma of 1.80\n"},
      {std::string("image_gamma\0", 12), 1.0f, ", with gamma of 1.00\n"},
      {std::string("image_gammas=3\0HISTORY=x\0", 25), 0.0f, ", with unknown gamma\n"},
      // Values that give no gamma a display can use count as none.
      {std::string("image_gamma=-2\0", 15), 0.0f, ", with unknown gamma\n"},
      {std::string("display_gamma=1e99\0", 19), 0.0f, ", with unknown gamma\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    RleLayout r;
    r.flags = 2 | 8;
    r.comments = c.comments;
    formats_test::Loaded l = loadBytes(rleFile(r, End), 1);
    ASSERT_TRUE(l.image);
    EXPECT_FLOAT_EQ(l.image->gamma, c.gamma);
    EXPECT_EQ(l.out, path() + " is a 4x2 8 bit grey scale RLE image with no map" + c.said);
  }
}

// --- opcodes ----------------------------------------------------------------------

// Data outside the row (before x 0, past the width, or for channels the
// header does not have, alpha included) is dropped; the rest of each run
// or byte string lands where it belongs.
TEST_F(RleTest, DataOutsideTheRowOrChannelsIsDropped) {
  RleLayout r;
  r.x = 10;
  std::string ops = color(0) + skipPixels(2) + byteData(bytes({1, 2, 3, 4, 5})) +  // x 2..6
                    color(255) + byteData(bytes({9, 9, 9, 9})) +  // alpha, not in the file
                    color(1) + runData(4, 9) +                    // channel 1 of 1
                    color(200) + byteData(bytes({9})) + skipLines(1) + color(0) + longSkip(60000) +
                    runData(200, 7) + byteData(bytes({8})) + End;
  formats_test::Loaded l = loadBytes(rleFile(r, ops));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(pixels(*l.image), bytes({0, 0, 0, 0, 0, 0, 1, 2}));
}

// A 0x46 opcode is a run whose count is a 16-bit value after the operand.
TEST_F(RleTest, LongOperands) {
  RleLayout r;
  std::string ops = color(0) + bytes({0x46, 99}) + le16(2) + le16(0x1105) + End;
  formats_test::Loaded l = loadBytes(rleFile(r, ops));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(pixels(*l.image).substr(4), bytes({5, 5, 5, 0}));
}

// Lines the file skips keep what the row held: for a three-channel picture
// the previous line's values, for a one-channel one the (cleared) store.
TEST_F(RleTest, SkippedLinesKeepTheRowsContent) {
  RleLayout r;
  r.ncolors = 3;
  r.width = 1;
  r.height = 3;
  std::string ops = color(0) + runData(1, 10) + color(1) + runData(1, 20) + color(2) +
                    runData(1, 30) + skipLines(2) + color(1) + runData(1, 99) + End;
  formats_test::Loaded t = loadBytes(rleFile(r, ops));
  ASSERT_TRUE(t.image);
  EXPECT_EQ(pixels(*t.image), bytes({10, 99, 30, 10, 20, 30, 10, 20, 30}));

  RleLayout g;
  g.width = 1;
  g.height = 3;
  formats_test::Loaded m = loadBytes(rleFile(g, color(0) + runData(1, 10) + skipLines(2) + End));
  ASSERT_TRUE(m.image);
  EXPECT_EQ(pixels(*m.image), bytes({0, 0, 10}));
}

// An overlay background (flag bits 0 and 1 clear) is laid under every row.
TEST_F(RleTest, OverlayBackgroundFillsEachRow) {
  RleLayout r;
  r.flags = 0;
  r.ncolors = 3;
  r.width = 2;
  r.height = 2;
  r.background = bytes({10, 20, 30});
  formats_test::Loaded l = loadBytes(rleFile(r, color(1) + runData(1, 99) + End));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(pixels(*l.image), bytes({10, 20, 30, 10, 20, 30, 10, 99, 30, 10, 20, 30}));
}

TEST_F(RleTest, UnknownOpcodeEndsTheImage) {
  RleLayout r;
  std::string file = rleFile(r, color(0) + runData(4, 7) + skipLines(1) + bytes({4, 0}) + End) +
                     testing_support::trailingOptions("-zoom 200");
  std::string name = dir.write("image.rle", file);
  ImageOptions options;
  options.name = name.data();
  formats_test::Loaded l = formats_test::loadWith(&options);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "rle_getrow: Unrecognized opcode: 4\n");
  EXPECT_EQ(pixels(*l.image), bytes({0, 0, 0, 0, 7, 7, 7, 7}));
  EXPECT_EQ(options.xzoom, 0u);  // damaged data: the stored options are not looked for
}

TEST_F(RleTest, DataEndingEarlyLeavesTheRestBlank) {
  RleLayout r;
  formats_test::Loaded l =
      loadBytes(rleFile(r, color(0) + runData(4, 7) + skipLines(1) + bytes({5})));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(pixels(*l.image), bytes({0, 0, 0, 0, 7, 7, 7, 7}));
}

}  // namespace
