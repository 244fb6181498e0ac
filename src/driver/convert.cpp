#include "driver/convert.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "driver/diagnostics.h"
#include "driver/globals.h"
#include "driver/options.h"
#include "formats/imagetypes.h"
#include "image/bytes.h"
#include "image/color.h"
#include "image/image.h"
#include "image/limits.h"
#include "image/report.h"
#include "input/path.h"
#include "input/trailing.h"
#include "process/adjust.h"
#include "process/compact.h"
#include "process/pipeline.h"
#include "process/pixels.h"
#include "process/rotate.h"
#include "process/vectors.h"
#include "process/zoom.h"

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

// Writes all of the pieces, through short writes and interruptions.
bool writevAll(int fd, iovec* pieces, size_t count) {
  while (count > 0) {
    ssize_t w = writev(fd, pieces, static_cast<int>(count));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    auto done = static_cast<size_t>(w);
    while (count > 0 && done >= pieces->iov_len) {
      done -= pieces->iov_len;
      pieces++;
      count--;
    }
    if (count > 0) {
      pieces->iov_base = static_cast<char*>(pieces->iov_base) + done;
      pieces->iov_len -= done;
    }
  }
  return true;
}

// Gathers output in large pieces before writing it; a large piece goes out
// as it is, in one call with what was gathered before it.
class Output {
 public:
  // total bounds what will be written: a small image gets a small buffer.
  Output(int fd, size_t total) : fd_(fd), size_(std::min(total, MaxSize)), buffer_(size_) {}
  void put(const void* bytes, size_t n) {
    auto* p = static_cast<const unsigned char*>(bytes);
    if (n >= size_) {
      ok_ = ok_ && writeBoth(p, n);
      used_ = 0;
      return;
    }
    std::memcpy(room(n), p, n);
  }
  // Room for n bytes (at most the buffer's size) at the end of the buffer,
  // to be filled by the caller.
  unsigned char* room(size_t n) {
    if (used_ + n > size_) flush();
    unsigned char* at = buffer_.data + used_;
    used_ += n;
    return at;
  }
  // Takes back the last n bytes of the buffer.
  void drop(size_t n) { used_ -= n; }
  bool flush() {
    ok_ = ok_ && writeAll(fd_, buffer_.data, used_);
    used_ = 0;
    return ok_;
  }

 private:
  // The buffer, then n bytes at p.
  bool writeBoth(const unsigned char* p, size_t n) {
    iovec pieces[2] = {{buffer_.data, used_}, {const_cast<unsigned char*>(p), n}};
    return writevAll(fd_, pieces, 2);
  }

