#include "driver/zeb.h"

#include <cstdio>
#include <cstdlib>

#include "driver/globals.h"
#include "input/path.h"

void zebMain(int argc, char** argv) {
  initGlobals();
  announce("main");
  if (argc < 2) {
    std::fprintf(stderr, "Usage: %s [global options] {[image options] image_name ...}\n", argv[0]);
    std::exit(1);
  }
  loadPathsAndExts();
  std::fprintf(stderr, "%s: the command line is not read yet\n", argv[0]);
  std::exit(1);
}
