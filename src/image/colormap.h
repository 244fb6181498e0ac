// Filling a colour map: from a file's palette, or with a ramp of grays.
//
// Palettes hold 8-bit values; a map holds 16-bit ones. An 8-bit value v
// goes into the map as v << 8 (so 255 is 65280, not full white), as every
// loader has always stored it. Each helper writes the entries it is given,
// no more than the map has room for, and sets `used` to the entries written.
#pragma once

#include <span>

#include "image/image.h"

// Entry i from bytes 3i, 3i + 1 and 3i + 2: red, green, blue.
void setMapFromPalette(RGBMap& map, std::span<const unsigned char> rgbTriples);

// Entry i from red[i], green[i] and blue[i], for palettes stored as three
// planes; as many entries as the shortest plane.
void setMapFromPlanes(RGBMap& map, std::span<const unsigned char> red,
                      std::span<const unsigned char> green, std::span<const unsigned char> blue);

// Entry i of one 8-bit red, green, blue colour (the map's used count is
// left alone): for palettes whose entries need work of their own.
inline void setMapEntry(RGBMap& map, unsigned i, unsigned red, unsigned green, unsigned blue) {
  if (i >= map.size) return;
  map.red[i] = static_cast<unsigned short>(red << 8);
  map.green[i] = static_cast<unsigned short>(green << 8);
  map.blue[i] = static_cast<unsigned short>(blue << 8);
}

// The first `count` of `levels` evenly spaced grays from black to full
// white: entry i is i * 65535 / (levels - 1). For the samples of a file
// whose top value (levels - 1) means white.
void setGrayRamp(RGBMap& map, unsigned levels, unsigned count);
inline void setGrayRamp(RGBMap& map, unsigned levels) { setGrayRamp(map, levels, levels); }

// The 2^bits grays of bits-bit samples (1 to 16) widened to 16 bits by
// shifting: entry i is i << (16 - bits), so the top one is a step short of
// white (65280 for 8 bits).
void setShiftedGrayRamp(RGBMap& map, unsigned bits);