  static constexpr size_t MaxSize = size_t{1} << 20;
  int fd_;
  size_t size_;
  ScratchBlock buffer_;
  size_t used_ = 0;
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

// Bytes of the longest header.
constexpr size_t HeaderBytes = 64;

void header(Output& out, const char* magic, const Image* image, bool maxval) {
  char text[HeaderBytes];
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
  size_t rowBytes = bitmapRowBytes(image->width);
  size_t total = rowBytes * image->height;
  Output out(fd, HeaderBytes + total);
  header(out, "P4", image, false);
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

// The colour each pixel value is written as: its map entry through the
// output table. A value at or above the map's size reads entry 0.
std::array<unsigned char, 3> valueColor(const Image* image,
                                        const std::array<unsigned char, 256>& table,
                                        uint32_t value) {
  uint32_t i = mapIndex(image, value);
  const RGBMap& map = image->rgb;
  if (i >= map.size) return {0, 0, 0};  // a map with no entries at all
  return {table[map.red[i] >> 8], table[map.green[i] >> 8], table[map.blue[i] >> 8]};
}

bool isGray(const std::array<unsigned char, 3>& c) { return c[0] == c[1] && c[1] == c[2]; }

// Which of the values of one- and two-byte pixels occur in the image.
std::vector<unsigned char> valuesSeen(const Image* image) {
  std::vector<unsigned char> seen(pixelValueCount(image->pixlen));
  size_t n = static_cast<size_t>(image->width) * image->height;
  const unsigned char* p = image->data;
  if (image->pixlen == 1) {
    for (size_t i = 0; i < n; i++) seen[p[i]] = 1;
  } else {
    for (size_t i = 0; i < n; i++, p += 2) seen[static_cast<size_t>(p[0]) << 8 | p[1]] = 1;
  }
  return seen;
}

// Writes the pixels of a colour-mapped image as P5 (gray) or P6. One- and
// two-byte values go through a table of every value's colour; a one-byte
// image whose table is the identity ramp is written straight from its
// store. Wider values (rare) are looked up one by one.
bool writeMappedAs(const Image* image, const std::array<unsigned char, 256>& table, bool gray,
                   int fd) {
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  size_t per = gray ? 1 : 3;
  Output out(fd, HeaderBytes + pixels * per + 1);
  header(out, gray ? "P5" : "P6", image, true);
  unsigned pixlen = image->pixlen;
  const unsigned char* src = image->data;
  size_t values = pixelValueCount(pixlen);
  if (values == 0) {
    for (size_t done = 0; done < pixels;) {
      size_t n = std::min<size_t>(pixels - done, 65536);
      unsigned char* p = out.room(n * per);
      for (size_t i = 0; i < n; i++, src += pixlen, p += per) {
        auto c = valueColor(image, table, memToVal(src, pixlen));
        std::memcpy(p, c.data(), per);
      }
      done += n;
    }
    return out.flush();
  }
  // Three bytes of colour and a spare, so that a pixel is one 4-byte store.
  std::vector<uint32_t> rgb(values);
  std::vector<unsigned char> level(values);
  bool identity = pixlen == 1;
  for (size_t v = 0; v < values; v++) {
    auto c = valueColor(image, table, static_cast<uint32_t>(v));
    std::memcpy(&rgb[v], c.data(), 3);
    level[v] = c[0];
    identity = identity && c[0] == v;
  }
  if (gray && identity) {
    out.put(src, pixels);
    return out.flush();
  }
  for (size_t done = 0; done < pixels;) {
    size_t n = std::min<size_t>(pixels - done, 65536);
    // A spare byte at the end: the last pixel's 4-byte store overhangs by one.
    unsigned char* p = out.room(n * per + (gray ? 0 : 1));
    if (pixlen == 1 && gray) {
      for (size_t i = 0; i < n; i++) p[i] = level[src[i]];
    } else if (pixlen == 1) {
      for (size_t i = 0; i < n; i++) std::memcpy(p + 3 * i, &rgb[src[i]], 4);
    } else if (gray) {
      for (size_t i = 0; i < n; i++)
        p[i] = level[static_cast<size_t>(src[2 * i]) << 8 | src[2 * i + 1]];
    } else {
      for (size_t i = 0; i < n; i++)
        std::memcpy(p + 3 * i, &rgb[static_cast<size_t>(src[2 * i]) << 8 | src[2 * i + 1]], 4);
    }
    if (!gray) out.drop(1);
    src += n * pixlen;
    done += n;
  }
  return out.flush();
}

// A compacted map (or any map, as the bitmaps' expansion gives): gray when
// every entry in use is.
bool writeMapped(const Image* image, const std::array<unsigned char, 256>& table, int fd) {
  bool gray = true;
  for (unsigned i = 0; i < mapUsed(image); i++) gray = gray && isGray(valueColor(image, table, i));
  return writeMappedAs(image, table, gray, fd);
}

// A map as the loader left it, possibly with entries no pixel uses and
// duplicates: written as it would be once compacted, without compacting
// it. Compacting keeps each used colour, so the pixels' colours stay; the
// image is gray when every entry a pixel uses is. A pixel whose value has no
// entry in use (which compaction reports and renumbers) and values wider
// than two bytes take the way through compaction.
bool writeUncompacted(Image* image, int fd) {
  std::array<unsigned char, 256> table = outputTable(1.0);
  size_t values = pixelValueCount(image->pixlen);
  if (values == 0) {
    compress(image, 0);
    return writeMapped(image, table, fd);
  }
  unsigned used = mapUsed(image);
  bool gray = true;
  for (unsigned i = 0; i < used && gray; i++) gray = isGray(valueColor(image, table, i));
  // Every value has an entry in use, and every entry is gray: nothing to
  // look at in the pixels.
  if (used >= values && gray) return writeMappedAs(image, table, true, fd);
  std::vector<unsigned char> seen = valuesSeen(image);
  gray = true;
  for (size_t v = 0; v < values; v++) {
    if (!seen[v]) continue;
    if (v >= used) {
      compress(image, 0);
      return writeMapped(image, table, fd);
    }
    gray = gray && isGray(valueColor(image, table, static_cast<uint32_t>(v)));
  }
  return writeMappedAs(image, table, gray, fd);
}

// Byte k of a run of pixels equals byte k + 1 in a gray picture wherever k
// is not the last byte of a pixel: 48 bytes (16 pixels) compared at once
// against their neighbours, without a branch, so that the loop is
// vectorised; the first block with a colour in it ends the search.
constexpr std::array<unsigned char, 48> SameAsNext = [] {
  std::array<unsigned char, 48> mask{};
  for (size_t k = 0; k < mask.size(); k++) mask[k] = k % 3 == 2 ? 0 : 0xFF;
  return mask;
}();

bool allGray(const unsigned char* p, size_t pixels) {
  constexpr size_t Block = 4096;  // pixels; a multiple of 16
  size_t done = 0;
  // Whole blocks that are not the last pixels: the compare reads one byte
  // past each block, which is the next pixel's.
  for (; done + Block < pixels; done += Block, p += 3 * Block) {
    unsigned char diff = 0;
    for (size_t b = 0; b < 3 * Block; b += 48)
      for (size_t k = 0; k < 48; k++) diff |= (p[b + k] ^ p[b + k + 1]) & SameAsNext[k];
    if (diff) return false;
  }
  unsigned diff = 0;
  for (size_t i = 0; i < pixels - done; i++)
    diff |= (p[3 * i] ^ p[3 * i + 1]) | (p[3 * i + 1] ^ p[3 * i + 2]);
  return diff == 0;
}

bool writeTrue(const Image* image, const std::array<unsigned char, 256>& table, bool identity,
               bool knownGray, int fd) {
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  bool gray = knownGray || allGray(image->data, pixels);
  Output out(fd, HeaderBytes + pixels * (gray ? 1 : 3));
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
      firstOfEachPixel(p, src, n);
      src += 3 * n;
      if (!identity) mapEveryByte(p, n, table.data());
    } else {
      std::memcpy(p, src, 3 * n);
      mapEveryByte(p, 3 * n, table.data());
      src += 3 * n;
    }
    done += n;
  }
  return out.flush();
}

