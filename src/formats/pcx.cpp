// PC Paintbrush (PCX). A 128-byte header, 16-bit fields little-endian:
//
//   0   1  manufacturer, 0x0A          1  1  version (5 or less)
//   2   1  encoding (1: run-length)    3  1  bits per pixel of a plane
//   4   2  x min   6  2  y min   8  2  x max   10  2  y max
//          (width = x max - x min + 1, height = y max - y min + 1)
//   16 48  the 16-colour palette: red, green, blue bytes
//   65  1  number of colour planes
//   66  2  bytes per line of one plane
//
// The encoded data follows: a byte of 0xC0 or above is a count (byte & 0x3F)
// for the next byte, any other byte stands for itself. The decoded bytes
// fill each file line, one plane after the other, each plane bytes-per-line
// bytes, leftmost pixel in the most significant bits.
//
// The kinds read:
//   1 plane of 1 bit           a bitmap; a set bit is white in the file
//   1 to 4 planes of 1 bit,    a mapped image; a pixel's index gathers its
//   1 plane of 2, 4 or 8 bits  bits from every plane (plane 0 the lowest).
//                              16 colours or fewer come from the header's
//                              palette; an 8-bit image has 256 colours after
//                              a 0x0C byte behind the data
//   3 planes of 8 bits         true colour: red, green and blue lines
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "formats/loader.h"
#include "image/bytes.h"
#include "image/colormap.h"

namespace {

constexpr size_t HeaderSize = 128;
constexpr int PaletteMarker = 0x0C;
constexpr size_t Palette256Bytes = 768;
// How far behind the pixel data a 256-colour palette is looked for: some
// writers pad the data before it.
constexpr size_t PaletteSearch = 65536;

enum class Kind { Bitmap, Indexed, True, Unsupported };

struct PcxHeader {
  int version = 0;
  int bits = 0;
  int width = 0, height = 0;
  int planes = 0;
  int bytesPerLine = 0;
  unsigned char palette16[48] = {};
};

Kind kindOf(const PcxHeader& h) {
  if (h.planes == 1 && h.bits == 1) return Kind::Bitmap;
  if (h.bits == 1 && h.planes >= 1 && h.planes <= 4) return Kind::Indexed;
  if (h.planes == 1 && (h.bits == 2 || h.bits == 4 || h.bits == 8)) return Kind::Indexed;
  if (h.planes == 3 && h.bits == 8) return Kind::True;
  return Kind::Unsupported;
}

class PcxFormat {
 public:
  static constexpr FormatNames Names{"pcxIdent", "pcxLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    unsigned char b[HeaderSize];
    if (zread(zf, b, HeaderSize) != HeaderSize || b[0] != 0x0A) return false;
    auto le16 = [&b](size_t at) { return static_cast<int>(get16le(b, at)); };
    h_.version = b[1];
    h_.bits = b[3];
    h_.width = le16(8) - le16(4) + 1;
    h_.height = le16(10) - le16(6) + 1;
    h_.planes = b[65];
    h_.bytesPerLine = le16(66);
    std::copy(b + 16, b + 64, h_.palette16);
    header.description = describe("%s is a %dx%d PC Paintbrush image\n", name, h_.width, h_.height);
    if (h_.width > 0 && h_.height > 0) {
      header.width = static_cast<unsigned>(h_.width);
      header.height = static_cast<unsigned>(h_.height);
      Kind kind = kindOf(h_);
      header.bitsPerPixel = kind == Kind::Bitmap ? 1 : kind == Kind::True ? 24 : 8;
    }
    return true;
  }

