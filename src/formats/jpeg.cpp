// JFIF-style JPEG files. A file starts with the start-of-image marker 0xFF 0xD8;
// everything after it (markers, tables, frame and scan headers, entropy-coded
// data, the end-of-image marker 0xFF 0xD9) is read by libjpeg. This file is
// the glue: a data source reading the stream in blocks of 4096 bytes, an
// error manager that prints with the loader's prefix and unwinds to the
// loader with longjmp to the recovery point it carries, and the image that
// the decoded rows go into.
//
// Grayscale files become 8-bit indexed images over a gray ramp, all others
// true colour (libjpeg converts YCbCr and the like to RGB).

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <string>

#include "formats/loader.h"

namespace {

constexpr size_t InputBlock = 4096;

// A progressive file can carry any number of scans, each of which makes the
// library pass over the whole image: past this many the data is taken as
// damaged rather than decoded for ever.
constexpr int MaxScans = 500;

// The library's data source, and the stream it reads.
struct SourceManager {
  jpeg_source_mgr pub;
  ZFILE* zf;
  // Four bytes in front of the data, as the source has always kept them.
  JOCTET buffer[4 + InputBlock];
};

// The library's error manager, with the recovery point its errors unwind to
// and the name its messages carry.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf setjmp_buffer;
  const char* filename;
};

// Everything one file's decoding needs. The library's callbacks reach it
// through the decompressor's managers; the functions that set the recovery
// point reach it through a pointer, so nothing they hold needs destroying
// when the library unwinds.
struct JpegState {
  jpeg_decompress_struct cinfo;
  ErrorManager errors;
  SourceManager source;
  jpeg_progress_mgr progress;
  bool created;       // jpeg_create_decompress has run
  Image* image;       // the image the rows go into, or null
  unsigned rows_put;  // rows stored in it
};

ErrorManager* errorsOf(j_common_ptr info) { return reinterpret_cast<ErrorManager*>(info->err); }

SourceManager* sourceOf(j_decompress_ptr cinfo) {
  return reinterpret_cast<SourceManager*>(cinfo->src);
}

void trace_message(j_common_ptr info) {
  char text[JMSG_LENGTH_MAX];
  (*info->err->format_message)(info, text);
  message(MsgKind::Problem, "jpegLoad: %s - %s\n", errorsOf(info)->filename, text);
}

// Gives the bytes that the library has not consumed back to the stream, so
// that what follows the image data can be read from it.
void giveBackInput(j_decompress_ptr cinfo) {
  if (cinfo->src && cinfo->src->bytes_in_buffer > 0)
    zunread(sourceOf(cinfo)->zf, cinfo->src->next_input_byte, cinfo->src->bytes_in_buffer);
  if (cinfo->src) cinfo->src->bytes_in_buffer = 0;
}

[[noreturn]] void error_exit(j_common_ptr info) {
  (*info->err->output_message)(info);
  if (info->is_decompressor) giveBackInput(reinterpret_cast<j_decompress_ptr>(info));
  std::longjmp(errorsOf(info)->setjmp_buffer, 1);
}

// A message of the loader's own, printed as the library's are.
[[noreturn]] void fail(j_decompress_ptr cinfo, const char* text) {
  ErrorManager* errors = errorsOf(reinterpret_cast<j_common_ptr>(cinfo));
  message(MsgKind::Problem, "jpegLoad: %s - %s\n", errors->filename, text);
  giveBackInput(cinfo);
  std::longjmp(errors->setjmp_buffer, 1);
}

void progress_monitor(j_common_ptr info) {
  auto cinfo = reinterpret_cast<j_decompress_ptr>(info);
  if (cinfo->input_scan_number > MaxScans) {
    char text[80];
    std::snprintf(text, sizeof text, "Scan number %d exceeds maximum scans (%d)",
                  cinfo->input_scan_number, MaxScans);
    fail(cinfo, text);
  }
}

void init_source(j_decompress_ptr) {}

// Refills the library's input buffer; the end of the data is a warning
// (printed if it is the file's first) and ends decoding.
boolean read_jpeg_data(j_decompress_ptr cinfo) {
  SourceManager* source = sourceOf(cinfo);
  ErrorManager* errors = errorsOf(reinterpret_cast<j_common_ptr>(cinfo));
  size_t got = zread(source->zf, source->buffer + 4, InputBlock);
  if (got == 0) {
    if (errors->pub.num_warnings == 0 || errors->pub.trace_level >= 3)
      message(MsgKind::Problem, "jpegLoad: %s - Premature EOF in JPEG file\n", errors->filename);
    errors->pub.num_warnings++;
    std::longjmp(errors->setjmp_buffer, 1);
  }
  source->pub.next_input_byte = source->buffer + 4;
  source->pub.bytes_in_buffer = got;
  return TRUE;
}

