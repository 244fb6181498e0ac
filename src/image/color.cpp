/*
 * Turns colour text into 16-bit components and applies power-law gamma to single colours or to a
 * 256-entry table. Colour lookups and visual queries consult one file-wide set of hooks, which
 * setDisplayHooks replaces as a whole; a null member selects the built-in answer. Gamma results
 * pass through inRange before they are narrowed to integers.
 */
#include "image/color.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "image/bytes.h"

namespace {

DisplayHooks Hooks;

// A gamma that is not positive would give values beyond the range of the
// result (or none at all); they are held to that range, while positive
// gammas never leave it.
double inRange(double v, double top) { return v >= 0.0 ? (v <= top ? v : top) : 0.0; }

}  // namespace

int saParseXColor(char* spec, ZebColor* color) {
  color->red = color->green = color->blue = 0;
  if (!spec[0]) return 0;
  for (char* p = spec; *p; p++)
    *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  if (spec[0] == '#') {
    size_t digits = std::strlen(spec + 1);
    if (digits != 3 && digits != 6 && digits != 9 && digits != 12) return 0;
    int n = static_cast<int>(digits / 3);
    unsigned short* components[3] = {&color->red, &color->green, &color->blue};
    unsigned values[3];
    // Values are stored only after all three parse, so a bad digit in the last component still
    // leaves the colour 0.
    for (int i = 0; i < 3; i++) {
      int v = hstoi(spec + 1 + i * n, n);
      if (v < 0) return 0;
      values[i] = static_cast<unsigned>(v);
    }
    // Widens so that the largest digits reach 65535: f gives 0xffff, 80 gives 0x8080, and 800
    // gives 2048 * 65535 / 4095 = 32775.
    for (int i = 0; i < 3; i++) {
      unsigned v = values[i];
      switch (n) {
        case 1: v *= 0x1111; break;
        case 2: v *= 0x101; break;
        case 3: v = v * 65535 / 4095; break;
        default: break;
      }
      *components[i] = static_cast<unsigned short>(v);
    }
    return 1;
  }
  // A plain strcmp suffices because spec is already lower case, like the table.
  for (const ColorName* row = zebXColorTable; row->name[0]; row++) {
    if (std::strcmp(row->name, spec) == 0) {
      color->red = static_cast<unsigned short>(row->red * 257);
      color->green = static_cast<unsigned short>(row->green * 257);
      color->blue = static_cast<unsigned short>(row->blue * 257);
      return 1;
    }
  }
  return 0;
}

void zebGammaCorrectXColor(ZebColor* color, double gamma) {
  auto correct = [gamma](unsigned short c) {
    // Adding 0.5 makes the truncating cast round to nearest.
    return static_cast<unsigned short>(
        inRange(std::pow(c / 65535.0, gamma) * 65535.0 + 0.5, 65535.0));
  };
  color->red = correct(color->red);
  color->green = correct(color->green);
  color->blue = correct(color->blue);
}

void encodeNamedColor(ZebColor* color, double gamma) {
  // Testing for a positive gamma first also keeps 0 out of the division. A gamma of 1.1 gives
  // exponent 2, darkening 0.5 to 0.25.
  if (gamma > 0.0 && gamma != NamedColorGamma)
    zebGammaCorrectXColor(color, NamedColorGamma / gamma);
}

void make_gamma(double ratio, int table[256]) {
  for (int i = 0; i < 256; i++)
    table[i] = static_cast<int>(inRange(255.0 * std::pow(i / 255.0, 1.0 / ratio) + 0.5, 255.0));
}

void setDisplayHooks(const DisplayHooks& hooks) { Hooks = hooks; }

int lookupColor(char* spec, ZebColor* color) {
  return Hooks.parseColor ? Hooks.parseColor(spec, color) : saParseXColor(spec, color);
}

int displayVisualClass() { return Hooks.defaultVisual ? Hooks.defaultVisual() : -1; }

int displayDepth() { return Hooks.defaultDepth ? Hooks.defaultDepth() : 0; }
