// The PNM sink and the writers that feed it: each kind of image written as
// the kind of anymap its colours call for, rows written as a step makes
// them equal to the image made whole, and failed writes reported.
#include "output/pnm.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/color.h"
#include "image/image.h"
#include "image/options.h"
#include "output/writer.h"
#include "process/compact.h"
#include "process/pipeline.h"
#include "process/rows.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::ImagePtr;
using testing_support::makeBits;
using testing_support::makeFlatTrue;
using testing_support::makeNoiseRGB;
using testing_support::makeNoiseTrue;
using testing_support::makeRGB;
using testing_support::readFile;
using testing_support::Rgb;
using testing_support::TempDir;

// What write does to a PnmSink on a fresh file, read back.
std::string written(const std::function<bool(ImageSink&)>& write, bool expectOk = true) {
  TempDir dir;
  std::string path = dir.file("out.pnm");
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(fd, 0);
  PnmSink sink(fd);
  // A wrong result is recorded but doesn't stop the helper, so the bytes that did reach the file
  // are still returned for comparison.
  EXPECT_EQ(write(sink), expectOk);
  // Closed and read back while the sink is still in scope, so the callback must have got all the
  // bytes out by the time it returns; anything left to the sink's destructor would be absent from
  // the result.
  close(fd);
  return readFile(path);
}

