// TIFF files. An 8-byte header, in the byte order it names:
//
//   byte order      2 bytes: "II" little-endian, "MM" big-endian
//   version         2 bytes: 42 (43 for BigTIFF, 8-byte offsets)
//   first IFD       4 bytes: the offset of the first image file directory
//
// Each directory (one a page) is a count of 12-byte entries (tag, type,
// count, value or offset) and the offset of the next. The tags give the
// size, the samples (bits and count), their meaning (the photometric
// interpretation), the compression, the strips or tiles and where they
// are, the orientation; the data may be anywhere in the file.
//
// libtiff reads it, from the whole file held in memory (it seeks), with its
// allocations bounded from the pixel budget and its messages kept for ours.
// The first page is read. Strips of 1-bit gray become a bitmap, of 2- to
// 16-bit gray or palette a mapped image, of 8- or 16-bit contiguous RGB
// true colour, row by row; every other kind (tiles, separate planes, alpha,
// CMYK, YCbCr, Lab, ...) goes through libtiff's RGBA reader, with any alpha
// mixed over -background (white without one). The orientation tag goes
// with the image, which the registry turns upright, and so does the ICC
// profile tag (34675); 8-bit CMYK strips with a profile are made RGB
// through it instead of by libtiff's plain conversion.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "formats/alpha.h"
#include "formats/exif.h"
#include "formats/loader.h"
#include "formats/wholefile.h"
#include "process/colorprofile.h"

namespace {

// What libtiff's callbacks share with the decoder: the file and the first
// error it reported.
struct Session {
  const unsigned char* data = nullptr;
  uint64_t size = 0;
  uint64_t at = 0;
  char error[200] = {};
};

tmsize_t readFile(thandle_t h, void* out, tmsize_t n) {
  Session* s = static_cast<Session*>(h);
  if (n <= 0 || s->at >= s->size) return 0;
  uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(n), s->size - s->at);
  std::memcpy(out, s->data + s->at, count);
  s->at += count;
  return static_cast<tmsize_t>(count);
}

tmsize_t writeFile(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekFile(thandle_t h, toff_t offset, int whence) {
  Session* s = static_cast<Session*>(h);
  uint64_t base = whence == SEEK_CUR ? s->at : whence == SEEK_END ? s->size : 0;
  if (offset > UINT64_MAX - base) return static_cast<toff_t>(-1);
  s->at = base + offset;
  return s->at;
}

int closeFile(thandle_t) { return 0; }

toff_t sizeOfFile(thandle_t h) { return static_cast<Session*>(h)->size; }

// The file is already in memory: libtiff reads uncompressed strips from it
// in place.
int mapFile(thandle_t h, void** base, toff_t* size) {
  Session* s = static_cast<Session*>(h);
  *base = const_cast<unsigned char*>(s->data);
  *size = s->size;
  return 1;
}

void unmapFile(thandle_t, void*, toff_t) {}

int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  Session* s = static_cast<Session*>(user);
  if (s->error[0] == 0) {
    char text[160];
    std::vsnprintf(text, sizeof text, format, args);
    if (module && *module)
      std::snprintf(s->error, sizeof s->error, "%s: %s", module, text);
    else
      std::snprintf(s->error, sizeof s->error, "%s", text);
  }
  return 1;
}

// Warnings (unknown tags and the like) are not the user's concern.
int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// Owns the open file.
struct TiffFile {
  TIFF* tif = nullptr;
  ~TiffFile() {
    if (tif) TIFFClose(tif);
  }
};

const char* photometricName(unsigned photometric, bool alpha) {
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK: return alpha ? "gray+alpha" : "gray";
    case PHOTOMETRIC_RGB: return alpha ? "RGBA" : "RGB";
    case PHOTOMETRIC_PALETTE: return "palette";
    case PHOTOMETRIC_SEPARATED: return "CMYK";
    case PHOTOMETRIC_YCBCR: return "YCbCr";
    case PHOTOMETRIC_CIELAB: return "CIE L*a*b*";
    case PHOTOMETRIC_LOGL: return "LogL";
    case PHOTOMETRIC_LOGLUV: return "LogLuv";
    default: return "unusual";
  }
}

std::string compressionName(unsigned compression) {
  switch (compression) {
    case COMPRESSION_NONE: return "uncompressed";
    case COMPRESSION_LZW: return "LZW compressed";
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return "deflate compressed";
    case COMPRESSION_PACKBITS: return "PackBits compressed";
    case COMPRESSION_JPEG:
    case COMPRESSION_OJPEG: return "JPEG compressed";
    case COMPRESSION_CCITTRLE: return "CCITT RLE compressed";
    case COMPRESSION_CCITTFAX3: return "CCITT G3 compressed";
    case COMPRESSION_CCITTFAX4: return "CCITT G4 compressed";
    default: return describe("compression %u", compression);
  }
}

