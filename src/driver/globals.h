// The program-wide state: the global options and run-time facts (`globals`),
// the description of the X connection (`DisplayInfo`) and the per-image
// option records (`ImageOptions`) that the command line and the trailing
// options of image files fill in.
#pragma once

#include <memory>
#include <vector>

// The X library's connection type, named here without pulling in Xlib: only
// src/display talks to the server.
typedef struct _XDisplay Display;

// A colour as the colour helpers of the display module hand it back: 16-bit
// components, the pixel value a server allocation gave it and the flags a
// server parse set.
struct ZebColor {
  unsigned long pixel = 0;
  unsigned short red = 0;
  unsigned short green = 0;
  unsigned short blue = 0;
  char flags = 0;
};

struct DisplayInfo {
  int width = 0;            // of the default screen, in pixels
  int height = 0;           // of the default screen, in pixels
  Display* disp = nullptr;  // null while not connected
  int scrn = 0;
  unsigned long colormap = 0;  // default colormap of that screen
};

constexpr int MaxImages = 5120;

struct Globals {
  DisplayInfo dinfo;
  const char* progName = nullptr;
  const char* lastFunction = "main";
  int debug = 0;
  int dumpCore = 0;
  int verbose = 1;
  float displayGamma = 2.2f;
  const char* displayName = nullptr;
  int forkFlag = 0;
  int fillScreen = 0;
  int fit = 0;
  int fullScreen = 0;
  const char* gotoName = nullptr;
  int identify = 0;
  int install = 0;
  int onRoot = 0;
  int privateCmap = 0;
  int setDefault = 0;
  int usePixmap = 0;
  const char* geometry = nullptr;
  int visualClass = -1;
  unsigned windowId = 0;
};

extern Globals globals;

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
  int xpmContext = 0;
};

// Sets `globals` to the defaults it has before the command line is read.
void initGlobals();

// Copies the propagating fields of `persist` into `opts`.
void copyPropagating(const ImageOptions& persist, ImageOptions& opts);

// What -newoptions does to the persistent record.
void resetPropagating(ImageOptions& persist);

// Stores the announcing routine's name for the fatal reports.
inline void announce(const char* name) { globals.lastFunction = name; }

// Reports that memory ran out, naming the last announced routine, and ends
// the program.
[[noreturn]] void memoryExhausted();
