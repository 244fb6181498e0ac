// Options stored behind the image data of every format that reads them.
#include <gtest/gtest.h>

#include <string>

#include "peers.h"

namespace {

using formats_test::bytes;
using testing_support::readFile;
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

TEST_F(TrailingLoadersTest, BehindEachFormatsData) {
  for (const char* file :
       {"bitmap.pcx", "planes16.pcx", "colors256.pcx", "color24.pcx", "bitmap.mac", "macbinary.mac",
        "bitmap.img", "ellipse.img", "bitmap.cmuwm", "gray.fs", "mapped.fbm", "bitmap.fbm",
        "color.fbm", "area-be.area", "area-le.area"}) {
    SCOPED_TRACE(file);
    std::string data = readFile(formats_test::fixturePath(file));
    EXPECT_EQ(zoomAfterLoading(data + trailingOptions("-zoom 150")), 150u);
  }
}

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

}  // namespace
