// The PNG loader: every kind of file that pnmtopng and ImageMagick write,
// against pngtopnm with transparency mixed over the same background; the
// image kinds, maps and gammas it makes; files built here for what those
// tools do not write; damaged and cut files; what follows the image; and
// the library's limits.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "peers.h"
#include "support/support.h"

namespace {

using formats_test::be32;
using formats_test::bytes;
using formats_test::colors;
using formats_test::decodeAt255;
using formats_test::fixturePath;
using formats_test::ImageBytesLimit;
using formats_test::Loaded;
using formats_test::pixels;
using formats_test::StdinFrom;
using testing_support::Capture;
using testing_support::readFile;

// What pngtopnm makes of a file with its transparency mixed over a colour.
std::vector<std::string> pngtopnm(const std::string& background) {
  return {"pngtopnm", "-mix", "-background=" + background};
}

struct Fixture {
  const char* file;
  const char* description;  // after the name
  unsigned type;
  unsigned depth;
  unsigned used;  // map entries in use; 0 for true colour
  float gamma;
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.file; }

const Fixture Fixtures[] = {
    {"png-palette1.png", " is a 24x16 1-bit palette PNG image\n", IRGB, 1, 2, 2.2f},
    {"png-palette2-interlaced.png", " is a 24x16 2-bit palette PNG image, interlaced\n", IRGB, 2, 4,
     2.2f},
    {"png-palette4.png", " is a 24x16 4-bit palette PNG image\n", IRGB, 4, 16, 2.2f},
    {"png-palette4-trns.png", " is a 24x16 4-bit palette PNG image\n", IRGB, 4, 16, 2.2f},
    {"png-palette8.png", " is a 24x16 8-bit palette PNG image\n", IRGB, 8, 248, 2.2f},
    {"png-gray1.png", " is a 13x5 1-bit gray PNG image\n", IRGB, 1, 2, 2.2f},
    {"png-gray2-interlaced.png", " is a 24x16 2-bit gray PNG image, interlaced\n", IRGB, 2, 4,
     2.2f},
    {"png-gray4.png", " is a 10x4 4-bit gray PNG image\n", IRGB, 4, 16, 2.2f},
    {"png-gray8.png", " is a 24x16 8-bit gray PNG image\n", IRGB, 8, 256, 2.2f},
    {"png-gray8-trns.png", " is a 24x16 8-bit gray PNG image\n", IRGB, 8, 256, 2.2f},
    {"png-gray16.png", " is a 24x16 16-bit gray PNG image\n", IRGB, 8, 256, 2.2f},
    {"png-gray16-trns.png", " is a 24x16 16-bit gray PNG image\n", IRGB, 8, 256, 2.2f},
    {"png-gray-alpha8.png", " is a 24x16 8-bit gray+alpha PNG image\n", IRGB, 8, 256, 2.2f},
    {"png-gray-alpha16-interlaced.png", " is a 24x16 16-bit gray+alpha PNG image, interlaced\n",
     IRGB, 8, 256, 2.2f},
    {"png-rgb8.png", " is a 24x16 8-bit RGB PNG image\n", ITRUE, 24, 0, 2.2f},
    {"png-rgb8-interlaced.png", " is a 24x16 8-bit RGB PNG image, interlaced\n", ITRUE, 24, 0,
     2.2f},
    {"png-rgb16.png", " is a 24x16 16-bit RGB PNG image\n", ITRUE, 24, 0, 2.2f},
    {"png-rgba8.png", " is a 24x16 8-bit RGBA PNG image\n", ITRUE, 24, 0, 2.2f},
    {"png-rgba16.png", " is a 24x16 16-bit RGBA PNG image\n", ITRUE, 24, 0, 2.2f},
    {"png-gamma1.png", " is a 24x16 8-bit RGB PNG image\n", ITRUE, 24, 0, 1.0f},
    {"png-srgb.png", " is a 24x16 8-bit RGB PNG image\n", ITRUE, 24, 0, 2.2f},
    {"png-magick-rgba8.png", " is a 24x16 8-bit RGBA PNG image\n", ITRUE, 24, 0, 2.2f},
    {"png-magick-rgba16.png", " is a 24x16 16-bit RGBA PNG image\n", ITRUE, 24, 0, 2.2f},
    {"png-magick-rgb16-interlaced.png", " is a 24x16 16-bit RGB PNG image, interlaced\n", ITRUE, 24,
     0, 2.2f},
    {"png-magick-palette-alpha.png", " is a 24x16 8-bit palette PNG image\n", IRGB, 8, 14, 2.2f},
    {"png-magick-gray-alpha.png", " is a 24x16 8-bit gray+alpha PNG image\n", IRGB, 8, 256, 2.2f},
    {"png-magick-gray8.png", " is a 24x16 8-bit gray PNG image\n", IRGB, 8, 256, 2.2f},
};

class PngFixtureTest : public ::testing::TestWithParam<Fixture> {};

// Identified, loaded quietly and loudly, every pixel as pngtopnm mixes it
// over white, and the kind, map and gamma the file's kind becomes.
TEST_P(PngFixtureTest, MatchesPngtopnm) {
  const Fixture& f = GetParam();
  formats_test::expectSameAsPeer({f.file, f.description, f.type, pngtopnm("white")});
  Loaded loaded = formats_test::load(fixturePath(f.file));
  ASSERT_TRUE(loaded.image);
  const Image& image = *loaded.image;
  EXPECT_EQ(image.depth, f.depth);
  EXPECT_EQ(image.rgb.used, f.used);
  EXPECT_EQ(image.gamma, f.gamma);
  if (image.type == IRGB) {
    EXPECT_EQ(image.pixlen, 1u);
    EXPECT_EQ(image.rgb.size, 1u << f.depth);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PngFixtureTest, ::testing::ValuesIn(Fixtures),
                         formats_test::FixtureTestName());

// Loads a file with -background.
Loaded loadFileOver(const std::string& path, const std::string& background) {
  std::string name = path, color = background;
  ImageOptions options;
  options.name = name.data();
  options.background = color.data();
  return formats_test::loadWith(&options);
}

struct Mixed {
  const char* file;
  const char* background;
  unsigned type;  // what the file becomes over that background
};

void PrintTo(const Mixed& m, std::ostream* os) { *os << m.file << " over " << m.background; }

const Mixed MixedFixtures[] = {
    {"png-palette4-trns.png", "#4080c0", IRGB},
    {"png-magick-palette-alpha.png", "#4080c0", IRGB},
    {"png-gray8-trns.png", "#4080c0", IRGB},
    {"png-gray16-trns.png", "#4080c0", ITRUE},
    {"png-gray16-trns.png", "#777777", IRGB},
    {"png-gray-alpha8.png", "#4080c0", ITRUE},
    {"png-gray-alpha8.png", "#333333", IRGB},
    {"png-gray-alpha16-interlaced.png", "#4080c0", ITRUE},
    {"png-magick-gray-alpha.png", "#4080c0", ITRUE},
    {"png-rgba8.png", "#4080c0", ITRUE},
    {"png-rgba16.png", "#4080c0", ITRUE},
    {"png-magick-rgba8.png", "#4080c0", ITRUE},
    {"png-magick-rgba16.png", "#4080c0", ITRUE},
};

class PngBackgroundTest : public ::testing::TestWithParam<Mixed> {};

// Transparency mixed over -background, as pngtopnm mixes it over the same
// colour; gray files stay gray over a gray background.
TEST_P(PngBackgroundTest, MatchesPngtopnm) {
  const Mixed& m = GetParam();
  std::string path = fixturePath(m.file);
  Loaded loaded = loadFileOver(path, m.background);
  ASSERT_TRUE(loaded.image) << loaded.err;
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(loaded.image->type, m.type);
  std::vector<std::string> peer = pngtopnm(m.background);
  peer.push_back(path);
  formats_test::Reference ref = decodeAt255(peer);
  ASSERT_TRUE(ref.ok) << ref.err;
  EXPECT_TRUE(colors(*loaded.image) == ref.rgb);
}

std::string mixedName(const ::testing::TestParamInfo<Mixed>& info) {
  return formats_test::testNameOf(std::string(info.param.file) + "_" + info.param.background);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PngBackgroundTest, ::testing::ValuesIn(MixedFixtures),
                         mixedName);

// PNG files built here: chunks with their CRC, the scanlines deflated by
// zlib and cut into IDAT chunks of `piece` bytes (one chunk when 0).
std::string chunk(const std::string& type, const std::string& data) {
  std::string body = type + data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<unsigned>(data.size())) + body + be32(static_cast<unsigned>(crc));
}

std::string deflated(const std::string& data, int level = 9) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                      reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                      level),
            Z_OK);
  out.resize(size);
  return out;
}

