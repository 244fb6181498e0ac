// JFIF-style JPEG files. A file starts with the start-of-image marker 0xFF 0xD8;
// everything after it (markers, tables, frame and scan headers, entropy-coded
// data, the end-of-image marker 0xFF 0xD9) is read by libjpeg. This file is
// the glue: a data source reading the stream in blocks of 4096 bytes, an
// error manager that prints with the loader's prefix and unwinds to the
// loader with longjmp, and the image that the decoded rows go into.
//
// Grayscale files become 8-bit indexed images over a gray ramp, all others
// true colour (libjpeg converts YCbCr and the like to RGB).
#include "formats/jpeg.h"

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>

#include "driver/options.h"
#include "image/image.h"
#include "input/zio.h"

namespace {

constexpr size_t InputBlock = 4096;

// A progressive file can carry any number of scans, each of which makes the
// library pass over the whole image: past this many the data is taken as
// damaged rather than decoded for ever.
constexpr int MaxScans = 500;

// Unwinding codes: an error, and the end of identification.
enum { JPEG_UNWIND_ERROR = 1, JPEG_UNWIND_IDENTIFIED = 10 };

struct SourceManager {
  jpeg_source_mgr pub;
  // Four bytes in front of the data, as the source has always kept them.
  JOCTET buffer[4 + InputBlock];
};

// Loader state. There is one decoder, and one file is read at a time; the
// function that sets the recovery point reaches all of it from here.
ZFILE* input_file = nullptr;
const char* filename = "";
int verbose = 0;
int identify = 0;
Image* image = nullptr;
unsigned rows_put = 0;
std::jmp_buf setjmp_buffer;
jpeg_error_mgr emethods;
jpeg_progress_mgr progress;
jpeg_decompress_struct cinfo;
SourceManager source;

void trace_message(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  std::fprintf(stderr, "jpegLoad: %s - %s\n", filename, text);
}

// Gives the bytes that the library has not consumed back to the stream, so
// that what follows the image data can be read from it.
void giveBackInput() {
  if (cinfo.src && cinfo.src->bytes_in_buffer > 0)
    zunread(input_file, cinfo.src->next_input_byte, cinfo.src->bytes_in_buffer);
  if (cinfo.src) cinfo.src->bytes_in_buffer = 0;
}

[[noreturn]] void error_exit(j_common_ptr info) {
  (*info->err->output_message)(info);
  giveBackInput();
  std::longjmp(setjmp_buffer, JPEG_UNWIND_ERROR);
}

// A message of the loader's own, printed as the library's are.
[[noreturn]] void fail(const char* text) {
  std::fprintf(stderr, "jpegLoad: %s - %s\n", filename, text);
  giveBackInput();
  std::longjmp(setjmp_buffer, JPEG_UNWIND_ERROR);
}

void progress_monitor(j_common_ptr) {
  if (cinfo.input_scan_number > MaxScans) {
    char text[80];
    std::snprintf(text, sizeof text, "Scan number %d exceeds maximum scans (%d)",
                  cinfo.input_scan_number, MaxScans);
    fail(text);
  }
}

void init_source(j_decompress_ptr) {}

// Refills the library's input buffer; the end of the data is a warning
// (printed if it is the file's first) and ends decoding.
boolean read_jpeg_data(j_decompress_ptr) {
  size_t got = zread(input_file, source.buffer + 4, InputBlock);
  if (got == 0) {
    if (emethods.num_warnings == 0 || emethods.trace_level >= 3)
      std::fprintf(stderr, "jpegLoad: %s - Premature EOF in JPEG file\n", filename);
    emethods.num_warnings++;
    std::longjmp(setjmp_buffer, JPEG_UNWIND_ERROR);
  }
  source.pub.next_input_byte = source.buffer + 4;
  source.pub.bytes_in_buffer = got;
  return TRUE;
}

void skip_input_data(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto skip = static_cast<size_t>(count);
  while (skip > source.pub.bytes_in_buffer) {
    skip -= source.pub.bytes_in_buffer;
    read_jpeg_data(info);
  }
  source.pub.next_input_byte += skip;
  source.pub.bytes_in_buffer -= skip;
}

void term_source(j_decompress_ptr) {}

const char* colorSpaceName(J_COLOR_SPACE space) {
  switch (space) {
    case JCS_UNKNOWN: return "Unknown";
    case JCS_GRAYSCALE: return "Grayscale";
    case JCS_RGB: return "RGB";
    case JCS_YCbCr: return "YCbCr";
    case JCS_CMYK: return "CMYK";
    default: return "";
  }
}

// Runs once the header is known, before any output.
void d_ui_method_selection() {
  cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
  if (verbose) {
    std::printf("%s is a %dx%d JPEG image, color space ", filename,
                static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height));
    std::printf("%s", colorSpaceName(cinfo.jpeg_color_space));
    std::printf(", %d comp%s,", cinfo.num_components, cinfo.num_components ? "s." : ".");
    std::fputs(cinfo.arith_code ? " Arithmetic coding\n" : " Huffman coding\n", stdout);
  }
  if (identify) std::longjmp(setjmp_buffer, JPEG_UNWIND_IDENTIFIED);
  // Refused before the stream's cache goes, so that the other formats can
  // still read the file.
  if (!imageSizeOk(cinfo.image_width, cinfo.image_height,
                   cinfo.out_color_space == JCS_GRAYSCALE ? 8 : 24)) {
    char text[80];
    std::snprintf(text, sizeof text, "Image too large (%ux%u)", cinfo.image_width,
                  cinfo.image_height);
    fail(text);
  }
  znocache(input_file);
}

