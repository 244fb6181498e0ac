// The GEM bit image loader: the fixtures against gemtopnm, every kind of
// item, the header checks and damaged data.
#include <gtest/gtest.h>

#include <string>

#include "peers.h"

namespace {

using formats_test::be16;
using formats_test::bytes;
using formats_test::pixels;

// gemtopnm keeps the line width of the header; the loader rounds it up to
// whole bytes, so the image has up to 7 more columns, all white.
TEST(GemFixtures, MatchGemtopnmInTheirWidth) {
  struct Case {
    const char* file;
    const char* description;
    unsigned width;
  };
  // In both fixtures the width in the description is already the rounded one, a multiple of 8, so
  // it is also the width expected of the loaded image.
  for (Case c : {Case{"bitmap.img", " is a 16x5 GEM Bit Image\n", 16},
                 Case{"ellipse.img", " is a 48x20 GEM Bit Image\n", 48}}) {
    SCOPED_TRACE(c.file);
    std::string path = formats_test::fixturePath(c.file);
    formats_test::Loaded loaded = formats_test::identifyThenLoadQuietly(path, c.description);
    ASSERT_TRUE(loaded.image);
    const Image& image = *loaded.image;
    EXPECT_EQ(image.type, IBITMAP);
    EXPECT_EQ(image.width, c.width);
    formats_test::Reference ref = formats_test::decodeWith({"gemtopnm", path});
    ASSERT_TRUE(ref.ok) << ref.err;
    EXPECT_EQ(ref.height, image.height);
    // Strictly less: a fixture whose header width was already a multiple of 8 would have no added
    // columns, and the white padding check below would compare empty strings.
    EXPECT_LT(ref.width, image.width);
    std::string ours = formats_test::colors(image);
    for (unsigned y = 0; y < image.height; y++) {
      // The two buffers have different row lengths, so they can't be compared whole. Row y starts
      // at y * image.width * 3 in ours and at y * ref.width * 3 in the reference, with three bytes
      // per pixel.
      EXPECT_EQ(ours.substr(y * image.width * 3, ref.width * 3),
                ref.rgb.substr(y * ref.width * 3, ref.width * 3));
      EXPECT_EQ(ours.substr((y * image.width + ref.width) * 3, (image.width - ref.width) * 3),
                std::string((image.width - ref.width) * 3, '\xFF'));
    }
    // Loading says "GEM Image" where identifying says "GEM Bit Image".
    formats_test::Loaded loud = formats_test::load(path, 1);
    EXPECT_EQ(loud.out, path + " is a " + std::to_string(c.width) + "x" +
                            std::to_string(image.height) + " GEM Image\n");
  }
}

// The defaults describe a valid one-plane image of 16x2, which is two bytes per row and four bytes
// of pixels. Tests change single fields and count their items against those four bytes.
struct GemLayout {
  int version = 1, words = 8, planes = 1, patternLength = 2, width = 16, height = 2;
};

// Eight 16-bit words are written whatever g.words says, so a value below 8 changes only the field
// and not the length of the header.
std::string gemHeader(const GemLayout& g) {
  std::string h = be16(static_cast<unsigned>(g.version)) + be16(static_cast<unsigned>(g.words)) +
                  be16(static_cast<unsigned>(g.planes)) +
                  be16(static_cast<unsigned>(g.patternLength)) + be16(85) + be16(85) +
                  be16(static_cast<unsigned>(g.width)) + be16(static_cast<unsigned>(g.height));
  // Words past the eighth hold a filler that is not zero. A loader that took them for image data
  // would decode 0xAB as a run and spoil the expected pixels.
  for (int i = 8; i < g.words; i++) h += be16(0xABCD);
  return h;
}

class GemTest : public formats_test::BuiltFileTest {
 protected:
  GemTest() { fileName = "image.img"; }
};

TEST_F(GemTest, Items) {
  struct Case {
    const char* what;
    GemLayout layout;
    std::string items;
    std::string pixels;
  };
  auto layout = [](int width, int height, int words = 8, int patternLength = 2) {
    GemLayout g;
    g.width = width;
    g.height = height;
    g.words = words;
    g.patternLength = patternLength;
    return g;
  };
  // In the items, a byte with the high bit set is a run of 0xFF and one without it a run of zeros,
  // the low seven bits being the count: 0x85 gives five bytes of 0xFF, 0x05 five zeros. 0x80 n
  // copies n literal bytes, and 0x00 n repeats a pattern of patternLength bytes n times. 0 0 0xFF
  // n shows the next row n times, so with n = 3 the row 1 2 fills three rows and 0x82 the fourth.
  const Case cases[] = {
      {"solid runs", layout(80, 1), bytes({0x85, 0x05}),
       std::string(5, '\xFF') + std::string(5, '\0')},
      {"a width of 100 is 13 bytes", layout(100, 1), bytes({0x8D}), std::string(13, '\xFF')},
      {"literal run", layout(16, 1), bytes({0x80, 2, 0x12, 0x34}), bytes({0x12, 0x34})},
      {"pattern run", layout(64, 1), bytes({0x00, 0x04, 0xA5, 0x5A}),
       bytes({0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A, 0xA5, 0x5A})},
      {"vertical replication", layout(16, 4), bytes({0, 0, 0xFF, 3, 0x80, 2, 1, 2, 0x82}),
       bytes({1, 2, 1, 2, 1, 2, 0xFF, 0xFF})},
      {"header of 9 words", layout(8, 1, 9), bytes({0x81}), bytes({0xFF})},
      // A row used 0 times in all is shown once.
      {"replication count 0", layout(8, 3),
       bytes({0, 0, 0xFF, 0, 0x80, 1, 0xAA, 0x80, 1, 0x55, 0x81}), bytes({0xAA, 0x55, 0xFF})},
      // A pattern of no bytes writes nothing.
      {"pattern length 0", layout(8, 2, 8, 0), bytes({0x00, 0x09, 0x80, 1, 0x12, 0x81}),
       bytes({0x12, 0xFF})},
      // Runs, patterns and copies that pass the end of the image stop there.
      {"solid run past the end", layout(8, 2), bytes({0xFF}), bytes({0xFF, 0xFF})},
      {"pattern past the end", layout(16, 1), bytes({0x00, 0xFF, 0x01, 0x02}), bytes({0x01, 0x02})},
      {"copies past the end", layout(8, 2), bytes({0, 0, 0xFF, 0xFF, 0x81}), bytes({0xFF, 0xFF})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded loaded = loadBytes(gemHeader(c.layout) + c.items);
    ASSERT_TRUE(loaded.image);
    // Items that overrun the image are clipped silently; they don't count as damaged data.
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(pixels(*loaded.image), c.pixels);
  }
}

TEST_F(GemTest, HeadersThatAreNotGem) {
  // Each header differs from a loadable one in a single field, and the four 0x81 items fill the
  // 16x2 image exactly, so a refusal can only come from that field.
  auto with = [](auto change) {
    GemLayout g;
    change(g);
    return gemHeader(g) + bytes({0x81, 0x81, 0x81, 0x81});
  };
  for (const std::string& data : {
           with([](GemLayout& g) { g.version = 2; }),
           with([](GemLayout& g) { g.words = 7; }),
           with([](GemLayout& g) { g.patternLength = 256; }),
           with([](GemLayout& g) { g.width = 0; }),
           with([](GemLayout& g) { g.width = 8193; }),
           with([](GemLayout& g) { g.height = 8193; }),
           with([](GemLayout& g) { g.planes = 257; }),
           gemHeader(GemLayout{}).substr(0, 15),
       }) {
    EXPECT_EQ(identifyBytes(data).found, 0);
    formats_test::Loaded loaded = loadBytes(data);
    EXPECT_FALSE(loaded.image);
    // A file that isn't taken for GEM is passed over without a message from the loader, unlike the
    // colour image in the next test.
    EXPECT_EQ(loaded.err, "");
  }
}

// Four planes make a believable header, so loading names the reason, while identifying just finds
// nothing.
TEST_F(GemTest, ColorImagesAreRefused) {
  GemLayout g;
  g.planes = 4;
  std::string data = gemHeader(g) + bytes({0x81, 0x81});
  formats_test::Identified id = identifyBytes(data);
  EXPECT_EQ(id.found, 0);
  formats_test::Loaded loaded = loadBytes(data);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "imgLoad: " + path() + " - Color images are not supported (yet)\n");
}

TEST_F(GemTest, DamagedData) {
  struct Case {
    const char* what;
    std::string items;
    std::string out, err;  // after the path in err
    std::string pixels;
  };
  // Damage still yields an image: bytes decoded before the fault stay and the rest of the four are
  // zero. In the fourth case 0x82 completes the first row, 0x12 stands where 0xFF is required, and
  // decoding stops there, so the 0x81 behind it leaves no pixel. In the last, a literal of three
  // bytes has only one, and that 7 is kept.
  const Case cases[] = {
      {"end of data", bytes({0x81}), "", " - premature EOF\n", bytes({0xFF, 0, 0, 0})},
      {"end after 0x00", bytes({0x81, 0x81, 0x00}), "", " - premature EOF\n",
       bytes({0xFF, 0xFF, 0, 0})},
      {"replication inside a row", bytes({0x81, 0, 0, 0xFF, 2}), "GEM Image Failure: corrupted\n",
       " - premature EOF\n", bytes({0xFF, 0, 0, 0})},
      {"0x00 0x00 without 0xFF", bytes({0x82, 0, 0, 0x12, 0x81}), "", " - corrupted\n",
       bytes({0xFF, 0xFF, 0, 0})},
      {"literal cut short", bytes({0x80, 3, 7}), "", " - premature EOF\n", bytes({7, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formats_test::Loaded loaded = loadBytes(gemHeader(GemLayout{}) + c.items);
    ASSERT_TRUE(loaded.image);
    // The replication case reports in two places: the complaint about starting in mid-row goes to
    // standard output, the premature end to the error output.
    EXPECT_EQ(loaded.out, c.out);
    EXPECT_EQ(loaded.err, "imgLoad: " + path() + c.err);
    EXPECT_EQ(pixels(*loaded.image), c.pixels);
  }
}

}  // namespace
