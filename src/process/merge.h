// Pasting one image onto another, for collages.
#pragma once

#include "driver/globals.h"

struct Image;

// The destination with the source pasted at (x, y), cut to the destination:
// the destination itself, or a new true-colour image when the two are not
// both bitmaps and the destination was not true colour.
Image* merge(Image* dest, Image* src, int x, int y, ImageOptions* options);

Image* bitmapToBitmap(Image* src, Image* dest, unsigned x, unsigned y, unsigned w, unsigned h);
Image* anyToTrue(Image* src, Image* dest, unsigned x, unsigned y, unsigned w, unsigned h);
