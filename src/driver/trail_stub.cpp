// Stand-in for the trailing-options reader so that the loaders link while the
// command-line module that provides the real one is built alongside. It finds
// nothing.
#include "driver/options.h"

void read_trail_opt(ImageOptions* /*options*/, ZFILE* /*zf*/, Image* /*image*/, int /*verbose*/) {}
