// The library sinks (PNG, JPEG, WebP, TIFF), fed rows in pieces of any
// length, read back by each format's own reference decoder: the lossless
// ones give back every pixel, the lossy ones the picture within their
// quality's error; pictures a format cannot hold and failed writes are
// reported; colour-mapped images reach the sinks that keep palettes as
// palettes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/image.h"
#include "output/jpeg.h"
#include "output/png.h"
#include "output/pnm.h"
#include "output/tiff.h"
#include "output/webp.h"
#include "output/writer.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::ImagePtr;
using testing_support::makeNoiseRGB;
using testing_support::makeRGB;
using testing_support::readFile;
using testing_support::Rgb;
using testing_support::run;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

// A picture as rows of one layout, or as places in a colour map.
struct Rows {
  unsigned width, height;
  RowLayout layout;
  std::vector<MapColor> colors;  // a colour-mapped picture when not empty
  std::string bytes;

  size_t rowBytes() const {
    if (!colors.empty()) return width;
    return layout == RowLayout::Bitmap ? bitmapRowBytes(width)
           : layout == RowLayout::Gray ? width
                                       : 3 * size_t{width};
  }
};

// Smooth pictures (what lossy coding keeps well), with a little detail;
// a bitmap of 8 x 8 squares.
Rows picture(RowLayout layout, unsigned width, unsigned height) {
  Rows rows{width, height, layout, {}, {}};
  for (unsigned y = 0; y < height; y++) {
    if (layout == RowLayout::Bitmap) {
      std::string row(bitmapRowBytes(width), '\0');
      for (unsigned x = 0; x < width; x++)
        if ((x / 8 + y / 8) % 2) row[x / 8] = static_cast<char>(row[x / 8] | 0x80 >> (x % 8));
      rows.bytes += row;
      continue;
    }
    unsigned across = std::max(width - 1, 1u), down = std::max(height - 1, 1u);
    for (unsigned x = 0; x < width; x++) {
      auto level = static_cast<char>(x * 200 / across + y * 55 / down);
      rows.bytes += level;
      if (layout == RowLayout::Rgb) {
        rows.bytes += static_cast<char>(y * 255 / down);
        rows.bytes += static_cast<char>(64 + (x * 127 / across + y * 64 / down) / 2);
      }
    }
  }
  return rows;
}

Rows mapped(unsigned width, unsigned height, unsigned colors) {
  Rows rows{width, height, RowLayout::Rgb, {}, {}};
  for (unsigned i = 0; i < colors; i++)
    rows.colors.push_back({static_cast<unsigned char>(i * 37), static_cast<unsigned char>(255 - i),
                           static_cast<unsigned char>(i * i)});
  for (unsigned i = 0; i < width * height; i++)
    rows.bytes += static_cast<char>((i / 3 + i % 7) % colors);
  return rows;
}

// The picture as a raw PPM, as the reference decoders' output is made.
std::string asPpm(const Rows& rows) {
  std::string out =
      "P6\n" + std::to_string(rows.width) + " " + std::to_string(rows.height) + "\n255\n";
  for (unsigned y = 0; y < rows.height; y++)
    for (unsigned x = 0; x < rows.width; x++) {
      const unsigned char* row =
          reinterpret_cast<const unsigned char*>(rows.bytes.data()) + y * rows.rowBytes();
      if (!rows.colors.empty()) {
        const MapColor& c = rows.colors[row[x]];
        out += {static_cast<char>(c.red), static_cast<char>(c.green), static_cast<char>(c.blue)};
      } else if (rows.layout == RowLayout::Bitmap) {
        out += std::string(3, (row[x / 8] >> (7 - x % 8) & 1) ? '\0' : '\xFF');
      } else if (rows.layout == RowLayout::Gray) {
        out += std::string(3, static_cast<char>(row[x]));
      } else {
        out.append(reinterpret_cast<const char*>(row) + 3 * x, 3);
      }
    }
  return out;
}