struct Png {
  unsigned width = 1, height = 1, depth = 8, type = 0, interlace = 0;
  std::string before;     // chunks between IHDR and the image data
  std::string scanlines;  // each with its filter byte
  size_t piece = 0;
  int level = 9;
  std::string after;  // chunks between the image data and IEND

  std::string ihdr() const {
    return chunk("IHDR", be32(width) + be32(height) +
                             bytes({static_cast<int>(depth), static_cast<int>(type), 0, 0,
                                    static_cast<int>(interlace)}));
  }
  std::string file() const {
    std::string z = deflated(scanlines, level), idat;
    size_t step = piece ? piece : z.size();
    for (size_t at = 0; at < z.size(); at += step) idat += chunk("IDAT", z.substr(at, step));
    return "\x89PNG\r\n\x1a\n" + ihdr() + before + idat + after + chunk("IEND", "");
  }
};

// Rows of bytes, each behind the filter byte 0 (none).
std::string unfiltered(const std::vector<std::string>& rows) {
  std::string out;
  for (const std::string& row : rows) out += '\0' + row;
  return out;
}

std::string gama(unsigned value) { return chunk("gAMA", be32(value)); }

class PngTest : public formats_test::BuiltFileTest {
 protected:
  PngTest() { fileName = "image.png"; }
  std::string prefix() const { return "pngLoad: " + path() + " - "; }
  Loaded loadOver(const std::string& data, const std::string& background) {
    return loadFileOver(dir.write(fileName, data), background);
  }
  formats_test::Reference peer(const std::string& background = "white") {
    std::vector<std::string> argv = pngtopnm(background);
    argv.push_back(path());
    return decodeAt255(argv);
  }
};

