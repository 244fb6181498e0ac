// X Pixmap: a colour image written as C source.
//
// Version 1 gives its header as #define lines and its colours and pixels as
// separate arrays of strings:
//     #define name_format 1
//     #define name_width 16            (also _height, _ncolors, _chars_per_pixel)
//     static char * name_colors[] = { "ab", "red", ... };      or name_mono[]
//     static char * name_pixels[] = { "abab...", ... };
// Versions 2 (C form) and 3 start with a comment, "/* XPM2 C */" or "/* XPM */",
// and keep everything in one array:
//     static char * name[] = {
//     "width height ncolors cpp",
//     "ab c red m black g4 black g gray50",    one per colour: a code of cpp
//     ...                                      characters, then context keys
//     "abab...",                               (m, g4, g, c, s) and colours
//     ...                                      one row of codes per string
//     };
// Inside strings a backslash takes the next character literally. Arrays may
// be declared "static const char *" too, as newer writers do. The colour
// "None" is transparent: it shows the background.
#include <strings.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/loader.h"
#include "image/bytes.h"
#include "image/color.h"

namespace {

// Contexts tried, in this order, for an entry that lacks the current one.
constexpr int FallbackContexts[] = {XPM_C, XPM_G, XPM_G4, XPM_M};

constexpr int LineSize = 5119;            // zgets size: at most 5118 characters a line
constexpr size_t MaxStringLength = 5119;  // a longer string is cut, the rest left unread
constexpr int HeaderLines = 7;

// Spans of codes up to this many entries are looked up in a table indexed by
// the code's value; wider ones through a map whose size follows the colours.
constexpr int64_t DirectSpan = int64_t{1} << 20;

bool isSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Matches line against pattern as sscanf would for the few patterns used
// here: white space in the pattern matches any white space in the line (or
// none), "%s" stores a word in *word, "%d" a decimal number (saturated) in
// the next element of numbers, and other characters match themselves.
// Returns the number of items stored.
int xpmScan(const char* line, const char* pattern, std::string* word, int* numbers) {
  int items = 0;
  int count = 0;  // numbers stored
  const char* s = line;
  for (const char* p = pattern; *p; p++) {
    if (isSpace(static_cast<unsigned char>(*p))) {
      while (isSpace(static_cast<unsigned char>(*s))) s++;
    } else if (p[0] == '%' && p[1] == 's') {
      p++;
      while (isSpace(static_cast<unsigned char>(*s))) s++;
      const char* start = s;
      while (*s && !isSpace(static_cast<unsigned char>(*s))) s++;
      if (s == start) return items;
      word->assign(start, s);
      items++;
    } else if (p[0] == '%' && p[1] == 'd') {
      p++;
      while (isSpace(static_cast<unsigned char>(*s))) s++;
      bool negative = *s == '-';
      if (*s == '-' || *s == '+') s++;
      if (*s < '0' || *s > '9') return items;
      long long value = 0;
      for (; *s >= '0' && *s <= '9'; s++) value = value > INT_MAX ? value : value * 10 + (*s - '0');
      if (negative) value = -value;
      numbers[count++] = value > INT_MAX   ? INT_MAX
                         : value < INT_MIN ? INT_MIN
                                           : static_cast<int>(value);
      items++;
    } else {
      if (*s != *p) return items;
      s++;
    }
  }
  return items;
}

// The part of text after its last "_", or all of it.
std::string lastPart(const std::string& text) {
  size_t u = text.rfind('_');
  return u == std::string::npos ? text : text.substr(u + 1);
}

// Whether a #define names the characters per pixel: an identifier that ends
// in "_chars_per_pixel".
bool namesCharsPerPixel(const std::string& ident) {
  constexpr std::string_view Tail = "_chars_per_pixel";
  return ident.size() >= Tail.size() &&
         ident.compare(ident.size() - Tail.size(), Tail.size(), Tail.data(), Tail.size()) == 0;
}

// A "static char * ident" or "static const char * ident" line: true with
// the identifier in ident.
bool isArrayDeclaration(const char* line, std::string& ident) {
  return xpmScan(line, "static char * %s", &ident, nullptr) == 1 ||
         xpmScan(line, "static const char * %s", &ident, nullptr) == 1;
}

// An array declaration whose identifier has a "_" before one of the given
// last parts.
bool isArrayLine(const char* line, std::string& ident,
                 std::initializer_list<const char*> lastParts) {
  if (!isArrayDeclaration(line, ident)) return false;
  if (ident.find('_') == std::string::npos) return false;
  std::string last = lastPart(ident);
  for (const char* p : lastParts)
    if (last == p) return true;
  return false;
}

// Skips to just past the next double quote; false at the end of the data.
bool skipToQuote(ZFILE* zf) {
  for (;;) {
    int c = zgetc(zf);
    if (c < 0) return false;
    if (c == '"') return true;
  }
}

// The next character of a string, a backslash taking the one after it
// literally; -1 at the end of the data.
int stringChar(ZFILE* zf) {
  int c = zgetc(zf);
  if (c == '\\') c = zgetc(zf);
  return c;
}

// Collects a string up to its closing double quote (at most
// MaxStringLength characters; the end of the data ends it too). False when
// the data ends right after a backslash.
bool collectString(ZFILE* zf, std::string& text) {
  text.clear();
  while (text.size() < MaxStringLength) {
    int c = zgetc(zf);
    if (c < 0 || c == '"') return true;
    if (c == '\\') {
      c = zgetc(zf);
      if (c < 0) return false;
    }
    text.push_back(static_cast<char>(c));
  }
  return true;
}

// The value of a code: its characters, less 32 each, as the digits of a
// number in base 96, most significant first. Bytes outside 32..127 give
// digits outside 0..95, so different codes can share a value.
int64_t codeValue(const unsigned char* code, int cpp) {
  int64_t k = 0;
  for (int i = 0; i < cpp; i++) k = k * 96 + (code[i] - 32);
  return k;
}

// The same value for codes of any length, as a key: the base-96 digits
// normalised to 0..95 behind the leftover carry, so that equal values give
// equal keys and keys compare as the values do.
void codeKey(const unsigned char* code, int cpp, std::string& key) {
  key.assign(static_cast<size_t>(cpp) + 1, '\0');
  int carry = 0;
  for (int i = cpp - 1; i >= 0; i--) {
    int v = code[i] - 32 + carry;
    int digit = ((v % 96) + 96) % 96;
    carry = (v - digit) / 96;
    key[static_cast<size_t>(i) + 1] = static_cast<char>(digit);
  }
  key[0] = static_cast<char>(carry + 128);
}

bool keyLess(const std::string& a, const std::string& b) {
  return std::memcmp(a.data(), b.data(), a.size()) < 0;  // keys of one file share their length
}

// The code lookup table: colour number by code, for codes from the smallest
// to the largest of the colour table.
struct CodeLookup {
  int cpp = 0;
  bool direct = false;
  // Direct: entry k - low for value k.
  int64_t low = 0;
  int64_t high = 0;
  std::vector<uint32_t> table;
  // Keyed: the colours' codes by their key.
  std::string lowKey, highKey;
  std::unordered_map<std::string, uint32_t> byKey;
  mutable std::string scratch;  // the key of the code being looked up

