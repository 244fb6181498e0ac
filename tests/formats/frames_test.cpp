// The frames of animations (openFrames): every frame of the fixtures
// against the reference decoders' frames, the first one against loadImage,
// passes that start again, delays and loop counts, and GIF files built here
// for what encoders rarely write: frames outside the screen, a screen of
// size 0, cut and damaged files, sizes over the budget.
#include "formats/frames.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "alpha_peers.h"
#include "formats/imagetypes.h"
#include "input/zio.h"
#include "library_formats.h"
#include "loading.h"
#include "peers.h"
#include "support/budget.h"
#include "support/support.h"

namespace {

using formats_test::colors;
using formats_test::fixturePath;
using formats_test::le16;
using testing_support::Capture;
using testing_support::readFile;
using testing_support::run;
using testing_support::TempDir;

struct Opened {
  std::unique_ptr<FrameSource> frames;
  std::string out, err;
};

Opened openWith(ImageOptions* options) {
  Opened opened;
  Capture capture;
  opened.frames = openFrames(options, 0);
  opened.out = capture.out();
  opened.err = capture.err();
  return opened;
}

Opened openAnimation(const std::string& path, const char* background = nullptr, int format = -1) {
  std::string name = path, color = background ? background : "";
  ImageOptions options;
  options.name = name.data();
  options.background = background ? color.data() : nullptr;
  options.format = format;
  return openWith(&options);
}

// One frame as the tests keep it: its colours and delay, or none.
struct Taken {
  bool given = false;
  unsigned width = 0, height = 0, delay = 0;
  std::string rgb;
};

Taken take(FrameSource& frames) {
  Taken t;
  Frame f = frames.next();
  if (!f.image) return t;
  t.given = true;
  t.width = f.image->width;
  t.height = f.image->height;
  t.delay = f.delayMs;
  EXPECT_EQ(f.image->type, ITRUE);
  t.rgb = colors(*f.image);
  return t;
}

// The frames of n passes, and what was said while they were taken.
struct Played {
  std::vector<Taken> frames;
  std::string out, err;
};

Played play(FrameSource& source, size_t n) {
  Played p;
  Capture capture;
  for (size_t i = 0; i < n; i++) p.frames.push_back(take(source));
  p.out = capture.out();
  p.err = capture.err();
  return p;
}

// A PAM (or PPM) file's picture over white.
std::string overWhite(const std::string& file) {
  formats_test::Reference ref = readFile(file).rfind("P7", 0) == 0
                                    ? formats_test::decodePamOverWhite({"cat", file})
                                    : formats_test::decodeWith({"cat", file});
  EXPECT_TRUE(ref.ok) << file << ref.err;
  return ref.rgb;
}

// The frames a reference decoder writes into files of its own, one a frame.
std::vector<std::string> referenceFrames(const std::vector<std::string>& command,
                                         const TempDir& dir, const std::string& pattern) {
  testing_support::RunResult r = run(command);
  EXPECT_EQ(r.status, 0) << command[0] << ": " << r.err;
  std::vector<std::string> frames;
  for (int i = 0;; i++) {
    std::string file = dir.file(pattern + std::to_string(i) + (pattern == "m-" ? ".pam" : ".ppm"));
    if (!std::filesystem::exists(file)) break;
    frames.push_back(overWhite(file));
  }
  return frames;
}

std::vector<std::string> magickCoalesced(const std::string& path, const TempDir& dir) {
  return referenceFrames({"/usr/bin/convert", path, "-coalesce", dir.file("m-%d.pam")}, dir, "m-");
}

std::vector<std::string> djxlFrames(const std::string& path, const TempDir& dir) {
  return referenceFrames({"/usr/bin/djxl", path, dir.file("d.ppm"), "--quiet"}, dir, "d-");
}

int worstDifference(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return 256;
  int worst = 0;
  for (size_t i = 0; i < a.size(); i++)
    worst = std::max(worst,
                     std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i])));
  return worst;
}

// --- the fixtures -------------------------------------------------------------

enum class Peer { Magick, Djxl };

