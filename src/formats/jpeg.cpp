// JFIF-style JPEG files. A file starts with the start-of-image marker 0xFF 0xD8;
// everything after it (markers, tables, frame and scan headers, entropy-coded
// data, the end-of-image marker 0xFF 0xD9) is read by libjpeg. This file is
// the glue: a data source reading the stream in blocks of 4096 bytes, an
// error manager that prints with the loader's prefix and unwinds to the
// loader with longjmp to the recovery point it carries, and the image that
// the decoded rows go into.
//
// The stream calls made from the library's callbacks may end the run (a
// RunFailure, when memory runs out): the failure is never thrown through the
// library's frames but kept in the error manager, the library is left by
// its recovery point like any error, and the loader throws it again.
//
// Grayscale files become 8-bit indexed images over a gray ramp, all others
// true colour (libjpeg converts YCbCr to RGB; CMYK and YCCK come out as
// CMYK, which is made RGB here). The orientation of an EXIF block (APP1)
// goes with the image, and so does the ICC profile that APP2 segments
// carry: each "ICC_PROFILE\0", its number (from 1) and the count of
// segments, then its part of the profile. A CMYK file's profile makes its
// rows RGB as they come; without one the inks are taken as plain inks.

// clang-format off
#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "formats/exif.h"
#include "formats/loader.h"
#include "image/colormap.h"
#include "process/colorprofile.h"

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
  bool failed;  // a callback caught a RunFailure, kept here
  RunFailure failure;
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
  bool created;          // jpeg_create_decompress has run
  Image* image;          // the image the rows go into, or null
  unsigned rows_put;     // rows stored in it
  unsigned orientation;  // of the EXIF block, 0 without one
  unsigned scaleDenom;   // the picture is decoded at 1 / scaleDenom of its size (0: 1)
  // CMYK rows on their way to RGB; here, not in the function that fills
  // them, because the library may unwind out of that with longjmp.
  std::vector<unsigned char> cmykRow;
  unsigned cmykPending;         // rows of it not yet made RGB
  const CmykRows* cmykProfile;  // the file's CMYK profile, or null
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

// Runs a stream call for a callback; false when it failed the run, the
// failure kept in the error manager (the caller then leaves the library).
template <class Call>
bool guarded(ErrorManager* errors, Call call) {
  try {
    call();
    return true;
  } catch (const RunFailure& failure) {
    errors->failed = true;
    errors->failure = failure;
    return false;
  }
}

// Gives the bytes that the library has not consumed back to the stream, so
// that what follows the image data can be read from it.
void giveBackInput(j_decompress_ptr cinfo) {
  jpeg_source_mgr* src = cinfo->src;
  if (!src) return;
  if (src->bytes_in_buffer > 0)
    guarded(errorsOf(reinterpret_cast<j_common_ptr>(cinfo)),
            [&] { zunread(sourceOf(cinfo)->zf, src->next_input_byte, src->bytes_in_buffer); });
  src->bytes_in_buffer = 0;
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
  size_t got = 0;
  if (!guarded(errors, [&] { got = zread(source->zf, source->buffer + 4, InputBlock); }))
    std::longjmp(errors->setjmp_buffer, 1);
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
    case JCS_YCCK: return "YCCK";
    default: return "";
  }
}

// Makes the image the rows go into.
void output_init(JpegState* s) {
  jpeg_decompress_struct* cinfo = &s->cinfo;
  s->image = nullptr;
  unsigned width = cinfo->output_width;
  unsigned height = cinfo->output_height;
  bool gray = cinfo->out_color_space == JCS_GRAYSCALE;
  if (!gray && cinfo->out_color_space != JCS_RGB && cinfo->out_color_space != JCS_CMYK)
    fail(cinfo, "Can't cope with JPEG image colorspace");
  if (gray) {
    s->image = newRGBImage(width, height, 8);
    setShiftedGrayRamp(s->image->rgb, 8);
  } else {
    s->image = newTrueImage(width, height);
  }
  announce("jpegLoad");
  s->rows_put = 0;
}

// CMYK as the library gives it, made RGB in place of the row: each ink
// takes away its share of the light the black leaves. Files with an Adobe
// marker (nearly all CMYK files) store the inks inverted, 255 for none.
void cmykToRgb(const unsigned char* cmyk, unsigned char* rgb, unsigned width, bool inverted) {
  for (unsigned x = 0; x < width; x++, cmyk += 4, rgb += 3) {
    unsigned c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    rgb[0] = static_cast<unsigned char>((c * k + 127) / 255);
    rgb[1] = static_cast<unsigned char>((m * k + 127) / 255);
    rgb[2] = static_cast<unsigned char>((y * k + 127) / 255);
  }
}

