// Monochrome dither and halftone. Gray levels are linear (light, 0 black to
// 65280 white), whatever gamma the image's values are encoded for; in the
// bitmaps made here a set bit is black.
#include "process/dither.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "image/limits.h"
#include "image/report.h"
#include "process/adjust.h"
#include "process/pixels.h"

namespace {

constexpr int32_t White = 65280;

// Gray levels of the pixels of one row at a time; colour-mapped images of
// one or two bytes a pixel go through a table of every value.
class GrayReader {
 public:
  explicit GrayReader(const Image* image) : image_(image) {
    linearIntensity(encodedGamma(image->gamma), intensity_);
    if (image->type != IRGB) return;
    size_t values = pixelValueCount(image->pixlen);
    if (!values) return;
    table_ = static_cast<uint16_t*>(lmalloc(values * sizeof(uint16_t)));
    const RGBMap& map = image->rgb;
    for (uint32_t v = 0; v < values; v++) {
      uint32_t i = mapIndex(image, v);
      table_[v] =
          static_cast<uint16_t>(grayOf(map.red[i] >> 8, map.green[i] >> 8, map.blue[i] >> 8));
    }
  }
  ~GrayReader() { lfree(table_); }
  GrayReader(const GrayReader&) = delete;
  GrayReader& operator=(const GrayReader&) = delete;

  // Calls f(x, level) for every pixel of row y.
  template <class F>
  void row(unsigned y, F f) const {
    unsigned width = image_->width;
    const unsigned char* p = image_->data + static_cast<size_t>(y) * width * image_->pixlen;
    if (image_->type == ITRUE) {
      for (unsigned x = 0; x < width; x++, p += 3) f(x, grayOf(p[0], p[1], p[2]));
    } else if (table_ && image_->pixlen == 1) {
      for (unsigned x = 0; x < width; x++) f(x, table_[p[x]]);
    } else if (table_) {
      for (unsigned x = 0; x < width; x++, p += 2)
        f(x, table_[static_cast<size_t>(p[0]) << 8 | p[1]]);
    } else {
      const RGBMap& map = image_->rgb;
      for (unsigned x = 0; x < width; x++, p += image_->pixlen) {
        uint32_t i = mapIndex(image_, memToVal(p, image_->pixlen));
        f(x, grayOf(map.red[i] >> 8, map.green[i] >> 8, map.blue[i] >> 8));
      }
    }
  }

 private:
  unsigned grayOf(unsigned r, unsigned g, unsigned b) const {
    unsigned sum = intensity_[0][r] + intensity_[1][g] + intensity_[2][b];
    return std::min(sum, unsigned{White});
  }

  const Image* image_;
  uint16_t intensity_[3][256];
  uint16_t* table_ = nullptr;
};

// The common start of both operations; null for a bitmap.
Image* startBitmap(Image* image, int verbose, const char* what, const char* suffix, size_t width,
                   size_t height) {
  if (image->type == IBITMAP) return nullptr;
  if (verbose) {
    message(MsgKind::Info, "  %s image...", what);
  }
  // An image too large to describe cannot be made, like one too large to hold.
  if (width > UINT_MAX || height > UINT_MAX) memoryExhausted();
  Image* result = newBitImage(static_cast<unsigned>(width), static_cast<unsigned>(height));
  result->title = derivedTitle(image->title, suffix);
  result->gamma = image->gamma;
  return result;
}

}  // namespace

