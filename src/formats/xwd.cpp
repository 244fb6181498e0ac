// X Window Dump files (file version 7). A header of 25 unsigned 32-bit
// fields, stored most or least significant byte first (the version field,
// which must read 7, tells which):
//
//   0  header_size       header and window name      52 visual_class   0-5 as in X
//   4  file_version      7                           56 red_mask
//   8  pixmap_format     0 XYBitmap, 1 XYPixmap,     60 green_mask
//                        2 ZPixmap                   64 blue_mask
//   12 pixmap_depth                                  68 bits_per_rgb
//   16 pixmap_width      20 pixmap_height            72 colormap_entries
//   24 xoffset           pixels skipped in XY rows   76 ncolors   colour entries that follow
//   28 byte_order        0 LSB first, 1 MSB first    80-96 window size, place, border
//   32 bitmap_unit       bits of an XY unit
//   36 bitmap_bit_order  0 leftmost pixel in the least significant bit
//   40 bitmap_pad        44 bits_per_pixel           48 bytes_per_line
//
// Then the window name (up to header_size), ncolors colour entries of 12
// bytes (pixel 4, red, green, blue 2 each, flags, pad; in the header's byte
// order) and the pixels: XYBitmap and XYPixmap rows of bitmap units, one
// plane after another (most significant first) for XYPixmap, or ZPixmap rows
// of whole pixels. Colour-mapped dumps become bitmaps or mapped images whose
// map is the colour entries; TrueColor and DirectColor ones are read through
// their red, green and blue masks into true colour.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "formats/loader.h"
#include "image/bytes.h"

namespace {

enum { XYBitmap = 0, XYPixmap = 1, ZPixmap = 2 };
enum { MSBHeader = 1, LSBHeader = 2 };
enum { TrueColorClass = 4, DirectColorClass = 5 };
constexpr uint32_t XwdVersion = 7;
constexpr uint32_t HeaderBytes = 100;

struct XwdHeader {
  uint32_t header_size, file_version, pixmap_format, pixmap_depth, pixmap_width, pixmap_height,
      xoffset, byte_order, bitmap_unit, bitmap_bit_order, bitmap_pad, bits_per_pixel,
      bytes_per_line, visual_class, red_mask, green_mask, blue_mask, bits_per_rgb, colormap_entries,
      ncolors;
};

// Reads n bytes of the stream into nothing; false when the data ends first.
bool skipBytes(ZFILE* zf, uint64_t n) {
  unsigned char scratch[4096];
  while (n > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
    if (zread(zf, scratch, want) != want) return false;
    n -= want;
  }
  return true;
}

// A channel of a true-colour pixel: where its bits lie and what each of
// their values stands for as an 8-bit sample.
struct Channel {
  uint32_t mask = 0;
  unsigned shift = 0, bits = 0;
  std::vector<unsigned char> table;  // by field value, for fields of up to 16 bits

  // False unless the mask is one run of set bits.
  bool setup(uint32_t m) {
    mask = m;
    if (m == 0) return false;
    shift = static_cast<unsigned>(__builtin_ctz(m));
    uint32_t run = m >> shift;
    if ((run & (run + 1)) != 0) return false;
    bits = static_cast<unsigned>(__builtin_popcount(m));
    if (bits <= 16) {
      table.resize(size_t{1} << bits);
      for (size_t v = 0; v < table.size(); v++) table[v] = scaled(v);
    }
    return true;
  }
  // The field's value scaled to 0..255 (rounded down, as xwdtopnm does).
  unsigned char scaled(uint64_t v) const {
    uint64_t max = (uint64_t{1} << bits) - 1;
    return static_cast<unsigned char>(v * 255 / max);
  }
  unsigned char operator()(uint32_t pixel) const {
    uint32_t v = (pixel & mask) >> shift;
    return bits <= 16 ? table[v] : scaled(v);
  }
};

class XwdFormat {
 public:
  static constexpr FormatNames Names{"xwdIdent", "xwdLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    code_ = isXWD(zf);
    if (code_ == 0) return false;
    header.description = description(name);
    const XwdHeader& h = h_;
    trueColor_ = h.visual_class == TrueColorClass || h.visual_class == DirectColorClass;
    format_ = h.pixmap_format;
    if (!trueColor_ && h.pixmap_depth == 1) format_ = XYBitmap;
    header.width = h.pixmap_width;
    header.height = h.pixmap_height;
    unsigned pixlen = std::max(1u, (h.pixmap_depth + 7) / 8);
    header.bitsPerPixel = trueColor_ ? 24 : format_ == XYBitmap ? 1 : 8 * pixlen;
    return true;
  }

