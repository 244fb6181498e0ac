// Device-independent bitmaps: the info header and the pixel data that BMP
// files and the BMP entries of icons share. The info header, little-endian:
//
//   size            4 bytes: 12 (OS/2 1.x core), 16 or 64 (OS/2 2.x), 40
//                   (version 3), 52 or 56 (version 3 with masks), 108
//                   (version 4), 124 (version 5)
//   width, height   2 bytes each in the core header, else 4 bytes, signed;
//                   a negative height stores the rows top-down
//   planes          2 bytes, 1
//   bit count       2 bytes: 1, 2, 4, 8, 16, 24 or 32
//   compression     4 bytes: 0 none, 1 RLE8, 2 RLE4, 3 bit fields, 6 bit
//                   fields with alpha (4 and 5, JPEG and PNG, are not read)
//   image size, x and y resolution   4 bytes each
//   colours used    4 bytes: palette entries, 0 for 2^bit count
//   colours important                4 bytes
//   masks           red, green, blue (and alpha) 4 bytes each: within a
//                   header of 52 bytes or more, or after a version 3
//                   header with bit fields
//
// Then the palette, 3 bytes an entry (blue, green, red) after a core
// header, 4 (blue, green, red, 0) after the others, and the rows, each
// padded to 4 bytes, bottom row first unless the height is negative.
// Pixels of 1 to 8 bits index the palette (most significant bits first);
// 24-bit pixels are blue, green, red; 16- and 32-bit pixels are split by
// the masks (5-5-5 and 8-8-8 without bit fields). Run-length data is a
// series of (count, index) pairs and escapes: 0 0 the end of a row, 0 1
// the end of the picture, 0 2 dx dy a move, 0 n n literal indexes padded to
// 2 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "formats/alpha.h"
#include "formats/loader.h"

enum DibCompression : unsigned {
  DibRgb = 0,
  DibRle8 = 1,
  DibRle4 = 2,
  DibBitFields = 3,
  DibAlphaBitFields = 6
};

// The largest info header read.
constexpr size_t DibMaxHeader = 124;

struct DibInfo {
  uint32_t headerSize = 0;
  unsigned width = 0, height = 0;
  bool topDown = false;
  unsigned bitCount = 0;
  unsigned compression = DibRgb;
  uint32_t colorsUsed = 0;
  uint32_t masks[4] = {};    // red, green, blue, alpha
  bool masksFollow = false;  // bit fields after a version 3 header: 12 or 16 bytes
  unsigned entryBytes = 4;   // bytes of a palette entry

  bool mapped() const { return bitCount <= 8; }
  bool hasAlpha() const { return !mapped() && masks[3] != 0; }
  unsigned maskBytes() const {
    return masksFollow ? (compression == DibAlphaBitFields ? 16 : 12) : 0;
  }
  // Palette entries the data may index.
  unsigned paletteEntries() const;
  const char* headerName() const;
  // "8-bit palette", "32-bit RGBA", ... for a description.
  std::string kind() const;
  // ", RLE8", ", bit fields", ", top-down" or nothing.
  std::string layout() const;
};

// Reads the info header (its first 4 bytes give its size; header holds at
// least that many, up to DibMaxHeader). Null, or what is wrong with it.
const char* readDibInfo(std::span<const unsigned char> header, DibInfo& info);

// Reads the masks that follow a version 3 header with bit fields.
void readDibMasks(std::span<const unsigned char> bytes, DibInfo& info);

// What is wrong with the masks (each must be one run of bits), or nothing.
std::string dibMaskProblem(const DibInfo& info);

// Bytes of a padded row, 0 when it would not fit.
size_t dibRowBytes(unsigned width, unsigned bitCount);

// Where the palette and pixels come from: the stream, at the palette.
struct DibSource {
  ZFILE* zf;
  size_t position;  // bytes of the file read so far
  size_t read(unsigned char* out, size_t n);
  // Skips forward to a file offset; false when it is behind or the data ends first.
  bool skipTo(size_t offset);
};

struct DibOptions {
  size_t pixelOffset = 0;      // where the pixels start (0: right after the palette)
  bool reservedAlpha = false;  // 32-bit pixels without bit fields carry alpha (icons)
  bool andMask = false;        // a 1-bit transparency mask follows the pixels (icons)
};

// Reads the palette and pixels into an image: palette pixels as a mapped
// image (a bitmap for 1 bit), others as true colour with any alpha mixed
// over the background. A cut file keeps the rows read (status Partial,
// after a message). Null after a message when nothing could be read.
Image* decodeDib(LoadContext& ctx, DibSource& source, const DibInfo& info,
                 const DibOptions& options, Decoded& status);
