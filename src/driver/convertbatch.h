// Many images converted into one folder, each in a process of its own, a
// number of them at once.
#pragma once

#include <string>
#include <vector>

#include "driver/convertoptions.h"

struct ImageOptions;

// Converts each named image, with the options of the record, into the
// folder (which ends in "/") under its own name less its extension, with
// the extension of the output format; reports each image that cannot be
// converted, and goes on with the others. Returns the run's exit status: 0
// when every image was written, 1 when one was not. An interrupt (SIGINT,
// SIGTERM, SIGHUP) stops the conversions under way, removes their
// temporary files and ends the process by the same signal.
int convertBatch(ImageOptions& record, const std::vector<char*>& names, const std::string& folder,
                 const ConvertOptions& options);

// The processors this process may run on.
int processorCount();

// The name an image's output is given less its extension: the part of the
// image's name after its last "/", less the extension of a compressed file
// (".Z", ".gz", ".bz2", ".xz", ".zst") and then its own.
std::string outputStem(const std::string& name);
