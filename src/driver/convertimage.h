// One image converted: loaded as zeb loads it, processed as the options
// ask, written to a sink, a file or the standard output.
#pragma once

#include <string>

#include "output/formats.h"
#include "output/sink.h"

struct ImageOptions;

enum class Converted {
  Written,
  NotLoaded,   // the loader has said why
  NotWritten,  // the sink's failure() says why
};

// Loads the image the record names, processes it and writes it to the sink.
Converted convertImage(ImageOptions& record, ImageSink& sink);

// The same into a file of the settings' format at fd; *extension becomes
// the extension a new file of what was written is given (for PNM as the
// picture's kind). On NotWritten, *why says why.
Converted convertToFile(ImageOptions& record, const OutputSettings& settings, int fd,
                        std::string* extension, std::string* why);

// One image to the file path (a new file under a temporary name renamed into
// place, or a device or pipe written straight), with its messages on
// failure; returns the run's exit status.
int convertToPath(ImageOptions& record, const OutputSettings& settings, const std::string& path,
                  bool replace);

// The folder part of a path ("" for none) and the part after the last "/".
std::string folderOf(const std::string& path);
std::string baseOf(const std::string& path);
