// The shared library AVIF files are read with (formats/avif.cpp), for the
// tests to put another in its place.
#pragma once

#include "image/shared_library.h"

extern SharedLibrary Libavif;