  // What can be told from the header alone.
  bool check(LoadContext& ctx, const Header&) {
    const XwdHeader& h = h_;
    if (trueColor_ && !trueColorReadable()) {
      ctx.problem("Unsupported visual type, sorry");
      return false;
    }
    if (h.pixmap_width == 0 || h.pixmap_height == 0) {
      message(MsgKind::Problem, "Zero-size image -- header might be corrupted.\n");
      return false;
    }
    if (!trueColor_ && h.pixmap_depth > 16) {
      message(MsgKind::Problem, "%s: Sorry, cannot load images deeper than 16 bits (yet)\n",
              ctx.name);
      return false;
    }
    if (format_ != ZPixmap && !unitOk(ctx)) return false;
    if (format_ == ZPixmap && !trueColor_ && (zBits() == 0 || (zBits() != 4 && zBits() % 8 != 0))) {
      ctx.problem("ZPixmaps of depth %u are not supported (sorry).", h.pixmap_depth);
      return false;
    }
    return rowLengthOk(ctx, format_);
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded& status) {
    const XwdHeader& h = h_;
    if (!readColors(ctx.zf)) {
      message(MsgKind::Problem, "Short read in colormap!\n");
      return nullptr;
    }
    unsigned format = format_;
    Image* image = nullptr;
    bool complete;
    if (trueColor_) {
      image = newTrueImage(h.pixmap_width, h.pixmap_height);
      complete = loadTrueColor(ctx, image);
    } else if (format == XYBitmap) {
      image = newBitImage(h.pixmap_width, h.pixmap_height);
      complete = loadXYBitmap(ctx, image);
      for (unsigned i = 0; i < firstTwo_.size(); i++) {
        image->rgb.red[i] = firstTwo_[i][0];
        image->rgb.green[i] = firstTwo_[i][1];
        image->rgb.blue[i] = firstTwo_[i][2];
      }
      image->rgb.used = 2;
    } else {
      image = newRGBImage(h.pixmap_width, h.pixmap_height, h.pixmap_depth);
      complete = format == XYPixmap ? loadXYPixmap(ctx, image) : loadZPixmap(ctx, image);
      applyColors(image);
    }
    if (!complete) status = Decoded::Partial;
    return image;
  }

 private:
  // Fields in the header's byte order.
  uint32_t word(std::span<const unsigned char> bytes, size_t at) const {
    return code_ == MSBHeader ? get32be(bytes, at) : get32le(bytes, at);
  }
  uint16_t half(std::span<const unsigned char> bytes, size_t at) const {
    return static_cast<uint16_t>(code_ == MSBHeader ? get16be(bytes, at) : get16le(bytes, at));
  }

  // 1 for a header stored most significant byte first, 2 for least, 0 when
  // the data is not a dump. Skips the window name.
  int isXWD(ZFILE* zf) {
    unsigned char raw[HeaderBytes];
    if (zread(zf, raw, HeaderBytes) != HeaderBytes) return 0;
    if (get32be(raw, 4) == XwdVersion)
      code_ = MSBHeader;
    else if (get32le(raw, 4) == XwdVersion)
      code_ = LSBHeader;
    else
      return 0;
    uint32_t* fields[] = {
        &h_.header_size,    &h_.file_version,     &h_.pixmap_format,    &h_.pixmap_depth,
        &h_.pixmap_width,   &h_.pixmap_height,    &h_.xoffset,          &h_.byte_order,
        &h_.bitmap_unit,    &h_.bitmap_bit_order, &h_.bitmap_pad,       &h_.bits_per_pixel,
        &h_.bytes_per_line, &h_.visual_class,     &h_.red_mask,         &h_.green_mask,
        &h_.blue_mask,      &h_.bits_per_rgb,     &h_.colormap_entries, &h_.ncolors};
    for (size_t i = 0; i < std::size(fields); i++) *fields[i] = word(raw, 4 * i);
    if (h_.header_size < HeaderBytes) return 0;
    // A name that runs past the end of the data leaves nothing to read; the
    // colour entries or the pixels then report the short read.
    skipBytes(zf, h_.header_size - HeaderBytes);
    if (h_.pixmap_format > ZPixmap || h_.visual_class > DirectColorClass) return 0;
    return code_;
  }

