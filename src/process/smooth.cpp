// Smooth. Each result component is the mean, rounded up, of the 3 x 3
// neighbourhood, an edge row or column standing in for the missing one
// beyond it. The neighbourhood's rows and columns are replaced independently,
// so the sum is separable: the three rows are added per column first, then
// three neighbouring column sums, which reads each pixel three times instead
// of nine and gives the same sums.
#include "process/smooth.h"

#include <cstdio>
#include <cstring>

#include "image/report.h"
#include "process/adjust.h"
#include "process/pixels.h"
#include "process/reduce.h"

namespace {

// (sum + 8) / 9 for a sum of nine bytes, by a multiplication the compiler
// can do for many sums at once; exact over the whole range.
constexpr unsigned MaxSum = 9 * 255;
inline unsigned char meanOf(unsigned sum) {
  return static_cast<unsigned char>((sum + 8) * 7282u >> 16);
}
constexpr bool meanIsExact() {
  for (unsigned s = 0; s <= MaxSum; s++)
    if ((s + 8) * 7282u >> 16 != (s + 8) / 9) return false;
  return true;
}
static_assert(meanIsExact());

}  // namespace

Image* doSmooth(Image* image) {
  Image* source = expandtotrue(image);
  unsigned width = source->width, height = source->height;
  Image* result = newTrueImage(width, height);
  result->title = derivedTitle(source->title, "%s (smoothed)");
  result->gamma = source->gamma;
  if (width > 0 && height > 0) {
    size_t rowBytes = static_cast<size_t>(width) * 3;
    Scratch<uint16_t> columns(rowBytes);
    uint16_t* col = columns.get();
    for (unsigned y = 0; y < height; y++) {
      const unsigned char* mid = source->data + y * rowBytes;
      const unsigned char* up = y > 0 ? mid - rowBytes : mid;
      const unsigned char* down = y + 1 < height ? mid + rowBytes : mid;
      for (size_t i = 0; i < rowBytes; i++)
        col[i] = static_cast<uint16_t>(up[i] + mid[i] + down[i]);
      unsigned char* out = result->data + y * rowBytes;
      if (width == 1) {
        for (size_t c = 0; c < 3; c++) out[c] = meanOf(3u * col[c]);
        continue;
      }
      for (size_t c = 0; c < 3; c++) {
        out[c] = meanOf(2u * col[c] + col[3 + c]);
        size_t last = rowBytes - 3 + c;
        out[last] = meanOf(2u * col[last] + col[last - 3]);
      }
      for (size_t i = 3; i + 3 < rowBytes; i++)
        out[i] = meanOf(static_cast<unsigned>(col[i - 3]) + col[i] + col[i + 3]);
    }
  }
  if (source != image) freeImage(source);
  return result;
}

Image* smooth(Image* image, int passes, int verbose) {
  if (image->gamma != 1.0f) gammacorrect(image, 1.0, verbose);
  if (verbose) {
    message(MsgKind::Info, "  Smoothing...");
  }
  Image* current = image;
  for (int i = 0; i < passes; i++) {
    Image* next = doSmooth(current);
    if (next != current && current != image) freeImage(current);
    current = next;
  }
  if (verbose) message(MsgKind::Info, "done\n");
  return current;
}
