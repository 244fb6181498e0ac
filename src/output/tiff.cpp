// TIFF files: an 8-byte header ("II" and 42, little-endian, and the offset
// of the first directory), the strips of compressed rows, and the
// directory: a count of 12-byte entries (tag, type, count, value or its
// offset) for the size, bits and samples a pixel, photometric
// interpretation, compression, predictor, strip offsets and byte counts,
// rows a strip and the colour map of a palette (16 bits a component, all
// reds, then greens, then blues). libtiff lays it out and compresses; this
// file gives it the fields and the rows, and its output to the file
// descriptor.
#include "output/tiff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/fdwrite.h"

// Where the library's output goes: straight to the file descriptor where
// it can seek, else into memory until the file is whole.
struct TiffWriter {
  TIFF* tif = nullptr;
  int fd = -1;
  bool inMemory = false;
  off_t base = 0;  // where the file begins in fd
  std::vector<unsigned char> memory;
  size_t position = 0;  // in memory
  int error = 0;        // errno of a write that failed
  char text[256] = {};  // the library's words for what stopped it
};

namespace {

// Bytes of rows in a strip: large strips compress better (LZW starts its
// table afresh in each), and still stream.
constexpr size_t StripBytes = size_t{1} << 18;

TiffWriter* writerOf(thandle_t handle) { return static_cast<TiffWriter*>(handle); }

int onError(TIFF*, void* user, const char* module, const char* format, va_list args) {
  TiffWriter* w = static_cast<TiffWriter*>(user);
  if (w->text[0]) return 1;  // the first error says what went wrong
  char text[200];
  std::vsnprintf(text, sizeof text, format, args);
  std::snprintf(w->text, sizeof w->text, "%s%s%s", module ? module : "", module ? ": " : "", text);
  return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

tmsize_t writeProc(thandle_t handle, void* data, tmsize_t size) {
  TiffWriter* w = writerOf(handle);
  auto n = static_cast<size_t>(size);
  if (w->inMemory) {
    if (w->memory.size() < w->position + n) w->memory.resize(w->position + n);
    std::memcpy(w->memory.data() + w->position, data, n);
    w->position += n;
    return size;
  }
  iovec piece{data, n};
  if (writeFully(w->fd, &piece, 1)) return size;
  w->error = errno ? errno : EIO;
  return -1;
}

tmsize_t readProc(thandle_t handle, void* data, tmsize_t size) {
  TiffWriter* w = writerOf(handle);
  auto n = static_cast<size_t>(size);
  if (w->inMemory) {
    size_t got = w->position < w->memory.size() ? std::min(n, w->memory.size() - w->position) : 0;
    std::memcpy(data, w->memory.data() + w->position, got);
    w->position += got;
    return static_cast<tmsize_t>(got);
  }
  ssize_t got;
  do got = read(w->fd, data, n);
  while (got < 0 && errno == EINTR);
  return got;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  TiffWriter* w = writerOf(handle);
  if (w->inMemory) {
    size_t from = whence == SEEK_CUR ? w->position : whence == SEEK_END ? w->memory.size() : 0;
    w->position = from + static_cast<size_t>(offset);
    return w->position;
  }
  off_t at = whence == SEEK_SET ? lseek(w->fd, w->base + static_cast<off_t>(offset), SEEK_SET)
                                : lseek(w->fd, static_cast<off_t>(offset), whence);
  return at < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(at - w->base);
}

int closeProc(thandle_t) { return 0; }

toff_t sizeProc(thandle_t handle) {
  TiffWriter* w = writerOf(handle);
  if (w->inMemory) return w->memory.size();
  struct stat st;
  if (fstat(w->fd, &st) != 0) return 0;
  return static_cast<toff_t>(st.st_size - w->base);
}

int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// Whether the file descriptor is a plain file that the library may write at
// any place: not a pipe, a terminal or a file open for appending.
bool seekable(int fd, off_t& base) {
  struct stat st;
  int flags = fcntl(fd, F_GETFL);
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || (flags & O_APPEND)) return false;
  base = lseek(fd, 0, SEEK_CUR);
  return base >= 0;
}

}  // namespace

TiffSink::TiffSink(int fd, TiffCompression compression, int level)
    : writer_(std::make_unique<TiffWriter>()), compression_(compression), level_(level) {
  writer_->fd = fd;
}

TiffSink::~TiffSink() {
  if (writer_->tif) TIFFClose(writer_->tif);
}