// A WebP frame that replaces what lies under it: ImageMagick blends it all
// the same, so the reference inside it is the frame's own picture.
struct OwnFrame {
  unsigned frame;  // counted from 0
  unsigned x, y;
};

struct AnimatedCase {
  const char* file;
  unsigned width, height, loops;
  std::vector<unsigned> delays;  // one a frame
  Peer peer;
  int tolerance = 0;  // largest difference in a sample from the reference
  std::vector<OwnFrame> own = {};
};

void PrintTo(const AnimatedCase& c, std::ostream* os) { *os << c.file; }

const AnimatedCase Animated[] = {
    // Disposal 1, 2, 3 and 0 in turn; the last delay of 0 is shown for 100 ms.
    {"anim-disposal.gif", 24, 16, 3, {100, 250, 500, 100}, Peer::Magick},
    {"anim-interlaced.gif", 24, 16, 0, {150, 300, 450}, Peer::Magick},
    {"webp-animated.webp", 13, 9, 0, {100, 100}, Peer::Magick},
    {"webp-animated-blend.webp", 24, 16, 2, {100, 250, 400}, Peer::Magick, 1, {{2, 10, 8}}},
    // The same frames with an Adobe RGB profile and orientation 6: the
    // frames as stored; the picture shown converted and turned (below).
    {"webp-animated-profile.webp", 24, 16, 2, {100, 250, 400}, Peer::Magick, 1, {{2, 10, 8}}},
    {"jxl-animated.jxl", 24, 16, 0, {100, 100, 100}, Peer::Djxl},
    {"jxl-animated-blend.jxl", 24, 16, 0, {100, 150, 250}, Peer::Djxl},
};

class AnimatedFixtureTest : public formats_test::FixtureTest<AnimatedCase> {};

// Every frame of two passes against the reference, the second pass the
// same as the first, with nothing said.
TEST_P(AnimatedFixtureTest, FramesMatchTheReference) {
  const AnimatedCase& c = GetParam();
  std::string path = fixturePath(c.file);
  Opened opened = openAnimation(path);
  ASSERT_TRUE(opened.frames) << opened.err;
  EXPECT_EQ(opened.out + opened.err, "");
  FrameSource& source = *opened.frames;
  const size_t n = c.delays.size();
  EXPECT_EQ(source.width(), c.width);
  EXPECT_EQ(source.height(), c.height);
  EXPECT_EQ(source.count(), n);
  EXPECT_EQ(source.loops(), c.loops);
  EXPECT_EQ(zopenCount(), 0);

  TempDir dir;
  std::vector<std::string> reference =
      c.peer == Peer::Magick ? magickCoalesced(path, dir) : djxlFrames(path, dir);
  ASSERT_EQ(reference.size(), n);
  for (const OwnFrame& own : c.own) {
    std::string picture = dir.file("own.webp");
    ASSERT_EQ(run({"/usr/bin/webpmux", "-get", "frame", std::to_string(own.frame + 1), path, "-o",
                   picture})
                  .status,
              0);
    formats_test::Reference frame =
        formats_test::decodePamOverWhite({"dwebp", "-quiet", "-pam", picture, "-o", "-"});
    ASSERT_TRUE(frame.ok) << frame.err;
    for (unsigned y = 0; y < frame.height; y++)
      reference[own.frame].replace(((own.y + y) * c.width + own.x) * 3, frame.width * 3, frame.rgb,
                                   y * frame.width * 3, frame.width * 3);
  }

  Played played = play(source, 2 * n);
  EXPECT_EQ(played.out + played.err, "");
  for (size_t i = 0; i < 2 * n; i++) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Taken& t = played.frames[i];
    ASSERT_TRUE(t.given);
    EXPECT_EQ(t.width, c.width);
    EXPECT_EQ(t.height, c.height);
    EXPECT_EQ(t.delay, c.delays[i % n]);
    EXPECT_LE(worstDifference(t.rgb, reference[i % n]), c.tolerance);
    if (i >= n) {
      EXPECT_TRUE(t.rgb == played.frames[i - n].rgb);
    }
  }
  EXPECT_EQ(zopenCount(), 0);
}

