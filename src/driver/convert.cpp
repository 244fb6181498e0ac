#include "driver/convert.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/connection.h"
#include "driver/diagnostics.h"
#include "driver/globals.h"
#include "driver/options.h"
#include "driver/zeb.h"
#include "formats/imagetypes.h"
#include "image/bytes.h"
#include "image/color.h"
#include "image/image.h"
#include "image/report.h"
#include "input/path.h"
#include "process/adjust.h"
#include "process/pipeline.h"
#include "process/pixels.h"

namespace {

constexpr int VerboseKind = 27;  // the -verbose row of the option table
constexpr int BudgetKind = 32;   // the -budget row

}  // namespace

bool zebconvertTakesGlobal(int kind) { return kind == VerboseKind || kind == BudgetKind; }

namespace {

[[noreturn]] void convertUsage(const char* progName, const char* why) {
  if (why) message(MsgKind::Info, "%s: %s\n", progName, why);
  message(MsgKind::Info,
          "Usage: %s [-verbose] [-budget pixels] [image options] image\n"
          "Loads one image as zeb would, applies the image options and writes it to the\n"
          "standard output as PBM, PGM or PPM. Type `zeb -help' for the image options.\n",
          progName);
  std::exit(1);
}

// Writes all of the bytes, through short writes and interruptions.
bool writeAll(int fd, const unsigned char* p, size_t n) {
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

// Gathers output in large pieces before writing it.
class Output {
 public:
  explicit Output(int fd) : fd_(fd) { buffer_.reserve(Size); }
  void put(const void* bytes, size_t n) {
    auto* p = static_cast<const unsigned char*>(bytes);
    if (n >= Size) {
      flush();
      ok_ = ok_ && writeAll(fd_, p, n);
      return;
    }
    if (buffer_.size() + n > Size) flush();
    buffer_.insert(buffer_.end(), p, p + n);
  }
  // Room for n bytes at the end of the buffer, to be filled by the caller.
  unsigned char* room(size_t n) {
    if (buffer_.size() + n > Size) flush();
    size_t at = buffer_.size();
    buffer_.resize(at + n);
    return buffer_.data() + at;
  }
  bool flush() {
    ok_ = ok_ && writeAll(fd_, buffer_.data(), buffer_.size());
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr size_t Size = size_t{1} << 20;
  int fd_;
  std::vector<unsigned char> buffer_;
  bool ok_ = true;
};

// The 8-bit output value of each 8-bit stored value.
std::array<unsigned char, 256> outputTable(double gammaRatio) {
  std::array<unsigned char, 256> table;
  if (gammaRatio == 1.0) {
    for (int i = 0; i < 256; i++) table[i] = static_cast<unsigned char>(i);
  } else {
    int g[256];
    make_gamma(gammaRatio, g);
    for (int i = 0; i < 256; i++) table[i] = static_cast<unsigned char>(g[i]);
  }
  return table;
}

void header(Output& out, const char* magic, const Image* image, bool maxval) {
  char text[64];
  int n = std::snprintf(text, sizeof text, maxval ? "%s\n%u %u\n255\n" : "%s\n%u %u\n", magic,
                        image->width, image->height);
  out.put(text, static_cast<size_t>(n));
}

bool writeBitmap(const Image* image, int fd) {
  const RGBMap& map = image->rgb;
  auto isWhite = [&](unsigned i) {
    return (map.red[i] >> 8) == 255 && (map.green[i] >> 8) == 255 && (map.blue[i] >> 8) == 255;
  };
  auto isBlack = [&](unsigned i) {
    return (map.red[i] >> 8) == 0 && (map.green[i] >> 8) == 0 && (map.blue[i] >> 8) == 0;
  };
  bool invert = isBlack(0) && isWhite(1);  // PBM's set bit is black
  Output out(fd);
  header(out, "P4", image, false);
  size_t rowBytes = bitmapRowBytes(image->width);
  size_t total = rowBytes * image->height;
  if (!invert) {
    out.put(image->data, total);
  } else {
    for (size_t done = 0; done < total;) {
      size_t n = std::min<size_t>(total - done, 65536);
      unsigned char* p = out.room(n);
      for (size_t i = 0; i < n; i++) p[i] = static_cast<unsigned char>(~image->data[done + i]);
      done += n;
    }
  }
  return out.flush();
}

// The colour of each pixel value as it is written. One- and two-byte values
// go through a table; wider ones (rare) are looked up one by one.
class MapColors {
 public:
  MapColors(const Image* image, const std::array<unsigned char, 256>& table)
      : image_(image), table_(table) {
    size_t n = std::min<size_t>(image->rgb.size, size_t{1} << 16);
    rgb_.resize(std::max<size_t>(n, 1));
    for (size_t v = 0; v < n; v++) rgb_[v] = lookup(static_cast<uint32_t>(v));
    for (unsigned i = 0; i < mapUsed(image); i++) {
      auto c = lookup(i);
      if (c[0] != c[1] || c[1] != c[2]) gray_ = false;
    }
  }
  bool gray() const { return gray_; }
  std::array<unsigned char, 3> operator()(uint32_t value) const {
    return value < rgb_.size() ? rgb_[value] : lookup(value);
  }

 private:
  std::array<unsigned char, 3> lookup(uint32_t value) const {
    uint32_t i = mapIndex(image_, value);
    const RGBMap& map = image_->rgb;
    if (i >= map.size) return {0, 0, 0};  // a map with no entries at all
    return {table_[map.red[i] >> 8], table_[map.green[i] >> 8], table_[map.blue[i] >> 8]};
  }
  const Image* image_;
  const std::array<unsigned char, 256>& table_;
  std::vector<std::array<unsigned char, 3>> rgb_;
  bool gray_ = true;
};

bool writeMapped(const Image* image, const std::array<unsigned char, 256>& table, int fd) {
  MapColors colors(image, table);
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  Output out(fd);
  header(out, colors.gray() ? "P5" : "P6", image, true);
  unsigned pixlen = image->pixlen;
  const unsigned char* src = image->data;
  size_t per = colors.gray() ? 1 : 3;
  for (size_t done = 0; done < pixels;) {
    size_t n = std::min<size_t>(pixels - done, 65536);
    unsigned char* p = out.room(n * per);
    for (size_t i = 0; i < n; i++, src += pixlen) {
      auto c = colors(memToVal(src, pixlen));
      if (per == 1) {
        p[i] = c[0];
      } else {
        p[3 * i] = c[0];
        p[3 * i + 1] = c[1];
        p[3 * i + 2] = c[2];
      }
    }
    done += n;
  }
  return out.flush();
}

bool allGray(const unsigned char* p, size_t pixels) {
  for (size_t i = 0; i < pixels; i++, p += 3)
    if (p[0] != p[1] || p[1] != p[2]) return false;
  return true;
}

bool writeTrue(const Image* image, const std::array<unsigned char, 256>& table, bool identity,
               int fd) {
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  bool gray = allGray(image->data, pixels);
  Output out(fd);
  header(out, gray ? "P5" : "P6", image, true);
  const unsigned char* src = image->data;
  if (!gray && identity) {
    out.put(src, pixels * 3);
    return out.flush();
  }
  size_t per = gray ? 1 : 3;
  for (size_t done = 0; done < pixels;) {
    size_t n = std::min<size_t>(pixels - done, 65536);
    unsigned char* p = out.room(n * per);
    if (gray) {
      for (size_t i = 0; i < n; i++, src += 3) p[i] = table[src[0]];
    } else {
      for (size_t i = 0; i < 3 * n; i++) p[i] = table[src[i]];
      src += 3 * n;
    }
    done += n;
  }
  return out.flush();
}

}  // namespace

bool writePNM(const Image* image, double gammaRatio, int fd) {
  if (image->type == IBITMAP) {
    const RGBMap& map = image->rgb;
    auto shade = [&](unsigned i) {
      unsigned r = map.red[i] >> 8, g = map.green[i] >> 8, b = map.blue[i] >> 8;
      return r == g && g == b && (r == 0 || r == 255) ? static_cast<int>(r) : -1;
    };
    int s0 = shade(0), s1 = shade(1);
    if (s0 >= 0 && s1 >= 0 && s0 != s1) return writeBitmap(image, fd);
    // Any other pair of colours: write it as the colour image it looks like.
    Image* expanded = newRGBImage(image->width, image->height, 1);
    expanded->rgb.used = 2;
    for (unsigned i = 0; i < 2; i++) {
      expanded->rgb.red[i] = map.red[i];
      expanded->rgb.green[i] = map.green[i];
      expanded->rgb.blue[i] = map.blue[i];
    }
    size_t rowBytes = bitmapRowBytes(image->width);
    for (unsigned y = 0; y < image->height; y++) {
      const unsigned char* row = image->data + y * rowBytes;
      unsigned char* out = expanded->data + static_cast<size_t>(y) * image->width;
      for (unsigned x = 0; x < image->width; x++) out[x] = (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
    bool ok = writeMapped(expanded, outputTable(1.0), fd);
    freeImage(expanded);
    return ok;
  }
  std::array<unsigned char, 256> table = outputTable(gammaRatio);
  if (image->type == IRGB) return writeMapped(image, table, fd);
  return writeTrue(image, table, gammaRatio == 1.0, fd);
}

void zebconvertMain(int argc, char** argv) {
  initGlobals();
  announce("main");
  installLayerHooks();
  const char* progName = argc > 0 && argv[0] ? argv[0] : "zebconvert";
  globals.progName = progName;
  globals.verbose = 0;
  zebDefaultDispinfo(&globals.dinfo);

  // Only the image goes to the standard output: everything else the program
  // prints (option messages, descriptions, progress) goes to standard error.
  setMessageStream(MsgKind::Info, stderr);
  // The rc file first: its pixel budget gives way to -budget.
  loadPathsAndExts();
  applyRcBudget();

  static ImageOptions record;
  static ImageOptions persist;
  char* name = nullptr;
  for (int i = 1; i < argc; i++) {
    int kind = optionNumber(argv[i]);
    if (kind == 1) {
      message(MsgKind::Info, "%s: Bad option\n", argv[i]);
      convertUsage(progName, nullptr);
    } else if (kind == 2) {
      message(MsgKind::Info, "%s: Not enough characters to identify option\n", argv[i]);
      convertUsage(progName, nullptr);
    } else if (kind == 0 || kind == 3) {
      if (kind == 3 && ++i >= argc) convertUsage(progName, "-name needs an image name");
      if (name) convertUsage(progName, "only one image can be converted at a time");
      name = argv[i];
    } else if (kind == VerboseKind) {
      globals.verbose = 1;
    } else if (zebconvertTakesGlobal(kind)) {
      i += doGeneralOption(kind, argv + i, &persist, &record);
    } else if (kind >= FirstGlobalKind && kind <= LastGlobalKind) {
      std::string why = std::string(argv[i]) + " is not an image option";
      convertUsage(progName, why.c_str());
    } else {
      i += doLocalOption(kind, argv + i, 1, &persist, &record);
    }
  }
  if (!name) convertUsage(progName, "no image named");
  record.name = name;
  copyPropagating(persist, record);

  Image* image = loadImage(&record, globals.verbose);
  if (!image) std::exit(1);
  if (record.gamma != 0.0f)
    image->gamma = record.gamma;
  else if (image->gamma == 0.0f)
    defaultgamma(image, globals.displayGamma, globals.verbose);
  if (record.border) {
    zebParseXColor(&globals.dinfo, record.border, &record.borderColor);
    zebGammaCorrectXColor(&record.borderColor, 2.2);
  }
  // Processing works on linear values; what is written is encoded again for
  // the gamma the image had when it was loaded.
  float loadedGamma = image->gamma;
  Image* result = processImage(image, &record, globals.verbose);
  if (result != image) freeImage(image);
  image = result;
  double ratio = image->gamma == loadedGamma ? 1.0 : double(loadedGamma) / image->gamma;
  if (!writePNM(image, ratio, STDOUT_FILENO)) {
    message(MsgKind::Problem, "%s: writing the image: %s\n", progName, std::strerror(errno));
    std::exit(1);
  }
  freeImage(image);
  std::exit(0);
}
