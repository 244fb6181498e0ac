// Truevision Targa. No magic number: a file is recognised by a strict check
// of its 18-byte header (16-bit fields little-endian).
//
//   0   1  identifier length: that many bytes follow the header
//   1   1  colour map type, 0 or 1
//   2   1  image type: 1 colour-mapped, 2 true colour, 3 gray scale;
//          9, 10, 11 the same, run-length encoded
//   3   2  first colour map entry       5  2  colour map length
//   7   1  colour map entry size: 0, 15, 16, 24 or 32 bits
//   8   2  x origin                    10  2  y origin
//   12  2  width                       14  2  height
//   16  1  pixel depth: 8, 16, 24 or 32 bits
//   17  1  descriptor: bit 5 top row first; bits 6-7 interleave
//          (0 none, 1 two-way, 2 four-way)
//
// Then the identifier, the colour map entries and the pixels. Map entries
// and 16-bit pixels of true colour hold red in bits 10-14, green in 5-9 and
// blue in 0-4 of a little-endian word; 24- and 32-bit values are blue, green,
// red (and one ignored byte). A run-length packet is a byte whose bit 7 says
// "run": (byte & 0x7F) + 1 pixels of the one value that follows; otherwise
// byte + 1 values follow. Packets run on from one row into the next.
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "formats/loader.h"
#include "image/bytes.h"
#include "image/colormap.h"

namespace {

enum {
  TGA_MAPPED = 1,
  TGA_TRUE = 2,
  TGA_GRAY = 3,
  TGA_RLE_MAPPED = 9,
  TGA_RLE_TRUE = 10,
  TGA_RLE_GRAY = 11
};

struct TgaHeader {
  int idLength, mapType, type, mapFirst, mapLength, mapEntrySize;
  int xOrigin, yOrigin, width, height, depth, descriptor;
  bool rle;
  int interleave() const { return descriptor >> 6 & 3; }
  bool topFirst() const { return (descriptor & 0x20) != 0; }
};

// 5-bit components widened to 8 bits, rounded to the nearest level.
constexpr std::array<unsigned char, 32> Widen5 = [] {
  std::array<unsigned char, 32> t{};
  for (unsigned v = 0; v < 32; v++) t[v] = static_cast<unsigned char>((v * 255 + 15) / 31);
  return t;
}();

// A 16-bit little-endian map entry or pixel value.
unsigned word16(const unsigned char* p) { return get16le({p, 2}, 0); }

// Reads the header and checks every rule; false when the data cannot be a
// Targa file.
bool read_tgaHeader(ZFILE* zf, TgaHeader& h) {
  unsigned char b[18];
  if (zread(zf, b, 18) != 18) return false;
  ByteReader in(b);
  auto u8 = [&in] { return static_cast<int>(in.u8()); };
  auto u16 = [&in] { return static_cast<int>(in.u16le()); };
  h.idLength = u8();
  h.mapType = u8();
  h.type = u8();
  h.mapFirst = u16();
  h.mapLength = u16();
  h.mapEntrySize = u8();
  h.xOrigin = u16();
  h.yOrigin = u16();
  h.width = u16();
  h.height = u16();
  h.depth = u8();
  h.descriptor = u8();
  h.rle = h.type >= TGA_RLE_MAPPED;

  if (h.mapType > 1) return false;
  switch (h.type) {
    case TGA_MAPPED:
    case TGA_TRUE:
    case TGA_GRAY:
    case TGA_RLE_MAPPED:
    case TGA_RLE_TRUE:
    case TGA_RLE_GRAY: break;
    default: return false;
  }
  if (h.mapFirst + h.mapLength > 65535) return false;
  switch (h.mapEntrySize) {
    case 0:
    case 15:
    case 16:
    case 24:
    case 32: break;
    default: return false;
  }
  if (h.xOrigin + h.width > 65535 || h.yOrigin + h.height > 65535) return false;
  switch (h.depth) {
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
  }
  if (h.interleave() == 3) return false;
  bool mapped = h.type == TGA_MAPPED || h.type == TGA_RLE_MAPPED;
  if (mapped) {
    if (h.mapType != 1 || h.mapEntrySize == 0 || h.depth > 16) return false;
  } else if (h.mapType != 0 || h.mapEntrySize != 0) {
    return false;
  }
  return true;
}

const char* interleaveText(int interleave) {
  switch (interleave) {
    case 0: return "";
    case 1: return "Two way interleaved ";
    case 2: return "Four way interleaved ";
    default: return "Unknown ";
  }
}

const char* typeText(int type) {
  switch (type) {
    case TGA_MAPPED: return "Pseudo color ";
    case TGA_TRUE: return "True color ";
    case TGA_GRAY: return "Gray scale ";
    case TGA_RLE_MAPPED: return "Run length encoded pseudo color ";
    case TGA_RLE_TRUE: return "Run length encoded true color ";
    case TGA_RLE_GRAY: return "Run length encoded gray scale ";
    default: return "Unknown ";
  }
}

std::string tell_about_tga(const TgaHeader& h, const char* name) {
  bool mapped = h.type == TGA_MAPPED || h.type == TGA_RLE_MAPPED;
  std::string colors = mapped ? describe(" with %d colors", h.mapLength) : "";
  return describe("%s is a %dx%d %sTarga %simage%s\n", name, h.width, h.height,
                  interleaveText(h.interleave()), typeText(h.type), colors.c_str());
}

class TgaFormat {
 public:
  static constexpr FormatNames Names{"tgaIdent", "tgaLoad"};
  static constexpr bool TrailingOptions = false;

  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (!read_tgaHeader(zf, h_)) return false;
    header.description = tell_about_tga(h_, name);
    header.width = static_cast<unsigned>(h_.width);
    header.height = static_cast<unsigned>(h_.height);
    header.bitsPerPixel = mapped() ? static_cast<unsigned>(h_.depth) : h_.depth == 8 ? 8 : 24;
    return true;
  }