// zebconvert, -identify and the root background take loadImage's picture:
// the first frame, pixel for pixel, over any background, once converted
// and turned by what its source says of every frame as loadImage converts
// and turns the picture it loads (settleLoaded); so is every later frame.
TEST_P(AnimatedFixtureTest, FirstFrameIsTheLoadedImage) {
  std::string path = fixturePath(GetParam().file);
  for (const char* background : {static_cast<const char*>(nullptr), "#4080c0"}) {
    SCOPED_TRACE(background ? background : "white");
    Opened opened = openAnimation(path, background);
    ASSERT_TRUE(opened.frames);
    Frame f = opened.frames->next();
    ASSERT_TRUE(f.image);
    ImagePtr first(newTrueImage(f.image->width, f.image->height));
    std::memcpy(first->data, f.image->data, size_t{f.image->width} * f.image->height * 3);
    first->gamma = f.image->gamma;
    first->iccProfile = opened.frames->iccProfile();
    first->orientation = opened.frames->orientation();
    std::string name = path;
    ImageOptions options;
    options.name = name.data();
    first.reset(settleLoaded(first.release(), &options, 0));
    formats_test::Loaded loaded = formats_test::loadOver(path, background);
    ASSERT_TRUE(loaded.image);
    EXPECT_EQ(first->width, loaded.image->width);
    EXPECT_EQ(first->height, loaded.image->height);
    EXPECT_TRUE(colors(*first) == colors(*loaded.image));
    EXPECT_FLOAT_EQ(first->gamma, loaded.image->gamma);
  }
}

