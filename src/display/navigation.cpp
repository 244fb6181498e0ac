#include "display/navigation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// The step of index k: 2^(k / 3) times 1, 1.25 or 1.5.
double step(int k) {
  static constexpr double Bases[] = {1.0, 1.25, 1.5};
  int octave = k >= 0 ? k / 3 : -((-k + 2) / 3);
  return std::ldexp(Bases[k - 3 * octave], octave);
}

// The index of the largest step at or below the zoom (within rounding).
int stepBelow(double zoom) {
  int k = static_cast<int>(std::floor(std::log2(zoom) * 3)) + 1;
  while (step(k) > zoom * (1 + 1e-9)) k--;
  while (step(k + 1) <= zoom * (1 + 1e-9)) k++;
  return k;
}

}  // namespace

double zoomStepIn(double zoom) {
  int k = stepBelow(zoom);
  // A zoom on a step goes to the next one; between two, to the upper.
  return step(k + 1);
}

double zoomStepOut(double zoom) {
  int k = stepBelow(zoom);
  return step(k) < zoom * (1 - 1e-9) ? step(k) : step(k - 1);
}

bool zoomAllowed(unsigned width, unsigned height, const View& from, const View& to) {
  if (!(to.zoom > 0) || to.zoom > MaxZoom) return false;
  ViewSize size = viewSize(width, height, to);
  if (size.width > MaxViewSide || size.height > MaxViewSide) return false;
  if (to.zoom >= from.zoom) return true;
  ViewSize now = viewSize(width, height, from);
  unsigned longer = std::max(size.width, size.height);
  return longer >= std::min(8u, std::max(now.width, now.height)) && longer >= 8;
}

double fitZoom(unsigned width, unsigned height, unsigned turns, unsigned boxW, unsigned boxH) {
  if (turns % 2) std::swap(width, height);
  if (!width || !height || !boxW || !boxH) return 1.0;
  double zoom = std::min(static_cast<double>(boxW) / width, static_cast<double>(boxH) / height);
  zoom = std::min({zoom, MaxZoom, static_cast<double>(MaxViewSide) / std::max(width, height)});
  return zoom;
}

// The point is the centre of the view pixel there.
ViewPoint viewPointAt(int px, int py, int x, int y, unsigned w, unsigned h) {
  return {w ? (px - x + 0.5) / w : 0.5, h ? (py - y + 0.5) / h : 0.5};
}

ViewPoint turned(ViewPoint p, unsigned turns) {
  for (unsigned t = 0; t < turns % 4; t++) p = {1 - p.v, p.u};
  return p;
}

// The view pixel that holds the point goes under p.
int offsetFor(double f, unsigned size, int p) { return p - static_cast<int>(std::floor(f * size)); }

unsigned panStep(unsigned window) { return std::max(1u, window / 5); }

std::string zoomText(double zoom) {
  double percent = zoom * 100;
  char text[32];
  if (percent >= 99.5)
    std::snprintf(text, sizeof text, "%.0f", percent);
  else
    std::snprintf(text, sizeof text, "%.3g", percent);
  return text;
}
