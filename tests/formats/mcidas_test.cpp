// The McIDAS area file loader. No tool here reads area files; the
// fixtures' pixels are spelled out from their generator (fixtures README).
#include <gtest/gtest.h>

#include <string>

#include "image/limits.h"
#include "peers.h"

namespace {

using formats_test::le32;
using formats_test::pixels;

// Both byte orders load alike; the description names the sensor.
TEST(McidasFixtures, BothByteOrders) {
  struct Case {
    const char* file;
    const char* line;
  };
  for (Case c : {Case{"area-be.area", "GOES-I (IMAGER) 93120 180000 (1200, 3400) (2, 4)\n"},
                 Case{"area-le.area", "Unknown 93120 180000 (1200, 3400) (2, 4)\n"}}) {
    SCOPED_TRACE(c.file);
    std::string path = formats_test::fixturePath(c.file);
    formats_test::Identified id = formats_test::identify(path);
    EXPECT_NE(id.found, 0);
    EXPECT_EQ(id.out, c.line);  // the image name is not part of the line
    formats_test::Loaded loaded = formats_test::load(path);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(loaded.err, "");
    const Image& image = *loaded.image;
    EXPECT_EQ(image.type, IRGB);
    EXPECT_EQ(image.width, 12u);
    EXPECT_EQ(image.height, 5u);
    std::string expected;
    for (int y = 0; y < 5; y++)
      for (int x = 0; x < 12; x++) expected += static_cast<char>((x * 23 + y * 51) % 256);
    EXPECT_EQ(pixels(image), expected);
    // 255 entries in use; the map has room for every byte value, so a pixel
    // of 255 stays inside it.
    EXPECT_EQ(image.rgb.used, 255u);
    EXPECT_EQ(image.rgb.size, 256u);
    EXPECT_EQ(image.rgb.red[254], 254 * 257);
    EXPECT_EQ(formats_test::load(path, 1).out, c.line);
  }
}

// A directory of 64 words in the given order, with the pixels behind it.
std::string area(bool little, int width, int height, int bytesPerPixel, int sensor = 7) {
  int words[64] = {};
  words[1] = 4;
  words[2] = sensor;
  words[8] = height;
  words[9] = width;
  words[13] = bytesPerPixel;
  std::string s;
  for (int w : words) {
    std::string v = le32(static_cast<unsigned>(w));
    s += little ? v : std::string(v.rbegin(), v.rend());
  }
  return s + std::string(512, '\0');
}

class McidasTest : public formats_test::BuiltFileTest {};

// Word 13 says how many bytes an element has, but one byte is read for
// each pixel; the image is 8 bits deep whatever it says.
TEST_F(McidasTest, DepthIsAlwaysEightBits) {
  for (int perPixel : {0, 1, 3, -1}) {
    SCOPED_TRACE(perPixel);
    formats_test::Loaded loaded = loadBytes(area(true, 3, 1, perPixel) + "\x01\xFE\xFF");
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->depth, 8u);
    EXPECT_EQ(loaded.image->rgb.size, 256u);
    EXPECT_EQ(pixels(*loaded.image), "\x01\xFE\xFF");
  }
}

TEST_F(McidasTest, Sensors) {
  struct Case {
    int sensor;
    const char* name;
  };
  for (Case c :
       {Case{0, "Non-Image Derived Data"}, Case{70, "GOES-I (IMAGER)"}, Case{90, "RAW METEOSAT"},
        Case{91, "Unknown"}, Case{120, "Unknown"}, Case{-1, "Unknown"}, Case{50, "Hubble St."}}) {
    EXPECT_EQ(identifyBytes(area(false, 1, 1, 1, c.sensor) + "x").out,
              std::string(c.name) + " 0 0 (0, 0) (0, 0)\n");
  }
}

// Sizes a header may claim in either byte order: refused before anything
// is allocated.
TEST_F(McidasTest, AbsurdSizes) {
  formats_test::ImageBytesLimit limit(1 << 20);
  struct Case {
    int width, height;
    std::string err;
  };
  const Case cases[] = {
      {0x7FFFFFFF, 0x7FFFFFFF, overBudgetText(0x7FFFFFFF, 0x7FFFFFFF)},
      {100000, 100000, overBudgetText(100000, 100000)},
      {-5, 3, "Bad image size -5x3"},
      {4, 0, "Bad image size 4x0"},
  };
  for (bool little : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.err);
      formats_test::Loaded loaded =
          loadBytesAs(area(little, c.width, c.height, 1), "McIDAS areafile");
      EXPECT_FALSE(loaded.image);
      EXPECT_EQ(loaded.err, "mcidasLoad: " + path() + " - " + c.err + "\n");
    }
  }
}

TEST_F(McidasTest, ShortData) {
  formats_test::Loaded loaded = loadBytes(area(false, 4, 2, 1) + "abcde");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "mcidasLoad: " + path() + " - Short read within image data\n");
  EXPECT_EQ(pixels(*loaded.image).substr(0, 5), "abcde");

  // The 512 bytes after the directory missing: not loaded (asked of this
  // format alone, as MacPaint would take any such file).
  int format = 0;
  while (ImageTypes[format].name && std::string(ImageTypes[format].name) != "McIDAS areafile")
    format++;
  ASSERT_NE(ImageTypes[format].name, nullptr);
  formats_test::Loaded cut =
      formats_test::load(dir.write(fileName, area(true, 4, 2, 1).substr(0, 600)), 0, format);
  EXPECT_FALSE(cut.image);
  EXPECT_EQ(cut.err, "");
}

TEST_F(McidasTest, WordOneMustBeFour) {
  // (cut short of 512 bytes, so that MacPaint does not take it)
  std::string data = area(true, 2, 2, 1).substr(0, 300);
  data[4] = 5;
  EXPECT_EQ(identifyBytes(data).found, 0);
  EXPECT_EQ(identifyBytes(area(true, 2, 2, 1).substr(0, 255)).found, 0);
}

}  // namespace