// What the file says of every frame: the profile and orientation chunks of
// a WebP file; none for the others (libjxl turns its frames itself).
TEST(AnimatedFixtures, ProfileAndOrientationOfEveryFrame) {
  Opened profiled = openAnimation(fixturePath("webp-animated-profile.webp"));
  ASSERT_TRUE(profiled.frames);
  EXPECT_EQ(profiled.frames->iccProfile(), std::vector<unsigned char>([] {
              std::string bytes = readFile("/usr/share/color/icc/ghostscript/a98.icc");
              return std::vector<unsigned char>(bytes.begin(), bytes.end());
            }()));
  EXPECT_EQ(profiled.frames->orientation(), 6u);
  for (const char* plain : {"webp-animated-blend.webp", "anim-disposal.gif", "jxl-animated.jxl"}) {
    Opened opened = openAnimation(fixturePath(plain));
    ASSERT_TRUE(opened.frames) << plain;
    EXPECT_TRUE(opened.frames->iccProfile().empty()) << plain;
    EXPECT_EQ(opened.frames->orientation(), 0u) << plain;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AnimatedFixtureTest, ::testing::ValuesIn(Animated),
                         formats_test::FixtureTestName());

// -identify adds the count to the line of an animation; a file of one
// frame keeps its line.
TEST(AnimatedIdentify, CountsTheFrames) {
  struct Case {
    const char* file;
    const char* line;
  };
  const Case cases[] = {
      {"anim-disposal.gif", " is a 24x16 GIF89a image with 32 colors, 4 frames\n"},
      {"anim-interlaced.gif", " is a 24x16 GIF89a image with 16 colors, 3 frames\n"},
      {"gif89.gif", " is a 24x16 GIF89a image with 16 colors\n"},
      {"webp-animated-blend.webp", " is a 24x16 animated WebP image with alpha, 3 frames\n"},
      {"jxl-animated-blend.jxl", " is a 24x16 8-bit color+alpha JPEG XL image, 3 frames\n"},
  };
  for (const Case& c : cases) {
    std::string path = fixturePath(c.file);
    formats_test::Identified id = formats_test::identify(path);
    EXPECT_EQ(id.out, path + c.line);
    EXPECT_EQ(id.err, "");
  }
}

// Stills, other formats and names that are not there have no frames, and
// openFrames says nothing of them (loadImage does).
TEST(NotAnimations, NoFramesAndNoWord) {
  TempDir dir;
  const std::string paths[] = {
      fixturePath("gif87.gif"),
      fixturePath("interlaced.gif"),
      fixturePath("webp-lossless.webp"),
      fixturePath("webp-alpha-lossy.webp"),
      fixturePath("jxl-container.jxl"),
      fixturePath("png-rgba8.png"),
      fixturePath("text.txt"),
      dir.file("missing.gif"),
      dir.path(),
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    Opened opened = openAnimation(path);
    EXPECT_FALSE(opened.frames);
    EXPECT_EQ(opened.out + opened.err, "");
    EXPECT_EQ(zopenCount(), 0);
  }
}

// The file is found and read as loadImage reads it: compressed, uuencoded;
// a record bound to another format gets no frames.
TEST(OpenFrames, FindsTheFileAsLoadImageDoes) {
  TempDir dir;
  std::string gif = readFile(fixturePath("anim-disposal.gif"));
  std::string gz = dir.file("anim.gif.gz");
  gzFile out = gzopen(gz.c_str(), "wb");
  ASSERT_TRUE(out);
  gzwrite(out, gif.data(), static_cast<unsigned>(gif.size()));
  gzclose(out);
  // uuencoded by hand: lines of 45 bytes, each three bytes as four characters
  std::string uu = "begin 644 anim.gif\n";
  auto enc = [](unsigned v) { return static_cast<char>(v ? v + 32 : '`'); };
  for (size_t at = 0; at < gif.size(); at += 45) {
    std::string line = gif.substr(at, 45);
    uu += enc(static_cast<unsigned>(line.size()));
    line.resize((line.size() + 2) / 3 * 3, '\0');
    for (size_t i = 0; i < line.size(); i += 3) {
      unsigned v = static_cast<unsigned char>(line[i]) << 16 |
                   static_cast<unsigned char>(line[i + 1]) << 8 |
                   static_cast<unsigned char>(line[i + 2]);
      for (int k = 3; k >= 0; k--) uu += enc(v >> (6 * k) & 63);
    }
    uu += '\n';
  }
  uu += "`\nend\n";
  std::string uuFile = dir.write("anim.uu", uu);

  Opened plain = openAnimation(fixturePath("anim-disposal.gif"));
  ASSERT_TRUE(plain.frames);
  Played want = play(*plain.frames, 4);
  for (const std::string& path : {gz, uuFile}) {
    SCOPED_TRACE(path);
    Opened opened = openAnimation(path);
    ASSERT_TRUE(opened.frames) << opened.err;
    Played got = play(*opened.frames, 4);
    for (size_t i = 0; i < 4; i++) EXPECT_TRUE(got.frames[i].rgb == want.frames[i].rgb) << i;
    EXPECT_EQ(zopenCount(), 0);
  }

  int gifIndex = formats_test::formatIndex("GIF Image");
  EXPECT_TRUE(openAnimation(fixturePath("anim-disposal.gif"), nullptr, gifIndex).frames);
  EXPECT_FALSE(openAnimation(fixturePath("webp-animated.webp"), nullptr, gifIndex).frames);
  EXPECT_FALSE(openAnimation(fixturePath("anim-disposal.gif"), nullptr, 999).frames);
}

// --- GIF files built here ------------------------------------------------------

// One image of a GIF file: its place, its pixels (indexes), and its graphic
// control extension.
struct GifImage {
  unsigned left = 0, top = 0, width = 1, height = 1;
  std::string pixels;  // width * height indexes
  int disposal = 0;
  unsigned delay = 0;      // hundredths of a second
  int transparent = -1;    // the transparent index, or none
  std::string localTable;  // red, green, blue of 2^n entries, or none
  std::string data;        // LZW data in place of the pixels' own
};

struct GifAnimation {
  unsigned width = 4, height = 2;  // the logical screen
  std::string globalTable;         // 2^n entries, or none
  long loops = -1;                 // the application extension's count, or no extension
  const char* application = "NETSCAPE2.0";
  std::vector<GifImage> images;
  bool trailer = true;
  unsigned char aspect = 0;
};

// LZW codes of 9 bits for 8-bit indexes, a clear code before the width
// would grow.
std::string lzw(const std::string& pixels) {
  std::string out;
  unsigned long acc = 0;
  int bits = 0;
  auto put = [&](unsigned code) {
    acc |= static_cast<unsigned long>(code) << bits;
    for (bits += 9; bits >= 8; bits -= 8, acc >>= 8) out += static_cast<char>(acc & 0xFF);
  };
  for (size_t i = 0; i < pixels.size(); i++) {
    if (i % 200 == 0) put(256);
    put(static_cast<unsigned char>(pixels[i]));
  }
  put(257);
  if (bits > 0) out += static_cast<char>(acc & 0xFF);
  return out;
}

// The bits of a table's size field: 2^(field + 1) entries.
int sizeField(const std::string& table) {
  int field = 0;
  while ((3u << (field + 1)) < table.size()) field++;
  return field;
}

std::string gifBytes(const GifAnimation& a) {
  std::string f = "GIF89a" + le16(a.width) + le16(a.height);
  f += static_cast<char>(a.globalTable.empty() ? 0 : 0x80 | sizeField(a.globalTable));
  f += '\0';
  f += static_cast<char>(a.aspect);
  f += a.globalTable;
  if (a.loops >= 0) {
    f += std::string("\x21\xFF\x0B", 3) + a.application;
    f += std::string("\x03\x01", 2) + le16(static_cast<unsigned>(a.loops)) + '\0';
  }
  for (const GifImage& image : a.images) {
    f += std::string("\x21\xF9\x04", 3);
    f += static_cast<char>(image.disposal << 2 | (image.transparent >= 0 ? 1 : 0));
    f += le16(image.delay);
    f += static_cast<char>(image.transparent >= 0 ? image.transparent : 0);
    f += '\0';
    f += ',' + le16(image.left) + le16(image.top) + le16(image.width) + le16(image.height);
    f += static_cast<char>(image.localTable.empty() ? 0 : 0x80 | sizeField(image.localTable));
    f += image.localTable;
    f += '\x08';
    std::string data = image.data.empty() ? lzw(image.pixels) : image.data;
    for (size_t at = 0; at < data.size(); at += 255) {
      std::string chunk = data.substr(at, 255);
      f += static_cast<char>(chunk.size());
      f += chunk;
    }
    f += '\0';
  }
  if (a.trailer) f += ';';
  return f;
}

// Black, white, red, green.
const std::string Four = formats_test::bytes({0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 0});

GifImage solid(unsigned left, unsigned top, unsigned width, unsigned height, char index) {
  GifImage image;
  image.left = left;
  image.top = top;
  image.width = width;
  image.height = height;
  image.pixels = std::string(size_t{width} * height, index);
  return image;
}

class BuiltGifTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(zopenCount(), 0); }
  Opened openBytes(const std::string& bytes, const char* background = nullptr) {
    return openAnimation(dir.write("anim.gif", bytes), background);
  }
  std::string path() const { return dir.file("anim.gif"); }
  TempDir dir;
};