TEST(PnmSink, HeaderThenRowsFromPiecesAndRoom) {
  struct Case {
    RowLayout layout;
    unsigned width, height;
    const char* header;
  } const cases[] = {
      {RowLayout::Bitmap, 13, 2, "P4\n13 2\n"},
      {RowLayout::Gray, 5, 3, "P5\n5 3\n255\n"},
      {RowLayout::Rgb, 4, 2, "P6\n4 2\n255\n"},
      {RowLayout::Rgb, 0, 0, "P6\n0 0\n255\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // Bytes in one row: 13 bitmap pixels pad to 2 bytes, 5 gray pixels take 5, 4 RGB pixels take
    // 12. The pixel data of the four cases is thus 4, 15, 24 and 0 bytes.
    size_t row = c.layout == RowLayout::Bitmap ? bitmapRowBytes(c.width)
                 : c.layout == RowLayout::Gray ? c.width
                                               : 3 * c.width;
    std::string pixels;
    // 37 is odd, so no value repeats within 256 bytes, and a piece that is lost, doubled or out of
    // order shows in the comparison.
    for (size_t i = 0; i < row * c.height; i++) pixels += static_cast<char>(i * 37 + 1);
    // Pieces given straight, then bytes filled into room (with a spare
    // byte asked for and not kept), then pieces again.
    std::string out = written([&](ImageSink& sink) {
      sink.begin(c.width, c.height, c.layout);
      auto* p = reinterpret_cast<const unsigned char*>(pixels.data());
      size_t third = pixels.size() / 3;
      // Zero for the empty image, which keeps third - one from wrapping around. With 4 bytes of
      // pixels, third is 1 and the second piece has length 0, so empty pieces are covered too.
      size_t one = std::min<size_t>(1, third);
      RowPiece first[] = {{p, one}, {p + one, third - one}};
      sink.write(first);
      unsigned char* room = sink.room(third + 1);
      std::memcpy(room, p + third, third);
      room[third] = '!';
      // Only the committed count belongs to the output: the '!' just past it must not turn up
      // between the filled bytes and the last piece.
      sink.commit(third);
      // Takes what the division leaves over as well: of 4 bytes, 1 went as pieces and 1 through
      // room, so 2 remain here.
      RowPiece rest{p + 2 * third, pixels.size() - 2 * third};
      sink.write({&rest, 1});
      return sink.finish();
    });
    EXPECT_EQ(out, c.header + pixels);
  }
}

TEST(PnmSink, ManyPiecesAndLargeRoom) {
  // More pieces than one writev takes, each a row of one pixel.
  std::string pixels;
  // The values repeat every 251 bytes, which is no multiple of the 3-byte pieces, so a piece
  // dropped or repeated where one batch meets the next shifts all that follows.
  for (int i = 0; i < 5000 * 3; i++) pixels += static_cast<char>(i % 251);
  std::string out = written([&](ImageSink& sink) {
    sink.begin(1, 5000, RowLayout::Rgb);
    std::vector<RowPiece> pieces;
    for (int i = 0; i < 5000; i++)
      pieces.push_back({reinterpret_cast<const unsigned char*>(pixels.data()) + 3 * i, 3});
    sink.write(pieces);
    return sink.finish();
  });
  EXPECT_TRUE(out == "P6\n1 5000\n255\n" + pixels);
  // Room beyond the buffer's usual size.
  size_t big = 3 * ImageSink::RoomLimit;
  out = written([&](ImageSink& sink) {
    sink.begin(static_cast<unsigned>(big), 1, RowLayout::Gray);
    // Ten bytes are committed before the oversized request, so the output shows whether they are
    // kept and still come out ahead of the large run.
    unsigned char* a = sink.room(10);
    std::memset(a, 'a', 10);
    sink.commit(10);
    unsigned char* b = sink.room(big - 10);
    std::memset(b, 'b', big - 10);
    sink.commit(big - 10);
    return sink.finish();
  });
  EXPECT_TRUE(out == "P5\n" + std::to_string(big) + " 1\n255\n" + std::string(10, 'a') +
                         std::string(big - 10, 'b'));
}

// A source that counts how often it is asked.
class CountingRows final : public RowSource {
 public:
  CountingRows() : RowSource(4, 1000, RowLayout::Gray) {}
  // Hands out the same row each time and an empty span at the end. The count goes up before the
  // test, so a reader that runs to the end leaves it at 1001, the last call being the one that got
  // nothing.
  std::span<const RowPiece> next() override {
    if (++asked_ > 1000) return {};
    return {&piece_, 1};
  }
  int asked() const { return asked_; }

 private:
  unsigned char row_[4] = {1, 2, 3, 4};
  // Points into this same object, so the piece is valid only as long as the source lives, and a
  // member-by-member copy would still refer to the first object's row.
  RowPiece piece_{row_, 4};
  int asked_ = 0;
};

TEST(PnmSink, AFailedWriteIsReportedAndEndsTheRows) {
  // On Linux this device opens normally but refuses each write with ENOSPC, which gives a failure
  // without filling a disk.
  int fd = open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0);
  {
    PnmSink sink(fd);
    ImagePtr image(makeNoiseTrue(300, 300, 1));
    EXPECT_FALSE(writeImage(image.get(), sink));
    EXPECT_EQ(sink.error(), ENOSPC);
  }
  {
    // A new sink on the same descriptor, so the error seen below comes from this run and not from
    // the one before.
    PnmSink sink(fd);
    CountingRows rows;
    EXPECT_FALSE(writeRows(rows, sink));
    EXPECT_EQ(sink.error(), ENOSPC);
    // The whole picture is just 4000 bytes, yet the failure must be known by the time the first
    // row has been given: writeRows may not ask for a second one.
    EXPECT_EQ(rows.asked(), 1);
  }
  close(fd);
}

