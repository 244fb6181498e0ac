/*
 * Checks the hex, bit and byte helpers against literal values, each test working on its own
 * buffers.
 */
#include "image/bytes.h"

#include <gtest/gtest.h>

namespace {

TEST(Value, Hstoi) {
  EXPECT_EQ(hstoi("1F", 2), 31);
  EXPECT_EQ(hstoi("1G", 2), -1);
  // The count limits the digits read, so only the first f counts here; a count of zero or less
  // gives 0.
  EXPECT_EQ(hstoi("ff", 1), 15);
  EXPECT_EQ(hstoi("ffff", 4), 65535);
  EXPECT_EQ(hstoi("12", 0), 0);
  EXPECT_EQ(hstoi("12", -3), 0);
}

TEST(Value, HexTables) {
  // The second table holds each digit with its four bits reversed: 1 is 0001 and becomes 1000, or
  // 8. Negative values sort the other characters into groups.
  struct Case {
    unsigned char c;
    short le, be;
  } cases[] = {
      {'0', 0, 0},    {'1', 1, 8},   {'3', 3, 12},  {'9', 9, 9},    {'A', 10, 5},
      {'a', 10, 5},   {'C', 12, 3},  {'F', 15, 15}, {'f', 15, 15},  {'x', -1, -1},
      {',', -2, -2},  {'}', -2, -2}, {' ', -3, -3}, {'\t', -3, -3}, {'\n', -3, -3},
      {'\r', -3, -3}, {'g', -4, -4}, {'X', -4, -4}, {0, -4, -4},    {255, -4, -4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LEHexTable[c.c], c.le) << c.c;
    EXPECT_EQ(BEHexTable[c.c], c.be) << c.c;
  }
}

TEST(Value, FlipBits) {
  unsigned char bytes[] = {0x01, 0xC0, 0x00, 0xFF, 0xA5, 0x12};
  flipBits(bytes, sizeof bytes);
  unsigned char want[] = {0x80, 0x03, 0x00, 0xFF, 0xA5, 0x48};
  for (size_t i = 0; i < sizeof bytes; i++) EXPECT_EQ(bytes[i], want[i]) << i;
}

TEST(Value, Bfill) {
  unsigned char bytes[11] = {};
  bfill(bytes + 1, 9, 0x5A);
  // The bytes on either side of the filled range must stay untouched.
  EXPECT_EQ(bytes[0], 0);
  for (int i = 1; i < 10; i++) EXPECT_EQ(bytes[i], 0x5A);
  EXPECT_EQ(bytes[10], 0);
}

TEST(Value, PixelValuesAreMostSignificantFirst) {
  unsigned char p[4];
  for (unsigned len = 1; len <= 4; len++) {
    // Shifting a 32-bit value by 32 is undefined, so length 4 has its own mask.
    uint32_t v = 0x12345678u & (len == 4 ? 0xFFFFFFFFu : (1u << (8 * len)) - 1);
    valToMem(v, p, len);
    EXPECT_EQ(p[0], (v >> (8 * (len - 1))) & 0xFF);
    EXPECT_EQ(memToVal(p, len), v);
  }
}

}  // namespace
