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
// is transparent), gAMA (the file's gamma times 100000), sRGB, iCCP (a name,
// a compression byte and the ICC profile deflated), eXIf (an EXIF block:
// the orientation), the IDAT chunks
// that together hold one zlib stream of filtered scanlines, samples
// big-endian and packed most significant bits first below 8 bits, and IEND.
//
// libpng reads the chunks, checks them, inflates and unfilters the
// scanlines; this file feeds the library from the stream, takes the header
// for the description and turns its scanlines into an image:
//
//   palette        a mapped image over the palette (depth as the file's)
//   gray, 1 to 8   a mapped image over a ramp of 2^depth grays
//   gray, 16       an 8-bit mapped image over a ramp of 256 grays
//   gray + alpha   the same, or true colour when the background is not gray
//   RGB, RGBA      true colour
//
// 16-bit samples are rounded to 8 bits, (v * 255 + 32767) / 65535. Transparency, from
// an alpha channel or tRNS, is mixed with the image option -background (white
// without one), at the file's sample precision: in a palette the entries
// themselves are mixed, in a gray ramp the transparent level's entry becomes
// the background. The profile of iCCP (unless sRGB says the file is sRGB)
// and the orientation of eXIf go with the image.
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "formats/exif.h"
#include "formats/loader.h"
#include "image/bytes.h"
#include "image/color.h"
#include "image/limits.h"

namespace {

constexpr unsigned char Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The signature and the whole IHDR chunk: length, type, 13 bytes, CRC.
constexpr size_t HeadBytes = 8 + 4 + 4 + 13 + 4;

// What the library may hold of one chunk it reads (the palette and the
// chunks below); far above what any encoder writes.
constexpr size_t MaxChunkBytes = size_t{16} << 20;

// The ancillary chunks the image needs; the library skips every other one
// (texts, suggested palettes, ...) as it comes, without holding or
// inflating it, whatever length it claims: a claimed length costs nothing
// before its bytes arrive. Each name is followed by a zero. The profile is
// inflated within the library's limit on what it holds of a chunk.
constexpr png_byte UsedChunks[] = "tRNS\0gAMA\0sRGB\0iCCP\0eXIf";
constexpr int UsedChunkCount = 5;

// The few chunks the library still keeps (none of them is needed twice).
constexpr unsigned ChunkCache = 8;

// The largest width or height the format allows.
constexpr uint32_t MaxDimension = 0x7FFFFFFF;

// Image gammas outside this range (the display gamma's own range) are taken
// as damage, and the file as one without gAMA.
constexpr double MinGamma = 0.05;
constexpr double MaxGamma = 20.0;

enum ColorType : unsigned { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 };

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

// A 16-bit sample rounded to 8 bits, as libpng's own scaling rounds it for
// every value; done here, after the mixing at the file's precision.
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

// What the library's callbacks share with the decoder, kept apart from
// every object with a destructor: the library leaves its calls by longjmp
// after an error, past frames that would otherwise hold them.
//
// The input is the bytes the probe read first, then the stream. The library
// asks for exactly the bytes of the chunk part it reads next, so the stream
// stands right behind IEND once the end has been read, where the trailing
// options are looked for; no byte is read ahead to be given back.
struct Session {
  ZFILE* zf = nullptr;  // none while probing: the head only
  const unsigned char* head = nullptr;
  size_t headLeft = 0;     // the probe's bytes not yet delivered
  bool headDone = false;   // the library asked for more than the head (probing)
  char error[160] = {};    // the library's words for what stopped it
  char warning[160] = {};  // and its last warning
  // Where the scanlines go, and how many arrived.
  void (*row)(void* decoder, unsigned pass, unsigned y, const unsigned char* raw) = nullptr;
  void* decoder = nullptr;
  unsigned rows = 0;
};

Session* sessionOf(png_const_structrp png) { return static_cast<Session*>(png_get_io_ptr(png)); }

void copyText(char (&to)[160], const char* text) {
  std::snprintf(to, sizeof to, "%s", text ? text : "");
}

// The error and warning handlers reach the session through the error
// pointer, set when the structure is made (the input pointer comes later).
[[noreturn]] void onError(png_structp png, png_const_charp text) {
  copyText(static_cast<Session*>(png_get_error_ptr(png))->error, text);
  png_longjmp(png, 1);
}

// Warnings (damaged ancillary chunks, which are dropped, and the like) are
// not reported, only remembered for the header's checks.
void onWarning(png_structp png, png_const_charp text) {
  copyText(static_cast<Session*>(png_get_error_ptr(png))->warning, text);
}

void readSession(png_structp png, png_bytep out, size_t length) {
  Session* s = sessionOf(png);
  size_t early = std::min(length, s->headLeft);
  std::memcpy(out, s->head, early);
  s->head += early;
  s->headLeft -= early;
  size_t rest = length - early;
  if (rest == 0) return;
  if (!s->zf) {
    s->headDone = true;
    png_error(png, "end of stream");
  }
  if (zread(s->zf, out + early, rest) != rest) png_error(png, "end of stream");
}

// Every scanline passes here, as it is unfiltered and before the library
// goes on: a row counts as soon as it is stored, whatever stops the
// library after it.
void onRow(png_structp png, png_row_infop, png_bytep raw) {
  Session* s = sessionOf(png);
  s->row(s->decoder, png_get_current_pass_number(png), png_get_current_row_number(png), raw);
  s->rows++;
}

// The library's calls that may fail, each in a frame of its own that holds
// no object with a destructor; false when the library stopped (its words
// in the session).
bool readInfo(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  return true;
}

bool readImage(png_structp png, png_infop info, unsigned scanlines) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_start_read_image(png);
  for (unsigned i = 0; i < scanlines; i++) png_read_row(png, nullptr, nullptr);
  png_read_end(png, info);
  return true;
}

