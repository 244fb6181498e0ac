// The X Window Dump loader: dumps of Xvfb screens and of pnmtoxwd against
// xwdtopnm, and dumps built here for every pixel layout, the header checks
// and damaged data.
#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using formats_test::bytes;
using formats_test::colors;
using formats_test::decodeWith;
using formats_test::fixturePath;
using formats_test::identify;
using formats_test::load;
using formats_test::pixels;
using testing_support::TempDir;

// Indexes of the 32-bit header words in file order. Fields is the whole fixed header, 25 words or
// 100 bytes, so the five words after NColors have no name here and stay zero in a Dump.
enum Field {
  HeaderSize,
  Version,
  Format,
  Depth,
  Width,
  Height,
  XOffset,
  ByteOrder,
  Unit,
  BitOrder,
  Pad,
  BitsPerPixel,
  BytesPerLine,
  VisualClass,
  RedMask,
  GreenMask,
  BlueMask,
  BitsPerRGB,
  MapEntries,
  NColors,
  Fields = 25
};

// One colour map entry, which file() writes as 12 bytes: four of pixel value, two for each channel
// and two closing bytes.
struct ColorEntry {
  uint32_t pixel;
  uint16_t red, green, blue;
};

// A dump: the header (MSB or LSB first), a window name, colour entries and
// the pixel data as given.
struct Dump {
  // Starts as all zeros. A HeaderSize or NColors left at zero is worked out by file(); other
  // fields are written just as they stand.
  std::array<uint32_t, Fields> h{};
  bool msbHeader = true;
  std::string name = "w";
  std::vector<ColorEntry> colors;

  // The starting point is a readable 2x2 ZPixmap of 8-bit PseudoColor pixels, so four bytes of
  // data complete it and a test sets just the fields it is about.
  Dump() {
    h[Version] = 7;
    h[Format] = 2;
    h[Depth] = 8;
    h[Width] = 2;
    h[Height] = 2;
    h[ByteOrder] = 1;
    h[Unit] = 8;
    h[BitOrder] = 1;
    h[BitsPerPixel] = 8;
    h[VisualClass] = 3;
  }
  // Byte i, counted from the least significant, lands at 3 - i or i: 0x12345678 becomes 12 34 56
  // 78 in an MSB header and 78 56 34 12 in an LSB one.
  std::string word(uint32_t v) const {
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) s[msbHeader ? 3 - i : i] = static_cast<char>(v >> (8 * i));
    return s;
  }
  // The low 16 bits are the last two bytes of an MSB word but the first two of an LSB word, so
  // 0x1100 gives 11 00 or 00 11.
  std::string half(uint16_t v) const { return word(v).substr(msbHeader ? 2 : 0, 2); }
  std::string file(const std::string& data) const {
    std::array<uint32_t, Fields> f = h;
    // Only a zero is replaced, so a test can store a size or count that contradicts the file. With
    // the name "w" the derived header size is 101, as the name counts towards it and has no
    // closing zero byte.
    f[HeaderSize] = f[HeaderSize] ? f[HeaderSize] : 100 + static_cast<uint32_t>(name.size());
    f[NColors] = f[NColors] ? f[NColors] : static_cast<uint32_t>(colors.size());
    std::string out;
    for (uint32_t v : f) out += word(v);
    out += name;
    for (const ColorEntry& c : colors)
      out += word(c.pixel) + half(c.red) + half(c.green) + half(c.blue) + bytes({7, 0});
    return out + data;
  }
};

class XwdTest : public formats_test::LoaderTest {
 protected:
  XwdTest() : LoaderTest("image.xwd", "xwdLoad") {}
  // The dump is turned into bytes at the call, so a test may change d and load it again.
  formats_test::Loaded loadDump(const Dump& d, const std::string& data, int verbose = 0) {
    return load(writeFile(d.file(data)), verbose);
  }
};

// --- dumps against xwdtopnm -------------------------------------------------------

struct Golden {
  const char* file;
  const char* description;  // after the name
  unsigned type;
};