// Feeds the rows as the writers do: pieces of one byte and of a few, bytes
// made in the sink's room (more asked for than kept), then the rest in one
// piece.
bool feed(ImageSink& sink, const Rows& rows) {
  if (rows.colors.empty())
    sink.begin(rows.width, rows.height, rows.layout);
  else
    sink.beginMapped(rows.width, rows.height, rows.colors);
  auto* p = reinterpret_cast<const unsigned char*>(rows.bytes.data());
  size_t size = rows.bytes.size(), at = 0;
  for (size_t n : {size_t{1}, size_t{7}, size_t{1}}) {
    n = std::min(n, size - at);
    RowPiece piece{p + at, n};
    sink.write({&piece, 1});
    at += n;
  }
  size_t roomed = std::min<size_t>(size - at, 333);
  unsigned char* room = sink.room(roomed + 5);
  std::memcpy(room, p + at, roomed);
  sink.commit(roomed);
  at += roomed;
  RowPiece rest[] = {{p + at, (size - at) / 2},
                     {p + at + (size - at) / 2, size - at - (size - at) / 2}};
  sink.write(rest);
  return sink.finish();
}

using MakeSink = std::function<std::unique_ptr<ImageSink>(int fd)>;

// What the sink writes of the rows into a fresh file.
std::string written(const MakeSink& make, const Rows& rows, std::string* failure = nullptr) {
  TempDir dir;
  std::string path = dir.file("out");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  std::unique_ptr<ImageSink> sink = make(fd);
  bool ok = feed(*sink, rows);
  if (failure) *failure = ok ? "" : sink->failure();
  EXPECT_TRUE(ok || failure) << sink->failure();
  close(fd);
  return readFile(path);
}

// The reference decoder's picture of the file, as a raw PPM.
std::string decoded(const std::string& decoder, const std::string& file) {
  TempDir dir;
  std::string path = dir.write("in", file);
  RunResult r = run({"/bin/sh", "-c", decoder + " | ppmtoppm", path});
  EXPECT_EQ(r.status, 0) << decoder << r.err;
  return r.out;
}

// The mean and the largest difference of the samples of two PPMs of one
// size and header.
struct Error {
  double mean;
  int most;
};
Error difference(const std::string& a, const std::string& b) {
  EXPECT_EQ(a.size(), b.size());
  size_t header = a.find("255\n") + 4;
  double sum = 0;
  int most = 0;
  size_t n = std::min(a.size(), b.size());
  for (size_t i = header; i < n; i++) {
    int d = std::abs(static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]));
    sum += d;
    most = std::max(most, d);
  }
  return {n > header ? sum / static_cast<double>(n - header) : 0, most};
}

struct SinkCase {
  const char* name;
  MakeSink make;
  const char* decoder;  // shell command on $0
  bool keepsMaps;
  double meanError;  // 0: every sample exact
  int mostError;
};

const SinkCase Sinks[] = {
    {"png", [](int fd) { return std::make_unique<PngSink>(fd, 6); }, "pngtopnm \"$0\"", true, 0, 0},
    {"png level 0", [](int fd) { return std::make_unique<PngSink>(fd, 0); }, "pngtopnm \"$0\"",
     true, 0, 0},
    {"tiff lzw", [](int fd) { return std::make_unique<TiffSink>(fd, TiffCompression::Lzw, 6); },
     "tifftopnm \"$0\" 2>/dev/null", true, 0, 0},
    {"tiff deflate",
     [](int fd) { return std::make_unique<TiffSink>(fd, TiffCompression::Deflate, 9); },
     "tifftopnm \"$0\" 2>/dev/null", true, 0, 0},
    {"tiff none", [](int fd) { return std::make_unique<TiffSink>(fd, TiffCompression::None, 6); },
     "tifftopnm \"$0\" 2>/dev/null", true, 0, 0},
    {"webp lossless", [](int fd) { return std::make_unique<WebpSink>(fd, 75, true); },
     "dwebp -quiet -ppm -o - \"$0\"", false, 0, 0},
    {"webp 90", [](int fd) { return std::make_unique<WebpSink>(fd, 90, false); },
     "dwebp -quiet -ppm -o - \"$0\"", false, 2.5, 48},
    {"webp 50", [](int fd) { return std::make_unique<WebpSink>(fd, 50, false); },
     "dwebp -quiet -ppm -o - \"$0\"", false, 4, 80},
    {"jpeg 95", [](int fd) { return std::make_unique<JpegSink>(fd, 95); }, "djpeg -pnm \"$0\"",
     false, 1.5, 40},
    {"jpeg 75", [](int fd) { return std::make_unique<JpegSink>(fd, 75); }, "djpeg -pnm \"$0\"",
     false, 3, 80},
};