// 16-bit samples are rounded to the nearest of 8 bits, as pamdepth rounds
// pngtopnm's 16-bit output: 128 of 65535 is still 0, 129 is 1.
TEST_F(PngTest, SixteenBitSamplesAreRounded) {
  const unsigned samples[] = {0, 128, 129, 385, 386, 32767, 32896, 33024, 65406, 65407, 65535};
  Png png;
  png.width = std::size(samples);
  png.depth = 16;
  std::string row;
  for (unsigned v : samples) row += formats_test::be16(v);
  png.scanlines = unfiltered({row});
  Loaded loaded = loadBytes(png.file());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixels(*loaded.image), bytes({0, 0, 1, 1, 2, 127, 128, 128, 254, 255, 255}));
  formats_test::Reference ref = peer();
  ASSERT_TRUE(ref.ok) << ref.err;
  EXPECT_TRUE(colors(*loaded.image) == ref.rgb);

  png.type = 2;
  png.width = 3;
  png.scanlines = unfiltered({row.substr(0, 18)});
  loaded = loadBytes(png.file());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixels(*loaded.image), bytes({0, 0, 1, 1, 2, 127, 128, 128, 254}));
}

// A tRNS value of 16 bits makes only that value transparent, not the
// neighbours that round to the same 8 bits.
TEST_F(PngTest, SixteenBitTransparentValueMatchesExactly) {
  Png gray;
  gray.width = 2;
  gray.depth = 16;
  gray.before = chunk("tRNS", formats_test::be16(0x8000));
  gray.scanlines = unfiltered({formats_test::be16(0x8000) + formats_test::be16(0x8001)});
  Loaded black = loadOver(gray.file(), "black");
  ASSERT_TRUE(black.image);
  EXPECT_EQ(black.image->type, IRGB);
  EXPECT_EQ(colors(*black.image), bytes({0, 0, 0, 128, 128, 128}));
  Loaded blue = loadOver(gray.file(), "#0000ff");
  ASSERT_TRUE(blue.image);
  EXPECT_EQ(blue.image->type, ITRUE);
  EXPECT_EQ(pixels(*blue.image), bytes({0, 0, 255, 128, 128, 128}));

  Png rgb = gray;
  rgb.type = 2;
  std::string key =
      formats_test::be16(0x1234) + formats_test::be16(0x5678) + formats_test::be16(0x9abc);
  rgb.before = chunk("tRNS", key);
  rgb.scanlines = unfiltered({key + key.substr(0, 4) + formats_test::be16(0x9abd)});
  Loaded loaded = loadOver(rgb.file(), "#0000ff");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixels(*loaded.image), bytes({0, 0, 255, 0x12, 0x56, 0x9a}));
}

