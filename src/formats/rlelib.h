// A small reader for Utah Raster Toolkit run-length encoded images: the
// header, its comments and one scanline at a time through a ZFILE. Layout,
// all numbers little-endian:
//
//   0  2  magic 0xCC52
//   2  2  x position (signed)        4  2  y position (signed)
//   6  2  width (signed)             8  2  height (signed)
//   10 1  flags: 1 clear first, 2 no background, 4 alpha channel, 8 comments
//   11 1  colour channels (signed)   12 1  bits per pixel (samples are bytes)
//   13 1  colour map channels        14 1  colour map length as a power of two
//   15    background: one byte per channel, padded to an odd count, unless
//         flag 2 is set (then one filler byte)
//         colour map: map channels x 2^length 16-bit values, channel by channel
//         comments when flag 8 is set: a 16-bit length, then NUL-terminated
//         "name=value" strings, padded to an even length
//         scanline operations: an opcode byte and an operand byte; with the
//         opcode's bit 6 set the operand is a 16-bit value after them
//
//   1 skip lines (count)      2 set colour (channel; 255 is alpha)
//   3 skip pixels (count)     5 byte data (count - 1 bytes follow, padded to even)
//   6 run data (count - 1; a 16-bit word follows, its low byte repeated)
//   7 end of image
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "input/zio.h"

// rle_get_setup's results besides 0.
enum {
  RLE_NOT_RLE = -1,
  RLE_EMPTY = -3,
  RLE_EOF = -4,
  RLE_BAD_MAP = -5,  // a colour map length outside 2^0 to 2^15
};

// Background modes.
enum { RLE_NO_BACKGROUND = 0, RLE_OVERLAY = 1, RLE_CLEAR_FIRST = 2 };

constexpr int RleAlphaChannel = 255;
constexpr int RleMaxMapShift = 15;

// The header of one file and the reader's state between scanlines.
struct RleSetup {
  ZFILE* stream = nullptr;
  int ncolors = 0;
  std::vector<unsigned char> bg_color;  // one value a channel, or empty
  bool alpha = false;
  int background = RLE_NO_BACKGROUND;
  int xmin = 0, xmax = 0, ymin = 0, ymax = 0;
  int ncmap = 0;
  int cmaplen = 0;             // the map has 2^cmaplen entries a channel
  std::vector<uint16_t> cmap;  // ncmap x 2^cmaplen values, channel 0 first
  std::vector<std::string> comments;
  std::bitset<256> bits;  // channels whose data is stored; 255 is alpha

  int scan_y = 0;      // current scanline
  long vert_skip = 0;  // lines still to skip
  bool is_eof = false;
};

// Reads the header from setup.stream: 0, or one of the results above.
int rle_get_setup(RleSetup& setup);

// Reads one scanline into rows: rows[0] is the alpha row, rows[c + 1] the row
// of channel c, each xmax + 1 bytes addressed by the absolute x position (a
// null row is not stored). Returns the scanline number, or -1 after an
// unknown opcode.
int rle_getrow(RleSetup& setup, std::span<unsigned char* const> rows);

// The value of the first comment that matches name, or null.
const char* rle_getcom(const char* name, const RleSetup& setup);

// The value of comment when it is name ("name" alone, or "name=value"), else
// null.
const char* match(const char* name, const char* comment);

// One 256-entry byte table per channel: what each stored value stands for.
struct RleChannelMaps {
  std::vector<std::array<unsigned char, 256>> tables;  // the distinct tables
  std::vector<size_t> byChannel;                       // a table index per channel
  const unsigned char* operator[](size_t channel) const {
    return tables[byChannel[channel]].data();
  }
};

// The channel maps for at least minimum channels, passed through gamma.
RleChannelMaps buildmap(const RleSetup& setup, int minimum, double gamma);