// A zoomed true-colour picture written as its rows are made, without an
// image of its own (whose fresh pages cost the kernel more than the zoom
// itself): the rows go into a block of about half a megabyte and out with
// writev, and a row the zoom repeats goes out again from the same bytes. The
// same rows as zoom() makes, written as writeTrue writes a picture with
// colour.
bool writeZoomed(const Image* image, unsigned xzoom, unsigned yzoom, int fd) {
  unsigned width, height;
  uint32_t* xindex = buildIndex(image->width, xzoom, &width);
  uint32_t* yindex = buildIndex(image->height, yzoom, &height);
  bool doubled = isDoubling(xindex, width, image->width);
  size_t srcRow = static_cast<size_t>(image->width) * 3;
  size_t dstRow = static_cast<size_t>(width) * 3;
  size_t slots = std::max<size_t>(1, (size_t{1} << 19) / std::max<size_t>(dstRow, 1));
  // Each row is made before it goes out.
  ScratchBlock block(slots * dstRow);
  constexpr size_t MaxPieces = 1024;
  std::vector<iovec> pieces;
  pieces.reserve(MaxPieces);
  char text[HeaderBytes];
  int n = std::snprintf(text, sizeof text, "P6\n%u %u\n255\n", width, height);
  pieces.push_back({text, static_cast<size_t>(n)});
  bool ok = true;
  size_t made = 0;  // rows in the block since it was last written out
  const unsigned char* last = nullptr;
  auto flush = [&] {
    ok = ok && writevAll(fd, pieces.data(), pieces.size());
    pieces.clear();
  };
  for (unsigned y = 0; y < height && ok; y++) {
    // Pieces waiting to go out refer only to the rows made since the block
    // was last written, so a slot is reused only after writing them.
    if (y == 0 || yindex[y] != yindex[y - 1]) {
      if (made == slots) {
        flush();
        made = 0;
      }
      unsigned char* row = block.data + made++ * dstRow;
      zoomPixelRow(image->data + yindex[y] * srcRow, row, xindex, width, image->width, 3, doubled);
      last = row;
    }
    pieces.push_back({const_cast<unsigned char*>(last), dstRow});
    if (pieces.size() == MaxPieces) flush();
  }
  flush();
  lfree(xindex);
  lfree(yindex);
  return ok;
}