// Without an application extension one pass; NETSCAPE's (or ANIMEXTS's)
// count is of the passes after the first, 0 for ever; found after the
// images too.
TEST_F(BuiltGifTest, LoopCounts) {
  struct Case {
    long loops;
    const char* application;
    bool afterImages;
    unsigned passes;
  };
  const Case cases[] = {
      {-1, "NETSCAPE2.0", false, 1}, {0, "NETSCAPE2.0", false, 0},
      {1, "NETSCAPE2.0", false, 2},  {65535, "NETSCAPE2.0", false, 65536},
      {4, "ANIMEXTS1.0", false, 5},  {4, "SOMETHING12", false, 1},
      {2, "NETSCAPE2.0", true, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.loops) + " " + c.application);
    GifAnimation a;
    a.globalTable = Four;
    a.loops = c.afterImages ? -1 : c.loops;
    a.application = c.application;
    a.images = {solid(0, 0, 4, 2, 1), solid(0, 0, 4, 2, 2)};
    std::string bytes = gifBytes(a);
    if (c.afterImages) {
      GifAnimation ext;
      ext.loops = c.loops;
      std::string block = gifBytes(ext).substr(13, 19);  // the application extension alone
      bytes.insert(bytes.size() - 1, block);
    }
    Opened opened = openBytes(bytes);
    ASSERT_TRUE(opened.frames);
    EXPECT_EQ(opened.frames->loops(), c.passes);
  }
}

