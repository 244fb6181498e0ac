// The registry: the one place that knows the image formats and the order in
// which a file is offered to them. Every format provides two functions:
//
//   int  fooIdent(const char* fullName, const char* name)
//        zopen the file, read what it takes to recognise the format, print
//        one line describing the file (naming it by `name`) when it is of
//        the format, zclose (never znocache) and return non-zero if it was.
//
//   Image* fooLoad(const char* fullName, ImageOptions* options, int verbose)
//        zopen; if the data is not of the format, zclose and return null
//        without a word. Otherwise print the description when verbose,
//        znocache, decode, title the image with a copy of options->name,
//        read_trail_opt after a complete decode, zclose and return it.
#pragma once

#include "driver/globals.h"

struct Image;

using IdentifyFunction = int (*)(const char* fullName, const char* name);
using LoadFunction = Image* (*)(const char* fullName, ImageOptions* options, int verbose);

struct ImageType {
  IdentifyFunction identify;  // null in the closing row
  LoadFunction load;
  const char* name;
};

extern const ImageType ImageTypes[];

// Finds the image named in options and loads it with the first format that
// accepts it; null after a message when none does. Releases every stream.
Image* loadImage(ImageOptions* options, int verbose);

// Prints what the named file is; non-zero when a format recognised it.
int identifyImage(const char* name);

void supportedImageTypes();
