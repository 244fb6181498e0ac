// EXIF, as far as the orientation: a TIFF header ("II" little-endian or "MM"
// big-endian, the number 42, the offset of the first directory), then at
// that offset a count of 12-byte entries: tag, type, count, value or offset.
// Orientation (tag 0x0112) is one SHORT (type 3) held in the entry itself.
#include "formats/exif.h"

#include <cstdint>
#include <cstring>

#include "image/bytes.h"
#include "process/orient.h"

namespace {

constexpr unsigned OrientationTag = 0x0112;
constexpr unsigned ShortType = 3;

}  // namespace

unsigned exifOrientation(std::span<const unsigned char> tiff) {
  if (tiff.size() < 8) return 0;
  bool little;
  if (tiff[0] == 'I' && tiff[1] == 'I')
    little = true;
  else if (tiff[0] == 'M' && tiff[1] == 'M')
    little = false;
  else
    return 0;
  auto u16 = [&](size_t at) { return little ? get16le(tiff, at) : get16be(tiff, at); };
  auto u32 = [&](size_t at) { return little ? get32le(tiff, at) : get32be(tiff, at); };
  if (u16(2) != 42) return 0;
  uint64_t directory = u32(4);
  if (directory < 8 || directory + 2 > tiff.size()) return 0;
  unsigned entries = u16(directory);
  for (unsigned i = 0; i < entries; i++) {
    uint64_t at = directory + 2 + uint64_t{12} * i;
    if (at + 12 > tiff.size()) return 0;  // a directory cut short
    if (u16(at) != OrientationTag) continue;
    if (u16(at + 2) != ShortType || u32(at + 4) != 1) return 0;
    return u16(at + 8);
  }
  return 0;
}

unsigned exifOrientationAfterLabel(std::span<const unsigned char> block) {
  static constexpr unsigned char Label[6] = {'E', 'x', 'i', 'f', 0, 0};
  if (block.size() >= sizeof Label && std::memcmp(block.data(), Label, sizeof Label) == 0)
    block = block.subspan(sizeof Label);
  return exifOrientation(block);
}

std::string orientationText(unsigned orientation) {
  const char* name = orientationName(orientation);
  if (!name) return {};
  return ", orientation " + std::to_string(orientation) + " (" + name + ")";
}
