// Cutting a rectangle out of an image, with a border of one colour where the
// rectangle reaches beyond the image, and painting a rectangle.
#pragma once

#include <cstdint>

struct Image;
struct ZebColor;

// A new image of w x h; negative x or y place the image further right or
// down. The border is painted in the given colour (linear 16-bit
// components, encoded for the image's gamma on the way), or white when it is
// null. A result that would be over the pixel budget is not made: the
// image itself comes back, after a message. An image of no kind it knows is
// reported and ends the run (RunFailure).
Image* clip(Image* image, int x, int y, unsigned w, unsigned h, const ZebColor* border,
            int verbose);

// Paints the rectangle with one pixel value (a bitmap: set when non-zero).
void fill(Image* image, unsigned x, unsigned y, unsigned w, unsigned h, uint32_t pixel);
