// Options stored behind the image data of every format that reads them are
// found and applied after a complete decode, and not looked for after data
// cut short (the RLE tests cover an unknown opcode; GEM reads them even after
// damaged data).
#include <gtest/gtest.h>

#include <string>

#include "input/zio.h"
#include "loading.h"
#include "peers.h"
#include "support/support.h"

namespace {

using formats_test::bytes;
using testing_support::fixture;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::trailingOptions;

class TrailingLoadersTest : public formats_test::BuiltFileTest {
 protected:
  // Loads the bytes and returns the zoom the options record ended with.
  unsigned zoomAfterLoading(const std::string& data) {
    std::string name = dir.write(fileName, data);
    ImageOptions options;
    options.name = name.data();
    formats_test::Loaded loaded = formats_test::loadWith(&options);
    EXPECT_TRUE(loaded.image);
    return options.xzoom;
  }
};

class TrailingFixturesTest : public ::testing::TestWithParam<std::string> {
 protected:
  void TearDown() override { EXPECT_EQ(zopenCount(), 0); }
  TempDir dir;
};

TEST_P(TrailingFixturesTest, FoundAfterACompleteImage) {
  std::string image = readFile(fixture("formats/fixtures/" + GetParam()));
  std::string path = dir.write(GetParam(), image + trailingOptions("-zoom 300"));
  ImageOptions options;
  options.name = path.data();
  formats_test::Loaded l = formats_test::loadWith(&options);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(options.xzoom, 300u);
}

INSTANTIATE_TEST_SUITE_P(Formats, TrailingFixturesTest,
                         ::testing::Values("sun-bitmap.ras", "sun24-rle.ras", "rle-color.rle",
                                           "rle-graymap.rle", "fax.g3", "fax-lsb.g3", "xbm-x11.xbm",
                                           "xbm-x10.xbm", "xwd-true16.xwd", "xwd-bitmap.xwd",
                                           "xwd-pseudo8-xy.xwd", "bitmap.pcx", "planes16.pcx",
                                           "colors256.pcx", "color24.pcx", "bitmap.mac",
                                           "macbinary.mac", "bitmap.img", "ellipse.img",
                                           "bitmap.cmuwm", "gray.fs", "mapped.fbm", "bitmap.fbm",
                                           "color.fbm", "area-be.area", "area-le.area"),
                         formats_test::FixtureTestName());

// A GEM image whose data is found corrupt still has its options read.
TEST_F(TrailingLoadersTest, GemAfterCorruptData) {
  std::string header = formats_test::be16(1) + formats_test::be16(8) + formats_test::be16(1) +
                       formats_test::be16(2) + formats_test::be16(85) + formats_test::be16(85) +
                       formats_test::be16(8) + formats_test::be16(4);
  EXPECT_EQ(zoomAfterLoading(header + bytes({0x81, 0, 0, 0x12}) + trailingOptions("-zoom 150")),
            150u);
}

// Data cut short: whatever follows is not looked at.
TEST_F(TrailingLoadersTest, NotAfterShortData) {
  std::string fs = "PicData: 2 1 8\n\n00 " + trailingOptions("-zoom 150");
  EXPECT_EQ(zoomAfterLoading(fs), 0u);
}

TEST(TrailingXBitmap, NotAfterDamagedData) {
  TempDir dir;
  std::string path = dir.write("image.xbm",
                               "#define a_width 8\n#define a_height 2\n"
                               "static char a_bits[] = {\n0x01, 0X02};\n" +
                                   trailingOptions("-zoom 300"));
  ImageOptions options;
  options.name = path.data();
  formats_test::Loaded l = formats_test::loadWith(&options);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "xbitmapLoad: " + path + " - short read on X bitmap file\n");
  EXPECT_EQ(options.xzoom, 0u);
}

}  // namespace
