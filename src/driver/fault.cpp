// The fatal-signal report of the viewer.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/connection.h"
#include "driver/diagnostics.h"
#include "image/report.h"

namespace {

void printStars() {
  char line[81];
  std::memset(line, '*', 80);
  line[80] = '\0';
  // Written without the flush a message gives a line it does not end: the
  // report is flushed only where it says so.
  std::fputs(line, messageStream(MsgKind::Info));
}

}  // namespace

// The report goes out as messages (standard output, or where zebconvert
// sends them), flushed as soon as each part is written: the description of
// the server may fault again, and abort() (under -debug) would drop whatever
// is still buffered.
void internalError(int sig) {
  static volatile sig_atomic_t entries = 0;
  entries = entries + 1;
  if (entries == 1) {
    message(MsgKind::Info,
            "An internal error (%s) has occurred. Last function was %s.\n"
            "If you would like to file a bug report, please send email to %s\n"
            "with a description of how you triggered the bug, the output of zeb\n"
            "before the failure, and the following information:\n\n",
            signalName(sig), diagnostics.lastFunction, ZEB_BUG_ADDRESS);
    printStars();
    message(MsgKind::Info, "\nzeb Version %s.%s\n", ZEB_VERSION, ZEB_PATCHLEVEL);
    std::fflush(messageStream(MsgKind::Info));
    tellAboutDisplay(&globals.dinfo);
    printStars();
    message(MsgKind::Info, "\n\n");
    std::fflush(messageStream(MsgKind::Info));
  } else if (entries == 2) {
    message(MsgKind::Problem,
            "An internal error has occurred within the internal error handler.  No more\n"
            "information about the error is available, sorry.\n");
  }
  if (diagnostics.debug) {
    std::fflush(messageStream(MsgKind::Info));
    std::abort();
  }
  message(MsgKind::Info, "If you run zeb again with the -dumpcore flag, then it will core dump\n");
  message(MsgKind::Info, "so you can investigate the problem yourself.\n");
  std::exit(1);
}
