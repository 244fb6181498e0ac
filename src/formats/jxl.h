// The shared library JPEG XL files are read with (formats/jxl.cpp), for the
// tests to put another in its place.
#pragma once

#include "image/shared_library.h"

extern SharedLibrary Libjxl;
