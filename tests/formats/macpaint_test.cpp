// The MacPaint loader: with and without a MacBinary header, against
// macptopbm; PackBits and short data.
#include <gtest/gtest.h>

#include <string>

#include "peers.h"

namespace {

using formats_test::bytes;
using formats_test::PeerCase;
using formats_test::pixels;

const PeerCase Fixtures[] = {
    {"bitmap.mac", " is a 576x720 MacPaint image\n", IBITMAP, {"macptopbm"}},
    {"macbinary.mac",
     " is a 576x720 MacPaint image\n",
     IBITMAP,
     {"macptopbm", "-extraskip", "128"}},
};

class MacFixtureTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(MacFixtureTest, MatchesMacptopbm) { formats_test::expectSameAsPeer(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Fixtures, MacFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

class MacTest : public formats_test::BuiltFileTest {
 protected:
  MacTest() { fileName = "image.mac"; }

  // The rest of the page, white, in runs of 72 bytes.
  static std::string whiteRows(int rows) {
    std::string s;
    for (int i = 0; i < rows; i++) s += bytes({257 - 72, 0});
    return s;
  }
};

// A repeat count 0xF9 gives eight copies; a literal count 0x02 three bytes;
// both run on across the row boundary.
TEST_F(MacTest, PackBits) {
  std::string data = std::string(512, '\0') + bytes({0xF9, 0xFF, 0x02, 1, 2, 3}) +
                     bytes({257 - 61, 0}) + bytes({0x80, 0x77}) + whiteRows(717) +
                     bytes({257 - 64, 0});
  formats_test::Loaded loaded = loadBytes(data);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.out, "");
  std::string all = pixels(*loaded.image);
  EXPECT_EQ(all.substr(0, 12), std::string(8, '\xFF') + bytes({1, 2, 3, 0}));
  // 129 copies of 0x77 from the start of the second row to the eighth byte of the third
  EXPECT_EQ(all.substr(72, 129), std::string(129, '\x77'));
  EXPECT_EQ(all[72 + 129], 0);
}

// 640 bytes starting 0x00 0x05 are a MacBinary header and a MacPaint
// header with no pixels: a white page and the short-read message on the
// standard output, naming the file by its full path.
TEST_F(MacTest, HeadersWithoutPixels) {
  std::string data = bytes({0x00, 0x05}) + std::string(638, '\0');
  formats_test::Identified id = identifyBytes(data);
  EXPECT_EQ(id.out, path() + " is a 576x720 MacPaint image\n");
  formats_test::Loaded loaded = loadBytes(data);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.out, path() + ": Short read within image data, '0 of 720 rows read'\n");
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(pixels(*loaded.image), std::string(72 * 720, '\0'));
}

TEST_F(MacTest, CutInsideTheRows) {
  std::string data = std::string(512, '\0') + bytes({0xFF, 0xFF}) + whiteRows(3) + bytes({0x05, 1});
  formats_test::Loaded loaded = loadBytes(data);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.out, path() + ": Short read within image data, '3 of 720 rows read'\n");
  EXPECT_EQ(pixels(*loaded.image).substr(0, 3), bytes({0xFF, 0xFF, 0}));
}

TEST_F(MacTest, NotMacPaint) {
  for (const std::string& data : {std::string(511, '\0'), bytes({1}) + std::string(700, '\0'),
                                  bytes({0, 3}) + std::string(600, '\0')}) {
    formats_test::Identified id = identifyBytes(data);
    EXPECT_EQ(id.found, 0);
    EXPECT_FALSE(loadBytes(data).image);
  }
}

}  // namespace