void TiffSink::failFromLibrary() {
  if (writer_->error)
    fail(std::strerror(writer_->error));
  else
    fail(std::string("libtiff: ") + (writer_->text[0] ? writer_->text : "the library failed"));
}

void TiffSink::start(unsigned width, unsigned height, size_t rowBytes, unsigned bits,
                     unsigned samples, unsigned photometric, std::span<const MapColor> colors) {
  startRows(width, height, rowBytes, "written as TIFF");
  if (failed()) return;
  TiffWriter& w = *writer_;
  w.inMemory = !seekable(w.fd, w.base);
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  if (!options) {
    fail("libtiff: out of memory");
    return;
  }
  TIFFOpenOptionsSetErrorHandlerExtR(options, onError, &w);
  TIFFOpenOptionsSetWarningHandlerExtR(options, onWarning, &w);
  w.tif = TIFFClientOpenExt("output", "w", &w, readProc, writeProc, seekProc, closeProc, sizeProc,
                            mapProc, unmapProc, options);
  TIFFOpenOptionsFree(options);
  if (!w.tif) {
    failFromLibrary();
    return;
  }
  TIFF* tif = w.tif;
  uint16_t method = compression_ == TiffCompression::Lzw       ? COMPRESSION_LZW
                    : compression_ == TiffCompression::Deflate ? COMPRESSION_ADOBE_DEFLATE
                                                               : COMPRESSION_NONE;
  bool set = TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width) &&
             TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height) &&
             TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits) &&
             TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples) &&
             TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric) &&
             TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) &&
             TIFFSetField(tif, TIFFTAG_COMPRESSION, method);
  if (set && method == COMPRESSION_ADOBE_DEFLATE)
    set = TIFFSetField(tif, TIFFTAG_ZIPQUALITY, std::clamp(level_, 1, 9));
  // Differences of neighbours pack smaller for gray and colour, not for
  // palette indexes or bits.
  bool differenced = method != COMPRESSION_NONE && bits == 8 && photometric != PHOTOMETRIC_PALETTE;
  if (set && differenced) set = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  uint32_t rowsPerStrip = static_cast<uint32_t>(
      std::clamp<size_t>(StripBytes / std::max<size_t>(rowBytes, 1), 1, height));
  if (set) set = TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  if (set && photometric == PHOTOMETRIC_PALETTE) {
    std::vector<uint16_t> map(3 * 256);
    for (size_t i = 0; i < colors.size() && i < 256; i++) {
      map[i] = static_cast<uint16_t>(colors[i].red * 257);
      map[256 + i] = static_cast<uint16_t>(colors[i].green * 257);
      map[512 + i] = static_cast<uint16_t>(colors[i].blue * 257);
    }
    set = TIFFSetField(tif, TIFFTAG_COLORMAP, map.data(), map.data() + 256, map.data() + 512);
  }
  if (!set) {
    failFromLibrary();
    return;
  }
  scanline_.resize(rowBytes);
  row_ = 0;
}

void TiffSink::begin(unsigned width, unsigned height, RowLayout layout) {
  switch (layout) {
    case RowLayout::Bitmap:  // a set bit is black
      start(width, height, bitmapRowBytes(width), 1, 1, PHOTOMETRIC_MINISWHITE, {});
      break;
    case RowLayout::Gray: start(width, height, width, 8, 1, PHOTOMETRIC_MINISBLACK, {}); break;
    case RowLayout::Rgb: start(width, height, checkedMul(width, 3), 8, 3, PHOTOMETRIC_RGB, {});
  }
}

void TiffSink::beginMapped(unsigned width, unsigned height, std::span<const MapColor> colors) {
  start(width, height, width, 8, 1, PHOTOMETRIC_PALETTE, colors);
}

bool TiffSink::takeRows(const unsigned char* rows, size_t count) {
  for (size_t i = 0; i < count; i++, row_++) {
    std::memcpy(scanline_.data(), rows + i * rowBytes(), rowBytes());
    if (TIFFWriteScanline(writer_->tif, scanline_.data(), row_, 0) < 0) {
      failFromLibrary();
      return false;
    }
  }
  return true;
}

bool TiffSink::end() {
  TiffWriter& w = *writer_;
  bool ok = TIFFFlush(w.tif) == 1;
  TIFFClose(w.tif);
  w.tif = nullptr;
  if (ok && w.inMemory) {
    iovec piece{w.memory.data(), w.memory.size()};
    if (!writeFully(w.fd, &piece, 1)) w.error = errno ? errno : EIO;
    ok = w.error == 0;
  }
  if (!ok) failFromLibrary();
  return ok;
}