// A true-colour picture turned a quarter clockwise, written as its rows are
// made (bands of about half a megabyte), without the turned image. The same rows
// as rotate() makes, written as writeTrue writes a picture with colour.
bool writeTurned(const Image* image, int fd) {
  unsigned width = image->height, height = image->width;
  size_t row = static_cast<size_t>(width) * 3;
  // Whole groups of eight rows, as the turn makes them.
  size_t band = std::max<size_t>(8, (size_t{1} << 19) / std::max<size_t>(row, 1) / 8 * 8);
  band = std::min<size_t>(band, height);
  char text[HeaderBytes];
  int n = std::snprintf(text, sizeof text, "P6\n%u %u\n255\n", width, height);
  iovec pieces[2] = {{text, static_cast<size_t>(n)}, {nullptr, 0}};
  // Filled by the turn before it is written.
  ScratchBlock rows(band * row);
  bool ok = true;
  for (unsigned first = 0; first < height && ok;) {
    auto count = static_cast<unsigned>(std::min<size_t>(band, height - first));
    quarterTurnRows(image, first, count, rows.data);
    pieces[1] = {rows.data, count * row};
    // The header goes out with the first band.
    ok = first == 0 ? writevAll(fd, pieces, 2) : writeAll(fd, rows.data, count * row);
    first += count;
  }
  return ok;
}

// A true-colour picture made gray, written as its levels are made, without
// the grayed image: the levels gray() gives, written as writeTrue writes
// them. The levels take the place of the pixels they come from, at the
// start of the store (each is written after its pixel is read, a third of
// the way from it), so that no fresh memory is needed for them.
bool writeGrayed(Image* image, int fd) {
  size_t pixels = static_cast<size_t>(image->width) * image->height;
  char text[HeaderBytes];
  int n = std::snprintf(text, sizeof text, "P5\n%u %u\n255\n", image->width, image->height);
  iovec pieces[2] = {{text, static_cast<size_t>(n)}, {nullptr, 0}};
  bool ok = true;
  const GrayLevels grayer(image->gamma);
  for (size_t done = 0; done < pixels && ok;) {
    size_t count = std::min<size_t>(pixels - done, size_t{1} << 20);
    unsigned char* levels = image->data + done;
    grayer.levels(levels, image->data + 3 * done, count);
    pieces[1] = {levels, count};
    // The header goes out with the first levels.
    ok = done == 0 ? writevAll(fd, pieces, 2) : writeAll(fd, levels, count);
    done += count;
  }
  return ok;
}

// True when an option that changes the pixels' values or the picture's
// bounds, other than -gray and the zoom and rotation, is given.
bool changesImageBesidesGeometryAndGray(const ImageOptions& record) {
  return record.clipX || record.clipY || record.clipW || record.clipH || record.foreground ||
         record.background || record.smooth || record.normalizeFlag || record.brighten ||
         record.colors || record.ditherKind;
}

// True when an option besides the zoom and the rotation asks processImage for
// more than compacting the map.
bool changesImageBesidesRotation(const ImageOptions& record) {
  return record.grayFlag || changesImageBesidesGeometryAndGray(record);
}

// True when an option besides -gray asks processImage for more than
// compacting the map.
bool changesImageBesidesGray(const ImageOptions& record) {
  return record.xzoom || record.yzoom || record.rotate ||
         changesImageBesidesGeometryAndGray(record);
}