// Makes the image the rows go into.
void output_init() {
  image = nullptr;
  unsigned width = cinfo.image_width;
  unsigned height = cinfo.image_height;
  bool gray = cinfo.out_color_space == JCS_GRAYSCALE;
  if (!gray && cinfo.out_color_space != JCS_RGB) fail("Can't cope with JPEG image colorspace");
  if (gray) {
    image = newRGBImage(width, height, 8);
    for (unsigned i = 0; i < 256; i++)
      image->rgb.red[i] = image->rgb.green[i] = image->rgb.blue[i] =
          static_cast<unsigned short>(i << 8);
    image->rgb.used = 256;
  } else {
    image = newTrueImage(width, height);
  }
  announce(identify ? "jpegIdent" : "jpegLoad");
  image->title = dupString(filename);
  rows_put = 0;
}

// Decodes the rest of the file; the rows go straight into the image.
void put_pixel_rows() {
  size_t rowBytes = static_cast<size_t>(image->width) * (image->type == ITRUE ? 3 : 1);
  constexpr unsigned Batch = 16;
  JSAMPROW rows[Batch];
  while (cinfo.output_scanline < cinfo.output_height) {
    unsigned want = std::min(Batch, cinfo.output_height - cinfo.output_scanline);
    for (unsigned i = 0; i < want; i++) rows[i] = image->data + (rows_put + i) * rowBytes;
    rows_put += jpeg_read_scanlines(&cinfo, rows, want);
  }
}

void output_term() { giveBackInput(); }

// Runs the decoder over input_file and returns 0 when it decoded the whole
// file, else the code it unwound with. Holds nothing that needs destroying:
// the decoder lives in the module's state, and is released here either way.
int jpegDecode() {
  cinfo.err = nullptr;
  int code = setjmp(setjmp_buffer);
  if (code != 0) {
    if (cinfo.err) jpeg_destroy_decompress(&cinfo);
    cinfo.err = nullptr;
    return code;
  }
  cinfo.err = jpeg_std_error(&emethods);
  emethods.error_exit = error_exit;
  emethods.output_message = trace_message;
  jpeg_create_decompress(&cinfo);
  progress.progress_monitor = progress_monitor;
  cinfo.progress = &progress;
  source.pub.init_source = init_source;
  source.pub.fill_input_buffer = read_jpeg_data;
  source.pub.skip_input_data = skip_input_data;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = term_source;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
  cinfo.src = &source.pub;

  jpeg_read_header(&cinfo, TRUE);
  d_ui_method_selection();
  cinfo.quantize_colors = FALSE;
  cinfo.do_block_smoothing = FALSE;
  cinfo.output_gamma = 1.0;
  output_init();
  jpeg_start_decompress(&cinfo);
  put_pixel_rows();
  jpeg_finish_decompress(&cinfo);
  output_term();
  jpeg_destroy_decompress(&cinfo);
  cinfo.err = nullptr;
  return 0;
}

// Opens the file and checks for the start-of-image marker; the stream is
// then rewound so that the library reads the file from its first byte.
ZFILE* openJpeg(const char* fullName) {
  ZFILE* zf = zopen(fullName);
  if (!zf) return nullptr;
  if (zgetc(zf) != 0xFF || zgetc(zf) != 0xD8 || !zrewind(zf)) {
    zclose(zf);
    return nullptr;
  }
  return zf;
}

}  // namespace

int jpegIdent(const char* fullName, const char* name) {
  announce("jpegIdent");
  ZFILE* zf = openJpeg(fullName);
  if (!zf) return 0;
  input_file = zf;
  filename = name;
  verbose = 1;
  identify = 1;
  image = nullptr;
  rows_put = 0;
  int code = jpegDecode();
  if (image) freeImage(image);
  image = nullptr;
  input_file = nullptr;
  zclose(zf);
  return code == JPEG_UNWIND_IDENTIFIED;
}

Image* jpegLoad(const char* fullName, ImageOptions* options, int verbose_flag) {
  announce("jpegLoad");
  ZFILE* zf = openJpeg(fullName);
  if (!zf) return nullptr;
  input_file = zf;
  filename = options->name;
  verbose = verbose_flag;
  identify = 0;
  image = nullptr;
  rows_put = 0;
  int code = jpegDecode();
  Image* result = image;
  image = nullptr;
  input_file = nullptr;
  if (code == 0 || (result && rows_put > 0)) {
    read_trail_opt(options, zf, result, verbose_flag);
    zclose(zf);
    result->gamma = 1.0f;
    return result;
  }
  zclose(zf);
  if (result) freeImage(result);
  return nullptr;
}