  // The colour of a code; false when the code lies outside the range.
  bool find(const unsigned char* code, uint32_t* color) const {
    if (direct) {
      int64_t k = codeValue(code, cpp);
      if (k < low || k > high) return false;
      *color = table[static_cast<size_t>(k - low)];
      return true;
    }
    codeKey(code, cpp, scratch);
    if (keyLess(scratch, lowKey) || keyLess(highKey, scratch)) return false;
    auto it = byKey.find(scratch);
    *color = it == byKey.end() ? 0 : it->second;
    return true;
  }
};

// The codes of the colour table lie one after the other, cpp bytes each.
void buildLookup(CodeLookup& lookup, const unsigned char* codes, int ncolors, int cpp) {
  lookup.cpp = cpp;
  lookup.direct = false;
  if (cpp <= 4) {  // values of four characters fit easily
    int64_t low = INT64_MAX, high = INT64_MIN;
    for (int i = 0; i < ncolors; i++) {
      int64_t k = codeValue(codes + static_cast<size_t>(i) * cpp, cpp);
      low = std::min(low, k);
      high = std::max(high, k);
    }
    if (high - low < DirectSpan) {
      lookup.direct = true;
      lookup.low = low;
      lookup.high = high;
      lookup.table.assign(static_cast<size_t>(high - low + 1), 0);
      for (int i = 0; i < ncolors; i++)
        lookup.table[static_cast<size_t>(codeValue(codes + static_cast<size_t>(i) * cpp, cpp) -
                                         low)] = static_cast<uint32_t>(i);
      return;
    }
  }
  lookup.byKey.reserve(static_cast<size_t>(ncolors));
  for (int i = 0; i < ncolors; i++) {
    std::string key;
    codeKey(codes + static_cast<size_t>(i) * cpp, cpp, key);
    if (i == 0 || keyLess(key, lookup.lowKey)) lookup.lowKey = key;
    if (i == 0 || keyLess(lookup.highKey, key)) lookup.highKey = key;
    lookup.byKey.insert_or_assign(std::move(key), static_cast<uint32_t>(i));
  }
}

// Whether the words of text hold key followed by another word; that word
// goes to colorText.
bool findKey(const char* text, const char* key, std::string& colorText) {
  std::string word;
  const char* p = nword(text, word);
  while (p) {
    bool match = word == key;
    p = nword(p, word);
    if (match && p) {
      colorText = word;
      return true;
    }
  }
  return false;
}

// Reads the header; 1 when a complete one was found, with the pixmap's name
// (empty when the file gives none) in name.
int isXpixmap(ZFILE* zf, int* width, int* height, int* cpp, int* ncolors, int* version,
              std::string& name) {
  *width = *height = *cpp = *ncolors = *version = 0;
  name.clear();
  std::vector<char> line(LineSize);
  std::string word;
  int lines = 0;
  bool stopped = false;
  bool byArray = false;
  std::string arrayIdent;

  while (!stopped) {
    if (lines == HeaderLines || !zgets(line.data(), LineSize, zf)) return 0;
    lines++;
    const char* text = line.data();
    if (std::strncmp(text, "#define", 7) == 0) {
      int value;
      if (xpmScan(text, "#define %s %d", &word, &value) != 2) return 0;
      std::string last = lastPart(word);
      if (last == "format")
        *version = value;
      else if (last == "width")
        *width = value;
      else if (last == "height")
        *height = value;
      else if (last == "ncolors")
        *ncolors = value;
      else if (last == "pixel" && namesCharsPerPixel(word))
        *cpp = value;
    } else if (isArrayLine(text, arrayIdent, {"colors[]", "mono[]"})) {
      zunread(zf, reinterpret_cast<const unsigned char*>(text), std::strlen(text));
      stopped = byArray = true;
    } else if (xpmScan(text, "/* %s", &word, nullptr) == 1 && (word == "XPM2" || word == "XPM")) {
      *version = word == "XPM2" ? 2 : 3;
      stopped = true;
    }
  }

  std::string found;
  if (*version == 2 || *version == 3) {
    for (;;) {
      if (lines == HeaderLines || !zgets(line.data(), LineSize, zf)) return 0;
      lines++;
      if (isArrayDeclaration(line.data(), word)) break;
    }
    if (word.size() > 1 && word.compare(word.size() - 2, 2, "[]") == 0)
      word.resize(word.size() - 2);
    found = word;
    std::string header;
    int values[4];
    if (!skipToQuote(zf) || !collectString(zf, header) ||
        xpmScan(header.c_str(), "%d %d %d %d", nullptr, values) != 4)
      return 0;
    *width = values[0];
    *height = values[1];
    *ncolors = values[2];
    *cpp = values[3];
  } else if (byArray) {
    size_t u = arrayIdent.rfind('_');
    if (u != std::string::npos) found = arrayIdent.substr(0, u);
  }
  if (!*version || !*width || !*height || !*ncolors || !*cpp) return 0;
  name = found;
  return 1;
}

// The context that suits the display.
int displayContext() {
  int visual = displayVisualClass();
  if (visual == 0 || visual == 1) {  // StaticGray, GrayScale
    int depth = displayDepth();
    return depth == 1 ? XPM_M : depth == 2 ? XPM_G4 : XPM_G;
  }
  return XPM_C;
}

enum class TableResult { Done, Ended, Corrupted };

class XpixmapFormat {
 public:
  static constexpr FormatNames Names{"xpixmapIdent", "xpixmapLoad"};
  static constexpr OpenFailureReport OpenFailures{.identify = true, .load = true};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (!isXpixmap(zf, &width_, &height_, &cpp_, &ncolors_, &version_, title_)) return false;
    header.description =
        describe("%s is a %dx%d X Pixmap image (Version %d) with %d colors titled '%s'\n", name,
                 width_, height_, version_, ncolors_, title_.empty() ? name : title_.c_str());
    return true;
  }