  std::string description(const char* name) const {
    const XwdHeader& h = h_;
    std::string text =
        describe("%s is a %ux%u XWD image in ", name, h.pixmap_width, h.pixmap_height);
    if (h.pixmap_format == XYBitmap)
      text += "XYBitmap";
    else
      text += describe("%u bit %s", h.pixmap_depth,
                       h.pixmap_format == XYPixmap ? "XYPixmap" : "ZPixmap");
    text += code_ == LSBHeader ? " LSB header, " : " MSB header, ";
    if (h.pixmap_format != ZPixmap || h.pixmap_depth <= 1)
      text += describe(h.bitmap_bit_order ? " MSB bit, %u units," : " LSB bit, %u units,",
                       h.bitmap_unit);
    text += h.byte_order ? " MSB byte order" : " LSB byte order";
    return text + "\n";
  }

  // A TrueColor or DirectColor dump is read when its pixels are whole bytes
  // and each colour has a mask of contiguous bits within them.
  bool trueColorReadable() {
    const XwdHeader& h = h_;
    if (h.pixmap_format != ZPixmap || h.pixmap_depth < 1 || h.pixmap_depth > 32) return false;
    unsigned b = h.bits_per_pixel;
    if (b != 8 && b != 16 && b != 24 && b != 32) return false;
    uint32_t all = b == 32 ? 0xFFFFFFFFu : (uint32_t{1} << b) - 1;
    if ((h.red_mask | h.green_mask | h.blue_mask) & ~all) return false;
    return red_.setup(h.red_mask) && green_.setup(h.green_mask) && blue_.setup(h.blue_mask);
  }

  // Reads the colour entries as they stream past, keeping what the image
  // can use: the first two (for a bitmap), the colour of each pixel value
  // below 2^16 (the last entry for a value wins), and for DirectColor each
  // channel's colour by its field's value.
  bool readColors(ZFILE* zf) {
    bool direct = h_.visual_class == DirectColorClass;
    unsigned char e[12];
    for (uint32_t i = 0; i < h_.ncolors; i++) {
      if (zread(zf, e, sizeof e) != sizeof e) return false;
      uint32_t pixel = word(e, 0);
      std::array<uint16_t, 3> rgb{half(e, 4), half(e, 6), half(e, 8)};
      if (firstTwo_.size() < 2) firstTwo_.push_back(rgb);
      if (pixel < 65536) {
        if (pixel >= byPixel_.size()) {
          byPixel_.resize(pixel + 1);
          present_.resize(pixel + 1);
        }
        byPixel_[pixel] = rgb;
        present_[pixel] = true;
      }
      if (direct && trueColor_) {
        for (auto [channel, sample] :
             {std::pair{&red_, rgb[0]}, std::pair{&green_, rgb[1]}, std::pair{&blue_, rgb[2]}}) {
          uint32_t v = (pixel & channel->mask) >> channel->shift;
          if (v < channel->table.size())
            channel->table[v] = static_cast<unsigned char>(sample >> 8);
        }
      }
    }
    return true;
  }

  // Colour entries into the map by pixel value; those beyond the map are
  // skipped. Every entry set is in use.
  void applyColors(Image* image) const {
    unsigned highest = 0;
    size_t n = std::min<size_t>(byPixel_.size(), image->rgb.size);
    for (size_t p = 0; p < n; p++) {
      if (!present_[p]) continue;
      image->rgb.red[p] = byPixel_[p][0];
      image->rgb.green[p] = byPixel_[p][1];
      image->rgb.blue[p] = byPixel_[p][2];
      highest = static_cast<unsigned>(p) + 1;
    }
    uint64_t used = std::max<uint64_t>(h_.ncolors, highest);
    image->rgb.used = static_cast<unsigned>(std::min<uint64_t>(used, image->rgb.size));
  }

