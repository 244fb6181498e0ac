#include "process/compact.h"

#include <gtest/gtest.h>

#include "image/report.h"
#include "support/images.h"
#include "support/support.h"

namespace {

using testing_support::Capture;
using testing_support::ImagePtr;
using testing_support::makeRGB;
using testing_support::mapColor;
using testing_support::Rgb;
using testing_support::valueAt;

std::vector<uint32_t> valuesOf(const Image* image) {
  std::vector<uint32_t> v;
  for (unsigned y = 0; y < image->height; y++)
    for (unsigned x = 0; x < image->width; x++) v.push_back(valueAt(image, x, y));
  return v;
}

TEST(Compress, DropsUnusedEntriesAndRenumbersInMapOrder) {
  std::vector<Rgb> map;
  for (int i = 0; i < 256; i++) map.push_back({i << 8, (255 - i) << 8, (i * 7 % 256) << 8});
  ImagePtr image(makeRGB(4, 1, 8, map, {200, 17, 99, 17}));
  Capture capture;
  compress(image.get(), 1);
  EXPECT_EQ(capture.out(), "  Compressing colormap...3 unique colors\n");
  EXPECT_EQ(image->rgb.used, 3u);
  EXPECT_EQ(image->rgb.compressed, 1);
  EXPECT_EQ(valuesOf(image.get()), (std::vector<uint32_t>{2, 0, 1, 0}));
  EXPECT_EQ(mapColor(image.get(), 0), map[17]);
  EXPECT_EQ(mapColor(image.get(), 1), map[99]);
  EXPECT_EQ(mapColor(image.get(), 2), map[200]);
}

TEST(Compress, MessagesByCounts) {
  struct Case {
    const char* what;
    std::vector<Rgb> map;
    std::vector<uint32_t> pixels;
    const char* text;
    unsigned used;
  } cases[] = {
      {"all used and different", {{0, 0, 0}, {65535, 0, 0}}, {0, 1}, "no improvment\n", 2},
      {"three identical",
       {{100, 100, 100}, {100, 100, 100}, {100, 100, 100}},
       {0, 1, 2},
       "1 duplicate and 0 unused colors removed...2 unique colors\n",
       2},
      {"duplicates and unused",
       {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {9, 9, 9}, {0, 0, 0}, {1, 1, 1}},
       {0, 1, 2, 3},
       "2 duplicates and 2 unused colors removed...2 unique colors\n",
       2},
      {"one unused", {{0, 0, 0}, {65535, 0, 0}}, {1, 1}, "1 unique color\n", 1},
  };
  for (const Case& c : cases) {
    ImagePtr image(makeRGB(static_cast<unsigned>(c.pixels.size()), 1, 8, c.map, c.pixels));
    Capture capture;
    compress(image.get(), 1);
    EXPECT_EQ(capture.out(), std::string("  Compressing colormap...") + c.text) << c.what;
    EXPECT_EQ(image->rgb.used, c.used) << c.what;
    EXPECT_EQ(image->rgb.compressed, 1) << c.what;
  }
}

TEST(Compress, MergesOnlyIntoALaterIdenticalUsedEntry) {
  struct Case {
    const char* what;
    std::vector<Rgb> map;
    std::vector<uint32_t> pixels, want;
    unsigned used;
  } cases[] = {
      // 0 is first in its cell; 1 merges into 2; 2 has no later twin.
      {"three", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, {0, 1, 2}, {0, 1, 1}, 2},
      // Two identical entries with no third are both kept.
      {"two", {{5, 5, 5}, {5, 5, 5}}, {0, 1}, {0, 1}, 2},
      // A chain: 1 into 2, 2 into 3; both end at 3's index.
      {"chain", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, {0, 1, 2, 3}, {0, 1, 1, 1}, 2},
      // The later twin is unused: no merge.
      {"unused twin", {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}}, {0, 1}, {0, 1}, 2},
      // Same 15-bit cell, different colours: all kept.
      {"near colours", {{5, 5, 5}, {6, 6, 6}, {7, 7, 7}}, {0, 1, 2}, {0, 1, 2}, 3},
      // A colour of the cell was kept, so an exact twin later merges it.
      {"cell kept", {{5, 5, 5}, {6, 6, 6}, {6, 6, 6}}, {0, 1, 2}, {0, 1, 1}, 2},
      // 2 merges into 3 only once a colour of its cell (entry 0) was kept.
      {"cell first",
       {{1000, 0, 0}, {0, 40000, 0}, {0, 40000, 0}, {0, 40000, 0}},
       {0, 1, 2, 3},
       {0, 1, 2, 2},
       3},
  };
  for (const Case& c : cases) {
    ImagePtr image(makeRGB(static_cast<unsigned>(c.pixels.size()), 1, 8, c.map, c.pixels));
    compress(image.get(), 0);
    EXPECT_EQ(valuesOf(image.get()), c.want) << c.what;
    EXPECT_EQ(image->rgb.used, c.used) << c.what;
  }
}

