// The per-image processing pipeline and the program's last-resort reports:
// fatal signals, usage and version.
#pragma once

#include "driver/globals.h"

struct Image;

// --- processing -------------------------------------------------------------

// Applies what the options ask for, in a fixed order; returns the image
// itself or a new one (the caller then frees the one it passed).
Image* processImage(DisplayInfo* dinfo, Image* image, ImageOptions* options);

// --- diagnostics ------------------------------------------------------------

// The part of path after its last "/".
const char* tail(const char* path);

// "SEGV", "BUS", "FPE", "ILL", or "Signal %d".
const char* signalName(int sig);

// Handler of the fatal signals: reports where the program was and ends it.
void internalError(int sig);

void version();
[[noreturn]] void usage(const char* progName);
