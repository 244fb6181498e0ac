// Utah RLE images of one or three colour channels, with or without colour
// maps, into an 8-bit mapped image or a true-colour one. The file layout and
// the scanline reader are in rlelib. Scanlines run from the bottom of the
// picture upward; positions in the file are relative to the header's x
// position. Gamma comes from the comments "image_gamma" (the gamma the
// values were encoded with: the image is for a display of 1 / that) or
// "display_gamma".
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "formats/loader.h"
#include "formats/rlelib.h"
#include "image/colormap.h"

namespace {

// Pixel kinds by channel and map counts.
enum { GrayNoMap = 0, GrayMap = 1, MappedColor = 2, TrueNoMap = 3, TrueMap = 4 };

constexpr const char* LoadKinds[] = {
    " 8 bit grey scale RLE image with no map", " 8 bit grey scale RLE image with map",
    " 8 bit RLE image with color map",         " 24 bit RLE image with no map",
    " 24 bit RLE image with color map",
};

// The kind of an image zeb can show, or -1.
int pixelKind(int ncolors, int ncmap) {
  if (ncolors == 1 && ncmap == 0) return GrayNoMap;
  if (ncolors == 1 && ncmap == 1) return GrayMap;
  if (ncolors == 1 && ncmap == 3) return MappedColor;
  if (ncolors == 3 && ncmap == 0) return TrueNoMap;
  if (ncolors == 3 && ncmap == 3) return TrueMap;
  return -1;
}

// The gamma the comments give, 0 when they give none. A value that makes no
// gamma (not a positive number a float holds) counts as none.
float gammaOf(const RleSetup& setup) {
  double gamma = 0;
  if (const char* v = rle_getcom("image_gamma", setup)) {
    double g = std::atof(v);
    gamma = g == 0 ? 1.0 : 1.0 / g;
  } else if (const char* d = rle_getcom("display_gamma", setup)) {
    double g = std::atof(d);
    gamma = g == 0 ? 1.0 : g;
  }
  if (!(gamma > 0 && gamma <= FLT_MAX)) return 0;
  return static_cast<float>(gamma);
}

class RleFormat {
 public:
  static constexpr FormatNames Names{"rleIdent", "rleLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    s_.stream = zf;
    status_ = rle_get_setup(s_);
    if (status_ != 0 && status_ != RLE_BAD_MAP) return false;
    width_ = s_.xmax - s_.xmin + 1;
    height_ = s_.ymax - s_.ymin + 1;
    kind_ = pixelKind(s_.ncolors, s_.ncmap);
    if (status_ != 0 || kind_ < 0) return true;  // check refuses it
    gamma_ = gammaOf(s_);
    header.description = describe("%s is a %dx%d", name, width_, height_) + LoadKinds[kind_] +
                         (gamma_ != 0 ? describe(", with gamma of %4.2f\n", gamma_)
                                      : std::string(", with unknown gamma\n"));
    if (width_ > 0 && height_ > 0) {
      header.width = static_cast<unsigned>(width_);
      header.height = static_cast<unsigned>(height_);
      header.bitsPerPixel = kind_ >= TrueNoMap ? 24 : 8;
    }
    return true;
  }

  // Identify's line differs from the load's description and also names the
  // files that are RLE but cannot be shown, which it then does not claim.
  int identify(const char* name, const Header&) const {
    int found = 0;
    message(MsgKind::Info, "%s", identLine(name, found).c_str());
    return found;
  }

