// The G3 fax loader: the fixtures against g3topbm, and pages coded here for
// the code tables, the page limits and the end-of-page rules.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using formats_test::colors;
using formats_test::decodeWith;
using formats_test::fixturePath;
using formats_test::identify;
using formats_test::load;
using testing_support::TempDir;

// Code words of T.4, first bit first.
const std::string EOL = "000000000001";
const std::string White0 = "00110101", White10 = "00111", White27 = "0100100", White4 = "1011";
const std::string Black3 = "10", Black2 = "11";
const std::string WhiteMakeUp1728 = "010011011", MakeUp2560 = "000000011111";

// A line of 40 pixels: white 10, black 3, white 27.
const std::string LineA = White10 + Black3 + White27;

// Packs bits into bytes, first bit in the most significant bit (or the
// least), the last byte filled with 0 bits.
std::string pack(const std::string& bits, bool msbFirst = true) {
  std::string out;
  for (size_t at = 0; at < bits.size(); at += 8) {
    unsigned byte = 0;
    for (size_t i = 0; i < 8; i++) {
      bool set = at + i < bits.size() && bits[at + i] == '1';
      if (set) byte |= msbFirst ? 0x80u >> i : 1u << i;
    }
    out += static_cast<char>(byte);
  }
  return out;
}

// Lines each after an end-of-line code, then the end of the page.
std::string page(const std::vector<std::string>& lines) {
  std::string bits;
  for (const std::string& l : lines) bits += EOL + l;
  for (int i = 0; i < 6; i++) bits += EOL;
  return bits;
}

// Whether pixel x of row y is black.
bool black(const Image& image, unsigned x, unsigned y) {
  return image.data[y * bitmapRowBytes(image.width) + x / 8] >> (7 - x % 8) & 1;
}

class G3Test : public formats_test::LoaderTest {
 protected:
  G3Test() : LoaderTest("image.g3", "g3Load") {}
  formats_test::Loaded loadBits(const std::string& bits, int verbose = 0, bool msbFirst = true) {
    return load(writeFile(pack(bits, msbFirst)), verbose);
  }
};

// --- the fixtures against g3topbm -------------------------------------------------

struct Golden {
  const char* file;
  std::vector<std::string> reference;  // the g3topbm command after the name
  unsigned width, lines;               // lines of the picture
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

const Golden GoldenTable[] = {
    {"fax.g3", {"g3topbm"}, 1728, 12},
    {"fax-lsb.g3", {"g3topbm", "-reversebits"}, 1728, 12},
    {"fax-sheared.g3", {"g3topbm"}, 40, 8},
    {"fax-black-ends.g3", {"g3topbm"}, 16, 4},
};

using G3GoldenTest = formats_test::FixtureTest<Golden>;

// The page as g3topbm draws it, with two differences the format's rules
// make: the end-of-line code that starts the file reads as an empty first
// line, and four of the six codes that end the page as empty lines after
// the last.
TEST_P(G3GoldenTest, MatchesG3topbm) {
  const Golden& g = GetParam();
  std::string path = fixturePath(g.file);
  formats_test::Loaded quiet = formats_test::identifyThenLoadQuietly(path, " is a G3 FAX image.\n");
  ASSERT_TRUE(quiet.image);
  const Image& image = *quiet.image;
  EXPECT_EQ(image.type, IBITMAP);
  ASSERT_EQ(image.width, g.width);
  ASSERT_EQ(image.height, g.lines + 5);

  std::vector<std::string> argv = g.reference;
  argv.push_back(path);
  formats_test::Reference ref = decodeWith(argv);
  ASSERT_TRUE(ref.ok) << ref.err;
  ASSERT_EQ(ref.width, g.width);
  ASSERT_EQ(ref.height, g.lines);
  std::string all = colors(image);
  size_t row = static_cast<size_t>(g.width) * 3;
  EXPECT_TRUE(all.substr(row, g.lines * row) == ref.rgb);
  std::string white(row, static_cast<char>(255));
  EXPECT_EQ(all.substr(0, row), white);
  for (unsigned y = g.lines + 1; y < image.height; y++) EXPECT_EQ(all.substr(y * row, row), white);

  EXPECT_EQ(load(path, 1).out, path + " is a " + std::to_string(g.width) + "x" +
                                   std::to_string(g.lines + 5) + " G3 FAX image.\n");
}

INSTANTIATE_TEST_SUITE_P(Fixtures, G3GoldenTest, ::testing::ValuesIn(GoldenTable),
                         formats_test::FixtureTestName());

// --- lines ------------------------------------------------------------------------

TEST_F(G3Test, BlackRunAfterWhiteRun) {
  formats_test::Loaded l = loadBits(page({LineA, LineA, LineA}));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.image->width, 40u);
  EXPECT_EQ(l.image->height, 8u);  // the empty first line, three lines, four empty ones
  for (unsigned x = 9; x <= 13; x++) EXPECT_EQ(black(*l.image, x, 1), x >= 10 && x <= 12) << x;
}

