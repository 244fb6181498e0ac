#include <cctype>
#include <cstdlib>
#include <cstring>

#include "display/connection.h"
#include "driver/diagnostics.h"
#include "driver/options.h"

// zeb's side of the options: the walk of its command line, and the visual
// class names that -visual reads, which need the display's table.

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

int parseCommandLine(int argc, char** argv, ImageOptions* records, ImageOptions* persist) {
  int n = 0;
  bool namesOnly = false;  // after "--", every word is an image name
  for (int i = 1; i < argc; i++) {
    if (!namesOnly && std::strcmp(argv[i], "--") == 0) {
      namesOnly = true;
      continue;
    }
    OptionMatch match =
        namesOnly ? OptionMatch{OptionKind::NotAnOption, nullptr} : findOption(argv[i]);
    switch (match.kind) {
      case OptionKind::NoSuchOption:
        message(MsgKind::Info, "%s: Bad option\n", argv[i]);
        usage(globals.progName);
      case OptionKind::Ambiguous:
        message(MsgKind::Info, "%s: Not enough characters to identify option\n", argv[i]);
        usage(globals.progName);
      case OptionKind::Name:
        if (++i >= argc) return n;
        [[fallthrough]];
      case OptionKind::NotAnOption: {
        if (n == MaxImages) {
          message(MsgKind::Info, "%s: Too many images (ignoring)\n", argv[i]);
          break;
        }
        ImageOptions& record = records[n++];
        record.name = argv[i];
        // -idelay gives one image a delay of its own that the propagating
        // -delay must not overwrite.
        int ownDelay = record.delay;
        copyPropagating(*persist, record);
        if (ownDelay >= 0) record.delay = ownDelay;
        break;
      }
      default:
        if (!match.row->handler) {
          message(MsgKind::Info, "%s: Internal error parsing arguments\n", globals.progName);
          std::exit(1);
        }
        i += applyOption(*match.row, argv + i, &records[n], persist);
        break;
    }
  }
  return n;
}
