// The program-wide record of global options and run-time facts (`globals`)
// and the description of the X connection it holds (`DisplayInfo`).
//
// The record sits in the display layer, the lowest one that reads it: the
// connection, the viewer, the root background and the image conversion take
// their choices from it (display name, visual, colour map, geometry, display
// gamma, verbosity). The driver gives it its defaults, fills it from the
// command line and keeps its own facts in it too. Nothing below the display
// sees it: the layers below are handed what they need as arguments.
#pragma once

// The X library's connection type, named here without pulling in Xlib.
typedef struct _XDisplay Display;

struct DisplayInfo {
  int width = 0;            // of the default screen, in pixels
  int height = 0;           // of the default screen, in pixels
  Display* disp = nullptr;  // null while not connected
  int scrn = 0;
  unsigned long colormap = 0;  // default colormap of that screen
};

struct Globals {
  DisplayInfo dinfo;
  const char* progName = nullptr;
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
  int shrink = 0;  // images larger than the window open fitted into it
  int usePixmap = 0;
  const char* geometry = nullptr;
  int visualClass = -1;
  unsigned windowId = 0;
};

extern Globals globals;
