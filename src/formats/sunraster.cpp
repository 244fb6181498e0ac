// Sun rasterfiles. A 32-byte header of eight unsigned 32-bit big-endian words:
//
//   0  magic      0x59A66A95
//   4  width      pixels per row
//   8  height     rows
//   12 depth      bits per pixel: 1, 8, 24 or 32
//   16 length     bytes of image data (unreliable, not used)
//   20 type       0 old-style, 1 standard, 2 run-length encoded, 3 RGB order,
//                 4 TIFF, 5 RIFF (4 and 5 read as standard)
//   24 map type   not used: the map length alone decides
//   28 map length bytes of colour map after the header
//
// The map is three planes of map length / 3 bytes: all reds, all greens, all
// blues. Rows follow top first, each padded to an even number of bytes: depth
// 1 packs 8 pixels a byte (most significant bit leftmost, a set bit is entry
// 1), depth 8 is one index a pixel, depth 24 is blue, green, red (red, green,
// blue in type 3), depth 32 the same after a spare byte (in type 3 too). In
// type 2
// the whole data stream, pads included, is run-length encoded: 0x80 n v
// stands for n + 1 copies of v, 0x80 0 for one 0x80, any other byte for
// itself; runs may cross rows.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "formats/loader.h"
#include "image/bytes.h"
#include "image/colormap.h"

