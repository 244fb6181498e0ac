// The connection to the X server and the services other modules ask of it
// without a window: the error handler, a description of the server, the
// default visual, colour names (through the server when connected, else by
// the built-in table) and gamma tables.
#pragma once

#include "driver/globals.h"

struct ColorName {
  const char* name;  // lower case; the empty name closes the table
  unsigned char red;
  unsigned char green;
  unsigned char blue;
};

// The classic X colour database, 738 names and a closing row.
extern const ColorName zebXColorTable[];

void zebDefaultDispinfo(DisplayInfo* dinfo);
int zebOpenDisplay(DisplayInfo* dinfo);
const char* zebDisplayName(const char* name);
void zebCloseDisplay(DisplayInfo* dinfo);

// Class number (StaticGray 0 ... DirectColor 5) and depth of the default
// visual of the connected screen; -1 and 0 without a connection.
int zebDefaultVisual();
int zebDefaultDepth();

void tellAboutDisplay(DisplayInfo* dinfo);

// Parse a colour name or "#" specification into 16-bit components; non-zero
// on success. Without a connection the built-in table is used, and the
// specification is lower-cased in place.
int zebParseXColor(DisplayInfo* dinfo, char* spec, ZebColor* color);
int saParseXColor(DisplayInfo* dinfo, char* spec, ZebColor* color);

// Raises each component, scaled to 0..1, to the power gamma.
void zebGammaCorrectXColor(ZebColor* color, double gamma);

// table[i] = trunc(255 * (i / 255)^(1 / ratio) + 0.5).
void make_gamma(double ratio, int table[256]);