  // Bytes of an XY unit: bitmap_unit bits, or bytes when below 8. Units of
  // the X protocol are 8, 16 and 32 bits.
  unsigned unitBytes() const { return h_.bitmap_unit >= 8 ? h_.bitmap_unit / 8 : h_.bitmap_unit; }

  bool unitOk(LoadContext& ctx) const {
    unsigned u = unitBytes();
    if (u >= 1 && u <= 4) return true;
    ctx.problem("Bad bitmap unit %u", h_.bitmap_unit);
    return false;
  }

  // Bits of a ZPixmap pixel: the header's bits_per_pixel when it can hold
  // the depth, else the depth rounded up to 4 or whole bytes.
  unsigned zBits() const {
    unsigned b = h_.bits_per_pixel, d = h_.pixmap_depth;
    if (d == 0) return 0;  // no pixel values at all
    if ((b == 4 || b == 8 || b == 16 || b == 24 || b == 32) && b >= d) return b;
    return d == 4 || d % 8 == 0 ? d : (d + 7) / 8 * 8;
  }

  // Where the bytes of a file row lie: lead bytes skipped, body bytes used,
  // rest bytes skipped.
  struct RowLayout {
    uint64_t lead = 0, body = 0, rest = 0;
  };

  // The row's layout; false after a message when bytes_per_line cannot hold
  // the row.
  bool rowLengthOk(LoadContext& ctx, unsigned format) {
    const XwdHeader& h = h_;
    uint64_t width = h.pixmap_width;
    if (format == ZPixmap) {
      row_.body = (width * zBits() + 7) / 8;
    } else {
      uint64_t u = unitBytes(), unitBits = 8 * u;
      row_.lead = h.xoffset / unitBits * u;
      row_.body = (width + unitBits - 1) / unitBits * u;
    }
    uint64_t need = row_.lead + row_.body;
    uint64_t f = h.bytes_per_line ? h.bytes_per_line : need;
    if (f < need) {
      ctx.problem("bytes_per_line %u is too small for a row of %u pixels", h.bytes_per_line,
                  h.pixmap_width);
      return false;
    }
    row_.rest = f - need;
    return true;
  }

  // One file row into row_.body bytes of buffer.
  bool readRow(ZFILE* zf, unsigned char* buffer) const {
    return skipBytes(zf, row_.lead) &&
           zread(zf, buffer, static_cast<size_t>(row_.body)) == row_.body &&
           skipBytes(zf, row_.rest);
  }

  // Puts the bytes of each unit of an XY row in pixel order, leftmost pixel
  // in the most significant bit. Units whose byte and bit orders differ hold
  // their bytes in the opposite order to their pixels.
  void orderXYRow(unsigned char* row) const {
    size_t n = static_cast<size_t>(row_.body);
    if (h_.bitmap_bit_order == 0) flipBits(row, n);
    unsigned u = unitBytes();
    bool reverse = (h_.byte_order != 0) != (h_.bitmap_bit_order != 0);
    if (reverse && u > 1)
      for (size_t at = 0; at + u <= n; at += u) std::reverse(row + at, row + at + u);
  }

  bool loadXYBitmap(LoadContext& ctx, Image* image) const {
    std::vector<unsigned char> buffer(static_cast<size_t>(row_.body));
    size_t r = bitmapRowBytes(image->width);
    for (size_t y = 0; y < image->height; y++) {
      if (!readRow(ctx.zf, buffer.data())) {
        ctx.problem(" Short read (returning partial image)");
        return false;
      }
      orderXYRow(buffer.data());
      unsigned char* out = image->data + y * r;
      std::memcpy(out, buffer.data(), r);
      if (unsigned spare = image->width % 8)
        out[r - 1] &= static_cast<unsigned char>(0xFF << (8 - spare));
    }
    return true;
  }

