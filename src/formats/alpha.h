// Transparency mixed over the image option -background (white without
// one), for the formats whose pixels carry an alpha sample.
#pragma once

#include <cstdint>

#include "formats/loader.h"

struct Background {
  unsigned char red = 255, green = 255, blue = 255;
  bool gray() const { return red == green && green == blue; }
};

// The -background colour at 8 bits (white without one, black for a name
// that is no colour).
Background backgroundOf(const LoadContext& ctx);

// fg over bg with an opacity of alpha out of 255, rounded.
inline unsigned char over(unsigned fg, unsigned bg, unsigned alpha) {
  return static_cast<unsigned char>((fg * alpha + bg * (255 - alpha) + 127) / 255);
}

// Four bytes, red, green, blue, alpha, as three over the background.
inline void overBackground(const unsigned char* rgba, unsigned char* rgb, const Background& bg) {
  unsigned a = rgba[3];
  if (a == 255) {
    rgb[0] = rgba[0];
    rgb[1] = rgba[1];
    rgb[2] = rgba[2];
  } else {
    rgb[0] = over(rgba[0], bg.red, a);
    rgb[1] = over(rgba[1], bg.green, a);
    rgb[2] = over(rgba[2], bg.blue, a);
  }
}
