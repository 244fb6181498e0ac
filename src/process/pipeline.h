// The per-image processing pipeline: the operations the options ask for, in
// their fixed order.
#pragma once

struct Image;
struct ImageOptions;

// Applies what the options ask for, in a fixed order; returns the image
// itself or a new one (the caller then frees the one it passed). Colour
// names (-foreground, -background) are parsed by lookupColor, through the
// display when it has plugged itself in.
Image* processImage(Image* image, ImageOptions* options, int verbose);
