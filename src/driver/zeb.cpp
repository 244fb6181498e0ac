#include "driver/zeb.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/ddzeb.h"
#include "driver/globals.h"
#include "driver/misc.h"
#include "driver/options.h"
#include "formats/imagetypes.h"
#include "input/path.h"

namespace {

constexpr int FatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// One record per image name, and a spare for the options that follow the
// last name; the persistent record holds the options that propagate.
ImageOptions Records[MaxImages + 1];
ImageOptions Persist;

// A fault inside the report must reach the handler again (it then prints
// its short message), so the signal is not blocked while it runs.
void catchFatalSignals() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = internalError;
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int sig : FatalSignals) sigaction(sig, &action, nullptr);
}

}  // namespace

float displayGammaFromEnvironment(const char* value) {
  float gamma = value ? static_cast<float>(std::atof(value)) : 0.0f;
  // Written so that a value that is not a number also gives 2.2.
  if (!(gamma >= 0.05f && gamma <= 20.0f)) gamma = 2.2f;
  return gamma;
}

void zebMain(int argc, char** argv) {
  initGlobals();
  announce("main");
  Persist = ImageOptions();
  catchFatalSignals();
  // An empty argument vector still gets a name to print.
  const char* command = argc > 0 && argv[0] ? argv[0] : "zeb";
  if (argc < 2) usage(command);
  loadPathsAndExts();

  zebDefaultDispinfo(&globals.dinfo);
  globals.progName = command;
  globals.debug = 0;
  globals.dumpCore = 0;
  globals.onRoot = 0;
  globals.verbose = 1;
  const char* personality = tail(command);
  if (std::strcmp(personality, "zebshow") == 0) {
    globals.onRoot = 0;
    globals.verbose = 1;
  } else if (std::strcmp(personality, "zebwall") == 0) {
    globals.onRoot = 1;
    globals.verbose = 0;
  }
  globals.displayGamma = displayGammaFromEnvironment(std::getenv("DISPLAY_GAMMA"));
  for (ImageOptions& record : Records) record = ImageOptions();

  int count = parseCommandLine(argc, argv, Records, &Persist);

  if (globals.dumpCore)
    for (int sig : FatalSignals) std::signal(sig, SIG_DFL);
  if (globals.fit && globals.visualClass != -1) {
    std::printf("-fit and -visual options are mutually exclusive (ignoring -visual)\n");
    globals.visualClass = -1;
  }
  if (count == 0 && !globals.setDefault) std::exit(0);

  if (globals.identify) {
    for (int i = 0; i < count; i++) identifyImage(Records[i].name);
    std::exit(0);
  }

  std::fflush(stdout);
  std::fprintf(stderr, "%s: showing images is not available yet\n", personality);
  std::exit(1);
}
