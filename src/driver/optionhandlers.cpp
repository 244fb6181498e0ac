/*
 * Turns each option of the command line into a stored setting. A handler gets the words from its
 * option on, reads its argument from argv[1] and writes to the state of the whole run, to the
 * record of the current image or to zebconvert's own record. The outcome it returns tells the
 * caller whether the option took effect, was ignored or was refused. Handlers that take an
 * argument read it without a test for null, so the caller must see that it is there. Bad arguments
 * either end the run through a usage text or, for image options in trailing position, come back as
 * refused.
 */
#include "driver/optionhandlers.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "driver/convertoptions.h"
#include "driver/diagnostics.h"
#include "formats/imagetypes.h"
#include "image/limits.h"
#include "input/path.h"

// atoi, except that a value beyond the range of int stays at its end
// instead of wrapping.
int toInt(const char* text) {
  // Text without digits reads as 0, and whatever follows the digits is dropped, so "90x" is 90.
  long v = std::strtol(text, nullptr, 10);
  return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX));
}

[[noreturn]] void badArgument(const char* option) {
  message(MsgKind::Info, "Bad argument to %s\n", option);
  usage(globals.progName);
}

namespace {

// Null until a reader is set; -visual then changes nothing.
int (*VisualClassReader)(const char* name) = nullptr;

// Reads count integers separated by single commas, as scanf's "%d,%d"
// would; false unless all were found and each fits an int.
bool readInts(const char* text, int* values, int count) {
  const char* p = text;
  for (int i = 0; i < count; i++) {
    // When the text ends early, the terminator fails this test, so nothing past the end is read.
    if (i > 0 && *p++ != ',') return false;
    char* end;
    // strtol sets errno only on failure, so an old ERANGE would otherwise reject a good number.
    errno = 0;
    long v = std::strtol(p, &end, 10);
    // end == p means no digits were found. Text after the last number is not looked at: "10,20x"
    // read for two gives 10 and 20.
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    // Earlier values are already stored if a later one fails, so callers read into an array of
    // their own and copy it only on success.
    values[i] = static_cast<int>(v);
    p = end;
  }
  return true;
}

// A decimal number from low to high and nothing else; false otherwise.
bool readNumber(const char* text, int low, int high, int* value) {
  char* end;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // *end rejects anything after the digits, so "80%" fails where toInt would give 80. The value is
  // left untouched on failure, which lets callers pass a setting directly.
  if (end == text || *end || errno == ERANGE || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// A window id written as scanf's "0x%x" reads it; false otherwise.
bool readWindowId(const char* text, unsigned* id) {
  // Only a lower-case x passes. An empty text fails on the first character, before the second is
  // read.
  if (text[0] != '0' || text[1] != 'x') return false;
  const char* p = text + 2;
  char* end;
  errno = 0;
  unsigned long v = std::strtoul(p, &end, 16);
  // The last test matters where long is wider than int: "0x100000000" fits an unsigned long but
  // not an id.
  if (end == p || errno == ERANGE || v > UINT_MAX) return false;
  *id = static_cast<unsigned>(v);
  return true;
}

// A bad argument on the command line ends the program through usage; in
// trailing options (no persistent record) the option is refused instead.
OptionOutcome refuse(const OptionCall& call, const char* option) {
  // badArgument does not return, so Refused is reached only without a persistent record.
  if (call.persist) badArgument(option);
  return OptionOutcome::Refused;
}

// Sets a flag of globals.
OptionOutcome set(int& flag) {
  flag = 1;
  return OptionOutcome::Applied;
}

constexpr OptionOutcome Applied = OptionOutcome::Applied;

}  // namespace

void setVisualClassReader(int (*reader)(const char* name)) { VisualClassReader = reader; }

// --- global options -------------------------------------------------------------

OptionOutcome debugOption(const OptionCall&) { return set(diagnostics.debug); }
OptionOutcome dumpCoreOption(const OptionCall&) { return set(globals.dumpCore); }
OptionOutcome defaultOption(const OptionCall&) { return set(globals.setDefault); }

OptionOutcome delayOption(const OptionCall& call) {
  int delay = toInt(call.argv[1]);
  // Ends the run even where -idelay, which fills the same field, would only be refused.
  if (delay < 0) badArgument("-delay");
  call.current->delay = delay;
  return Applied;
}

OptionOutcome displayOption(const OptionCall& call) {
  globals.displayName = call.argv[1];
  return Applied;
}

OptionOutcome dispGammaOption(const OptionCall& call) {
  globals.displayGamma = static_cast<float>(std::atof(call.argv[1]));
  return Applied;
}

OptionOutcome fillScreenOption(const OptionCall&) { return set(globals.fillScreen); }
OptionOutcome fitOption(const OptionCall&) { return set(globals.fit); }

OptionOutcome forkOption(const OptionCall&) {
  globals.forkFlag = 1;
  // Order counts: a -verbose after -fork turns the messages on again.
  globals.verbose = 0;
  return Applied;
}

OptionOutcome fullScreenOption(const OptionCall&) { return set(globals.fullScreen); }
OptionOutcome shrinkOption(const OptionCall&) { return set(globals.shrink); }

OptionOutcome geometryOption(const OptionCall& call) {
  globals.geometry = call.argv[1];
  return Applied;
}

OptionOutcome gotoOption(const OptionCall& call) {
  globals.gotoName = call.argv[1];
  return Applied;
}

// Every word after -help is a question; without one the prompt starts.
OptionOutcome helpOption(const OptionCall& call) {
  // The words after -help are all used up here, and the exit keeps them from being taken for
  // options or images.
  if (!call.argv[1])
    help(nullptr);
  else
    for (char** word = call.argv + 1; *word; word++) help(*word);
  std::exit(0);
}

OptionOutcome identifyOption(const OptionCall&) { return set(globals.identify); }
OptionOutcome installOption(const OptionCall&) { return set(globals.install); }

OptionOutcome listOption(const OptionCall&) {
  listImages();
  std::exit(0);
}

OptionOutcome onRootOption(const OptionCall&) {
  globals.onRoot = 1;
  // The root window brings fitting with it; -view takes back onRoot alone.
  globals.fit = 1;
  return Applied;
}

OptionOutcome pathOption(const OptionCall&) {
  showPath();
  return Applied;
}

OptionOutcome pixmapOption(const OptionCall&) { return set(globals.usePixmap); }
OptionOutcome privateOption(const OptionCall&) { return set(globals.privateCmap); }

OptionOutcome quietOption(const OptionCall&) {
  globals.verbose = 0;
  return Applied;
}

OptionOutcome supportedOption(const OptionCall&) {
  supportedImageTypes();
  return Applied;
}

OptionOutcome verboseOption(const OptionCall&) { return set(globals.verbose); }

OptionOutcome versionOption(const OptionCall&) {
  version();
  return Applied;
}

OptionOutcome viewOption(const OptionCall&) {
  globals.onRoot = 0;
  return Applied;
}

OptionOutcome visualOption(const OptionCall& call) {
  if (VisualClassReader) globals.visualClass = VisualClassReader(call.argv[1]);
  return Applied;
}

OptionOutcome windowIdOption(const OptionCall& call) {
  // The id is stored only when it reads well, and the flags below are set only after that.
  if (!readWindowId(call.argv[1], &globals.windowId)) badArgument("-windowid");
  globals.onRoot = 1;
  globals.fit = 1;
  return Applied;
}

OptionOutcome budgetOption(const OptionCall& call) {
  // Read into a local first, so the budget in force changes only for a good count.
  uint64_t pixels;
  if (!parsePixelCount(call.argv[1], &pixels)) badArgument("-budget");
  imageLimits.pixelBudget = pixels;
  return Applied;
}

// --- image options ----------------------------------------------------------------

OptionOutcome atOption(const OptionCall& call) {
  int xy[2];
  if (!readInts(call.argv[1], xy, 2)) return refuse(call, "-at");
  call.current->atX = xy[0];
  call.current->atY = xy[1];
  // Needed because 0,0 is a position like any other and cannot stand for none given.
  call.current->atGiven = 1;
  return Applied;
}

OptionOutcome backgroundOption(const OptionCall& call) {
  // The record keeps a pointer to the argument's text, not a copy, so the words of the command
  // line must outlive it.
  call.current->background = call.argv[1];
  return Applied;
}

OptionOutcome borderOption(const OptionCall& call) {
  call.current->border = call.argv[1];
  return Applied;
}

OptionOutcome brightenOption(const OptionCall& call) {
  call.current->brighten = toInt(call.argv[1]);
  return Applied;
}

OptionOutcome centerOption(const OptionCall& call) { return set(call.current->center); }

OptionOutcome clipOption(const OptionCall& call) {
  // The order is x, y, width, height. The start may be negative, and a size of 0 is accepted:
  // processing takes it as reaching to the image's edge, so "10,20,0,0" cuts only the left and the
  // top.
  int r[4];
  // A negative size is no rectangle.
  if (!readInts(call.argv[1], r, 4) || r[2] < 0 || r[3] < 0) return refuse(call, "-clip");
  call.current->clipX = r[0];
  call.current->clipY = r[1];
  call.current->clipW = r[2];
  call.current->clipH = r[3];
  return Applied;
}

OptionOutcome colorDitherOption(const OptionCall& call) { return set(call.current->colorDither); }

// A limit out of range is no limit, and that is what carries over.
OptionOutcome colorsOption(const OptionCall& call) {
  unsigned colors = static_cast<unsigned>(toInt(call.argv[1]));
  // 2 and 65536 are themselves accepted. The 0 stored otherwise is what processing reads as no
  // limit, so a bad value also cancels an earlier limit.
  if (colors < 2) {
    message(MsgKind::Info, "Argument to -colors is too low (ignored)\n");
    colors = 0;
  } else if (colors > 65536) {
    message(MsgKind::Info, "Argument to -colors is too high (ignored)\n");
    colors = 0;
  }
  call.current->colors = colors;
  return Applied;
}

OptionOutcome ditherOption(const OptionCall& call) {
  // Shared with -halftone, which stores 2, so the later of the two options wins.
  call.current->ditherKind = 1;
  return Applied;
}

OptionOutcome foregroundOption(const OptionCall& call) {
  call.current->foreground = call.argv[1];
  return Applied;
}

OptionOutcome gammaOption(const OptionCall& call) {
  // Text that is no number reads as 0, which convertImage takes as no gamma given.
  call.current->gamma = static_cast<float>(std::atof(call.argv[1]));
  return Applied;
}

OptionOutcome grayOption(const OptionCall& call) { return set(call.current->grayFlag); }

OptionOutcome halftoneOption(const OptionCall& call) {
  call.current->ditherKind = 2;
  return Applied;
}

OptionOutcome iDelayOption(const OptionCall& call) {
  int delay = toInt(call.argv[1]);
  if (delay < 0) return refuse(call, "-idelay");
  call.current->delay = delay;
  return Applied;
}

OptionOutcome invertOption(const OptionCall& call) {
  // Static, because the record keeps the pointers after this call; arrays rather than literals,
  // because the fields point to char that is not const.
  static char white[] = "white";
  static char black[] = "black";
  call.current->foreground = white;
  call.current->background = black;
  return Applied;
}

OptionOutcome keepOrientationOption(const OptionCall& call) {
  return set(call.current->keepOrientation);
}

OptionOutcome ignoreProfileOption(const OptionCall& call) {
  return set(call.current->ignoreProfile);
}

OptionOutcome mergeOption(const OptionCall& call) { return set(call.current->merge); }

OptionOutcome newOptionsOption(const OptionCall& call) {
  // In trailing options there is no persistent record, and the option does nothing.
  if (call.persist) resetPropagating(*call.persist);
  return Applied;
}

OptionOutcome normalizeOption(const OptionCall& call) { return set(call.current->normalizeFlag); }

// A negative multiple of 90 has 360 added until it is no longer negative.
OptionOutcome rotateOption(const OptionCall& call) {
  int degrees = toInt(call.argv[1]);
  if (degrees % 90 != 0) {
    message(MsgKind::Info, "Argument to -rotate must be a multiple of 90 (ignored)\n");
    // Storing 0 means no rotation, so a bad angle also replaces an earlier one.
    degrees = 0;
  } else if (degrees < 0) {
    // The remainder keeps the sign of the angle: -450 becomes -90 and then 270, while -360 becomes
    // 0 and needs no addition.
    degrees %= 360;
    if (degrees < 0) degrees += 360;
  }
  call.current->rotate = degrees;
  return Applied;
}

// Each -smooth adds a pass to those in force.
OptionOutcome smoothOption(const OptionCall& call) {
  // The count is read from the persistent record where there is one, but written to the current
  // one: with 1 pass in force, current gets 2.
  int passes = call.persist ? call.persist->smooth : call.current->smooth;
  call.current->smooth = passes + 1;
  return Applied;
}

// A bad context is no choice: the one in force carries on.
OptionOutcome xpmOption(const OptionCall& call) {
  call.current->xpmContext = xpmoption(call.argv[1]);
  return call.current->xpmContext ? Applied : OptionOutcome::Ignored;
}

namespace {

// The zoom percentage of -xzoom, -yzoom and -zoom, or -1 after a message.
int zoomArgument(const char* arg) {
  int zoom = toInt(arg);
  // 0 passes, and so does text without digits, which reads as 0; with both directions at 0,
  // processing does not zoom.
  if (zoom >= 0) return zoom;
  message(MsgKind::Info, "Zoom argument must be positive (ignored).\n");
  return -1;
}

}  // namespace

OptionOutcome xZoomOption(const OptionCall& call) {
  int zoom = zoomArgument(call.argv[1]);
  if (zoom < 0) return OptionOutcome::Ignored;
  call.current->xzoom = static_cast<unsigned>(zoom);
  return Applied;
}

OptionOutcome yZoomOption(const OptionCall& call) {
  int zoom = zoomArgument(call.argv[1]);
  if (zoom < 0) return OptionOutcome::Ignored;
  call.current->yzoom = static_cast<unsigned>(zoom);
  return Applied;
}

OptionOutcome zoomOption(const OptionCall& call) {
  int zoom = zoomArgument(call.argv[1]);
  if (zoom < 0) return OptionOutcome::Ignored;
  // Both directions come from one reading, so a bad argument is reported once.
  call.current->xzoom = call.current->yzoom = static_cast<unsigned>(zoom);
  return Applied;
}

// --- zebconvert's options ---------------------------------------------------------

OptionOutcome outputOption(const OptionCall& call) {
  convertOptions.outputPath = call.argv[1];
  return Applied;
}

OptionOutcome formatOption(const OptionCall& call) {
  const OutputFormatRow* row = outputFormatNamed(call.argv[1]);
  if (!row) {
    // The string is named so that its characters live through the call, which does not return;
    // below this block row is never null.
    std::string offered = "one of " + outputFormatList();
    badConvertArgument("-format", offered.c_str());
  }
  convertOptions.output.format = row->format;
  // Tells a chosen format from the default one, so that the extension of the output cannot
  // override it.
  convertOptions.formatGiven = true;
  return Applied;
}

OptionOutcome qualityOption(const OptionCall& call) {
  // Written straight into the settings, as readNumber stores nothing when it fails.
  if (!readNumber(call.argv[1], 1, 100, &convertOptions.output.quality))
    badConvertArgument("-quality", "a number from 1 to 100");
  return Applied;
}

OptionOutcome losslessOption(const OptionCall&) {
  convertOptions.output.lossless = true;
  return Applied;
}

OptionOutcome levelOption(const OptionCall& call) {
  if (!readNumber(call.argv[1], 0, 9, &convertOptions.output.level))
    badConvertArgument("-level", "a number from 0 to 9");
  return Applied;
}

OptionOutcome compressionOption(const OptionCall& call) {
  if (!tiffCompressionNamed(call.argv[1], &convertOptions.output.compression))
    badConvertArgument("-compression", "lzw, deflate or none");
  return Applied;
}

OptionOutcome jobsOption(const OptionCall& call) {
  // Starting at 1 keeps 0 free to mean one job a core. The message spells out the value of
  // MaxJobs, so the two must change together.
  if (!readNumber(call.argv[1], 1, MaxJobs, &convertOptions.jobs))
    badConvertArgument("-jobs", "a number from 1 to 1024");
  return Applied;
}

OptionOutcome forceOption(const OptionCall&) {
  convertOptions.force = true;
  return Applied;
}