// Delays of 10 ms or less are shown for 100 ms; longer ones as they are.
TEST_F(BuiltGifTest, Delays) {
  GifAnimation a;
  a.globalTable = Four;
  const unsigned delays[] = {0, 1, 2, 7, 65535};
  for (unsigned d : delays) {
    a.images.push_back(solid(0, 0, 4, 2, 1));
    a.images.back().delay = d;
  }
  Opened opened = openBytes(gifBytes(a));
  ASSERT_TRUE(opened.frames);
  Played p = play(*opened.frames, 5);
  const unsigned shown[] = {100, 100, 20, 70, 655350};
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(p.frames[i].delay, shown[i]) << i;
}

// Images are clipped to the screen; one wholly outside it, or of no size,
// draws nothing but is a frame all the same. Transparent pixels leave what
// lies under them, and the screen starts transparent (the background).
TEST_F(BuiltGifTest, ClippedImages) {
  GifAnimation a;
  a.globalTable = Four;
  GifImage first = solid(0, 0, 2, 2, 2);  // red, at the left only
  GifImage past = solid(2, 1, 5, 3, 3);   // green, reaching past the right and the bottom
  past.pixels[0] = 0;                     // one black pixel at (2, 1)
  past.pixels[1] = 1;                     // (3, 1) transparent
  past.transparent = 1;
  GifImage outside = solid(4, 0, 3, 3, 0);
  GifImage empty = solid(1, 1, 0, 2, 0);  // no width: nothing to draw, nor to restore
  empty.disposal = 3;
  a.images = {first, past, outside, empty, outside};
  Opened opened = openBytes(gifBytes(a), "blue");
  ASSERT_TRUE(opened.frames);
  EXPECT_EQ(opened.frames->count(), 5u);
  Played p = play(*opened.frames, 5);
  EXPECT_EQ(p.out + p.err, "");
  const std::string R("\xFF\x00\x00", 3), K(3, '\0'), B("\x00\x00\xFF", 3);
  const std::string firstWant = R + R + B + B + R + R + B + B;
  const std::string secondWant = R + R + B + B + R + R + K + B;
  ASSERT_TRUE(p.frames[0].given && p.frames[4].given);
  EXPECT_TRUE(p.frames[0].rgb == firstWant);
  EXPECT_TRUE(p.frames[1].rgb == secondWant);
  EXPECT_TRUE(p.frames[2].rgb == secondWant);
  EXPECT_TRUE(p.frames[3].rgb == secondWant);
  EXPECT_TRUE(p.frames[4].rgb == secondWant);
  // ImageMagick clips as well. It refuses an image of no size, and shows
  // the screen outside the first image in the background colour of the
  // header, where browsers, and these frames, show it transparent: the
  // first image covers the screen here.
  a.images.resize(3);
  a.images[0] = solid(0, 0, 4, 2, 2);
  Opened white = openBytes(gifBytes(a));
  ASSERT_TRUE(white.frames);
  Played w = play(*white.frames, 3);
  TempDir ref;
  std::vector<std::string> magick = magickCoalesced(path(), ref);
  ASSERT_EQ(magick.size(), 3u);
  for (size_t i = 0; i < 3; i++) EXPECT_TRUE(w.frames[i].rgb == magick[i]) << i;
}

// A screen of width or height 0 takes the first image's right and bottom
// edges.
TEST_F(BuiltGifTest, ScreenOfSizeZero) {
  GifAnimation a;
  a.width = 0;
  a.height = 0;
  a.globalTable = Four;
  a.images = {solid(1, 1, 3, 2, 2), solid(0, 0, 1, 1, 3)};
  Opened opened = openBytes(gifBytes(a));
  ASSERT_TRUE(opened.frames);
  EXPECT_EQ(opened.frames->width(), 4u);
  EXPECT_EQ(opened.frames->height(), 3u);
}

