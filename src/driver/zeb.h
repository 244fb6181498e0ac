// The driver: start-up, personalities, and the loop that takes each image
// through loading, processing and display.
#pragma once

#include "driver/globals.h"  // applyRcBudget

[[noreturn]] void zebMain(int argc, char** argv);

// Plugs what the layers below ask of the layers above into them: the option
// parser applies the words of trailing-options blocks (input/trailing.h), and
// the display parses colours and names its default visual for the loaders
// and the processing (image/color.h); and -visual reads class names with the
// display's table (driver/options.h). zebMain calls it first; the converter,
// which has no display, plugs in only the trailing options.
void installLayerHooks();

// The display gamma that the value of DISPLAY_GAMMA (null when unset) gives:
// the value itself from 0.05 to 20, else 2.2.
float displayGammaFromEnvironment(const char* value);

// The zoom percentage that fits (or, with fill, fills) the screen with the
// first image, as -fullscreen and -fillscreen ask.
unsigned screenZoom(unsigned width, unsigned height, unsigned screenWidth, unsigned screenHeight,
                    bool fill);
