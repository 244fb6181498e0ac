/*
 * Turns the argument vector into settings: program-wide ones go into globals, per-image ones into
 * an array of ImageOptions. parseCommandLine classifies each word with optionNumber and passes
 * options to doGeneralOption or doLocalOption, whose return value is the number of extra words to
 * skip. Options come before the image they apply to: they collect in the next free record, which
 * the image name then completes from persist.
 */
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "display/connection.h"
#include "driver/diagnostics.h"
#include "driver/options.h"
#include "formats/imagetypes.h"
#include "input/path.h"

// zeb's side of the options: the global options, which the converter does
// not take (but for -verbose and -budget), and the walk of zeb's command
// line.

namespace {

// A window id written as scanf's "0x%x" reads it; false otherwise.
bool readWindowId(const char* text, unsigned* id) {
  if (text[0] != '0' || text[1] != 'x') return false;
  const char* p = text + 2;
  char* end;
  errno = 0;
  unsigned long v = std::strtoul(p, &end, 16);
  // Refuses a prefix without digits and a value too big for unsigned long or for unsigned: with a
  // 64-bit long, 0x100000000 fails only the last test. Text after the digits is ignored, so 0x1fz
  // reads as 0x1f.
  if (end == p || errno == ERANGE || v > UINT_MAX) return false;
  *id = static_cast<unsigned>(v);
  return true;
}

}  // namespace

int doGeneralOption(int kind, char** argv, ImageOptions* persist, ImageOptions* current) {
  char* arg = argv[1];
  switch (kind) {
    case 5: diagnostics.debug = 1; return 0;
    case 6: globals.dumpCore = 1; return 0;
    case 7: globals.setDefault = 1; return 0;
    case 8:
      if (arg) {
        int delay = toInt(arg);
        if (delay < 0) badArgument("-delay");
        // persist carries the delay to later images; the current record needs it too, because
        // parseCommandLine keeps a delay already there, such as one from an earlier -idelay.
        current->delay = persist->delay = delay;
      }
      // Returned even without an argument: the skip then passes argc and ends the walk.
      return 1;
    case 9:
      if (arg) globals.displayName = arg;
      return 1;
    case 10:
      if (arg) globals.displayGamma = static_cast<float>(std::atof(arg));
      return 1;
    case 11: globals.fillScreen = 1; return 0;
    case 12: globals.fit = 1; return 0;
    case 13:
      globals.forkFlag = 1;
      globals.verbose = 0;
      return 0;
    case 14: globals.fullScreen = 1; return 0;
    case 15:
      if (arg) globals.gotoName = arg;
      return 1;
    case 16:
      if (arg) globals.geometry = arg;
      return 1;
    case 17:
      if (!arg)
        help(nullptr);
      else
        for (char** word = argv + 1; *word; word++) help(*word);
      std::exit(0);
    case 18: globals.identify = 1; return 0;
    case 19: globals.install = 1; return 0;
    case 20: listImages(); std::exit(0);
    case 21:
      globals.onRoot = 1;
      globals.fit = 1;
      return 0;
    case 22: showPath(); return 0;
    case 23: globals.usePixmap = 1; return 0;
    case 24: globals.privateCmap = 1; return 0;
    case 25: globals.verbose = 0; return 0;
    case 26: supportedImageTypes(); return 0;
    case 27: globals.verbose = 1; return 0;
    case 28: version(); return 0;
    // Clears onRoot only; a fit set by case 21 or 31 stays.
    case 29: globals.onRoot = 0; return 0;
    case 30:
      if (arg) globals.visualClass = visualClassFromName(arg);
      return 1;
    case 31:
      if (arg) {
        if (!readWindowId(arg, &globals.windowId)) badArgument("-windowid");
        globals.onRoot = 1;
        globals.fit = 1;
      }
      return 1;
    case 32: return budgetOption(argv);
    default: return 0;
  }
}

int visualClassFromName(const char* name) {
  int found = -1;
  for (const VisualClassRow* row = VisualClassName; row->name; row++) {
    const char* a = row->name;
    const char* b = name;
    while (*a && *b &&
           std::tolower(static_cast<unsigned char>(*a)) ==
               std::tolower(static_cast<unsigned char>(*b))) {
      a++;
      b++;
    }
    // Past this test one string is a prefix of the other, ignoring case: both "true" and
    // "TrueColorMap" would match a row named TrueColor.
    if (*a && *b) continue;  // they differ before either ended
    if (found > 0) {         // a second match counts only after StaticGray's spellings
      message(MsgKind::Problem, "%s does not uniquely describe a visual class (ignored)\n", name);
      return -1;
    }
    found = row->visualClass;
  }
  if (found < 0) message(MsgKind::Problem, "%s is not a visual class (ignored)\n", name);
  return found;
}

// records needs MaxImages + 1 entries, as options after the last accepted name are still stored at
// records[n]. Each record's delay must start negative, or it would displace the one inherited from
// persist.
int parseCommandLine(int argc, char** argv, ImageOptions* records, ImageOptions* persist) {
  int n = 0;
  for (int i = 1; i < argc; i++) {
    int kind = optionNumber(argv[i]);
    if (kind == 1) {
      message(MsgKind::Info, "%s: Bad option\n", argv[i]);
      usage(globals.progName);
    } else if (kind == 2) {
      message(MsgKind::Info, "%s: Not enough characters to identify option\n", argv[i]);
      usage(globals.progName);
    } else if (kind == 0 || kind == 3) {
      // Kind 3 takes the next word as a name even if it looks like an option.
      if (kind == 3 && ++i >= argc) break;
      if (n == MaxImages) {
        message(MsgKind::Info, "%s: Too many images (ignoring)\n", argv[i]);
        continue;
      }
      ImageOptions& record = records[n++];
      record.name = argv[i];
      // -idelay gives one image a delay of its own that the propagating
      // -delay must not overwrite.
      int ownDelay = record.delay;
      copyPropagating(*persist, record);
      if (ownDelay >= 0) record.delay = ownDelay;
    } else if (kind >= FirstGlobalKind && kind <= LastGlobalKind) {
      // For "-delay 5 a.gif", i is 1 and the call returns 1; the loop's own step then puts i at 3,
      // the name.
      i += doGeneralOption(kind, argv + i, persist, &records[n]);
    } else if (kind >= FirstImageKind && kind <= LastImageKind) {
      i += doLocalOption(kind, argv + i, 1, persist, &records[n]);
    } else {
      message(MsgKind::Info, "%s: Internal error parsing arguments\n", globals.progName);
      std::exit(1);
    }
  }
  return n;
}
