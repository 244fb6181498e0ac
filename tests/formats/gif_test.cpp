// The GIF loader: the fixtures against giftopnm, and LZW streams built here
// for what encoders rarely or never write.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "formats/imagetypes.h"
#include "input/zio.h"
#include "loading.h"
#include "support/support.h"

namespace {

using formats_test::bytes;
using formats_test::colors;
using formats_test::decodeWith;
using formats_test::fixturePath;
using formats_test::identify;
using formats_test::ImageBytesLimit;
using formats_test::load;
using formats_test::pixels;
using testing_support::readFile;
using testing_support::TempDir;

std::string le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)};
}

// LZW codes packed least significant bit first, each as wide as the decoder
// expects it: a clear code resets the width, and every code but the first
// after a clear makes a table entry, the width growing when entry 2^n - 1 is
// made.
class CodeWriter {
 public:
  explicit CodeWriter(int root) : root_(root) { reset(); }
  int clearCode() const { return 1 << root_; }
  int endCode() const { return clearCode() + 1; }
  int nextEntry() const { return next_; }
  CodeWriter& clear() {
    put(clearCode());
    reset();
    return *this;
  }
  CodeWriter& end() {
    put(endCode());
    return *this;
  }
  CodeWriter& code(int c) {
    put(c);
    if (!first_ && next_ < 4096) {
      if (next_ == (1 << size_) - 1 && size_ < 12) size_++;
      next_++;
    }
    first_ = false;
    return *this;
  }
  CodeWriter& codes(std::initializer_list<int> list) {
    for (int c : list) code(c);
    return *this;
  }
  std::string bytes() const {
    std::string out = out_;
    if (bits_ > 0) out += static_cast<char>(acc_ & 0xFF);
    return out;
  }

 private:
  void reset() {
    size_ = root_ + 1;
    next_ = clearCode() + 2;
    first_ = true;
  }
  void put(int c) {
    acc_ |= static_cast<unsigned long>(c) << bits_;
    bits_ += size_;
    while (bits_ >= 8) {
      out_ += static_cast<char>(acc_ & 0xFF);
      acc_ >>= 8;
      bits_ -= 8;
    }
  }
  int root_;
  int size_ = 0;
  int next_ = 0;
  bool first_ = true;
  unsigned long acc_ = 0;
  int bits_ = 0;
  std::string out_;
};

struct GifLayout {
  unsigned width = 4, height = 1;
  int tableBits = 2;  // 0: no table
  int root = 2;       // the minimum code size byte
  bool interlace = false;
  bool terminate = true;  // a block terminator and the trailer after the data
  unsigned char aspect = 0;
  const char* version = "GIF89a";
};

// A file with one image whose LZW data is lzw, in sub-blocks of 255 bytes.
std::string gifFile(const GifLayout& g, const std::string& lzw) {
  std::string f = g.version + le16(g.width) + le16(g.height);
  f += static_cast<char>(g.tableBits ? 0x80 | (g.tableBits - 1) : 0);
  f += '\0';
  f += static_cast<char>(g.aspect);
  for (int i = 0; g.tableBits && i < (1 << g.tableBits); i++) {
    f += static_cast<char>(i);
    f += static_cast<char>(255 - i);
    f += static_cast<char>(i * 7);
  }
  f += ',' + le16(0) + le16(0) + le16(g.width) + le16(g.height);
  f += static_cast<char>(g.interlace ? 0x40 : 0);
  f += static_cast<char>(g.root);
  for (size_t at = 0; at < lzw.size(); at += 255) {
    std::string chunk = lzw.substr(at, 255);
    f += static_cast<char>(chunk.size());
    f += chunk;
  }
  if (g.terminate) f += std::string("\0;", 2);
  return f;
}

// Rows of an interlaced image in the order they are decoded.
std::vector<unsigned> interlaceOrder(unsigned height) {
  std::vector<unsigned> rows;
  const unsigned start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; pass++)
    for (unsigned r = start[pass]; r < height; r += step[pass]) rows.push_back(r);
  return rows;
}

// The pixel bytes in the order the decoder produced them.
std::string decodeOrder(const Image& image, bool interlaced) {
  if (!interlaced) return pixels(image);
  std::string all = pixels(image), out;
  for (unsigned r : interlaceOrder(image.height)) out += all.substr(r * image.width, image.width);
  return out;
}

