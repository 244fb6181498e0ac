/*
 * Checks the helpers that fill a color map from palette triples, separate planes, single values
 * and gray ramps. Each test builds a Map, hands its rgb member to a helper, then reads entries
 * back through at() and compares the used count. Where a helper should stop before the end of the
 * map, the next entry must still hold the marker value.
 */
#include "image/colormap.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "image/image.h"

namespace {

// A map of `size` entries whose every value starts as 0xABCD, so that an
// entry the helpers should not touch shows.
struct Map {
  explicit Map(unsigned size) {
    newRGBMapData(&rgb, size);
    // Fills by size, not by used, so entries a helper leaves out have a known value too.
    for (unsigned i = 0; i < size; i++) rgb.red[i] = rgb.green[i] = rgb.blue[i] = 0xABCD;
    // Starting at 0 means a count seen later was set by the helper under test.
    rgb.used = 0;
  }
  ~Map() { freeRGBMapData(&rgb); }
  // The destructor frees the arrays, so a copy would free them a second time.
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;
  std::array<unsigned, 3> at(unsigned i) const { return {rgb.red[i], rgb.green[i], rgb.blue[i]}; }
  RGBMap rgb;
};

using Rgb = std::array<unsigned, 3>;

TEST(ColorMap, PaletteTriplesAreWidenedByShifting) {
  Map map(4);
  const unsigned char triples[] = {0, 0, 0, 255, 128, 1, 10, 20, 30};
  setMapFromPalette(map.rgb, triples);
  EXPECT_EQ(map.rgb.used, 3u);
  EXPECT_EQ(map.at(0), (Rgb{0, 0, 0}));
  // A byte moves up 8 bits: 255 becomes 0xFF00, not 0xFFFF, and 128 becomes 0x8000.
  EXPECT_EQ(map.at(1), (Rgb{0xFF00, 0x8000, 0x0100}));
  EXPECT_EQ(map.at(2), (Rgb{0x0A00, 0x1400, 0x1E00}));
  EXPECT_EQ(map.at(3), (Rgb{0xABCD, 0xABCD, 0xABCD}));
}

// A palette longer than the map fills the map and no further; a last
// partial triple is no entry.
TEST(ColorMap, PaletteStopsAtTheMapAndAtWholeTriples) {
  Map small(2);
  // Five whole triples, 15 bytes, against a map with room for two.
  std::vector<unsigned char> triples(3 * 5, 7);
  setMapFromPalette(small.rgb, triples);
  EXPECT_EQ(small.rgb.used, 2u);
  EXPECT_EQ(small.at(1), (Rgb{0x0700, 0x0700, 0x0700}));

  Map map(4);
  // Five bytes hold one whole triple; 4 and 5 are left over and must not reach entry 1.
  const unsigned char cut[] = {1, 2, 3, 4, 5};
  setMapFromPalette(map.rgb, cut);
  EXPECT_EQ(map.rgb.used, 1u);
  EXPECT_EQ(map.at(1), (Rgb{0xABCD, 0xABCD, 0xABCD}));
}

TEST(ColorMap, PlanesGiveAsManyEntriesAsTheShortest) {
  Map map(8);
  const unsigned char red[] = {1, 2, 3, 4}, green[] = {5, 6, 7}, blue[] = {8, 9, 10, 11, 12};
  setMapFromPlanes(map.rgb, red, green, blue);
  EXPECT_EQ(map.rgb.used, 3u);
  EXPECT_EQ(map.at(0), (Rgb{0x0100, 0x0500, 0x0800}));
  EXPECT_EQ(map.at(2), (Rgb{0x0300, 0x0700, 0x0A00}));
  EXPECT_EQ(map.at(3), (Rgb{0xABCD, 0xABCD, 0xABCD}));

  Map two(2);
  // Here the planes agree on four entries and the map's size of 2 is the limit.
  setMapFromPlanes(two.rgb, red, red, red);
  EXPECT_EQ(two.rgb.used, 2u);
}

TEST(ColorMap, EntryOutsideTheMapIsDropped) {
  Map map(2);
  setMapEntry(map.rgb, 1, 255, 0, 1);
  // Index 2 equals the size, which makes it the first one outside.
  setMapEntry(map.rgb, 2, 9, 9, 9);
  EXPECT_EQ(map.at(1), (Rgb{0xFF00, 0, 0x0100}));
  EXPECT_EQ(map.rgb.used, 0u);  // left to the caller
}

// Each ramp's entries, as the loaders have always stored them.
TEST(ColorMap, GrayRamps) {
  struct Case {
    const char* what;
    // A plain function pointer; the lambdas below convert to it only because they capture nothing.
    void (*fill)(RGBMap&);
    unsigned mapSize, used;
    std::vector<std::pair<unsigned, unsigned>> entries;  // index, gray
  } cases[] = {
      {"2 levels", [](RGBMap& m) { setGrayRamp(m, 2); }, 2, 2, {{0, 0}, {1, 65535}}},
      {"4 levels",
       [](RGBMap& m) { setGrayRamp(m, 4); },
       4,
       4,
       {{0, 0}, {1, 21845}, {2, 43690}, {3, 65535}}},
      {"256 levels",
       [](RGBMap& m) { setGrayRamp(m, 256); },
       256,
       256,
       {{1, 257}, {128, 32896}, {255, 65535}}},
      {"maxval 6 in a bigger map",
       [](RGBMap& m) { setGrayRamp(m, 7); },
       256,
       7,
       {{1, 10922}, {6, 65535}, {7, 0xABCD}}},
      {"255 of 256 levels",
       [](RGBMap& m) { setGrayRamp(m, 256, 255); },
       256,
       255,
       {{254, 65278}, {255, 0xABCD}}},
      {"65536 levels",
       [](RGBMap& m) { setGrayRamp(m, 65536); },
       65536,
       65536,
       {{1, 1}, {65535, 65535}}},
      {"more levels than the map",
       [](RGBMap& m) { setGrayRamp(m, 16); },
       4,
       4,
       {{1, 4369}, {3, 13107}}},
      {"shifted 8 bits",
       [](RGBMap& m) { setShiftedGrayRamp(m, 8); },
       256,
       256,
       {{1, 256}, {128, 32768}, {255, 65280}}},
      {"shifted 1 bit", [](RGBMap& m) { setShiftedGrayRamp(m, 1); }, 2, 2, {{0, 0}, {1, 32768}}},
      {"shifted 4 bits",
       [](RGBMap& m) { setShiftedGrayRamp(m, 4); },
       16,
       16,
       {{1, 4096}, {15, 61440}}},
      {"shifted 16 bits",
       [](RGBMap& m) { setShiftedGrayRamp(m, 16); },
       65536,
       65536,
       {{1, 1}, {65535, 65535}}},
      {"shifted, small map", [](RGBMap& m) { setShiftedGrayRamp(m, 8); }, 4, 4, {{3, 768}}},
  };
  // Entry i of a ramp with n levels is i * 65535 / (n - 1), rounded down: with 7 levels entry 1 is
  // 65535 / 6 = 10922. The levels set the step even when fewer entries are stored, so 16 levels in
  // a map of 4 end at 3 * 4369 = 13107. A shifted ramp of b bits gives i << (16 - b), so its top
  // stays below 65535 for 8 bits: 255 << 8 = 65280.
  for (const Case& c : cases) {
    Map map(c.mapSize);
    c.fill(map.rgb);
    EXPECT_EQ(map.rgb.used, c.used) << c.what;
    for (auto [index, gray] : c.entries)
      EXPECT_EQ(map.at(index), (Rgb{gray, gray, gray})) << c.what << " " << index;
  }
}

}  // namespace
