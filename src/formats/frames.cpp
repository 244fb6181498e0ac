#include "formats/frames.h"

std::unique_ptr<FrameSource> openFrames(ImageOptions*, int) { return nullptr; }