class GifTest : public formats_test::LoaderTest {
 protected:
  GifTest() : LoaderTest("image.gif", "gifLoad") {}
  std::string shortRead(const char* why) const {
    return "gifLoad: " + path() + " - Short read within image data, '" + why + "'\n";
  }
};

// --- the fixtures -------------------------------------------------------------

struct Golden {
  const char* file;
  const char* description;  // after the name
  unsigned depth, used;
  bool transparent = false;  // its transparent pixels show the background
};

const Golden GoldenTable[] = {
    {"gif87.gif", " is a 24x16 GIF87a image with 16 colors\n", 4, 16},
    {"interlaced.gif", " is a 24x16 interlaced GIF87a image with 16 colors\n", 4, 16},
    {"gif89.gif", " is a 24x16 GIF89a image with 16 colors\n", 4, 16, true},
    {"local-table.gif", " is a 24x16 GIF87a image with 16 colors\n", 4, 16},
    {"bitmap.gif", " is a 13x5 GIF87a image with 2 colors\n", 1, 2},
    {"colors256.gif", " is a 24x16 GIF87a image with 256 colors\n", 8, 256},
    // Random gray: the string table fills to 4096 entries before the
    // encoder's clear code.
    {"noise.gif", " is a 128x128 GIF87a image with 8 colors\n", 3, 8},
};

void PrintTo(const Golden& g, std::ostream* os) { *os << g.file; }

using GifGoldenTest = formats_test::FixtureTest<Golden>;

// giftopnm's picture with the pixels its alpha mask makes transparent shown
// in the background colour (three bytes).
std::string giftopnmOver(const std::string& path, const std::string& background) {
  TempDir dir;
  std::string alphaFile = dir.file("alpha.pgm");
  formats_test::Reference picture = decodeWith({"giftopnm", "-alphaout=" + alphaFile, path});
  formats_test::Reference alpha = decodeWith({"pamtopnm", alphaFile});
  EXPECT_TRUE(picture.ok && alpha.ok) << picture.err << alpha.err;
  EXPECT_EQ(picture.rgb.size(), alpha.rgb.size());
  std::string out = picture.rgb;
  size_t transparent = 0;
  for (size_t i = 0; i + 2 < out.size() && i < alpha.rgb.size(); i += 3) {
    if (alpha.rgb[i] != 0) continue;
    out.replace(i, 3, background);
    transparent++;
  }
  EXPECT_GT(transparent, 0u);
  return out;
}

TEST_P(GifGoldenTest, MatchesGiftopnm) {
  const Golden& g = GetParam();
  std::string path = fixturePath(g.file);

  formats_test::Loaded quiet = formats_test::identifyThenLoadQuietly(path, g.description);
  ASSERT_TRUE(quiet.image);
  const Image& image = *quiet.image;
  EXPECT_EQ(image.type, IRGB);
  EXPECT_EQ(image.depth, g.depth);
  EXPECT_EQ(image.pixlen, 1u);
  EXPECT_EQ(image.rgb.used, g.used);
  EXPECT_STREQ(image.title, path.c_str());

  if (g.transparent)
    EXPECT_TRUE(colors(image) == giftopnmOver(path, "\xFF\xFF\xFF"));
  else
    formats_test::expectDecodesAs(image, {"giftopnm", path});

  formats_test::Loaded loud = load(path, 1);
  ASSERT_TRUE(loud.image);
  EXPECT_EQ(loud.out, path + g.description);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, GifGoldenTest, ::testing::ValuesIn(GoldenTable),
                         formats_test::FixtureTestName());

// GIF89a transparency: the graphic control extension's transparent index
// shows -background, as giftopnm's alpha mask has it.
TEST_F(GifTest, TransparentIndexShowsTheBackground) {
  std::string path = fixturePath("gif89.gif");
  std::string name = path, blue = "blue";
  ImageOptions options;
  options.name = name.data();
  options.background = blue.data();
  formats_test::Loaded loaded = formats_test::loadWith(&options);
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(loaded.err, "");
  EXPECT_TRUE(colors(*loaded.image) == giftopnmOver(path, std::string("\0\0\xFF", 3)));

  // Without the extension's flag the index is an ordinary colour.
  std::string bytes = readFile(path);
  size_t gce = bytes.find("\x21\xF9\x04");
  ASSERT_NE(gce, std::string::npos);
  bytes[gce + 3] = static_cast<char>(bytes[gce + 3] & ~1);
  formats_test::Loaded opaque = loadBytes(bytes);
  ASSERT_TRUE(opaque.image);
  formats_test::expectDecodesAs(*opaque.image, {"giftopnm", path});
}

