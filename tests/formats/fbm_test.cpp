// The FBM loader. No tool here reads FBM, so the fixtures' pixels are
// spelled out from the generator in the fixtures README; files built here
// cover the field checks, the maps and short data.
#include <gtest/gtest.h>

#include <string>

#include "peers.h"
#include "support/images.h"

namespace {

using formats_test::bytes;
using formats_test::pixels;

// The header fields as the text the file holds, so a test can write values no int could carry. The
// defaults agree with each other: 4x2 pixels of one 8-bit plane, rows of 4 bytes and a plane of 2
// * 4 = 8, with no colour map, so 8 bytes of data complete the image.
struct FbmLayout {
  std::string width = "4", height = "2", planes = "1", bits = "8", physbits = "8";
  std::string rowlen = "4", plnlen = "8", clrlen = "0", aspect = "1.0";
};

// Cuts or pads text to exactly size bytes. A text as long as its field gets no NUL after it, so
// such a header also tests that the field is read no further than its width.
std::string field(const std::string& text, size_t size) {
  std::string f = text.substr(0, size);
  f.resize(size, '\0');
  return f;
}

// Lays out the 256-byte header: 8 bytes of magic, five 8-byte fields, four 12-byte fields and two
// 80-byte texts. The magic's length of 8 takes in the literal's terminating NUL, which belongs to
// the signature.
std::string fbmHeader(const FbmLayout& f) {
  return std::string("%bitmap", 8) + field(f.width, 8) + field(f.height, 8) + field(f.planes, 8) +
         field(f.bits, 8) + field(f.physbits, 8) + field(f.rowlen, 12) + field(f.plnlen, 12) +
         field(f.clrlen, 12) + field(f.aspect, 12) + field("title", 80) + field("credits", 80);
}

class FbmTest : public formats_test::BuiltFileTest {};

TEST(FbmFixtures, IdentifyAndLoad) {
  using formats_test::fixturePath;
  {
    std::string path = fixturePath("mapped.fbm");
    formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(
        path, " is a 6x4 FBM image, depth 8 with 16 colors\n");
    ASSERT_TRUE(loaded.image);
    const Image& image = *loaded.image;
    EXPECT_EQ(image.type, IRGB);
    EXPECT_EQ(image.rgb.used, 16u);
    std::string expected;
    // The diagonal wraps past the 16 colors in the last row: x = 4, y = 3 gives 16 % 16 = 0.
    for (int y = 0; y < 4; y++)
      for (int x = 0; x < 6; x++) expected += static_cast<char>((x + 4 * y) % 16);
    EXPECT_EQ(pixels(image), expected);
    // The map's bytes are kept in the high half of 16-bit components, hence the shift.
    EXPECT_EQ(image.rgb.red[3], 51 << 8);
    EXPECT_EQ(image.rgb.green[3], 204 << 8);
    EXPECT_EQ(image.rgb.blue[3], 255 << 8);
  }
  {
    // 1 bit: a byte of 0 is black; ten pixels a row, the last two in the
    // top bits of the second byte.
    formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(
        fixturePath("bitmap.fbm"), " is a 10x3 FBM image, depth 1 with 0 colors\n");
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->type, IBITMAP);
    EXPECT_EQ(testing_support::bitsOf(loaded.image.get()),
              (std::vector<std::string>{"#..#..#..#", "..#..#..#.", ".#..#..#.."}));
  }
  {
    formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(
        fixturePath("color.fbm"), " is a 5x3 FBM image, depth 24 with 0 colors\n");
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->type, ITRUE);
    // The loaded image holds the three components of a pixel side by side, so p runs innermost.
    // Sums wrap at 256: x = 4, y = 2, p = 2 gives 480 % 256 = 224.
    std::string expected;
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++)
        for (int p = 0; p < 3; p++) expected += static_cast<char>((40 * x + 70 * y + 90 * p) % 256);
    EXPECT_EQ(pixels(*loaded.image), expected);
  }
}