// The anymap of the image as each pixel's colour says, one pixel at a time:
// a bitmap of white and black as P4, gray colours (of the map's entries in
// use, or of every pixel) as P5, else P6; values through the gamma table.
std::string expectedAnymap(const Image* image, double ratio) {
  int table[256];
  make_gamma(ratio, table);
  // Takes a value already reduced to 8 bits, as the table has 256 entries. At ratio 1.0 the table
  // is bypassed.
  auto through = [&](unsigned v) { return ratio == 1.0 ? v : static_cast<unsigned>(table[v]); };
  std::string dims = std::to_string(image->width) + " " + std::to_string(image->height) + "\n";
  std::vector<Rgb> colours;
  bool gray = true;
  // Map components are 16 bits wide and the high byte is the level: 0x8080 gives 0x80. An index
  // past the map reads entry 0, so 200 in a map of 8 entries has the colour of entry 0.
  auto entry = [&](uint32_t i) {
    if (i >= image->rgb.size) i = 0;
    return Rgb{static_cast<int>(through(image->rgb.red[i] >> 8)),
               static_cast<int>(through(image->rgb.green[i] >> 8)),
               static_cast<int>(through(image->rgb.blue[i] >> 8))};
  };
  for (unsigned y = 0; y < image->height; y++)
    for (unsigned x = 0; x < image->width; x++) {
      if (image->type == IBITMAP) {
        colours.push_back(entry(testing_support::bitAt(image, x, y)));
      } else if (image->type == IRGB) {
        colours.push_back(entry(testing_support::valueAt(image, x, y)));
      } else {
        Rgb c = testing_support::trueAt(image, x, y);
        colours.push_back({static_cast<int>(through(c.r)), static_cast<int>(through(c.g)),
                           static_cast<int>(through(c.b))});
      }
    }
  if (image->type == IBITMAP) {
    // The choice rests on the two entries, not on which bits occur, so a bitmap of a single colour
    // can still be P4. One entry has to be 0 and the other 255; two equal entries fall through to
    // the gray test.
    Rgb e0 = entry(0), e1 = entry(1);
    auto bw = [](Rgb c) { return c.r == c.g && c.g == c.b && (c.r == 0 || c.r == 255); };
    if (bw(e0) && bw(e1) && e0.r != e1.r) {
      std::string out = "P4\n" + dims;
      size_t row = bitmapRowBytes(image->width);
      for (unsigned y = 0; y < image->height; y++)
        for (size_t b = 0; b < row; b++) {
          // The spare bits at a row's end are the store's (clear), inverted
          // with it when a clear bit is black.
          unsigned char byte = e0.r == 0 ? 0xFF : 0;
          // In P4 a set bit is black and the leftmost pixel is the top bit. At width 13 the second
          // byte holds pixels 8 to 12 in bits 0x80 down to 0x08, and its low three bits keep their
          // starting value.
          for (unsigned k = 0; k < 8 && b * 8 + k < image->width; k++)
            if (colours[y * image->width + b * 8 + k].r == 0)
              byte |= 0x80 >> k;
            else
              byte &= ~(0x80 >> k);
          out += static_cast<char>(byte);
        }
      return out;
    }
    gray = e0.r == e0.g && e0.g == e0.b && e1.r == e1.g && e1.g == e1.b;
  } else if (image->type == IRGB) {
    // Entries counted as used decide, whether or not a pixel refers to them: one coloured entry
    // among them makes the result P6. The cap keeps the loop inside the map.
    for (uint32_t i = 0; i < std::min(image->rgb.used, image->rgb.size); i++) {
      Rgb c = entry(i);
      gray = gray && c.r == c.g && c.g == c.b;
    }
  } else {
    // The colours have been through the table by now, so components that it makes equal count as
    // gray.
    for (Rgb c : colours) gray = gray && c.r == c.g && c.g == c.b;
  }
  std::string out = (gray ? "P5\n" : "P6\n") + dims + "255\n";
  for (Rgb c : colours) {
    out += static_cast<char>(c.r);
    if (!gray) {
      out += static_cast<char>(c.g);
      out += static_cast<char>(c.b);
    }
  }
  return out;
}

Image* grayRamp(unsigned levels, unsigned w, unsigned h) {
  std::vector<Rgb> map;
  for (unsigned i = 0; i < levels; i++) {
    // Needs at least two levels, for the division. Multiplying by 257 repeats the byte in both
    // halves of the 16 bits: with 8 levels, entry 1 is 255 / 7 = 36, stored as 0x2424. Above 256
    // levels, neighbours coincide: with 300, entries 0 and 1 are both 0.
    int v = static_cast<int>(i * 255 / (levels - 1)) * 257;
    map.push_back({v, v, v});
  }
  std::vector<uint32_t> pixels;
  // 7 shares no factor with 8, 256 or 300, so the pixels step through all levels before repeating.
  // At 23x13 there are 299 pixels, which leaves one of 300 levels without a pixel.
  for (unsigned i = 0; i < w * h; i++) pixels.push_back(i * 7 % levels);
  return makeRGB(w, h, colorsToDepth(levels), map, pixels);
}