// An image whose local table differs from the screen's takes the local one.
TEST_F(GifTest, LocalTableIsTheMap) {
  formats_test::Loaded local = load(fixturePath("local-table.gif"));
  formats_test::Loaded global = load(fixturePath("gif87.gif"));
  ASSERT_TRUE(local.image && global.image);
  EXPECT_EQ(pixels(*local.image), pixels(*global.image));
  for (unsigned i = 0; i < 16; i++) {
    EXPECT_EQ(local.image->rgb.red[i], global.image->rgb.red[i]);
    EXPECT_EQ(local.image->rgb.red[i] & 0xFF, 0);  // the table's byte times 256
  }
}

// Without any table the pixels are still decoded; the depth comes from the
// screen's size field and no colour is in use.
TEST_F(GifTest, NoTableAtAll) {
  std::string path = fixturePath("no-table.gif");
  EXPECT_EQ(identify(path).out, path + " is a 24x16 GIF87a image with 0 colors\n");
  formats_test::Loaded none = load(path);
  formats_test::Loaded table = load(fixturePath("gif87.gif"));
  ASSERT_TRUE(none.image && table.image);
  EXPECT_EQ(none.err, "");
  EXPECT_EQ(none.image->depth, 4u);
  EXPECT_EQ(none.image->rgb.used, 0u);
  EXPECT_EQ(pixels(*none.image), pixels(*table.image));
}

// --- aspect ratio ---------------------------------------------------------------

TEST_F(GifTest, AspectRatioZoomsOneAxis) {
  const std::string base = readFile(fixturePath("gif89.gif"));
  formats_test::Loaded plain = load(fixturePath("gif89.gif"));
  ASSERT_TRUE(plain.image);
  struct Case {
    int aspect;
    unsigned width, height;
    const char* out;
  };
  const Case cases[] = {
      {0, 24, 16, ""},
      {49, 24, 16, ""},  // (49 + 15) / 64 is 1 exactly
      {113, 48, 16, "  Correcting for GIF89a pixel aspect ratio of 2.0000...done\n"},
      {17, 24, 32, "  Correcting for GIF89a pixel aspect ratio of 0.5000...done\n"},
      {1, 24, 64, "  Correcting for GIF89a pixel aspect ratio of 0.2500...done\n"},
      {255, 101, 16, "  Correcting for GIF89a pixel aspect ratio of 4.2188...done\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.aspect);
    std::string bytes = base;
    bytes[12] = static_cast<char>(c.aspect);
    formats_test::Loaded loaded = loadBytes(bytes);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.out, c.out);  // printed whether or not verbose
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.image->width, c.width);
    EXPECT_EQ(loaded.image->height, c.height);
    EXPECT_STREQ(loaded.image->title, path().c_str());
    EXPECT_GE(loaded.image->rgb.size, 256u);
    if (c.aspect == 113) {  // each pixel doubled along the row
      std::string want;
      for (char p : pixels(*plain.image)) want += std::string(2, p);
      EXPECT_EQ(pixels(*loaded.image), want);
    }
  }
}

// --- what is not loaded -----------------------------------------------------------

TEST_F(GifTest, FilesThatAreNotLoaded) {
  std::string gif87 = readFile(fixturePath("gif87.gif"));
  std::string sorted = gif87, aspect = gif87, signature = gif87;
  sorted[10] = static_cast<char>(sorted[10] | 0x08);
  aspect[12] = 49;
  signature[4] = '8';
  std::string screen = std::string("GIF89a") + le16(2) + le16(2) + std::string(3, '\0');
  const std::string cases[] = {
      sorted,                      // GIF87a has no sorted flag
      aspect,                      // nor an aspect ratio
      signature,                   // "GIF88a"
      screen + ";",                // the trailer before any image
      screen + "!\xFE\x01x\x00;",  // only a comment
      screen + "x",                // not a block
      gif87.substr(0, 40),         // inside the global table
      gif87.substr(0, 66),         // inside the image descriptor
      screen + "!\xFE\x05x",       // inside an extension
      "",
  };
  for (const std::string& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    formats_test::Loaded loaded = loadBytes(bytes);
    EXPECT_FALSE(loaded.image);
    EXPECT_EQ(loaded.err, "");
    EXPECT_EQ(loaded.out, path() + ": unknown or unsupported image type\n");
    EXPECT_EQ(identify(path()).found, 0);
  }
}

