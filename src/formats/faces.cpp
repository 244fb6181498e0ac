// Faces Project images: a text header of "Key: value" lines up to an empty
// line, then the pixels as hexadecimal digits.
//
//   FirstName: Ada          the person's names make the image's title
//   LastName: Byron
//   Image: 48 48 8          three integers (not used)
//   PicData: 48 48 8        width, height, bits per pixel
//   (empty line)
//   rows of 2 hex digits a pixel (4 above 8 bits), white space anywhere
//
// The first row of the data is the bottom row of the picture.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/loader.h"
#include "image/bytes.h"
#include "image/colormap.h"

namespace {

constexpr int LineSize = 5120;
// A header is a handful of short lines; a text that runs on past this many
// lines or bytes without an empty line is not read further (the standard
// input may never end, and every byte read here is kept for the formats
// tried after this one).
constexpr int MaxHeaderLines = 1000;
constexpr size_t MaxHeaderBytes = 65536;
constexpr int MaxDepth = 16;

// Reads three decimal integers as "%d%d%d" would, values beyond an int held
// at its limits; false when there are fewer.
bool threeInts(const char* text, int values[3]) {
  for (int i = 0; i < 3; i++) {
    char* end;
    long v = std::strtol(text, &end, 10);
    if (end == text) return false;
    values[i] = static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
    text = end;
  }
  return true;
}

bool startsWith(const char* line, const char* key) {
  return std::strncmp(line, key, std::strlen(key)) == 0;
}

// The text of a name line from `skip` characters on, without its line end.
std::string nameFrom(const char* line, size_t skip) {
  size_t length = std::strlen(line);
  std::string name = skip < length ? std::string(line + skip) : std::string();
  while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
  return name;
}

class FacesFormat {
 public:
  static constexpr FormatNames Names{"facesIdent", "facesLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (!isFaces(zf, name)) return false;
    header.description = describe("%s is a  %dx%d %d-bit grayscale Faces Project image\n", name,
                                  width_, height_, depth_);
    if (width_ > 0 && height_ > 0 && depth_ > 0 && depth_ <= MaxDepth) {
      header.width = static_cast<unsigned>(width_);
      header.height = static_cast<unsigned>(height_);
      header.bitsPerPixel = depth_ > 8 ? 16 : 8;
    }
    return true;
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (width_ <= 0 || height_ <= 0) {
      ctx.problem("Bad image size %dx%d", width_, height_);
      return false;
    }
    if (depth_ < 1 || depth_ > MaxDepth) {
      ctx.problem("Unsupported depth %d (1 to %d bits are read)", depth_, MaxDepth);
      return false;
    }
    return true;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded& status) {
    Image* image = newRGBImage(header.width, header.height, static_cast<unsigned>(depth_));
    if (!title_.empty()) image->title = dupString(title_.c_str());
    RGBMap& rgb = image->rgb;
    setShiftedGrayRamp(rgb, static_cast<unsigned>(depth_));

    unsigned pixlen = image->pixlen;
    uint32_t top = rgb.size - 1;
    size_t rowBytes = static_cast<size_t>(image->width) * pixlen;
    for (unsigned y = image->height; y-- > 0;) {
      unsigned char* out = image->data + y * rowBytes;
      for (unsigned x = 0; x < image->width; x++, out += pixlen) {
        long v = nextInt(ctx.zf, pixlen);
        if (v < 0) {
          message(MsgKind::Problem, "%s: %s - Bad image data (returning partial image)\n",
                  ctx.loader, ctx.zf->filename);
          status = Decoded::Partial;
          return image;
        }
        // A value past the map of a shallow image is taken as its top entry.
        valToMem(std::min(static_cast<uint32_t>(v), top), out, pixlen);
      }
    }
    return image;
  }

 private:
  // Reads the header up to the empty line; true when PicData gave three
  // non-zero values.
  bool isFaces(ZFILE* zf, const char* name) {
    std::string first, last;
    bool haveFirst = false, haveLast = false, sawKey = false;
    char line[LineSize];
    int lines = 0;
    size_t bytes = 0;
    while (zgets(line, LineSize, zf)) {
      if (std::strcmp(line, "\n") == 0) break;
      bytes += std::strlen(line);
      if (++lines > MaxHeaderLines || bytes > MaxHeaderBytes) {
        if (sawKey)
          message(MsgKind::Problem,
                  "facesLoad: %s - Header does not end within %d lines or %zu bytes\n", name,
                  MaxHeaderLines, MaxHeaderBytes);
        return false;
      }
      if (startsWith(line, "FirstName:")) {
        first = nameFrom(line, 11);
        haveFirst = sawKey = true;
      } else if (startsWith(line, "LastName:")) {
        last = nameFrom(line, 10);
        haveLast = sawKey = true;
      } else if (startsWith(line, "Image:") || startsWith(line, "PicData:")) {
        bool picData = line[0] == 'P';
        int v[3];
        sawKey = true;
        if (!threeInts(line + std::min<size_t>(picData ? 9 : 7, std::strlen(line)), v)) {
          message(MsgKind::Problem, "facesLoad: %s - Bad image\n", name);
          return false;
        }
        if (picData) {
          width_ = v[0];
          height_ = v[1];
          depth_ = v[2];
        }
      }
    }
    if (width_ == 0 || height_ == 0 || depth_ == 0) return false;
    // The title is the person's name; with neither name the image keeps the
    // name it was loaded by.
    if (haveFirst && !first.empty()) title_ = first;
    if (haveLast && !last.empty()) title_ += (title_.empty() ? "" : " ") + last;
    return true;
  }

  // The value of the next 2n hex digits, white space skipped; -1 at the end
  // of the data or at any other character.
  static long nextInt(ZFILE* zf, unsigned n) {
    long value = 0;
    for (unsigned digits = 0; digits < 2 * n;) {
      int c = zgetc(zf);
      if (c < 0) return -1;
      short d = LEHexTable[static_cast<unsigned char>(c)];
      if (d == HexSpace) continue;
      if (d < 0) return -1;
      value = value << 4 | d;
      digits++;
    }
    return value;
  }

  int width_ = 0, height_ = 0, depth_ = 0;
  std::string title_;
};

}  // namespace

int facesIdent(const char* fullName, const char* name) {
  return identifyAs<FacesFormat>(fullName, name);
}

Image* facesLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<FacesFormat>(fullName, options, verbose);
}
