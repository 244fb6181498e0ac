// The window viewer: shows one image in a window of its own, lets the user
// pan it with the first mouse button, and returns the key that ends the
// showing. The top-level viewport window lives from one image to the next;
// each image gets a new image window inside it.
#pragma once

#include <span>
#include <string>

#include "display/state.h"
#include "image/options.h"

struct Image;

// Shows the image and waits for the user. Returns the command that ended
// the showing: "0" to "9", " ", "n", "f", "b", "p", ".", "q", 3 (Ctrl-C), or
// 0 when the viewport was destroyed; "n" also when the delay ran out.
// Throws RunFailure after a message when the image cannot be converted.
char imageInWindow(DisplayInfo* dinfo, Image* image, ImageOptions* options, int argc, char** argv);

// Destroys the image window and the viewport, if they exist.
void cleanUpWindow(DisplayInfo* dinfo);

// The icon name for a title: its first word, without directories, up to its
// first "."; "Unnamed" without a title.
std::string iconName(const char* title);

// Of the depths offered, the smallest that holds imageDepth, else the
// largest; 0 when none is offered.
unsigned pickDepth(std::span<const unsigned> depths, unsigned imageDepth);

// The offset along one axis that keeps an image of `size` inside a window of
// `window`: centred when smaller, else no gap at either edge.
int placeOffset(unsigned size, unsigned window, int offset);
