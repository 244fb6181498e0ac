// What zebconvert's own options ask for (where and how the pictures are
// written, how many at once), filled by their handlers, and zebconvert's
// usage text.
#pragma once

#include "output/formats.h"

struct ConvertOptions {
  OutputSettings output;
  bool formatGiven = false;          // -format: it wins over an extension
  const char* outputPath = nullptr;  // -o: a file, or a folder for many
  int jobs = 0;                      // -jobs; 0 for one a core
  bool force = false;                // -force: outputs may replace files
};

extern ConvertOptions convertOptions;

// The most conversions -jobs runs at once.
constexpr int MaxJobs = 1024;

// Prints why (when given) and zebconvert's usage; ends the run with status 1.
[[noreturn]] void convertUsage(const char* progName, const char* why);

// "Bad argument to OPTION: WANTED", then the usage; ends the run.
[[noreturn]] void badConvertArgument(const char* option, const char* wanted);