TEST(WriteImage, EveryKindAsItsColoursSay) {
  struct Case {
    const char* name;
    std::function<Image*()> make;
  } const cases[] = {
      {"bitmap, white on black",
       [] {
         return makeBits({"#..#.##.#....", "..##..#.#####"});
       }},
      {"bitmap, black on white",
       [] {
         Image* i = makeBits({"#..#.##.#....", "..##..#.#####"});
         // The stored bits stay as they are and the two entries trade places, so the same bits
         // have to come out with black and white exchanged, spare bits included.
         std::swap(i->rgb.red[0], i->rgb.red[1]);
         std::swap(i->rgb.green[0], i->rgb.green[1]);
         std::swap(i->rgb.blue[0], i->rgb.blue[1]);
         return i;
       }},
      {"bitmap, two colours",
       [] {
         Image* i = makeBits({"#..#.##.#", "..##..#.#"});
         // Entry 1 becomes pure red, which rules out both P4 and P5.
         i->rgb.red[1] = 65535;
         i->rgb.green[1] = i->rgb.blue[1] = 0;
         return i;
       }},
      {"gray ramp of 256", [] { return grayRamp(256, 70, 40); }},
      {"gray ramp of 8", [] { return grayRamp(8, 7, 5); }},
      {"mapped, one byte", [] { return makeNoiseRGB(33, 9, 8, 200, 4); }},
      {"mapped, two bytes", [] { return makeNoiseRGB(300, 250, 12, 3000, 5); }},
      {"mapped, three bytes", [] { return makeNoiseRGB(20, 20, 17, 70000, 6); }},
      {"true colour", [] { return makeNoiseTrue(300, 250, 7); }},
      {"true colour, gray",
       [] {
         return makeFlatTrue(97, 100, {70, 70, 70});
       }},
      {"true colour, one colour",
       [] {
         Image* i = makeFlatTrue(97, 100, {70, 70, 70});
         // Pixel 9699 is the last of 97 x 100, and only its blue differs. A search for colour that
         // stops early would write P5 where P6 is due.
         i->data[3 * 9699 + 2] = 71;
         return i;
       }},
  };
  for (const Case& c : cases) {
    for (double ratio : {1.0, 2.2}) {
      SCOPED_TRACE(std::string(c.name) + " at ratio " + std::to_string(ratio));
      ImagePtr image(c.make());
      std::string out =
          written([&](ImageSink& sink) { return writeImage(image.get(), sink, ratio); });
      // A bitmap has no values to re-encode.
      EXPECT_TRUE(out == expectedAnymap(image.get(), image->type == IBITMAP ? 1.0 : ratio));
    }
  }
}

TEST(WriteImage, KnownGraySparesLooking) {
  // Said to be gray, the first component is taken as the level.
  ImagePtr image(makeNoiseTrue(5, 4, 1));
  std::string out =
      written([&](ImageSink& sink) { return writeImage(image.get(), sink, 1.0, true); });
  std::string levels;
  // The noise is coloured, but the flag is taken at its word: 20 of the 60 data bytes are written,
  // at offsets 0, 3, up to 57. A caller that passes true for a coloured image loses green and
  // blue.
  for (size_t i = 0; i < 20; i++) levels += static_cast<char>(image->data[3 * i]);
  EXPECT_EQ(out, "P5\n5 4\n255\n" + levels);
}

