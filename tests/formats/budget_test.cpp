// The pixel budget in the loaders' contract: every loader refuses a header
// over it before it allocates, with a message that names the size, the
// budget and how to raise it; the store's own ceiling still comes first.
#include "support/budget.h"

#include <gtest/gtest.h>

#include <string>

#include "peers.h"

namespace {

using formats_test::BuiltFileTest;
using formats_test::bytes;
using formats_test::fixturePath;
using formats_test::ImageBytesLimit;
using formats_test::le16;
using formats_test::Loaded;
using testing_support::PixelBudget;

std::string overBudget(const std::string& loader, const std::string& path, unsigned w, unsigned h,
                       const std::string& budget) {
  return loader + ": " + path + " - " + std::to_string(w) + "x" + std::to_string(h) +
         " image is over the pixel budget of " + budget +
         " pixels (raise it with -budget or with budget= in .zebrc)\n";
}

// A GIF of one image of w x h whose data is a clear code and an end code.
std::string tinyGif(unsigned w, unsigned h) {
  return "GIF89a" + le16(w) + le16(h) + bytes({0x80, 0, 0, 0, 0, 0, 255, 255, 255}) + "," +
         le16(0) + le16(0) + le16(w) + le16(h) + bytes({0, 2, 1, 0x2C, 0, ';'});
}

// A PNG whose header claims w x h 8-bit pixels of the colour type (0 gray,
// 2 RGB), followed by a few bytes that would inflate to zeros.
std::string tinyPng(unsigned w, unsigned h, int type) {
  auto chunk = [](const std::string& type, const std::string& data) {
    std::string body = type + data;
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : body) {
      crc ^= b;
      for (int k = 0; k < 8; k++) crc = crc & 1 ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
    }
    return formats_test::be32(static_cast<unsigned>(data.size())) + body + formats_test::be32(~crc);
  };
  return "\x89PNG\r\n\x1a\n" +
         chunk("IHDR", formats_test::be32(w) + formats_test::be32(h) + bytes({8, type, 0, 0, 0})) +
         chunk("IDAT", bytes({0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01})) +
         chunk("IEND", "");
}

struct Format {
  const char* loader;
  std::string file;  // a fixture's path, or bytes written by the test
  bool fixture;
  unsigned width, height;
};

class BudgetTest : public BuiltFileTest {
 protected:
  std::string pathOf(const Format& f) { return f.fixture ? f.file : dir.write(fileName, f.file); }
};

// Headers read before decoding (PBM, GIF, JPEG) and a size learned while
// decoding (the X Pixmap loader asks itself): the budget holds for each,
// exactly at the size and not one pixel below it.
TEST_F(BudgetTest, EveryLoaderRefusesAHeaderOverTheBudget) {
  const Format formats[] = {
      {"pbmLoad", "P5 7 3 255\n" + std::string(21, 'x'), false, 7, 3},
      {"pbmLoad", "P1 9 2\n" + std::string(18, '1'), false, 9, 2},
      {"gifLoad", tinyGif(6, 5), false, 6, 5},
      {"jpegLoad", fixturePath("color.jpg"), true, 32, 40},
      {"pngLoad", fixturePath("png-rgba8.png"), true, 24, 16},
      {"xpixmapLoad",
       "/* XPM */\nstatic char * pic[] = {\n\"3 2 1 1\",\n\"a c red\",\n\"aaa\",\n\"aaa\"};\n",
       false, 3, 2},
  };
  for (const Format& f : formats) {
    SCOPED_TRACE(f.loader);
    std::string path = pathOf(f);
    uint64_t pixels = uint64_t{f.width} * f.height;
    {
      PixelBudget budget(pixels);
      Loaded loaded = formats_test::load(path);
      ASSERT_TRUE(loaded.image) << loaded.err;
      EXPECT_EQ(loaded.image->width, f.width);
    }
    PixelBudget budget(pixels - 1);
    Loaded loaded = formats_test::load(path);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err,
              overBudget(f.loader, path, f.width, f.height, std::to_string(pixels - 1)));
    // What a file merely claims is still told.
    EXPECT_EQ(formats_test::identify(path).found, 1);
  }
}

// A few bytes claiming billions of pixels are refused at the default budget
// before anything of that size is allocated.
TEST_F(BudgetTest, TinyFilesClaimingHugeImages) {
  struct Case {
    const char* loader;
    std::string bytes;
    unsigned width, height;
  } cases[] = {
      {"pbmLoad", "P5\n46341 46341\n255\n" + std::string(64, '\x80'), 46341, 46341},
      {"gifLoad", tinyGif(65535, 65535), 65535, 65535},
      {"pbmLoad", "P6 16385 16384 255\n", 16385, 16384},
      {"pngLoad", tinyPng(65535, 65535, 0), 65535, 65535},
      {"pngLoad", tinyPng(0x7FFFFFFF, 1, 0), 0x7FFFFFFF, 1},
      {"pngLoad", tinyPng(16385, 16384, 2), 16385, 16384},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.substr(0, 6));
    Loaded loaded = loadBytes(c.bytes);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, overBudget(c.loader, path(), c.width, c.height, "256M"));
  }
}

// The budget is weighed first, as its message says how to go on; the
// store's ceiling gives the old message within the budget, or with the
// budget off. Either is the one message: the file is not called unknown.
TEST_F(BudgetTest, TheBudgetComesFirst) {
  std::string pgm = "P5 100 100 255\n" + std::string(10000, 'x');
  ImageBytesLimit limit(5000);
  {
    PixelBudget budget(10);
    Loaded loaded = loadBytes(pgm);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, overBudget("pbmLoad", path(), 100, 100, "10"));
    EXPECT_EQ(loaded.out, "");
  }
  PixelBudget off(0);
  Loaded refused = loadBytes(pgm);
  EXPECT_FALSE(refused.image);
  EXPECT_EQ(refused.err, "pbmLoad: " + path() + " - Image too large (100x100)\n");
  EXPECT_EQ(refused.out, "");
  Loaded loaded = loadBytes("P5 70 70 255\n" + std::string(4900, 'x'));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
}

}  // namespace
