// PNG files. A file is the 8-byte signature 0x89 'P' 'N' 'G' CR LF 0x1A LF and
// a sequence of chunks, each a 4-byte big-endian length of its data, a 4-byte
// type, the data and a CRC-32 over type and data. The first chunk is IHDR:
//
//   width, height   4 bytes each, big-endian, 1 to 2^31 - 1
//   bit depth       1 byte: bits a sample, 1, 2, 4, 8 or 16 as the colour type allows
//   colour type     1 byte: 0 gray (1 to 16 bits), 2 RGB (8, 16), 3 palette
//                   (1 to 8), 4 gray and alpha (8, 16), 6 RGBA (8, 16)
//   compression     1 byte, 0 (zlib)
//   filter          1 byte, 0 (a filter byte in front of each scanline)
//   interlace       1 byte: 0 none, 1 Adam7 (seven passes over 8x8 blocks)
//
// Then, among others, PLTE (3 bytes a palette entry), tRNS (an alpha byte for
// each of the first palette entries, or the one gray or RGB sample value that
// is transparent), gAMA (the file's gamma times 100000), sRGB, the IDAT chunks
// that together hold one zlib stream of filtered scanlines, samples
// big-endian and packed most significant bits first below 8 bits, and IEND.
//
// libspng reads the chunks, checks them, inflates and unfilters the
// scanlines; this file reads the header for the description, feeds the
// library from the stream and turns its scanlines into an image:
//
//   palette        a mapped image over the palette (depth as the file's)
//   gray, 1 to 8   a mapped image over a ramp of 2^depth grays
//   gray, 16       an 8-bit mapped image over a ramp of 256 grays
//   gray + alpha   the same, or true colour when the background is not gray
//   RGB, RGBA      true colour
//
// 16-bit samples are rounded to 8 bits (v * 255 / 65535). Transparency, from
// an alpha channel or tRNS, is mixed with the image option -background (white
// without one), at the file's sample precision: in a palette the entries
// themselves are mixed, in a gray ramp the transparent level's entry becomes
// the background.
#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/loader.h"
#include "image/color.h"
#include "image/limits.h"