// In a palette the transparency mixes the entries themselves; in a gray
// ramp the transparent level's entry becomes the background, whatever its
// colour; entries of the palette beyond tRNS stay opaque.
TEST_F(PngTest, TransparencyInTheMap) {
  Png palette;
  palette.width = 3;
  palette.type = 3;
  palette.before =
      chunk("PLTE", bytes({255, 0, 0, 0, 255, 0, 0, 0, 255})) + chunk("tRNS", bytes({0, 128}));
  palette.scanlines = unfiltered({bytes({0, 1, 2})});
  Loaded loaded = loadOver(palette.file(), "#ffff00");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->type, IRGB);
  EXPECT_EQ(pixels(*loaded.image), bytes({0, 1, 2}));
  EXPECT_EQ(colors(*loaded.image), bytes({255, 255, 0, 127, 255, 0, 0, 0, 255}));

  Png gray;
  gray.width = 4;
  gray.depth = 2;
  gray.before = chunk("tRNS", formats_test::be16(1));
  gray.scanlines = unfiltered({bytes({0x1B})});  // 0, 1, 2, 3
  loaded = loadOver(gray.file(), "#ffff00");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->type, IRGB);
  EXPECT_EQ(loaded.image->depth, 2u);
  EXPECT_EQ(colors(*loaded.image), bytes({0, 0, 0, 255, 255, 0, 170, 170, 170, 255, 255, 255}));
}

// A transparent RGB value (pngtopnm leaves it opaque): the pixels of that
// value, and only those, are the background.
TEST_F(PngTest, TransparentRgbValue) {
  std::string path = fixturePath("png-rgb8-trns.png");
  formats_test::Reference opaque = formats_test::decodeWith({"pngtopnm", path});
  ASSERT_TRUE(opaque.ok) << opaque.err;
  const std::string key = bytes({0x85, 0x88, 0x86});
  for (const std::string& background : {std::string("white"), std::string("#4080c0")}) {
    SCOPED_TRACE(background);
    Loaded loaded = loadFileOver(path, background);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.image->type, ITRUE);
    std::string expected = opaque.rgb, got = pixels(*loaded.image);
    std::string mixed = background == "white" ? bytes({255, 255, 255}) : bytes({0x40, 0x80, 0xc0});
    size_t keyed = 0;
    for (size_t at = 0; at < expected.size(); at += 3)
      if (expected.compare(at, 3, key) == 0) expected.replace(at, 3, mixed), keyed++;
    EXPECT_EQ(keyed, 1u);
    EXPECT_TRUE(got == expected);
  }
}