// GoogleTest finds this overload through the argument's namespace and shows the file name for a
// parameter instead of its raw bytes.
void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

const Golden GoldenTable[] = {
    {"xwd-bitmap.xwd",
     " is a 17x5 XWD image in 1 bit ZPixmap MSB header,  MSB bit, 8 units, MSB byte order\n",
     IBITMAP},
    {"xwd-mapped.xwd", " is a 24x16 XWD image in 8 bit ZPixmap MSB header,  MSB byte order\n",
     IRGB},
    {"xwd-4bit.xwd", " is a 7x3 XWD image in 4 bit ZPixmap MSB header,  MSB byte order\n", IRGB},
    {"xwd-pseudo8.xwd", " is a 16x8 XWD image in 8 bit ZPixmap MSB header,  LSB byte order\n",
     IRGB},
    {"xwd-true24.xwd", " is a 16x8 XWD image in 24 bit ZPixmap MSB header,  LSB byte order\n",
     ITRUE},
    {"xwd-true16.xwd", " is a 16x8 XWD image in 16 bit ZPixmap MSB header,  LSB byte order\n",
     ITRUE},
    {"xwd-lsb-header.xwd", " is a 16x8 XWD image in 16 bit ZPixmap LSB header,  LSB byte order\n",
     ITRUE},
};

using XwdGoldenTest = formats_test::FixtureTest<Golden>;

TEST_P(XwdGoldenTest, MatchesXwdtopnm) {
  const Golden& g = GetParam();
  std::string path = fixturePath(g.file);
  formats_test::Loaded quiet = formats_test::identifyThenLoadQuietly(path, g.description);
  ASSERT_TRUE(quiet.image);
  EXPECT_EQ(quiet.image->type, g.type);
  // The operand after the script becomes $0 in sh -c, so the path needs no escaping inside the
  // script. pamdepth brings the samples to a maximum of 255 to match one byte per channel.
  formats_test::expectDecodesAs(
      *quiet.image, {"/bin/sh", "-c", "xwdtopnm \"$0\" 2>/dev/null | pamdepth 255", path});
  // A verbose load has to print the same description that identifying the file gives.
  EXPECT_EQ(load(path, 1).out, path + g.description);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, XwdGoldenTest, ::testing::ValuesIn(GoldenTable),
                         formats_test::FixtureTestName());

// xwdtopnm reads a DirectColor dump without its colour map; through the map,
// as the screen showed it, it is the same picture as the TrueColor dump.
// xwdtopnm reads no XYPixmap deeper than 1; the 8-plane dump is the same
// picture as the ZPixmap dump of the same screen.
TEST_F(XwdTest, DumpsOfOnePictureAgree) {
  struct Pair {
    const char* file;
    const char* same;
  };
  for (const Pair& p : {Pair{"xwd-direct24.xwd", "xwd-true24.xwd"},
                        Pair{"xwd-pseudo8-xy.xwd", "xwd-pseudo8.xwd"}}) {
    SCOPED_TRACE(p.file);
    formats_test::Loaded a = load(fixturePath(p.file));
    formats_test::Loaded b = load(fixturePath(p.same));
    ASSERT_TRUE(a.image && b.image);
    EXPECT_EQ(a.err, "");
    // Colours are compared rather than stored pixels, so the two dumps may keep their pixels in
    // different forms and still agree.
    EXPECT_TRUE(colors(*a.image) == colors(*b.image));
  }
  EXPECT_EQ(identify(fixturePath("xwd-pseudo8-xy.xwd")).out,
            fixturePath("xwd-pseudo8-xy.xwd") +
                " is a 16x8 XWD image in 8 bit XYPixmap MSB header,  LSB bit, 32 units, LSB byte "
                "order\n");
}

// --- pixel layouts ----------------------------------------------------------------