TEST(LibrarySinks, ReadBackByTheirReferenceDecoders) {
  const Rows pictures[] = {
      picture(RowLayout::Bitmap, 37, 19),
      picture(RowLayout::Gray, 37, 19),
      picture(RowLayout::Rgb, 37, 19),
      picture(RowLayout::Rgb, 1, 1),
      picture(RowLayout::Rgb, 61, 3001),   // strips, and rows past the room's megabyte
      picture(RowLayout::Gray, 20001, 3),  // rows longer than a piece
      mapped(37, 19, 2),
      mapped(37, 19, 5),
      mapped(37, 19, 16),
      mapped(40, 30, 256),
  };
  for (const SinkCase& sink : Sinks) {
    for (const Rows& rows : pictures) {
      if (!rows.colors.empty() && !sink.keepsMaps) continue;
      SCOPED_TRACE(std::string(sink.name) + " " + std::to_string(rows.width) + "x" +
                   std::to_string(rows.height) + " layout " +
                   std::to_string(static_cast<int>(rows.layout)) + " colors " +
                   std::to_string(rows.colors.size()));
      if (rows.width > 16383 && std::string(sink.name).starts_with("webp")) continue;
      std::string file = written(sink.make, rows);
      ASSERT_GT(file.size(), 8u);
      std::string back = decoded(sink.decoder, file);
      std::string want = asPpm(rows);
      ASSERT_EQ(back.size(), want.size());
      if (sink.meanError == 0) {
        EXPECT_TRUE(back == want);
      } else if (rows.width > 8 && rows.height > 8) {
        Error e = difference(back, want);
        EXPECT_LE(e.mean, sink.meanError);
        EXPECT_LE(e.most, sink.mostError);
      }
    }
  }
}

// A palette as small as the colours allow: the bit depth and colour type
// of IHDR, and those of the other kinds.
TEST(LibrarySinks, PngKindsAndPaletteDepths) {
  struct Case {
    Rows rows;
    int depth, colorType;
  } cases[] = {
      {mapped(9, 4, 2), 1, 3},
      {mapped(9, 4, 3), 2, 3},
      {mapped(9, 4, 4), 2, 3},
      {mapped(9, 4, 5), 4, 3},
      {mapped(9, 4, 16), 4, 3},
      {mapped(20, 20, 17), 8, 3},
      {mapped(20, 20, 256), 8, 3},
      {picture(RowLayout::Bitmap, 9, 4), 1, 0},
      {picture(RowLayout::Gray, 9, 4), 8, 0},
      {picture(RowLayout::Rgb, 9, 4), 8, 2},
  };
  for (const Case& c : cases) {
    std::string file = written([](int fd) { return std::make_unique<PngSink>(fd, 6); }, c.rows);
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file.substr(12, 4), "IHDR");
    EXPECT_EQ(file[24], c.depth) << c.rows.colors.size();
    EXPECT_EQ(file[25], c.colorType) << c.rows.colors.size();
  }
}

// Each sink tells why it could not write: the system's words for a full
// disk, its format's limits, and a picture without pixels, which no
// library format holds.
TEST(LibrarySinks, FailuresAreReported) {
  const Rows small = picture(RowLayout::Rgb, 300, 200);
  for (const SinkCase& sink : Sinks) {
    SCOPED_TRACE(sink.name);
    int fd = open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    std::unique_ptr<ImageSink> s = sink.make(fd);
    EXPECT_FALSE(feed(*s, small));
    EXPECT_EQ(s->failure(), "No space left on device");
    close(fd);

    std::string why;
    written(sink.make, Rows{0, 0, RowLayout::Rgb, {}, {}}, &why);
    EXPECT_EQ(why.rfind("a picture without pixels cannot be written as ", 0), 0u) << why;
  }
  struct TooLarge {
    MakeSink make;
    unsigned width;
    const char* why;
  } tooLarge[] = {
      {[](int fd) { return std::make_unique<WebpSink>(fd, 75, false); }, 16384,
       "WebP pictures are at most 16383 pixels wide and high"},
      {[](int fd) { return std::make_unique<JpegSink>(fd, 75); }, 65501,
       "JPEG pictures are at most 65500 pixels wide and high"},
  };
  for (const TooLarge& t : tooLarge) {
    std::string why;
    std::string file = written(t.make, picture(RowLayout::Gray, t.width, 1), &why);
    EXPECT_EQ(why, t.why);
    EXPECT_EQ(file, "");
  }
}