// Indexes beyond the palette show black: the map's entries up to the
// largest index in the image are in use.
TEST_F(PngTest, IndexesBeyondThePalette) {
  Png png;
  png.width = 4;
  png.depth = 4;
  png.type = 3;
  png.before = chunk("PLTE", bytes({10, 20, 30, 40, 50, 60}));
  png.scanlines = unfiltered({bytes({0x01, 0x25})});
  Loaded loaded = loadBytes(png.file());
  ASSERT_TRUE(loaded.image) << loaded.err;
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(loaded.image->rgb.used, 6u);
  EXPECT_EQ(colors(*loaded.image), bytes({10, 20, 30, 40, 50, 60, 0, 0, 0, 0, 0, 0}));
}

// The image's gamma: the inverse of gAMA's, rounded to hundredths; 2.2 for
// sRGB files (whatever gAMA says), files without either, and gammas out of
// any display's range.
TEST_F(PngTest, GammaFromTheFile) {
  struct Case {
    std::string chunks;
    float gamma;
  } cases[] = {
      {"", 2.2f},          {gama(45455), 2.2f},    {gama(100000), 1.0f},
      {gama(55556), 1.8f}, {gama(20000), 5.0f},    {chunk("sRGB", bytes({0})) + gama(100000), 2.2f},
      {gama(1), 2.2f},     {gama(10000000), 2.2f}, {gama(0), 2.2f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gamma);
    Png png;
    png.before = c.chunks;
    png.scanlines = unfiltered({bytes({7})});
    Loaded loaded = loadBytes(png.file());
    ASSERT_TRUE(loaded.image) << loaded.err;
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.image->gamma, c.gamma);
  }
}

// The background is a colour of a 2.2 display; in a file of another gamma
// it is encoded as the file's samples are: mid gray over a linear file is
// 0.5^2.2 of full.
TEST_F(PngTest, BackgroundInTheFileGamma) {
  Png png;
  png.width = 2;
  png.type = 6;
  png.before = gama(100000);
  png.scanlines = unfiltered({bytes({10, 20, 30, 255, 10, 20, 30, 0})});
  Loaded loaded = loadOver(png.file(), "#808080");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.image->gamma, 1.0f);
  EXPECT_EQ(pixels(*loaded.image), bytes({10, 20, 30, 56, 56, 56}));
}

// A background name that is no colour is black, as for bitmaps.
TEST_F(PngTest, UnknownBackgroundIsBlack) {
  std::string file = readFile(fixturePath("png-rgba8.png"));
  Loaded loaded = loadOver(file, "no-such-colour");
  ASSERT_TRUE(loaded.image);
  formats_test::Reference ref = peer("black");
  ASSERT_TRUE(ref.ok) << ref.err;
  EXPECT_TRUE(colors(*loaded.image) == ref.rgb);
}