// The two passes keep the error carried to the next column and the shares
// still owed to the row below in registers, so that each column costs one
// read of the current row and one update of the next; every share is still
// truncated on its own, so the sums are those of spreading them one by one.
void LeftToRight(int32_t* current, int32_t* next, unsigned width) {
  if (width == 0) return;
  int32_t carry = 0;     // 7e/16 of the column before
  int32_t owedLeft = 0;  // shares for next[x - 1] from columns x - 2 and x - 1
  int32_t owedHere = 0;  // share for next[x] from column x - 1
  for (unsigned x = 0; x < width; x++) {
    int32_t v = current[x] + carry;
    int32_t out = -static_cast<int32_t>(v > 32640) & White;  // no branch: half are taken
    int32_t e = v - out;
    current[x] = out;
    if (x > 0) next[x - 1] += owedLeft + 3 * e / 16;
    carry = 7 * e / 16;
    owedLeft = owedHere + 5 * e / 16;
    owedHere = e / 16;
  }
  next[width - 1] += owedLeft;  // the last column sends nothing to the right
}

void RightToLeft(int32_t* current, int32_t* next, unsigned width) {
  if (width == 0) return;
  int32_t carry = 0;
  int32_t owedRight = 0;  // shares for next[x + 1]
  int32_t owedHere = 0;   // share for next[x]
  for (unsigned x = width; x-- > 0;) {
    int32_t v = current[x] + carry;
    int32_t out = -static_cast<int32_t>(v > 32640) & White;  // no branch: half are taken
    int32_t e = v - out;
    current[x] = out;
    if (x + 1 < width) next[x + 1] += owedRight + 3 * e / 16;
    carry = 7 * e / 16;
    owedRight = owedHere + 5 * e / 16;
    owedHere = e / 16;
  }
  next[0] += owedRight;
}

Image* dither(Image* image, int verbose) {
  announce("dither");
  Image* result =
      startBitmap(image, verbose, "Dithering", "%s (dithered)", image->width, image->height);
  if (!result) return nullptr;
  unsigned width = image->width;
  Scratch<int32_t> rowA(width), rowB(width);
  int32_t* current = rowA.get();
  int32_t* next = rowB.get();
  GrayReader reader(image);
  size_t rowBytes = bitmapRowBytes(width);
  for (unsigned y = 0; y < image->height; y++) {
    reader.row(y, [&](unsigned x, unsigned level) { current[x] += static_cast<int32_t>(level); });
    if (y % 2 == 0)
      LeftToRight(current, next, width);
    else
      RightToLeft(current, next, width);
    unsigned char* out = result->data + y * rowBytes;
    for (unsigned x = 0; x < width; x += 8) {
      unsigned byte = 0;
      for (unsigned i = 0; i < 8 && x + i < width; i++)
        byte |= static_cast<unsigned>(current[x + i] == 0) << (7 - i);
      out[x >> 3] = static_cast<unsigned char>(byte);
    }
    std::swap(current, next);
    std::memset(next, 0, width * sizeof(int32_t));
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return result;
}

Image* halftone(Image* image, int verbose) {
  announce("halftone");
  if (image->type != IBITMAP &&
      !withinPixelBudget(4 * uint64_t{image->width}, 4 * uint64_t{image->height})) {
    message(MsgKind::Problem, "halftone: %s; not halftoned\n",
            overBudgetText(4 * uint64_t{image->width}, 4 * uint64_t{image->height}).c_str());
    return nullptr;
  }
  Image* result =
      startBitmap(image, verbose, "Halftoning", "%s (halftoned)",
                  4 * static_cast<size_t>(image->width), 4 * static_cast<size_t>(image->height));
  if (!result) return nullptr;
  size_t rowBytes = bitmapRowBytes(result->width);
  GrayReader reader(image);
  for (unsigned y = 0; y < image->height; y++) {
    unsigned char* cellTop = result->data + 4 * static_cast<size_t>(y) * rowBytes;
    reader.row(y, [&](unsigned x, unsigned gray) {
      unsigned level = std::min(gray / 3855, 16u);
      unsigned char* at = cellTop + x / 2;
      int shift = (x & 1) ? 0 : 4;
      for (int i = 0; i < 4; i++)
        at[i * rowBytes] |= static_cast<unsigned char>(DitherBits[level][i] << shift);
    });
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return result;
}
