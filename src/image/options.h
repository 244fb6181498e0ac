// The options of one image (`ImageOptions`): what the command line says for
// it, extended by the options stored at the end of its file. The driver fills
// the records; the registry, the loaders, the processing pipeline and the
// display read them.
#pragma once

#include <memory>
#include <vector>

#include "image/color.h"

// Options of one image. The strings are not owned: they point into the
// command line, or into `trailText` for options found in the image file.
struct ImageOptions {
  char* name = nullptr;
  int format = -1;
  int atX = 0;
  int atY = 0;
  int atGiven = 0;
  int brighten = 0;
  int center = 0;
  int clipX = 0;
  int clipY = 0;
  int clipW = 0;
  int clipH = 0;
  char* border = nullptr;
  ZebColor borderColor;
  int colorDither = 0;
  unsigned colors = 0;
  int delay = -1;
  int ditherKind = 0;  // 0 none, 1 dither, 2 halftone
  float gamma = 0.0f;
  int grayFlag = 0;
  int keepOrientation = 0;  // show the picture as stored, not upright
  int ignoreProfile = 0;    // colours as stored, not through the file's ICC profile
  int merge = 0;
  int normalizeFlag = 0;
  int rotate = 0;
  int smooth = 0;
  unsigned xzoom = 0;
  unsigned yzoom = 0;
  char* foreground = nullptr;
  char* background = nullptr;
  int trailDone = 0;
  // Words of the trailing options, element 0 the program name; empty when
  // none were found. They point into `trailText`.
  std::vector<char*> trailArgs;
  std::unique_ptr<char[]> trailText;
  int xpmContext = 0;  // one of the XPM_ contexts below
  // A viewer that shows the picture fitted into a window asks for no more
  // of it than that: a loader that can decode at a reduced scale (JPEG)
  // decodes at the smallest that still covers the picture fitted into a
  // window of fitWidth x fitHeight (0: the full size), upright as it will
  // be shown, and says in decodedScale how many times smaller it made it.
  unsigned fitWidth = 0;
  unsigned fitHeight = 0;
  unsigned decodedScale = 1;
};

// The colour contexts of an X Pixmap, by number: none chosen, symbolic,
// monochrome, 4-level gray, gray, colour; `xpmContext` holds one (0 leaves
// the choice to the display), and XpmContextKeys gives each its key.
enum { XPM_NONE = 0, XPM_S = 1, XPM_M = 2, XPM_G4 = 3, XPM_G = 4, XPM_C = 5 };
inline constexpr const char* XpmContextKeys[] = {"", "s", "m", "g4", "g", "c"};

// The colour context (XPM_M to XPM_C) that -xpm's argument names, or 0 after
// a message.
int xpmoption(const char* arg);
