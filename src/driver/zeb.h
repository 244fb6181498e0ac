// The driver: start-up, personalities, and the loop that takes each image
// through loading, processing and display.
#pragma once

[[noreturn]] void zebMain(int argc, char** argv);

// The display gamma that the value of DISPLAY_GAMMA (null when unset) gives:
// the value itself from 0.05 to 20, else 2.2.
float displayGammaFromEnvironment(const char* value);

// The zoom percentage that fits (or, with fill, fills) the screen with the
// first image, as -fullscreen and -fillscreen ask.
unsigned screenZoom(unsigned width, unsigned height, unsigned screenWidth, unsigned screenHeight,
                    bool fill);