  // Header values must describe an image and tables that can be made.
  bool check(LoadContext& ctx, const Header&) const {
    if (width_ <= 0 || height_ <= 0) {
      ctx.problem("Bad image size %dx%d", width_, height_);
      return false;
    }
    if (ncolors_ <= 0 || cpp_ <= 0) {
      ctx.problem("Bad colormap size (%d colors, %d chars per pixel)", ncolors_, cpp_);
      return false;
    }
    unsigned depth = imageDepth();
    size_t mapBytes, tableBytes;
    if (depth > 31 ||
        __builtin_mul_overflow(size_t{DepthToColorsTable[depth]}, 3 * sizeof(unsigned short),
                               &mapBytes) ||
        __builtin_mul_overflow(static_cast<size_t>(ncolors_),
                               static_cast<size_t>(cpp_) + sizeof(char*), &tableBytes) ||
        mapBytes > MaxImageBytes || tableBytes > MaxImageBytes) {
      ctx.problem("Too many colors (%d)", ncolors_);
      return false;
    }
    return ctx.sizeOk(static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                      (depth + 7) / 8 * 8);
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded& decoded) {
    Image* image =
        newRGBImage(static_cast<unsigned>(width_), static_cast<unsigned>(height_), imageDepth());
    announce(Names.load);
    image->rgb.used = static_cast<unsigned>(ncolors_);
    if (!title_.empty()) image->title = dupString(title_.c_str());
    context_ = ctx.options->xpmContext ? ctx.options->xpmContext : displayContext();

    const char* failure = version_ == 1 ? readVersion1Tables(ctx, image) : nullptr;
    if (version_ != 1) {
      TableResult r = readColorTable(ctx, image);
      if (r != TableResult::Done)
        failure = r == TableResult::Ended ? "file ended in the colormap" : "file is corrupted";
    }
    if (failure) {
      ctx.problem("%s", failure);
      freeImage(image);
      return nullptr;
    }

    CodeLookup lookup;
    buildLookup(lookup, codes_.data(), ncolors_, cpp_);
    codes_ = {};
    if (!readPixels(ctx, image, lookup)) decoded = Decoded::Partial;
    return image;
  }