TEST_F(GifTest, ImpossibleSizesAreRefused) {
  GifLayout g;
  g.width = 0;
  g.height = 3;
  formats_test::Loaded loaded = loadBytes(gifFile(g, CodeWriter(2).clear().end().bytes()));
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "gifLoad: " + path() + " - Bad image size 0x3\n");

  ImageBytesLimit limit(1000);
  g.width = 100;
  g.height = 11;
  loaded = loadBytes(gifFile(g, CodeWriter(2).clear().end().bytes()));
  EXPECT_FALSE(loaded.image);
  EXPECT_EQ(loaded.err, "gifLoad: " + path() + " - Image too large (100x11)\n");
}

// --- LZW streams ----------------------------------------------------------------

struct Stream {
  const char* what;
  GifLayout layout;
  std::string lzw;
  std::string pixels;   // the whole pixel store
  const char* failure;  // the short-read reason, or null
};

std::vector<Stream> lzwStreams() {
  std::vector<Stream> list;
  GifLayout g;  // 4x1, two-bit table, minimum code size 2
  list.push_back({"plain", g, CodeWriter(2).clear().codes({1, 2, 3, 0}).end().bytes(),
                  bytes({1, 2, 3, 0}), nullptr});
  // A code that repeats the string being defined (the previous string and
  // its own first pixel).
  list.push_back({"code of the entry being made", g,
                  CodeWriter(2).clear().codes({1, 6}).end().bytes(), bytes({1, 1, 1, 0}),
                  "Unexpected end of input stream"});
  list.push_back({"no clear code first", g, CodeWriter(2).codes({1, 2, 7}).end().bytes(),
                  bytes({1, 2, 2, 2}), nullptr});
  list.push_back({"end code after half", g, CodeWriter(2).clear().codes({3, 3}).end().bytes(),
                  bytes({3, 3, 0, 0}), "Unexpected end of input stream"});
  list.push_back({"data ends without an end code", g, CodeWriter(2).clear().codes({2}).bytes(),
                  bytes({2, 0, 0, 0}), "Unexpected end of raster data"});
  {
    GifLayout cut = g;
    cut.terminate = false;
    list.push_back({"file ends inside the data", cut, CodeWriter(2).clear().codes({2}).bytes(),
                    bytes({2, 0, 0, 0}), "Unexpected end of input stream"});
  }
  // Strings longer than the row carry over into the next rows.
  {
    GifLayout tall = g;
    tall.width = 2;
    tall.height = 3;
    list.push_back({"strings across rows", tall,
                    CodeWriter(2).clear().codes({1, 6, 7}).end().bytes(), bytes({1, 1, 1, 1, 1, 1}),
                    nullptr});
  }
  // A pixel value beyond a two-entry table: the first code after a clear
  // may name any entry, and unset entries hold their own number.
  {
    GifLayout wide = g;
    wide.tableBits = 1;
    wide.root = 8;
    list.push_back({"values beyond the table", wide,
                    CodeWriter(8).clear().codes({255, 7, 300}).end().bytes(), bytes({255, 7, 7, 7}),
                    nullptr});
    list.push_back({"first code beyond the table", wide,
                    CodeWriter(8).clear().codes({500, 1}).end().bytes(),
                    bytes({500 & 0xFF, 1, 0, 0}), "Unexpected end of input stream"});
  }
  // Table entries that lead to each other: the string never ends, and the
  // pixel stack stops it.
  {
    GifLayout g8 = g;
    g8.width = 16;
    list.push_back({"looping table", g8, CodeWriter(2).clear().codes({7, 6, 7, 7}).end().bytes(),
                    bytes({7, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
                    "Pixel stack overflow"});
  }
  {
    GifLayout big = g;
    big.root = 12;
    list.push_back({"minimum code size above 11", big, std::string("\xFF\xFF", 2),
                    bytes({0, 0, 0, 0}), "Table overflow"});
    big.root = 11;
    list.push_back({"minimum code size 11", big,
                    CodeWriter(11).clear().codes({300, 1, 2050}).end().bytes(),
                    bytes({300 & 0xFF, 1, 300 & 0xFF, 1}), nullptr});
    big.root = 0;
    list.push_back({"minimum code size 0", big, CodeWriter(0).clear().codes({0, 0, 0, 0}).bytes(),
                    bytes({0, 0, 0, 0}), nullptr});
  }
  // Every entry of the table made without a clear code, the width growing
  // to 12 bits on the way. The encoder goes on with a full table (the
  // deferred clear code): 12-bit codes, the entries made so far and no new
  // ones, until its clear code brings the width back to 9 bits.
  {
    GifLayout full = g;
    full.tableBits = 8;
    full.root = 8;
    full.width = 64;
    full.height = 64;
    CodeWriter w(8);
    w.clear();
    std::string want;
    auto root = [](int i) { return static_cast<char>(i * 37 % 256); };
    int i = 0;
    for (; w.nextEntry() < 4096 || i == 0; i++) {
      w.code(i * 37 % 256);
      want += root(i);
    }
    // Entry 258 + k holds the roots k and k + 1; 4095 the last two sent.
    w.codes({5, 258, 4095});
    want += std::string{5, root(0), root(1), root(i - 2), root(i - 1)};
    w.clear();
    for (int j = 0; want.size() < 64 * 64; j++) {
      w.code(j * 11 % 256);
      want += static_cast<char>(j * 11 % 256);
    }
    w.end();
    list.push_back({"deferred clear code", full, w.bytes(), want, nullptr});

    // The same codes with a clear code before the table fills decode on.
    CodeWriter c(8);
    c.clear();
    std::string again;
    for (int i = 0; again.size() < 64 * 64; i++) {
      if (c.nextEntry() == 4095) c.clear();
      c.code(i * 37 % 256);
      again += static_cast<char>(i * 37 % 256);
    }
    c.end();
    list.push_back({"clear code before the table fills", full, c.bytes(), again, nullptr});
  }
  return list;
}

TEST_F(GifTest, LzwStreams) {
  for (const Stream& s : lzwStreams()) {
    SCOPED_TRACE(s.what);
    formats_test::Loaded loaded = loadBytes(gifFile(s.layout, s.lzw));
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(loaded.out, "");
    EXPECT_EQ(loaded.err, s.failure ? shortRead(s.failure) : "");
    EXPECT_EQ(pixels(*loaded.image), s.pixels);
    // The map has an entry for every value a pixel can hold.
    EXPECT_GE(loaded.image->rgb.size, 256u);
    EXPECT_EQ(loaded.image->rgb.used, 1u << s.layout.tableBits);
  }
}

// Well-formed streams among them decode as giftopnm decodes them.
TEST_F(GifTest, LzwStreamsAgreeWithGiftopnm) {
  for (const Stream& s : lzwStreams()) {
    if (s.failure || s.layout.root < 2 || s.layout.root > 8) continue;
    SCOPED_TRACE(s.what);
    std::string file = dir.write("ref.gif", gifFile(s.layout, s.lzw));
    formats_test::Loaded loaded = load(file);
    formats_test::Reference ref = decodeWith({"giftopnm", file});
    ASSERT_TRUE(loaded.image);
    if (std::string(s.what) == "values beyond the table") continue;  // giftopnm refuses those
    ASSERT_TRUE(ref.ok) << ref.err;
    EXPECT_TRUE(colors(*loaded.image) == ref.rgb);
  }
}

// The string table of one file never leaks into the next: a stream without
// a clear code starts afresh after one that stopped in the middle.
TEST_F(GifTest, EachFileStartsAfresh) {
  GifLayout g;
  std::string first = gifFile(g, CodeWriter(2).clear().codes({3, 3, 6}).bytes());
  std::string second = gifFile(g, CodeWriter(2).codes({1, 2, 7}).end().bytes());
  for (int round = 0; round < 2; round++) {
    formats_test::Loaded a = loadBytes(first);
    formats_test::Loaded b = loadBytes(second);
    ASSERT_TRUE(b.image);
    EXPECT_EQ(pixels(*b.image), bytes({1, 2, 2, 2}));
  }
}

// Interlaced images are decoded through the pixel stack row by row, others
// straight into place; both must give the same pixels in decoding order and
// the same message, whatever the data.
TEST_F(GifTest, InterlacedAndStraightDecodingAgree) {
  std::vector<std::pair<GifLayout, std::string>> inputs;
  for (const Stream& s : lzwStreams()) inputs.push_back({s.layout, s.lzw});
  std::mt19937 random(12345);
  for (int i = 0; i < 300; i++) {
    GifLayout g;
    g.width = 1 + random() % 40;
    g.height = 1 + random() % 20;
    g.root = 1 + static_cast<int>(random() % 8);
    g.tableBits = 8;
    std::string lzw;
    if (i % 2) lzw = CodeWriter(g.root).clear().bytes();
    size_t length = random() % 400;
    for (size_t k = 0; k < length; k++) lzw += static_cast<char>(random() % 256);
    inputs.push_back({g, lzw});
  }
  for (auto& [layout, lzw] : inputs) {
    SCOPED_TRACE(lzw.size());
    GifLayout straight = layout, interlaced = layout;
    straight.interlace = false;
    interlaced.interlace = true;
    formats_test::Loaded a = loadBytes(gifFile(straight, lzw));
    formats_test::Loaded b = loadBytes(gifFile(interlaced, lzw));
    ASSERT_TRUE(a.image && b.image);
    EXPECT_EQ(a.err, b.err);
    EXPECT_EQ(decodeOrder(*a.image, false), decodeOrder(*b.image, true));
  }
}

TEST_F(GifTest, InterlacedRowsFollowThePasses) {
  GifLayout g;
  g.width = 1;
  g.height = 10;
  g.interlace = true;
  CodeWriter w(2);
  w.clear();
  for (int i = 0; i < 10; i++) w.code(i % 4);
  formats_test::Loaded loaded = loadBytes(gifFile(g, w.end().bytes()));
  ASSERT_TRUE(loaded.image);
  // Rows in decoding order: 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
  EXPECT_EQ(pixels(*loaded.image), bytes({0, 1, 3, 2, 2, 3, 0, 0, 1, 1}));

  g.height = 1;  // all in the first pass
  loaded = loadBytes(gifFile(g, CodeWriter(2).clear().code(3).end().bytes()));
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(pixels(*loaded.image), bytes({3}));
  EXPECT_EQ(loaded.err, "");
}

// A file cut short in its data keeps the pixels of the sub-blocks read
// whole; one cut inside its first sub-block has none.
TEST_F(GifTest, TruncatedFileGivesPartialImage) {
  std::string full = readFile(fixturePath("colors256.gif"));
  formats_test::Loaded whole = load(fixturePath("colors256.gif"));
  ASSERT_TRUE(whole.image);
  std::string all = pixels(*whole.image);
  const size_t firstBlock = 13 + 768 + 10 + 1;  // the data's first sub-block starts here
  ASSERT_EQ(static_cast<unsigned char>(full[firstBlock]), 255);
  for (size_t cut : {firstBlock + 200, full.size() - 100, full.size() - 20}) {
    SCOPED_TRACE(cut);
    formats_test::Loaded part = loadBytes(full.substr(0, cut));
    ASSERT_TRUE(part.image);
    EXPECT_EQ(part.err, shortRead("Unexpected end of input stream"));
    std::string got = pixels(*part.image);
    size_t n = 0;
    while (n < got.size() && got[n] == all[n]) n++;
    if (cut < firstBlock + 256) {
      EXPECT_EQ(got, std::string(got.size(), '\0'));
      continue;
    }
    EXPECT_GT(n, 100u);
    EXPECT_LT(n, got.size());
    EXPECT_EQ(got.substr(n), std::string(got.size() - n, '\0'));
  }
}

TEST_F(GifTest, TrailingOptionsAfterTheImage) {
  std::string block = testing_support::trailingOptions("-rotate 90");
  std::string path = dir.write("image.gif", readFile(fixturePath("gif87.gif")) + block);
  ImageOptions options;
  options.name = path.data();
  testing_support::Capture capture;
  Image* image = loadImage(&options, 0);
  capture.out();
  ASSERT_NE(image, nullptr);
  freeImage(image);
  EXPECT_EQ(options.rotate, 90);
}

// Unlike most formats, a GIF whose data stopped early still has the options
// behind it looked for, from where the decoder stopped reading.
TEST_F(GifTest, TrailingOptionsAfterDamagedData) {
  GifLayout g;
  std::string damaged = gifFile(g, CodeWriter(2).clear().codes({2}).bytes());
  std::string path = dir.write("image.gif", damaged + testing_support::trailingOptions("-gray"));
  ImageOptions options;
  options.name = path.data();
  testing_support::Capture capture;
  Image* image = loadImage(&options, 0);
  EXPECT_EQ(capture.err(), shortRead("Unexpected end of raster data"));
  ASSERT_NE(image, nullptr);
  freeImage(image);
  EXPECT_EQ(options.grayFlag, 1);
}

}  // namespace