  // The line identify prints; found is 0 for what cannot be loaded.
  std::string identLine(const char* name, int& found) const {
    std::string line = describe("%s is a %dx%d", name, width_, height_);
    found = 0;
    if (status_ == RLE_BAD_MAP)
      return line + describe(" RLE image with an illegal color map length (%d)\n", s_.cmaplen);
    if (s_.ncolors == 0) return line + " RLE image with an no color planes\n";
    found = 1;
    if (s_.ncolors == 1) {
      switch (s_.ncmap) {
        case 0: return line + " 8 bit grey scale RLE image with no map\n";
        case 1: return line + " 8 bit grey scale RLE image with map\n";
        case 3: return line + " 8 bit color RLE image with color map\n";
        default: found = 0; return line + " 8 bit RLE image with an illegal color map\n";
      }
    }
    if (s_.ncolors == 3) {
      switch (s_.ncmap) {
        case 0: return line + " 24 bit color RLE image with no map\n";
        case 3: return line + " 24 bit color RLE image with color map\n";
        default: found = 0; return line + " 24 bit color RLE image with an illegal color map\n";
      }
    }
    found = 0;
    return line + describe(" RLE image with an illegal number (%d)of color planes\n", s_.ncolors);
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (status_ == RLE_BAD_MAP) {
      ctx.problem("Illegal color map length (2^%d entries)", s_.cmaplen);
      return false;
    }
    if (kind_ < 0) {
      if (s_.ncolors == 0)
        ctx.problem("no color channels to display");
      else if (s_.ncolors == 1)
        ctx.problem("Illegal number of maps for one color channel");
      else if (s_.ncolors == 3)
        ctx.problem("Illegal number of maps for color picture");
      else
        ctx.problem("too many of color channels (%d)", s_.ncolors);
      return false;
    }
    if (width_ <= 0 || height_ <= 0) {
      ctx.problem("Bad image size %dx%d", width_, height_);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext&, const Header& header, Decoded& status) {
    size_t width = header.width, height = header.height;
    // Positions count from the image's left edge; alpha data is skipped and
    // every row starts as the background where the file gives one.
    s_.xmin = 0;
    s_.xmax = static_cast<int>(width) - 1;
    s_.alpha = false;
    s_.bits.reset(RleAlphaChannel);
    if (s_.background == RLE_OVERLAY) s_.background = RLE_CLEAR_FIRST;
    RleChannelMaps maps = buildmap(s_, s_.ncolors, 1.0);
    bool isTrue = kind_ >= TrueNoMap;
    Image* image = isTrue ? newTrueImage(header.width, header.height)
                          : newRGBImage(header.width, header.height, 8);
    size_t rowBytes = isTrue ? width * 3 : width;
    size_t channels = static_cast<size_t>(s_.ncolors);
    bool buffered = kind_ != GrayNoMap && kind_ != MappedColor;
    std::vector<unsigned char> buffers(buffered ? channels * width : 0);
    std::vector<unsigned char*> rows(channels + 1, nullptr);
    if (buffered)
      for (size_t c = 0; c < channels; c++) rows[c + 1] = buffers.data() + c * width;

    for (size_t y = 0; y < height; y++) {
      unsigned char* out = image->data + (height - 1 - y) * rowBytes;
      if (!buffered) rows[1] = out;
      if (rle_getrow(s_, rows) < 0) {
        status = Decoded::Partial;
        break;
      }
      if (kind_ == GrayMap) {
        const unsigned char* map = maps[0];
        for (size_t x = 0; x < width; x++) out[x] = map[rows[1][x]];
      } else if (isTrue) {
        const unsigned char *r = rows[1], *g = rows[2], *b = rows[3];
        if (kind_ == TrueNoMap) {
          for (size_t x = 0; x < width; x++, out += 3) out[0] = r[x], out[1] = g[x], out[2] = b[x];
        } else {
          const unsigned char *rm = maps[0], *gm = maps[1], *bm = maps[2];
          for (size_t x = 0; x < width; x++, out += 3)
            out[0] = rm[r[x]], out[1] = gm[g[x]], out[2] = bm[b[x]];
        }
      }
    }

    if (kind_ == GrayNoMap || kind_ == GrayMap) {
      setShiftedGrayRamp(image->rgb, 8);
    } else if (kind_ == MappedColor) {
      unsigned n = std::min(1u << s_.cmaplen, 256u);
      setMapFromPlanes(image->rgb, {maps[0], n}, {maps[1], n}, {maps[2], n});
    }
    image->gamma = gamma_;
    return image;
  }

 private:
  RleSetup s_;
  int status_ = RLE_NOT_RLE;
  int kind_ = -1;
  int width_ = 0, height_ = 0;
  float gamma_ = 0;
};

}  // namespace

int rleIdent(const char* fullName, const char* name) {
  return identifyAs<RleFormat>(fullName, name);
}

Image* rleLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<RleFormat>(fullName, options, verbose);
}