  bool loadXYPixmap(LoadContext& ctx, Image* image) const {
    std::vector<unsigned char> buffer(static_cast<size_t>(row_.body));
    unsigned depth = h_.pixmap_depth, pixlen = image->pixlen;
    size_t width = image->width;
    for (unsigned k = 0; k < depth; k++) {
      unsigned bit = depth - 1 - k;
      size_t byteInPixel = pixlen - 1 - bit / 8;
      auto mask = static_cast<unsigned char>(1u << (bit % 8));
      for (size_t y = 0; y < image->height; y++) {
        if (!readRow(ctx.zf, buffer.data())) {
          ctx.problem("Short read (returning partial image)");
          return false;
        }
        orderXYRow(buffer.data());
        unsigned char* out = image->data + y * width * pixlen + byteInPixel;
        for (size_t x = 0; x < width; x++, out += pixlen)
          if (buffer[x / 8] & (0x80 >> (x % 8))) *out |= mask;
      }
    }
    return true;
  }

  // A pixel of `bytes` bytes in the data's byte order.
  uint32_t pixelAt(const unsigned char* p, unsigned bytes) const {
    uint32_t v = 0;
    if (h_.byte_order != 0)
      for (unsigned i = 0; i < bytes; i++) v = v << 8 | p[i];
    else
      for (unsigned i = bytes; i-- > 0;) v = v << 8 | p[i];
    return v;
  }

  bool loadZPixmap(LoadContext& ctx, Image* image) const {
    unsigned b = zBits();
    std::vector<unsigned char> buffer(static_cast<size_t>(row_.body));
    uint32_t m = h_.pixmap_depth >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << h_.pixmap_depth) - 1;
    unsigned pixlen = image->pixlen, bytes = b / 8;
    size_t width = image->width;
    unsigned char* out = image->data;
    for (size_t y = 0; y < image->height; y++) {
      if (!readRow(ctx.zf, buffer.data())) {
        ctx.problem("Short read (returning partial image)");
        return false;
      }
      const unsigned char* in = buffer.data();
      if (b == 4) {
        bool highFirst = h_.byte_order != 0;
        for (size_t x = 0; x < width; x++) {
          unsigned v = in[x / 2];
          unsigned nibble = (x % 2 == 0) == highFirst ? v >> 4 : v & 0x0F;
          *out++ = static_cast<unsigned char>(nibble & m);
        }
      } else if (b == 8) {
        for (size_t x = 0; x < width; x++) *out++ = static_cast<unsigned char>(in[x] & m);
      } else {
        for (size_t x = 0; x < width; x++, in += bytes, out += pixlen)
          valToMem(pixelAt(in, bytes) & m, out, pixlen);
      }
    }
    return true;
  }

  bool loadTrueColor(LoadContext& ctx, Image* image) const {
    std::vector<unsigned char> buffer(static_cast<size_t>(row_.body));
    unsigned bytes = h_.bits_per_pixel / 8;
    size_t width = image->width;
    unsigned char* out = image->data;
    for (size_t y = 0; y < image->height; y++) {
      if (!readRow(ctx.zf, buffer.data())) {
        ctx.problem("Short read (returning partial image)");
        return false;
      }
      const unsigned char* in = buffer.data();
      for (size_t x = 0; x < width; x++, in += bytes, out += 3) {
        uint32_t v = pixelAt(in, bytes);
        out[0] = red_(v);
        out[1] = green_(v);
        out[2] = blue_(v);
      }
    }
    return true;
  }

  XwdHeader h_{};
  int code_ = 0;
  bool trueColor_ = false;
  unsigned format_ = ZPixmap;  // the pixel layout read: depth 1 is always XYBitmap
  RowLayout row_;
  std::vector<std::array<uint16_t, 3>> firstTwo_;
  std::vector<std::array<uint16_t, 3>> byPixel_;
  std::vector<bool> present_;
  Channel red_, green_, blue_;
};

}  // namespace

int xwdIdent(const char* fullName, const char* name) {
  return identifyAs<XwdFormat>(fullName, name);
}

Image* xwdLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<XwdFormat>(fullName, options, verbose);
}
