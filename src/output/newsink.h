// A sink of the chosen output format.
#pragma once

#include <memory>

#include "output/formats.h"
#include "output/sink.h"

// A sink that writes to the file descriptor in the format of the
// settings, as they say.
std::unique_ptr<ImageSink> newSink(const OutputSettings& settings, int fd);
