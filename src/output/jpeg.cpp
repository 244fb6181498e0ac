// JFIF files: SOI, the APP0 JFIF marker, quantisation and Huffman tables,
// the frame header (size, components and their sampling), one sequential
// scan of 8x8 blocks, EOI. libjpeg makes all of it; this file gives it the
// rows and its output to the file descriptor.
#include "output/jpeg.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "output/fdwrite.h"

namespace {

// The library's error manager, with the recovery point its errors unwind
// to.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf setjmp_buffer;
  char text[JMSG_LENGTH_MAX];
};

}  // namespace

// Everything the library's callbacks reach: plain data, since they leave
// the library by longjmp.
struct JpegWriter {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  jpeg_destination_mgr destination;
  FdOutput out;  // its bytes are the library's output buffer
  bool created = false;
};

namespace {

// Rows handed to the library at a time.
constexpr size_t RowsACall = 32;

JpegWriter* writerOf(j_common_ptr info) { return static_cast<JpegWriter*>(info->client_data); }

[[noreturn]] void error_exit(j_common_ptr info) {
  JpegWriter* w = writerOf(info);
  (*info->err->format_message)(info, w->errors.text);
  std::longjmp(w->errors.setjmp_buffer, 1);
}

void output_message(j_common_ptr) {}

void init_destination(j_compress_ptr cinfo) {
  JpegWriter* w = writerOf(reinterpret_cast<j_common_ptr>(cinfo));
  w->destination.next_output_byte = w->out.bytes;
  w->destination.free_in_buffer = sizeof w->out.bytes;
}

boolean empty_output_buffer(j_compress_ptr cinfo) {
  JpegWriter* w = writerOf(reinterpret_cast<j_common_ptr>(cinfo));
  w->out.used = sizeof w->out.bytes;
  if (!flushBytes(w->out)) std::longjmp(w->errors.setjmp_buffer, 1);
  init_destination(cinfo);
  return TRUE;
}

void term_destination(j_compress_ptr cinfo) {
  JpegWriter* w = writerOf(reinterpret_cast<j_common_ptr>(cinfo));
  w->out.used = sizeof w->out.bytes - w->destination.free_in_buffer;
  if (!flushBytes(w->out)) std::longjmp(w->errors.setjmp_buffer, 1);
}

// The library's calls that may fail, each in a frame of its own that holds
// no object with a destructor; false when the library stopped.
bool startFile(JpegWriter* w, unsigned width, unsigned height, bool gray, int quality) {
  jpeg_compress_struct* cinfo = &w->cinfo;
  cinfo->err = jpeg_std_error(&w->errors.pub);
  w->errors.pub.error_exit = error_exit;
  w->errors.pub.output_message = output_message;
  cinfo->client_data = w;
  if (setjmp(w->errors.setjmp_buffer)) return false;
  jpeg_create_compress(cinfo);
  cinfo->client_data = w;
  w->created = true;
  w->destination.init_destination = init_destination;
  w->destination.empty_output_buffer = empty_output_buffer;
  w->destination.term_destination = term_destination;
  cinfo->dest = &w->destination;
  cinfo->image_width = width;
  cinfo->image_height = height;
  cinfo->input_components = gray ? 1 : 3;
  cinfo->in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool writeLines(JpegWriter* w, JSAMPARRAY lines, size_t count) {
  if (setjmp(w->errors.setjmp_buffer)) return false;
  jpeg_write_scanlines(&w->cinfo, lines, static_cast<JDIMENSION>(count));
  return true;
}

bool endFile(JpegWriter* w) {
  if (setjmp(w->errors.setjmp_buffer)) return false;
  jpeg_finish_compress(&w->cinfo);
  return true;
}

}  // namespace

JpegSink::JpegSink(int fd, int quality)
    : writer_(std::make_unique<JpegWriter>()), quality_(quality) {
  std::memset(&writer_->cinfo, 0, sizeof writer_->cinfo);
  writer_->out.fd = fd;
}

JpegSink::~JpegSink() {
  if (writer_->created) jpeg_destroy_compress(&writer_->cinfo);
}

void JpegSink::failFromLibrary() {
  if (writer_->out.error)
    fail(std::strerror(writer_->out.error));
  else
    fail(std::string("libjpeg: ") + writer_->errors.text);
}

void JpegSink::begin(unsigned width, unsigned height, RowLayout layout) {
  bitmap_ = layout == RowLayout::Bitmap;
  size_t rowBytes = bitmap_                     ? bitmapRowBytes(width)
                    : layout == RowLayout::Gray ? width
                                                : checkedMul(width, 3);
  startRows(width, height, rowBytes, "written as JPEG");
  if (failed()) return;
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    fail("JPEG pictures are at most 65500 pixels wide and high");
    return;
  }
  if (bitmap_) levels_.resize(width);
  if (!startFile(writer_.get(), width, height, layout != RowLayout::Rgb, quality_))
    failFromLibrary();
}

bool JpegSink::takeRows(const unsigned char* rows, size_t count) {
  JSAMPROW lines[RowsACall];
  for (size_t done = 0; done < count;) {
    size_t n = bitmap_ ? 1 : std::min(count - done, RowsACall);
    const unsigned char* row = rows + done * rowBytes();
    if (bitmap_) {
      // A set bit is black.
      for (unsigned x = 0; x < width(); x++)
        levels_[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
      lines[0] = levels_.data();
    } else {
      // The library reads the rows and leaves them as they are.
      for (size_t i = 0; i < n; i++) lines[i] = const_cast<JSAMPROW>(row + i * rowBytes());
    }
    if (!writeLines(writer_.get(), lines, n)) {
      failFromLibrary();
      return false;
    }
    done += n;
  }
  return true;
}

bool JpegSink::end() {
  if (endFile(writer_.get())) return true;
  failFromLibrary();
  return false;
}