// CMYK rows, a batch at a time through a buffer, into the image as RGB;
// the rows of a batch that the library left by its recovery point are
// made RGB by flush_cmyk_rows after it.
constexpr unsigned CmykBatch = 64;

void flush_cmyk_rows(JpegState* s) {
  Image* image = s->image;
  if (!image || s->cmykPending == 0) return;
  unsigned char* out = image->data + static_cast<size_t>(s->rows_put) * image->width * 3;
  if (s->cmykProfile) {
    s->cmykProfile->convert(s->cmykRow.data(), out, size_t{image->width} * s->cmykPending);
  } else {
    for (unsigned i = 0; i < s->cmykPending; i++)
      cmykToRgb(s->cmykRow.data() + size_t{i} * image->width * 4,
                out + size_t{i} * image->width * 3, image->width, s->cinfo.saw_Adobe_marker);
  }
  s->rows_put += s->cmykPending;
  s->cmykPending = 0;
}

void put_cmyk_rows(JpegState* s) {
  jpeg_decompress_struct* cinfo = &s->cinfo;
  Image* image = s->image;
  std::vector<unsigned char>& buffer = s->cmykRow;
  const size_t rowBytes = static_cast<size_t>(image->width) * 4;
  buffer.resize(rowBytes * CmykBatch);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = buffer.data() + s->cmykPending * rowBytes;
    if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
    if (++s->cmykPending == CmykBatch) flush_cmyk_rows(s);
  }
  flush_cmyk_rows(s);
}

// Decodes the rest of the file; the rows go straight into the image.
void put_pixel_rows(JpegState* s) {
  jpeg_decompress_struct* cinfo = &s->cinfo;
  Image* image = s->image;
  if (cinfo->out_color_space == JCS_CMYK) {
    put_cmyk_rows(s);
    return;
  }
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
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&s->cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(&s->cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = s->cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1) continue;
    unsigned orientation = exifOrientationAfterLabel(std::span(m->data, m->data_length));
    if (orientation) {
      s->orientation = orientation;
      break;
    }
  }
  return true;
}

// Decodes the image after its header into a new image (s->image, with
// s->rows_put rows stored); false when the library unwound before the end.
bool readImage(JpegState* s) {
  if (setjmp(s->errors.setjmp_buffer) != 0) return false;
  s->cinfo.quantize_colors = FALSE;
  s->cinfo.do_block_smoothing = FALSE;
  s->cinfo.output_gamma = 1.0;
  s->cinfo.scale_num = 1;
  s->cinfo.scale_denom = s->scaleDenom > 1 ? s->scaleDenom : 1;
  jpeg_calc_output_dimensions(&s->cinfo);
  output_init(s);
  jpeg_start_decompress(&s->cinfo);
  put_pixel_rows(s);
  jpeg_finish_decompress(&s->cinfo);
  output_term(s);
  return true;
}

// The ICC profile of the APP2 segments, joined in the order of their
// numbers; empty without one, and, with a word under verbose, when the
// segments do not make one profile (counts that disagree, a number out of
// range or given twice, a segment missing).
std::vector<unsigned char> iccProfileOf(const jpeg_decompress_struct& cinfo,
                                        const LoadContext& ctx) {
  static constexpr unsigned char Label[12] = {'I', 'C', 'C', '_', 'P', 'R',
                                              'O', 'F', 'I', 'L', 'E', 0};
  constexpr size_t Head = sizeof Label + 2;
  std::vector<std::span<const unsigned char>> parts;
  unsigned count = 0;
  std::string problem;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m && problem.empty(); m = m->next) {
    if (m->marker != JPEG_APP0 + 2 || m->data_length < Head ||
        std::memcmp(m->data, Label, sizeof Label) != 0)
      continue;
    unsigned number = m->data[sizeof Label], total = m->data[sizeof Label + 1];
    if (count == 0) {
      count = total;
      parts.resize(count);
    }
    if (total != count)
      problem = "segments disagree on their count";
    else if (number == 0 || number > count)
      problem = describe("segment numbered %u of %u", number, count);
    else if (!parts[number - 1].empty())
      problem = describe("segment %u given twice", number);
    else if (m->data_length == Head)
      problem = describe("segment %u empty", number);
    else
      parts[number - 1] = std::span<const unsigned char>(m->data + Head, m->data_length - Head);
  }
  for (unsigned i = 0; i < count && problem.empty(); i++)
    if (parts[i].empty()) problem = describe("segment %u of %u missing", i + 1, count);
  if (!problem.empty()) {
    if (ctx.verbose)
      message(MsgKind::Problem, "%s: color profile %s (ignored)\n", ctx.name, problem.c_str());
    return {};
  }
  std::vector<unsigned char> profile;
  for (std::span<const unsigned char> part : parts)
    profile.insert(profile.end(), part.begin(), part.end());
  return profile;
}

