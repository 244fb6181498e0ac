// The per-image processing pipeline: the operations the options ask for, in
// their fixed order.
#pragma once

#include "driver/globals.h"

struct Image;

// Applies what the options ask for, in a fixed order; returns the image
// itself or a new one (the caller then frees the one it passed).
Image* processImage(DisplayInfo* dinfo, Image* image, ImageOptions* options);
