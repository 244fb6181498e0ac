// GIF87a and GIF89a images: the first image of a file, as an indexed image.
#pragma once

#include "driver/globals.h"

struct Image;

int gifIdent(const char* fullName, const char* name);
Image* gifLoad(const char* fullName, ImageOptions* options, int verbose);
