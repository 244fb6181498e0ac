#include "driver/diagnostics.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/connection.h"

const char* tail(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SEGV";
    case SIGBUS: return "BUS";
    case SIGFPE: return "FPE";
    case SIGILL: return "ILL";
    default: {
      static char text[32];
      std::snprintf(text, sizeof text, "Signal %d", sig);
      return text;
    }
  }
}

namespace {

void printStars() {
  char line[81];
  std::memset(line, '*', 80);
  line[80] = '\0';
  std::fputs(line, stdout);
}

}  // namespace

// The report goes out with stdio, flushed as soon as each part is written:
// the description of the server may fault again, and abort() (under -debug)
// would drop whatever is still buffered.
void internalError(int sig) {
  static volatile sig_atomic_t entries = 0;
  entries = entries + 1;
  if (entries == 1) {
    std::printf(
        "An internal error (%s) has occurred. Last function was %s.\n"
        "If you would like to file a bug report, please send email to %s\n"
        "with a description of how you triggered the bug, the output of zeb\n"
        "before the failure, and the following information:\n\n",
        signalName(sig), globals.lastFunction, ZEB_BUG_ADDRESS);
    printStars();
    std::printf("\nzeb Version %s.%s\n", ZEB_VERSION, ZEB_PATCHLEVEL);
    std::fflush(stdout);
    tellAboutDisplay(&globals.dinfo);
    printStars();
    std::printf("\n\n");
    std::fflush(stdout);
  } else if (entries == 2) {
    std::fprintf(stderr,
                 "An internal error has occurred within the internal error handler.  No more\n"
                 "information about the error is available, sorry.\n");
  }
  if (globals.debug) {
    std::fflush(stdout);
    std::abort();
  }
  std::printf("If you run zeb again with the -dumpcore flag, then it will core dump\n");
  std::printf("so you can investigate the problem yourself.\n");
  std::exit(1);
}

void version() {
  std::printf("zeb version %s patchlevel %s\n", ZEB_VERSION, ZEB_PATCHLEVEL);
  std::printf("Based on quillframe version %s patchlevel %s\n", ZEB_BASE_VERSION,
              ZEB_BASE_PATCHLEVEL);
  std::printf("Please send email to %s for\npraise or bug reports.\n", ZEB_BUG_ADDRESS);
}

void usage(const char* progName) {
  const char* name = tail(progName ? progName : "zeb");
  version();
  std::printf("\nUsage: %s [global options] {[image options] image_name ...}\n\n", name);
  std::printf(
      "Type `%s -help [option ...]' for information on a particular option, or\n"
      "`%s -help' to enter the interactive help facility.\n",
      name, name);
  std::exit(1);
}
