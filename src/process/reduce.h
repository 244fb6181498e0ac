// Colour reduction by median cut over a 15-bit histogram, the mapping of the
// pixels onto the reduced map (plain or with colour dithering), and the
// conversions that widen an image's kind.
#pragma once

#include <cstdint>

struct Image;

// A new colour-mapped image of at most `colors` colours (capped at 32768),
// or the image itself when nothing is to be done.
Image* reduce(Image* image, unsigned colors, int dither, int verbose);

// The image itself when it is true colour, else a true-colour copy.
Image* expandtotrue(Image* image);

// A colour-mapped copy of a bitmap with pixel values 0 and 1; any other
// image is returned as it is.
Image* expandbittoirgb(Image* image, unsigned depth);

// A colour-mapped copy of the image at a greater depth (a bitmap through
// expandbittoirgb); a true-colour image is returned as it is.
Image* expandirgbdepth(Image* image, int depth);

// --- the pieces of the reduction, for its tests ------------------------------

// One candidate list of the nearest-colour cache, for one 1/512 of the cube.
struct NearCell {
  int32_t count = 0;  // 0: not yet filled
  unsigned char* r = nullptr;
  unsigned char* g = nullptr;
  unsigned char* b = nullptr;
  uint16_t* index = nullptr;
};

// Writes every pixel of `result` (whose map holds k colours) from `image`,
// through the lookup table of 15-bit colours; with `dither`, by error
// diffusion, filling unknown lookup entries (0xFFFF) with find_nearest.
void CopyToNewImage(Image* image, Image* result, uint16_t* lookup, int dither, unsigned k,
                    int verbose);

// The map entry of `image` nearest to the centre of the 5-bit cell of the
// colour, among the candidates of its cache cell (the last listed on a tie).
unsigned find_nearest(int r, int g, int b, NearCell* cache, const Image* image);

// Fills the candidate list of the cache cell that holds the colour.
void find_nnearest(int r, int g, int b, NearCell* cell, const Image* image);