// True when an option besides the zoom asks processImage for more than
// compacting the map.
bool changesImageBesidesZoom(const ImageOptions& record) {
  return record.rotate || changesImageBesidesRotation(record);
}

// True when an option asks processImage for more than compacting the map.
bool changesImage(const ImageOptions& record) {
  return record.xzoom || record.yzoom || changesImageBesidesZoom(record);
}

// Ends the run once the image has been written: status 0, or 1 after the
// write's error.
[[noreturn]] void endRun(bool written, Image* image, const char* progName) {
  if (!written) {
    message(MsgKind::Problem, "%s: writing the image: %s\n", progName, std::strerror(errno));
    std::exit(1);
  }
  freeImage(image);
  std::exit(0);
}

}  // namespace

bool writePNM(const Image* image, double gammaRatio, int fd, bool knownGray) {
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
  return writeTrue(image, table, gammaRatio == 1.0, knownGray, fd);
}

namespace {

[[noreturn]] void convertRun(int argc, char** argv) {
  initGlobals();
  announce("main");
  // No display: colours come from the built-in table, and there is no
  // default visual.
  setTrailingOptionsApplier(applyTrailingOptions);
  const char* progName = argc > 0 && argv[0] ? argv[0] : "zebconvert";
  globals.progName = progName;
  globals.verbose = 0;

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
    } else if (kind == BudgetKind) {
      i += budgetOption(argv + i);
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
    lookupColor(record.border, &record.borderColor);
  }
  // Processing works on linear values; what is written is encoded again for
  // the gamma the image had when it was loaded.
  float loadedGamma = image->gamma;
  // An image no option changes is written as it was loaded: the map that
  // processing would only compact is written as if it had been.
  bool unchanged = !globals.verbose && !changesImage(record);
  // A quarter turn clockwise alone on a picture with colour (a gray one is
  // written as a graymap by writeTrue) is turned as it is written.
  if (!globals.verbose && image->type == ITRUE && quarterTurns(record.rotate) == 1 &&
      !record.xzoom && !record.yzoom && !changesImageBesidesRotation(record) &&
      !allGray(image->data, static_cast<size_t>(image->width) * image->height)) {
    endRun(writeTurned(image, STDOUT_FILENO), image, progName);
  }
  // So is -zoom alone, when zoom() would make the zoomed picture.
  unsigned xz = record.xzoom, yz = record.yzoom;
  if (!globals.verbose && image->type == ITRUE && !changesImageBesidesZoom(record) &&
      !((xz == 0 || xz == 100) && (yz == 0 || yz == 100)) &&
      withinPixelBudget(zoomedLength(image->width, xz), zoomedLength(image->height, yz)) &&
      !allGray(image->data, static_cast<size_t>(image->width) * image->height)) {
    endRun(writeZoomed(image, xz, yz, STDOUT_FILENO), image, progName);
  }
  // So is -gray alone on a true-colour picture.
  if (!globals.verbose && image->type == ITRUE && record.grayFlag &&
      !changesImageBesidesGray(record)) {
    endRun(writeGrayed(image, STDOUT_FILENO), image, progName);
  }
  if (!unchanged) {
    Image* result = processImage(image, &record, globals.verbose);
    if (result != image) freeImage(image);
    image = result;
  }
  double ratio = image->gamma == loadedGamma ? 1.0 : double(loadedGamma) / image->gamma;
  // A true-colour image that went through -gray stays gray: every step after
  // it maps all three components through one table.
  bool knownGray = record.grayFlag && image->type == ITRUE;
  bool written = unchanged && image->type == IRGB && !image->rgb.compressed
                     ? writeUncompacted(image, STDOUT_FILENO)
                     : writePNM(image, ratio, STDOUT_FILENO, knownGray);
  endRun(written, image, progName);
}

}  // namespace

void zebconvertMain(int argc, char** argv) {
  try {
    convertRun(argc, argv);
  } catch (const RunFailure& failure) {
    std::exit(failure.status);
  }
}
