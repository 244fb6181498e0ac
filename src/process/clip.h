// Cutting a rectangle out of an image, with a border of one colour where the
// rectangle reaches beyond the image, and painting a rectangle.
#pragma once

#include <cstdint>

#include "driver/globals.h"

struct Image;

// A new image of w x h; negative x or y place the image further right or
// down. The border colour is the options' border colour when given, else
// white.
Image* clip(Image* image, int x, int y, unsigned w, unsigned h, ImageOptions* options);

// Paints the rectangle with one pixel value (a bitmap: set when non-zero).
void fill(Image* image, unsigned x, unsigned y, unsigned w, unsigned h, uint32_t pixel);
