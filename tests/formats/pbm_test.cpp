/*
 * Checks the loader for plain, raw and compact PBM, PGM and PPM files by sending bytes through
 * identify and load and comparing the image and the text it prints. Fixture files are held against
 * a golden table and against each other, while short byte strings written in the tests pin down
 * single rules: bit order, scaling, clamping and comments. Damaged data must still give an image
 * with one message, but an impossible header gives a message and no image. Expected results stand
 * in tables, so a new case is normally a new row. The last test is wider and loads the sample
 * directory, whatever the format.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "image/limits.h"
#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using formats_test::digest;
using formats_test::fixturePath;
using formats_test::identify;
using formats_test::ImageBytesLimit;
using formats_test::load;
using formats_test::pixels;
using testing_support::readFile;
using testing_support::TempDir;

class PbmTest : public formats_test::LoaderTest {
 protected:
  // The tests below spell out both strings again in the messages they expect, so a change here has
  // to be made there too.
  PbmTest() : LoaderTest("image", "pbmLoad") {}
};

// The golden table: what each fixture identifies as and what it loads to.
// The digests cover the pixel store and the used map entries; regenerate
// them only after checking a changed image by other means.
struct Golden {
  const char* file;
  const char* description;  // after the name
  unsigned type;
  // For ITRUE rows used is 0 and is not compared.
  unsigned width, height, depth, used;
  // 0 means that the file sets no gamma of its own and the default applies.
  float gamma;
  // Encodings of one picture share a digest: the raw, plain and compact bitmap rows differ only in
  // file and description.
  uint64_t digest;
};

const Golden GoldenTable[] = {
    {"bitmap.pbm", " is a 13x5 RawBits PBM image\n", IBITMAP, 13, 5, 1, 2, 0.0f,
     0x20ec98393989d777ull},
    {"bitmap-plain.pbm", " is a 13x5 PBM image\n", IBITMAP, 13, 5, 1, 2, 0.0f,
     0x20ec98393989d777ull},
    {"bitmap-compact.pbm", " is a 13x5 Compact PBM image\n", IBITMAP, 13, 5, 1, 2, 0.0f,
     0x20ec98393989d777ull},
    {"gray.pgm", " is a 10x4 Raw PGM image with 16 levels\n", IRGB, 10, 4, 4, 16, 0.0f,
     0xb3e8b718b0e730e5ull},
    {"gray-plain.pgm", " is a 10x4 PGM image with 16 levels\n", IRGB, 10, 4, 4, 16, 0.0f,
     0xb3e8b718b0e730e5ull},
    {"gray-comments.pgm", " is a 10x4 PGM image with 16 levels\n", IRGB, 10, 4, 4, 16, 0.0f,
     0xb3e8b718b0e730e5ull},
    {"gray255.pgm", " is a 9x4 Raw PGM image with 256 levels\n", IRGB, 9, 4, 8, 256, 0.0f,
     0xe48416d42124253aull},
    {"color.ppm", " is a 7x3 Raw PPM image with 256 levels\n", ITRUE, 7, 3, 24, 0, 0.0f,
     0xe0ce25bfc91cd5daull},
    {"color-plain.ppm", " is a 7x3 PPM image with 256 levels\n", ITRUE, 7, 3, 24, 0, 0.0f,
     0xe0ce25bfc91cd5daull},
    {"color15.ppm", " is a 7x3 Raw PPM image with 16 levels\n", ITRUE, 7, 3, 24, 0, 0.0f,
     0x7808d1d41c2559ccull},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Golden. A failing case is then shown by its file name instead of a dump of the struct's bytes.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

using PbmGoldenTest = formats_test::FixtureTest<Golden>;

TEST_P(PbmGoldenTest, IdentifiesAndLoads) {
  const Golden& g = GetParam();
  std::string path = fixturePath(g.file);

  formats_test::Loaded quiet = formats_test::identifyThenLoadQuietly(path, g.description);
  // An ASSERT, not an EXPECT, because the next line dereferences the image.
  ASSERT_TRUE(quiet.image);
  const Image& image = *quiet.image;
  EXPECT_EQ(image.type, g.type);
  EXPECT_EQ(image.width, g.width);
  EXPECT_EQ(image.height, g.height);
  EXPECT_EQ(image.depth, g.depth);
  // A true colour image keeps its colours in the pixels, so there is no count of map entries to
  // hold it to.
  if (g.type != ITRUE) {
    EXPECT_EQ(image.rgb.used, g.used);
  }
  EXPECT_EQ(image.gamma, g.gamma);
  EXPECT_STREQ(image.title, path.c_str());
  // The actual value is printed in hex, the form the table uses, to be copied there once the
  // changed image has been checked.
  EXPECT_EQ(digest(image), g.digest) << std::hex << "actual digest 0x" << digest(image);

  // With verbose set the loader prints the same description.
  formats_test::Loaded loud = load(path, 1);
  ASSERT_TRUE(loud.image);
  EXPECT_EQ(loud.out, path + g.description);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PbmGoldenTest, ::testing::ValuesIn(GoldenTable),
                         formats_test::FixtureTestName());

// The variants of one picture decode to the same pixels, and the raw ones
// to the bytes that follow their header (scaled when maxval is not 255).
TEST_F(PbmTest, VariantsOfOnePictureAgree) {
  // The first file of a group is the reference for the others, so the inner loop starts at 1.
  const std::vector<std::vector<const char*>> groups = {
      {"bitmap.pbm", "bitmap-plain.pbm", "bitmap-compact.pbm"},
      {"gray.pgm", "gray-plain.pgm", "gray-comments.pgm"},
      {"color.ppm", "color-plain.ppm"},
  };
  for (const auto& group : groups) {
    formats_test::Loaded first = load(fixturePath(group[0]));
    ASSERT_TRUE(first.image);
    for (size_t i = 1; i < group.size(); i++) {
      formats_test::Loaded other = load(fixturePath(group[i]));
      ASSERT_TRUE(other.image) << group[i];
      EXPECT_EQ(pixels(*other.image), pixels(*first.image)) << group[i];
    }
  }

  struct Raw {
    const char* file;
    // Length of the header with the newline that ends it. For color15.ppm the lines P6, 7 3 and 15
    // take 3 + 4 + 3 = 10 bytes.
    size_t headerBytes;
    int maxval;
  };
  for (Raw raw : {Raw{"bitmap.pbm", 8, 1}, Raw{"gray.pgm", 11, 15}, Raw{"gray255.pgm", 11, 255},
                  Raw{"color.ppm", 11, 255}, Raw{"color15.ppm", 10, 15}}) {
    // An unscaled bitmap matches its file only if the spare bits are clear there, as the loader
    // clears them: a row 13 pixels wide leaves 3 spare bits in its second byte.
    std::string body = readFile(fixturePath(raw.file)).substr(raw.headerBytes);
    formats_test::Loaded loaded = load(fixturePath(raw.file));
    ASSERT_TRUE(loaded.image);
    // Only true colour samples are scaled; gray.pgm also has a maxval of 15, but its pixels are
    // map indices and stay as they are. A sample of 7 becomes 7 * 255 / 15 = 119. The
    // multiplication comes first, since 255 / 15 in the other order, 7 / 15, would give 0.
    if (raw.maxval == 15 && loaded.image->type == ITRUE)
      for (char& c : body) c = static_cast<char>(static_cast<unsigned char>(c) * 255 / 15);
    EXPECT_EQ(pixels(*loaded.image), body) << raw.file;
  }
}

// Small files whose decoded bytes are known exactly.
struct Exact {
  const char* what;
  // Bytes that contain a zero need the constructor with a length, as a bare literal ends at its
  // first zero. The length counts the header too: 7 bytes of header and 4 of data make the 11 of
  // the raw 9x2 bitmap.
  std::string bytes;
  unsigned type;
  unsigned width, height;
  // Bitmap rows start on a byte boundary with the leftmost pixel in the highest bit, so the row 1
  // 0 1 is 0xA0. Gray images with a map hold the sample itself, and true colour holds three bytes
  // a pixel.
  std::string pixels;
};

TEST_F(PbmTest, DecodesExactly) {
  // Compact rows are packed without padding: 0xB5 0x80 is 101 101 011 and then spare bits, which
  // gives the rows 0xA0, 0xA0 and 0x60. Scaling to 255 rounds down: 32768 of 65535 is 127.5 and
  // becomes 0x7F, and 100 of 300 is 85, or 0x55. A sample above maxval is clamped before it is
  // used, so 9 with a maxval of 3 is stored as 3 and stays inside the map.
  const Exact cases[] = {
      {"plain bitmap with separators", "P1\n2 2\n0 1\n1 0\n", IBITMAP, 2, 2, "\x40\x80"},
      {"plain bitmap without separators", "P1\n3 1\n101\n", IBITMAP, 3, 1, "\xA0"},
      {"comment after the magic", "P1 # a comment 7 8\n3 1\n1 0 1\n", IBITMAP, 3, 1, "\xA0"},
      {"comments between pixels", "P1\n3 1\n1#x9\n0\r\n\t1\n", IBITMAP, 3, 1, "\xA0"},
      {"plain bitmap across bytes", "P1 10 1 1111111111\n", IBITMAP, 10, 1,
       std::string("\xFF\xC0", 2)},
      {"raw bitmap 9 wide ignores the spare bits", std::string("P4\n9 2\n\xFF\xFF\x00\x7F", 11),
       IBITMAP, 9, 2, std::string("\xFF\x80\x00\x00", 4)},
      {"compact 4x2 splits one byte", std::string("\x2A\x17\x00\x04\x00\x02\xA5", 7), IBITMAP, 4, 2,
       "\xA0\x50"},
      {"compact rows start inside a byte", std::string("\x2A\x17\x00\x03\x00\x03\xB5\x80", 8),
       IBITMAP, 3, 3, std::string("\xA0\xA0\x60", 3)},
      {"plain graymap", "P2 2 1 3\n0 3\n", IRGB, 2, 1, std::string("\x00\x03", 2)},
      {"plain graymap, 16-bit levels", "P2 3 1 65535\n0 32768 65535\n", ITRUE, 3, 1,
       std::string("\x00\x00\x00\x7F\x7F\x7F\xFF\xFF\xFF", 9)},
      // Above a maxval of 255 raw samples are two bytes, most significant first.
      {"raw graymap over 256 levels", std::string("P5 2 1 300\n\x01\x2C\x00\x64", 15), ITRUE, 2, 1,
       std::string("\xFF\xFF\xFF\x55\x55\x55", 6)},
      {"raw graymap with 65536 levels", std::string("P5 2 1 65535\n\xFF\xFF\x80\x00", 17), ITRUE, 2,
       1, std::string("\xFF\xFF\xFF\x7F\x7F\x7F", 6)},
      {"raw pixmap with 65536 levels", std::string("P6 1 1 65535\n\xFF\xFF\x00\x00\x80\x00", 19),
       ITRUE, 1, 1, std::string("\xFF\x00\x7F", 3)},
      {"plain pixmap scales", "P3 1 1 15\n15 0 7\n", ITRUE, 1, 1, std::string("\xFF\x00\x77", 3)},
      {"plain pixmap ending in its last digit", "P3 2 1 255\n1 2 3 4 5 6", ITRUE, 2, 1,
       "\x01\x02\x03\x04\x05\x06"},
      {"raw pixmap", "P6 1 1 255\nabc", ITRUE, 1, 1, "abc"},
      {"samples above maxval count as maxval", "P2 3 1 3\n9 2 70000\n", IRGB, 3, 1,
       std::string("\x03\x02\x03", 3)},
      {"raw samples above maxval", std::string("P5 2 1 3\n\xC8\x01", 11), IRGB, 2, 1,
       std::string("\x03\x01", 2)},
      {"pixmap samples above maxval", std::string("P6 1 1 15\n\xC8\x0F\x00", 13), ITRUE, 1, 1,
       std::string("\xFF\xFF\x00", 3)},
      {"plain pixmap samples above maxval", "P3 1 1 15\n99 15 4000000000\n", ITRUE, 1, 1,
       std::string("\xFF\xFF\xFF", 3)},
  };
  for (const Exact& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded loaded = loadBytes(c.bytes);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.image->type, c.type);
    EXPECT_EQ(loaded.image->width, c.width);
    EXPECT_EQ(loaded.image->height, c.height);
    EXPECT_EQ(pixels(*loaded.image), c.pixels);
  }
}

// A maxval of 3 gives four levels, which fit in 2 bits, and a map of just four entries. Level i is
// i * 65535 / 3, so the entries are 0, 21845, 43690 and 65535, equal in red, green and blue.
TEST_F(PbmTest, SmallGraymapGetsAGrayMap) {
  formats_test::Loaded loaded = loadBytes("P2\n2 1\n3\n0 3\n");
  ASSERT_TRUE(loaded.image);
  const Image& image = *loaded.image;
  EXPECT_EQ(image.type, IRGB);
  EXPECT_EQ(image.depth, 2u);
  EXPECT_EQ(image.rgb.size, 4u);
  EXPECT_EQ(image.rgb.used, 4u);
  EXPECT_EQ(image.gamma, 0.0f);  // encoded levels: the default gamma applies
  const unsigned short levels[] = {0, 65535 / 3, 2 * 65535 / 3, 65535};
  for (unsigned i = 0; i < 4; i++) {
    EXPECT_EQ(image.rgb.red[i], levels[i]);
    EXPECT_EQ(image.rgb.green[i], levels[i]);
    EXPECT_EQ(image.rgb.blue[i], levels[i]);
  }
}

TEST_F(PbmTest, RawGraymapOf256LevelsIsCopied) {
  // Each byte value occurs once, in falling order, so a pixel's value differs from its position
  // and a mix-up of the two would show.
  std::string body;
  for (int i = 0; i < 256; i++) body += static_cast<char>(255 - i);
  formats_test::Loaded loaded = loadBytes("P5 16 16 255\n" + body);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->type, IRGB);
  EXPECT_EQ(loaded.image->rgb.size, 256u);
  EXPECT_EQ(loaded.image->rgb.used, 256u);
  // 65535 / 255 is exactly 257, so entry 128 is 128 * 257 = 32896.
  EXPECT_EQ(loaded.image->rgb.red[128], 128 * 65535 / 255);
  EXPECT_EQ(pixels(*loaded.image), body);
}

// Damaged data: a message on standard error naming the image, and the
// partly filled image.
struct Damaged {
  const char* what;
  std::string bytes;
  const char* message;  // after "pbmLoad: <name> - "
  // Empty means that the pixels are not compared, not that there are none.
  std::string pixels;
};

TEST_F(PbmTest, DamagedDataGivesMessageAndPartialImage) {
  // Whatever came before the damage is kept and the rest is zero. In the short raw bitmap a row
  // takes 2 bytes, so three 0xFF bytes fill row one, whose 7 spare bits are cleared to give 0xFF
  // 0x80, and half of row two, 0xFF 0x00. In the true graymap 0x03FF is 1023, full white, and the
  // lone 0x02 after it is half a sample and yields nothing.
  const Damaged cases[] = {
      {"plain bitmap short", "P1 3 2 1 0 1 1", "Short image\n", std::string("\xA0\x80", 2)},
      {"plain bitmap with a letter", "P1 3 1 1x1\n", "Bad image data\n", "\x80"},
      {"plain bitmap with a 2", "P1 3 1 1 1 2\n", "Bad image data\n", "\xC0"},
      {"raw bitmap short", std::string("P4 9 2\n\xFF\xFF\xFF", 10), "Short image\n",
       std::string("\xFF\x80\xFF\x00", 4)},
      {"compact short", std::string("\x2A\x17\x00\x04\x00\x04\xF0", 7), "Short image\n",
       std::string("\xF0\x00\x00\x00", 4)},
      {"plain graymap short", "P2 2 2 3\n1 2 3", "Short image\n", ""},
      {"raw graymap short", std::string("P5 3 1 255\n\x01\x02", 13), "Short image\n", ""},
      {"raw true graymap short", std::string("P5 3 1 1023\n\x03\xFF\x02", 15), "Short image\n",
       std::string("\xFF\xFF\xFF\0\0\0\0\0\0", 9)},
      {"plain pixmap short", "P3 1 1 255\n1 2\n", "Short image\n", ""},
      {"raw pixmap short", "P6 2 1 255\nabcd", "Short image\n", ""},
      {"header only", "P6 2 1 255\n", "Short image\n", ""},
  };
  for (const Damaged& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded loaded = loadBytes(c.bytes);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.out, "");
    // The whole of standard error is compared, so a second message would fail the case as well.
    EXPECT_EQ(loaded.err, "pbmLoad: " + dir.file("image") + " - " + c.message);
    if (!c.pixels.empty()) {
      EXPECT_EQ(pixels(*loaded.image), c.pixels);
    }
  }
}

// Covers raw cases whose pixels the table above leaves open. Only the bytes that were in the file
// are compared: 2 of 3 for the graymap, 4 of 6 for the pixmap.
TEST_F(PbmTest, PartialRawImagesKeepWhatWasRead) {
  formats_test::Loaded gray = loadBytes(std::string("P5 3 1 255\n\x07\x09", 13));
  ASSERT_TRUE(gray.image);
  EXPECT_EQ(pixels(*gray.image).substr(0, 2), "\x07\x09");
  formats_test::Loaded color = loadBytes("P6 2 1 255\nabcd");
  ASSERT_TRUE(color.image);
  EXPECT_EQ(pixels(*color.image).substr(0, 4), "abcd");
}

// Headers that cannot describe an image are refused with a message before
// anything is allocated; that message is the only one.
TEST_F(PbmTest, ImpossibleHeadersAreRefused) {
  // With a budget of 1 MiB the 5000x5000 pixmap is refused, as it needs 75,000,000 bytes at three
  // a pixel.
  ImageBytesLimit limit(1 << 20);
  struct Case {
    std::string bytes;
    // Without the final newline, unlike the messages of Damaged; the comparison adds it.
    std::string message;
  };
  // A number that is absent reads as -1, which tells it from a written 0: P2 4 gives 4x-1. A
  // number too large for an int stops at 2147483647 instead of wrapping round to a size that might
  // pass.
  const Case cases[] = {
      {"P1\n0 5\n", "Bad image size 0x5"},
      {"P4 7 0\n", "Bad image size 7x0"},
      {std::string("\x2A\x17\x00\x00\x00\x03", 6), "Bad image size 0x3"},
      {"P1\n", "Bad image size -1x-1"},
      {"P2 4", "Bad image size 4x-1"},
      {"P2 4 4 0\n0 0 0 0\n", "Bad maxval 0"},
      {"P5 4 4\n", "Bad maxval -1"},
      {"P6 1 1 0\nabc", "Bad maxval 0"},
      {"P6 5000 5000 255\n", "Image too large (5000x5000)"},
      {"P5 99999999999999999999 1 255\n", overBudgetText(2147483647, 1)},
      {"P1 100000 100000\n", overBudgetText(100000, 100000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    formats_test::Loaded loaded = loadBytes(c.bytes);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "pbmLoad: " + dir.file("image") + " - " + c.message + "\n");
    EXPECT_EQ(loaded.out, "");
  }
}

// Identifying does not judge the header: a maxval of 0 is described here, though loading refuses
// it. The level count is maxval + 1, except that a maxval already held at 2147483647 is reported
// as it is, since one more would overflow an int. Compact sizes are two bytes each, high byte
// first, so 0x01 0x00 is 256.
TEST_F(PbmTest, IdentifyReportsHeaderValuesAsFound) {
  struct Case {
    std::string bytes;
    const char* description;
  };
  const Case cases[] = {
      {"P2 4 4 0\n", " is a 4x4 PGM image with 1 levels\n"},
      {"P1\n", " is a -1x-1 PBM image\n"},
      {"P3 1 1 99999999999\n", " is a 1x1 PPM image with 2147483647 levels\n"},
      {std::string("\x2A\x17\xFF\xFF\x01\x00", 6), " is a 65535x256 Compact PBM image\n"},
  };
  for (const Case& c : cases) {
    std::string path = dir.write("image", c.bytes);
    formats_test::Identified id = identify(path);
    EXPECT_NE(id.found, 0);
    EXPECT_EQ(id.out, path + c.description);
  }
}

TEST_F(PbmTest, OtherDataIsNotClaimed) {
  // The compact cases are a header one byte short of its 6 and one with the two magic bytes
  // swapped. The others have no digit after the P, an unsupported digit or a lower-case p.
  for (std::string bytes :
       {std::string(""), std::string("P"), std::string("P7 1 1 1\n"), std::string("p1 1 1\n"),
        std::string("\x2A\x17\x00\x01\x00", 5), std::string("\x17\x2A\x00\x01\x00\x01\x00", 7)}) {
    std::string path = dir.write("image", bytes);
    formats_test::Identified id = identify(path);
    EXPECT_EQ(id.found, 0);
    EXPECT_EQ(id.out, path + ": unknown or unsupported image type\n");
    formats_test::Loaded loaded = load(path);
    EXPECT_FALSE(loaded.image);
    // Data that no format claims is not a loading failure, so nothing goes to standard error.
    EXPECT_EQ(loaded.err, "");
  }
}

}  // namespace

namespace {

// The demo's samples load without a word.
TEST(Samples, AllLoadCleanly) {
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(ZEB_SOURCE_DIR) + "/samples")) {
    std::string name = entry.path().filename();
    // Entries without a dot in their name are passed over. The directory is read in no particular
    // order, which does not matter because each sample is checked by itself.
    if (name.find('.') != std::string::npos) names.push_back(entry.path());
  }
  // Without this an empty or wrong directory would pass, as the loop below would check nothing.
  ASSERT_GE(names.size(), 3u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    formats_test::Identified id = identify(name);
    EXPECT_NE(id.found, 0);
    EXPECT_EQ(id.err, "");
    formats_test::Loaded loaded = load(name);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(loaded.err, "");
    // Checked after each sample, so that a stream left open is reported with the name of the file
    // that caused it.
    EXPECT_EQ(zopenCount(), 0);
  }
}

}  // namespace
