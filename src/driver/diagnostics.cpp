/*
 * Builds the program's short console texts: base names, signal names, the version banner, and a
 * usage message that prints the banner first and then exits with status 1.
 */
#include "driver/diagnostics.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/report.h"

const char* tail(const char* path) {
  const char* slash = std::strrchr(path, '/');
  // The result points into path, so it lives only as long as path does; a path ending in a slash
  // gives an empty string.
  return slash ? slash + 1 : path;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SEGV";
    case SIGBUS: return "BUS";
    case SIGFPE: return "FPE";
    case SIGILL: return "ILL";
    default: {
      // Static so that the text outlives the call; the next signal without a case of its own
      // overwrites it.
      static char text[32];
      std::snprintf(text, sizeof text, "Signal %d", sig);
      return text;
    }
  }
}

void version() {
  message(MsgKind::Info, "zeb version %s patchlevel %s\n", ZEB_VERSION, ZEB_PATCHLEVEL);
  message(MsgKind::Info, "Based on quillframe version %s patchlevel %s\n", ZEB_BASE_VERSION,
          ZEB_BASE_PATCHLEVEL);
  message(MsgKind::Info, "Please send email to %s for\npraise or bug reports.\n", ZEB_BUG_ADDRESS);
}

void usage(const char* progName) {
  const char* name = tail(progName ? progName : "zeb");
  version();
  message(MsgKind::Info, "\nUsage: %s [global options] {[image options] image_name ...}\n\n", name);
  message(MsgKind::Info,
          "Type `%s -help [option ...]' for information on a particular option, or\n"
          "`%s -help' to enter the interactive help facility.\n",
          name, name);
  std::exit(1);
}