// A cut file gives the rows decoded before the cut with the library's
// words; one cut before any row, nothing. A file whose end alone is
// missing is whole, but said to be cut.
TEST_F(PngTest, CutFiles) {
  Png png;
  png.width = 16;
  png.height = 40;
  png.type = 2;
  png.level = 0;  // stored: the rows lie in the data in order
  png.piece = 64;
  std::vector<std::string> rows;
  for (unsigned y = 0; y < png.height; y++) {
    std::string row;
    for (unsigned x = 0; x < png.width * 3; x++) row += static_cast<char>(x * 5 + y * 3);
    rows.push_back(row);
  }
  png.scanlines = unfiltered(rows);
  std::string full = png.file();
  size_t idat = full.find("IDAT") - 4;
  size_t end = full.size() - 12;

  Loaded half = loadBytes(full.substr(0, idat + (end - idat) / 2));
  ASSERT_TRUE(half.image);
  EXPECT_EQ(half.err, prefix() + "end of stream\n");
  std::string got = pixels(*half.image);
  size_t decoded = 0;
  while (decoded < png.height && got.substr(decoded * 48, 48) == rows[decoded]) decoded++;
  EXPECT_GT(decoded, 15u);
  EXPECT_LT(decoded, 21u);

  Loaded noEnd = loadBytes(full.substr(0, end));
  ASSERT_TRUE(noEnd.image);
  EXPECT_EQ(noEnd.err, prefix() + "end of stream\n");
  for (unsigned y = 0; y < png.height; y++)
    EXPECT_EQ(pixels(*noEnd.image).substr(y * 48, 48), rows[y]) << y;

  for (size_t length : {size_t{20}, size_t{33}, idat, idat + 30}) {
    SCOPED_TRACE(length);
    Loaded cut = loadBytes(full.substr(0, length));
    EXPECT_FALSE(cut.image);
    EXPECT_EQ(cut.err, prefix() + "end of stream\n");
    EXPECT_EQ(cut.out, "");  // the library's words are the one message
  }
  // Identify reads the header only.
  EXPECT_EQ(identifyBytes(full.substr(0, 33)).out, path() + " is a 16x40 8-bit RGB PNG image\n");
  EXPECT_EQ(identifyBytes(full.substr(0, 20)).err, prefix() + "end of stream\n");

  // An interlaced file cut in its last pass has every row of the passes
  // before it.
  Png interlaced = png;
  interlaced.interlace = 1;
  interlaced.scanlines.clear();
  const unsigned x0[] = {0, 4, 0, 2, 0, 1, 0}, y0[] = {0, 0, 4, 0, 2, 0, 1};
  const unsigned dx[] = {8, 8, 4, 4, 2, 2, 1}, dy[] = {8, 8, 8, 4, 4, 2, 2};
  for (int p = 0; p < 7; p++)
    for (unsigned y = y0[p]; y < png.height; y += dy[p]) {
      interlaced.scanlines += '\0';
      for (unsigned x = x0[p]; x < png.width; x += dx[p])
        interlaced.scanlines += rows[y].substr(x * 3, 3);
    }
  std::string whole = interlaced.file();
  Loaded all = loadBytes(whole);
  ASSERT_TRUE(all.image);
  EXPECT_EQ(pixels(*all.image), pixels(*noEnd.image));
  Loaded part = loadBytes(whole.substr(0, whole.size() - 200));
  ASSERT_TRUE(part.image);
  EXPECT_EQ(part.err, prefix() + "end of stream\n");
  std::string partial = pixels(*part.image);
  for (unsigned y = 0; y < png.height; y += 2) EXPECT_EQ(partial.substr(y * 48, 48), rows[y]) << y;
}

// Damage the library finds: its words behind the loader's prefix (also
// while identifying, for the header), and nothing or the rows before it.
TEST_F(PngTest, DamagedFiles) {
  Png png;
  png.width = 2;
  png.height = 2;
  png.scanlines = unfiltered({"ab", "cd"});
  std::string good = png.file();

  std::string badHeader = good;
  badHeader[20] ^= 1;  // the height, under a CRC that no longer matches
  Loaded loaded = loadBytes(badHeader);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, prefix() + "IHDR: CRC error\n");
  formats_test::Identified id = identifyBytes(badHeader);
  EXPECT_EQ(id.found, 0);
  EXPECT_EQ(id.err, prefix() + "IHDR: CRC error\n");

  Png depth3 = png;
  depth3.depth = 3;
  loaded = loadBytes(depth3.file());
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, prefix() + "Invalid bit depth in IHDR\n");

  Png noPalette = png;
  noPalette.type = 3;
  loaded = loadBytes(noPalette.file());
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, prefix() + "IDAT: Missing PLTE before IDAT\n");

  // The CRC is checked behind the chunk's data: the rows inflated from it
  // come back, with the message.
  size_t idat = good.find("IDAT");
  std::string badCrc = good;
  badCrc[good.find("IEND") - 5] ^= 1;
  loaded = loadBytes(badCrc);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixels(*loaded.image), "abcd");
  EXPECT_EQ(loaded.err, prefix() + "IDAT: CRC error\n");
  std::string badData = good;
  badData[idat + 4] ^= 0x40;  // the zlib header
  loaded = loadBytes(badData);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, prefix() + "IDAT: incorrect header check\n");

  // A damaged ancillary chunk is dropped without a word.
  Png text = png;
  text.before = chunk("tEXt", std::string("Comment\0hello", 13));
  std::string badText = text.file();
  badText[badText.find("hello")] = 'j';
  loaded = loadBytes(badText);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(pixels(*loaded.image), "abcd");
}

