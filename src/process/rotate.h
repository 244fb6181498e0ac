// Turning an image clockwise by multiples of 90 degrees.
#pragma once

#include <memory>

#include "process/rows.h"

struct Image;

// A new image turned clockwise by degrees (a positive multiple of 90; 360
// and more make full turns). An image is returned as it is for 0 or less.
// An image of no kind it knows is reported and ends the run (RunFailure).
Image* rotate(Image* image, int degrees, int verbose);

// Where the bitmap pixel at byte offset `offset`, bit `bit` (0 the leftmost)
// of a width x height bitmap lands after a quarter turn.
void rotate_bitmap(unsigned long offset, unsigned bit, unsigned width, unsigned height,
                   unsigned long* destOffset, unsigned* destBit);

// The quarter turns clockwise (0 to 3) that rotate() makes for degrees.
unsigned quarterTurns(int degrees);

// Rows first to first + count - 1 of the image (pixels of one to four bytes,
// not a bitmap) turned a quarter clockwise, made into out one after the
// other: row x is source column x read from the bottom. For a writer that
// sends the turned picture without making it whole.
void quarterTurnRows(const Image* image, unsigned first, unsigned count, unsigned char* out);

// The rows of a true-colour picture turned a quarter clockwise, as rotate()
// makes them, made in bands of about half a megabyte as they are asked for,
// without the turned image. Null for an image that is not true colour. The
// image stays with the caller and must outlive the rows.
std::unique_ptr<RowSource> quarterTurnedRows(const Image* image);