// The largest of the library's reductions (1/8, 1/4, 1/2) at which a picture
// of width x height still covers itself fitted into a box of boxW x boxH;
// 1 when none does (the picture is less than twice the box's size).
unsigned jpegScaleFor(unsigned width, unsigned height, unsigned boxW, unsigned boxH) {
  if (!width || !height) return 1;
  double fit = std::min(static_cast<double>(boxW) / width, static_cast<double>(boxH) / height);
  if (fit >= 1) return 1;
  auto fittedW = static_cast<unsigned>(width * fit), fittedH = static_cast<unsigned>(height * fit);
  for (unsigned d : {8u, 4u, 2u})
    // The library rounds a reduced side up.
    if ((width + d - 1) / d >= fittedW && (height + d - 1) / d >= fittedH) return d;
  return 1;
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
    bool read = readHeader(&state_, zf, name);
    throwKeptFailure();
    if (!read) {
      header.damaged = true;  // the library has said what is wrong
      return false;
    }
    jpeg_decompress_struct& cinfo = state_.cinfo;
    switch (cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE: cinfo.out_color_space = JCS_GRAYSCALE; break;
      case JCS_CMYK:
      case JCS_YCCK: cinfo.out_color_space = JCS_CMYK; break;
      default: cinfo.out_color_space = JCS_RGB; break;
    }
    header.description =
        describe("%s is a %dx%d JPEG image, color space ", name,
                 static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height)) +
        colorSpaceName(cinfo.jpeg_color_space) +
        describe(", %d comp%s,", cinfo.num_components, cinfo.num_components ? "s." : ".") +
        (cinfo.arith_code ? " Arithmetic coding" : " Huffman coding") +
        orientationText(state_.orientation) + "\n";
    header.width = cinfo.image_width;
    header.height = cinfo.image_height;
    header.bitsPerPixel = cinfo.out_color_space == JCS_GRAYSCALE ? 8 : 24;
    return true;
  }

  Image* decode(LoadContext& ctx, const Header&, Decoded& decoded) {
    std::vector<unsigned char> profile;
    if (!ctx.options->ignoreProfile) profile = iccProfileOf(state_.cinfo, ctx);
    if (!profile.empty() && state_.cinfo.out_color_space == JCS_CMYK) {
      size_t pixels = size_t{state_.cinfo.image_width} * state_.cinfo.image_height;
      cmykProfile_ =
          CmykRows::make(profile, state_.cinfo.saw_Adobe_marker, pixels, ctx.name, ctx.verbose);
      state_.cmykProfile = cmykProfile_.get();
      profile.clear();  // used, or ignored for the plain conversion
    }
    ImageOptions* options = ctx.options;
    if (options && options->fitWidth && options->fitHeight) {
      // The window's box in the stored picture's orientation.
      bool transposed = state_.orientation >= 5 && !options->keepOrientation;
      unsigned boxW = transposed ? options->fitHeight : options->fitWidth;
      unsigned boxH = transposed ? options->fitWidth : options->fitHeight;
      state_.scaleDenom =
          jpegScaleFor(state_.cinfo.image_width, state_.cinfo.image_height, boxW, boxH);
      options->decodedScale = state_.scaleDenom;
      if (ctx.verbose && state_.scaleDenom > 1)
        message(MsgKind::Info, "  Decoding at 1/%u of its size, for the window\n",
                state_.scaleDenom);
    }
    bool complete = readImage(&state_);
    throwKeptFailure();
    flush_cmyk_rows(&state_);  // rows decoded before the library stopped
    Image* image = state_.image;
    state_.image = nullptr;
    if (!complete) {
      if (!image || state_.rows_put == 0) {
        if (image) freeImage(image);
        return nullptr;
      }
      decoded = Decoded::Partial;
    }
    image->orientation = state_.orientation;
    image->iccProfile = std::move(profile);
    if (cmykProfile_) image->gamma = cmykProfile_->gamma();
    return image;
  }

 private:
  // A failure of the run that a callback kept is thrown here, out of the
  // library; the destructor frees the decompressor and the image.
  void throwKeptFailure() const {
    if (state_.errors.failed) throw state_.errors.failure;
  }

  JpegState state_{};
  std::unique_ptr<CmykRows> cmykProfile_;
};

}  // namespace

int jpegIdent(const char* fullName, const char* name) {
  return identifyAs<JpegFormat>(fullName, name);
}

Image* jpegLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<JpegFormat>(fullName, options, verbose);
}
