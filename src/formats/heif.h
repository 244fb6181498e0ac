// The shared library HEIF files are read with (formats/heif.cpp), for the
// tests to put another in its place.
#pragma once

#include "image/shared_library.h"

extern SharedLibrary Libheif;
