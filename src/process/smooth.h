// Blurring with a 3 x 3 box filter, one or more passes.
#pragma once

struct Image;

// The smoothed true-colour image (the input itself for passes of 0 or less).
Image* smooth(Image* image, int passes, int verbose);

// One pass: a new true-colour image.
Image* doSmooth(Image* image);
