// The viewer's arithmetic for moving about an image, without X: the zoom
// steps, the zoom that fits a window, where the view goes when it is zoomed
// or turned about a point, and how far a key moves it.
#pragma once

#include <string>

#include "process/view.h"

// The zoom steps are 2^n times 1, 1.25 and 1.5 (100 %, 125 %, 150 %, 200 %
// ..., 75 %, 62.5 %, 50 % ...): about 1.26 times apart, and every power of
// two, 100 % among them, on the way.
double zoomStepIn(double zoom);
double zoomStepOut(double zoom);

// The zooms a view may take: no smaller than makes its longer side 8
// pixels (or the picture's whole view when that is smaller already), no
// larger than 3200 % or than a side of 32767 pixels, the largest window X
// can place.
constexpr double MaxZoom = 32.0;
constexpr unsigned MaxViewSide = 32767;
bool zoomAllowed(unsigned width, unsigned height, const View& from, const View& to);

// The largest zoom at which the view of a picture of width x height (with
// the view's turns) fits into a window of boxW x boxH, within the zooms
// allowed.
double fitZoom(unsigned width, unsigned height, unsigned turns, unsigned boxW, unsigned boxH);

// A point of the view held as fractions of its width and height, so that it
// can be found again in the view after a zoom or a turn.
struct ViewPoint {
  double u = 0.5, v = 0.5;
};

// The view point under window position (px, py) when the view stands at
// offset (x, y) and is w x h.
ViewPoint viewPointAt(int px, int py, int x, int y, unsigned w, unsigned h);

// Where the same point of the picture lies in the view after it is turned
// by `turns` quarter turns clockwise.
ViewPoint turned(ViewPoint p, unsigned turns);

// The offset along one axis that puts fraction f of a view of `size` under
// window position p.
int offsetFor(double f, unsigned size, int p);

// How far an arrow key moves the view: a fifth of the window, at least a
// pixel.
unsigned panStep(unsigned window);

// The zoom, in percent, as the window's title gives it: whole percents
// from 100 % up, three figures below.
std::string zoomText(double zoom);