TEST_F(XwdTest, FourBitPixels) {
  Dump d;
  d.h[Depth] = 4;
  d.h[BitsPerPixel] = 4;
  d.h[Width] = 4;
  d.h[Height] = 1;
  d.h[ByteOrder] = 0;
  // The byte order picks the half of each byte that comes first. With 0 it is the low half, so
  // 0x21 0x43 reads 1, 2, 3, 4; with 1 it is the high half, giving 2, 1, 4, 3.
  formats_test::Loaded low = loadDump(d, bytes({0x21, 0x43}));
  ASSERT_TRUE(low.image);
  EXPECT_EQ(pixels(*low.image), bytes({1, 2, 3, 4}));
  d.h[ByteOrder] = 1;
  formats_test::Loaded high = loadDump(d, bytes({0x21, 0x43}));
  ASSERT_TRUE(high.image);
  EXPECT_EQ(pixels(*high.image), bytes({2, 1, 4, 3}));
  // Servers that keep 4-bit pixels in bytes say so in bits_per_pixel.
  d.h[BitsPerPixel] = 8;
  // Each pixel now takes a whole byte, of which the 4-bit depth keeps the low half: 0x21 gives 1
  // and 0xF6 gives 6.
  formats_test::Loaded bytewise = loadDump(d, bytes({0x21, 0x43, 0x05, 0xF6}));
  ASSERT_TRUE(bytewise.image);
  EXPECT_EQ(pixels(*bytewise.image), bytes({1, 3, 5, 6}));
}

// Pixel data is in the byte order of its byte_order field, whatever the
// order of the header (xwdtopnm reads xwd-lsb-header.xwd the same way).
TEST_F(XwdTest, SixteenBitPixelsFollowTheirByteOrder) {
  Dump d;
  d.h[Depth] = 12;
  d.h[BitsPerPixel] = 16;
  d.h[Width] = 1;
  d.h[Height] = 1;
  for (bool msb : {true, false}) {
    d.msbHeader = msb;
    d.h[ByteOrder] = 1;
    formats_test::Loaded b = loadDump(d, bytes({0x0A, 0xBC}));
    ASSERT_TRUE(b.image);
    // Two-byte pixels are stored most significant byte first in the image, whichever order the
    // dump used.
    EXPECT_EQ(pixels(*b.image), bytes({0x0A, 0xBC}));
    d.h[ByteOrder] = 0;
    // BC FA with the least significant byte first is 0xFABC. Dropping the top four bits leaves
    // 0x0ABC, the same pixel as in the MSB load above.
    formats_test::Loaded l = loadDump(d, bytes({0xBC, 0xFA}));  // masked to 12 bits
    ASSERT_TRUE(l.image);
    EXPECT_EQ(pixels(*l.image), bytes({0x0A, 0xBC}));
  }
}

TEST_F(XwdTest, ColorEntriesByPixelValue) {
  Dump d;
  d.h[Width] = 1;
  d.h[Height] = 1;
  // The entries are out of order, repeat 200 and include 300, which does not fit an 8-bit pixel
  // and must not touch the map.
  d.colors = {{200, 0x1100, 0x2200, 0x3300}, {5, 1, 2, 3}, {300, 9, 9, 9}, {200, 0x4400, 0, 0}};
  formats_test::Loaded l = loadDump(d, bytes({200}), 1);
  ASSERT_TRUE(l.image);
  EXPECT_EQ(l.image->rgb.red[200], 0x4400);  // the last entry for a value wins
  EXPECT_EQ(l.image->rgb.red[5], 1);
  // The highest accepted value is 200, so used is 200 + 1. Counting entries would give 4, and
  // accepting the value 300 would give 301.
  EXPECT_EQ(l.image->rgb.used, 201u);  // every value given an entry is in use
  EXPECT_EQ(colors(*l.image), bytes({0x44, 0, 0}));
}

