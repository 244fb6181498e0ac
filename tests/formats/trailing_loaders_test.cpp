// Options stored behind the image data of a Sun raster, Utah RLE, G3 fax,
// X Bitmap and X Window Dump file are found and applied after a complete
// decode, and not looked for after damaged data (the RLE tests cover an
// unknown opcode).
#include <gtest/gtest.h>

#include <string>

#include "formats/imagetypes.h"
#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using testing_support::fixture;
using testing_support::readFile;
using testing_support::TempDir;
using testing_support::trailingOptions;

class TrailingLoadersTest : public ::testing::TestWithParam<std::string> {
 protected:
  void TearDown() override { EXPECT_EQ(zopenCount(), 0); }
  TempDir dir;
};

TEST_P(TrailingLoadersTest, FoundAfterACompleteImage) {
  std::string image = readFile(fixture("formats/fixtures/" + GetParam()));
  std::string path = dir.write(GetParam(), image + trailingOptions("-zoom 300"));
  ImageOptions options;
  options.name = path.data();
  formats_test::Loaded l = formats_test::loadWith(&options);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(options.xzoom, 300u);
}

INSTANTIATE_TEST_SUITE_P(Formats, TrailingLoadersTest,
                         ::testing::Values("sun-bitmap.ras", "sun24-rle.ras", "rle-color.rle",
                                           "rle-graymap.rle", "fax.g3", "fax-lsb.g3",
                                           "xbm-x11.xbm", "xbm-x10.xbm", "xwd-true16.xwd",
                                           "xwd-bitmap.xwd", "xwd-pseudo8-xy.xwd"),
                         formats_test::FixtureTestName());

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
