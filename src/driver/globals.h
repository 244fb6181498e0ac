// The driver's side of the program state: the records themselves live below
// it (`globals` in display/state.h, `ImageOptions` in image/options.h, the
// last-function record and the debug flag in image/report.h); here are their
// defaults, the number of images a command line may name, and the rules by
// which image options carry over from one image to the next.
#pragma once

#include "display/state.h"
#include "image/options.h"
#include "image/report.h"

constexpr int MaxImages = 5120;

// Sets `globals` and the diagnostics record to the defaults they have before
// the command line is read.
void initGlobals();

// Copies the propagating fields of `persist` into `opts`.
void copyPropagating(const ImageOptions& persist, ImageOptions& opts);

// What -newoptions does to the persistent record.
void resetPropagating(ImageOptions& persist);

// Sets the pixel budget to what the rc file gave (loadPathsAndExts reads
// it), or the default; the command line's -budget comes after it.
void applyRcBudget();
