// The driver's side of the program state: the records themselves live below
// it (`globals` in display/state.h, `ImageOptions` in image/options.h, the
// last-function record and the debug flag in image/report.h); here are their
// defaults and the number of images a command line may name. Which image
// options carry over from one image to the next is the option table's to say
// (driver/options.h).
#pragma once

#include "display/state.h"
#include "image/options.h"
#include "image/report.h"

constexpr int MaxImages = 5120;

// Sets `globals` and the diagnostics record to the defaults they have before
// the command line is read.
void initGlobals();

// Sets the pixel budget to what the rc file gave (loadPathsAndExts reads
// it), or the default; the command line's -budget comes after it.
void applyRcBudget();
