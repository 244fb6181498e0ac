#include "process/pipeline.h"

#include <cstdint>
#include <cstdio>

#include "image/color.h"
#include "image/image.h"
#include "image/options.h"
#include "image/report.h"
#include "process/adjust.h"
#include "process/clip.h"
#include "process/compact.h"
#include "process/dither.h"
#include "process/reduce.h"
#include "process/rotate.h"
#include "process/smooth.h"
#include "process/zoom.h"

namespace {

// Colours a one-bit image: the foreground replaces the entry of the set
// bits (the one that is not black when entry 0 is black), the background
// the other. The names give the colours as seen, encoded for the image.
void colorBitImage(Image* image, ImageOptions* options) {
  RGBMap& map = image->rgb;
  if (map.size < 2) return;
  unsigned b = map.red[0] == 0 && map.green[0] == 0 && map.blue[0] == 0 ? 1 : 0;
  auto store = [&](char* name, unsigned entry) {
    ZebColor color;
    lookupColor(name, &color);  // a name that fails leaves black
    encodeNamedColor(&color, image->gamma);
    map.red[entry] = color.red;
    map.green[entry] = color.green;
    map.blue[entry] = color.blue;
  };
  if (options->foreground) store(options->foreground, 1 - b);
  if (options->background) store(options->background, b);
}

// A clip size of 0 reaches from the clip's start to the image's edge; a
// start beyond the edge keeps the image's own size.
unsigned toEdge(unsigned size, int start) {
  int64_t rest = static_cast<int64_t>(size) - start;
  return rest > 0 && rest <= UINT32_MAX ? static_cast<unsigned>(rest) : size;
}

bool wantsColoring(const Image* image, const ImageOptions* options) {
  return image->depth == 1 && (options->foreground || options->background);
}

}  // namespace

Image* processImage(Image* image, ImageOptions* options, int verbose) {
  announce("processImage");
  Image* current = image;
  // Every intermediate image is freed once a later step replaces it; the
  // given image stays with the caller.
  auto replace = [&](Image* next) {
    if (next != current && current != image) freeImage(current);
    current = next;
  };

  if (options->clipX || options->clipY || options->clipW || options->clipH) {
    unsigned w = options->clipW ? static_cast<unsigned>(options->clipW)
                                : toEdge(current->width, options->clipX);
    unsigned h = options->clipH ? static_cast<unsigned>(options->clipH)
                                : toEdge(current->height, options->clipY);
    replace(clip(current, options->clipX, options->clipY, w, h,
                 options->border ? &options->borderColor : nullptr, verbose));
  }
  if (options->rotate) replace(rotate(current, options->rotate, verbose));
  if (options->xzoom || options->yzoom) {
    unsigned xz = options->xzoom, yz = options->yzoom;
    bool enlarges = (xz == 0 && yz > 100) || (yz == 0 && xz > 100) || uint64_t{xz} + yz > 200;
    if (options->colors == 0 && current->type == IRGB && enlarges) compress(current, verbose);
    replace(zoom(current, xz, yz, verbose, 1));
  }
  if (wantsColoring(current, options)) colorBitImage(current, options);
  if (options->smooth) replace(smooth(current, options->smooth, verbose));
  if (options->grayFlag) gray(current, verbose);
  if (options->normalizeFlag) replace(normalize(current, verbose));
  if (options->brighten) brighten(current, static_cast<unsigned>(options->brighten), verbose);
  if (options->colors &&
      (current->type == ITRUE || (current->type == IRGB && current->rgb.used > options->colors)))
    replace(reduce(current, options->colors, options->colorDither, verbose));
  if (options->ditherKind && current->depth > 1) {
    // Both yield nothing only for a bitmap, which is never deeper than 1.
    if (Image* bits =
            options->ditherKind == 1 ? dither(current, verbose) : halftone(current, verbose))
      replace(bits);
    if (wantsColoring(current, options)) colorBitImage(current, options);
  } else if (current->type == IRGB && !current->rgb.compressed) {
    compress(current, verbose);
  }
  return current;
}
