// The per-image processing pipeline: the operations the options ask for, in
// their fixed order, from one table of steps that applies them and says
// when a picture may be written as its rows are made instead.
#pragma once

#include <memory>

#include "image/image.h"
#include "process/rows.h"

struct ImageOptions;

// Applies what the options ask for, in a fixed order; returns the image
// itself or a new one (the caller then frees the one it passed). Colour
// names (-foreground, -background) are parsed by lookupColor, through the
// display when it has plugged itself in.
Image* processImage(Image* image, ImageOptions* options, int verbose);

// The same, owning: the image given, or the one made from it.
ImagePtr processImage(ImagePtr image, ImageOptions* options, int verbose);

// What a loaded image needs before it is written.
struct ImagePlan {
  enum class Way {
    AsLoaded,  // no step is asked for: the image is written as it is, a
               // colour map as it would be once compacted
    Rows,      // the one step asked for gives its rows as it makes them
    Process,   // processImage, then the image it gives
  };
  Way way = Way::Process;
  std::unique_ptr<RowSource> rows;  // for Way::Rows
};

// Decides from the same steps that processImage applies. Rows are given
// when the one step asked for can make this image's rows as they are
// written (a zoom or a quarter turn clockwise of a true-colour picture with
// colour, -gray of a true-colour picture with linear values), never under
// verbose, where every step runs as processImage runs it and says so. The
// rows read the image (gray levels are made over its store), which stays
// with the caller.
ImagePlan planImage(Image* image, const ImageOptions* options, int verbose);

// Whether every pixel of result, what processImage made under the options,
// is known to be gray without looking: a true-colour image that went
// through -gray, as every step after it maps the three components alike.
bool knownGray(const Image* result, const ImageOptions* options);