// XY units whose byte order and bit order differ hold their bytes in the
// opposite order to their pixels; with the bit order least significant
// first every byte's bits are reversed too.
TEST_F(XwdTest, XYBitmapUnits) {
  Dump d;
  d.h[Format] = 0;
  d.h[Depth] = 1;
  d.h[Width] = 20;
  d.h[Height] = 1;
  d.h[Unit] = 32;
  d.colors = {{0, 0xFFFF, 0xFFFF, 0xFFFF}, {1, 0, 0, 0}};
  // The 20 pixels fill two and a half bytes, and the low half of 0xF0 is padding. In the dump the
  // row still takes a whole 32-bit unit, hence the fourth byte in each case.
  const std::string pixelOrder = bytes({0x80, 0x01, 0xF0});
  struct Case {
    unsigned byteOrder, bitOrder;
    std::string data;
  };
  // The first case is already in pixel order. Reversing the bits within each byte turns 80 01 F0
  // 00 into 01 80 0F 00, the second; reversing the order of the bytes gives 00 F0 01 80, the
  // third; doing both gives 00 0F 80 01, the last.
  const Case cases[] = {
      {1, 1, bytes({0x80, 0x01, 0xF0, 0x00})},
      {0, 0, bytes({0x01, 0x80, 0x0F, 0x00})},
      {0, 1, bytes({0x00, 0xF0, 0x01, 0x80})},
      {1, 0, bytes({0x00, 0x0F, 0x80, 0x01})},
  };
  // Both header orders run through the same cases to show that the header's order has no effect on
  // how the units are read.
  for (bool msb : {true, false}) {
    d.msbHeader = msb;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.byteOrder) + std::to_string(c.bitOrder) +
                   (msb ? " MSB" : " LSB"));
      d.h[ByteOrder] = c.byteOrder;
      d.h[BitOrder] = c.bitOrder;
      formats_test::Loaded l = loadDump(d, c.data);
      ASSERT_TRUE(l.image);
      EXPECT_EQ(l.image->type, IBITMAP);
      EXPECT_EQ(pixels(*l.image), pixelOrder);
    }
  }
}

TEST_F(XwdTest, XYPixmapPlanes) {
  Dump d;
  d.h[Format] = 1;
  d.h[Depth] = 2;
  d.h[Width] = 3;
  d.h[Height] = 1;
  // The first plane is the most significant: all set, then none.
  formats_test::Loaded l = loadDump(d, bytes({0xE0, 0x00}));
  ASSERT_TRUE(l.image);
  // Three pixels need one 8-bit unit per plane. The top three bits of 0xE0 give each pixel 2 from
  // the first plane, and the second plane adds nothing. Taking the planes in the other order would
  // give 1, 1, 1.
  EXPECT_EQ(pixels(*l.image), bytes({2, 2, 2}));
}

// xoffset skips whole units at the start of each XY row.
TEST_F(XwdTest, XOffsetSkipsUnits) {
  Dump d;
  d.h[Format] = 0;
  d.h[Depth] = 1;
  d.h[Width] = 8;
  d.h[Height] = 2;
  // With 8-bit units, 9 / 8 skips one unit. The odd bit is dropped and not used as a shift, since
  // the row comes out as an exact 0x12.
  d.h[XOffset] = 9;
  // Each row is three bytes: the skipped 0xFF, the pixels and one byte of padding. The second row
  // is found only if the stride counts all three.
  d.h[BytesPerLine] = 3;
  formats_test::Loaded l = loadDump(d, bytes({0xFF, 0x12, 0x34, 0xFF, 0x56, 0x78}));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(pixels(*l.image), bytes({0x12, 0x56}));
}

