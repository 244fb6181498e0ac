// Portable bitmaps, graymaps and pixmaps (plain and raw), and the compact
// bitmap with a binary header.
#pragma once

#include "driver/globals.h"

struct Image;

int pbmIdent(const char* fullName, const char* name);
Image* pbmLoad(const char* fullName, ImageOptions* options, int verbose);