 private:
  unsigned imageDepth() const {
    return std::max(1u, colorsToDepth(static_cast<uint32_t>(ncolors_)));
  }

  // Version 1 gives a colour array, a monochrome one or both before the
  // pixels: the monochrome one serves the "m" context, the colour one every
  // other. Null when a table was read, else what went wrong.
  const char* readVersion1Tables(LoadContext& ctx, Image* image) {
    bool haveColors = false, haveMono = false;
    std::vector<char> line(LineSize);
    std::string ident;
    for (;;) {
      if (!zgets(line.data(), LineSize, ctx.zf)) return "unable to find a colormap";
      if (!isArrayLine(line.data(), ident, {"colors[]", "mono[]", "pixels[]"})) continue;
      std::string last = lastPart(ident);
      if (last == "pixels[]") return !haveColors && !haveMono ? "colormap is missing" : nullptr;
      bool mono = last == "mono[]";
      if (mono ? haveColors && context_ != XPM_M : haveMono && context_ == XPM_M) continue;
      TableResult r = readColorTable(ctx, image);
      if (r != TableResult::Done)
        return r == TableResult::Ended ? "file ended in the colormap" : "file is corrupted";
      (mono ? haveMono : haveColors) = true;
    }
  }

  // Reads one colour table of ncolors entries into the image's map and the
  // code table.
  TableResult readColorTable(LoadContext& ctx, Image* image) {
    ZFILE* zf = ctx.zf;
    codes_.clear();
    std::string code, text, colorText;
    for (int i = 0; i < ncolors_; i++) {
      if (!skipToQuote(zf)) return TableResult::Ended;
      code.clear();
      for (int j = 0; j < cpp_; j++) {
        int c = stringChar(zf);
        if (c < 0) return TableResult::Ended;
        code.push_back(static_cast<char>(c));
      }
      codes_.insert(codes_.end(), code.begin(), code.end());
      if (version_ == 1) {
        if (zgetc(zf) != '"' || !skipToQuote(zf)) return TableResult::Ended;
      }
      if (!collectString(zf, text)) return TableResult::Ended;

      if (version_ == 1) {
        colorText = text.c_str();
      } else if (!findKey(text.c_str(), XpmContextKeys[context_], colorText)) {
        bool found = false;
        for (int fallback : FallbackContexts) {
          if (findKey(text.c_str(), XpmContextKeys[fallback], colorText)) {
            ctx.problem("couldn't find color key '%s', switching to '%s'", XpmContextKeys[context_],
                        XpmContextKeys[fallback]);
            context_ = fallback;
            found = true;
            break;
          }
        }
        if (!found) return TableResult::Corrupted;
      }

      ZebColor color;
      std::vector<char> writable(colorText.begin(), colorText.end());
      writable.push_back('\0');
      if (strcasecmp(writable.data(), "None") == 0) {
        color = ctx.background();
      } else if (!lookupColor(writable.data(), &color)) {
        ctx.problem("Bad color name '%s'", writable.data());
        color.red = color.green = color.blue = 0;
      }
      image->rgb.red[i] = color.red;
      image->rgb.green[i] = color.green;
      image->rgb.blue[i] = color.blue;
    }
    return TableResult::Done;
  }

