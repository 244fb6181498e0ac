// The portable bitmap family. Every variant starts with a two-byte magic:
//
//   "P1"       width height          bitmap, one character per pixel: '1' black, '0' white
//   "P4"       width height          bitmap, 8 pixels a byte, most significant bit first,
//                                    each row starting on a byte boundary; a set bit is black
//   "P2"       width height maxval   graymap, one decimal sample per pixel
//   "P5"       width height maxval   graymap, one byte per pixel (two above 255)
//   "P3"       width height maxval   pixmap, decimal red, green, blue per pixel
//   "P6"       width height maxval   pixmap, a byte each for red, green, blue
//                                    (two bytes each, big-endian, above 255)
//   0x2A 0x17  width, height as 16-bit big-endian binary numbers; the compact bitmap,
//              whose bits run as one stream across all rows (no row alignment)
//
// Header numbers are decimal and separated by any non-digit bytes; "#" starts a comment
// that runs to the end of its line. The one byte after the last header number belongs to
// the header. Raw samples are one byte up to a maxval of 255 and two bytes above it.
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "formats/loader.h"
#include "image/bytes.h"
#include "image/colormap.h"

namespace {

enum {
  PBM_NONE = 1,
  PBM_PLAIN,
  PBM_COMPACT,
  PBM_RAW,
  PGM_PLAIN,
  PGM_RAW,
  PPM_PLAIN,
  PPM_RAW,
};

// Character classes for the text readers: digits give their value, '#' -2,
// line feed -4, space, tab and carriage return -3, anything else -1.
constexpr std::array<int, 256> IntTable = [] {
  std::array<int, 256> t{};
  for (int c = 0; c < 256; c++) t[c] = -1;
  for (int c = '0'; c <= '9'; c++) t[c] = c - '0';
  t['#'] = -2;
  t['\n'] = -4;
  t[' '] = t['\t'] = t['\r'] = -3;
  return t;
}();

struct Variant {
  unsigned char magic;  // the character after 'P'
  int kind;
  bool hasMaxval;
  const char* description;  // name, width, height, and levels when hasMaxval
};

constexpr Variant Variants[] = {
    {'1', PBM_PLAIN, false, "%s is a %dx%d PBM image\n"},
    {'4', PBM_RAW, false, "%s is a %dx%d RawBits PBM image\n"},
    {'2', PGM_PLAIN, true, "%s is a %dx%d PGM image with %d levels\n"},
    {'5', PGM_RAW, true, "%s is a %dx%d Raw PGM image with %d levels\n"},
    {'3', PPM_PLAIN, true, "%s is a %dx%d PPM image with %d levels\n"},
    {'6', PPM_RAW, true, "%s is a %dx%d Raw PPM image with %d levels\n"},
};

bool isBitmap(int kind) { return kind == PBM_PLAIN || kind == PBM_RAW || kind == PBM_COMPACT; }
bool isGraymap(int kind) { return kind == PGM_PLAIN || kind == PGM_RAW; }

// The next character; a comment reads as the line feed that ends it. -1 at
// the end of the data.
int pbmReadChar(ZFILE* zf) {
  int c = zgetc(zf);
  if (c != '#') return c;
  do c = zgetc(zf);
  while (c >= 0 && c != '\n');
  return c;
}

// The next decimal number, skipping every non-digit before it; the
// character that ends it is consumed. -1 when the data ends before a digit.
// A number too large for an int reads as INT_MAX.
int pbmReadInt(ZFILE* zf) {
  int c;
  do {
    c = pbmReadChar(zf);
    if (c < 0) return -1;
  } while (IntTable[c] < 0);
  int value = 0;
  // A number that the end of the data cuts off is still a number: the last
  // sample of a file need not be followed by anything.
  for (; c >= 0 && IntTable[c] >= 0; c = pbmReadChar(zf)) {
    int digit = IntTable[c];
    value = value > (INT_MAX - digit) / 10 ? INT_MAX : value * 10 + digit;
  }
  return value;
}

int levelsOf(int maxval) { return maxval < INT_MAX ? maxval + 1 : INT_MAX; }

// Reads the magic and the header numbers; PBM_NONE when the data is not of
// the family. Header values are not checked here: identify prints them as
// read.
int isPBM(ZFILE* zf, int* width, int* height, int* maxval, const char** description) {
  unsigned char magic[2];
  if (zread(zf, magic, 2) != 2) return PBM_NONE;
  if (magic[0] == 0x2A && magic[1] == 0x17) {
    unsigned char size[4];
    if (zread(zf, size, 4) != 4) return PBM_NONE;
    *width = static_cast<int>(get16be(size, 0));
    *height = static_cast<int>(get16be(size, 2));
    *maxval = 1;
    *description = "%s is a %dx%d Compact PBM image\n";
    return PBM_COMPACT;
  }
  if (magic[0] != 'P') return PBM_NONE;
  for (const Variant& v : Variants) {
    if (v.magic != magic[1]) continue;
    *width = pbmReadInt(zf);
    *height = pbmReadInt(zf);
    *maxval = v.hasMaxval ? pbmReadInt(zf) : 1;
    *description = v.description;
    return v.kind;
  }
  return PBM_NONE;
}

enum class Status { Done, Short, Bad };

size_t pixelCount(const Image* image) {
  return static_cast<size_t>(image->width) * image->height;  // checked by imageSizeOk
}

// Clears the bits beyond the last pixel of each row.
void clearRowPadding(Image* image) {
  unsigned spare = image->width % 8;
  if (spare == 0) return;
  auto keep = static_cast<unsigned char>(0xFF << (8 - spare));
  size_t rowBytes = bitmapRowBytes(image->width);
  for (size_t y = 0; y < image->height; y++) image->data[y * rowBytes + rowBytes - 1] &= keep;
}

Status readPlainBitmap(ZFILE* zf, Image* image) {
  size_t rowBytes = bitmapRowBytes(image->width);
  for (size_t y = 0; y < image->height; y++) {
    unsigned char* out = image->data + y * rowBytes;
    unsigned mask = 0x80;
    for (size_t x = 0; x < image->width; x++) {
      int c;
      do {
        c = pbmReadChar(zf);
        if (c < 0) return Status::Short;
      } while (IntTable[c] < -1);  // separators and comments
      if (c != '0' && c != '1') return Status::Bad;
      if (c == '1') *out |= mask;
      mask >>= 1;
      if (mask == 0) {
        mask = 0x80;
        out++;
      }
    }
  }
  return Status::Done;
}

// Raw rows have the layout of a bitmap image, so they are read in one go; the
// spare bits at the end of each row are not pixels and are cleared.
Status readRawBitmap(ZFILE* zf, Image* image) {
  size_t total = bitmapRowBytes(image->width) * image->height;
  size_t got = zread(zf, image->data, total);
  clearRowPadding(image);
  return got < total ? Status::Short : Status::Done;
}

// The compact bitmap's rows start anywhere in a byte; each row is shifted
// into place from the bit stream.
Status readCompactBitmap(ZFILE* zf, Image* image) {
  size_t total = (pixelCount(image) + 7) / 8;
  std::vector<unsigned char> stream(total);
  size_t got = zread(zf, stream.data(), total);
  auto byteAt = [&](size_t i) -> unsigned { return i < got ? stream[i] : 0; };
  size_t rowBytes = bitmapRowBytes(image->width);
  for (size_t y = 0; y < image->height; y++) {
    size_t first = y * image->width;
    size_t from = first / 8;
    unsigned shift = first % 8;
    unsigned char* out = image->data + y * rowBytes;
    if (from >= got) break;
    for (size_t k = 0; k < rowBytes; k++) {
      unsigned word = byteAt(from + k) << 8 | byteAt(from + k + 1);
      out[k] = static_cast<unsigned char>(word >> (8 - shift));
    }
  }
  clearRowPadding(image);
  return got < total ? Status::Short : Status::Done;
}

// Scales a sample to 0..255; a sample above maxval counts as maxval.
unsigned char scaleSample(int sample, int maxval) {
  uint64_t s = static_cast<uint64_t>(std::min(sample, maxval));
  return static_cast<unsigned char>(s * 255 / static_cast<uint64_t>(maxval));
}

// What each byte value of a raw sample becomes.
std::array<unsigned char, 256> scaleTable(int maxval) {
  std::array<unsigned char, 256> table;
  for (int s = 0; s < 256; s++) table[s] = scaleSample(s, maxval);
  return table;
}

// Raw samples of a file whose maxval is above 255 take two bytes each, most
// significant first. Each is scaled to 0..255 and handed to put.
template <typename Put>
Status readWideSamples(ZFILE* zf, size_t count, int maxval, Put put) {
  std::vector<unsigned char> chunk(2 * std::min<size_t>(count, 32768));
  for (size_t done = 0; done < count;) {
    size_t want = std::min(count - done, chunk.size() / 2);
    size_t got = zread(zf, chunk.data(), 2 * want) / 2;
    for (size_t i = 0; i < got; i++)
      put(scaleSample(static_cast<int>(get16be({chunk.data() + 2 * i, 2}, 0)), maxval));
    done += got;
    if (got < want) return Status::Short;
  }
  return Status::Done;
}

// A graymap with at most 256 levels: each sample is its own index into a
// map of evenly spaced grays. Samples above maxval are taken as maxval.
Status readMappedGraymap(ZFILE* zf, Image* image, int kind, int maxval) {
  setGrayRamp(image->rgb, static_cast<unsigned>(maxval) + 1);
  size_t n = pixelCount(image);
  auto top = static_cast<unsigned char>(maxval);
  if (kind == PGM_RAW) {
    size_t got = zread(zf, image->data, n);
    if (maxval < 255)
      for (size_t i = 0; i < got; i++) image->data[i] = std::min(image->data[i], top);
    return got < n ? Status::Short : Status::Done;
  }
  for (size_t i = 0; i < n; i++) {
    int s = pbmReadInt(zf);
    if (s < 0) return Status::Short;
    image->data[i] = static_cast<unsigned char>(std::min(s, maxval));
  }
  return Status::Done;
}

// A graymap with more levels than a byte can index becomes true colour.
Status readTrueGraymap(ZFILE* zf, Image* image, int kind, int maxval) {
  size_t n = pixelCount(image);
  unsigned char* out = image->data;
  if (kind == PGM_RAW) {
    return readWideSamples(zf, n, maxval, [&out](unsigned char v) {
      out[0] = out[1] = out[2] = v;
      out += 3;
    });
  }
  for (size_t i = 0; i < n; i++, out += 3) {
    int s = pbmReadInt(zf);
    if (s < 0) return Status::Short;
    out[0] = out[1] = out[2] = scaleSample(s, maxval);
  }
  return Status::Done;
}

Status readPixmap(ZFILE* zf, Image* image, int kind, int maxval) {
  size_t n = pixelCount(image) * 3;
  if (kind == PPM_RAW && maxval > 255) {
    unsigned char* out = image->data;
    return readWideSamples(zf, n, maxval, [&out](unsigned char v) { *out++ = v; });
  }
  if (kind == PPM_RAW) {
    size_t got = zread(zf, image->data, n);
    if (maxval != 255) {
      std::array<unsigned char, 256> table = scaleTable(maxval);
      for (size_t i = 0; i < got; i++) image->data[i] = table[image->data[i]];
    }
    return got < n ? Status::Short : Status::Done;
  }
  for (size_t i = 0; i < n; i++) {
    int c = pbmReadInt(zf);
    if (c < 0) return Status::Short;
    image->data[i] = scaleSample(c, maxval);
  }
  return Status::Done;
}

// Stores of each kind: a bitmap, a mapped graymap of up to 256 levels (one
// byte a pixel), and true colour for deeper graymaps and every pixmap.
unsigned storeBits(int kind, int maxval) {
  if (isBitmap(kind)) return 1;
  if (isGraymap(kind) && colorsToDepth(static_cast<uint32_t>(maxval) + 1) <= 8) return 8;
  return 24;
}

class PbmFormat {
 public:
  static constexpr FormatNames Names{"pbmIdent", "pbmLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    const char* description;
    kind_ = isPBM(zf, &width_, &height_, &maxval_, &description);
    if (kind_ == PBM_NONE) return false;
    header.description = isBitmap(kind_)
                             ? describe(description, name, width_, height_)
                             : describe(description, name, width_, height_, levelsOf(maxval_));
    if (width_ > 0 && height_ > 0 && maxval_ > 0) {
      header.width = static_cast<unsigned>(width_);
      header.height = static_cast<unsigned>(height_);
      header.bitsPerPixel = storeBits(kind_, maxval_);
    }
    return true;
  }