// Disposal 3 on the first frame brings back the transparent screen; values
// beyond 3 leave the frame; the next pass starts on a transparent screen
// again.
TEST_F(BuiltGifTest, DisposalCornerCases) {
  GifAnimation a;
  a.width = 2;
  a.height = 1;
  a.globalTable = Four;
  GifImage whole = solid(0, 0, 2, 1, 2);
  whole.disposal = 3;
  GifImage left = solid(0, 0, 1, 1, 3);
  left.disposal = 7;
  GifImage right = solid(1, 0, 1, 1, 0);
  a.images = {whole, left, right};
  Opened opened = openBytes(gifBytes(a));
  ASSERT_TRUE(opened.frames);
  Played p = play(*opened.frames, 6);
  const std::string R("\xFF\x00\x00", 3), G("\x00\xFF\x00", 3), K(3, '\0'), W(3, '\xFF');
  const std::string want[] = {R + R, G + W, G + K};
  for (size_t i = 0; i < 6; i++) EXPECT_TRUE(p.frames[i].rgb == want[i % 3]) << i;
}

// The pixel aspect ratio zooms the frames as it zooms the loaded image.
TEST_F(BuiltGifTest, AspectRatio) {
  GifAnimation a;
  a.globalTable = Four;
  a.aspect = 113;  // 2.0: twice as wide
  a.images = {solid(0, 0, 4, 2, 2), solid(0, 0, 4, 2, 3)};
  a.images[0].pixels[1] = 1;
  Opened opened = openBytes(gifBytes(a));
  ASSERT_TRUE(opened.frames);
  EXPECT_EQ(opened.frames->width(), 8u);
  EXPECT_EQ(opened.frames->height(), 2u);
  Taken first = take(*opened.frames);
  formats_test::Loaded loaded = formats_test::load(path());
  ASSERT_TRUE(loaded.image);
  EXPECT_EQ(first.width, 8u);
  EXPECT_TRUE(first.rgb == colors(*loaded.image));
}

