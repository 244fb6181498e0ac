#include "process/vectors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "process/adjust.h"

namespace {

// Lengths around the vector widths (16, 32, 64 bytes; 32 pixels of three
// bytes), nothing at all, and one long enough to run many whole blocks.
constexpr size_t Lengths[] = {0,  1,  2,  3,  15, 16,  17,  31,  32,  33,  47,  48,  63,
                              64, 65, 95, 96, 97, 127, 128, 129, 191, 192, 193, 4099};

std::vector<unsigned char> noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(random());
  return v;
}

// The gray level the kernels must give: the weighted sum rounded.
unsigned char wantGray(const unsigned char* p) {
  unsigned s = GrayWeight[0] * p[0] + GrayWeight[1] * p[1] + GrayWeight[2] * p[2];
  return static_cast<unsigned char>((s + 16384) >> 15);
}

TEST(GrayWeight, AddUpToOneSoAGrayKeepsItsLevel) {
  EXPECT_EQ(GrayWeight[0] + GrayWeight[1] + GrayWeight[2], 32768u);
  std::vector<unsigned char> ramp;
  for (unsigned v = 0; v < 256; v++) ramp.insert(ramp.end(), 3, static_cast<unsigned char>(v));
  std::vector<unsigned char> want = ramp;
  grayPixels(ramp.data(), 256);
  EXPECT_EQ(ramp, want) << grayPixelsPath();
}

// Every byte goes through the table, whatever its position: a table with
// no two equal entries (a shuffled ramp) and a step table that tells the
// two halves apart.
TEST(MapEveryByte, EqualsTheTableAtEveryLengthAndOffset) {
  std::vector<unsigned char> shuffled(256), step(256);
  for (unsigned i = 0; i < 256; i++) {
    shuffled[i] = static_cast<unsigned char>(i);
    step[i] = i < 128 ? 7 : 250;
  }
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  for (const auto& table : {shuffled, step}) {
    for (size_t n : Lengths) {
      for (size_t offset : {0, 1, 7}) {
        // Guard bytes on both sides catch writes outside the range.
        std::vector<unsigned char> buffer = noise(n + offset + 8, static_cast<unsigned>(n));
        std::vector<unsigned char> want = buffer;
        for (size_t i = offset; i < offset + n; i++) want[i] = table[want[i]];
        mapEveryByte(buffer.data() + offset, n, table.data());
        ASSERT_EQ(buffer, want) << mapEveryBytePath() << " n=" << n << " offset=" << offset;
      }
    }
  }
}

// The first byte of each pixel, at every length, from any source offset, and
// nothing written past the last pixel's level.
TEST(FirstOfEachPixel, AtEveryLengthAndOffset) {
  for (size_t pixels : Lengths) {
    for (size_t offset : {0, 1, 5}) {
      std::vector<unsigned char> src = noise(offset + 3 * pixels, static_cast<unsigned>(pixels));
      std::vector<unsigned char> out = noise(pixels + 8, 99), want = out;
      for (size_t i = 0; i < pixels; i++) want[i] = src[offset + 3 * i];
      firstOfEachPixel(out.data(), src.data() + offset, pixels);
      ASSERT_EQ(out, want) << "pixels=" << pixels << " offset=" << offset;
    }
  }
}

TEST(DoublePixels3, AtEveryLengthAndOffset) {
  for (size_t pixels : Lengths) {
    for (size_t offset : {0, 1, 5}) {
      std::vector<unsigned char> src = noise(offset + 3 * pixels, static_cast<unsigned>(pixels));
      // Bytes past the row stay as they were.
      std::vector<unsigned char> out = noise(6 * pixels + 8, 99), want = out;
      for (size_t i = 0; i < 2 * pixels; i++)
        for (size_t c = 0; c < 3; c++) want[3 * i + c] = src[offset + 3 * (i / 2) + c];
      doublePixels3(src.data() + offset, out.data(), pixels);
      ASSERT_EQ(out, want) << "pixels=" << pixels << " offset=" << offset;
    }
  }
}

TEST(GrayPixels, EqualsTheWeightedSumAtEveryLength) {
  for (size_t pixels : Lengths) {
    for (size_t offset : {0, 2}) {
      std::vector<unsigned char> buffer =
          noise(3 * pixels + offset + 8, static_cast<unsigned>(pixels));
      // The extremes of every component somewhere in the picture.
      if (pixels >= 3) {
        for (size_t c = 0; c < 3; c++) {
          buffer[offset + c] = 255;
          buffer[offset + 3 + c] = 0;
        }
      }
      std::vector<unsigned char> want = buffer;
      for (size_t i = 0; i < pixels; i++) {
        unsigned char* p = &want[offset + 3 * i];
        p[0] = p[1] = p[2] = wantGray(p);
      }
      // grayLevels writes the same levels, one byte each, and nothing past them.
      std::vector<unsigned char> levels = noise(pixels + 8, 7), wantLevels = levels;
      for (size_t i = 0; i < pixels; i++) wantLevels[i] = want[offset + 3 * i];
      grayLevels(levels.data(), buffer.data() + offset, pixels);
      ASSERT_EQ(levels, wantLevels) << grayPixelsPath() << " pixels=" << pixels;
      // In place: the levels over the start of the pixels they come from.
      std::vector<unsigned char> inPlace = buffer;
      grayLevels(inPlace.data() + offset, inPlace.data() + offset, pixels);
      ASSERT_TRUE(std::equal(wantLevels.begin(), wantLevels.begin() + static_cast<long>(pixels),
                             inPlace.begin() + static_cast<long>(offset)))
          << grayPixelsPath() << " in place, pixels=" << pixels;
      grayPixels(buffer.data() + offset, pixels);
      ASSERT_EQ(buffer, want) << grayPixelsPath() << " pixels=" << pixels << " offset=" << offset;
    }
  }
}

// Every combination of red and green, with blue running through all values
// along the way: every product and sum the kernels make.
TEST(GrayPixels, EveryComponentValue) {
  std::vector<unsigned char> buffer;
  for (unsigned r = 0; r < 256; r++)
    for (unsigned g = 0; g < 256; g++)
      buffer.insert(buffer.end(), {static_cast<unsigned char>(r), static_cast<unsigned char>(g),
                                   static_cast<unsigned char>(r * 7 + g)});
  std::vector<unsigned char> want = buffer;
  for (size_t i = 0; i < want.size(); i += 3) {
    want[i] = want[i + 1] = want[i + 2] = wantGray(&want[i]);
  }
  std::vector<unsigned char> levels(buffer.size() / 3), wantLevels(levels.size());
  for (size_t i = 0; i < levels.size(); i++) wantLevels[i] = want[3 * i];
  grayLevels(levels.data(), buffer.data(), levels.size());
  EXPECT_EQ(levels, wantLevels);
  grayPixels(buffer.data(), buffer.size() / 3);
  EXPECT_EQ(buffer, want);
}

}  // namespace
