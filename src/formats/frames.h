// The frames of an animated file (GIF, WebP, JPEG XL), found as loadImage
// finds a file and decoded one at a time by the format's own frame decoder
// (process/frames.h has what a source gives).
#pragma once

#include <cstdint>
#include <memory>

#include "image/options.h"
#include "process/frames.h"

// The frames of the image the record names, found along the image path as loadImage finds it; null
// when the file is not an animation of more than one frame (or not of a format that animates: GIF,
// WebP, JPEG XL). The pixel budget counts the canvas; a canvas over it is refused with the usual
// message (null).
//
// After the null that follows damage, next() keeps giving null without a word; a source whose first
// frame is damaged gives it on the first call (the loaded image then stands). The standard input
// ("stdin") is read once: by loadImage or by openFrames, whichever asks first.
std::unique_ptr<FrameSource> openFrames(ImageOptions* options, int verbose);