// Damage: the frames before it, then one message and no more frames.
TEST_F(BuiltGifTest, CutAndDamagedFiles) {
  GifAnimation a;
  a.globalTable = Four;
  a.images = {solid(0, 0, 4, 2, 1), solid(0, 0, 4, 2, 2), solid(0, 0, 4, 2, 3)};
  const std::string whole = gifBytes(a);
  const size_t third = whole.rfind('\x21');  // the third image's graphic control
  GifAnimation early = a;
  early.images[2].data = formats_test::bytes({0x00, 0x03, 0x02});  // a clear code, the end code
  std::string junk = whole.substr(0, whole.size() - 1) + "xyz";
  std::string noTrailer = whole.substr(0, whole.size() - 1);
  struct Case {
    const char* what;
    std::string bytes;
    size_t frames;        // given before the message
    const char* message;  // or none: the frames go round
  };
  const Case cases[] = {
      {"cut in the third image's data", whole.substr(0, whole.size() - 4), 2,
       "Short read within frame 3, 'Unexpected end of input stream'"},
      {"cut in the third image's descriptor", whole.substr(0, third + 12), 2,
       "Short read within frame 3, 'Unexpected end of input stream'"},
      {"data ending early", gifBytes(early), 2,
       "Short read within frame 3, 'Unexpected end of input stream'"},
      {"junk after the last image", junk, 3, "Bad data after frame 3, 'Bad image separator'"},
      {"no trailer", noTrailer, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Opened opened = openBytes(c.bytes);
    ASSERT_TRUE(opened.frames);
    EXPECT_EQ(opened.out + opened.err, "");
    Played p = play(*opened.frames, 8);
    size_t given = 0;
    while (given < p.frames.size() && p.frames[given].given) given++;
    if (!c.message) {
      EXPECT_EQ(given, 8u);
      EXPECT_EQ(p.err, "");
      continue;
    }
    EXPECT_EQ(given, c.frames);
    EXPECT_EQ(p.err, "gifLoad: " + path() + " - " + c.message + "\n");
    for (size_t i = given; i < p.frames.size(); i++) EXPECT_FALSE(p.frames[i].given);
  }
}

// The budget counts the canvas; an image larger than the canvas is held to
// it as the loader would hold it.
TEST_F(BuiltGifTest, SizesOverTheBudget) {
  GifAnimation a;
  a.width = 30;
  a.height = 20;
  a.globalTable = Four;
  a.images = {solid(0, 0, 30, 20, 1), solid(0, 0, 30, 20, 2)};
  {
    testing_support::PixelBudget budget(599);
    Opened opened = openBytes(gifBytes(a));
    EXPECT_FALSE(opened.frames);
    EXPECT_EQ(opened.err, "gifLoad: " + path() +
                              " - 30x20 image is over the pixel budget of 599 pixels (raise it "
                              "with -budget or with budget= in .zebrc)\n");
  }
  testing_support::PixelBudget budget(600);
  a.images.push_back(solid(25, 0, 40, 20, 3));
  Opened opened = openBytes(gifBytes(a));
  ASSERT_TRUE(opened.frames);
  Played p = play(*opened.frames, 3);
  EXPECT_TRUE(p.frames[1].given);
  EXPECT_FALSE(p.frames[2].given);
  EXPECT_EQ(p.err, "gifLoad: " + path() +
                       " - Frame 3: 40x20 image is over the pixel budget of 600 pixels (raise it "
                       "with -budget or with budget= in .zebrc)\n");
}

// --- WebP and JPEG XL: cut files and the budget ------------------------------------

// A cut animation plays the frames it holds whole, then says so once.
TEST(CutAnimations, FramesHeldWholeThenOneMessage) {
  struct Case {
    const char* file;
    size_t keep;    // bytes of the file kept
    size_t frames;  // given before the message
    const char* message;
  };
  const Case cases[] = {
      {"webp-animated-blend.webp", 250, 2, "webpLoad: %s - Short read within frame 3\n"},
      {"jxl-animated-blend.jxl", 200, 2, "jxlLoad: %s - Short read within frame 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    std::string path = dir.write(c.file, readFile(fixturePath(c.file)).substr(0, c.keep));
    Opened whole = openAnimation(fixturePath(c.file));
    Opened cut = openAnimation(path);
    ASSERT_TRUE(whole.frames && cut.frames) << cut.err;
    Played want = play(*whole.frames, c.frames);
    Played got = play(*cut.frames, c.frames + 2);
    for (size_t i = 0; i < c.frames; i++) EXPECT_TRUE(got.frames[i].rgb == want.frames[i].rgb);
    EXPECT_FALSE(got.frames[c.frames].given);
    EXPECT_FALSE(got.frames[c.frames + 1].given);
    char expected[256];
    std::snprintf(expected, sizeof expected, c.message, path.c_str());
    EXPECT_EQ(got.err, expected);
  }
}

// The loader shows the first frame of a cut WebP animation, and says it is
// cut.
TEST(CutAnimations, LoaderKeepsTheFirstFrame) {
  TempDir dir;
  std::string whole = fixturePath("webp-animated-blend.webp");
  std::string path = dir.write("cut.webp", readFile(whole).substr(0, 200));
  formats_test::Loaded cut = formats_test::load(path);
  formats_test::Loaded full = formats_test::load(whole);
  ASSERT_TRUE(cut.image && full.image);
  EXPECT_TRUE(colors(*cut.image) == colors(*full.image));
  EXPECT_EQ(cut.err, "webpLoad: " + path + " - Short read within frame 2\n");
}

TEST(AnimationBudget, CanvasOverTheBudgetIsRefused) {
  testing_support::PixelBudget budget(24 * 16 - 1);
  const std::pair<const char*, const char*> cases[] = {
      {"anim-disposal.gif", "gifLoad"},
      {"webp-animated-blend.webp", "webpLoad"},
      {"jxl-animated-blend.jxl", "jxlLoad"},
  };
  for (const auto& [file, loader] : cases) {
    std::string path = fixturePath(file);
    Opened opened = openAnimation(path);
    EXPECT_FALSE(opened.frames);
    EXPECT_EQ(opened.err, std::string(loader) + ": " + path +
                              " - 24x16 image is over the pixel budget of 383 pixels (raise it "
                              "with -budget or with budget= in .zebrc)\n");
    EXPECT_EQ(zopenCount(), 0);
  }
}

}  // namespace
