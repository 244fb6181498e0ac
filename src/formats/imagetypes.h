// The registry: the one place that knows the image formats and the order in
// which a file is offered to them. Each format lives in a file of its own as
// a class that follows the loader contract (formats/loader.h) and provides
// two entry points, declared with the table in imagetypes.cpp:
//
//   int    fooIdent(const char* fullName, const char* name)
//          prints one line describing the file (naming it by `name`) and
//          returns non-zero when it is of the format;
//   Image* fooLoad(const char* fullName, ImageOptions* options, int verbose)
//          returns the decoded image, or null (silently when the file is of
//          another format).
//
// Adding a format: its source file, one row in the table, its fixtures and
// its test file.
#pragma once

#include "image/options.h"

struct Image;

using IdentifyFunction = int (*)(const char* fullName, const char* name);
using LoadFunction = Image* (*)(const char* fullName, ImageOptions* options, int verbose);

struct ImageType {
  IdentifyFunction identify;  // null in the closing row
  LoadFunction load;
  const char* name;
  // For the desktop: the format's media types, each followed by ";", and
  // the file name extensions its files usually carry, blank-separated
  // (lower case); null when it has none. The formats are recognised by
  // their contents, never by these.
  const char* mimeTypes;
  const char* extensions;
};

extern const ImageType ImageTypes[];

// Finds the image named in options and loads it with the first format that
// accepts it; null after a message when none does. Releases every stream.
Image* loadImage(ImageOptions* options, int verbose);

// What loadImage does to every image it has loaded: its colours converted
// through the profile it carries (or to the screen's), then turned upright
// as it records, unless the options say otherwise. Returns the image, or a
// new one (freeing the one given).
Image* settleLoaded(Image* image, ImageOptions* options, int verbose);

// Prints what the named file is; non-zero when a format recognised it.
int identifyImage(const char* name);

void supportedImageTypes();