namespace {

constexpr uint32_t SunMagic = 0x59A66A95;
constexpr uint32_t TypeEncoded = 2;
constexpr uint32_t TypeRGB = 3;
constexpr unsigned char Escape = 0x80;

struct SunHeader {
  uint32_t magic, width, height, depth, length, type, maptype, maplength;
};

std::string babble(const char* name, const SunHeader& h) {
  static constexpr const char* Types[] = {"n old-style", " standard", " run-length encoded",
                                          " RGB",        " TIFF",     " RIFF"};
  std::string text = describe("%s is a", name);
  text += h.type < std::size(Types) ? Types[h.type] : " unknown-type";
  text += describe(" %ux%u", h.width, h.height);
  switch (h.depth) {
    case 1: text += " monochrome"; break;
    case 8: text += describe(" 8 plane %s", h.maplength == 0 ? "greyscale" : "color"); break;
    case 24: text += " 24 plane color"; break;
    case 32: text += " 32 plane color"; break;
    default: break;
  }
  text += " Sun rasterfile\n";
  return text;
}

class SunRasterFormat {
 public:
  static constexpr FormatNames Names{"sunRasterIdent", "sunRasterLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    unsigned char raw[32];
    if (zread(zf, raw, sizeof raw) != sizeof raw) return false;
    uint32_t* fields[] = {&h_.magic,  &h_.width, &h_.height,  &h_.depth,
                          &h_.length, &h_.type,  &h_.maptype, &h_.maplength};
    ByteReader in(raw);
    for (uint32_t* field : fields) *field = in.u32be();
    if (h_.magic != SunMagic) return false;
    header.description = babble(name, h_);
    if (validDepth() && h_.width > 0 && h_.height > 0) {
      header.width = h_.width;
      header.height = h_.height;
      header.bitsPerPixel = h_.depth == 1 ? 1 : h_.depth == 8 ? 8 : 24;
    }
    return true;
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (!validDepth()) {
      ctx.problem("Bad depth %u (only 1, 8, 24 are valid)", h_.depth);
      return false;
    }
    if (h_.width == 0 || h_.height == 0) {
      ctx.problem("Bad image size %ux%u", h_.width, h_.height);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    Image* image;
    if (h_.depth == 1)
      image = newBitImage(header.width, header.height);
    else if (h_.depth == 8)
      image = newRGBImage(header.width, header.height, 8);
    else
      image = newTrueImage(header.width, header.height);
    if (!readColormap(ctx, image)) {
      freeImage(image);
      return nullptr;
    }
    encoded_ = h_.type == TypeEncoded;
    if (!readPixels(ctx, image)) status = Decoded::Partial;
    return image;
  }

 private:
  bool validDepth() const {
    return h_.depth == 1 || h_.depth == 8 || h_.depth == 24 || h_.depth == 32;
  }

  // The map is read as it streams past: only the first entries of each plane
  // that the image can use are kept, so a huge map length costs no memory.
  bool readColormap(LoadContext& ctx, Image* image) {
    uint32_t length = h_.maplength;
    if (length == 0) {
      if (h_.depth == 8) setShiftedGrayRamp(image->rgb, 8);
      return true;
    }
    // Each plane holds n bytes; one or two bytes beyond the three planes
    // belong to no plane.
    uint32_t n = length / 3;
    unsigned size = h_.depth == 1 ? 2 : h_.depth == 8 ? 256 : 0;
    unsigned take = std::min<uint32_t>(n, size);
    std::array<std::array<unsigned char, 256>, 3> planes{};
    std::vector<unsigned char> chunk(std::min<uint32_t>(length, 65536));
    for (uint32_t at = 0; at < length;) {
      size_t want = std::min<size_t>(length - at, chunk.size());
      if (zread(ctx.zf, chunk.data(), want) != want) {
        ctx.problem("Bad read on colormap");
        return false;
      }
      for (int p = 0; p < 3; p++) {
        // The part of plane p's first `take` bytes that lies in this chunk.
        uint64_t from = uint64_t{n} * p, to = from + take;
        uint64_t lo = std::max<uint64_t>(from, at), hi = std::min<uint64_t>(to, at + want);
        for (uint64_t i = lo; i < hi; i++) planes[p][i - from] = chunk[i - at];
      }
      at += static_cast<uint32_t>(want);
    }
    if (size == 0) {
      ctx.problem("Warning, true color image colormap being ignored");
      return true;
    }
    if (n > size) ctx.problem("Warning, colormap is too big for depth");
    if (take == 0) {  // fewer than 3 bytes: no entry at all
      if (h_.depth == 8) setShiftedGrayRamp(image->rgb, 8);
      return true;
    }
    setMapFromPlanes(image->rgb, std::span(planes[0]).first(take), std::span(planes[1]).first(take),
                     std::span(planes[2]).first(take));
    // A bitmap's pixels are 0 and 1 whatever the map holds: with a one-entry
    // map, entry 1 keeps the default black and stays in use.
    image->rgb.used = h_.depth == 1 ? 2 : take;
    return true;
  }

  // Fills dest with count bytes of image data; false after a message.
  bool sunread(LoadContext& ctx, unsigned char* dest, size_t count) {
    if (!encoded_) {
      if (zread(ctx.zf, dest, count) == count) return true;
      ctx.problem("Bad read on standard image data");
      return false;
    }
    ZFILE* zf = ctx.zf;
    unsigned char* end = dest + count;
    while (dest < end) {
      if (remaining_ > 0) {
        size_t n = std::min<size_t>(remaining_, static_cast<size_t>(end - dest));
        std::memset(dest, repchar_, n);
        dest += n;
        remaining_ -= static_cast<unsigned>(n);
        continue;
      }
      int c = zgetc(zf);
      if (c < 0) break;
      if (c != Escape) {
        *dest++ = static_cast<unsigned char>(c);
        continue;
      }
      int runs = zgetc(zf);
      if (runs < 0) break;
      if (runs == 0) {
        *dest++ = Escape;
        continue;
      }
      int value = zgetc(zf);
      if (value < 0) break;
      repchar_ = static_cast<unsigned char>(value);
      *dest++ = repchar_;
      remaining_ = static_cast<unsigned>(runs);
    }
    if (dest == end) return true;
    ctx.problem("Bad read on encoded image data");
    return false;
  }

  bool readPixels(LoadContext& ctx, Image* image) {
    size_t width = image->width;
    size_t rowLength = h_.depth == 1 ? bitmapRowBytes(image->width) : width * (h_.depth / 8);
    unsigned char pad;
    bool padded = rowLength % 2 != 0;
    if (h_.depth <= 8) {
      unsigned char* row = image->data;
      for (size_t y = 0; y < image->height; y++, row += rowLength) {
        if (!sunread(ctx, row, rowLength)) return false;
        if (padded && !sunread(ctx, &pad, 1)) return false;
      }
      return true;
    }
    std::vector<unsigned char> buffer(rowLength);
    // Offsets of red, green and blue within a file pixel: type 3 keeps red,
    // green, blue; the others store blue, green, red. Depth 32 puts the
    // spare byte first in both, as the files that writers make have it.
    size_t step = h_.depth / 8;
    size_t skip = h_.depth == 32 ? 1 : 0;
    size_t r = skip, g = 1 + skip, b = 2 + skip;
    if (h_.type != TypeRGB) r = 2 + skip, b = skip;
    unsigned char* out = image->data;
    for (size_t y = 0; y < image->height; y++) {
      if (!sunread(ctx, buffer.data(), rowLength)) return false;
      const unsigned char* in = buffer.data();
      for (size_t x = 0; x < width; x++, in += step, out += 3) {
        out[0] = in[r];
        out[1] = in[g];
        out[2] = in[b];
      }
      if (padded && !sunread(ctx, &pad, 1)) return false;
    }
    return true;
  }

  SunHeader h_{};
  bool encoded_ = false;
  unsigned remaining_ = 0;  // further copies of repchar_ owed by the current run
  unsigned char repchar_ = 0;
};

}  // namespace

int sunRasterIdent(const char* fullName, const char* name) {
  return identifyAs<SunRasterFormat>(fullName, name);
}

Image* sunRasterLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<SunRasterFormat>(fullName, options, verbose);
}
