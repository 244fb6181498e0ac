// Small shared helpers on bytes: bit reversal, byte fill, hexadecimal digit
// tables, reading or writing a pixel value of one to four bytes, and the
// words of a line of text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Integers of either byte order read from a byte range, with bounds: a read
// that would reach past the end of the range gives 0. Loaders read a header
// into a buffer, check how much of it arrived, and take its fields with
// these.
inline uint32_t get8(std::span<const unsigned char> bytes, size_t at) {
  return at < bytes.size() ? bytes[at] : 0;
}
inline uint32_t get16be(std::span<const unsigned char> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return 0;
  return static_cast<uint32_t>(bytes[at]) << 8 | bytes[at + 1];
}
inline uint32_t get16le(std::span<const unsigned char> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 2) return 0;
  return static_cast<uint32_t>(bytes[at + 1]) << 8 | bytes[at];
}
inline uint32_t get32be(std::span<const unsigned char> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  return static_cast<uint32_t>(bytes[at]) << 24 | static_cast<uint32_t>(bytes[at + 1]) << 16 |
         static_cast<uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}
inline uint32_t get32le(std::span<const unsigned char> bytes, size_t at) {
  if (at > bytes.size() || bytes.size() - at < 4) return 0;
  return static_cast<uint32_t>(bytes[at + 3]) << 24 | static_cast<uint32_t>(bytes[at + 2]) << 16 |
         static_cast<uint32_t>(bytes[at + 1]) << 8 | bytes[at];
}

// Reads fields one after the other from a byte range; a read past its end
// gives 0 and clears ok(), so a header is read whole and checked once.
class ByteReader {
 public:
  explicit ByteReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}
  uint32_t u8() { return take(1, get8(bytes_, at_)); }
  uint32_t u16be() { return take(2, get16be(bytes_, at_)); }
  uint32_t u16le() { return take(2, get16le(bytes_, at_)); }
  uint32_t u32be() { return take(4, get32be(bytes_, at_)); }
  uint32_t u32le() { return take(4, get32le(bytes_, at_)); }
  void skip(size_t n) { take(n, 0); }
  size_t offset() const { return at_; }
  bool ok() const { return ok_; }

 private:
  uint32_t take(size_t n, uint32_t value) {
    if (at_ > bytes_.size() || bytes_.size() - at_ < n) {
      ok_ = false;
      at_ = bytes_.size();
      return 0;
    }
    at_ += n;
    return value;
  }
  std::span<const unsigned char> bytes_;
  size_t at_ = 0;
  bool ok_ = true;
};

// Codes of the hex tables for bytes that are not digits.
enum : short { HexX = -1, HexEnd = -2, HexSpace = -3, HexBad = -4 };

namespace detail {
constexpr std::array<short, 256> makeHexTable(bool bigEndian) {
  std::array<short, 256> t{};
  for (int c = 0; c < 256; c++) {
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    if (v >= 0) {
      t[c] = static_cast<short>(
          bigEndian ? ((v & 1) << 3 | (v & 2) << 1 | (v & 4) >> 1 | (v & 8) >> 3) : v);
    } else if (c == 'x') {
      t[c] = HexX;
    } else if (c == ',' || c == '}') {
      t[c] = HexEnd;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      t[c] = HexSpace;
    } else {
      t[c] = HexBad;
    }
  }
  return t;
}
}  // namespace detail

// Digit values by byte; the big-endian table has each digit's four bits
// reversed, for bitmaps written least significant bit first.
inline constexpr std::array<short, 256> LEHexTable = detail::makeHexTable(false);
inline constexpr std::array<short, 256> BEHexTable = detail::makeHexTable(true);

// Value of the first n characters read as hex digits; -1 if one is not a
// digit, 0 when n is 0 or less.
int hstoi(const char* text, int n);

void bfill(void* buffer, size_t length, int byte);

// Reverses the bit order of each byte in place.
void flipBits(unsigned char* buffer, size_t length);

// Copies the next word of source (after blanks and tabs, up to a blank, a
// tab or the end) into word and returns the position after it; null when
// only blanks and tabs remain.
const char* nword(const char* source, std::string& word);

// A pixel value of len bytes (1 to 4), most significant byte first.
inline uint32_t memToVal(const unsigned char* p, unsigned len) {
  switch (len) {
    case 1: return p[0];
    case 2: return static_cast<uint32_t>(p[0]) << 8 | p[1];
    case 3: return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    default:
      return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
             static_cast<uint32_t>(p[2]) << 8 | p[3];
  }
}

inline void valToMem(uint32_t v, unsigned char* p, unsigned len) {
  switch (len) {
    case 1: p[0] = static_cast<unsigned char>(v); break;
    case 2:
      p[0] = static_cast<unsigned char>(v >> 8);
      p[1] = static_cast<unsigned char>(v);
      break;
    case 3:
      p[0] = static_cast<unsigned char>(v >> 16);
      p[1] = static_cast<unsigned char>(v >> 8);
      p[2] = static_cast<unsigned char>(v);
      break;
    default:
      p[0] = static_cast<unsigned char>(v >> 24);
      p[1] = static_cast<unsigned char>(v >> 16);
      p[2] = static_cast<unsigned char>(v >> 8);
      p[3] = static_cast<unsigned char>(v);
      break;
  }
}