// A map as loaded (unused entries, duplicates, colours only where no pixel
// looks) is written as it is once compacted.
TEST(WriteLoadedImage, AsIfCompacted) {
  // Entries 0 and 3 are equal, as are 2 and 5; 1, 4 and 7 are coloured. The first case uses just
  // grays, the second reaches entry 7, and in the third 9 and 200 lie past the eight entries and
  // stand for entry 0, a gray.
  std::vector<Rgb> mixed = {{0x1010, 0x1010, 0x1010}, {65535, 0, 0},      {0x8080, 0x8080, 0x8080},
                            {0x1010, 0x1010, 0x1010}, {0, 65535, 0},      {0x8080, 0x8080, 0x8080},
                            {65535, 65535, 65535},    {0x1234, 0x5678, 0}};
  struct Case {
    const char* name;
    std::vector<uint32_t> pixels;
    const char* magic;
  } const cases[] = {
      {"grays in use", {0, 2, 3, 5, 6, 0, 2, 3, 5}, "P5"},
      {"a colour in use", {0, 2, 3, 5, 7, 0, 2, 3, 5}, "P6"},
      {"values past the entries", {0, 2, 9, 5, 6, 0, 200, 3, 5}, "P5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImagePtr loaded(makeRGB(3, 3, 8, mixed, c.pixels));
    // A second image from the same map and pixels, because compress works on the image it is given
    // and the loaded one has to keep its raw map.
    ImagePtr compacted(makeRGB(3, 3, 8, mixed, c.pixels));
    compress(compacted.get(), 0);
    std::string out =
        written([&](ImageSink& sink) { return writeLoadedImage(loaded.get(), sink); });
    // Checked apart from the comparison below, which would also pass if both writers chose the
    // same wrong kind.
    EXPECT_EQ(out.substr(0, 2), c.magic);
    EXPECT_EQ(out, written([&](ImageSink& sink) { return writeImage(compacted.get(), sink); }));
  }
  for (unsigned levels : {8u, 256u, 300u}) {
    ImagePtr ramp(grayRamp(levels, 23, 13));
    // Has to come before compress, which changes this same image. The 300-level map adds duplicate
    // entries and more entries than one byte can index.
    std::string out = written([&](ImageSink& sink) { return writeLoadedImage(ramp.get(), sink); });
    compress(ramp.get(), 0);
    EXPECT_EQ(out, written([&](ImageSink& sink) { return writeImage(ramp.get(), sink); }));
  }
}

// What the plan streams is what processing and writing the image give.
TEST(WriteRows, TheStreamedPictureIsTheImageMade) {
  struct Case {
    const char* name;
    std::function<void(ImageOptions&)> set;
  } const cases[] = {
      {"-zoom 200", [](ImageOptions& o) { o.xzoom = o.yzoom = 200; }},
      {"-zoom 50", [](ImageOptions& o) { o.xzoom = o.yzoom = 50; }},
      {"-xzoom 300", [](ImageOptions& o) { o.xzoom = 300; }},
      {"-rotate 90", [](ImageOptions& o) { o.rotate = 90; }},
      {"-gray", [](ImageOptions& o) { o.grayFlag = 1; }},
  };
  // Tall and narrow, wide and low, odd in both directions, and so small that halving leaves a
  // single pixel.
  struct Size {
    unsigned w, h;
  } const sizes[] = {{7, 1100}, {40000, 3}, {13, 11}, {2, 2}};
  for (const Case& c : cases) {
    for (Size size : sizes) {
      SCOPED_TRACE(std::string(c.name) + " of " + std::to_string(size.w) + "x" +
                   std::to_string(size.h));
      ImageOptions options;
      c.set(options);
      ImagePtr image(makeNoiseTrue(size.w, size.h, size.w));
      ImagePlan plan = planImage(image.get(), &options, 0);
      // Stops the test here if the plan is of another kind, since plan.rows is dereferenced next.
      ASSERT_EQ(plan.way, ImagePlan::Way::Rows);
      std::string streamed = written([&](ImageSink& sink) { return writeRows(*plan.rows, sink); });
      // Made with the same arguments as the first image, so both paths start from equal pixels
      // whatever streaming did to the other.
      ImagePtr fresh(makeNoiseTrue(size.w, size.h, size.w));
      Image* made = processImage(fresh.get(), &options, 0);
      std::string whole = written(
          [&](ImageSink& sink) { return writeImage(made, sink, 1.0, knownGray(made, &options)); });
      // processImage can return the image it was given, which fresh already owns; freeing it here
      // too would free it twice.
      if (made != fresh.get()) freeImage(made);
      EXPECT_TRUE(streamed == whole);
    }
  }
}

}  // namespace