TEST_F(XwdTest, TrueColorLayouts) {
  struct Case {
    const char* what;
    unsigned depth, bpp, byteOrder;
    uint32_t r, g, b;
    std::string data;
    std::string rgb;
  };
  // Channels are cut out by mask and scaled to 0..255. For 5-6-5, 1F F8 is 0xF81F: red and blue
  // are 31 of 31 and green is 0. For 3-3-2, 0x49 is 010 010 01: red and green are 2 of 7, 2 * 255
  // / 7 = 72 rounded down, and blue is 1 of 3, which is 85. In the last case the masks put red in
  // the low byte, so the channel order must come from the masks and not from fixed positions.
  const Case cases[] = {
      {"32 bits, MSB", 24, 32, 1, 0xFF0000, 0xFF00, 0xFF, bytes({0, 10, 20, 30}),
       bytes({10, 20, 30})},
      {"24 bits, LSB", 24, 24, 0, 0xFF0000, 0xFF00, 0xFF, bytes({30, 20, 10}), bytes({10, 20, 30})},
      {"16 bits 5-6-5", 16, 16, 0, 0xF800, 0x07E0, 0x1F, bytes({0x1F, 0xF8}), bytes({255, 0, 255})},
      {"8 bits 3-3-2", 8, 8, 1, 0xE0, 0x1C, 0x03, bytes({0x49}), bytes({72, 72, 85})},
      {"blue high", 24, 32, 0, 0xFF, 0xFF00, 0xFF0000, bytes({1, 2, 3, 0}), bytes({1, 2, 3})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Dump d;
    d.h[VisualClass] = 4;
    d.h[Depth] = c.depth;
    d.h[BitsPerPixel] = c.bpp;
    d.h[ByteOrder] = c.byteOrder;
    d.h[RedMask] = c.r;
    d.h[GreenMask] = c.g;
    d.h[BlueMask] = c.b;
    d.h[Width] = 1;
    d.h[Height] = 1;
    formats_test::Loaded l = loadDump(d, c.data);
    ASSERT_TRUE(l.image);
    EXPECT_EQ(l.image->type, ITRUE);
    EXPECT_EQ(pixels(*l.image), c.rgb);
  }
}

// --- header checks ----------------------------------------------------------------

TEST_F(XwdTest, DumpsThatCannotBeRead) {
  struct Case {
    const char* what;
    Dump dump;
    // A leading "PROBLEM " stands for the wrapping that problem() adds, and "NAME" for the path of
    // the dump; both are filled in by the loop below.
    std::string err;
  };
  // Each case changes only the listed fields of the default dump, so the refusal can be traced to
  // them.
  auto with = [](std::initializer_list<std::pair<Field, uint32_t>> fields) {
    Dump d;
    for (auto [f, v] : fields) d.h[f] = v;
    return d;
  };
  std::string name;
  // The last case relies on file() keeping a nonzero NColors: the header claims 4294967295 entries
  // while the 16 data bytes have room for one.
  const std::vector<Case> cases = {
      {"zero width", with({{Width, 0}}), "Zero-size image -- header might be corrupted.\n"},
      {"24-bit PseudoColor", with({{Depth, 24}}),
       "NAME: Sorry, cannot load images deeper than 16 bits (yet)\n"},
      {"TrueColor XYPixmap", with({{VisualClass, 4}, {Format, 1}, {RedMask, 0xF00}}),
       "PROBLEM Unsupported visual type, sorry\n"},
      {"TrueColor of 40 bits", with({{VisualClass, 5}, {Depth, 40}, {BitsPerPixel, 32}}),
       "PROBLEM Unsupported visual type, sorry\n"},
      {"masks not contiguous",
       with({{VisualClass, 4},
             {Depth, 24},
             {BitsPerPixel, 32},
             {RedMask, 0xF0F},
             {GreenMask, 0xF000},
             {BlueMask, 0xFF0000}}),
       "PROBLEM Unsupported visual type, sorry\n"},
      {"bitmap unit 0", with({{Format, 1}, {Unit, 0}}), "PROBLEM Bad bitmap unit 0\n"},
      {"bitmap unit of 64 bits", with({{Format, 0}, {Depth, 1}, {Unit, 64}}),
       "PROBLEM Bad bitmap unit 64\n"},
      {"rows shorter than the pixels", with({{BytesPerLine, 1}}),
       "PROBLEM bytes_per_line 1 is too small for a row of 2 pixels\n"},
      {"ZPixmap of depth 0", with({{Depth, 0}}),
       "PROBLEM ZPixmaps of depth 0 are not supported (sorry).\n"},
      {"huge colour count", with({{NColors, 0xFFFFFFFF}}), "Short read in colormap!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Sixteen bytes are enough for 2x2 pixels of 32 bits, so missing pixel data is not what makes
    // the header cases fail.
    formats_test::Loaded l = loadDump(c.dump, std::string(16, '\0'));
    EXPECT_FALSE(l.image);
    std::string err = c.err;
    // Takes off the 8 characters of the marker and the final newline, leaving the bare message for
    // problem().
    if (err.starts_with("PROBLEM ")) err = problem(err.substr(8, err.size() - 9));
    if (err.starts_with("NAME")) err = path() + err.substr(4);
    // Only the start is compared, so more text may follow the expected message.
    EXPECT_EQ(l.err.substr(0, err.size()), err);
  }
}

// Depths of 9 to 15 bits are stored in two bytes whatever bits_per_pixel
// says when it cannot hold them.
TEST_F(XwdTest, PixelSizeFromTheDepth) {
  Dump d;
  d.h[Depth] = 12;
  d.h[BitsPerPixel] = 12;
  d.h[Width] = 1;
  d.h[Height] = 1;
  // 0x0123 fits in 12 bits and the default byte order is MSB first, so the two bytes come back
  // unchanged.
  formats_test::Loaded l = loadDump(d, bytes({0x01, 0x23}));
  ASSERT_TRUE(l.image);
  EXPECT_EQ(pixels(*l.image), bytes({0x01, 0x23}));
}

TEST_F(XwdTest, OtherDataIsNotClaimed) {
  // Each of these four dumps has one field just past its accepted range: versions other than 7,
  // formats above 2, visual classes above 5 and header sizes below the fixed 100 bytes.
  Dump bad;
  bad.h[Version] = 6;
  Dump format;
  format.h[Format] = 3;
  Dump visual;
  visual.h[VisualClass] = 6;
  Dump small;
  small.h[HeaderSize] = 99;
  for (const Dump* d : {&bad, &format, &visual, &small}) {
    formats_test::Loaded l = loadDump(*d, std::string(4, '\0'));
    EXPECT_FALSE(l.image);
    // The load fails without a message, unlike the dumps above that are recognised as XWD first
    // and then refused.
    EXPECT_EQ(l.err, "");
  }
}

// --- damaged data -----------------------------------------------------------------

TEST_F(XwdTest, ShortPixelDataGivesAPartialImage) {
  Dump d;
  formats_test::Loaded z = loadDump(d, bytes({1, 2, 3}));
  ASSERT_TRUE(z.image);
  EXPECT_EQ(z.err, problem("Short read (returning partial image)"));
  // The byte 3 was read, but its row was not complete, so the whole row stays zero.
  EXPECT_EQ(pixels(*z.image), bytes({1, 2, 0, 0}));

  d.h[Format] = 0;
  d.h[Depth] = 1;
  formats_test::Loaded b = loadDump(d, bytes({0xFF}));
  ASSERT_TRUE(b.image);
  EXPECT_EQ(b.err, problem(" Short read (returning partial image)"));  // two blanks
  // The width of 2 keeps the top two bits of 0xFF, giving 0xC0, so bits past the width are
  // cleared. The second row has no data and stays zero.
  EXPECT_EQ(pixels(*b.image), bytes({0xC0, 0}));
}

// A window name that runs past the end of the file leaves nothing to read.
TEST_F(XwdTest, HeaderSizeBeyondTheFile) {
  Dump d;
  // Nonzero, so file() writes it as is; skipping a name of that length uses up the whole file.
  d.h[HeaderSize] = 1 << 30;
  d.colors = {{0, 1, 2, 3}};
  formats_test::Loaded l = loadDump(d, bytes({0, 0, 0, 0}));
  EXPECT_FALSE(l.image);
  EXPECT_EQ(l.err.substr(0, 24), "Short read in colormap!\n");
  d.colors.clear();
  // With no colour entries the colour map step has nothing to read, so the shortage first shows in
  // the pixels, where it gives a partial image instead of a failure.
  formats_test::Loaded p = loadDump(d, bytes({0, 0, 0, 0}));
  ASSERT_TRUE(p.image);
  EXPECT_EQ(p.err, problem("Short read (returning partial image)"));
}

}  // namespace
