// WebP files: a RIFF container ("RIFF", the size, "WEBP") holding a VP8
// (lossy) or VP8L (lossless) chunk of the coded picture. libwebp codes it
// from the whole picture; this file gathers the rows and gives the
// library's output to the file descriptor.
#include "output/webp.h"

#include <webp/encode.h>

#include <cstring>
#include <string>

#include "output/fdwrite.h"

namespace {

// The library calls this with each stretch of coded output; custom_ptr is the FdOutput that end()
// set. Returning 0 makes the encoder stop.
int writeCoded(const uint8_t* data, size_t size, const WebPPicture* picture) {
  return putBytes(*static_cast<FdOutput*>(picture->custom_ptr), data, size) ? 1 : 0;
}

const char* encoderError(WebPEncodingError code) {
  switch (code) {
    case VP8_ENC_ERROR_OUT_OF_MEMORY:
    case VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY: return "libwebp: out of memory";
    case VP8_ENC_ERROR_BAD_DIMENSION: return "libwebp: the picture's size is out of range";
    case VP8_ENC_ERROR_PARTITION0_OVERFLOW:
    case VP8_ENC_ERROR_PARTITION_OVERFLOW:
      return "libwebp: the coded picture is too large (a lower -quality may fit)";
    case VP8_ENC_ERROR_FILE_TOO_BIG: return "libwebp: the file would be larger than 4 GiB";
    default: return "libwebp: the encoder failed";
  }
}

// Frees the library's copy of the picture.
struct Picture {
  WebPPicture p;
  // Initialising first makes the destructor's free valid even when end() returns before any pixels
  // were imported.
  Picture() { WebPPictureInit(&p); }
  ~Picture() { WebPPictureFree(&p); }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
};

}  // namespace

WebpSink::WebpSink(int fd, int quality, bool lossless)
    : fd_(fd), quality_(quality), lossless_(lossless) {}

WebpSink::~WebpSink() = default;

void WebpSink::begin(unsigned width, unsigned height, RowLayout layout) {
  layout_ = layout;
  size_t rowBytes = layout == RowLayout::Bitmap ? bitmapRowBytes(width)
                    : layout == RowLayout::Gray ? width
                                                : checkedMul(width, 3);
  startRows(width, height, rowBytes, "written as WebP");
  if (failed()) return;
  // Checked before the allocation, which is thus at most 16383 * 16383 * 3 bytes, about 805 MB.
  // After this failure finish() never reaches end(), so the missing rgb_ is not touched.
  if (width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION) {
    fail("WebP pictures are at most 16383 pixels wide and high");
    return;
  }
  rgb_ = std::make_unique<ScratchBlock>(checkedMul(checkedMul(width, height), 3));
  rowsTaken_ = 0;
}

// Expands each row to RGB at its place in rgb_. Rows may arrive over many calls, so rowsTaken_
// carries the position from one call to the next; nothing is coded until end().
bool WebpSink::takeRows(const unsigned char* rows, size_t count) {
  unsigned w = width();
  for (size_t r = 0; r < count; r++, rowsTaken_++) {
    const unsigned char* row = rows + r * rowBytes();
    unsigned char* out = rgb_->data + rowsTaken_ * w * 3;
    switch (layout_) {
      case RowLayout::Rgb: std::memcpy(out, row, size_t{w} * 3); break;
      case RowLayout::Gray:
        for (unsigned x = 0; x < w; x++, out += 3) out[0] = out[1] = out[2] = row[x];
        break;
      case RowLayout::Bitmap:  // a set bit is black
        // Pixel 10 is bit 5 of row[1]: 10 >> 3 is 1, and 7 - (10 & 7) is 5.
        for (unsigned x = 0; x < w; x++, out += 3)
          out[0] = out[1] = out[2] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;
        break;
    }
  }
  return true;
}

// Runs once all rows are in rgb_: sets up the encoder, hands it the picture, codes it and flushes
// the output. Each failure leaves its reason through fail().
bool WebpSink::end() {
  WebPConfig config;
  if (!WebPConfigInit(&config)) {
    fail("libwebp: the library does not match its headers");
    return false;
  }
  config.quality = static_cast<float>(quality_);
  config.lossless = lossless_ ? 1 : 0;
  if (!WebPValidateConfig(&config)) {
    fail("libwebp: the settings are out of range");
    return false;
  }
  auto out = std::make_unique<FdOutput>();
  out->fd = fd_;
  Picture picture;
  picture.p.width = static_cast<int>(width());
  picture.p.height = static_cast<int>(height());
  // Must be set before the import, which converts the RGB rows to the form chosen here: ARGB for
  // lossless coding, YUV for lossy.
  picture.p.use_argb = lossless_ ? 1 : 0;
  if (!WebPPictureImportRGB(&picture.p, rgb_->data, static_cast<int>(width() * 3))) {
    fail("libwebp: out of memory");
    return false;
  }
  // Freed before encoding, so that the two copies of the picture do not both take up memory while
  // the encoder works.
  rgb_.reset();  // the library has its own copy
  picture.p.writer = writeCoded;
  picture.p.custom_ptr = out.get();
  bool coded = WebPEncode(&config, &picture.p) != 0;
  // Coding alone is not success: bytes still held in the FdOutput have to reach the descriptor
  // too.
  if (coded && flushBytes(*out)) return true;
  // A failed write also makes the encoder report an error, so the system's reason is looked at
  // first as the more exact one.
  if (out->error)
    fail(std::strerror(out->error));
  else
    fail(encoderError(picture.p.error_code));
  return false;
}
