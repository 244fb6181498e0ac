// CMU window manager rasters. A 14-byte big-endian header:
//
//   0  4  magic, 0xF10040BB
//   4  4  width in pixels
//   8  4  height in pixels
//   12 2  depth in bits per pixel (only 1 is loaded)
//
// Then height rows of (width + 7) / 8 bytes, leftmost pixel in the most
// significant bit; a set bit is white, the opposite of a bitmap image.
#include <cstdint>
#include <cstring>

#include "formats/loader.h"
#include "image/bytes.h"

namespace {

constexpr uint32_t CmuwmMagic = 0xF10040BB;

// Flips every bit, eight bytes at a time.
void invert(unsigned char* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    word = ~word;
    std::memcpy(p + i, &word, 8);
  }
  for (; i < n; i++) p[i] = static_cast<unsigned char>(~p[i]);
}

class CmuwmFormat {
 public:
  static constexpr FormatNames Names{"cmuwmIdent", "cmuwmLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    unsigned char b[14];
    if (zread(zf, b, 14) != 14) return false;
    if (get32be(b, 0) != CmuwmMagic) return false;
    width_ = static_cast<int32_t>(get32be(b, 4));
    height_ = static_cast<int32_t>(get32be(b, 8));
    depth_ = static_cast<int>(get16be(b, 12));
    header.description = babble(name);
    if (width_ > 0 && height_ > 0) {
      header.width = static_cast<unsigned>(width_);
      header.height = static_cast<unsigned>(height_);
      header.bitsPerPixel = 1;
    }
    return true;
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (depth_ != 1) {
      ctx.problem("raster is of depth %d, must be 1", depth_);
      return false;
    }
    if (width_ <= 0 || height_ <= 0) {
      ctx.problem("Bad image size %dx%d", width_, height_);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    Image* image = newBitImage(header.width, header.height);
    size_t rowBytes = bitmapRowBytes(header.width);
    size_t total = rowBytes * header.height;
    size_t got = zread(ctx.zf, image->data, total);
    // Whole rows only: a row cut short stays white.
    size_t rows = got / rowBytes;
    invert(image->data, rows * rowBytes);
    for (size_t i = rows * rowBytes; i < got; i++) image->data[i] = 0;
    // The bits beyond the last pixel of a row are not pixels.
    if (header.width % 8) {
      auto keep = static_cast<unsigned char>(0xFF << (8 - header.width % 8));
      for (size_t y = 0; y < rows; y++) image->data[y * rowBytes + rowBytes - 1] &= keep;
    }
    if (got < total) {
      message(MsgKind::Info, "%s: %s - short raster\n", ctx.loader, ctx.name);
      status = Decoded::Partial;
    }
    return image;
  }

 private:
  std::string babble(const char* name) const {
    return describe("%s is a %dx%d %d plane CMU WM raster\n", name, width_, height_, depth_);
  }

  int32_t width_ = 0;
  int32_t height_ = 0;
  int depth_ = 0;
};

}  // namespace

int cmuwmIdent(const char* fullName, const char* name) {
  return identifyAs<CmuwmFormat>(fullName, name);
}

Image* cmuwmLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<CmuwmFormat>(fullName, options, verbose);
}
