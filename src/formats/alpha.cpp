/*
 * Resolves the background option's colour name to the 8-bit colour pixels are mixed over.
 */
#include "formats/alpha.h"

#include <string>

#include "image/color.h"

Background backgroundOf(const LoadContext& ctx) {
  Background bg;
  if (!ctx.options->background) return bg;
  ZebColor color;
  color.red = color.green = color.blue = 65535;
  // A copy, so the lookup cannot alter the option's text.
  std::string name = ctx.options->background;
  lookupColor(name.data(), &color);
  // Keeps the high byte: 65535 becomes 255.
  bg.red = static_cast<unsigned char>(color.red >> 8);
  bg.green = static_cast<unsigned char>(color.green >> 8);
  bg.blue = static_cast<unsigned char>(color.blue >> 8);
  return bg;
}