// A sample of `bits` bits (1 to 16) at index i of a packed row, most
// significant bits first.
inline unsigned sampleAt(const unsigned char* row, size_t i, unsigned bits) {
  if (bits == 8) return row[i];
  if (bits == 16) return reinterpret_cast<const uint16_t*>(row)[i];
  size_t bit = i * bits;
  unsigned v = 0;
  for (unsigned k = 0; k < bits; k++, bit++) v = v << 1 | (row[bit / 8] >> (7 - bit % 8) & 1);
  return v;
}

inline unsigned char to8(unsigned v) {
  return static_cast<unsigned char>((v * 255 + 32767) / 65535);
}

// Turns the picture as stored into the picture as shown.
class TiffFormat {
 public:
  static constexpr FormatNames Names{"tiffIdent", "tiffLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (data_.read(zf, 8) != 8) return false;
    const unsigned char* h = data_.data();
    bool little = h[0] == 'I' && h[1] == 'I' && h[3] == 0 && (h[2] == 42 || h[2] == 43);
    bool big = h[0] == 'M' && h[1] == 'M' && h[2] == 0 && (h[3] == 42 || h[3] == 43);
    if (!little && !big) return false;
    if (!data_.readRest(zf, wholeFileLimit())) {
      problem_ = "File too large";
    } else if (!open(name)) {
      problem_ = session_.error[0] ? session_.error : "Cannot read the header";
    } else {
      readFields();
    }
    if (problem_) {
      header.description = describe("%s is a damaged TIFF image\n", name);
      return true;
    }
    std::string pages = pages_ > 1 ? describe(", %u pages", pages_) : "";
    header.description =
        describe("%s is a %ux%u %u-bit %s TIFF image, %s%s%s\n", name, width_, height_, bits_,
                 photometricName(photometric_, alpha_), compressionName(compression_).c_str(),
                 pages.c_str(), orientationText(orientation_).c_str());
    header.width = width_;
    header.height = height_;
    header.bitsPerPixel = path_ == Path::Bitmap ? 1 : path_ == Path::Mapped ? 8 : 24;
    return true;
  }