namespace {

constexpr unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The signature and the whole IHDR chunk: length, type, 13 bytes, CRC.
constexpr size_t HeadBytes = 8 + 4 + 4 + 13 + 4;

// What the library may hold of the ancillary chunks (text, profiles,
// palettes, Exif): one chunk's data, and a compressed text or profile once
// inflated, and all of them together. A file over either is refused; these
// are far above what any encoder writes and keep a chunk that inflates to
// gigabytes from being inflated.
constexpr size_t MaxChunkBytes = size_t{16} << 20;
constexpr size_t MaxChunkCache = size_t{64} << 20;

// The largest width or height the format allows.
constexpr uint32_t MaxDimension = 0x7FFFFFFF;

// Image gammas outside this range (the display gamma's own range) are taken
// as damage, and the file as one without gAMA.
constexpr double MinGamma = 0.05;
constexpr double MaxGamma = 20.0;

enum ColorType : unsigned { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 };

// The CRC-32 of the PNG chunks (reflected, polynomial 0xEDB88320).
constexpr std::array<uint32_t, 256> CrcTable = [] {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}();

uint32_t crc32(std::span<const unsigned char> bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = CrcTable[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t bigEndian32(const unsigned char* p) {
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

unsigned channelsOf(unsigned colorType) {
  switch (colorType) {
    case Rgb: return 3;
    case GrayAlpha: return 2;
    case Rgba: return 4;
    default: return 1;
  }
}

const char* colorTypeName(unsigned colorType) {
  switch (colorType) {
    case Gray: return "gray";
    case Rgb: return "RGB";
    case Palette: return "palette";
    case GrayAlpha: return "gray+alpha";
    default: return "RGBA";
  }
}

// Where a pass of Adam7 puts its pixels: the first column and row, and the
// steps between them. A file without interlacing has one pass over all.
struct Pass {
  unsigned x0, y0, dx, dy;
};
constexpr Pass Adam7[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                           {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
constexpr Pass Progressive = {0, 0, 1, 1};

// Pixels of a row that a pass covers.
unsigned passWidth(unsigned width, const Pass& pass) {
  return width > pass.x0 ? (width - pass.x0 + pass.dx - 1) / pass.dx : 0;
}

// A 16-bit sample rounded to 8 bits.
inline unsigned to8(unsigned v) { return (v * 255 + 32767) / 65535; }

// fg over bg with an opacity of alpha out of max, rounded.
inline unsigned mix(unsigned fg, unsigned bg, unsigned alpha, unsigned max) {
  uint64_t sum = uint64_t{fg} * alpha + uint64_t{bg} * (max - alpha);
  return static_cast<unsigned>((2 * sum + max) / (2 * uint64_t{max}));
}

// Sample i of a raw scanline of Depth-bit samples.
template <unsigned Depth>
inline unsigned sampleAt(const unsigned char* row, size_t i) {
  if constexpr (Depth == 16) {
    return unsigned{row[2 * i]} << 8 | row[2 * i + 1];
  } else if constexpr (Depth == 8) {
    return row[i];
  } else {
    size_t bit = i * Depth;
    return row[bit / 8] >> (8 - Depth - bit % 8) & ((1u << Depth) - 1);
  }
}

struct SpngFree {
  void operator()(spng_ctx* sp) const { spng_ctx_free(sp); }
};
using SpngContext = std::unique_ptr<spng_ctx, SpngFree>;

// The library's input: the bytes the probe read first, then the stream. The
// library asks for exactly the bytes of the chunk part it reads next, so the
// stream stands right behind IEND once the end has been read, where the
// trailing options are looked for; no byte is read ahead to be given back.
struct Source {
  ZFILE* zf;
  std::span<const unsigned char> head;  // the probe's bytes not yet delivered
};

int readSource(spng_ctx*, void* user, void* dest, size_t length) {
  auto* source = static_cast<Source*>(user);
  auto* out = static_cast<unsigned char*>(dest);
  size_t early = std::min(length, source->head.size());
  std::memcpy(out, source->head.data(), early);
  source->head = source->head.subspan(early);
  size_t rest = length - early;
  if (rest == 0) return 0;
  return zread(source->zf, out + early, rest) == rest ? 0 : SPNG_IO_EOF;
}

// How the samples of one file become pixels: the background and the
// transparent sample value at the file's precision, and where they go.
struct Composer {
  unsigned max = 255;    // the largest sample value
  unsigned bg[3] = {};   // the background, red, green, blue
  bool keyed = false;    // tRNS gives a transparent gray or RGB value
  unsigned key[3] = {};  // that value (gray in key[0])
  bool toTrue = false;   // three bytes a pixel, else one (a gray level)
};

// Converts n pixels of a raw scanline of Channels samples of Depth bits
// (gray, gray and alpha, RGB or RGBA) into the image row at out, every
// step-th pixel.
template <unsigned Depth, unsigned Channels>
void composeRow(const Composer& c, const unsigned char* raw, unsigned char* out, unsigned n,
                unsigned step) {
  constexpr bool HasAlpha = Channels == 2 || Channels == 4;
  constexpr bool Color = Channels >= 3;
  const size_t outStep = c.toTrue ? 3 * size_t{step} : step;
  for (unsigned i = 0; i < n; i++, out += outStep) {
    size_t s = size_t{i} * Channels;
    unsigned r = sampleAt<Depth>(raw, s);
    unsigned g = Color ? sampleAt<Depth>(raw, s + 1) : r;
    unsigned b = Color ? sampleAt<Depth>(raw, s + 2) : r;
    if constexpr (HasAlpha) {
      unsigned a = sampleAt<Depth>(raw, s + Channels - 1);
      if (a != c.max) {
        r = mix(r, c.bg[0], a, c.max);
        g = mix(g, c.bg[1], a, c.max);
        b = mix(b, c.bg[2], a, c.max);
      }
    } else if (c.keyed && r == c.key[0] && (!Color || (g == c.key[1] && b == c.key[2]))) {
      r = c.bg[0];
      g = c.bg[1];
      b = c.bg[2];
    }
    if constexpr (Depth == 16) {
      r = to8(r);
      g = to8(g);
      b = to8(b);
    }
    out[0] = static_cast<unsigned char>(r);
    if (c.toTrue) {
      out[1] = static_cast<unsigned char>(g);
      out[2] = static_cast<unsigned char>(b);
    }
  }
}

// Copies n Depth-bit indexes of a raw scanline into the image row at out,
// every step-th pixel; returns the largest.
template <unsigned Depth>
unsigned indexRow(const unsigned char* raw, unsigned char* out, unsigned n, unsigned step) {
  unsigned top = 0;
  for (unsigned i = 0; i < n; i++) {
    unsigned v = sampleAt<Depth>(raw, i);
    out[size_t{i} * step] = static_cast<unsigned char>(v);
    top = std::max(top, v);
  }
  return top;
}

unsigned largestByte(const unsigned char* bytes, size_t n) {
  unsigned char top = 0;
  for (size_t i = 0; i < n; i++) top = std::max(top, bytes[i]);
  return top;
}

class PngFormat {
 public:
  static constexpr FormatNames Names{"pngIdent", "pngLoad"};

  // The signature, then the IHDR chunk, checked here by the format's rules
  // (the library checks it again when it decodes); a damaged header is
  // reported in the library's words, also while identifying. Any size the
  // format allows passes, for the size check to weigh.
  bool probe(ZFILE* zf, const char* name, Header& header) {
    size_t got = zread(zf, head_.data(), sizeof Signature);
    if (got != sizeof Signature || std::memcmp(head_.data(), Signature, sizeof Signature) != 0)
      return false;
    got += zread(zf, head_.data() + got, HeadBytes - got);
    if (int status = headerStatus(got); status != 0) {
      message(MsgKind::Problem, "%s: %s - %s\n", Names.load, name, spng_strerror(status));
      return false;
    }
    header.description =
        describe("%s is a %ux%u %u-bit %s PNG image%s\n", name, ihdr_.width, ihdr_.height,
                 unsigned{ihdr_.bit_depth}, colorTypeName(ihdr_.color_type),
                 ihdr_.interlace_method ? ", interlaced" : "");
    header.width = ihdr_.width;
    header.height = ihdr_.height;
    // Gray and alpha becomes true colour only over a coloured background;
    // decode checks that size itself.
    header.bitsPerPixel = ihdr_.color_type == Rgb || ihdr_.color_type == Rgba ? 24 : 8;
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& decoded) {
    SpngContext sp(spng_ctx_new(0));
    if (!sp) {
      ctx.problem("%s", spng_strerror(SPNG_EMEM));
      return nullptr;
    }
    source_ = Source{ctx.zf, std::span<const unsigned char>(head_)};
    setLimits(sp.get(), header);
    // A damaged ancillary chunk is dropped, as other decoders do; damage to
    // a critical one stops the decoding.
    spng_set_crc_action(sp.get(), SPNG_CRC_ERROR, SPNG_CRC_DISCARD);
    spng_set_png_stream(sp.get(), readSource, &source_);
    // Reads the chunks before the image data.
    int status = spng_decode_image(sp.get(), nullptr, 0, SPNG_FMT_RAW, SPNG_DECODE_PROGRESSIVE);
    if (status != 0) {
      ctx.problem("%s", spng_strerror(status));
      return nullptr;
    }
    float gamma = imageGamma(sp.get());
    Image* image = makeImage(ctx, sp.get(), gamma);
    if (!image) return nullptr;
    image->gamma = gamma;
    unsigned rows = 0;
    status = decodeRows(sp.get(), image, rows);
    if (status == SPNG_EOI) status = spng_decode_chunks(sp.get());  // through IEND
    if (status != 0) {
      ctx.problem("%s", spng_strerror(status));
      if (rows == 0) {
        freeImage(image);
        return nullptr;
      }
      decoded = Decoded::Partial;
    }
    if (image->type == IRGB) coverIndexes(image);
    return image;
  }

 private:
  // Reads the IHDR chunk of the got bytes at head_ into ihdr_: 0, or the
  // library's code for what is wrong.
  int headerStatus(size_t got) {
    if (got < HeadBytes) return SPNG_IO_EOF;
    const unsigned char* chunk = head_.data() + sizeof Signature;
    if (std::memcmp(chunk + 4, "IHDR", 4) != 0) return SPNG_ENOIHDR;
    if (bigEndian32(chunk) != 13) return SPNG_EIHDR_SIZE;
    if (crc32(std::span(chunk + 4, 17)) != bigEndian32(chunk + 21)) return SPNG_ECHUNK_CRC;
    const unsigned char* data = chunk + 8;
    ihdr_.width = bigEndian32(data);
    ihdr_.height = bigEndian32(data + 4);
    ihdr_.bit_depth = data[8];
    ihdr_.color_type = data[9];
    ihdr_.compression_method = data[10];
    ihdr_.filter_method = data[11];
    ihdr_.interlace_method = data[12];
    if (ihdr_.width == 0 || ihdr_.width > MaxDimension) return SPNG_EWIDTH;
    if (ihdr_.height == 0 || ihdr_.height > MaxDimension) return SPNG_EHEIGHT;
    unsigned depth = ihdr_.bit_depth;
    bool lowDepth = depth == 1 || depth == 2 || depth == 4;
    switch (ihdr_.color_type) {
      case Gray:
        if (!lowDepth && depth != 8 && depth != 16) return SPNG_EBIT_DEPTH;
        break;
      case Palette:
        if (!lowDepth && depth != 8) return SPNG_EBIT_DEPTH;
        break;
      case Rgb:
      case GrayAlpha:
      case Rgba:
        if (depth != 8 && depth != 16) return SPNG_EBIT_DEPTH;
        break;
      default: return SPNG_ECOLOR_TYPE;
    }
    if (ihdr_.compression_method != 0) return SPNG_ECOMPRESSION_METHOD;
    if (ihdr_.filter_method != 0) return SPNG_EFILTER_METHOD;
    if (ihdr_.interlace_method > 1) return SPNG_EINTERLACE_METHOD;
    return 0;
  }

  // The library's own limits, from the same pixel budget and store ceiling
  // that the header was checked against: no side may exceed what a whole
  // image may hold.
  static void setLimits(spng_ctx* sp, const Header& header) {
    uint64_t side = MaxDimension;
    if (imageLimits.pixelBudget != 0) side = std::min(side, imageLimits.pixelBudget);
    side = std::min<uint64_t>(side, MaxImageBytes / (header.bitsPerPixel / 8));
    spng_set_image_limits(sp, static_cast<uint32_t>(side), static_cast<uint32_t>(side));
    spng_set_chunk_limits(sp, std::min(MaxChunkBytes, MaxImageBytes),
                          std::min(MaxChunkCache, MaxImageBytes));
  }

  // The display gamma the samples are encoded for: 2.2 for sRGB files and
  // files that do not say, else the inverse of the file gamma, rounded to
  // hundredths (encoders write 1/2.2 as 0.45455).
  static float imageGamma(spng_ctx* sp) {
    uint8_t intent;
    uint32_t gama;
    if (spng_get_srgb(sp, &intent) == 0 || spng_get_gama_int(sp, &gama) != 0 || gama == 0)
      return 2.2f;
    double gamma = std::round(100.0 * 100000.0 / gama) / 100.0;
    return gamma >= MinGamma && gamma <= MaxGamma ? static_cast<float>(gamma) : 2.2f;
  }

  // The -background colour as the file's samples encode it (white without
  // one, black for a name that is no colour, as for bitmaps): named colours
  // are those of a display of gamma 2.2.
  static ZebColor background(const LoadContext& ctx, float gamma) {
    ZebColor color;
    color.red = color.green = color.blue = 65535;
    if (ctx.options->background) {
      std::string name = ctx.options->background;
      lookupColor(name.data(), &color);
    }
    if (gamma != 2.2f) zebGammaCorrectXColor(&color, 2.2 / gamma);
    return color;
  }

  // Makes the image the file's kind becomes, with its map, and settles how
  // the scanlines are converted into it. Null after a message.
  Image* makeImage(LoadContext& ctx, spng_ctx* sp, float gamma) {
    const unsigned width = ihdr_.width, height = ihdr_.height;
    const unsigned depth = ihdr_.bit_depth, type = ihdr_.color_type;
    ZebColor bg = background(ctx, gamma);
    spng_trns trns{};
    bool hasTrns = spng_get_trns(sp, &trns) == 0;

    composer_.max = depth == 16 ? 65535 : (1u << depth) - 1;
    unsigned bg16[3] = {bg.red, bg.green, bg.blue};
    for (int i = 0; i < 3; i++) composer_.bg[i] = depth == 16 ? bg16[i] : to8(bg16[i]);
    bool grayBackground = composer_.bg[0] == composer_.bg[1] && composer_.bg[1] == composer_.bg[2];

    if (type == Palette) {
      spng_plte plte{};
      if (int status = spng_get_plte(sp, &plte); status != 0) {
        ctx.problem("%s", spng_strerror(status));
        return nullptr;
      }
      Image* image = newRGBImage(width, height, depth);
      announce(Names.load);
      RGBMap& map = image->rgb;
      clearMap(map);
      unsigned entries = std::min(plte.n_entries, map.size);
      for (unsigned i = 0; i < entries; i++) {
        const spng_plte_entry& e = plte.entries[i];
        unsigned rgb[3] = {e.red, e.green, e.blue};
        if (hasTrns && i < trns.n_type3_entries) {
          for (int k = 0; k < 3; k++)
            rgb[k] = mix(rgb[k], composer_.bg[k], trns.type3_alpha[i], 255);
        }
        map.red[i] = static_cast<unsigned short>(rgb[0] * 257);
        map.green[i] = static_cast<unsigned short>(rgb[1] * 257);
        map.blue[i] = static_cast<unsigned short>(rgb[2] * 257);
      }
      map.used = entries;
      layout_ = Layout::Indexes;
      return image;
    }

    if (type == Gray && depth <= 8) {
      Image* image = newRGBImage(width, height, depth);
      announce(Names.load);
      grayRamp(image->rgb, composer_.max);
      if (hasTrns && trns.gray <= composer_.max) {
        image->rgb.red[trns.gray] = bg.red;
        image->rgb.green[trns.gray] = bg.green;
        image->rgb.blue[trns.gray] = bg.blue;
      }
      layout_ = Layout::Indexes;
      return image;
    }

    if (type == Gray || type == Rgb) {
      composer_.keyed = hasTrns;
      composer_.key[0] = type == Gray ? trns.gray : trns.red;
      composer_.key[1] = trns.green;
      composer_.key[2] = trns.blue;
    }
    layout_ = Layout::Composed;
    bool gray = type == Gray || type == GrayAlpha;
    // Gray samples stay gray unless a coloured background shows through.
    if (gray && (grayBackground || (type == Gray && !hasTrns))) {
      composer_.toTrue = false;
      Image* image = newRGBImage(width, height, 8);
      announce(Names.load);
      grayRamp(image->rgb, 255);
      return image;
    }
    if (gray && !ctx.sizeOk(width, height, 24)) return nullptr;
    composer_.toTrue = true;
    Image* image = newTrueImage(width, height);
    announce(Names.load);
    direct_ = type == Rgb && depth == 8 && !hasTrns && !ihdr_.interlace_method;
    return image;
  }

  static void clearMap(RGBMap& map) {
    for (unsigned i = 0; i < map.size; i++) map.red[i] = map.green[i] = map.blue[i] = 0;
  }

  // Entry i of levels + 1 evenly spaced grays is i / levels of full white.
  static void grayRamp(RGBMap& map, unsigned levels) {
    for (unsigned i = 0; i <= levels; i++)
      map.red[i] = map.green[i] = map.blue[i] = static_cast<unsigned short>(i * 65535 / levels);
    map.used = levels + 1;
  }

  // Palette indexes beyond the palette show black, as the map's unused
  // entries are.
  void coverIndexes(Image* image) const {
    if (layout_ == Layout::Indexes && topIndex_ >= image->rgb.used)
      image->rgb.used = std::min(topIndex_ + 1, image->rgb.size);
  }

  // Decodes the scanlines into the image, counting those stored; the
  // library's status after the last one tried (SPNG_EOI after the last of
  // the image).
  int decodeRows(spng_ctx* sp, Image* image, unsigned& rows) {
    const unsigned width = image->width;
    const size_t pixelBytes = image->type == ITRUE ? 3 : 1;
    const size_t imageRow = size_t{width} * pixelBytes;
    const size_t rawRow = (size_t{width} * channelsOf(ihdr_.color_type) * ihdr_.bit_depth + 7) / 8;
    const bool interlaced = ihdr_.interlace_method != 0;
    const bool straight =
        !interlaced && (direct_ || (layout_ == Layout::Indexes && ihdr_.bit_depth == 8));
    std::vector<unsigned char> raw(straight ? 0 : rawRow);
    for (;;) {
      spng_row_info info{};
      int status = spng_get_row_info(sp, &info);
      if (status != 0) return status;
      if (info.row_num >= image->height || info.pass < 0 || info.pass > 6) return SPNG_EINTERNAL;
      const Pass& pass = interlaced ? Adam7[info.pass] : Progressive;
      unsigned n = passWidth(width, pass);
      unsigned char* out = image->data + info.row_num * imageRow;
      if (straight) {
        status = spng_decode_scanline(sp, out, imageRow);
        if (status != 0 && status != SPNG_EOI) return status;
        if (layout_ == Layout::Indexes) topIndex_ = std::max(topIndex_, largestByte(out, width));
      } else {
        status = spng_decode_scanline(sp, raw.data(), raw.size());
        if (status != 0 && status != SPNG_EOI) return status;
        convert(raw.data(), out + pass.x0 * pixelBytes, n, pass.dx);
      }
      rows++;
      if (status == SPNG_EOI) return status;
    }
  }

  // One scanline of n pixels into the row at out, every step-th pixel.
  void convert(const unsigned char* raw, unsigned char* out, unsigned n, unsigned step) {
    unsigned depth = ihdr_.bit_depth;
    if (layout_ == Layout::Indexes) {
      unsigned top = 0;
      switch (depth) {
        case 1: top = indexRow<1>(raw, out, n, step); break;
        case 2: top = indexRow<2>(raw, out, n, step); break;
        case 4: top = indexRow<4>(raw, out, n, step); break;
        default: top = indexRow<8>(raw, out, n, step); break;
      }
      topIndex_ = std::max(topIndex_, top);
      return;
    }
    unsigned channels = channelsOf(ihdr_.color_type);
    if (depth == 16) {
      switch (channels) {
        case 1: composeRow<16, 1>(composer_, raw, out, n, step); break;
        case 2: composeRow<16, 2>(composer_, raw, out, n, step); break;
        case 3: composeRow<16, 3>(composer_, raw, out, n, step); break;
        default: composeRow<16, 4>(composer_, raw, out, n, step); break;
      }
    } else {
      switch (channels) {
        case 2: composeRow<8, 2>(composer_, raw, out, n, step); break;
        case 3: composeRow<8, 3>(composer_, raw, out, n, step); break;
        default: composeRow<8, 4>(composer_, raw, out, n, step); break;
      }
    }
  }

  enum class Layout { Indexes, Composed };

  std::array<unsigned char, HeadBytes> head_{};
  spng_ihdr ihdr_{};
  Source source_{};
  Composer composer_;
  Layout layout_ = Layout::Indexes;
  bool direct_ = false;  // 8-bit RGB without transparency, decoded straight into the rows
  unsigned topIndex_ = 0;
};

}  // namespace

int pngIdent(const char* fullName, const char* name) {
  return identifyAs<PngFormat>(fullName, name);
}

Image* pngLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<PngFormat>(fullName, options, verbose);
}
