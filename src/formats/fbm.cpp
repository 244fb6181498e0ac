// FBM (fuzzy bitmap). A 256-byte header of text fields, numbers written in
// decimal, each field padded with NULs:
//
//   0   8  magic "%bitmap" and a NUL       48 12  row length in bytes
//   8   8  columns (width)                 60 12  plane length in bytes
//   16  8  rows (height)                   72 12  colour map length in bytes
//   24  8  planes, 1 or 3                  84 12  pixel aspect ratio
//   32  8  bits per pixel, 1 to 8          96 80  title (not used)
//   40  8  physical bits per pixel         176 80 credits (not used)
//
// Then the colour map (length / 3 red bytes, as many green, as many blue),
// then each plane: height rows of row-length bytes, the first width of them
// pixels (one byte each, also for 1-bit images, where 0 is black), then
// padding up to the plane length. Three planes are red, green and blue.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "formats/loader.h"
#include "image/colormap.h"

namespace {

constexpr size_t HeaderBytes = 256;
constexpr char Magic[8] = {'%', 'b', 'i', 't', 'm', 'a', 'p', '\0'};

enum {
  FBMIN_SUCCESS = 0,
  FBMIN_ERR_BAD_SD = -1,
  FBMIN_ERR_BAD_SIG = -2,
  FBMIN_ERR_EOD = -3,
  FBMIN_ERR_EOF = -4,
  FBMIN_ERR_FAO = -5,
  FBMIN_ERR_IAO = -6,
  FBMIN_ERR_NFO = -7,
  FBMIN_ERR_NIO = -8,
};

struct ErrString {
  int code;
  const char* text;
};

constexpr ErrString fbm_err_strings[] = {
    {FBMIN_ERR_BAD_SD, "Bad screen descriptor"},
    {FBMIN_ERR_BAD_SIG, "Bad signature"},
    {FBMIN_ERR_EOD, "Unexpected end of raster data"},
    {FBMIN_ERR_EOF, "Unexpected end of input stream"},
    {FBMIN_ERR_FAO, "File already open"},
    {FBMIN_ERR_IAO, "Image already open"},
    {FBMIN_ERR_NFO, "No file open"},
    {FBMIN_ERR_NIO, "No image open"},
    {0, nullptr},
};

const char* get_err_string(int code) {
  for (const ErrString* e = fbm_err_strings; e->text; e++)
    if (e->code == code) return e->text;
  return "";
}

// A field's text, which need not end in a NUL.
std::string field(const unsigned char* header, size_t at, size_t size) {
  const char* p = reinterpret_cast<const char*>(header + at);
  return std::string(p, strnlen(p, size));
}

// The field read as the C library's integer conversion reads it; values past
// an int are held at its limits.
int intField(const unsigned char* header, size_t at, size_t size) {
  std::string text = field(header, at, size);
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

struct FbmHeader {
  int width, height, planes, bits, physbits, rowlen, plnlen, clrlen;
  double aspect;
};

// Reads and converts the header; FBMIN_ERR_BAD_SIG when it is not FBM.
int fbmin_open_image(ZFILE* zf, FbmHeader& h) {
  unsigned char b[HeaderBytes];
  if (zread(zf, b, HeaderBytes) != HeaderBytes || std::memcmp(b, Magic, 8) != 0)
    return FBMIN_ERR_BAD_SIG;
  h.width = intField(b, 8, 8);
  h.height = intField(b, 16, 8);
  h.planes = intField(b, 24, 8);
  h.bits = intField(b, 32, 8);
  h.physbits = intField(b, 40, 8);
  h.rowlen = intField(b, 48, 12);
  h.plnlen = intField(b, 60, 12);
  h.clrlen = intField(b, 72, 12);
  h.aspect = std::strtod(field(b, 84, 12).c_str(), nullptr);
  return FBMIN_SUCCESS;
}

// Checks the fields in order; the first one out of range is reported.
int fbmin_image_test(const FbmHeader& h) {
  auto bad = [](const char* format, auto... values) {
    message(MsgKind::Problem, format, values...);
    return FBMIN_ERR_BAD_SD;
  };
  if (h.width < 1 || h.width > 32767) return bad("Invalid width (%d) on input\n", h.width);
  if (h.height < 1 || h.height > 32767) return bad("Invalid height (%d) on input\n", h.height);
  if (h.planes != 1 && h.planes != 3)
    return bad("Invalid number of planes (%d) on input %s\n", h.planes, "(must be 1 or 3)");
  if (h.bits < 1 || h.bits > 8)
    return bad("Invalid number of bits (%d) on input %s\n", h.bits, "(must be [1..8])");
  if (h.physbits != 1 && h.physbits != 8)
    return bad("Invalid number of physbits (%d) on input %s\n", h.physbits, "(must be 1 or 8)");
  if (h.rowlen < 1 || h.rowlen > 32767) return bad("Invalid row length (%d) on input\n", h.rowlen);
  if (h.planes > 1 && h.plnlen <= 0) return bad("Invalid plane length (%d) on input\n", h.plnlen);
  // Widened, so that the product of two valid fields cannot wrap.
  if (static_cast<int64_t>(h.plnlen) < static_cast<int64_t>(h.height) * h.rowlen)
    return bad("Invalid plane length (%d) < (%d) * (%d) on input\n", h.plnlen, h.height, h.rowlen);
  if (!(h.aspect >= 0.01 && h.aspect <= 100.0))
    return bad("Invalid aspect ratio %lg on input\n", h.aspect);
  return FBMIN_SUCCESS;
}

std::string tellAboutImage(const FbmHeader& h, const char* name) {
  // Fields not yet checked: the depth is widened so that it cannot wrap.
  return describe("%s is a %dx%d FBM image, depth %lld with %d colors\n", name, h.width, h.height,
                  static_cast<long long>(h.bits) * h.planes, h.clrlen / 3);
}

// Reads and drops count bytes; false when the data ends first.
bool skip(ZFILE* zf, int64_t count) {
  unsigned char buffer[4096];
  while (count > 0) {
    size_t n = static_cast<size_t>(std::min<int64_t>(count, sizeof buffer));
    if (zread(zf, buffer, n) != n) return false;
    count -= static_cast<int64_t>(n);
  }
  return true;
}

class FbmFormat {
 public:
  static constexpr FormatNames Names{"fbmIdent", "fbmLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (fbmin_open_image(zf, h_) != FBMIN_SUCCESS) return false;
    header.description = tellAboutImage(h_, name);
    if (h_.width > 0 && h_.height > 0) {
      header.width = static_cast<unsigned>(h_.width);
      header.height = static_cast<unsigned>(h_.height);
      header.bitsPerPixel = h_.planes == 3 ? 24 : h_.bits == 1 ? 1 : 8;
    }
    return true;
  }

  // Identification claims a file with the magic even when its fields are
  // out of range, after saying what is wrong.
  int identify(const char*, const Header& header) const {
    message(MsgKind::Info, "%s", header.description.c_str());
    if (fbmin_image_test(h_) != FBMIN_SUCCESS) message(MsgKind::Problem, "FBM file error\n");
    return 1;
  }

  bool check(LoadContext& ctx, const Header&) const {
    int code = fbmin_image_test(h_);
    if (code == FBMIN_SUCCESS) return true;
    message(MsgKind::Problem, "%s: %s - aborting, '%s'\n", ctx.loader, ctx.name,
            get_err_string(code));
    return false;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    Image* image;
    if (h_.planes == 3)
      image = newTrueImage(header.width, header.height);
    else if (h_.bits == 1)
      image = newBitImage(header.width, header.height);
    else
      image = newRGBImage(header.width, header.height, static_cast<unsigned>(h_.bits));
    if (h_.planes == 1 && !readColormap(ctx.zf, image)) {
      ctx.problem("can't read colormap (%d bytes)", h_.clrlen);
      freeImage(image);
      return nullptr;
    }
    const char* why = readPlanes(ctx.zf, image);
    if (why) {
      ctx.problem("Short read within %s", why);
      status = Decoded::Partial;
    }
    return image;
  }

 private:
  // Without a colour map the levels of a deeper image are grays.
  bool readColormap(ZFILE* zf, Image* image) const {
    RGBMap& rgb = image->rgb;
    if (h_.clrlen <= 0) {
      if (image->type == IRGB) setGrayRamp(rgb, rgb.size);
      return true;
    }
    size_t n = static_cast<size_t>(h_.clrlen) / 3;
    size_t keep = std::min<size_t>(n, rgb.size);
    // Three planes of n bytes: all reds, all greens, all blues.
    std::vector<unsigned char> bytes(3 * keep);
    for (size_t plane = 0; plane < 3; plane++) {
      if (zread(zf, bytes.data() + plane * keep, keep) != keep ||
          !skip(zf, static_cast<int64_t>(n - keep)))
        return false;
    }
    if (!skip(zf, static_cast<int64_t>(h_.clrlen) - 3 * static_cast<int64_t>(n))) return false;
    std::span all(bytes);
    setMapFromPlanes(rgb, all.first(keep), all.subspan(keep, keep), all.subspan(2 * keep, keep));
    return true;
  }

  // Reads every plane; what the data ended in, or null.
  const char* readPlanes(ZFILE* zf, Image* image) const {
    size_t width = image->width;
    int64_t rowPadding = static_cast<int64_t>(h_.rowlen) - h_.width;
    std::vector<unsigned char> row(width);
    unsigned char top = static_cast<unsigned char>(std::min<unsigned>(image->rgb.size - 1, 255));
    for (int p = 0; p < h_.planes; p++) {
      for (unsigned y = 0; y < image->height; y++) {
        if (zread(zf, row.data(), width) != width) return "image data";
        storeRow(row.data(), image, y, p, top);
        if (rowPadding < 0 || !skip(zf, rowPadding)) return "row padding";
      }
      // The plane padding of a one-plane image is not read.
      if (h_.planes > 1 &&
          !skip(zf, static_cast<int64_t>(h_.plnlen) - static_cast<int64_t>(h_.rowlen) * h_.height))
        return "plane padding";
    }
    return nullptr;
  }

 private:
  FbmHeader h_{};

 private:
  static void storeRow(const unsigned char* row, Image* image, unsigned y, int plane,
                       unsigned char top) {
    size_t width = image->width;
    if (image->type == ITRUE) {
      unsigned char* out = image->data + y * width * 3 + static_cast<size_t>(plane);
      for (size_t x = 0; x < width; x++) out[3 * x] = row[x];
    } else if (image->type == IBITMAP) {
      unsigned char* out = image->data + y * bitmapRowBytes(image->width);
      for (size_t x = 0; x < width; x++)
        if (row[x] == 0) out[x / 8] = static_cast<unsigned char>(out[x / 8] | 0x80 >> (x % 8));
    } else {
      // A level past the map of a shallow image is taken as its top entry.
      unsigned char* out = image->data + y * width;
      for (size_t x = 0; x < width; x++) out[x] = std::min(row[x], top);
    }
  }
};

}  // namespace

int fbmIdent(const char* fullName, const char* name) {
  return identifyAs<FbmFormat>(fullName, name);
}

Image* fbmLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<FbmFormat>(fullName, options, verbose);
}