// Each field out of range: its message; loading then aborts, identifying
// still claims the file and says so.
TEST_F(FbmTest, FieldChecks) {
  struct Case {
    const char* what;
    FbmLayout layout;
    std::string message;
  };
  // Starts each case from the valid defaults, so the only faults in a header are the ones its
  // change makes.
  auto with = [](auto change) {
    FbmLayout f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"width", with([](FbmLayout& f) { f.width = "0"; }), "Invalid width (0) on input\n"},
      {"height", with([](FbmLayout& f) { f.height = "40000"; }),
       "Invalid height (40000) on input\n"},
      {"planes", with([](FbmLayout& f) { f.planes = "2"; }),
       "Invalid number of planes (2) on input (must be 1 or 3)\n"},
      {"bits", with([](FbmLayout& f) { f.bits = "9"; }),
       "Invalid number of bits (9) on input (must be [1..8])\n"},
      {"physbits", with([](FbmLayout& f) { f.physbits = "4"; }),
       "Invalid number of physbits (4) on input (must be 1 or 8)\n"},
      {"row length", with([](FbmLayout& f) { f.rowlen = "0"; }),
       "Invalid row length (0) on input\n"},
      {"plane length of three planes", with([](FbmLayout& f) {
         // Three planes need a plane length to find the next plane, so 0 is refused by a message
         // of its own, not by the comparison with the rows.
         f.planes = "3";
         f.plnlen = "0";
       }),
       "Invalid plane length (0) on input\n"},
      {"plane length below the rows", with([](FbmLayout& f) { f.plnlen = "7"; }),
       "Invalid plane length (7) < (2) * (4) on input\n"},
      {"plane length below the largest rows", with([](FbmLayout& f) {
         // 32767 * 32767 is 1073676289, which still fits a 32-bit int, so the comparison holds at
         // the largest sizes.
         f.height = "32767";
         f.rowlen = "32767";
         f.plnlen = "1000";
       }),
       "Invalid plane length (1000) < (32767) * (32767) on input\n"},
      {"fields past an int", with([](FbmLayout& f) {
         // Both texts fill their fields to the last byte. The row length is out of range as well,
         // but the width is the one reported.
         f.width = "99999999";
         f.rowlen = "999999999999";
       }),
       "Invalid width (99999999) on input\n"},
      {"planes and bits whose product wraps an int", with([](FbmLayout& f) {
         // The product is about 7.9e15, so a check on planes times bits could wrap to a harmless
         // value; the number of planes has to be refused by itself.
         f.planes = "88888888";
         f.bits = "88888888";
       }),
       "Invalid number of planes (88888888) on input (must be 1 or 3)\n"},
      {"aspect too small", with([](FbmLayout& f) { f.aspect = "0.005"; }),
       "Invalid aspect ratio 0.005 on input\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The 16 bytes are more than the default layout's 8, so a refusal comes from the header and
    // not from short data.
    std::string data = fbmHeader(c.layout) + std::string(16, '\x01');
    formats_test::Identified id = identifyBytes(data);
    EXPECT_NE(id.found, 0);
    EXPECT_EQ(id.err, c.message + "FBM file error\n");
    formats_test::Loaded loaded = loadBytes(data);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err,
              c.message + "fbmLoad: " + path() + " - aborting, 'Bad screen descriptor'\n");
  }
}

TEST_F(FbmTest, AspectOfAHundredIsAccepted) {
  FbmLayout f;
  f.aspect = "100";
  EXPECT_TRUE(loadBytes(fbmHeader(f) + std::string(8, '\x05')).image);
}