TEST(Compress, OutOfRangeValuesCountOnceAndBecomeZero) {
  // A pixel value equal to `used`, one far beyond, and one past the map
  // size of a depth-2 image (4 entries) that a byte can still hold.
  ImagePtr image(makeRGB(6, 1, 2, {{1, 1, 1}, {2, 2, 2}}, {1, 2, 2, 3, 200, 1}));
  Capture capture;
  compress(image.get(), 0);
  EXPECT_EQ(capture.err(), "Warning: 3 out-of-range pixels were seen\n");
  EXPECT_EQ(capture.out(), "");
  EXPECT_EQ(valuesOf(image.get()), (std::vector<uint32_t>{0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(image->rgb.used, 1u);
  EXPECT_EQ(mapColor(image.get(), 0), (Rgb{2, 2, 2}));

  ImagePtr verbose(makeRGB(2, 1, 8, {{1, 1, 1}}, {0, 1}));
  Capture again;
  compress(verbose.get(), 1);
  EXPECT_EQ(again.out(), "  Compressing colormap...1 out-of-range pixels, no improvment\n");
  EXPECT_EQ(again.err(), "");
}

TEST(Compress, TwoAndThreeBytePixels) {
  for (unsigned depth : {10u, 12u, 16u, 20u}) {
    std::vector<Rgb> map(600, Rgb{0, 0, 0});
    map[3] = {7, 7, 7};
    map[500] = {8, 8, 8};
    map[501] = {8, 8, 8};
    map[502] = {8, 8, 8};
    ImagePtr image(makeRGB(5, 1, depth, map, {500, 3, 501, 502, 599}));
    compress(image.get(), 0);
    // 3 keeps the cell, so 500 and 501 merge forward into 502.
    EXPECT_EQ(valuesOf(image.get()), (std::vector<uint32_t>{1, 0, 1, 1, 2})) << depth;
    EXPECT_EQ(image->rgb.used, 3u) << depth;
    EXPECT_EQ(mapColor(image.get(), 1), (Rgb{8, 8, 8})) << depth;
  }
  // Wide pixels far past the map are counted as out of range.
  ImagePtr wide(makeRGB(3, 1, 20, {{1, 1, 1}}, {0, 0xFFFFF, 0xFFFFF}));
  Capture capture;
  compress(wide.get(), 0);
  EXPECT_EQ(capture.err(), "Warning: 1 out-of-range pixels were seen\n");
  EXPECT_EQ(valuesOf(wide.get()), (std::vector<uint32_t>{0, 0, 0}));
}

TEST(Compress, RunsOnceAndOnlyOnColourMaps) {
  ImagePtr image(makeRGB(2, 1, 8, {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {2, 2}));
  compress(image.get(), 0);
  EXPECT_EQ(image->rgb.used, 1u);
  Capture capture;
  compress(image.get(), 1);
  EXPECT_EQ(capture.out(), "");
  EXPECT_STREQ(diagnostics.lastFunction, "compress");

  ImagePtr bits(newBitImage(3, 3));
  ImagePtr truth(newTrueImage(3, 3));
  Capture other;
  compress(bits.get(), 1);
  compress(truth.get(), 1);
  EXPECT_EQ(other.out(), "");
  EXPECT_EQ(bits->rgb.compressed, 0);
}

}  // namespace
