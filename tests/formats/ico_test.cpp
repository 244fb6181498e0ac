// The ICO and CUR loader: the largest entry, stored as a bitmap with its
// mask or alpha, or as a PNG, against winicontopam; masks over palette
// pixels, and directories that are not icons.
#include <gtest/gtest.h>

#include <string>

#include "alpha_peers.h"
#include "peers.h"

namespace {

using formats_test::bytes;
using formats_test::fixturePath;
using formats_test::le16;
using formats_test::le32;

struct IcoCase {
  const char* file;
  const char* description;
  const char* reference;  // the icon winicontopam reads for the same picture
};

const IcoCase Fixtures[] = {
    {"ico-alpha32.ico", " is a 13x9 32-bit ICO icon\n", "ico-alpha32.ico"},
    // Two entries, 13x9 and 7x5, of 16 colours with masks.
    {"ico-sizes.ico", " is a 13x9 4-bit ICO icon, largest of 2 images\n", "ico-sizes.ico"},
    {"ico-cursor.cur", " is a 13x9 CUR cursor, largest of 2 images\n", "ico-sizes.ico"},
    // A PNG with alpha of the same picture as the 32-bit icon.
    {"ico-png-entry.ico", " is a 13x9 32-bit ICO icon (PNG)\n", "ico-alpha32.ico"},
};

inline void PrintTo(const IcoCase& c, std::ostream* os) { *os << c.file; }

class IcoFixtureTest : public formats_test::FixtureTest<IcoCase> {};

TEST_P(IcoFixtureTest, MatchesWinicontopam) {
  const IcoCase& c = GetParam();
  formats_test::Loaded loaded =
      formats_test::identifyThenLoadQuietly(fixturePath(c.file), c.description);
  ASSERT_TRUE(loaded.image);
  formats_test::expectOverWhite(*loaded.image, {"winicontopam", fixturePath(c.reference)});
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IcoFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

// An icon of one bitmap entry: a version 3 header of twice the height,
// the palette, the pixel rows and the mask rows (bottom first).
std::string icon(unsigned width, unsigned height, unsigned bits, const std::string& palette,
                 const std::string& rows, const std::string& mask) {
  std::string dib = le32(40) + le32(width) + le32(height * 2) + le16(1) + le16(bits) + le32(0) +
                    le32(0) + le32(0) + le32(0) + le32(0) + le32(0) + palette + rows + mask;
  return bytes({0, 0, 1, 0, 1, 0}) +
         bytes({static_cast<int>(width), static_cast<int>(height), 0, 0}) + le16(1) + le16(bits) +
         le32(static_cast<unsigned>(dib.size())) + le32(22) + dib;
}

class IcoTest : public formats_test::BuiltFileTest {
 protected:
  IcoTest() { fileName = "image.ico"; }
};

// Over palette pixels, the mask's set bits show the background: the
// picture becomes true colour. Without a set bit it stays a bitmap.
TEST_F(IcoTest, MaskOverPalettePixels) {
  std::string palette = bytes({0, 0, 255, 0, 255, 0, 0, 0});  // red, blue
  std::string rows = bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0});   // bottom: 0 1; top: 1 0
  formats_test::Loaded masked =
      loadBytes(icon(2, 2, 1, palette, rows, bytes({0x80, 0, 0, 0, 0, 0, 0, 0})));
  ASSERT_TRUE(masked.image);
  EXPECT_EQ(masked.image->type, ITRUE);
  EXPECT_EQ(formats_test::pixels(*masked.image),
            bytes({0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255}));

  formats_test::Loaded opaque = loadBytes(icon(2, 2, 1, palette, rows, std::string(8, '\0')));
  ASSERT_TRUE(opaque.image);
  EXPECT_EQ(opaque.image->type, IBITMAP);
  EXPECT_EQ(formats_test::colors(*opaque.image),
            bytes({0, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 255}));
}

// 32-bit pixels with alpha of their own ignore the mask; with alpha 0
// everywhere (old icons) the mask decides.
TEST_F(IcoTest, AlphaOrMask) {
  std::string mask = bytes({0x80, 0, 0, 0});
  formats_test::Loaded alpha = loadBytes(icon(1, 1, 32, "", bytes({10, 20, 30, 255}), mask));
  ASSERT_TRUE(alpha.image);
  EXPECT_EQ(formats_test::pixels(*alpha.image), bytes({30, 20, 10}));
  formats_test::Loaded old = loadBytes(icon(1, 1, 32, "", bytes({10, 20, 30, 0}), mask));
  ASSERT_TRUE(old.image);
  EXPECT_EQ(formats_test::pixels(*old.image), bytes({255, 255, 255}));
}

// Directories that are not an icon's are left to the other formats; the
// registry then finds nothing.
TEST_F(IcoTest, NotAnIcon) {
  std::string entry = bytes({1, 1, 0, 0}) + le16(1) + le16(32) + le32(8);
  for (const std::string& data :
       {bytes({0, 0, 1, 0, 0, 0}) + std::string(40, '\x55'),  // no entry
        bytes({0, 0, 3, 0, 1, 0}) + entry + le32(22),         // type 3
        bytes({0, 0, 1, 0, 1, 0}) + entry + le32(6)}) {       // offset in the directory
    formats_test::Identified id = identifyBytes(data);
    EXPECT_EQ(id.out.find("ICO"), std::string::npos) << id.out;
  }
  formats_test::Loaded cut = loadBytesAs(
      bytes({0, 0, 1, 0, 1, 0}) + entry + le32(22) + le32(40) + le32(1), "Windows Icon or Cursor");
  EXPECT_FALSE(cut.image);
  EXPECT_EQ(cut.err.rfind("icoLoad: " + path() + " - ", 0), 0u) << cut.err;
}

}  // namespace
