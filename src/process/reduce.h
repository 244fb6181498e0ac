// Colour reduction (median cut refined by k-means over the exact colours),
// the mapping of the pixels onto the reduced map (plain or with colour
// dithering), and the conversions that widen an image's kind.
#pragma once

#include <cstdint>

struct Image;

// A new colour-mapped image of at most `colors` colours (capped at 32768),
// or the image itself when nothing is to be done. A picture of no more
// colours than that keeps every one exactly; the values stay encoded for
// the image's gamma.
Image* reduce(Image* image, unsigned colors, int dither, int verbose);

// The image itself when it is true colour, else a true-colour copy.
Image* expandtotrue(Image* image);

// A colour-mapped copy of a bitmap with pixel values 0 and 1; any other
// image is returned as it is.
Image* expandbittoirgb(Image* image, unsigned depth);

// A colour-mapped copy of the image at a greater depth (a bitmap through
// expandbittoirgb); a true-colour image is returned as it is.
Image* expandirgbdepth(Image* image, int depth);
