// The window viewer: shows one image in a window of its own, lets the user
// pan it with the first mouse button, and returns the key that ends the
// showing. The top-level viewport window lives from one image to the next;
// each image gets a new image window inside it.
#pragma once

#include <functional>
#include <span>
#include <string>

#include "display/state.h"
#include "image/image.h"
#include "image/options.h"

class FrameSource;

// The further frames of an animation, which the window plays after the
// image (its first frame), and how each is made ready as the image was.
struct Animation {
  FrameSource* frames = nullptr;
  // A new image of the frame with the image options applied, as they were
  // to the image; null leaves the frame as it is.
  std::function<ImagePtr(const Image& frame)> prepare;
};

// What the viewer is told beside the image, and what it tells back.
struct ShowRequest {
  Animation animation;
  // The image is the file's picture decoded this many times smaller, for
  // showing it fitted.
  unsigned decodedScale = 1;
  // The image is the full-size picture that the last showing asked for:
  // it is shown with the view the user had.
  bool restoreView = false;
  // Set by imageInWindow when the user zoomed in past the picture decoded
  // small: the caller loads it again at full size and shows it with
  // restoreView (the command returned is ".").
  bool wantFullSize = false;
};

// Shows the image and waits for the user. Returns the command that ended
// the showing: "0" to "9", " ", "n", "f", "b", "p", ".", "q", 3 (Ctrl-C), or
// 0 when the viewport was destroyed; "n" also when the delay ran out. The
// keys that zoom, pan and turn the view, and those that play an animation,
// are handled here. Throws RunFailure after a message when the image cannot
// be converted.
char imageInWindow(DisplayInfo* dinfo, Image* image, ImageOptions* options, int argc, char** argv,
                   ShowRequest* request = nullptr);

// Whether the next image opens fitted into the window when it is larger
// than the window: under -shrink, or once "w" was pressed (until "=").
bool fitsNewImages();

// The window an image larger than the screen would get, which a fitted
// image is fitted into: the size -geometry gives, the screen under
// -fullscreen and -fillscreen, else nine tenths of the screen.
struct WindowBox {
  unsigned width = 0, height = 0;
};
WindowBox fitBox(DisplayInfo* dinfo);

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