  // Reads the rows of codes; false after the short-read message.
  bool readPixels(LoadContext& ctx, Image* image, const CodeLookup& lookup) const {
    ZFILE* zf = ctx.zf;
    std::vector<unsigned char> code(static_cast<size_t>(cpp_));
    unsigned char* out = image->data;
    const unsigned pixlen = image->pixlen;
    for (unsigned y = 0; y < image->height; y++) {
      skipToQuote(zf);
      for (unsigned x = 0; x < image->width; x++) {
        for (int j = 0; j < cpp_; j++) {
          int c = stringChar(zf);
          if (c < 0) {
            ctx.problem("Short read of X Pixmap");
            return false;
          }
          code[static_cast<size_t>(j)] = static_cast<unsigned char>(c);
        }
        uint32_t color = 0;
        if (!lookup.find(code.data(), &color)) {
          ctx.problem("Pixel data doesn't match color data");
          color = 0;
        }
        for (unsigned b = pixlen; b-- > 0;) *out++ = static_cast<unsigned char>(color >> (8 * b));
      }
      if (zgetc(zf) != '"') {
        ctx.problem("Short read of X Pixmap");
        return false;
      }
    }
    return true;
  }

  int width_ = 0, height_ = 0, cpp_ = 0, ncolors_ = 0, version_ = 0;
  std::string title_;  // the pixmap's name in the file; empty when it gives none
  int context_ = XPM_NONE;
  // The codes of the colour table read last, cpp_ bytes each; they grow with
  // what the file holds, not with what its header claims.
  std::vector<unsigned char> codes_;
};

}  // namespace

int xpixmapIdent(const char* fullName, const char* name) {
  return identifyAs<XpixmapFormat>(fullName, name);
}

Image* xpixmapLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<XpixmapFormat>(fullName, options, verbose);
}
