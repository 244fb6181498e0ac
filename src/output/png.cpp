// PNG files: the 8-byte signature, then chunks (a 4-byte big-endian length,
// the type, the data, a CRC-32 of type and data): IHDR (width, height, bit
// depth, colour type: 0 gray, 2 RGB, 3 palette; compression, filter and
// interlace methods 0), PLTE for a palette (3 bytes an entry), IDAT with the
// zlib stream of the filtered scanlines (a filter byte before each), IEND.
// Samples below 8 bits are packed, the leftmost pixel in the top bits; in a
// 1-bit gray image a set bit is white.
//
// libpng builds the chunks, filters and deflates; this file gives it the
// header and the rows, and its output to the file descriptor.
#include "output/png.h"

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "output/fdwrite.h"

// What the library's callbacks share with the sink: plain data, since the
// library leaves its calls by longjmp after an error.
struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  FdOutput out;
  char error[200] = {};  // the library's words for what stopped it
};

namespace {

// The largest width or height the format allows.
constexpr png_uint_32 MaxDimension = 0x7FFFFFFF;

// zlib's output is cut into IDAT chunks of this size: fewer chunk headers
// than the library's 8 KiB.
constexpr size_t IdatBytes = size_t{1} << 17;

PngWriter* writerOf(png_structp png) { return static_cast<PngWriter*>(png_get_error_ptr(png)); }

[[noreturn]] void onError(png_structp png, png_const_charp text) {
  PngWriter* w = writerOf(png);
  std::snprintf(w->error, sizeof w->error, "%s", text ? text : "");
  png_longjmp(png, 1);
}

void onWarning(png_structp, png_const_charp) {}

void writeData(png_structp png, png_bytep data, size_t length) {
  if (!putBytes(writerOf(png)->out, data, length)) png_error(png, "write failed");
}

void flushData(png_structp) {}

struct Header {
  png_uint_32 width, height;
  int colorType, depth;
  const png_color* palette;
  int colors;
  int level;
};

// The library's calls that may fail, each in a frame of its own that holds
// no object with a destructor; false when the library stopped.
bool startFile(png_structp png, png_infop info, const Header& h) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, MaxDimension, MaxDimension);
  png_set_IHDR(png, info, h.width, h.height, h.depth, h.colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (h.palette) png_set_PLTE(png, info, h.palette, h.colors);
  png_set_compression_level(png, h.level);
  // zlib's largest state for matching (as ImageMagick asks for too): a
  // little smaller at the same speed. The way of matching is the
  // library's: Z_FILTERED for filtered rows, the plain one for the others,
  // which made the smallest files of the ways measured (bench/README.md).
  png_set_compression_mem_level(png, 9);
  png_set_compression_buffer_size(png, IdatBytes);
  // Palettes and bitmaps are not filtered (their neighbours' differences
  // mean nothing), gray and colour rows take the filter each row does best
  // with.
  bool filtered = h.colorType != PNG_COLOR_TYPE_PALETTE && h.depth == 8;
  png_set_filter(png, PNG_FILTER_TYPE_BASE, filtered ? PNG_ALL_FILTERS : PNG_FILTER_NONE);
  png_write_info(png, info);
  // Palette indexes come a byte each; bitmap rows are packed already.
  if (h.palette && h.depth < 8) png_set_packing(png);
  return true;
}

bool writeRows(png_structp png, const unsigned char* rows, size_t count, size_t rowBytes) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (size_t i = 0; i < count; i++) png_write_row(png, rows + i * rowBytes);
  return true;
}

bool endFile(png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_write_end(png, info);
  return true;
}

}  // namespace

PngSink::PngSink(int fd, int level) : writer_(std::make_unique<PngWriter>()), level_(level) {
  writer_->out.fd = fd;
}

PngSink::~PngSink() {
  if (writer_->png) png_destroy_write_struct(&writer_->png, &writer_->info);
}

void PngSink::failFromLibrary() {
  if (writer_->out.error)
    fail(std::strerror(writer_->out.error));
  else
    fail(std::string("libpng: ") + writer_->error);
}

void PngSink::start(unsigned width, unsigned height, size_t rowBytes, int colorType, int depth,
                    std::span<const MapColor> colors) {
  startRows(width, height, rowBytes, "written as PNG");
  if (failed()) return;
  if (width > MaxDimension || height > MaxDimension) {
    fail("PNG pictures are at most 2147483647 pixels wide and high");
    return;
  }
  PngWriter& w = *writer_;
  w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &w, onError, onWarning);
  if (w.png) w.info = png_create_info_struct(w.png);
  if (!w.info) {
    fail("libpng: out of memory");
    return;
  }
  png_set_write_fn(w.png, &w, writeData, flushData);
  png_color palette[MaxMapColors];
  for (size_t i = 0; i < colors.size(); i++)
    palette[i] = {colors[i].red, colors[i].green, colors[i].blue};
  Header header{width,
                height,
                colorType,
                depth,
                colors.empty() ? nullptr : palette,
                static_cast<int>(colors.size()),
                level_};
  if (!startFile(w.png, w.info, header)) failFromLibrary();
}

void PngSink::begin(unsigned width, unsigned height, RowLayout layout) {
  switch (layout) {
    case RowLayout::Bitmap:
      start(width, height, bitmapRowBytes(width), PNG_COLOR_TYPE_GRAY, 1, {});
      // A set bit is black in the rows, white in the file.
      if (!failed()) png_set_invert_mono(writer_->png);
      break;
    case RowLayout::Gray: start(width, height, width, PNG_COLOR_TYPE_GRAY, 8, {}); break;
    case RowLayout::Rgb: start(width, height, checkedMul(width, 3), PNG_COLOR_TYPE_RGB, 8, {});
  }
}

void PngSink::beginMapped(unsigned width, unsigned height, std::span<const MapColor> colors) {
  if (colors.size() > MaxMapColors) colors = colors.first(MaxMapColors);
  size_t n = colors.size();
  int depth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
  start(width, height, width, PNG_COLOR_TYPE_PALETTE, depth, colors);
}

bool PngSink::takeRows(const unsigned char* rows, size_t count) {
  if (writeRows(writer_->png, rows, count, rowBytes())) return true;
  failFromLibrary();
  return false;
}

bool PngSink::end() {
  if (endFile(writer_->png, writer_->info) && flushBytes(writer_->out)) return true;
  failFromLibrary();
  return false;
}
