// Writing a picture to a sink: an image, its kind of rows chosen from its
// colours, or rows as a step makes them.
#pragma once

#include "output/sink.h"

struct Image;
class RowSource;

// Writes the image as a bitmap when it is one of white and black, gray rows
// when every colour in it is a gray, else as colour rows; its values
// re-encoded through the gamma table of ratio gammaRatio when that is not
// 1. knownGray: the caller knows that every pixel of a true-colour image is
// gray, which spares looking. Returns false when writing failed.
bool writeImage(const Image* image, ImageSink& sink, double gammaRatio = 1.0,
                bool knownGray = false);

// An image as its loader left it, whose colour map may hold entries no pixel
// uses and duplicates: written as it would be once compacted, without
// compacting it where that can be helped (which may still happen, and
// changes the image).
bool writeLoadedImage(Image* image, ImageSink& sink);

// Writes the rows as they come. Returns false when writing failed.
bool writeRows(RowSource& rows, ImageSink& sink);
