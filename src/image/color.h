// Colours by name and gamma arithmetic, for every layer: the colour record
// the program passes around, the built-in colour-name table and its parser,
// gamma correction of one colour and the 256-entry gamma table.
//
// The display, when there is one, knows more than this layer: the server's
// own colour database and the default visual of the screen. It plugs them
// in from above with setDisplayHooks; until it does (and in a program
// without a display at all) colours come from the built-in table and there
// is no visual.
#pragma once

// A colour as the colour helpers hand it back: 16-bit components, the pixel
// value a server allocation gave it and the flags a server parse set.
struct ZebColor {
  unsigned long pixel = 0;
  unsigned short red = 0;
  unsigned short green = 0;
  unsigned short blue = 0;
  char flags = 0;
};

struct ColorName {
  // Lower case; the empty name closes the table. Held in the row, not
  // pointed to, so that the table needs no relocation when the program is
  // loaded (738 pointers would be three pages written at every start).
  char name[24];
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

// The classic X colour database, 738 names and a closing row.
extern const ColorName zebXColorTable[];

// Parses a colour name (by the built-in table) or a "#" specification of 1
// to 4 hexadecimal digits a component into 16-bit components; non-zero on
// success, with all three components 0 on failure. The specification is
// lower-cased in place.
int saParseXColor(char* spec, ZebColor* color);

// Raises each component, scaled to 0..1, to the power gamma.
void zebGammaCorrectXColor(ZebColor* color, double gamma);

// Colour names and "#" specifications give a colour as it is seen, on a
// display of this gamma: the values pictures are stored with.
inline constexpr double NamedColorGamma = 2.2;

// Re-encodes a colour given as seen (for NamedColorGamma) for values
// encoded for `gamma` (0: taken as NamedColorGamma); unchanged for
// NamedColorGamma itself.
void encodeNamedColor(ZebColor* color, double gamma);

// table[i] = trunc(255 * (i / 255)^(1 / ratio) + 0.5).
void make_gamma(double ratio, int table[256]);

// What the display offers the layers below it. A member left null keeps the
// built-in behaviour.
struct DisplayHooks {
  // Parses a colour as the display does (through the server's database
  // when connected); the same contract as saParseXColor.
  int (*parseColor)(char* spec, ZebColor* color) = nullptr;
  // Class number (StaticGray 0 ... DirectColor 5) and depth of the default
  // visual of the connected screen; -1 and 0 without a connection.
  int (*defaultVisual)() = nullptr;
  int (*defaultDepth)() = nullptr;
};

void setDisplayHooks(const DisplayHooks& hooks);

// Parses a colour through the display's hook, else by saParseXColor.
int lookupColor(char* spec, ZebColor* color);

// The default visual's class and depth through the display's hooks; -1 and
// 0 without them.
int displayVisualClass();
int displayDepth();