// TIFF is laid out by seeking: into a pipe it goes once whole, into a file
// whose descriptor does not stand at its start it is laid out from there.
TEST(LibrarySinks, TiffToAPipeAndPastTheStartOfAFile) {
  const Rows rows = picture(RowLayout::Rgb, 30, 20);
  const std::string want = asPpm(rows);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  TiffSink piped(ends[1], TiffCompression::Lzw, 6);
  ASSERT_TRUE(feed(piped, rows)) << piped.failure();
  close(ends[1]);
  std::string file;
  char buffer[4096];
  for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) file.append(buffer, n);
  close(ends[0]);
  EXPECT_TRUE(decoded("tifftopnm \"$0\" 2>/dev/null", file) == want);

  TempDir dir;
  std::string path = dir.file("after");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_EQ(write(fd, "head", 4), 4);
  TiffSink sink(fd, TiffCompression::Deflate, 6);
  ASSERT_TRUE(feed(sink, rows)) << sink.failure();
  close(fd);
  std::string written = readFile(path);
  ASSERT_EQ(written.substr(0, 4), "head");
  EXPECT_TRUE(decoded("tifftopnm \"$0\" 2>/dev/null", written.substr(4)) == want);
}

// The writer gives a sink that keeps palettes a colour-mapped image as its
// map when it has no more than 256 colours in use (counted over the pixels,
// duplicates as one), gray as gray and anything else as colour rows; the
// pixels are those the PNM sink writes.
TEST(LibrarySinks, MappedImagesAsPalettes) {
  std::vector<Rgb> grays, colours, duplicated;
  for (int i = 0; i < 256; i++) grays.push_back({i * 257, i * 257, i * 257});
  for (int i = 0; i < 300; i++) {
    colours.push_back({i % 256 * 257, i / 256 * 100 * 257, i * 7 % 256 * 257});
  }
  // 300 entries holding 30 colours.
  for (int i = 0; i < 300; i++) duplicated.push_back(colours[i % 30]);
  auto pixels = [](unsigned n, unsigned values) {
    std::vector<uint32_t> v(n);
    for (unsigned i = 0; i < n; i++) v[i] = i * 7 % values;  // every value, as n >= values
    return v;
  };
  struct Case {
    const char* name;
    ImagePtr image;
    int colorType;
  } cases[] = {
      {"8-bit colours", ImagePtr(makeNoiseRGB(23, 17, 8, 200, 1)), 3},
      {"8-bit grays", ImagePtr(makeRGB(23, 17, 8, grays, pixels(23 * 17, 256))), 0},
      {"16-bit, 300 colours", ImagePtr(makeRGB(23, 17, 16, colours, pixels(23 * 17, 300))), 2},
      {"16-bit, 30 colours in 300 entries",
       ImagePtr(makeRGB(23, 17, 16, duplicated, pixels(23 * 17, 300))), 3},
      {"16-bit, 100 of 300 in use", ImagePtr(makeRGB(23, 17, 16, colours, pixels(23 * 17, 100))),
       3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string pngPath = dir.file("out.png"), pnmPath = dir.file("out.pnm");
    int png = open(pngPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int pnm = open(pnmPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    PngSink pngSink(png, 6);
    PnmSink pnmSink(pnm);
    ASSERT_TRUE(writeLoadedImage(c.image.get(), pngSink)) << pngSink.failure();
    ASSERT_TRUE(writeLoadedImage(c.image.get(), pnmSink));
    close(png);
    close(pnm);
    std::string file = readFile(pngPath);
    ASSERT_GT(file.size(), 26u);
    EXPECT_EQ(file[25], c.colorType);
    EXPECT_TRUE(decoded("pngtopnm \"$0\"", file) == decoded("cat \"$0\"", readFile(pnmPath)));
  }
}

}  // namespace
