// The connection to the X server and the services other modules ask of it
// without a window: the error handler, a description of the server, the
// default visual, the names of the visual classes and colour names through
// the server when connected (else by the built-in table of image/color.h).
#pragma once

#include "display/state.h"
#include "image/color.h"

void zebDefaultDispinfo(DisplayInfo* dinfo);
int zebOpenDisplay(DisplayInfo* dinfo);
const char* zebDisplayName(const char* name);
void zebCloseDisplay(DisplayInfo* dinfo);

// Class number (StaticGray 0 ... DirectColor 5) and depth of the default
// visual of the connected screen; -1 and 0 without a connection.
int zebDefaultVisual();
int zebDefaultDepth();

void tellAboutDisplay(DisplayInfo* dinfo);

struct VisualClassRow {
  int visualClass;
  const char* name;  // null in the closing row
};

// The visual classes by name, in the order in which a prefix is matched
// (StaticGray is also spelt StaticGrey).
extern const VisualClassRow VisualClassName[];

// "TrueColor" and so on, or "[Unknown Visual Class]".
const char* nameOfVisualClass(int visualClass);

// Parse a colour name or "#" specification into 16-bit components; non-zero
// on success. Without a connection the built-in table is used (saParseXColor),
// and the specification is lower-cased in place.
int zebParseXColor(DisplayInfo* dinfo, char* spec, ZebColor* color);

// The display's offer to the layers below (setDisplayHooks): colours parsed
// with zebParseXColor over the program's connection, and its default visual.
DisplayHooks zebDisplayHooks();