TEST_F(PngTest, NotPng) {
  std::string good = readFile(fixturePath("png-gray4.png"));
  for (const std::string& data : {std::string(""), good.substr(0, 7), "\x88" + good.substr(1),
                                  good.substr(0, 4) + "\n" + good.substr(5)}) {
    Loaded loaded = loadBytes(data);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(identifyBytes(data).err, "");
  }
}

// Options stored behind IEND are found, also behind chunks that follow
// the image data; none are looked for behind a cut file.
TEST_F(PngTest, TrailingOptionsAfterTheEnd) {
  std::string block = testing_support::trailingOptions("-gamma 1.5 -gray");
  Png png;
  png.scanlines = unfiltered({"x"});
  png.after = chunk("tEXt", std::string("Comment\0", 8) + std::string(2000, 'z'));
  for (const std::string& file : {readFile(fixturePath("png-rgba8.png")),
                                  readFile(fixturePath("png-gray2-interlaced.png")), png.file()}) {
    ImageOptions options;
    std::string name = dir.write(fileName, file + block);
    options.name = name.data();
    Loaded loaded = formats_test::loadWith(&options, 1);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(options.grayFlag, 1);
    EXPECT_FLOAT_EQ(options.gamma, 1.5f);
    EXPECT_NE(loaded.out.find("  Found trailing options '-gamma 1.5 -gray'\n"), std::string::npos);
  }
}

// Compressed, uuencoded and standard input, through the stream layer.
TEST_F(PngTest, EveryKindOfInput) {
  Loaded rgba = formats_test::load(fixturePath("png-rgba8.png"));
  Loaded gray = formats_test::load(fixturePath("png-gray4.png"));
  Loaded palette = formats_test::load(fixturePath("png-palette4.png"));
  ASSERT_TRUE(rgba.image && gray.image && palette.image);
  struct Case {
    std::string name;
    const Loaded& same;
  } cases[] = {
      {fixturePath("png-gray4.png.Z"), gray},
      {fixturePath("png-palette4.png.uu"), palette},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    formats_test::Identified id = formats_test::identify(c.name);
    EXPECT_NE(id.found, 0);
    Loaded loaded = formats_test::load(c.name);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(colors(*loaded.image), colors(*c.same.image));
  }
  std::string bytes = readFile(fixturePath("png-rgba8.png"));
  {
    StdinFrom input(bytes);
    EXPECT_EQ(formats_test::identify("stdin").out, "stdin is a 24x16 8-bit RGBA PNG image\n");
  }
  StdinFrom input(bytes);
  Loaded loaded = formats_test::load("stdin");
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixels(*loaded.image), pixels(*rgba.image));
}

// The store's ceiling holds, also for gray and alpha that becomes true
// colour over a coloured background only.
TEST_F(PngTest, TooLargeIsRefused) {
  std::string rgb = fixturePath("png-rgb8.png");
  {
    ImageBytesLimit limit(24 * 16 * 3 - 1);
    Loaded loaded = formats_test::load(rgb);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "pngLoad: " + rgb + " - Image too large (24x16)\n");
  }
  ImageBytesLimit limit(24 * 16);
  std::string gray = fixturePath("png-gray-alpha8.png");
  EXPECT_TRUE(loadFileOver(gray, "white").image);
  Loaded loaded = loadFileOver(gray, "#4080c0");
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "pngLoad: " + gray + " - Image too large (24x16)\n");
}