// A 2-bit image with a map of 12 bytes uses 4 entries; levels past the map
// are taken as its top entry. Without a map the levels are grays.
TEST_F(FbmTest, Maps) {
  FbmLayout f;
  f.bits = "2";
  f.clrlen = "12";
  // The map is stored as all reds, then all greens, then all blues: 12 / 3 = 4 entries, and
  // green[2] is the seventh byte, 21.
  std::string map = bytes({0, 10, 20, 30, 1, 11, 21, 31, 2, 12, 22, 32});
  formats_test::Loaded mapped = loadBytes(fbmHeader(f) + map + bytes({0, 1, 2, 3, 3, 4, 200, 255}));
  ASSERT_TRUE(mapped.image);
  EXPECT_EQ(mapped.image->rgb.used, 4u);
  EXPECT_EQ(mapped.image->rgb.green[2], 21 << 8);
  EXPECT_EQ(pixels(*mapped.image), bytes({0, 1, 2, 3, 3, 3, 3, 3}));

  f.clrlen = "0";
  formats_test::Loaded gray = loadBytes(fbmHeader(f) + bytes({0, 1, 2, 3, 3, 2, 1, 0}));
  ASSERT_TRUE(gray.image);
  EXPECT_EQ(gray.image->rgb.used, 4u);
  // Two bits give four levels spread over the full range: 65535 * 1 / 3 = 21845.
  EXPECT_EQ(gray.image->rgb.red[1], 21845);
  EXPECT_EQ(gray.image->rgb.red[3], 65535);

  // Only 12 of the claimed 30000 bytes follow. A short map yields no image at all, unlike short
  // pixel data, which leaves a partial one.
  f.clrlen = "30000";
  formats_test::Loaded cut = loadBytesAs(fbmHeader(f) + map, "FBM Image");
  EXPECT_FALSE(cut.image);
  EXPECT_EQ(cut.err, "fbmLoad: " + path() + " - can't read colormap (30000 bytes)\n");
}

TEST_F(FbmTest, ShortData) {
  struct Case {
    const char* what;
    FbmLayout layout;
    std::string data, err;
  };
  // The plane length of 8 is at least 2 * 3, so this header passes the field checks and the fault
  // shows only while rows are read.
  FbmLayout narrow;
  narrow.rowlen = "3";
  narrow.plnlen = "8";
  // Two rows of 4 bytes leave 10 - 8 = 2 bytes of padding after each plane; the case supplies one
  // of them.
  FbmLayout three;
  three.planes = "3";
  three.plnlen = "10";
  const Case cases[] = {
      {"image data", FbmLayout{}, bytes({1, 2, 3, 4, 5}), "Short read within image data"},
      {"row padding",
       [] {
         // Each row carries 6 - 4 = 2 bytes of padding, and the data ends after the first. The
         // plane length grows to 2 * 6 to keep the header valid.
         FbmLayout f;
         f.rowlen = "6";
         f.plnlen = "12";
         return f;
       }(),
       bytes({1, 2, 3, 4, 0}), "Short read within row padding"},
      // A row length below the width fails at the first row.
      {"row length below the width", narrow, bytes({1, 2, 3, 4, 5, 6, 7, 8}),
       "Short read within row padding"},
      {"plane padding", three, bytes({1, 2, 3, 4, 5, 6, 7, 8, 0}),
       "Short read within plane padding"},
      // Padding as long as the field allows is skipped, never allocated.
      {"plane padding at the limit",
       [] {
         FbmLayout f;
         f.planes = "3";
         // The largest 32-bit int, which makes the padding 2147483647 - 8 = 2147483639 bytes.
         f.plnlen = "2147483647";
         return f;
       }(),
       bytes({1, 2, 3, 4, 5, 6, 7, 8, 0}), "Short read within plane padding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded loaded = loadBytes(fbmHeader(c.layout) + c.data);
    // Running out of data is reported but is not fatal: the image is still handed back.
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.err, "fbmLoad: " + path() + " - " + c.err + "\n");
  }
}

TEST_F(FbmTest, NotFbm) {
  std::string header = fbmHeader(FbmLayout{});
  // Replaces the NUL that ends the magic; the seven letters before it are not enough.
  header[7] = ' ';
  EXPECT_EQ(identifyBytes(header + std::string(8, '\0')).found, 0);
  // One byte less than the full header, so even a correct magic is not claimed.
  EXPECT_EQ(identifyBytes(fbmHeader(FbmLayout{}).substr(0, 255)).found, 0);
}

}  // namespace
