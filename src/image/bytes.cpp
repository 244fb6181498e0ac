/*
 * Reads hexadecimal text, fills and bit-reverses buffers, and splits a line into words. Bit
 * reversal looks each byte up in a table computed at compile time.
 */
#include "image/bytes.h"

#include <cstring>

namespace {

// Bit i of the index sets bit 7 - i of the entry, so 0x01 gives 0x80 and 0x06 gives 0x60.
constexpr std::array<unsigned char, 256> makeReversed() {
  std::array<unsigned char, 256> t{};
  for (int b = 0; b < 256; b++) {
    int r = 0;
    for (int i = 0; i < 8; i++)
      if (b & (1 << i)) r |= 0x80 >> i;
    t[b] = static_cast<unsigned char>(r);
  }
  return t;
}

constexpr std::array<unsigned char, 256> Reversed = makeReversed();

}  // namespace

int hstoi(const char* text, int n) {
  unsigned value = 0;
  for (int i = 0; i < n; i++) {
    // The cast keeps bytes above 127 from indexing before the table. Every code for a non-digit is
    // negative, so one test rejects them all.
    short digit = LEHexTable[static_cast<unsigned char>(text[i])];
    if (digit < 0) return -1;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return static_cast<int>(value);
}

void bfill(void* buffer, size_t length, int byte) { std::memset(buffer, byte, length); }

void flipBits(unsigned char* buffer, size_t length) {
  for (size_t i = 0; i < length; i++) buffer[i] = Reversed[buffer[i]];
}

const char* nword(const char* source, std::string& word) {
  const char* p = source;
  while (*p == ' ' || *p == '\t') p++;
  // Returns before word is assigned, so the caller's last word survives the end of the line.
  if (!*p) return nullptr;
  const char* start = p;
  while (*p && *p != ' ' && *p != '\t') p++;
  word.assign(start, p);
  return p;
}