// Chunks the picture does not need are skipped as they come, never held
// nor inflated: a text that inflates to 32 MB, one of 17 MB (over the limit
// of a chunk the library holds), before and after the image data; and a
// profile that is none is dropped on its first bytes.
TEST_F(PngTest, ChunksThePictureDoesNotNeedAreSkipped) {
  Png png;
  png.scanlines = unfiltered({"x"});
  png.before = chunk("zTXt", std::string("Comment\0\0", 9) + deflated(std::string(32 << 20, 'a'))) +
               chunk("iCCP", std::string("icc\0\0", 5) + deflated(std::string(1 << 20, 'b')));
  png.after = chunk("tEXt", std::string("Comment\0", 8) + std::string(17 << 20, 'c'));
  for (bool after : {false, true}) {
    if (!after) png.after.clear();
    std::string file = png.file();
    Loaded loaded = loadBytes(file);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(pixels(*loaded.image), "x");
  }
}

// An RGB file's profile converts its colours (Adobe RGB's red of 219 is
// sRGB's 255); one that the library finds damaged (cut short within its
// deflated data) is dropped, with a word under -verbose.
TEST_F(PngTest, ColorProfile) {
  std::ifstream in("/usr/share/color/icc/ghostscript/a98.icc", std::ios::binary);
  std::string a98((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(a98.size(), 300u) << "libgs10-common ships a98.icc";
  Png png;
  png.type = 2;
  png.scanlines = unfiltered({std::string("\xDB\0\0", 3)});
  png.before = chunk("iCCP", std::string("a98\0\0", 5) + deflated(a98));
  Loaded good = loadBytes(png.file());
  ASSERT_TRUE(good.image);
  EXPECT_EQ(good.err, "");
  EXPECT_NEAR(good.image->data[0], 255, 1);
  png.before = chunk("iCCP", std::string("a98\0\0", 5) + deflated(a98.substr(0, 300)));
  Loaded quiet = loadBytes(png.file());
  ASSERT_TRUE(quiet.image);
  EXPECT_EQ(quiet.err, "");
  EXPECT_EQ(quiet.image->data[0], 0xDB);
  Loaded loud = loadBytes(png.file(), 1);
  EXPECT_NE(loud.err.find(path() + ": color profile damaged (ignored): iCCP"), std::string::npos)
      << loud.err;
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A 388-byte file whose text chunk claims 2^31 - 16 bytes: the claim costs
// nothing (no buffer of that size is made, let alone cleared); the file
// ends in the chunk.
TEST_F(PngTest, ClaimedChunkLengthCostsNothing) {
  Png png;
  std::string head = "\x89PNG\r\n\x1a\n" + png.ihdr() + be32(0x7FFFFFF0) + "tEXtComment";
  std::string file = head + std::string(388 - head.size(), 'z');
  ASSERT_EQ(file.size(), 388u);
  long before = peakKilobytes();
  Loaded loaded = loadBytes(file);
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, prefix() + "end of stream\n");
  EXPECT_EQ(loaded.out, "");
  EXPECT_LT(peakKilobytes() - before, 256 * 1024);  // far below the 2 GB claimed
}

// Image data that goes on inflating after the last row (here 64 MB of
// zeros in 64 KB) is left uninflated: the image is what its rows hold.
TEST_F(PngTest, ImageDataBeyondTheImageIsNotInflated) {
  Png png;
  png.width = 2;
  png.scanlines = unfiltered({"ab"}) + std::string(size_t{64} << 20, '\0');
  std::string file = png.file();
  EXPECT_LT(file.size(), 100000u);
  Loaded loaded = loadBytes(file);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
  EXPECT_EQ(pixels(*loaded.image), "ab");
}

}  // namespace