  // A header of no pixels describes no picture.
  bool check(LoadContext& ctx, const Header&) const {
    if (h_.width == 0 || h_.height == 0) {
      ctx.problem("Bad image size %dx%d", h_.width, h_.height);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    ZFILE* zf = ctx.zf;
    std::vector<unsigned char> skip(static_cast<size_t>(h_.idLength));
    if (zread(zf, skip.data(), skip.size()) != skip.size()) {
      ctx.problem("Short read within Identifier String");
      return nullptr;
    }
    Image* image;
    if (mapped()) {
      image = newRGBImage(header.width, header.height, static_cast<unsigned>(h_.depth));
      if (!readColormap(zf, image)) {
        ctx.problem("Short read within Colormap");
        freeImage(image);
        return nullptr;
      }
    } else if (h_.depth == 8) {
      image = newRGBImage(header.width, header.height, 8);
      setShiftedGrayRamp(image->rgb, 8);
    } else {
      image = newTrueImage(header.width, header.height);
    }
    if (!readPixels(zf, image)) {
      ctx.problem("Short read within Data");
      status = Decoded::Partial;
    }
    return image;
  }

 private:
  bool mapped() const { return h_.type == TGA_MAPPED || h_.type == TGA_RLE_MAPPED; }
  unsigned valueBytes() const { return static_cast<unsigned>(h_.depth) / 8; }

  // Entries below the first one and after the last one read stay black
  // (the map is zero-filled when made); entries past the image's map are
  // read and dropped.
  bool readColormap(ZFILE* zf, Image* image) const {
    unsigned entryBytes = (static_cast<unsigned>(h_.mapEntrySize) + 7) / 8;
    std::vector<unsigned char> map(static_cast<size_t>(h_.mapLength) * entryBytes);
    if (zread(zf, map.data(), map.size()) != map.size()) return false;
    RGBMap& rgb = image->rgb;
    for (int i = 0; i < h_.mapLength; i++) {
      unsigned index = static_cast<unsigned>(h_.mapFirst + i);
      if (index >= rgb.size) break;
      const unsigned char* e = map.data() + static_cast<size_t>(i) * entryBytes;
      unsigned r, g, b;
      if (entryBytes == 2) {
        unsigned v = word16(e);
        r = Widen5[v >> 10 & 31];
        g = Widen5[v >> 5 & 31];
        b = Widen5[v & 31];
      } else {
        r = e[2];
        g = e[1];
        b = e[0];
      }
      setMapEntry(rgb, index, r, g, b);
    }
    rgb.used = rgb.size;  // 2 to the power of the pixel depth
    return true;
  }

  // The image row that the n-th row of the file fills. Interleaved files
  // fill every f-th row in a pass, each pass starting one row further on;
  // a pass stops at the edge of the image.
  std::vector<unsigned> rowOrder() const {
    unsigned height = static_cast<unsigned>(h_.height);
    unsigned f = 1u << h_.interleave();
    std::vector<unsigned> order;
    order.reserve(height);
    for (unsigned pass = 0; pass < f; pass++)
      for (unsigned r = pass; r < height; r += f)
        order.push_back(h_.topFirst() ? r : height - 1 - r);
    return order;
  }

  // Reads the values of one file row into raw, `valueBytes` bytes each.
  bool readRawRow(ZFILE* zf, unsigned char* raw, size_t count) {
    unsigned n = valueBytes();
    if (!h_.rle) return zread(zf, raw, count * n) == count * n;
    size_t done = 0;
    while (done < count) {
      if (left_ == 0) {
        int c = zgetc(zf);
        if (c < 0) return false;
        left_ = (static_cast<unsigned>(c) & 0x7F) + 1;
        run_ = (c & 0x80) != 0;
        if (run_ && zread(zf, runValue_, n) != n) return false;
      }
      size_t take = std::min<size_t>(left_, count - done);
      unsigned char* out = raw + done * n;
      if (run_) {
        for (size_t i = 0; i < take; i++, out += n)
          for (unsigned k = 0; k < n; k++) out[k] = runValue_[k];
      } else if (zread(zf, out, take * n) != take * n) {
        return false;
      }
      left_ -= static_cast<unsigned>(take);
      done += take;
    }
    return true;
  }

  // Turns one row of file values into the image's pixels.
  void storeRow(const unsigned char* raw, unsigned char* out, size_t count) const {
    switch (valueBytes()) {
      case 1: std::copy(raw, raw + count, out); break;
      case 2:
        if (mapped()) {  // an index, stored most significant byte first
          for (size_t x = 0; x < count; x++, raw += 2, out += 2) {
            out[0] = raw[1];
            out[1] = raw[0];
          }
        } else {
          for (size_t x = 0; x < count; x++, raw += 2, out += 3) {
            unsigned v = word16(raw);
            out[0] = Widen5[v >> 10 & 31];
            out[1] = Widen5[v >> 5 & 31];
            out[2] = Widen5[v & 31];
          }
        }
        break;
      case 3:
        for (size_t x = 0; x < count; x++, raw += 3, out += 3) {
          out[0] = raw[2];
          out[1] = raw[1];
          out[2] = raw[0];
        }
        break;
      default:
        for (size_t x = 0; x < count; x++, raw += 4, out += 3) {
          out[0] = raw[2];
          out[1] = raw[1];
          out[2] = raw[0];
        }
        break;
    }
  }

  bool readPixels(ZFILE* zf, Image* image) {
    size_t width = image->width;
    size_t rowBytes = width * image->pixlen;
    std::vector<unsigned char> raw(width * valueBytes());
    for (unsigned y : rowOrder()) {
      bool ok = readRawRow(zf, raw.data(), width);
      // A row cut short keeps the values that did arrive; the rest of the
      // buffer still holds zeros or the previous row's values, which are
      // not stored.
      if (!ok) return false;
      storeRow(raw.data(), image->data + y * rowBytes, width);
    }
    return true;
  }

  TgaHeader h_{};
  unsigned left_ = 0;  // pixels left in the current packet
  bool run_ = false;
  unsigned char runValue_[4] = {};
};

}  // namespace

int tgaIdent(const char* fullName, const char* name) {
  return identifyAs<TgaFormat>(fullName, name);
}

Image* tgaLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<TgaFormat>(fullName, options, verbose);
}
