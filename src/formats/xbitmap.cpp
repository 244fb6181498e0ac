// X Bitmap: a one-bit image written as C source.
//
//     #define name_width 16
//     #define name_height 2
//     static unsigned char name_bits[] = {       X11: bytes ("static char" too)
//        0x01, 0x80, 0xff, 0x00};
//     static short name_bits[] = {               X10: 16-bit values
//        0x0001, ...};
//
// Rows are padded to whole bytes (X11) or 16-bit values (X10). In every
// number the leftmost pixel is the least significant bit; a set bit is black.
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>

#include "formats/loader.h"
#include "image/bytes.h"

namespace {

constexpr int HeaderLines = 8;
constexpr int LineSize = 255;  // zgets size: at most 254 characters a line

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Matches line against pattern as sscanf would for the patterns used here:
// white space in the pattern matches any white space (or none), "%s" stores
// a word in *word, "%d" a decimal number (saturated) in *number, any other
// character matches itself. Returns the number of items stored.
int scan(const char* line, const char* pattern, std::string* word, int* number) {
  int items = 0;
  const char* s = line;
  for (const char* p = pattern; *p; p++) {
    if (isSpace(*p)) {
      while (isSpace(*s)) s++;
    } else if (p[0] == '%' && p[1] == 's') {
      p++;
      while (isSpace(*s)) s++;
      const char* start = s;
      while (*s && !isSpace(*s)) s++;
      if (s == start) return items;
      word->assign(start, s);
      items++;
    } else if (p[0] == '%' && p[1] == 'd') {
      p++;
      while (isSpace(*s)) s++;
      bool negative = *s == '-';
      if (*s == '-' || *s == '+') s++;
      if (*s < '0' || *s > '9') return items;
      long long value = 0;
      for (; *s >= '0' && *s <= '9'; s++)
        value = std::min<long long>(value * 10 + (*s - '0'), INT_MAX);
      *number = static_cast<int>(negative ? -value : value);
      items++;
    } else if (*s == *p) {
      s++;
    } else {
      return items;
    }
  }
  return items;
}

// The part of an identifier after its last underscore (all of it without one).
std::string afterUnderscore(const std::string& id) {
  size_t at = id.rfind('_');
  return at == std::string::npos ? id : id.substr(at + 1);
}

class XBitmapFormat {
 public:
  static constexpr FormatNames Names{"xbitmapIdent", "xbitmapLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (!isXbitmap(zf)) return false;
    title_ = hasName_ ? bitmapName_ : std::string(name);
    header.description = describe("%s is a %dx%d X%s bitmap file titled '%s'\n", name, width_,
                                  height_, x10_ ? "10" : "11", title_.c_str());
    if (width_ > 0 && height_ > 0) {
      header.width = static_cast<unsigned>(width_);
      header.height = static_cast<unsigned>(height_);
      header.bitsPerPixel = 1;
    }
    return true;
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (width_ <= 0 || height_ <= 0) {
      ctx.problem("Bad image size %dx%d", width_, height_);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    Image* image = newBitImage(header.width, header.height);
    if (hasName_) image->title = dupString(bitmapName_.c_str());
    size_t r = bitmapRowBytes(image->width);
    unsigned char* row = image->data;
    ZFILE* zf = ctx.zf;
    bool complete = true;
    if (!x10_) {
      for (size_t n = r * image->height, i = 0; i < n && complete; i++) {
        long value = nextInt(zf, 2);
        if (value < 0)
          complete = false;
        else
          row[i] = static_cast<unsigned char>(value);
      }
    } else {
      size_t numbers = (static_cast<size_t>(image->width) + 15) / 16;
      for (size_t y = 0; y < image->height && complete; y++, row += r) {
        for (size_t k = 0; k < numbers; k++) {
          long value = nextInt(zf, 4);
          if (value < 0) {
            complete = false;
            break;
          }
          row[2 * k] = static_cast<unsigned char>(value >> 8);
          if (2 * k + 1 < r) row[2 * k + 1] = static_cast<unsigned char>(value);
        }
      }
    }
    // Bits beyond the width are no pixels.
    if (unsigned spare = image->width % 8) {
      auto keep = static_cast<unsigned char>(0xFF << (8 - spare));
      for (size_t y = 0; y < image->height; y++) image->data[y * r + r - 1] &= keep;
    }
    if (!complete) {
      ctx.problem("short read on X bitmap file");
      status = Decoded::Partial;
    }
    return image;
  }

 private:
  // Reads the #define lines and the array declaration; true when both the
  // width and the height were found.
  bool isXbitmap(ZFILE* zf) {
    char line[LineSize];
    std::string word;  // the last identifier scanned
    for (int i = 0; i < HeaderLines; i++) {
      if (!zgets(line, LineSize, zf)) break;
      if (std::strlen(line) == LineSize - 1) return false;  // too long for a header line
      int value = 0;
      if (scan(line, "#define %s %d", &word, &value) == 2) {
        std::string field = afterUnderscore(word);
        if (field == "width") width_ = value;
        if (field == "height") height_ = value;
      }
      bool x10 = scan(line, "static short %s = {", &word, &value) == 1;
      if (x10 || scan(line, "static unsigned char %s = {", &word, &value) == 1 ||
          scan(line, "static char %s = {", &word, &value) == 1) {
        x10_ = x10;
        // Numbers on the line of the declaration are data too.
        if (const char* brace = std::strchr(line, '{'))
          zunread(zf, reinterpret_cast<const unsigned char*>(brace + 1), std::strlen(brace + 1));
        break;
      }
    }
    if (width_ == 0 || height_ == 0) return false;
    size_t at = word.rfind('_');
    if (at != std::string::npos && word.substr(at + 1) == "bits[]") {
      bitmapName_ = word.substr(0, at);
      hasName_ = true;
    }
    return true;
  }

  // The next number of the data, or -1 at the end of the data or at a
  // character that cannot be in it. Digits are read through the bit-reversed
  // digit table, the first one lowest, which reverses the bits of a number of
  // two digits (X11) or four (X10) as it is read; a number written with
  // fewer digits is first widened to that many, so that 0x1 is 0x01.
  static long nextInt(ZFILE* zf, unsigned digitsWide) {
    uint32_t value = 0;
    unsigned digits = 0;
    for (;;) {
      int c = zgetc(zf);
      if (c < 0) return -1;
      short code = BEHexTable[static_cast<size_t>(c)];
      if (code == HexBad) return -1;
      if (code == HexX) {
        value = 0;
        digits = 0;
      } else if (code == HexEnd || code == HexSpace) {
        if (digits > 0) {
          // The leading zeros a short number leaves out come first.
          if (digits < digitsWide) value <<= 4 * (digitsWide - digits);
          return static_cast<long>(value);
        }
      } else {
        // Digits beyond the 32nd bit cannot reach the stored byte or value.
        if (digits < 8) value |= static_cast<uint32_t>(code) << (4 * digits);
        digits++;
      }
    }
  }

  int width_ = 0, height_ = 0;
  bool x10_ = false;
  bool hasName_ = false;
  std::string bitmapName_;
  std::string title_;
};

}  // namespace

int xbitmapIdent(const char* fullName, const char* name) {
  return identifyAs<XBitmapFormat>(fullName, name);
}

Image* xbitmapLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<XBitmapFormat>(fullName, options, verbose);
}
