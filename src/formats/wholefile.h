// The rest of a stream read into memory, for the libraries that want a
// whole file to seek in (libtiff, libwebp's demuxer). The stream layer does
// not seek, and these files are compressed pictures: bounded by what the
// pixel budget lets a picture hold.
#pragma once

#include <cstddef>
#include <vector>

#include "input/zio.h"

// Bytes a file may hold to be read whole: eight bytes for each pixel the
// budget allows (16-bit RGBA, uncompressed), and at least 64 MiB.
size_t wholeFileLimit();

// Appends the rest of the stream to bytes; false when it holds more than
// limit bytes in all (bytes then holds limit + 1 of them).
bool readRest(ZFILE* zf, std::vector<unsigned char>& bytes, size_t limit);
