// The CMU WM raster loader against cmuwmtopbm; depth, size and short data.
#include <gtest/gtest.h>

#include <string>

#include "image/limits.h"
#include "peers.h"

namespace {

using formats_test::be16;
using formats_test::be32;
using formats_test::bytes;
using formats_test::pixels;

TEST(CmuwmFixture, MatchesCmuwmtopbm) {
  formats_test::expectSameAsPeer(
      {"bitmap.cmuwm", " is a 13x5 1 plane CMU WM raster\n", IBITMAP, {"cmuwmtopbm"}});
}

std::string cmuwmHeader(unsigned width, unsigned height, unsigned depth = 1) {
  return be32(0xF10040BB) + be32(width) + be32(height) + be16(depth);
}

class CmuwmTest : public formats_test::BuiltFileTest {};

// A set bit is white in the file; the bits past the last pixel of a row
// are not pixels.
TEST_F(CmuwmTest, BitsAreInverted) {
  formats_test::Loaded loaded = loadBytes(cmuwmHeader(10, 2) + bytes({0xFF, 0xC0, 0x0F, 0x00}));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixels(*loaded.image), bytes({0x00, 0x00, 0xF0, 0xC0}));
}

TEST_F(CmuwmTest, OnlyDepthOneIsLoaded) {
  std::string data = cmuwmHeader(8, 1, 8) + std::string(8, '\0');
  EXPECT_EQ(identifyBytes(data).out, path() + " is a 8x1 8 plane CMU WM raster\n");
  formats_test::Loaded loaded = loadBytes(data);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "cmuwmLoad: " + path() + " - raster is of depth 8, must be 1\n");
}

TEST_F(CmuwmTest, Sizes) {
  formats_test::ImageBytesLimit limit(1 << 20);
  struct Case {
    unsigned width, height;
    std::string err;
  };
  const Case cases[] = {
      {0, 5, "Bad image size 0x5"},
      {0x80000000u, 5, "Bad image size -2147483648x5"},
      {100000, 100000, overBudgetText(100000, 100000)},
  };
  for (const Case& c : cases) {
    formats_test::Loaded loaded = loadBytes(cmuwmHeader(c.width, c.height));
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "cmuwmLoad: " + path() + " - " + c.err + "\n");
  }
}

// Short data: the whole rows read, the rest white, a message on the
// standard output.
TEST_F(CmuwmTest, ShortRaster) {
  formats_test::Loaded loaded = loadBytes(cmuwmHeader(16, 3) + bytes({0x0F, 0xF0, 0x00}));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.out, "cmuwmLoad: " + path() + " - short raster\n");
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(pixels(*loaded.image), bytes({0xF0, 0x0F, 0, 0, 0, 0}));
}

}  // namespace
