/*
 * Builds small TIFF blocks in memory and checks what exifOrientation and exifOrientationAfterLabel
 * read from them. tiffWith writes the header, padding up to the directory, and the entries; the
 * tests then vary the entries or damage the bytes. A result of 0 stands for no orientation.
 */
#include "formats/exif.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace {

// A TIFF structure with one directory holding the given entries (tag, type,
// count, value), in either byte order.
std::vector<unsigned char> tiffWith(bool little, std::vector<std::array<uint32_t, 4>> entries,
                                    uint32_t directory = 8) {
  std::vector<unsigned char> b;
  auto put16 = [&](uint32_t v) {
    if (little) {
      b.push_back(static_cast<unsigned char>(v)), b.push_back(static_cast<unsigned char>(v >> 8));
    } else {
      b.push_back(static_cast<unsigned char>(v >> 8)), b.push_back(static_cast<unsigned char>(v));
    }
  };
  auto put32 = [&](uint32_t v) {
    if (little) {
      put16(v & 0xFFFF), put16(v >> 16);
    } else {
      put16(v >> 16), put16(v & 0xFFFF);
    }
  };
  b.push_back(little ? 'I' : 'M'), b.push_back(little ? 'I' : 'M');
  put16(42);
  put32(directory);
  while (b.size() < directory) b.push_back(0);
  put16(static_cast<uint32_t>(entries.size()));
  for (auto& e : entries) {
    put16(e[0]), put16(e[1]), put32(e[2]);
    // A SHORT fills the first two bytes of the four-byte value field in both byte orders. Written
    // with put32, a big-endian 6 would be 00 00 00 06 and read back as 0.
    if (e[1] == 3)
      put16(e[3]), put16(0);
    else
      put32(e[3]);
  }
  put32(0);
  return b;
}

TEST(ExifOrientation, ReadsTheTagInEitherByteOrderAfterOtherTags) {
  for (bool little : {true, false})
    for (uint32_t value : {1u, 6u, 8u, 9u}) {
      // The value 9 lies outside Exif's 1 to 8, yet is expected back unchanged.
      auto tiff = tiffWith(little, {{0x010F, 2, 4, 0}, {0x0112, 3, 1, value}, {0x011A, 5, 1, 0}});
      EXPECT_EQ(exifOrientation(tiff), value) << little;
      std::vector<unsigned char> app1 = {'E', 'x', 'i', 'f', 0, 0};
      app1.insert(app1.end(), tiff.begin(), tiff.end());
      EXPECT_EQ(exifOrientationAfterLabel(app1), value);
      // Data without the label is accepted too.
      EXPECT_EQ(exifOrientationAfterLabel(tiff), value);
    }
}

TEST(ExifOrientation, DamagedOrMissingGivesNone) {
  // The header takes 8 bytes, the count 2, and the value ends 10 bytes into the entry, at byte 20.
  auto good = tiffWith(true, {{0x0112, 3, 1, 6}});
  EXPECT_EQ(exifOrientation(tiffWith(true, {{0x010F, 2, 4, 0}})), 0u);
  EXPECT_EQ(exifOrientation(tiffWith(true, {{0x0112, 4, 1, 6}})), 0u);  // not a SHORT
  EXPECT_EQ(exifOrientation(tiffWith(true, {{0x0112, 3, 2, 6}})), 0u);  // two values
  auto far = good;  // the directory's offset beyond the block
  // Little-endian 0xFFFFFFF0: adding the directory's 18 bytes in 32 bits would wrap to 2.
  far[4] = 0xF0, far[5] = far[6] = far[7] = 0xFF;
  EXPECT_EQ(exifOrientation(far), 0u);
  // Cut anywhere before the entry's value ends: nothing read past the end.
  for (size_t n = 0; n < 8 + 2 + 10; n++)
    EXPECT_EQ(exifOrientation(std::span(good.data(), n)), 0u) << n;
  std::vector<unsigned char> junk(64, 0xFF);
  EXPECT_EQ(exifOrientation(junk), 0u);
}

}  // namespace