// Owns the library's reading structures.
class Reader {
 public:
  explicit Reader(Session& session) {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &session, onError, onWarning);
    if (png_) info_ = png_create_info_struct(png_);
    if (info_) png_set_read_fn(png_, &session, readSession);
  }
  ~Reader() {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;
  bool ok() const { return info_ != nullptr; }
  png_structp png() const { return png_; }
  png_infop info() const { return info_; }

 private:
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
};

// The file's header as IHDR gives it.
struct Ihdr {
  uint32_t width = 0, height = 0;
  unsigned bitDepth = 0, colorType = 0, interlace = 0;
};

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

  // The signature, then the IHDR chunk, which the library checks by the
  // format's rules; a damaged header is reported in the library's words,
  // also while identifying. Any size the format allows passes, for the size
  // check to weigh.
  bool probe(ZFILE* zf, const char* name, Header& header) {
    zf_ = zf;
    size_t got = zread(zf, head_.data(), sizeof Signature);
    if (got != sizeof Signature || std::memcmp(head_.data(), Signature, sizeof Signature) != 0)
      return false;
    headBytes_ = got + zread(zf, head_.data() + got, HeadBytes - got);
    if (const char* problem = readHeader()) {
      message(MsgKind::Problem, "%s: %s - %s\n", Names.load, name, problem);
      header.damaged = true;
      return false;
    }
    header.description = describe("%s is a %ux%u %u-bit %s PNG image%s\n", name, ihdr_.width,
                                  ihdr_.height, ihdr_.bitDepth, colorTypeName(ihdr_.colorType),
                                  ihdr_.interlace ? ", interlaced" : "");
    header.width = ihdr_.width;
    header.height = ihdr_.height;
    // Gray and alpha becomes true colour only over a coloured background;
    // decode checks that size itself.
    header.bitsPerPixel = ihdr_.colorType == Rgb || ihdr_.colorType == Rgba ? 24 : 8;
    return true;
  }

  // The description, with the orientation of an eXIf chunk among those
  // before the image data: read here only while identifying (a load reads
  // them through the library).
  int identify(const char*, const Header& header) const {
    std::string line = header.description;
    std::string orientation = orientationText(exifBeforeImageData());
    if (!orientation.empty()) line.insert(line.size() - 1, orientation);
    message(MsgKind::Info, "%s", line.c_str());
    return 1;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& decoded) {
    Session session;
    session.zf = ctx.zf;
    session.head = head_.data();
    session.headLeft = headBytes_;
    Reader reader(session);
    if (!reader.ok()) {
      ctx.problem("%s", "Insufficient memory");
      return nullptr;
    }
    png_structp png = reader.png();
    png_infop info = reader.info();
    setLimits(png, header);
    // A damaged ancillary chunk is dropped, as other decoders do; damage to
    // a critical one stops the decoding. Lesser faults are warnings.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_DEFAULT);
    png_set_benign_errors(png, 1);
    // Reads the chunks before the image data.
    if (!readInfo(png, info)) {
      ctx.problem("%s", stopText(session));
      return nullptr;
    }
    float gamma = imageGamma(png, info);
    Image* image = makeImage(ctx, png, info, gamma);
    if (!image) return nullptr;
    image->gamma = gamma;
    image_ = image;
    pixelBytes_ = image->type == ITRUE ? 3 : 1;
    imageRow_ = size_t{image->width} * pixelBytes_;
    straight_ =
        !ihdr_.interlace && (direct_ || (layout_ == Layout::Indexes && ihdr_.bitDepth == 8));
    session.row = storeRow;
    session.decoder = this;
    png_set_read_user_transform_fn(png, onRow);
    // The scanlines, then the chunks through IEND.
    if (!readImage(png, info, scanlines())) {
      ctx.problem("%s", stopText(session));
      if (session.rows == 0) {
        freeImage(image);
        return nullptr;
      }
      decoded = Decoded::Partial;
    }
    if (image->type == IRGB) coverIndexes(image);
    takeMetadata(png, info, image);
    // The library drops a damaged profile with a warning of its own.
    if (ctx.verbose && image->iccProfile.empty() && std::strncmp(session.warning, "iCCP", 4) == 0)
      message(MsgKind::Problem, "%s: color profile damaged (ignored): %s\n", ctx.name,
              session.warning);
    return image;
  }

 private:
  // Reads the signature and IHDR of the probe's bytes into ihdr_: null, or
  // the library's words for what is wrong.
  const char* readHeader() {
    if (headBytes_ < HeadBytes) return "end of stream";
    if (std::memcmp(head_.data() + 12, "IHDR", 4) != 0) return "missing IHDR";
    Session session;
    session.head = head_.data();
    session.headLeft = headBytes_;
    Reader reader(session);
    if (!reader.ok()) return "Insufficient memory";
    png_set_user_limits(reader.png(), MaxDimension, MaxDimension);
    // The library has the header once it asks for the next chunk.
    readInfo(reader.png(), reader.info());
    if (!session.headDone) {
      std::snprintf(problem_, sizeof problem_, "%s", stopText(session));
      return problem_;
    }
    png_uint_32 width, height;
    int depth, type, interlace;
    png_get_IHDR(reader.png(), reader.info(), &width, &height, &depth, &type, &interlace, nullptr,
                 nullptr);
    ihdr_ = {width, height, static_cast<unsigned>(depth), static_cast<unsigned>(type),
             static_cast<unsigned>(interlace)};
    return nullptr;
  }

  // The orientation of the first eXIf chunk after IHDR, walking the chunks
  // (a bounded number, each of a bounded length, their CRCs unchecked)
  // until the image data; 0 without one.
  unsigned exifBeforeImageData() const {
    constexpr int MaxChunks = 64;
    unsigned char head[8];
    std::vector<unsigned char> data;
    for (int chunk = 0; chunk < MaxChunks; chunk++) {
      if (zread(zf_, head, sizeof head) != sizeof head) return 0;
      uint32_t length = get32be(std::span<const unsigned char>(head), 0);
      if (length > MaxChunkBytes || std::memcmp(head + 4, "IDAT", 4) == 0 ||
          std::memcmp(head + 4, "IEND", 4) == 0)
        return 0;
      data.resize(size_t{length} + 4);  // and the CRC
      if (zread(zf_, data.data(), data.size()) != data.size()) return 0;
      if (std::memcmp(head + 4, "eXIf", 4) == 0)
        return exifOrientationAfterLabel(std::span(data.data(), length));
    }
    return 0;
  }

  // The ICC profile (where the file does not say it is sRGB) and the EXIF
  // orientation, from the chunks before the image data or after it.
  static void takeMetadata(png_structp png, png_infop info, Image* image) {
    int intent;
    png_charp name;
    int compression;
    png_bytep profile;
    png_uint_32 length;
    if (!png_get_sRGB(png, info, &intent) &&
        png_get_iCCP(png, info, &name, &compression, &profile, &length) && length > 0)
      image->iccProfile.assign(profile, profile + length);
    png_uint_32 exifLength;
    png_bytep exif;
    if (png_get_eXIf_1(png, info, &exifLength, &exif) && exifLength > 0)
      image->orientation = exifOrientationAfterLabel(std::span(exif, exifLength));
  }

  // The library sums up a header that breaks the format's rules as invalid,
  // after a warning that says which rule.
  static const char* stopText(const Session& session) {
    if (std::strcmp(session.error, "Invalid IHDR data") == 0 && session.warning[0])
      return session.warning;
    return session.error;
  }

  // The library's own limits, from the same pixel budget and store ceiling
  // that the header was checked against: no side may exceed what a whole
  // image may hold.
  static void setLimits(png_structp png, const Header& header) {
    uint64_t side = MaxDimension;
    if (imageLimits.pixelBudget != 0) side = std::min(side, imageLimits.pixelBudget);
    side = std::min<uint64_t>(side, MaxImageBytes / (header.bitsPerPixel / 8));
    png_set_user_limits(png, static_cast<uint32_t>(side), static_cast<uint32_t>(side));
    png_set_chunk_malloc_max(png, std::min(MaxChunkBytes, MaxImageBytes));
    png_set_chunk_cache_max(png, ChunkCache);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, UsedChunks, UsedChunkCount);
  }

  // The display gamma the samples are encoded for: 2.2 for sRGB files and
  // files that do not say, else the inverse of the file gamma, rounded to
  // hundredths (encoders write 1/2.2 as 0.45455).
  static float imageGamma(png_structp png, png_infop info) {
    int intent;
    png_fixed_point gama;
    if (png_get_sRGB(png, info, &intent) || !png_get_gAMA_fixed(png, info, &gama) || gama <= 0)
      return 2.2f;
    double gamma = std::round(100.0 * 100000.0 / gama) / 100.0;
    return gamma >= MinGamma && gamma <= MaxGamma ? static_cast<float>(gamma) : 2.2f;
  }

  // The -background colour as the file's samples encode it (white without
  // one, black for a name that is no colour, as for bitmaps): named colours
  // are those of a display of gamma 2.2.
  static ZebColor background(const LoadContext& ctx, float gamma) {
    ZebColor color = ctx.background();
    if (gamma != 2.2f) zebGammaCorrectXColor(&color, 2.2 / gamma);
    return color;
  }

  // Makes the image the file's kind becomes, with its map, and settles how
  // the scanlines are converted into it. Null after a message.
  Image* makeImage(LoadContext& ctx, png_structp png, png_infop info, float gamma) {
    const unsigned width = ihdr_.width, height = ihdr_.height;
    const unsigned depth = ihdr_.bitDepth, type = ihdr_.colorType;
    ZebColor bg = background(ctx, gamma);
    png_bytep trnsAlpha = nullptr;
    int trnsEntries = 0;
    png_color_16p trnsColor = nullptr;
    bool hasTrns = png_get_tRNS(png, info, &trnsAlpha, &trnsEntries, &trnsColor) != 0;
    png_color_16 key{};
    if (hasTrns && trnsColor) key = *trnsColor;

    composer_.max = depth == 16 ? 65535 : (1u << depth) - 1;
    unsigned bg16[3] = {bg.red, bg.green, bg.blue};
    for (int i = 0; i < 3; i++) composer_.bg[i] = depth == 16 ? bg16[i] : to8(bg16[i]);
    bool grayBackground = composer_.bg[0] == composer_.bg[1] && composer_.bg[1] == composer_.bg[2];

    if (type == Palette) {
      png_colorp palette = nullptr;
      int paletteEntries = 0;
      if (!png_get_PLTE(png, info, &palette, &paletteEntries)) {
        ctx.problem("%s", "Missing PLTE before IDAT");
        return nullptr;
      }
      Image* image = newRGBImage(width, height, depth);
      announce(Names.load);
      RGBMap& map = image->rgb;
      clearMap(map);
      unsigned entries = std::min(static_cast<unsigned>(std::max(paletteEntries, 0)), map.size);
      unsigned alphas = hasTrns && trnsAlpha ? static_cast<unsigned>(std::max(trnsEntries, 0)) : 0;
      for (unsigned i = 0; i < entries; i++) {
        const png_color& e = palette[i];
        unsigned rgb[3] = {e.red, e.green, e.blue};
        if (i < alphas) {
          for (int k = 0; k < 3; k++) rgb[k] = mix(rgb[k], composer_.bg[k], trnsAlpha[i], 255);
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
      if (hasTrns && key.gray <= composer_.max) {
        image->rgb.red[key.gray] = bg.red;
        image->rgb.green[key.gray] = bg.green;
        image->rgb.blue[key.gray] = bg.blue;
      }
      layout_ = Layout::Indexes;
      return image;
    }

    if (type == Gray || type == Rgb) {
      composer_.keyed = hasTrns;
      composer_.key[0] = type == Gray ? key.gray : key.red;
      composer_.key[1] = key.green;
      composer_.key[2] = key.blue;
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
    direct_ = type == Rgb && depth == 8 && !hasTrns && !ihdr_.interlace;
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

  // The scanlines of the file: its rows, or the rows of each pass that
  // has pixels (the library skips the empty ones).
  unsigned scanlines() const {
    if (!ihdr_.interlace) return ihdr_.height;
    unsigned total = 0;
    for (const Pass& pass : Adam7) {
      if (passWidth(ihdr_.width, pass) == 0 || ihdr_.height <= pass.y0) continue;
      total += (ihdr_.height - pass.y0 + pass.dy - 1) / pass.dy;
    }
    return total;
  }

  static void storeRow(void* self, unsigned pass, unsigned y, const unsigned char* raw) {
    static_cast<PngFormat*>(self)->store(pass, y, raw);
  }

  // Scanline y of a pass into the image.
  void store(unsigned pass, unsigned y, const unsigned char* raw) {
    const Pass& p = ihdr_.interlace ? Adam7[std::min(pass, 6u)] : Progressive;
    size_t row = p.y0 + size_t{y} * p.dy;
    if (row >= image_->height) return;
    unsigned char* out = image_->data + row * imageRow_;
    if (straight_) {
      std::memcpy(out, raw, imageRow_);
      if (layout_ == Layout::Indexes) topIndex_ = std::max(topIndex_, largestByte(out, imageRow_));
      return;
    }
    convert(raw, out + p.x0 * pixelBytes_, passWidth(image_->width, p), p.dx);
  }

  // One scanline of n pixels into the row at out, every step-th pixel.
  void convert(const unsigned char* raw, unsigned char* out, unsigned n, unsigned step) {
    unsigned depth = ihdr_.bitDepth;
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
    unsigned channels = channelsOf(ihdr_.colorType);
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

  ZFILE* zf_ = nullptr;  // the stream the probe read
  std::array<unsigned char, HeadBytes> head_{};
  size_t headBytes_ = 0;
  char problem_[160] = {};
  Ihdr ihdr_;
  Composer composer_;
  Layout layout_ = Layout::Indexes;
  bool direct_ = false;    // 8-bit RGB without transparency, copied as it comes
  bool straight_ = false;  // scanlines copied into the rows as they are
  Image* image_ = nullptr;
  size_t pixelBytes_ = 1, imageRow_ = 0;
  unsigned topIndex_ = 0;
};

}  // namespace

int pngIdent(const char* fullName, const char* name) {
  return identifyAs<PngFormat>(fullName, name);
}

Image* pngLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<PngFormat>(fullName, options, verbose);
}

// A PNG that another file holds (an icon's entry), read from where the
// stream stands, with the caller's names in its messages.
Image* pngDecodeEmbedded(LoadContext& ctx, Decoded& status) {
  PngFormat format;
  Header header;
  if (!format.probe(ctx.zf, ctx.name, header)) {
    ctx.problem("%s", "Bad PNG data");
    return nullptr;
  }
  if (!ctx.sizeOk(header.width, header.height, header.bitsPerPixel)) return nullptr;
  return format.decode(ctx, header, status);
}