void skip_input_data(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  auto skip = static_cast<size_t>(count);
  while (skip > src->bytes_in_buffer) {
    skip -= src->bytes_in_buffer;
    read_jpeg_data(cinfo);
  }
  src->next_input_byte += skip;
  src->bytes_in_buffer -= skip;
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

// Makes the image the rows go into.
void output_init(JpegState* s) {
  jpeg_decompress_struct* cinfo = &s->cinfo;
  s->image = nullptr;
  unsigned width = cinfo->image_width;
  unsigned height = cinfo->image_height;
  bool gray = cinfo->out_color_space == JCS_GRAYSCALE;
  if (!gray && cinfo->out_color_space != JCS_RGB)
    fail(cinfo, "Can't cope with JPEG image colorspace");
  if (gray) {
    s->image = newRGBImage(width, height, 8);
    Image* image = s->image;
    for (unsigned i = 0; i < 256; i++)
      image->rgb.red[i] = image->rgb.green[i] = image->rgb.blue[i] =
          static_cast<unsigned short>(i << 8);
    image->rgb.used = 256;
  } else {
    s->image = newTrueImage(width, height);
  }
  announce("jpegLoad");
  s->rows_put = 0;
}

// Decodes the rest of the file; the rows go straight into the image.
void put_pixel_rows(JpegState* s) {
  jpeg_decompress_struct* cinfo = &s->cinfo;
  Image* image = s->image;
  size_t rowBytes = static_cast<size_t>(image->width) * (image->type == ITRUE ? 3 : 1);
  constexpr unsigned Batch = 16;
  JSAMPROW rows[Batch];
  while (cinfo->output_scanline < cinfo->output_height) {
    unsigned want = std::min(Batch, cinfo->output_height - cinfo->output_scanline);
    for (unsigned i = 0; i < want; i++) rows[i] = image->data + (s->rows_put + i) * rowBytes;
    s->rows_put += jpeg_read_scanlines(cinfo, rows, want);
  }
}

void output_term(JpegState* s) { giveBackInput(&s->cinfo); }

// Makes the decompressor over the stream and reads the file's header;
// false when the library (or the end of the data) unwound to the recovery
// point, after its message.
bool readHeader(JpegState* s, ZFILE* zf, const char* name) {
  if (setjmp(s->errors.setjmp_buffer) != 0) return false;
  s->errors.filename = name;
  s->cinfo.err = jpeg_std_error(&s->errors.pub);
  s->errors.pub.error_exit = error_exit;
  s->errors.pub.output_message = trace_message;
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  s->progress.progress_monitor = progress_monitor;
  s->cinfo.progress = &s->progress;
  s->source.zf = zf;
  s->source.pub.init_source = init_source;
  s->source.pub.fill_input_buffer = read_jpeg_data;
  s->source.pub.skip_input_data = skip_input_data;
  s->source.pub.resync_to_restart = jpeg_resync_to_restart;
  s->source.pub.term_source = term_source;
  s->source.pub.next_input_byte = nullptr;
  s->source.pub.bytes_in_buffer = 0;
  s->cinfo.src = &s->source.pub;
  jpeg_read_header(&s->cinfo, TRUE);
  return true;
}

// Decodes the image after its header into a new image (s->image, with
// s->rows_put rows stored); false when the library unwound before the end.
bool readImage(JpegState* s) {
  if (setjmp(s->errors.setjmp_buffer) != 0) return false;
  s->cinfo.quantize_colors = FALSE;
  s->cinfo.do_block_smoothing = FALSE;
  s->cinfo.output_gamma = 1.0;
  output_init(s);
  jpeg_start_decompress(&s->cinfo);
  put_pixel_rows(s);
  jpeg_finish_decompress(&s->cinfo);
  output_term(s);
  return true;
}

class JpegFormat {
 public:
  static constexpr FormatNames Names{"jpegIdent", "jpegLoad"};
  // The rows decoded before damaged data are an image, and the options
  // behind it are looked for from where the library stopped reading.
  static constexpr bool TrailingOptionsAfterDamage = true;

  JpegFormat() = default;
  JpegFormat(const JpegFormat&) = delete;
  JpegFormat& operator=(const JpegFormat&) = delete;
  ~JpegFormat() {
    if (state_.created) jpeg_destroy_decompress(&state_.cinfo);
    if (state_.image) freeImage(state_.image);
  }

  // The start-of-image marker, then the header as the library reads it
  // (from the first byte again); its messages about a damaged header carry
  // the loader's prefix, also while identifying.
  bool probe(ZFILE* zf, const char* name, Header& header) {
    if (zgetc(zf) != 0xFF || zgetc(zf) != 0xD8 || !zrewind(zf)) return false;
    if (!readHeader(&state_, zf, name)) {
      header.damaged = true;  // the library has said what is wrong
      return false;
    }
    jpeg_decompress_struct& cinfo = state_.cinfo;
    cinfo.out_color_space = cinfo.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE : JCS_RGB;
    header.description =
        describe("%s is a %dx%d JPEG image, color space ", name,
                 static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)) +
        colorSpaceName(cinfo.jpeg_color_space) +
        describe(", %d comp%s,", cinfo.num_components, cinfo.num_components ? "s." : ".") +
        (cinfo.arith_code ? " Arithmetic coding\n" : " Huffman coding\n");
    header.width = cinfo.image_width;
    header.height = cinfo.image_height;
    header.bitsPerPixel = cinfo.out_color_space == JCS_GRAYSCALE ? 8 : 24;
    return true;
  }

  Image* decode(LoadContext&, const Header&, Decoded& decoded) {
    bool complete = readImage(&state_);
    Image* image = state_.image;
    state_.image = nullptr;
    if (!complete) {
      if (!image || state_.rows_put == 0) {
        if (image) freeImage(image);
        return nullptr;
      }
      decoded = Decoded::Partial;
    }
    image->gamma = 1.0f;
    return image;
  }

 private:
  JpegState state_{};
};

}  // namespace

int jpegIdent(const char* fullName, const char* name) {
  return identifyAs<JpegFormat>(fullName, name);
}

Image* jpegLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<JpegFormat>(fullName, options, verbose);
}
