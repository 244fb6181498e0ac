// JFIF-style JPEG files, decoded by libjpeg into gray or true-colour images.
#pragma once

#include "driver/globals.h"

struct Image;

int jpegIdent(const char* fullName, const char* name);
Image* jpegLoad(const char* fullName, ImageOptions* options, int verbose);
