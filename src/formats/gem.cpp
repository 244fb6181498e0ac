// GEM bit images (IMG). The header is at least 8 big-endian 16-bit words:
//
//   0  version, 1                    4  pixel width in microns, above 0
//   1  header length in words, >= 8  5  pixel height in microns, above 0
//   2  planes, up to 256 (1 loaded)  6  line width in pixels, 1 to 8192
//   3  pattern length, up to 255     7  number of lines, 1 to 8192
//
// Words beyond the 8th are skipped. Rows are the line width rounded up to
// whole bytes, leftmost pixel in the most significant bit, 1 = black. The
// data is a sequence of items:
//
//   0x00 0x00 0xFF n      the next row is used n times in all (only at the
//                         start of a row)
//   0x00 n, pattern       the pattern (pattern length bytes) written n times
//   0x80 n, n bytes       the bytes written as they are
//   b                     b & 0x7F bytes of 0xFF when bit 7 is set, else 0x00
#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/loader.h"
#include "image/bytes.h"

namespace {

enum { IMG_OK = 0, IMG_SHORT = 1, IMG_RANGE = 2, IMG_COLOR = 3 };

struct ImgHeader {
  int version, headerWords, planes, patternLength, pixelWidth, pixelHeight, width, height;
};

// Reads and checks the header; IMG_OK leaves the stream after all of it.
int IMG_ReadHeader(ZFILE* zf, ImgHeader& h) {
  unsigned char b[16];
  if (zread(zf, b, 16) != 16) return IMG_SHORT;
  auto word = [&b](size_t i) { return static_cast<int>(static_cast<int16_t>(get16be(b, 2 * i))); };
  h = {word(0), word(1), word(2), word(3), word(4), word(5), word(6), word(7)};
  if (h.version != 1 || h.headerWords < 8 || h.planes > 256 || h.patternLength > 255 ||
      h.pixelWidth <= 0 || h.pixelHeight <= 0 || h.width < 1 || h.width > 8192 || h.height < 1 ||
      h.height > 8192)
    return IMG_RANGE;
  if (h.planes > 1) return IMG_COLOR;
  h.width = (h.width + 7) / 8 * 8;
  for (int i = 8; i < h.headerWords; i++) {
    if (zgetc(zf) < 0 || zgetc(zf) < 0) return IMG_SHORT;
  }
  return IMG_OK;
}

// The loader: a colour image is recognised so that it can be refused with
// a message.
class ImgFormat {
 public:
  static constexpr FormatNames Names{"imgIdent", "imgLoad"};

  bool probe(ZFILE* zf, const char* name, Header& header) {
    result_ = IMG_ReadHeader(zf, h_);
    if (result_ == IMG_COLOR) return true;
    if (result_ != IMG_OK) return false;
    header.description = describe("%s is a %dx%d GEM Image\n", name, h_.width, h_.height);
    header.width = static_cast<unsigned>(h_.width);
    header.height = static_cast<unsigned>(h_.height);
    header.bitsPerPixel = 1;
    return true;
  }

  // Identification does not claim a colour image; it names the format by
  // its full name.
  int identify(const char* name, const Header&) const {
    if (result_ != IMG_OK) return 0;
    message(MsgKind::Info, "%s is a %dx%d GEM Bit Image\n", name, h_.width, h_.height);
    return 1;
  }

  bool check(LoadContext& ctx, const Header&) const {
    if (result_ == IMG_OK) return true;
    ctx.problem("Color images are not supported (yet)");
    return false;
  }

  Image* decode(LoadContext& ctx, const Header& header, Decoded&) {
    Image* image = newBitImage(header.width, header.height);
    rowBytes_ = bitmapRowBytes(header.width);
    data_ = image->data;
    height_ = header.height;
    readItems(ctx);
    // Damaged data leaves a message and the rows decoded so far; the
    // options stored behind the data are still looked for.
    return image;
  }

 private:
  ImgHeader h_{};
  int result_ = IMG_SHORT;

 private:
  unsigned char* rowStart() const { return data_ + rowCount_ * rowBytes_; }

  // Appends a byte to the row being filled; a completed row is copied
  // below itself until it has been used rowRepeat_ times. Nothing is written
  // below the last row.
  void IMG_WriteByte(unsigned char byte) {
    if (rowCount_ >= height_) return;
    rowStart()[colCount_++] = byte;
    if (colCount_ < rowBytes_) return;
    const unsigned char* row = rowStart();
    size_t copies = std::min<size_t>(rowRepeat_ - 1, height_ - rowCount_ - 1);
    for (size_t i = 1; i <= copies; i++)
      std::memcpy(data_ + (rowCount_ + i) * rowBytes_, row, rowBytes_);
    rowCount_ += rowRepeat_;
    colCount_ = 0;
    rowRepeat_ = 1;
  }

  // Writes count copies of byte (a solid run), stopping at the image's end.
  void writeRun(unsigned char byte, size_t count) {
    while (count > 0 && rowCount_ < height_) {
      size_t n = std::min(count, rowBytes_ - colCount_ - 1);
      std::memset(rowStart() + colCount_, byte, n);
      colCount_ += n;
      count -= n;
      if (count > 0) {
        IMG_WriteByte(byte);
        count--;
      }
    }
  }

  void readItems(LoadContext& ctx) {
    ZFILE* zf = ctx.zf;
    std::vector<unsigned char> pattern(static_cast<size_t>(std::max(h_.patternLength, 0)));
    unsigned char literal[255];
    while (rowCount_ < height_) {
      int c = zgetc(zf);
      if (c < 0) return premature(ctx);
      if (c == 0x00) {
        int n = zgetc(zf);
        if (n < 0) return premature(ctx);
        if (n == 0x00) {
          if (colCount_ != 0) {
            message(MsgKind::Info, "GEM Image Failure: corrupted\n");
            return premature(ctx);
          }
          if (zgetc(zf) != 0xFF) {
            ctx.problem("corrupted");
            return;
          }
          int repeat = zgetc(zf);
          if (repeat < 0) return premature(ctx);
          // A row used 0 times is still shown once.
          rowRepeat_ = std::max(repeat, 1);
        } else {
          if (zread(zf, pattern.data(), pattern.size()) != pattern.size()) return premature(ctx);
          for (int i = 0; i < n && rowCount_ < height_; i++)
            for (unsigned char b : pattern) IMG_WriteByte(b);
        }
      } else if (c == 0x80) {
        int n = zgetc(zf);
        if (n < 0) return premature(ctx);
        size_t got = zread(zf, literal, static_cast<size_t>(n));
        for (size_t i = 0; i < got; i++) IMG_WriteByte(literal[i]);
        if (got < static_cast<size_t>(n)) return premature(ctx);
      } else {
        writeRun(c & 0x80 ? 0xFF : 0x00, static_cast<size_t>(c & 0x7F));
      }
    }
  }

  static void premature(LoadContext& ctx) { ctx.problem("premature EOF"); }

  unsigned char* data_ = nullptr;
  size_t rowBytes_ = 0;
  size_t height_ = 0;
  size_t colCount_ = 0;   // bytes in the row being filled
  size_t rowCount_ = 0;   // rows completed
  size_t rowRepeat_ = 1;  // times the row being filled is used
};

}  // namespace

int imgIdent(const char* fullName, const char* name) {
  return identifyAs<ImgFormat>(fullName, name);
}

Image* imgLoad(const char* fullName, ImageOptions* options, int verbose) {
  return loadAs<ImgFormat>(fullName, options, verbose);
}