  // Header values must describe an image that can be made.
  bool check(LoadContext& ctx, const Header&) const {
    if (width_ <= 0 || height_ <= 0) {
      ctx.problem("Bad image size %dx%d", width_, height_);
      return false;
    }
    if (maxval_ <= 0) {
      ctx.problem("Bad maxval %d", maxval_);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& decoded) const {
    ZFILE* zf = ctx.zf;
    unsigned w = header.width, h = header.height;
    Image* image;
    Status status;
    switch (kind_) {
      case PBM_PLAIN:
        image = newBitImage(w, h);
        status = readPlainBitmap(zf, image);
        break;
      case PBM_RAW:
        image = newBitImage(w, h);
        status = readRawBitmap(zf, image);
        break;
      case PBM_COMPACT:
        image = newBitImage(w, h);
        status = readCompactBitmap(zf, image);
        break;
      case PGM_PLAIN:
      case PGM_RAW:
        if (header.bitsPerPixel == 8) {
          image = newRGBImage(w, h, colorsToDepth(static_cast<uint32_t>(maxval_) + 1));
          status = readMappedGraymap(zf, image, kind_, maxval_);
        } else {
          image = newTrueImage(w, h);
          status = readTrueGraymap(zf, image, kind_, maxval_);
        }
        break;
      default:
        image = newTrueImage(w, h);
        status = readPixmap(zf, image, kind_, maxval_);
        break;
    }
    if (status == Status::Short) ctx.problem("Short image");
    if (status == Status::Bad) ctx.problem("Bad image data");
    if (status != Status::Done) decoded = Decoded::Partial;
    return image;
  }

 private:
  int kind_ = PBM_NONE;
  int width_ = 0;
  int height_ = 0;
  int maxval_ = 0;
};

}  // namespace

int pbmIdent(const char* fullName, const char* name) {
  return identifyAs<PbmFormat>(fullName, name);
}

Image* pbmLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<PbmFormat>(fullName, options, verbose);
}
