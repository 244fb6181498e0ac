/*
 * Holds the one record that zebconvert's option handlers fill, and the two ways a bad command line
 * ends the run, both through the usage text.
 */
#include "driver/convertoptions.h"

#include <cstdlib>

#include "display/state.h"
#include "image/report.h"

ConvertOptions convertOptions;

void convertUsage(const char* progName, const char* why) {
  // The name goes to a %s, so a null one needs a stand-by.
  if (!progName) progName = "zebconvert";
  if (why) message(MsgKind::Info, "%s: %s\n", progName, why);
  message(MsgKind::Info,
          "Usage: %s [-verbose] [-budget pixels] [output options] [image options] image\n"
          "       %s [options] -o FOLDER/ image ...\n"
          "Loads each image as zeb would, applies the image options and writes it: one\n"
          "image to the standard output as PBM, PGM or PPM, or as -format says; with\n"
          "-o FILE to that file, in the format of its extension; with -o FOLDER/ each\n"
          "image into the folder under its own name. Type `zeb -help' for the image\n"
          "options and `man zebconvert' for the output options.\n",
          progName, progName);
  std::exit(1);
}

void badConvertArgument(const char* option, const char* wanted) {
  // No reason is passed on, as the line just printed gives it.
  message(MsgKind::Info, "Bad argument to %s: %s\n", option, wanted);
  convertUsage(globals.progName, nullptr);
}