// Five empty lines in a row end the page: lines after them are not read.
TEST_F(G3Test, FiveEmptyLinesEndThePage) {
  std::string bits = page({LineA, LineA, LineA});
  formats_test::Loaded l = loadBits(bits + EOL + LineA + EOL);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.image->height, 8u);
}

TEST_F(G3Test, WhiteMakeUpAndTerminatingCodes) {
  std::string whole = WhiteMakeUp1728 + White0;
  formats_test::Loaded l = loadBits(page({LineA, LineA, LineA, whole, White4 + Black2 + White4}));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.image->width, 1728u);
  EXPECT_EQ(l.image->height, 10u);
  EXPECT_TRUE(black(*l.image, 4, 5));
  EXPECT_TRUE(black(*l.image, 5, 5));
  EXPECT_FALSE(black(*l.image, 6, 5));
}

// A line of 2560 pixels is cut at the page's widest, 2550; the line after
// it is read as usual.
TEST_F(G3Test, OverlongLineIsCut) {
  formats_test::Loaded l = loadBits(page({LineA, LineA, LineA, MakeUp2560 + White0, LineA}));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.image->width, 2550u);
  EXPECT_EQ(l.image->height, 10u);
  EXPECT_TRUE(black(*l.image, 10, 5));
  EXPECT_FALSE(black(*l.image, 9, 5));
}

TEST_F(G3Test, BothBitOrdersReadAlike) {
  std::string bits = page({LineA, LineA, LineA, White4 + Black2 + White4});
  formats_test::Loaded msb = loadBits(bits);
  formats_test::Loaded lsb = loadBits(bits, 0, false);
  ASSERT_TRUE(msb.image && lsb.image);
  EXPECT_EQ(formats_test::pixels(*msb.image), formats_test::pixels(*lsb.image));
}

// A line that ends in black is as wide as its last black run reaches, so
// lines ending in black runs of different lengths are of one width.
TEST_F(G3Test, LinesEndingInBlack) {
  std::string line = White10 + Black3;
  formats_test::Loaded l = loadBits(page({line, line, line}));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.image->width, 13u);
  for (unsigned x = 9; x < 13; x++) EXPECT_EQ(black(*l.image, x, 1), x >= 10) << x;

  l = loadBits(page({White10 + Black3, "01000" + Black2, "1011" + Black3 + White4 + Black2}));
  ASSERT_TRUE(l.image);  // 11 + 2 and 4 + 3 + 4 + 2 pixels: as wide as 10 + 3
  EXPECT_EQ(l.image->width, 13u);
  EXPECT_TRUE(black(*l.image, 12, 3));
  EXPECT_FALSE(black(*l.image, 10, 3));
}

// Three lines of equal width, after four lines of anything, make G3 data too.
TEST_F(G3Test, FourLinesOfHeaderAreSkipped) {
  std::string bits = "1111" + EOL + "1" + EOL + "11" + EOL + "1" + EOL + LineA + EOL + LineA + EOL +
                     LineA + EOL + EOL + EOL + EOL + EOL + EOL;
  EXPECT_EQ(identify(dir.write("image.g3", pack(bits))).found, 1);
}

TEST_F(G3Test, OtherDataIsNotClaimed) {
  for (const std::string& bits : {page({LineA, White4 + Black3 + White4, LineA}),  // unequal lines
                                  std::string(64, '0'), std::string("1111")}) {
    formats_test::Loaded l = loadBits(bits);
    EXPECT_FALSE(l.image);
    EXPECT_EQ(l.out, path() + ": unknown or unsupported image type\n");
    EXPECT_EQ(l.err, "");
  }
}

}  // namespace
