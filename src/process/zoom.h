// Scaling by whole percentages along X and Y, by pixel replication or
// omission.
#pragma once

#include <cstdint>
#include <memory>

#include "process/rows.h"

struct Image;

// A new image of the same kind, or the image itself when neither axis is
// zoomed (a percentage of 0 or 100), or, after a message, when the zoomed
// image would be over the pixel budget. Without changetitle the title is
// copied as it is.
Image* zoom(Image* image, unsigned xzoom, unsigned yzoom, int verbose, int changetitle);

// The source coordinate of every destination column (or row): a new table
// of *outLength entries, which never decrease.
uint32_t* buildIndex(unsigned length, unsigned percent, unsigned* outLength);

// The destination length buildIndex gives, computed without building the
// index; 2^32 when it would not fit an unsigned.
uint64_t zoomedLength(unsigned length, unsigned percent);

// Whether the index of length entries takes every one of sourceLength
// columns twice, in order.
bool isDoubling(const uint32_t* index, unsigned length, unsigned sourceLength);

// Makes one row of width pixels of pixlen bytes (not a bitmap's) at dst from
// the source row src of sourceWidth pixels, through the column index;
// doubled when isDoubling holds for the index, which takes a faster path.
void zoomPixelRow(const unsigned char* src, unsigned char* dst, const uint32_t* xindex,
                  unsigned width, unsigned sourceWidth, unsigned pixlen, bool doubled);

// The rows of a true-colour picture zoomed as zoom() zooms it, made as they
// are asked for, without an image of their own (whose fresh pages cost the
// kernel more than the zoom itself); a row the zoom repeats is given again
// from the same bytes. Null when zoom() would not make a zoomed picture: an
// image that is not true colour, a zoom of 100 % both ways, a result over
// the pixel budget. The image stays with the caller and must outlive the
// rows.
std::unique_ptr<RowSource> zoomedRows(const Image* image, unsigned xzoom, unsigned yzoom);
