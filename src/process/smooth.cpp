// Smooth. Each result component is the mean of the light of the 3 x 3
// neighbourhood, an edge row or column standing in for the missing one
// beyond it, encoded again for the image's gamma: the values are decoded to
// linear intensities of 24 bits, so that a flat area keeps its value and no
// dark tone is lost. The neighbourhood's rows and columns are replaced
// independently, so the sum is separable: the three rows are added per
// column first, then three neighbouring column sums, which reads each pixel
// three times instead of nine and gives the same sums.
#include "process/smooth.h"

#include <cstdio>
#include <cstring>

#include "image/report.h"
#include "process/linear.h"
#include "process/pixels.h"
#include "process/reduce.h"

namespace {

// Nine sums of at most LinearOne fit 32 bits with room to spare.
static_assert(uint64_t{9} * LinearOne + 4 < UINT32_MAX);

inline unsigned char meanOf(const LinearCodec& codec, uint32_t sum) {
  return codec.encode((sum + 4) / 9);
}

}  // namespace

Image* doSmooth(Image* image) {
  Image* source = expandtotrue(image);
  unsigned width = source->width, height = source->height;
  Image* result = newTrueImage(width, height);
  result->title = derivedTitle(source->title, "%s (smoothed)");
  result->gamma = source->gamma;
  if (width > 0 && height > 0) {
    const LinearCodec codec(encodedGamma(source->gamma));
    const uint32_t* linear = codec.decodeTable();
    size_t rowBytes = static_cast<size_t>(width) * 3;
    Scratch<uint32_t> columns(rowBytes);
    uint32_t* col = columns.get();
    for (unsigned y = 0; y < height; y++) {
      const unsigned char* mid = source->data + y * rowBytes;
      const unsigned char* up = y > 0 ? mid - rowBytes : mid;
      const unsigned char* down = y + 1 < height ? mid + rowBytes : mid;
      for (size_t i = 0; i < rowBytes; i++)
        col[i] = linear[up[i]] + linear[mid[i]] + linear[down[i]];
      unsigned char* out = result->data + y * rowBytes;
      if (width == 1) {
        for (size_t c = 0; c < 3; c++) out[c] = meanOf(codec, 3u * col[c]);
        continue;
      }
      for (size_t c = 0; c < 3; c++) {
        out[c] = meanOf(codec, 2u * col[c] + col[3 + c]);
        size_t last = rowBytes - 3 + c;
        out[last] = meanOf(codec, 2u * col[last] + col[last - 3]);
      }
      for (size_t i = 3; i + 3 < rowBytes; i++)
        out[i] = meanOf(codec, col[i - 3] + col[i] + col[i + 3]);
    }
  }
  if (source != image) freeImage(source);
  return result;
}

Image* smooth(Image* image, int passes, int verbose) {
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