  bool check(LoadContext& ctx, const Header&) const {
    // What is not a PCX file for loading is refused without a word, so that
    // the next format may try it.
    if (h_.version > 5 || h_.width < 0 || h_.height < 0) return false;
    if (h_.width == 0 || h_.height == 0) {
      ctx.problem("Bad image size %dx%d", h_.width, h_.height);
      return false;
    }
    if (h_.bytesPerLine < (h_.width + 7) / 8) return false;
    Kind kind = kindOf(h_);
    if (kind == Kind::Unsupported) {
      ctx.problem("Unable to handle Color PCX image");
      return false;
    }
    size_t need = (static_cast<size_t>(h_.width) * static_cast<size_t>(h_.bits) + 7) / 8;
    if (static_cast<size_t>(h_.bytesPerLine) < need) {
      ctx.problem("Bad bytes per line %d for a width of %d", h_.bytesPerLine, h_.width);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    Kind kind = kindOf(h_);
    Image* image;
    if (kind == Kind::Bitmap)
      image = newBitImage(header.width, header.height);
    else if (kind == Kind::True)
      image = newTrueImage(header.width, header.height);
    else
      image = newRGBImage(header.width, header.height, static_cast<unsigned>(h_.bits * h_.planes));

    bool complete = PCX_LoadImage(ctx.zf, image, kind);
    if (kind == Kind::Indexed) setColormap(ctx, image, complete);
    if (!complete) {
      ctx.problem("Short read of PCX file");
      status = Decoded::Partial;
    }
    return image;
  }

 private:
  // Decodes the data line by line; false when it ends before the last row.
  bool PCX_LoadImage(ZFILE* zf, Image* image, Kind kind) {
    size_t bpl = static_cast<size_t>(h_.bytesPerLine);
    size_t lineBytes = bpl * static_cast<size_t>(h_.planes);
    std::vector<unsigned char> line(lineBytes);
    size_t pos = 0;
    unsigned row = 0;
    int repeat = 0;  // copies of `value` still owed from a run
    int value = 0;
    while (row < image->height) {
      // Fill the line from the pending run and the next packets.
      while (pos < lineBytes) {
        if (repeat > 0) {
          size_t n = std::min(static_cast<size_t>(repeat), lineBytes - pos);
          std::fill_n(line.data() + pos, n, static_cast<unsigned char>(value));
          pos += n;
          repeat -= static_cast<int>(n);
          continue;
        }
        int c = zgetc(zf);
        if (c < 0) return false;
        if ((c & 0xC0) == 0xC0) {
          value = zgetc(zf);
          if (value < 0) return false;
          repeat = c & 0x3F;
        } else {
          line[pos++] = static_cast<unsigned char>(c);
        }
      }
      storeLine(line.data(), image, row, kind);
      pos = 0;
      row++;
    }
    return true;
  }

  void storeLine(const unsigned char* line, Image* image, unsigned row, Kind kind) const {
    size_t width = image->width;
    size_t bpl = static_cast<size_t>(h_.bytesPerLine);
    switch (kind) {
      case Kind::Bitmap: {
        // A set bit is white in the file and black in the bitmap.
        size_t rowBytes = bitmapRowBytes(image->width);
        unsigned char* out = image->data + row * rowBytes;
        for (size_t i = 0; i < rowBytes; i++) out[i] = static_cast<unsigned char>(~line[i]);
        if (image->width % 8)
          out[rowBytes - 1] &= static_cast<unsigned char>(0xFF << (8 - image->width % 8));
        break;
      }
      case Kind::True: {
        unsigned char* out = image->data + row * width * 3;
        for (size_t x = 0; x < width; x++) {
          out[3 * x] = line[x];
          out[3 * x + 1] = line[bpl + x];
          out[3 * x + 2] = line[2 * bpl + x];
        }
        break;
      }
      default: {
        unsigned char* out = image->data + row * width;
        if (h_.planes == 1 && h_.bits == 8) {
          std::copy(line, line + width, out);
          break;
        }
        unsigned bits = static_cast<unsigned>(h_.bits);
        unsigned mask = (1u << bits) - 1;
        std::fill_n(out, width, 0);
        for (int p = 0; p < h_.planes; p++) {
          const unsigned char* plane = line + static_cast<size_t>(p) * bpl;
          unsigned shift = static_cast<unsigned>(p) * bits;
          for (size_t x = 0; x < width; x++) {
            size_t bit = x * bits;
            unsigned v = plane[bit / 8] >> (8 - bits - bit % 8) & mask;
            out[x] = static_cast<unsigned char>(out[x] | v << shift);
          }
        }
        break;
      }
    }
  }

  // 16 colours or fewer come from the header; 256 from the palette behind
  // the data, which is read here and its following bytes handed back to the
  // stream (the options stored behind an image come after it).
  void setColormap(LoadContext& ctx, Image* image, bool complete) {
    RGBMap& rgb = image->rgb;
    unsigned colors = 1u << (h_.bits * h_.planes);
    if (colors <= 16) {
      setMapFromPalette(rgb, std::span(h_.palette16).first(3 * colors));
      return;
    }
    // Here the image is 8 bits deep.
    if (!complete) {  // no palette behind data that ended early
      setShiftedGrayRamp(rgb, 8);
      return;
    }
    std::vector<unsigned char> rest(PaletteSearch);
    size_t got = zread(ctx.zf, rest.data(), rest.size());
    size_t at = got;  // where the palette's marker stands
    if (got > Palette256Bytes && rest[0] == PaletteMarker)
      at = 0;
    else if (got < rest.size() && got > Palette256Bytes &&
             rest[got - Palette256Bytes - 1] == PaletteMarker)
      at = got - Palette256Bytes - 1;
    if (at == got) {
      ctx.problem("No 256 colour palette behind the data; showing gray levels");
      setShiftedGrayRamp(rgb, 8);
      zunread(ctx.zf, rest.data(), got);
      return;
    }
    setMapFromPalette(rgb, std::span(rest).subspan(at + 1, Palette256Bytes));
    size_t after = at + 1 + Palette256Bytes;
    zunread(ctx.zf, rest.data() + after, got - after);
  }

  PcxHeader h_;
};

}  // namespace

int pcxIdent(const char* fullName, const char* name) {
  return identifyAs<PcxFormat>(fullName, name);
}

Image* pcxLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<PcxFormat>(fullName, options, verbose);
}
