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
#include "process/vectors.h"
#include "process/zoom.h"

namespace {

// Colours a one-bit image: the foreground replaces the entry of the set
// bits (the one that is not black when entry 0 is black), the background
// the other. The names give the colours as seen, encoded for the image.
void colorBitImage(Image* image, const ImageOptions* options) {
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

// A true-colour picture with a colour in it: one all gray is written as a
// graymap, which the rows of a zoom or a turn are not.
bool isColorPicture(const Image* image) {
  return image->type == ITRUE &&
         !allGray(image->data, static_cast<size_t>(image->width) * image->height);
}

// One operation of the pipeline: whether the options ask for it; applying
// it (the image itself, changed or not, or a new one); and, where it can,
// its result's rows made as they are written when it is the only step asked
// for (null when this image's result must be made whole).
struct Step {
  bool (*asked)(const ImageOptions& options);
  Image* (*apply)(Image* image, ImageOptions* options, int verbose);
  std::unique_ptr<RowSource> (*rows)(Image* image, const ImageOptions& options);
};

// In the order they are applied.
constexpr Step Steps[] = {
    // -clip
    {[](const ImageOptions& o) { return o.clipX || o.clipY || o.clipW || o.clipH; },
     [](Image* image, ImageOptions* o, int verbose) {
       unsigned w = o->clipW ? static_cast<unsigned>(o->clipW) : toEdge(image->width, o->clipX);
       unsigned h = o->clipH ? static_cast<unsigned>(o->clipH) : toEdge(image->height, o->clipY);
       return clip(image, o->clipX, o->clipY, w, h, o->border ? &o->borderColor : nullptr, verbose);
     },
     nullptr},
    // -rotate
    {[](const ImageOptions& o) { return o.rotate != 0; },
     [](Image* image, ImageOptions* o, int verbose) { return rotate(image, o->rotate, verbose); },
     [](Image* image, const ImageOptions& o) -> std::unique_ptr<RowSource> {
       if (quarterTurns(o.rotate) != 1 || !isColorPicture(image)) return nullptr;
       return quarterTurnedRows(image);
     }},
    // -zoom, -xzoom, -yzoom: an enlarged map is compacted first, unless
    // -colors will reduce it
    {[](const ImageOptions& o) { return o.xzoom || o.yzoom; },
     [](Image* image, ImageOptions* o, int verbose) {
       unsigned xz = o->xzoom, yz = o->yzoom;
       bool enlarges = (xz == 0 && yz > 100) || (yz == 0 && xz > 100) || uint64_t{xz} + yz > 200;
       if (o->colors == 0 && image->type == IRGB && enlarges) compress(image, verbose);
       return zoom(image, xz, yz, verbose, 1);
     },
     [](Image* image, const ImageOptions& o) {
       std::unique_ptr<RowSource> rows = zoomedRows(image, o.xzoom, o.yzoom);
       return rows && isColorPicture(image) ? std::move(rows) : nullptr;
     }},
    // -foreground, -background
    {[](const ImageOptions& o) { return o.foreground || o.background; },
     [](Image* image, ImageOptions* o, int) {
       if (wantsColoring(image, o)) colorBitImage(image, o);
       return image;
     },
     nullptr},
    // -smooth
    {[](const ImageOptions& o) { return o.smooth != 0; },
     [](Image* image, ImageOptions* o, int verbose) { return smooth(image, o->smooth, verbose); },
     nullptr},
    // -gray
    {[](const ImageOptions& o) { return o.grayFlag != 0; },
     [](Image* image, ImageOptions*, int verbose) {
       gray(image, verbose);
       return image;
     },
     [](Image* image, const ImageOptions&) { return grayedRows(image); }},
    // -normalize
    {[](const ImageOptions& o) { return o.normalizeFlag != 0; },
     [](Image* image, ImageOptions*, int verbose) { return normalize(image, verbose); }, nullptr},
    // -brighten
    {[](const ImageOptions& o) { return o.brighten != 0; },
     [](Image* image, ImageOptions* o, int verbose) {
       brighten(image, static_cast<unsigned>(o->brighten), verbose);
       return image;
     },
     nullptr},
    // -colors
    {[](const ImageOptions& o) { return o.colors != 0; },
     [](Image* image, ImageOptions* o, int verbose) {
       if (image->type == ITRUE || (image->type == IRGB && image->rgb.used > o->colors))
         return reduce(image, o->colors, o->colorDither, verbose);
       return image;
     },
     nullptr},
    // -dither, -halftone: a bitmap, coloured again
    {[](const ImageOptions& o) { return o.ditherKind != 0; },
     [](Image* image, ImageOptions* o, int verbose) {
       if (image->depth <= 1) return image;
       // Both yield nothing only for a bitmap, which is never deeper than 1.
       Image* bits = o->ditherKind == 1 ? dither(image, verbose) : halftone(image, verbose);
       Image* result = bits ? bits : image;
       if (wantsColoring(result, o)) colorBitImage(result, o);
       return result;
     },
     nullptr},
};

}  // namespace

Image* processImage(Image* image, ImageOptions* options, int verbose) {
  announce("processImage");
  Image* current = image;
  // The last image a step made; the given image stays with the caller.
  ImagePtr made;
  for (const Step& step : Steps) {
    if (!step.asked(*options)) continue;
    Image* next = step.apply(current, options, verbose);
    if (next != current) {
      made.reset(next);
      current = next;
    }
  }
  // Whatever was asked for, a colour map comes out compacted.
  if (current->type == IRGB && !current->rgb.compressed) compress(current, verbose);
  made.release();
  return current;
}

ImagePtr processImage(ImagePtr image, ImageOptions* options, int verbose) {
  Image* result = processImage(image.get(), options, verbose);
  if (result != image.get()) image.reset(result);
  return image;
}

ImagePlan planImage(Image* image, const ImageOptions* options, int verbose) {
  const Step* only = nullptr;
  unsigned asked = 0;
  for (const Step& step : Steps) {
    if (step.asked(*options)) {
      only = &step;
      asked++;
    }
  }
  ImagePlan plan;
  if (verbose) return plan;
  if (asked == 0) {
    plan.way = ImagePlan::Way::AsLoaded;
  } else if (asked == 1 && only->rows) {
    plan.rows = only->rows(image, *options);
    if (plan.rows) plan.way = ImagePlan::Way::Rows;
  }
  return plan;
}

bool knownGray(const Image* result, const ImageOptions* options) {
  return options->grayFlag && result->type == ITRUE;
}
