// Colormap compression: drops the map entries no pixel uses, merges some
// exact duplicates and renumbers the pixels, in place.
#pragma once

struct Image;

void compress(Image* image, int verbose);
