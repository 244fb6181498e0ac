// What the frame decoders of the animated formats (GIF, WebP, JPEG XL)
// share, and their entry points, which openFrames (formats/frames.h) offers
// a file to in the registry's order.
#pragma once

#include <cstdint>
#include <memory>

#include "image/options.h"
#include "input/zio.h"
#include "process/frames.h"

// A format's frames of the file on the stream (opened by the caller, who
// closes it): null, without a word, for a file of another format or one
// that is not an animation of more than one frame (the loader says what is
// wrong with a damaged one); null after a message for an animation that
// cannot be played (a canvas over the pixel budget, a file too large to
// hold). The source holds the file's bytes: it reads the stream to its end.
using FramesFunction = std::unique_ptr<FrameSource> (*)(ZFILE* zf, ImageOptions* options,
                                                        int verbose);

std::unique_ptr<FrameSource> gifFrames(ZFILE* zf, ImageOptions* options, int verbose);
std::unique_ptr<FrameSource> webpFrames(ZFILE* zf, ImageOptions* options, int verbose);
std::unique_ptr<FrameSource> jxlFrames(ZFILE* zf, ImageOptions* options, int verbose);

// How long a frame is shown, in milliseconds, for the delay its file gives:
// a delay of 10 ms or less (0 included) is shown for 100 ms, as browsers
// show it (encoders write 0 meaning "as fast as you can"); one beyond the
// range of the result is shown as long as it can be.
unsigned shownDelay(uint64_t fileMs);