  // Everything that can refuse the file is asked here, before any other
  // format is offered it after a failed decoding.
  bool check(LoadContext& ctx, const Header&) const {
    if (problem_) {
      ctx.problem("%s", problem_);
      return false;
    }
    char why[1024] = {};
    uint16_t *r, *g, *b;
    if (path_ == Path::Rgba && !TIFFRGBAImageOK(file_.tif, why)) {
      ctx.problem("%s", why);
      return false;
    }
    if (photometric_ == PHOTOMETRIC_PALETTE &&
        !TIFFGetField(file_.tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
      ctx.problem("%s", "Missing colour map");
      return false;
    }
    if (path_ == Path::Rgba && !imageSizeOk(width_, height_, 32)) {
      ctx.problem("Image too large (%ux%u)", width_, height_);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded& status) {
    std::vector<unsigned char> profile;
    uint32_t length = 0;
    void* bytes = nullptr;
    if (!ctx.options->ignoreProfile &&
        TIFFGetField(file_.tif, TIFFTAG_ICCPROFILE, &length, &bytes) && bytes && length > 0)
      profile.assign(static_cast<const unsigned char*>(bytes),
                     static_cast<const unsigned char*>(bytes) + length);
    // 8-bit CMYK strips with a profile go through it, not libtiff's plain
    // conversion.
    std::unique_ptr<CmykRows> inks;
    if (plainCmyk_ && !profile.empty())
      inks = CmykRows::make(profile, false, size_t{width_} * height_, ctx.name, ctx.verbose);
    Image* image = inks                  ? readCmyk(ctx, status, *inks)
                   : path_ == Path::Rgba ? readRgba(ctx, status)
                                         : readRows(ctx, status);
    if (!image) return nullptr;
    image->orientation = recordedOrientation_;  // turned upright as it is handed over
    if (inks)
      image->gamma = inks->gamma();
    else if (!plainCmyk_)  // a CMYK profile does not fit the plain conversion's colours
      image->iccProfile = std::move(profile);
    return image;
  }

 private:
  enum class Path { Bitmap, Mapped, Rgb, Rgba };

  bool open(const char* name) {
    session_.data = data_.data();
    session_.size = data_.size();
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return false;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(wholeFileLimit()));
    TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &session_);
    TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &session_);
    file_.tif = TIFFClientOpenExt(name, "r", &session_, readFile, writeFile, seekFile, closeFile,
                                  sizeOfFile, mapFile, unmapFile, options);
    TIFFOpenOptionsFree(options);
    return file_.tif != nullptr;
  }

  void readFields() {
    TIFF* tif = file_.tif;
    uint32_t w = 0, h = 0;
    uint16_t bits = 1, spp = 1, planar = PLANARCONFIG_CONTIG, compression = COMPRESSION_NONE;
    uint16_t orientation = ORIENTATION_TOPLEFT, photometric = 0, extras = 0;
    uint16_t* extraKinds = nullptr;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extras, &extraKinds);
    // Without the tag, one sample is gray and three are RGB, as libtiff's
    // own reader takes them.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
      photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (w == 0 || h == 0) {
      problem_ = "Bad image size";
      return;
    }
    width_ = w, height_ = h, bits_ = bits, compression_ = compression;
    orientation_ = orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
    recordedOrientation_ = orientation;  // a value out of range is the registry's to report
    photometric_ = photometric;
    alpha_ = extras > 0 && extraKinds &&
             (extraKinds[0] == EXTRASAMPLE_ASSOCALPHA || extraKinds[0] == EXTRASAMPLE_UNASSALPHA);
    pages_ = TIFFNumberOfDirectories(tif);
    bool stripped = !TIFFIsTiled(tif);
    bool gray = photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK;
    bool plain =
        stripped && spp == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16);
    if (plain && gray && bits == 1)
      path_ = Path::Bitmap;
    else if (plain && (gray || (photometric == PHOTOMETRIC_PALETTE && bits <= 8)))
      path_ = Path::Mapped;
    else if (stripped && photometric == PHOTOMETRIC_RGB && spp == 3 && (bits == 8 || bits == 16) &&
             (planar == PLANARCONFIG_CONTIG))
      path_ = Path::Rgb;
    else
      path_ = Path::Rgba;
    uint16_t inks = INKSET_CMYK;
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &inks);
    plainCmyk_ = stripped && photometric == PHOTOMETRIC_SEPARATED && spp == 4 && bits == 8 &&
                 planar == PLANARCONFIG_CONTIG && inks == INKSET_CMYK;
  }

  // The map of a mapped image: a ramp of gray levels (white first for
  // min-is-white), or the file's colour map.
  bool fillMap(LoadContext& ctx, Image& image) {
    RGBMap& map = image.rgb;
    const bool white = photometric_ == PHOTOMETRIC_MINISWHITE;
    if (photometric_ == PHOTOMETRIC_PALETTE) {
      uint16_t *r, *g, *b;
      if (!TIFFGetField(file_.tif, TIFFTAG_COLORMAP, &r, &g, &b)) {
        ctx.problem("%s", "Missing colour map");
        return false;
      }
      unsigned n = 1u << bits_;
      // Old writers put 8-bit values in the map; no 16-bit map of any use
      // has every entry below 256.
      bool eight = true;
      for (unsigned i = 0; i < n; i++) eight = eight && r[i] < 256 && g[i] < 256 && b[i] < 256;
      unsigned scale = eight ? 257 : 1;
      for (unsigned i = 0; i < n; i++) {
        map.red[i] = static_cast<unsigned short>(r[i] * scale);
        map.green[i] = static_cast<unsigned short>(g[i] * scale);
        map.blue[i] = static_cast<unsigned short>(b[i] * scale);
      }
      map.used = n;
      return true;
    }
    unsigned levels = image.type == IBITMAP ? 1 : (1u << std::min(bits_, 8u)) - 1;
    for (unsigned i = 0; i <= levels; i++) {
      unsigned v = (white ? levels - i : i) * 65535 / levels;
      map.red[i] = map.green[i] = map.blue[i] = static_cast<unsigned short>(v);
    }
    map.used = levels + 1;
    return true;
  }

  // Strips of gray, palette or RGB, one scanline at a time into the image.
  Image* readRows(LoadContext& ctx, Decoded& status) {
    TIFF* tif = file_.tif;
    ImagePtr image;
    if (path_ == Path::Bitmap)
      image.reset(newBitImage(width_, height_));
    else if (path_ == Path::Mapped)
      image.reset(newRGBImage(width_, height_, std::min(bits_, 8u)));
    else
      image.reset(newTrueImage(width_, height_));
    announce(Names.load);
    if (path_ != Path::Rgb && !fillMap(ctx, *image)) return nullptr;
    tmsize_t lineBytes = TIFFScanlineSize(tif);
    const size_t samples = path_ == Path::Rgb ? size_t{width_} * 3 : width_;
    const size_t need = path_ == Path::Bitmap ? bitmapRowBytes(width_) : (samples * bits_ + 7) / 8;
    if (lineBytes <= 0 || static_cast<size_t>(lineBytes) < need) {
      ctx.problem("%s", session_.error[0] ? session_.error : "Bad scanline size");
      status = Decoded::Partial;
      return image.release();
    }
    std::vector<unsigned char> line(static_cast<size_t>(lineBytes));
    const size_t outBytes = path_ == Path::Bitmap ? bitmapRowBytes(width_) : samples;
    // Rows stored as the image keeps them are read in place.
    const bool inPlace =
        (path_ == Path::Bitmap || bits_ == 8) && static_cast<size_t>(lineBytes) == outBytes;
    for (uint32_t y = 0; y < height_; y++) {
      unsigned char* out = image->data + y * outBytes;
      if (TIFFReadScanline(tif, inPlace ? out : line.data(), y, 0) < 0) {
        // The rows before, blank after: the header was good.
        ctx.problem("%s", session_.error[0] ? session_.error : "Short read within image data");
        status = Decoded::Partial;
        break;
      }
      if (inPlace) continue;
      if (path_ == Path::Bitmap || bits_ == 8) {
        std::memcpy(out, line.data(), outBytes);
      } else if (bits_ == 16) {
        const uint16_t* in = reinterpret_cast<const uint16_t*>(line.data());
        for (size_t i = 0; i < samples; i++) out[i] = to8(in[i]);
      } else {
        for (size_t i = 0; i < samples; i++)
          out[i] = static_cast<unsigned char>(sampleAt(line.data(), i, bits_));
      }
    }
    return image.release();
  }

  // 8-bit CMYK strips through the profile, a batch of scanlines at a time.
  Image* readCmyk(LoadContext& ctx, Decoded& status, const CmykRows& inks) {
    TIFF* tif = file_.tif;
    ImagePtr image(newTrueImage(width_, height_));
    announce(Names.load);
    tmsize_t lineBytes = TIFFScanlineSize(tif);
    const size_t rowBytes = size_t{width_} * 4;
    if (lineBytes <= 0 || static_cast<size_t>(lineBytes) < rowBytes) {
      ctx.problem("%s", session_.error[0] ? session_.error : "Bad scanline size");
      status = Decoded::Partial;
      return image.release();
    }
    constexpr uint32_t Batch = 64;
    std::vector<unsigned char> rows(static_cast<size_t>(lineBytes) * Batch);
    for (uint32_t y = 0; y < height_;) {
      uint32_t n = 0;
      bool failed = false;
      for (; n < Batch && y + n < height_; n++) {
        if (TIFFReadScanline(tif, rows.data() + n * rowBytes, y + n, 0) < 0) {
          failed = true;
          break;
        }
      }
      inks.convert(rows.data(), image->data + size_t{y} * width_ * 3, size_t{n} * width_);
      y += n;
      if (failed) {
        ctx.problem("%s", session_.error[0] ? session_.error : "Short read within image data");
        status = Decoded::Partial;
        break;
      }
    }
    return image.release();
  }

  // libtiff's RGBA reader, for every other kind: premultiplied red, green,
  // blue and alpha, in the stored orientation (asked for the file's own).
  Image* readRgba(LoadContext& ctx, Decoded& status) {
    TIFF* tif = file_.tif;
    std::vector<uint32_t> raster(size_t{width_} * height_);
    int ok = TIFFReadRGBAImageOriented(tif, width_, height_, raster.data(),
                                       static_cast<int>(orientation_), 0);
    if (!ok) {
      ctx.problem("%s", session_.error[0] ? session_.error : "Damaged image data");
      status = Decoded::Partial;
    }
    ImagePtr image(newTrueImage(width_, height_));
    announce(Names.load);
    Background bg = backgroundOf(ctx);
    unsigned char* out = image->data;
    for (uint32_t p : raster) {
      unsigned a = TIFFGetA(p), rest = 255 - a;
      out[0] =
          static_cast<unsigned char>(std::min(255u, TIFFGetR(p) + (bg.red * rest + 127) / 255));
      out[1] =
          static_cast<unsigned char>(std::min(255u, TIFFGetG(p) + (bg.green * rest + 127) / 255));
      out[2] =
          static_cast<unsigned char>(std::min(255u, TIFFGetB(p) + (bg.blue * rest + 127) / 255));
      out += 3;
    }
    return image.release();
  }

  WholeFile data_;
  Session session_;
  TiffFile file_;
  const char* problem_ = nullptr;
  unsigned width_ = 0, height_ = 0, bits_ = 0, compression_ = 0;
  unsigned orientation_ = ORIENTATION_TOPLEFT, photometric_ = 0, pages_ = 1;
  unsigned recordedOrientation_ = ORIENTATION_TOPLEFT;
  bool alpha_ = false;
  bool plainCmyk_ = false;  // 8-bit contiguous CMYK strips
  Path path_ = Path::Rgba;
};

}  // namespace

int tiffIdent(const char* fullName, const char* name) {
  return identifyAs<TiffFormat>(fullName, name);
}

Image* tiffLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<TiffFormat>(fullName, options, verbose);
}
